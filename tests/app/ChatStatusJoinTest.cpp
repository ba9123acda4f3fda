// What a reply says about itself while and after it streams, in the composed
// app: the phase it is in, the mark of a reply the user stopped, and the
// chat list's line for the chat after a new version of its reply.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

bool replyHasText(ChatProvider *chat)
{
    const QList<ChatMessage> m = chat->currentMessages();
    return !m.isEmpty() && m.last().id.startsWith(QLatin1String("temp_")) && m.last().content.size() > 30;
}

TEST_F(ComposedApp, AStreamingReplySaysItIsWritingOnceItsTextArrives)
{
    startApp();
    connectJan(true);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    for (const bool fullWidth : {true, false}) {
        AppSettings s = settings()->settings();
        s.fullWidthAssistant = fullWidth;
        TestUtil::await(settings()->updateSettings(s));
        server.route("POST", QStringLiteral("/v1/chat/completions"), linesReply(40, 100));
        typeAndSend(fullWidth ? QStringLiteral("first") : QStringLiteral("second"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return replyHasText(chat()); }, 15000));
        QTest::qWait(300);
        if (fullWidth) {
            // The reply's own phase list: its current (last) line is the writing phase.
            QQuickItem *phases = shown("replyPhaseList");
            ASSERT_NE(phases, nullptr);
            const QStringList labels = phases->property("labels").toStringList();
            ASSERT_FALSE(labels.isEmpty());
            EXPECT_EQ(labels.last().toStdString(), "Writing response") << labels.join(" | ").toStdString();
        } else {
            QQuickItem *status = shown("chatStatusText");
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->property("text").toString().toStdString(), "Writing response...");
        }
        chat()->stopGeneration();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 10000));
        QTest::qWait(1000);
    }
}

TEST_F(ComposedApp, AReplyTheUserStoppedKeepsItsTextAndSaysItWasStopped)
{
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    server.route("POST", QStringLiteral("/v1/chat/completions"), linesReply(60, 100));
    typeAndSend(QStringLiteral("tell me"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return replyHasText(chat()); }, 15000));

    // The send button is the stop button while the reply streams.
    QQuickItem *stop = shown("composerSendButton");
    ASSERT_NE(stop, nullptr);
    WindowInput::click(*view, stop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 10000));

    // The text that had arrived is the stored reply, and it says it was stopped.
    QList<ChatMessage> stored;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stored = storedMessages(chat()->currentConversationId());
            return stored.size() == 2;
        },
        5000));
    EXPECT_TRUE(stored.last().content.startsWith(QLatin1String("Line 0 of the reply.")));
    EXPECT_LT(stored.last().content.count(QLatin1String("Line ")), 60);
    ASSERT_TRUE(stored.last().stats.has_value());
    EXPECT_EQ(stored.last().stats->stop_reason.value_or(QString()).toStdString(), "stopped");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("replyStopLine") != nullptr; }, 5000));
    EXPECT_EQ(shown("replyStopLine")->property("text").toString().toStdString(),
              "Stopped before the reply was finished.");
    screenshot(QStringLiteral("app-chat-stopped-reply"));

    // A reply that ran to its end carries no such line.
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply({"All", " done."}));
    typeAndSend(QStringLiteral("again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedMessages(chat()->currentConversationId()).size() == 4; }, 15000));
    QTest::qWait(300);
    QList<QQuickItem *> lines;
    collectShown(rootItem(), QStringLiteral("replyStopLine"), lines);
    EXPECT_EQ(lines.size(), 1) << "only the stopped reply says so";
    // The line comes and goes with its reply's rows without a binding loop.
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_F(ComposedApp, TheChatListShowsTheNewestReplyAfterARegenerate)
{
    startApp();
    connectJan(true);
    store(QStringLiteral("regen"), QStringLiteral("Bread"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("How long to proof?"), 1),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("About an hour."), 2)});
    openStored(QStringLiteral("regen"));
    const auto subtitle = [&]() -> QString {
        QQuickItem *row = QuickItems::findShownWith(rootItem(), "conversationId", QStringLiteral("regen"));
        return row ? row->property("subtitle").toString() : QStringLiteral("<no row>");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return subtitle() == QLatin1String("About an hour."); }, 10000))
        << subtitle().toStdString();

    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply({"Two hours", " at room temperature."}));
    // "Regenerate" under the reply (in its menu, in the full-width layout).
    clickRegenerate();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == QLatin1String("Two hours at room temperature."); }, 5000))
        << subtitle().toStdString();
}

} // namespace
