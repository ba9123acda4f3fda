// A group chat of two personas as a user makes it in the composed app, with
// an OpenAI-compatible server on 127.0.0.1 set up as the app's server (not LM
// Studio): the set-up screen is tapped through, the participants talk to that
// server, and the autonomous cycle's pause is shown on the screen.
#include "ComposedApp.h"

#include "models/GroupChatParticipant.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/groupchat/GroupChatSetupModel.h"
#include "services/storage/AppPaths.h"
#include "support/ColourContrast.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

#include <QDir>
#include <QSet>

using namespace ComposedAppSupport;
using json = nlohmann::ordered_json;

namespace
{

class GroupChatJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        // Each persona names the other, so the two keep talking until the cycle pauses.
        server.route("POST", QStringLiteral("/v1/chat/completions"), [](const FakeHttpServer::Request &r) {
            const bool ann = r.body.contains("You are Ann");
            return streamedReply({ann ? "I think Bob should answer." : "Ann, your turn."});
        });
    }

    // Ann and Bob; with `annPicture`, Ann has a picture of her own (a file in the documents folder).
    void addPersonas(const std::optional<QString> &annPicture = std::nullopt)
    {
        AppSettings s = settings()->settings();
        QList<SystemPrompt> prompts = s.savedSystemPrompts.value_or(QList<SystemPrompt>());
        for (const char *name : {"Ann", "Bob"}) {
            SystemPrompt persona{.id = QStringLiteral("persona_") + QString::fromLatin1(name).toLower(),
                                 .name = QString::fromLatin1(name),
                                 .content = QStringLiteral("You are %1, a friendly neighbour.").arg(name),
                                 .createdAt = Timestamp::now(),
                                 .updatedAt = Timestamp::now(),
                                 .color = qint64(0xFF2196F3)};
            if (name == std::string_view("Ann")) persona.avatarPath = annPicture;
            prompts.append(persona);
        }
        s.savedSystemPrompts = prompts;
        TestUtil::await(settings()->updateSettings(s));
    }

    // The set-up screen tapped through with Ann and Bob, taking turns; the chat it starts.
    void startAnnAndBob()
    {
        homeModel()->newGroupChat();
        QQuickItem *setup = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (setup = shown("groupChatSetup")) != nullptr; }, 15000));
        tapText(setup, QStringLiteral("Ann"));
        tapText(setup, QStringLiteral("Bob"));
        QuickItems::click(*view, shown("groupStartButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->isGroupChat() && screenModel() != nullptr; }, 15000))
            << "no group chat opened";
    }

    void tapText(QQuickItem *under, const QString &text)
    {
        QQuickItem *item = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (item = QuickItems::findShownWith(under, "text", text)) != nullptr; }, 10000))
            << text.toStdString() << " is not shown";
        QuickItems::click(*view, item);
        QTest::qWait(100);
    }

    QList<GroupChatParticipant> storedParticipants(const QString &conversationId)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == conversationId)
                return GroupChatParticipant::listFromJson(c.settings.json().value("participants", json()));
        return {};
    }

    int groupReplies() const
    {
        int n = 0;
        for (const ChatMessage &m : chat()->currentMessages())
            n += m.participantId ? 1 : 0;
        return n;
    }
};

TEST_F(GroupChatJoin, PersonasTalkToTheServerTheUserSetUpAndThePauseIsShown)
{
    startApp({1280, 820});
    connectJan(true);
    addPersonas();
    const std::optional<CloudApiProvider> jan = settings()->resolveCloudProvider();
    ASSERT_TRUE(jan.has_value());

    homeModel()->newGroupChat();
    QQuickItem *setup = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (setup = shown("groupChatSetup")) != nullptr; }, 15000));
    auto *model = qobject_cast<GroupChatSetupModel *>(setup->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    tapText(setup, QStringLiteral("Ann"));
    tapText(setup, QStringLiteral("Bob"));
    ASSERT_EQ(model->count(), 2);
    // Both sit on the server the user set up, not on LM Studio.
    for (const QVariant &row : model->participantsList())
        EXPECT_EQ(row.toMap().value(QStringLiteral("providerLabel")).toString(), QStringLiteral("JAN AI"));
    tapText(setup, QStringLiteral("Talk when mentioned"));
    EXPECT_EQ(model->talkStyle(), int(GroupChatSetupModel::talkWhenMentioned));
    screenshot(QStringLiteral("app-group-setup"));
    QuickItems::click(*view, shown("groupStartButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->isGroupChat() && screenModel() != nullptr; }, 15000))
        << "no group chat opened";
    const QString conversationId = chat()->currentConversationId();
    const QList<GroupChatParticipant> cast = storedParticipants(conversationId);
    ASSERT_EQ(cast.size(), 2);
    for (const GroupChatParticipant &p : cast) {
        EXPECT_EQ(p.providerKind, QStringLiteral("jan")) << p.displayName.toStdString();
        EXPECT_EQ(p.cloudProviderId, jan->id) << p.displayName.toStdString();
    }

    const QString paused = QStringLiteral("Autonomous replies paused. Send a message or click a name to continue.");
    typeAndSend(QStringLiteral("Hello both"));
    // The participants answer through the test's server and keep talking...
    ASSERT_TRUE(QTest::qWaitFor([&] { return groupReplies() >= 2; }, 30000)) << bannerText();
    // ...until the cycle pauses, which the window says.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(view->contentItem(), "text", paused) != nullptr; }, 60000))
        << "no pause notice; replies: " << groupReplies() << "; " << bannerText();
    screenshot(QStringLiteral("app-group-paused"));
    EXPECT_EQ(groupReplies(), 12);
    EXPECT_FALSE(chat()->error().has_value()) << bannerText();
    const json body = lastChatRequest();
    EXPECT_EQ(body.value("model", ""), kModel);
}

// Each reply in a group chat carries its speaker's picture beside it, as the
// persona's own, and a robot on the speaker's colour for one without a
// picture; the line above the reply names the speaker, with no letter circle.
TEST_F(GroupChatJoin, EachReplyCarriesItsSpeakersPictureOrARobot)
{
    QmlWarningCapture warnings;
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply({"Fine, thanks."}));
    startApp({1280, 820});
    connectJan(true);
    QDir().mkpath(AppPaths::documentsDir());
    const QString picture = AppPaths::documentsDir() + QStringLiteral("/ann.png");
    QImage square(96, 96, QImage::Format_RGB32);
    square.fill(QColor(0xE9, 0x1E, 0x63));
    ASSERT_TRUE(square.save(picture));
    addPersonas(picture);
    startAnnAndBob();
    ASSERT_FALSE(HasFatalFailure());
    typeAndSend(QStringLiteral("Hello both"));
    // Both have answered (each turn stored, not streaming).
    const auto speakersAnswered = [&] {
        QSet<QString> ids;
        for (const ChatMessage &m : chat()->currentMessages())
            if (m.participantId && !m.id.startsWith(QLatin1String("temp_"))) ids.insert(*m.participantId);
        return ids.size();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return speakersAnswered() == 2; }, 60000)) << bannerText();
    chat()->stopGeneration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 20000));

    // The newest reply of each speaker, as the list shows it.
    QHash<QString, QString> speakers;
    for (const GroupChatParticipant &p : chat()->groupChat().participants())
        speakers.insert(p.id, p.displayName);
    QHash<QString, QString> newestReply;
    for (const ChatMessage &m : chat()->currentMessages())
        if (m.participantId) newestReply.insert(speakers.value(*m.participantId), m.id);
    ASSERT_TRUE(newestReply.contains(QStringLiteral("Ann")) && newestReply.contains(QStringLiteral("Bob")))
        << QStringList(newestReply.keys()).join(u' ').toStdString() << " of " << speakers.size() << " speakers";
    const auto bubbleOf = [&](const QString &messageId) -> QQuickItem * {
        QQuickItem *frame = shown(("bubbleFrame_" + messageId).toUtf8().constData());
        for (QQuickItem *item = frame; item; item = item->parentItem())
            if (item->property("messageId").toString() == messageId && item->property("speaker").isValid()) return item;
        return nullptr;
    };
    for (const QString &name : {QStringLiteral("Ann"), QStringLiteral("Bob")}) {
        QQuickItem *bubble = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (bubble = bubbleOf(newestReply.value(name))) != nullptr; }, 5000))
            << name.toStdString() << "'s reply is not shown";
        QQuickItem *avatar = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem *beside = QuickItems::findShown(bubble, "assistantAvatar");
                avatar = beside ? QuickItems::findShown(beside, "personaReplyAvatar") : nullptr;
                return avatar && (name != QLatin1String("Ann") || avatar->property("showsImage").toBool());
            },
            5000))
            << name.toStdString() << "'s reply has no avatar of its own"
            << (avatar ? (avatar->property("showsImage").toBool() ? " (a picture)" : " (an icon)") : "");
        if (name == QLatin1String("Bob")) {
            EXPECT_FALSE(avatar->property("showsImage").toBool());
            EXPECT_EQ(avatar->property("fallbackIcon").toString(), QStringLiteral("smart_toy"));
            EXPECT_EQ(avatar->property("backgroundColor").value<QColor>(), QColor(0x21, 0x96, 0xF3));
        }
        // The speaker's line names the speaker, and shows no initial.
        QQuickItem *line = QuickItems::findShown(bubble, "speakerLine");
        ASSERT_NE(line, nullptr);
        QStringList texts;
        for (QObject *object : QuickItems::allObjects(line))
            if (auto *item = qobject_cast<QQuickItem *>(object); item && item->isVisible())
                if (const QString t = item->property("text").toString(); !t.isEmpty()) texts.append(t);
        EXPECT_EQ(texts, QStringList{name}) << name.toStdString() << "'s line: " << texts.join(u'|').toStdString();
    }
    screenshot(QStringLiteral("app-group-reply-pictures"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// While the personas talk on their own, the bar above the composer shows
// "Stop AI Cycle" in white on red, and a click on it ends the cycle.
TEST_F(GroupChatJoin, TheStopChipIsWhiteOnRedAndEndsTheCycle)
{
    // Slow replies: the cycle is still running when the chip is looked at.
    server.route("POST", QStringLiteral("/v1/chat/completions"), [](const FakeHttpServer::Request &r) {
        const bool ann = r.body.contains("You are Ann");
        return streamedReply({ann ? "I think " : "Ann, ", ann ? "Bob should " : "your ", ann ? "answer." : "turn."},
                             400);
    });
    startApp({1280, 820});
    connectJan(true);
    addPersonas();
    homeModel()->newGroupChat();
    QQuickItem *setup = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (setup = shown("groupChatSetup")) != nullptr; }, 15000));
    tapText(setup, QStringLiteral("Ann"));
    tapText(setup, QStringLiteral("Bob"));
    tapText(setup, QStringLiteral("Talk when mentioned"));
    QuickItems::click(*view, shown("groupStartButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->isGroupChat() && screenModel() != nullptr; }, 15000));
    typeAndSend(QStringLiteral("Hello both"));

    QQuickItem *stop = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (stop = shown("groupStopCycle")) != nullptr; }, 30000))
        << "no stop chip while the personas talk; " << bannerText();
    QTest::qWait(300);
    const auto colourOf = [](QQuickItem *item) { return item ? item->property("color").value<QColor>() : QColor(); };
    const QColor fill = colourOf(stop->property("background").value<QQuickItem *>());
    const QColor ink = colourOf(stop->property("contentItem").value<QQuickItem *>());
    screenshot(QStringLiteral("app-group-stop-chip"));
    EXPECT_GT(ink.lightnessF(), 0.9) << "the label is " << ink.name().toStdString() << ", not white";
    EXPECT_TRUE(fill.hsvSaturationF() > 0.5 && (fill.hsvHue() < 20 || fill.hsvHue() > 340))
        << "the chip is " << fill.name().toStdString() << ", not red";
    EXPECT_GE(contrastRatio(ink, fill), 3.0) << ink.name().toStdString() << " on " << fill.name().toStdString();
    EXPECT_TRUE(stop->isEnabled());

    WindowInput::click(*view, stop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat()->isAutonomousRunning(); }, 15000)) << "the click did not stop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("groupStopCycle") == nullptr; }, 5000));
    // Nobody is asked after the stop (over more than the cycle's pause between turns).
    const int asked = server.requestCount(QStringLiteral("/v1/chat/completions"));
    QTest::qWait(3 * 500);
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), asked) << "the cycle went on after the stop";
}

} // namespace
