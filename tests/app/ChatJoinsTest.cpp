// The chat as a user meets it in the composed app: pictures, tool steps and
// thinking time under replies, the chat's own look, a new chat without a
// model, background probes, the list following a new turn and the composer's
// focus, and the layout of the last reply.
//
// Custom request headers, reopening a chat whose reply still runs and replies
// stopped for repeating themselves are in ChatJoinsMoreTest.cpp; further joins
// of the chat are tests of this fixture too.
#include "ComposedApp.h"

#include "screens/chat/ChatMessageRows.h"
#include "screens/chatsettings/ChatCustomizationDialogModel.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QMetaEnum>

using namespace ComposedAppSupport;
using json = nlohmann::ordered_json;

namespace
{

TEST_F(ComposedApp, APictureTheUserSentShowsInTheirMessage)
{
    startApp();
    connectJan(true);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    // A picture alone, as the composer hands over an attached image.
    const QString picture = pngDataUrl(QColor(0x2E, 0x86, 0xDE), {120, 90});
    screenModel()->sendComposed(QString(), {picture}, {});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));

    // The server got the picture with the turn.
    const json body = lastChatRequest();
    ASSERT_TRUE(body.is_object());
    EXPECT_NE(body.dump().find(picture.toStdString()), std::string::npos) << "the picture was not sent";

    // The screen shows it, in a message that is there even without text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("messageImage_0") != nullptr; }, 10000));
    QQuickItem *image = shown("messageImage_0");
    EXPECT_GT(image->width(), 100);
    EXPECT_GT(image->height(), 60);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !image->property("failed").toBool() && image->height() > 60; }, 5000));
    const QImage shot = screenshot(QStringLiteral("app-chat-picture"));
    const QPointF centre = image->mapToScene(QPointF(image->width() / 2, image->height() / 2));
    EXPECT_EQ(QColor(shot.pixel(centre.toPoint())), QColor(0x2E, 0x86, 0xDE)) << "the picture is drawn";

    // chat_app.db holds it on the user's message.
    const QList<ChatMessage> stored = storedMessages(chat()->currentConversationId());
    ASSERT_GE(stored.size(), 2);
    EXPECT_EQ(stored.first().role, QStringLiteral("user"));
    EXPECT_EQ(stored.first().imageUrls.value_or(QStringList()), QStringList{picture});
}

TEST_F(ComposedApp, ToolStepsAndWebSourcesShowUnderTheReplyAndOpenTheirDialog)
{
    startApp();
    connectJan(true);
    const QString search =
        QStringLiteral("1. Sourdough basics\nURL: https://bread.example.org/starter\nFeed the starter daily.\n\n"
                       "2. Rye starters\nURL: https://rye.example.net/guide\nRye wakes a starter fastest.");
    store(QStringLiteral("tools"), QStringLiteral("Starter"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("How do I wake a starter?"), 1),
           message(QStringLiteral("t1"), QStringLiteral("assistant"),
                   QStringLiteral("Tool call: web_search({\"query\":\"wake sourdough starter\"})"), 2),
           message(QStringLiteral("t2"), QStringLiteral("tool"), search, 2),
           message(QStringLiteral("t3"), QStringLiteral("assistant"),
                   QStringLiteral("Tool call: get_time({\"zone\":\"UTC\"})"), 3),
           message(QStringLiteral("t4"), QStringLiteral("tool"), QStringLiteral("{\"time\":\"09:03\"}"), 3),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Feed it rye flour twice a day."),
                   4)});
    openStored(QStringLiteral("tools"));

    // The trace messages get no bubble; the reply carries the source pile and one
    // badge per other step (the time call and its result).
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("toolTraceRow") != nullptr; }, 10000));
    QQuickItem *pile = shown("sourcePile");
    ASSERT_NE(pile, nullptr);
    EXPECT_EQ(pile->property("sources").toList().size(), 2);
    QQuickItem *badges = shown("toolBadges");
    ASSERT_NE(badges, nullptr);
    const QVariantList badgeList = badges->property("badges").toList();
    ASSERT_EQ(badgeList.size(), 2);
    EXPECT_EQ(badgeList.at(0).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Tool"));
    EXPECT_EQ(badgeList.at(1).toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Result"));
    EXPECT_EQ(shown("bubbleFrame_t1"), nullptr);
    EXPECT_EQ(shown("bubbleFrame_t2"), nullptr);
    screenshot(QStringLiteral("app-chat-tool-traces"));

    // A tap on the tool badge opens the dialog with the call's name and arguments.
    QQuickItem *toolBadge = QuickItems::findShownWith(badges, "text", QStringLiteral("Tool"));
    ASSERT_NE(toolBadge, nullptr);
    QuickItems::click(*view, toolBadge);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("toolTraceTitle") != nullptr; }, 5000));
    EXPECT_EQ(shown("toolTraceTitle")->property("text").toString(), QStringLiteral("Tool call"));
    screenshot(QStringLiteral("app-chat-tool-dialog"));
}

TEST_F(ComposedApp, AThinkingReplyShowsHowLongItThought)
{
    startApp();
    connectJan(true);
    FakeHttpServer::Response reply;
    reply.header("Content-Type", "text/event-stream");
    reply.pieces = {{sseDelta({{"reasoning_content", "The user greets me. "}}), 5},
                    {sseDelta({{"reasoning_content", "A short friendly answer fits."}}), 1200},
                    {sseDelta({{"content", "Hi! How can I help?"}}), 1100},
                    {sseUsage(5, 12), 5},
                    {"data: [DONE]\n\n", 5}};
    server.route("POST", QStringLiteral("/v1/chat/completions"), reply);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    typeAndSend(QStringLiteral("hello"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 20000));

    // The panel says "Thought" and the time the reasoning took (about two seconds).
    // Rows are made anew as the streamed reply becomes the stored one: the panel is looked up each time.
    QQuickItem *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            panel = shown("thinkingPanel");
            return panel && panel->property("durationMs").toDouble() >= 0;
        },
        10000))
        << "the thinking time never reached the panel";
    QTest::qWait(300);
    panel = shown("thinkingPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_GE(panel->property("durationMs").toDouble(), 1000);
    EXPECT_LT(panel->property("durationMs").toDouble(), 15000);
    EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Thought"));
    EXPECT_TRUE(panel->property("durationLabel").toString().startsWith(QLatin1String("0:0")));
    screenshot(QStringLiteral("app-chat-thinking"));

    // Stored: the reply with its reasoning, the user's turn before it.
    const QList<ChatMessage> stored = storedMessages(chat()->currentConversationId());
    ASSERT_EQ(stored.size(), 2);
    EXPECT_TRUE(stored.at(1).content.contains(QLatin1String("Hi! How can I help?")));
}

TEST_F(ComposedApp, TheChatsOwnWallpaperColoursAndFontAreDrawn)
{
    // A wallpaper file the user picks: one colour, so the dimming can be measured.
    const QString wallpaperFile = home.filePath(QStringLiteral("wallpaper.png"));
    QImage wall(400, 300, QImage::Format_RGB32);
    wall.fill(QColor(200, 100, 40));
    ASSERT_TRUE(wall.save(wallpaperFile));

    startApp();
    connectJan(true);
    store(QStringLiteral("look"), QStringLiteral("Looks"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Paint it orange"), 1),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Done."), 2)});
    openStored(QStringLiteral("look"));

    // Saved through the customisation dialog's model, as its controls do.
    ChatCustomizationDialogModel dialog;
    dialog.setProperty("chatProvider", QVariant::fromValue<QObject *>(chat()));
    dialog.setProperty("settingsProvider", QVariant::fromValue<QObject *>(settings()));
    dialog.open(QStringLiteral("look"));
    ASSERT_TRUE(dialog.pickWallpaper(QUrl::fromLocalFile(wallpaperFile)));
    dialog.setOverlayOpacity(50);
    dialog.setColor(QStringLiteral("userBubble"), double(0xFF1B5E20u));
    dialog.setColor(QStringLiteral("userText"), double(0xFFFFFFFFu));
    dialog.setFontFamily(QStringLiteral("Manrope"));
    dialog.save();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<ChatConversation> c = chat()->currentConversation();
            return c && c->settings.json().contains("chatBackground");
        },
        10000));

    // Stored in chat_app.db with the conversation.
    bool storedLook = false;
    for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
        if (c.id == QLatin1String("look"))
            storedLook = c.settings.json().value("userBubbleColor", json()).is_number() &&
                         c.settings.json().value("backgroundOverlayOpacity", 0.0) == 50.0;
    EXPECT_TRUE(storedLook);

    // Drawn: the wallpaper behind the chat, darkened to half; the user's bubble in its colour.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatWallpaper") != nullptr; }, 10000))
        << "wallpaper item: " <<
        [&] {
            std::string out;
            findItem(view->contentItem(), [&](QQuickItem *i) {
                if (i->objectName() == QLatin1String("chatWallpaper"))
                    out += QStringLiteral("[visible %1 status %2 parent %3 w %4] ")
                               .arg(i->isVisible())
                               .arg(i->property("status").toInt())
                               .arg(i->parentItem()->isVisible())
                               .arg(i->width())
                               .toStdString();
                return false;
            });
            return out;
        }()
        << " look: " << screenModel()->look().value("background").toString().toStdString() << " overlay "
        << screenModel()->look().value("overlayOpacity").toDouble() << " stored "
        << chat()->currentConversation()->settings.json().dump();
    QQuickItem *frame = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            frame = shown("bubbleFrame_u1");
            return frame != nullptr;
        },
        5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frame->property("color").value<QColor>() == QColor(0x1B, 0x5E, 0x20); }, 5000));
    const QImage shot = screenshot(QStringLiteral("app-chat-wallpaper"));
    QQuickItem *wallpaper = shown("chatWallpaper");
    const QPoint corner = wallpaper->mapToScene(QPointF(wallpaper->width() - 6, wallpaper->height() / 2)).toPoint();
    const QColor dimmed(shot.pixel(corner));
    EXPECT_NEAR(dimmed.red(), 100, 6);
    EXPECT_NEAR(dimmed.green(), 50, 6);
    EXPECT_NEAR(dimmed.blue(), 20, 6);
    const QPoint inBubble = frame->mapToScene(QPointF(6, frame->height() / 2)).toPoint();
    EXPECT_EQ(QColor(shot.pixel(inBubble)), QColor(0x1B, 0x5E, 0x20));
}

TEST_F(ComposedApp, TheChatBehindTheSettingsTabAsksForItsModelOnlyWhenTheUserComesBack)
{
    startApp();
    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    shell->switchTab(DesktopShellModel::Settings);
    // The settings tab is built the first time it shows: seconds on loaded cores.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatScreen() == nullptr && shown("shellSettings"); }, 30000))
        << "the chats stay in front";

    // The user connects a server from the settings and picks no model yet: the
    // chat beside the list now lacks one, but the user is looking at the settings.
    connectJan(false, true);
    EXPECT_GE(server.requestCount(QStringLiteral("/v1/models")), 1);
    // A span in which nothing may happen: the hidden chat opens no sheet over the settings.
    QTest::qWait(1000);
    EXPECT_FALSE(modelSheetOpen()) << "the chat's model sheet covers the settings";
    EXPECT_NE(shown("shellSettings"), nullptr);

    // Back on the chats, the chat asks, with the server's models.
    shell->switchTab(DesktopShellModel::Chats);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel() != nullptr; }, 30000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::NoModel; }, 10000))
        << QMetaEnum::fromType<ChatScreenModel::BodyState>().valueToKey(int(screenModel()->bodyState()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return modelSheetOpen(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShown(view->contentItem(), "selectModelRow_test-model") != nullptr; }, 30000));
    // What was stored is the server, still without a model.
    TestUtil::await(settings()->flushPendingSave());
    const json stored =
        json::parse(Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString(),
                    nullptr, false);
    EXPECT_EQ(stored.value("activeProviderKind", std::string()), "jan");
    EXPECT_TRUE(stored.value("selectedModel", json()).is_null());
}

TEST_F(ComposedApp, AProbeOfABackEndTheUserDidNotChooseRaisesNoBanner)
{
    startApp();
    connectJan(true);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    typeAndSend(QStringLiteral("hello"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    // A span in which nothing may happen: a stray probe of the default LM
    // Studio address (a closed port) fails meanwhile and raises no banner.
    QTest::qWait(1500);
    EXPECT_EQ(screenModel()->banner().value(QStringLiteral("kind")).toString(), QStringLiteral("none")) << bannerText();
    QQuickItem *banner = QuickItems::findShown(rootItem(), "chatErrorBanner");
    EXPECT_EQ(banner, nullptr) << "an error banner shows in a working chat";
    EXPECT_EQ(storedMessages(chat()->currentConversationId()).size(), 2);
}

TEST_F(ComposedApp, AnErrorBannerIsDrawnOverTheListNotUnderIt)
{
    startApp();
    connectJan(true);
    QList<ChatMessage> many;
    for (int i = 0; i < 12; ++i) {
        many.append(message(QStringLiteral("u%1").arg(i), QStringLiteral("user"), QStringLiteral("Question %1").arg(i),
                            i * 2 % 60));
        many.append(message(QStringLiteral("a%1").arg(i), QStringLiteral("assistant"),
                            QStringLiteral("A long answer line that fills the row. ").repeated(6), (i * 2 + 1) % 60));
    }
    store(QStringLiteral("busy"), QStringLiteral("Busy"), many);
    openStored(QStringLiteral("busy"));
    server.route("POST", QStringLiteral("/v1/chat/completions"),
                 FakeHttpServer::Response::json(R"({"error":{"message":"model crashed"}})", 500));
    typeAndSend(QStringLiteral("again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(rootItem(), "chatErrorBanner") != nullptr; }, 15000))
        << bannerText();
    QQuickItem *banner = QuickItems::findShown(rootItem(), "chatErrorBanner");
    QQuickItem *list = shown("messageList");
    ASSERT_NE(list, nullptr);
    // Rows scrolled up pass under the banner: its middle shows the banner's own colour.
    list->setProperty("contentY", list->property("contentY").toDouble() - 300);
    const QImage shot = screenshot(QStringLiteral("app-chat-error-banner"));
    const QColor bannerColour = banner->property("color").value<QColor>();
    const QPoint middle = banner->mapToScene(QPointF(banner->width() * 0.6, banner->height() - 6)).toPoint();
    EXPECT_EQ(QColor(shot.pixel(middle)), bannerColour);
}

// llama-server ends a stream with an error event when its output parser
// rejects what the model wrote; the text that came before it is kept.
TEST_F(ComposedApp, AReplyCutOffByAServerErrorKeepsItsTextInTheChatAndTheChatList)
{
    startApp();
    connectJan(true);
    pressNewChat();
    FakeHttpServer::Response response = streamedReply({"Half an ", "answer"});
    response.pieces.removeLast(); // no end mark: the error event ends the stream
    response.pieces.removeLast();
    response.pieces.append({"data: {\"error\":{\"code\":500,\"message\":\"The model produced output that does "
                            "not match the expected peg-native format\",\"type\":\"server_error\"}}\n\n",
                            5});
    server.route("POST", QStringLiteral("/v1/chat/completions"), response);
    const QString id = chat()->currentConversationId();
    typeAndSend(QStringLiteral("Question"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(rootItem(), "chatErrorBanner") != nullptr; }, 15000));
    EXPECT_NE(bannerText().find("peg-native"), std::string::npos) << bannerText();

    const QList<ChatMessage> rows = storedMessages(id);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].content, QStringLiteral("Half an answer"));
    // The chat shows the kept text under the error.
    QQuickItem *messages = shown("messageList");
    ASSERT_NE(messages, nullptr);
    const auto chatShowsIt = [&] {
        return ComposedAppSupport::findItem(messages, [](QQuickItem *item) {
                   return item->isVisible() &&
                          item->property("text").toString().contains(QLatin1String("Half an answer"));
               }) != nullptr;
    };
    EXPECT_TRUE(QTest::qWaitFor(chatShowsIt, 5000));
    // The chat list's row shows the kept text at once, not only after a restart.
    QQuickItem *list = shown("homeConversationList");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(list, "text", QStringLiteral("Half an answer")) != nullptr; }, 5000));
}

TEST_F(ComposedApp, TheListFollowsANewTurnAfterALongReplyAndTheComposerKeepsTheKeys)
{
    startApp();
    connectJan(true);
    // A reply of about 110 KB before the new turn.
    QString longReply;
    for (int i = 0; longReply.size() < 110 * 1024; ++i)
        longReply +=
            QStringLiteral("Paragraph %1 of a very long answer, with enough words to wrap a line or two.\n\n").arg(i);
    store(QStringLiteral("long"), QStringLiteral("Long"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Tell me everything"), 1),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), longReply, 2)});
    openStored(QStringLiteral("long"));
    QList<QByteArray> pieces;
    for (int i = 0; i < 30; ++i)
        pieces.append(QByteArray("Line ") + QByteArray::number(i) + " of the next reply.\n\n");
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(pieces, 60));
    typeAndSend(QStringLiteral("and then"));

    QQuickItem *list = shown("messageList");
    ASSERT_NE(list, nullptr);
    // While the reply streams, its newest text stays in view at the bottom.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1; }, 15000));
    QTest::qWait(900);
    // The newest reply's bubble ends near the list's bottom edge, not below it.
    const auto replyInView = [&] {
        const QList<ChatMessage> messages = chat()->currentMessages();
        if (messages.isEmpty() || messages.last().role != QLatin1String("assistant")) return false;
        const QByteArray name = ("bubbleFrame_" + messages.last().id).toUtf8();
        QQuickItem *newest = QuickItems::findShown(list, name.constData());
        if (!newest || newest->height() <= 0) return false;
        const QRectF inList = newest->mapRectToItem(list, QRectF(0, 0, newest->width(), newest->height()));
        return inList.bottom() <= list->height() + 1 && inList.bottom() > list->height() - 200;
    };
    EXPECT_TRUE(QTest::qWaitFor(replyInView, 5000)) << "the reply streams below the visible area";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor(replyInView, 3000)) << "the finished reply is not in view";

    // Keys typed after the reply, without a click, reach the composer.
    QTest::qWait(300);
    typeKeys(QStringLiteral("next"));
    QQuickItem *field = shown("composerField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("next"));
}

TEST_F(ComposedApp, TheLastRepliesTokenLineKeepsClearOfTheComposer)
{
    startApp();
    connectJan(true);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    typeAndSend(QStringLiteral("hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && server.requestCount() > 0; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("tokenLine") != nullptr; }, 10000));
    QQuickItem *tokens = shown("tokenLine");
    EXPECT_EQ(tokens->property("text").toString(), QStringLiteral("17 tokens (5 + 12)"));
    QQuickItem *composer = shown("chatComposer");
    ASSERT_NE(composer, nullptr);
    QTest::qWait(500);
    const QRectF line = tokens->mapRectToScene(QRectF(0, 0, tokens->width(), tokens->height()));
    const QRectF input = composer->mapRectToScene(QRectF(0, 0, composer->width(), composer->height()));
    screenshot(QStringLiteral("app-chat-token-line"));
    QQuickItem *list = shown("messageList");
    ASSERT_NE(list, nullptr);
    const QRectF listRect = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    EXPECT_LE(line.bottom(), input.top())
        << "the token line runs into the composer: line " << line.top() << "-" << line.bottom() << ", composer from "
        << input.top() << ", list " << listRect.top() << "-" << listRect.bottom();
}

} // namespace
