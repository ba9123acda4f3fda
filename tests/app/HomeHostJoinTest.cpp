// Sharing with phones in the app as `parvel` composes it: sharing that was on
// at the last exit comes back on at start, and a phone that pins the LAN
// certificate and presents the session token lists the models of the
// computer's LM Studio (here the fixture's server) through the LAN server.
#include "ComposedApp.h"
#include "LoopbackSharing.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/DesktopHostService.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "support/LlamaServerPeer.h"
#include "support/PinnedHttps.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

namespace
{

// A phone on the same network: trusts only the pinned certificate.
PinnedReply phoneGet(int port, const QString &path, const QString &pin, const QString &token)
{
    return pinnedHttpsGet(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)), token.toLatin1(), pin);
}

} // namespace

TEST_F(ComposedApp, SharingResumesAtStartAndAPinnedPhoneListsTheComputersModels)
{
    Preferences::instance().setBool(QStringLiteral("desktop_host_sharing_enabled"), true);
    const int lanPort = shareOnLoopback(home);
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), server.port());

    startApp();
    DesktopHostService &host = DesktopHostService::instance();
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.enabled() && host.isLanListening(); }, 30000))
        << host.lanStatusLine().value_or(QStringLiteral("no status")).toStdString();
    ASSERT_TRUE(host.lanFingerprint());
    ASSERT_TRUE(host.authToken());
    const QString pin = *host.lanFingerprint();
    EXPECT_EQ(host.phoneUrl(),
              QStringLiteral("https://192.168.1.5:%1/s/%2").arg(lanPort).arg(host.sessionId().value_or(QString())));

    const int before = server.requestCount();
    const QString path = QStringLiteral("/s/%1/v1/models").arg(*host.sessionId());
    const PinnedReply listed = phoneGet(lanPort, path, pin, *host.authToken());
    EXPECT_EQ(listed.status, 200);
    EXPECT_TRUE(listed.body.contains("test-model")) << listed.body.toStdString();
    ASSERT_EQ(server.requestCount(), before + 1);
    EXPECT_EQ(server.lastRequest().path, QStringLiteral("/v1/models"));
    EXPECT_FALSE(server.lastRequest().hasHeader("x-parvel-token")) << "the session token stays with the host";

    const PinnedReply wrongToken = phoneGet(lanPort, path, pin, QString(48, QLatin1Char('0')));
    EXPECT_EQ(wrongToken.status, 401);
    EXPECT_EQ(server.requestCount(), before + 1);

    // Switched off, the computer is no longer reachable.
    TestUtil::await(host.setEnabled(false));
    EXPECT_FALSE(host.isLanListening());
    EXPECT_NE(phoneGet(lanPort, path, pin, *host.authToken()).error, QNetworkReply::NoError);
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), 0);
    UsbmuxdClient::setSocketPathForTesting(QString());
}

// The tray's "Share with Phone…" opens the home host screen as a page over the
// current tab, without a QML warning; its back button closes it again.
TEST_F(ComposedApp, TheTraysShareWithPhoneOpensTheHostScreenAndItsBackButtonClosesIt)
{
    UsbmuxdClient::setSocketPathForTesting(home.filePath(QStringLiteral("no-usbmuxd")));
    QmlWarningCapture warnings;
    startApp();
    ASSERT_EQ(shown("desktopHostScreen"), nullptr);

    Q_EMIT DesktopTrayService::instance().openHostRequested();
    QQuickItem *screen = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (screen = shown("desktopHostScreen")) != nullptr; }, 15000))
        << "the host page did not load its screen";
    ASSERT_NE(shown("shellHostPage"), nullptr);
    QQuickItem *back = findItem(screen, [](QQuickItem *item) {
        return item->isVisible() && item->property("icon").toString() == QLatin1String("arrow_back");
    });
    ASSERT_NE(back, nullptr);
    WindowInput::click(*view, back);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("desktopHostScreen") == nullptr; }, 5000))
        << "the back button left the host page open";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
    UsbmuxdClient::setSocketPathForTesting(QString());
}
