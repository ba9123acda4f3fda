// The chat screen as the composed app shows it, against servers on 127.0.0.1:
// the network pill with the network down, and what a reply's outside text may
// and may not do on screen.
#include "ComposedApp.h"

#include "pro/remote_access/HomeLanPath.h"
#include "pro/remote_access/RemoteAccessService.h"
#include "remote/RemoteTestSupport.h"
#include "services/network/NetworkStatusService.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/WindowInput.h"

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
    const auto pairing = RemoteAccessService::parseQrCode(
        host.pairingLink(host.fingerprint, QStringLiteral("parvelDesktop,lmStudio,jan")));
    ASSERT_TRUE(pairing);
    TestUtil::await(settings()->activateRemoteAccess(*pairing));
    ASSERT_TRUE(settings()->settings.isRemoteActive);
    AppSettings chosen = settings()->settings;
    chosen.selectedModel = QString::fromLatin1(kModel);
    TestUtil::await(settings()->updateSettings(chosen));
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

    // Its close: the pill goes and the check's error with it.
    QQuickItem *close = QuickItems::findShown(pill, "networkPillClose");
    ASSERT_NE(close, nullptr);
    WindowInput::click(*view, close);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill->height() == 0 && !chat()->error(); }, 5000)) << bannerText();
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    TestUtil::await(settings()->deactivateRemoteAccess());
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
    AppSettings s = settings()->settings;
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
    WindowInput::click(*view, pile);
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = shown("searchSourceEntry")) != nullptr; }, 5000));
    WindowInput::click(*view, entry);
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

} // namespace
