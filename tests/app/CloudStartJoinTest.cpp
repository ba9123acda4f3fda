// The start with a shared cloud host that takes the connection and never
// answers: the app shows its screens while its sign-in still waits for the
// host, instead of holding the first screen until the request times out.
#include "app/ComposedApp.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/RemoteCloudBackend.h"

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
        for (QTcpSocket *socket : std::as_const(held))
            delete socket;
    }

    QTcpServer silentHost;
    QList<QTcpSocket *> held;
    std::unique_ptr<RemoteCloudBackend> remote;
};

TEST_F(CloudStartJoin, AnUnansweringCloudHostDoesNotHoldUpTheFirstScreen)
{
    ASSERT_TRUE(silentHost.listen(QHostAddress::LocalHost));
    QObject::connect(&silentHost, &QTcpServer::newConnection, &silentHost, [this] {
        while (QTcpSocket *socket = silentHost.nextPendingConnection())
            held.append(socket);
    });
    remote =
        std::make_unique<RemoteCloudBackend>(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(silentHost.serverPort())));
    CloudBackend::setInstanceForTests(remote.get());

    startApp();
    if (HasFatalFailure()) return;
    // The home screen is up while the app's request to the host is still open:
    // nothing waited for its answer.
    ASSERT_FALSE(held.isEmpty()) << "the app asked the host";
    bool stillWaiting = false;
    for (QTcpSocket *socket : std::as_const(held))
        stillWaiting = stillWaiting || socket->state() == QAbstractSocket::ConnectedState;
    EXPECT_TRUE(stillWaiting) << "the first screen waited for the sign-in to give up";
    EXPECT_FALSE(remote->currentUserId().has_value());
    EXPECT_NE(homeModel(), nullptr);
}

} // namespace
