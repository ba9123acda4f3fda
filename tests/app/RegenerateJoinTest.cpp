// "Regenerate" under a reply, clicked as a user clicks it, when a reply is cut
// off by the server (the first one, or the regenerated one): the chat keeps
// one reply with both versions and their switcher, stores it so, and later
// turns send one reply of that turn. While the regenerated reply streams, the
// question above it says nothing about being sent again.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

// A reply that streams `pieces` and is then cut off by an error event.
FakeHttpServer::Response cutOffReply(const QList<QByteArray> &pieces)
{
    FakeHttpServer::Response response = streamedReply(pieces);
    response.pieces.removeLast(); // no end mark and no usage: the error ends the stream
    response.pieces.removeLast();
    response.pieces.append({"data: {\"error\":{\"code\":500,\"message\":\"The model stopped unexpectedly\","
                            "\"type\":\"server_error\"}}\n\n",
                            5});
    return response;
}

struct Turns {
    const char *name;
    bool firstCutOff;  // the first reply is cut off
    bool secondCutOff; // the regenerated one is
};

class Regenerate : public ComposedApp, public ::testing::WithParamInterface<Turns>
{
protected:
    // "Regenerate" under the last reply, once the reply's row has settled (a
    // reply that failed is put back in the list as its kept text).
    void regenerateWhenStill()
    {
        QQuickItem *action = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (action = shown("action_regenerate")) || (action = shown("replyMenu")); }, 10000));
        const char *name = action->objectName() == QLatin1String("replyMenu") ? "replyMenu" : "action_regenerate";
        tapWhenStill([&] { return shown(name); });
        if (qstrcmp(name, "replyMenu") != 0) return;
        tapWhenStill([&] { return QuickItems::findShownWith(view->contentItem(), "text", "Regenerate"); });
    }
};

TEST_P(Regenerate, AReplyCutOffBeforeOrAfterRegeneratingIsOneReplyWithBothVersions)
{
    const Turns turns = GetParam();
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    pressNewChat();
    const QString id = chat()->currentConversationId();
    const QString first = turns.firstCutOff ? QStringLiteral("Half an answer") : QStringLiteral("First answer.");
    const QString second = turns.secondCutOff ? QStringLiteral("Half a second try") : QStringLiteral("Second answer.");
    const auto reply = [](const QString &text, bool cut) {
        const QList<QByteArray> pieces{text.left(7).toUtf8(), text.mid(7).toUtf8()};
        return cut ? cutOffReply(pieces) : streamedReply(pieces);
    };
    server.route("POST", QStringLiteral("/v1/chat/completions"), reply(first, turns.firstCutOff));
    typeAndSend(QStringLiteral("Question"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ChatMessage> rows = storedMessages(id);
            return !chat()->isSendingMessage() && rows.size() == 2 && rows[1].content == first;
        },
        15000))
        << bannerText();

    server.route("POST", QStringLiteral("/v1/chat/completions"), reply(second, turns.secondCutOff));
    regenerateWhenStill();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 2; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !chat()->isSendingMessage() && QuickItems::findShownWith(rootItem(), "text", second); }, 15000))
        << bannerText();

    // Stored: the question and one reply, the new version shown, the earlier one kept with it.
    QList<ChatMessage> rows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rows = storedMessages(id)).size() == 2; }, 5000))
        << rows.size() << " rows stored";
    EXPECT_EQ(rows[1].content, second);
    ASSERT_TRUE(rows[1].alternatives.has_value()) << "the earlier reply is not a version of the new one";
    ASSERT_EQ(rows[1].alternatives->size(), 1);
    EXPECT_EQ(rows[1].alternatives->first().content, first);
    EXPECT_EQ(rows[1].alternativeIndex, 1);
    // The chat shows the one reply with its switcher.
    ASSERT_EQ(chat()->currentMessages().size(), 2);
    QQuickItem *label = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (label = shown("versionLabel")) != nullptr; }, 5000));
    EXPECT_EQ(label->property("text").toString().toStdString(), "2 / 2");

    // The next turn sends one reply of the first turn: the version shown.
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply({"Third."}));
    typeAndSend(QStringLiteral("And then?"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 3; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    QStringList replies;
    for (const auto &m : lastChatRequest().value("messages", nlohmann::ordered_json::array()))
        if (m.value("role", std::string()) == "assistant")
            replies.append(QString::fromStdString(m.value("content", std::string())));
    EXPECT_EQ(replies, QStringList{second}) << replies.join(u'|').toStdString();
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Turns, Regenerate,
                         ::testing::Values(Turns{"TheRegeneratedReplyCutOff", false, true},
                                           Turns{"TheFirstReplyCutOff", true, false}, Turns{"BothCutOff", true, true}),
                         [](const ::testing::TestParamInfo<Turns> &info) { return std::string(info.param.name); });

// While the regenerated reply streams, the question above it shows no
// "Sending…" line and no spinner: it was delivered, only its reply is new.
TEST_F(ComposedApp, WhileARegeneratedReplyStreamsItsQuestionSaysNothingAboutSending)
{
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    pressNewChat();
    typeAndSend(QStringLiteral("Question"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !chat()->isSendingMessage() && storedMessages(chat()->currentConversationId()).size() == 2; },
        15000));

    QList<QByteArray> pieces;
    for (int i = 0; i < 60; ++i)
        pieces.append(QByteArray("Word ") + QByteArray::number(i) + ' ');
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(pieces, 60));
    clickRegenerate();
    const QString sending = AppLocalizations::instance().text(QStringLiteral("messageRetrying"));
    int frames = 0;
    QStringList seen;
    // Frame by frame while the new reply streams in.
    const auto watch = QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
        if (!chat()->isSendingMessage()) return;
        ++frames;
        if (QuickItems::findShownWith(rootItem(), "text", sending)) seen.append(QStringLiteral("the line"));
        if (shown("deliveryStatusIcon")) seen.append(QStringLiteral("the spinner"));
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ChatMessage> m = chat()->currentMessages();
            return !m.isEmpty() && m.last().content.contains(QLatin1String("Word 20"));
        },
        20000));
    screenshot(QStringLiteral("app-chat-regenerate-streaming"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 20000));
    QObject::disconnect(watch);
    EXPECT_GT(frames, 5);
    seen.removeDuplicates();
    EXPECT_TRUE(seen.isEmpty()) << "the question showed " << seen.join(QStringLiteral(" and ")).toStdString()
                                << " while its reply was regenerated";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

} // namespace
