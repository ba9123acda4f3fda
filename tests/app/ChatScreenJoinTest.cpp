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

} // namespace
