#pragma once

// The LAN HTTPS server with real TLS on 127.0.0.1 over the proxy fixture: an
// identity in the test's folder, one interface at 192.168.1.5, the token
// "tok", and clients that accept only the pinned certificate.
#include "ProxyTestSupport.h"

#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/LlamaServerPeer.h"
#include "support/PinnedHttps.h"
#include "utils/CertificateFingerprint.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslSocket>

using LanReply = PinnedReply;

// A handler that passes requests to the proxy and counts flow control.
class CountingLanHandler : public HostProxyHandler
{
public:
    using HostProxyHandler::HostProxyHandler;
    void pause(const QString &id) override
    {
        ++pauses;
        HostProxyHandler::pause(id);
    }
    void resume(const QString &id) override
    {
        ++resumes;
        HostProxyHandler::resume(id);
    }
    void cancel(const QString &id) override
    {
        ++cancels;
        HostProxyHandler::cancel(id);
    }
    int pauses = 0;
    int resumes = 0;
    int cancels = 0;
};

class LanServerTest : public ProxyFixture
{
protected:
    void SetUp() override
    {
        ProxyFixture::SetUp();
        secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
        server = makeServer(QHostAddress(QHostAddress::LocalHost));
        handler = std::make_shared<CountingLanHandler>(*proxy);
    }

    void TearDown() override
    {
        if (server) TestUtil::await(server->stop());
        server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ProxyFixture::TearDown();
    }

    std::unique_ptr<DesktopLanServer> makeServer(const QHostAddress &bind)
    {
        const QString file = QDir(root.path()).filePath(QStringLiteral("lan/desktop_lan_identity.json"));
        auto made = std::make_unique<DesktopLanServer>(
            std::make_unique<DesktopLanIdentityStore>([file] { return file; }, secrets.get()));
        made->setBindAddressForTesting(bind);
        const int port = LlamaServerPeer::freeLoopbackPort();
        made->setPortRangeForTesting(port, port);
        made->setInterfaceListerForTesting([] {
            return QList<LanInterfaceAddress>{{QStringLiteral("en0"), QStringLiteral("192.168.1.5")}};
        });
        return made;
    }

    void startServer(std::shared_ptr<HostRequestHandler> using_ = {})
    {
        TestUtil::await(server->start(using_ ? using_ : handler, [] { return QStringLiteral("tok"); }));
        ASSERT_TRUE(server->port()) << server->statusLine().toStdString();
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(*server->port()).arg(path);
    }

    // A request from a client that trusts only the pinned certificate.
    LanReply pinnedGet(const QString &path, const QString &pin, const QByteArray &token = "tok")
    {
        // The test's own client shares the test's CPUs (with a hog, in the busy
        // cases): a wait for its answer, capped well beyond what the server allows.
        return pinnedHttpsGet(QUrl(url(path)), token, pin, 60000);
    }

    // Runs a shell pipeline while the event loop serves it.
    static QString shell(const QString &command, int timeoutMs = 30000)
    {
        QProcess process;
        process.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
        EXPECT_TRUE(process.waitForStarted());
        EXPECT_TRUE(QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString curl(const QString &arguments)
    {
        // -k: curl has no pin option for a self-signed certificate; the pin is
        // checked by the other clients of these tests.
        return shell(QStringLiteral("curl -sk -o /dev/null -w '%{http_code} %{size_download}' %1").arg(arguments));
    }

    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<DesktopLanServer> server;
    std::shared_ptr<CountingLanHandler> handler;
};
