// The start with a shared cloud host that takes the connection and never
// answers: the app shows its screens while its sign-in still waits for the
// host, instead of holding the first screen until the request times out.
#include "app/ComposedApp.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "services/logging/DebugLogBuffer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace
{

class CloudStartJoin : public ComposedApp
{
protected:
    void TearDown() override
    {
        ComposedApp::TearDown();
        CloudBackend::setInstanceForTests(nullptr);
        remote.reset();
        for (QTcpSocket *socket : std::as_const(held)) {
            socket->disconnect();
            delete socket;
        }
    }

    QTcpServer silentHost;
    QList<QTcpSocket *> held;
    // Connections the app closed (a request that gave up).
    QList<QTcpSocket *> given;
    std::unique_ptr<RemoteCloudBackend> remote;
};

TEST_F(CloudStartJoin, AnUnansweringCloudHostDoesNotHoldUpTheFirstScreen)
{
    ASSERT_TRUE(silentHost.listen(QHostAddress::LocalHost));
    QObject::connect(&silentHost, &QTcpServer::newConnection, &silentHost, [this] {
        while (QTcpSocket *socket = silentHost.nextPendingConnection()) {
            held.append(socket);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { given.append(socket); });
        }
    });
    remote =
        std::make_unique<RemoteCloudBackend>(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(silentHost.serverPort())));
    CloudBackend::setInstanceForTests(remote.get());

    startApp();
    if (HasFatalFailure()) return;
    // The home screen is up while the app's first requests to the host (its
    // lists and its sign-in) are still open: nothing waited for an answer.
    ASSERT_FALSE(held.isEmpty()) << "the app asked the host";
    EXPECT_TRUE(given.isEmpty()) << "the first screen waited until " << given.size() << " requests to the host gave up";
    EXPECT_FALSE(remote->currentUserId().has_value());
    EXPECT_FALSE(DebugLogBuffer::instance().lines().join(u'\n').contains(QStringLiteral("Anonymous auth failed")))
        << "the start's sign-in gave up before the first screen";
    EXPECT_NE(homeModel(), nullptr);
    // The start's log names the cloud in use.
    const QString log = DebugLogBuffer::instance().lines().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("Cloud backend initialized successfully (shared host)")));
    EXPECT_FALSE(log.contains(QStringLiteral("Cloud backend initialized successfully (local)")));
}

} // namespace
