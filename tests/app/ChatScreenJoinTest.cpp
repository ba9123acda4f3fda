// The chat screen as the composed app shows it, against servers on 127.0.0.1:
// the network pill with the network down, and what a reply's outside text may
// and may not do on screen.
#include "ComposedApp.h"

#include "remote/HomeLanPath.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteTestSupport.h"
#include "services/memory/MemoryService.h"
#include "services/network/NetworkStatusService.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/WindowInput.h"
#include "utils/JsonObject.h"
#include "widgets/CopyMark.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace ComposedAppSupport;

namespace
{

class ChatScreenJoin : public ComposedApp
{
protected:
    static QString text(const char *key) { return AppLocalizations::instance().text(QString::fromLatin1(key)); }

    QQuickItem *shownTextIn(QQuickItem *under, const QString &value) const
    {
        return QuickItems::findShownWith(under ? under : view->contentItem(), "text", value);
    }

    // The connectivity the app sees comes from the test: `kinds` when asked,
    // `push` to report a change.
    void plugInTheNetwork()
    {
        NetworkStatusService &status = NetworkStatusService::instance();
        status.resetForTests();
        status.setSourceFactory([this] {
            NetworkStatusService::Source source;
            source.query = [this] { return kinds; };
            source.listen = [this](std::function<void(QList<ConnectivityKind>)> changed) { push = std::move(changed); };
            return source;
        });
    }

    // A starter card or tile of the empty chat with this text.
    QQuickItem *shownStarter(const QString &value) const
    {
        for (const char *type : {"ChatStarterTiles", "ScrollingPromptCards"})
            for (QObject *object : QuickItems::madeFrom(view->contentItem(), QString::fromLatin1(type)))
                if (QQuickItem *found = shownTextIn(qobject_cast<QQuickItem *>(object), value)) return found;
        return nullptr;
    }

    QList<ConnectivityKind> kinds{ConnectivityKind::wifi};
    std::function<void(QList<ConnectivityKind>)> push;
};

// Paired with a home host, the computer loses its network: the send is
// refused before anything goes out, and the chat says so in the pill above
// the composer (not in a banner at the top); its close puts it away.
TEST_F(ChatScreenJoin, WithTheNetworkDownThePillAboveTheComposerSaysSo)
{
    QmlWarningCapture warnings;
    plugInTheNetwork();
    setLoopbackLanAllowedForTesting(true);
    startApp();
    connectJan(true);
    LoopbackHomeHost host(home.filePath(QStringLiteral("host")));
    host.start({{QStringLiteral("jan"), int(server.port())}});
    pairOverRemoteAccess(host.pairingLink(host.fingerprint, QStringLiteral("parvelDesktop,lmStudio,jan")));
    if (HasFatalFailure()) return;
    chooseModel(QString::fromLatin1(kModel));
    pressNewChat();
    if (HasFatalFailure()) return;

    // The host and the network go.
    host.stop();
    HomeLanPath::instance().resetForTesting();
    kinds = {ConnectivityKind::none};
    ASSERT_TRUE(push);
    push(kinds);
    server.clearRequests();
    typeAndSend(QStringLiteral("Anyone there?"));
    QQuickItem *pill = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pill = shown("chatNetworkPill");
            return pill && pill->height() > 0 && shownTextIn(pill, text("networkOfflineTitle"));
        },
        20000))
        << bannerText();
    EXPECT_NE(shownTextIn(pill, text("networkOfflineBody")), nullptr);
    // Below the conversation, just above the composer.
    QQuickItem *field = shown("composerField");
    ASSERT_NE(field, nullptr);
    EXPECT_LE(WindowInput::sceneRect(pill).bottom(), WindowInput::sceneRect(field).top());
    EXPECT_GT(WindowInput::sceneRect(pill).top(), WindowInput::sceneRect(chatScreen()).center().y());
    // No banner at the top for it, and nothing reached the server.
    EXPECT_EQ(shown("chatHelpBanner"), nullptr);
    EXPECT_EQ(screenModel()->banner().value(QStringLiteral("kind")).toString(), QStringLiteral("none"));
    EXPECT_EQ(shown("chatErrorBanner"), nullptr);
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 0);
    const QList<ChatMessage> stored = storedMessages(chat()->currentConversationId());
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.first().content, QStringLiteral("Anyone there?"));
    screenshot(QStringLiteral("chat-network-pill-offline"));
    // The message that did not go says so, also to a screen reader.
    QQuickItem *status = shown("deliveryStatusIcon");
    ASSERT_NE(status, nullptr) << "no delivery status beside the message";
    QObject *spoken = nullptr;
    for (QObject *child : status->children())
        if (child->inherits("QQuickAccessibleAttached")) spoken = child;
    ASSERT_NE(spoken, nullptr) << "the status says nothing to a screen reader";
    EXPECT_EQ(spoken->property("name").toString(), text("messageNotDeliveredA11y"));
    EXPECT_NE(shown("deliveryStatusLine"), nullptr);

    // Its close: the pill goes and the check's error with it.
    QQuickItem *close = QuickItems::findShown(pill, "networkPillClose");
    ASSERT_NE(close, nullptr);
    WindowInput::click(*view, close);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill->height() == 0 && !chat()->error(); }, 5000)) << bannerText();
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    TestUtil::await(settings()->remoteHost().deactivateRemoteAccess());
    NetworkStatusService::instance().resetForTests();
    setLoopbackLanAllowedForTesting(false);
}

// A reply's outside text on screen: a code fence whose label is an image tag
// (split at its tab) and web sources whose title and snippet are image tags
// show as the text they are, and no picture is asked for.
TEST_F(ChatScreenJoin, HostileFenceLabelsAndSourceTitlesShowAsTextAndFetchNothing)
{
    QmlWarningCapture warnings;
    FakeHttpServer bait; // where the tags point: nothing may ask it for anything
    ASSERT_TRUE(bait.listen());
    FakeHttpServer searxng;
    ASSERT_TRUE(searxng.listen());
    const std::string img = "<img src=" + bait.url(QStringLiteral("/pic.png")).toString().toStdString() + ">";
    const nlohmann::ordered_json results{{"results",
                                          {{{"title", img + "Weather"},
                                            {"url", bait.url(QStringLiteral("/page")).toString().toStdString()},
                                            {"content", img + " sunny"}}}}};
    searxng.route("GET", QStringLiteral("/search"),
                  FakeHttpServer::Response::json(QByteArray::fromStdString(results.dump())));
    const QByteArray fence =
        "```<img\tsrc=" + bait.url(QStringLiteral("/fence.png")).toString().toUtf8() + ">\nprint(1)\n```";
    server.route("POST", QStringLiteral("/v1/chat/completions"), [fence](const FakeHttpServer::Request &r) {
        if (r.body.contains("You invent short chat titles")) return streamedReply({"Weather"});
        if (r.body.contains("\"role\":\"tool\"")) return streamedReply({fence});
        FakeHttpServer::Response call;
        call.header("Content-Type", "text/event-stream");
        const nlohmann::ordered_json delta{
            {"tool_calls",
             {{{"index", 0},
               {"id", "call_1"},
               {"type", "function"},
               {"function", {{"name", "web_search"}, {"arguments", R"({"query":"weather"})"}}}}}}};
        call.pieces = {
            {sseDelta(delta), 5},
            {"data: " +
                 QByteArray::fromStdString(nlohmann::ordered_json{
                     {"choices", {{{"delta", nlohmann::ordered_json::object()}, {"finish_reason", "tool_calls"}}}}}
                                               .dump()) +
                 "\n\n",
             5},
            {"data: [DONE]\n\n", 5}};
        return call;
    });
    startApp();
    connectJan(true);
    AppSettings s = settings()->settings();
    s.enableToolUse = true;
    s.enableWebSearch = true;
    s.searxngUrl = searxng.baseUrlString();
    TestUtil::await(settings()->updateSettings(s));
    pressNewChat();
    if (HasFatalFailure()) return;
    typeAndSend(QStringLiteral("Weather?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return searxng.requestCount() > 0 && !chat()->isSendingMessage(); }, 30000))
        << bannerText();

    // The fence's label is its first word, as text.
    QQuickItem *label = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (label = shownTextIn(chatScreen(), QStringLiteral("<img"))) != nullptr; }, 10000))
        << "the code block's label is not shown as text";
    EXPECT_EQ(label->property("textFormat").toInt(), 0) << "drawn as rich text"; // Text.PlainText

    // The sources: the pile, spread, then its list.
    QQuickItem *pile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pile = shown("searchSourcePileFolded")) != nullptr; }, 10000));
    // The reply's row settles after the stream: a click on the pile while it
    // still moves lands beside it.
    tapWhenStill([&] { return shown("searchSourcePileFolded"); });
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = shown("searchSourceEntry")) != nullptr; }, 5000));
    tapWhenStill([&] { return shown("searchSourceEntry"); });
    const QString title = QString::fromStdString(img) + QStringLiteral("Weather");
    QQuickItem *shownTitle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (shownTitle = shownTextIn(nullptr, title)) != nullptr; }, 5000))
        << "the source's title is not shown";
    EXPECT_EQ(shownTitle->property("textFormat").toInt(), 0);
    QQuickItem *snippet = shownTextIn(nullptr, QString::fromStdString(img) + QStringLiteral(" sunny"));
    ASSERT_NE(snippet, nullptr);
    EXPECT_EQ(snippet->property("textFormat").toInt(), 0);
    screenshot(QStringLiteral("chat-hostile-sources"));
    // Checks that nothing happens: pictures load in the background, so give them a moment.
    QTest::qWait(500);
    EXPECT_EQ(bait.requestCount(), 0) << "a tag in outside text was fetched: " << bait.lastRequest().path.toStdString();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // The site icons come from a public service, which this test's window
    // turns away: those refusals are the only lines expected.
    QStringList lines = QmlWarningCapture::lines();
    lines.removeIf([](const QString &line) {
        return line.contains(QLatin1String("FaviconCircle.qml")) && line.contains(QLatin1String("Connection refused"));
    });
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
}

// A reply's copy button and its code block's copy action: each click copies and
// schedules its own reset, so two quick clicks show the mark for two seconds
// from the first, not from the second (the second's reset still waits when
// the mark goes).
TEST_F(ChatScreenJoin, EachCopyOfAReplyOrItsCodeSchedulesItsOwnReset)
{
    QmlWarningCapture warnings;
    startApp();
    if (HasFatalFailure()) return;
    connectJan(true);
    if (HasFatalFailure()) return;
    store(QStringLiteral("copy"), QStringLiteral("Code"),
          {message(QStringLiteral("c1"), QStringLiteral("user"), QStringLiteral("Print one"), 1),
           message(QStringLiteral("c2"), QStringLiteral("assistant"),
                   QStringLiteral("Here:\n\n```python\nprint(1)\n```"), 2)});
    openStored(QStringLiteral("copy"));
    if (HasFatalFailure()) return;

    // The copy control named `name` of the reply and the mark it shows.
    const auto control = [&](const char *name) -> std::pair<QQuickItem *, CopyMark *> {
        QQuickItem *item = nullptr;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (item = QuickItems::findShown(chatScreen(), name)) != nullptr; }, 10000))
            << name << " is not shown";
        CopyMark *mark = nullptr;
        for (QQuickItem *up = item; up && !mark; up = up->parentItem())
            mark = up->findChild<CopyMark *>(QString(), Qt::FindDirectChildrenOnly);
        return {item, mark};
    };
    struct Case {
        const char *control;
        QString copied;
    };
    for (const Case &c : {Case{"codeBlockCopy", QStringLiteral("print(1)")},
                          Case{"copyButton", QStringLiteral("Here:\n\n```python\nprint(1)\n```")}}) {
        SCOPED_TRACE(c.control);
        const std::pair<QQuickItem *, CopyMark *> found = control(c.control);
        QQuickItem *item = found.first;
        CopyMark *mark = found.second;
        ASSERT_NE(item, nullptr);
        ASSERT_NE(mark, nullptr) << "no copied mark beside it";
        // How many resets still wait each time the mark goes, and how often it came.
        QList<int> waitingWhenCleared;
        int shownTimes = 0;
        const QMetaObject::Connection cleared = QObject::connect(mark, &CopyMark::copiedChanged, [&] {
            if (!mark->copied())
                waitingWhenCleared.append(mark->pendingResets());
            else
                ++shownTimes;
        });
        QGuiApplication::clipboard()->clear();
        WindowInput::click(*view, item);
        WindowInput::click(*view, item);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        EXPECT_TRUE(mark->copied());
        EXPECT_EQ(mark->pendingResets(), 2);
        // The first reset clears the mark while the second's still waits.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !waitingWhenCleared.isEmpty(); }, 10000));
        EXPECT_EQ(waitingWhenCleared, QList<int>{1}) << "the second click started the two seconds anew";
        // A click now shows the mark again; the second click's reset, still waiting, takes it away.
        if (mark->pendingResets() == 1) {
            const int shownBefore = shownTimes;
            WindowInput::click(*view, item);
            // Read from the change itself: on a busy machine the waiting reset
            // may already have taken the mark away again once the click returns.
            EXPECT_EQ(shownTimes, shownBefore + 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return waitingWhenCleared.size() == 2; }, 10000));
            EXPECT_EQ(waitingWhenCleared.last(), 1) << "the last click's reset was not the one still waiting";
        }
        QObject::disconnect(cleared);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mark->pendingResets() == 0; }, 10000));
    }
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// A transcription's card in its chat reads the job's entry of the chat's own
// settings (no job is stored or running), and reads it again when the chat's
// settings map is replaced.
TEST_F(ChatScreenJoin, ATranscriptionCardFollowsTheChatsSettingsMap)
{
    QmlWarningCapture warnings;
    startApp();
    if (HasFatalFailure()) return;
    connectJan(true);
    if (HasFatalFailure()) return;
    const auto entry = [](const char *title, const char *status) {
        return nlohmann::ordered_json{{"jobId", "1700000000000"}, {"title", title}, {"status", status}};
    };
    ChatConversation conversation{
        .id = QStringLiteral("memo"),
        .title = QStringLiteral("Memo"),
        .messageIds = {QStringLiteral("1700000000000_user")},
        .settings = JsonObject(nlohmann::ordered_json{{"transcriptions", {entry("Standup", "complete")}}})};
    TestUtil::await(db.insertConversationWithMessages(
        conversation,
        {message(QStringLiteral("1700000000000_user"), QStringLiteral("user"), QStringLiteral("Audio"), 1)}));
    TestUtil::await(chat()->loadConversations(true));
    openStored(QStringLiteral("memo"));
    if (HasFatalFailure()) return;

    const QString done = text("transcriptionJobDone");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownTextIn(chatScreen(), QStringLiteral("Standup")) != nullptr; }, 10000))
        << "the card does not read the chat's entry";
    EXPECT_NE(shownTextIn(chatScreen(), done), nullptr);

    TestUtil::await(chat()->updateChatSettings(nlohmann::ordered_json{{"transcriptions", {entry("Retro", "failed")}}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTextIn(chatScreen(), QStringLiteral("Retro")) != nullptr; }, 10000))
        << "the card kept the old map's title";
    EXPECT_NE(shownTextIn(chatScreen(), text("transcriptionJobFailed")), nullptr);
    EXPECT_EQ(shownTextIn(chatScreen(), QStringLiteral("Standup")), nullptr);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// Outside the shell an empty chat in a window wider than tall shows only the
// starter tiles; turned upright, the window shows the greeting (on its soft
// shadows) and the drifting cards above the tiles.
TEST_F(ChatScreenJoin, ALandscapeWindowOutsideTheShellShowsNoGreetingAnUprightOneDoes)
{
    QmlWarningCapture warnings;
    Preferences::instance().setBool(QStringLiteral("first_chat_name_asked"), true);
    startApp({820, 630});
    if (HasFatalFailure()) return;
    connectJan(true);
    if (HasFatalFailure()) return;
    pressNewChat();
    if (HasFatalFailure()) return;
    ASSERT_EQ(shellModel(), nullptr) << "the window is wide enough for the shell";

    const auto shownFrom = [&](const char *type) {
        for (QObject *object : QuickItems::madeFrom(chatScreen(), QString::fromLatin1(type)))
            if (auto *item = qobject_cast<QQuickItem *>(object); item && item->isVisible() && item->height() > 0)
                return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownFrom("ChatStarterTiles") != nullptr; }, 15000))
        << "no starter tiles in the empty chat";
    EXPECT_EQ(QuickItems::findShown(chatScreen(), "emptyChatGreetingArea"), nullptr) << "a greeting in landscape";
    AppSettings starters = settings()->settings();
    starters.showChatStarters = true;
    TestUtil::await(settings()->updateSettings(starters));
    EXPECT_TRUE(screenModel()->showStarters());
    QTest::qWait(300); // checks that no cards come
    EXPECT_EQ(shownFrom("ScrollingPromptCards"), nullptr) << "drifting cards in landscape";

    // Still wide enough for the list and the chat side by side, now taller than wide.
    view->resize(800, 1000);
    QQuickItem *greeting = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (greeting = QuickItems::findShown(chatScreen(), "emptyChatGreeting")) != nullptr; }, 15000))
        << "no greeting in the upright window";
    EXPECT_NE(shownTextIn(greeting, QStringLiteral("Greetings!")), nullptr);
    QQuickItem *shadow = QuickItems::findShown(chatScreen(), "emptyChatGreetingShadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shadow->property("ready").toBool(); }, 10000))
        << "the greeting has no shadow";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownFrom("ScrollingPromptCards") != nullptr; }, 10000))
        << "no drifting cards in the upright window";
    EXPECT_NE(shownFrom("ChatStarterTiles"), nullptr);
    screenshot(QStringLiteral("empty-chat-upright"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// The empty chat's image starters come with a model that reads pictures: the
// cards "What is this image" and "Take a photo" and the Images tile, which
// opens the picture chooser; a model that reads none offers none of them.
TEST_F(ChatScreenJoin, TheImageStartersShowWithAVisionModelOnly)
{
    QmlWarningCapture warnings;
    const QByteArray models = R"({"object":"list","data":[{"id":"text-model","object":"model"},)"
                              R"({"id":"test-model","object":"model","capabilities":["vision"]}]})";
    server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
    server.route("GET", QStringLiteral("/models"), FakeHttpServer::Response::json(models));
    // A tall window of one column: the chat is a page with the cards and tiles.
    startApp({600, 900});
    connectJan(true);
    const auto sliding = [&] {
        for (QQuickItem *item = chatScreen(); item; item = item->parentItem())
            if (item->inherits("QQuickStackView") && item->property("busy").toBool()) return true;
        return false;
    };
    const QStringList starters{text("promptWhatIsImage"), text("promptTakePhoto"), text("starterImages")};
    for (const bool vision : {false, true}) {
        SCOPED_TRACE(vision ? "vision model" : "text model");
        AppSettings s = settings()->settings();
        s.showChatStarters = true;
        TestUtil::await(settings()->updateSettings(s));
        // As the model sheet picks it.
        const QString model = vision ? QStringLiteral("test-model") : QStringLiteral("text-model");
        settings()->updateSelectedModel(model);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().selectedModel == model; }, 5000));
        pressNewChat();
        if (HasFatalFailure()) return;
        // The tiles are there either way; the image ones only for the vision model.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shownTextIn(chatScreen(), text("starterAttach")) != nullptr; }, 10000));
        for (const QString &starter : starters)
            EXPECT_EQ(shownStarter(starter) != nullptr, vision) << starter.toStdString();
        if (!vision) {
            // Back to the list for the next chat.
            // Once the page has slid in, where a person sees its back button.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sliding(); }, 5000));
            QQuickItem *back = shown("chatBackButton");
            ASSERT_NE(back, nullptr);
            WindowInput::click(*view, back);
            ASSERT_TRUE(QTest::qWaitFor([&] { return chatScreen() == nullptr; }, 10000)) << [&] {
                std::string chain;
                for (QQuickItem *i = chatScreen(); i; i = i->parentItem())
                    chain += std::string(i->metaObject()->className()) + "/" + i->objectName().toStdString() + " ";
                return chain;
            }();
        }
    }
    screenshot(QStringLiteral("chat-vision-starters"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sliding(); }, 5000));
    QQuickItem *images = shownStarter(text("starterImages"));
    ASSERT_NE(images, nullptr);
    WindowInput::click(*view, images);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QObject *dialog : QuickItems::madeFrom(view->contentItem(), QStringLiteral("AppFileDialog")))
                if (dialog->property("opened").toBool() || dialog->property("visible").toBool()) return true;
            return false;
        },
        5000))
        << "the Images tile opened no picture chooser";
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// The first empty chat asks for the user's name: a saved name goes to the
// settings and, as "Name is …", to the long-term memory, and the card says so.
TEST_F(ChatScreenJoin, TheFirstChatNameCardRemembersTheName)
{
    QmlWarningCapture warnings;
    Preferences::instance().setBool(QStringLiteral("first_chat_name_asked"), false);
    startApp();
    connectJan(true);
    pressNewChat();
    if (HasFatalFailure()) return;
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            field = QuickItems::findShownWith(chatScreen(), "placeholderText", text("firstChatNameHint"));
            return field != nullptr;
        },
        10000))
        << "no name card in the first empty chat";
    WindowInput::click(*view, field);
    typeKeys(QStringLiteral(" Ada "));
    QQuickItem *save = shownTextIn(chatScreen(), text("firstChatNameSave"));
    ASSERT_NE(save, nullptr);
    WindowInput::click(*view, save);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("firstChatNameMemoryChip") != nullptr; }, 5000))
        << "no Saved to Memory";
    EXPECT_NE(shownTextIn(shown("firstChatNameMemoryChip"), text("firstChatNameMemoryChip")), nullptr);
    EXPECT_EQ(settings()->settings().preferredUserName, QStringLiteral("Ada"));
    std::optional<MemoryItem> remembered;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            remembered = TestUtil::await(MemoryService::instance().findByContent(QStringLiteral("Name is Ada"),
                                                                                 std::nullopt, MemoryScope::global));
            return remembered.has_value();
        },
        5000))
        << "memory.db holds no name";
    if (remembered) EXPECT_EQ(remembered->category, QStringLiteral("personal"));
    EXPECT_EQ(Preferences::instance().getBool(QStringLiteral("first_chat_name_asked")), true);
    screenshot(QStringLiteral("chat-first-name-saved"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// While a reply reasons, the live panel above the composer says so with the
// brain glyph and unfolds the reasoning as it arrives on a click of its header
// (no dots stand in for it); a second click folds it again.
TEST_F(ChatScreenJoin, TheLivePanelUnfoldsTheReasoningWhileTheReplyStreams)
{
    QmlWarningCapture warnings;
    auto stored = nlohmann::ordered_json::parse(
        Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
    stored["fullWidthAssistant"] = false;
    Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
    FakeHttpServer::Response reply;
    reply.header("Content-Type", "text/event-stream");
    reply.pieces = {{sseDelta({{"reasoning_content", "The user greets me. "}}), 5}};
    // The reasoning goes on for a while: long enough to click, with the end in sight.
    for (int i = 0; i < 40; ++i)
        reply.pieces.append({sseDelta({{"reasoning_content", "Still weighing the words. "}}), 150});
    reply.pieces +=
        {{sseDelta({{"content", "Hi! How can I help?"}}), 5}, {sseUsage(5, 12), 5}, {"data: [DONE]\n\n", 5}};
    server.route("POST", QStringLiteral("/v1/chat/completions"), reply);
    startApp();
    connectJan(true);
    pressNewChat();
    if (HasFatalFailure()) return;
    typeAndSend(QStringLiteral("hello"));
    QQuickItem *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            panel = shown("streamingThinkingIndicator");
            return panel && shown("thinkingIndicatorBrain") && shown("thinkingIndicatorChevron");
        },
        20000))
        << "no live reasoning panel while the reply reasons";
    EXPECT_EQ(shown("thinkingIndicatorBody"), nullptr) << "folded until asked";
    QQuickItem *header = shown("thinkingIndicatorHeader");
    ASSERT_NE(header, nullptr);
    WindowInput::click(*view, header);
    QQuickItem *reasoning = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            reasoning = shown("thinkingIndicatorReasoning");
            return reasoning && reasoning->property("text").toString().startsWith(QLatin1String("The user greets me."));
        },
        5000))
        << "the click unfolded no reasoning";
    // It grows as it arrives, in a body of at most 150 px.
    const int before = reasoning->property("text").toString().size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reasoning->property("text").toString().size() > before; }, 5000));
    EXPECT_LE(shown("thinkingIndicatorBody")->height(), 150);
    screenshot(QStringLiteral("chat-live-reasoning"));
    WindowInput::click(*view, header);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("thinkingIndicatorBody") == nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 30000));
    EXPECT_EQ(shown("streamingThinkingIndicator"), nullptr) << "the panel outlives the reply";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

} // namespace
