#pragma once

// The multi-user cloud host running in the test's own process on 127.0.0.1,
// over a fresh database of the program's throwaway cluster, and clients of
// it that trust only the test's certificate.

#include "cloud/CloudTestSupport.h"
#include "cloud/PgCluster.h"

#include "CloudHostServer.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class CloudHostFixture
{
public:
    explicit CloudHostFixture(nlohmann::ordered_json adminConfig = nlohmann::ordered_json::object(),
                              const std::function<void(CloudHostServer::Config &)> &adjust = {})
    {
        PgCluster &cluster = PgCluster::shared();
        CloudHostServer::Config config;
        conninfo = cluster.createDatabase();
        config.conninfo = conninfo;
        config.address = QHostAddress::LocalHost;
        config.filesFolder = files.path() + QStringLiteral("/objects");
        config.tls = QSslConfiguration::defaultConfiguration();
        config.tls.setLocalCertificate(QSslCertificate::fromPath(cluster.certificateFile()).value(0));
        QFile key(cluster.keyFile());
        if (!key.open(QIODevice::ReadOnly)) throw std::runtime_error("no test key");
        config.tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        config.adminConfig = std::move(adminConfig);
        if (adjust) adjust(config);
        filesFolder = config.filesFolder;
        m_config = config;
        host = std::make_unique<CloudHostServer>(std::move(config));
        host->start();
    }

    // Stops the host and starts it again on the same database and files (on
    // a new port).
    void restartHost()
    {
        host.reset();
        host = std::make_unique<CloudHostServer>(m_config);
        host->start();
    }

    // Another host process on the same database and files (as behind a
    // balancer), started, on a port of its own.
    std::unique_ptr<CloudHostServer> anotherHost() const
    {
        auto other = std::make_unique<CloudHostServer>(m_config);
        other->start();
        return other;
    }

    QUrl url() const { return urlOf(*host); }
    static QUrl urlOf(const CloudHostServer &server)
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
    }

    // A client of the host (or of `other`), initialised (with the host's
    // admin lists loaded), not yet signed in.
    std::unique_ptr<RemoteCloudBackend> client(const CloudHostServer *other = nullptr) const
    {
        auto backend =
            std::make_unique<RemoteCloudBackend>(other ? urlOf(*other) : url(), PgCluster::shared().certificateFile());
        QSignalSpy loaded(backend.get(), &RemoteCloudBackend::adminConfigLoaded);
        backend->initializeApp();
        // The host's lists land in this process too; wait for them so a test
        // that sets its own afterwards keeps them.
        loaded.wait(10000);
        return backend;
    }

    // A client that goes on with a session it kept (as the app's next start
    // does), signed in; none when the host refused it.
    std::unique_ptr<RemoteCloudBackend> resumedClient(const QString &uid, const QString &token,
                                                      const CloudHostServer *other = nullptr) const
    {
        std::unique_ptr<RemoteCloudBackend> backend = client(other);
        const QString kept = QString::fromStdString(
            nlohmann::ordered_json{{"uid", uid.toStdString()}, {"token", token.toStdString()}}.dump());
        backend->setSessionStore({.load = [kept]() -> QCoro::Task<RemoteCloudBackend::SessionStore::Loaded> {
                                      co_return RemoteCloudBackend::SessionStore::Loaded{.session = kept};
                                  },
                                  .save = {}});
        const QString resumed = TestUtil::await(TestUtil::catchFailure(backend->signInAnonymouslyAsync()));
        if (resumed != u"<no failure>" || backend->currentUserId() != uid) return nullptr;
        return backend;
    }

    // Each of `count` clients (of the hosts in turn; none: of the host)
    // tries a wrong password of `email` at once; their codes.
    QStringList wrongSignInsAtOnce(const QString &email, int count,
                                   const std::vector<const CloudHostServer *> &hosts = {}) const
    {
        std::vector<std::unique_ptr<RemoteCloudBackend>> clients;
        for (int i = 0; i < count; ++i)
            clients.push_back(client(hosts.empty() ? nullptr : hosts[std::size_t(i) % hosts.size()]));
        QStringList codes(count);
        std::vector<QCoro::Task<void>> pending;
        for (int i = 0; i < count; ++i)
            pending.push_back(
                noteCode(clients[std::size_t(i)]->signInWithEmail(email, QStringLiteral("guess%1").arg(i)), &codes[i]));
        (void)QTest::qWaitFor([&] { return !codes.contains(QString()); }, 120000);
        for (QCoro::Task<void> &task : pending)
            TestUtil::await(std::move(task));
        return codes;
    }

    QTemporaryDir files;
    QString filesFolder; // where the host keeps file bytes
    QString conninfo;    // of the host's database
    std::unique_ptr<CloudHostServer> host;

private:
    static QCoro::Task<void> noteCode(QCoro::Task<void> task, QString *code)
    {
        *code = co_await CloudTestSupport::codeOfTask(std::move(task));
    }

    CloudHostServer::Config m_config;
};
