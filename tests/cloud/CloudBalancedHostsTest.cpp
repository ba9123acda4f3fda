// parvel-cloud as an operator runs it for a large community: three processes
// on one PostgreSQL database and one files folder, behind a round-robin TCP
// balancer (written here, sending PROXY v2 as HAProxy does, holding at most a
// small buffer per connection, as balancers do) that the processes trust.
// An honest client is served under every form of the attack harness, each
// hostile client held to its own address's share in every process; and the
// peak memory of a process under unread answers, for the record.
#include "cloud/CloudAttackTargets.h"
#include "cloud/CloudHostFixture.h"
#include "cloud/ProxyHeaders.h"
#include "cloud/RawHostClient.h"

#include "services/httpserver/ConnectionBudget.h"
#include "support/AttackHarness.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

const QHostAddress kBalancer(QStringLiteral("127.0.0.200"));

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// One parvel-cloud process with its own configuration file.
class HostProcess
{
public:
    HostProcess(const QString &folder, const json &config)
    {
        const QString file = folder + QStringLiteral("/config-%1.json").arg(config.value("port", 0));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::fromStdString(config.dump()));
        out.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PARVEL_TEST"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        // Its log goes to the test's: nothing here has to drain it.
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(program(), {file});
        m_port = quint16(config.value("port", 0));
    }
    ~HostProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    // The built host, or the one PARVEL_CLOUD_PROGRAM names (an optimised
    // build, for figures of memory).
    static QString program()
    {
        const QString chosen = qEnvironmentVariable("PARVEL_CLOUD_PROGRAM");
        return chosen.isEmpty() ? TestPaths::binaryDir() + QStringLiteral("/bin/parvel-cloud") : chosen;
    }
    // Once its port takes a connection; false when it ended instead.
    bool waitListening(int timeoutMs = 60000)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs && m_process.state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            (void)QTest::qWaitFor(
                [&] {
                    return probe.state() != QAbstractSocket::ConnectingState &&
                           probe.state() != QAbstractSocket::HostLookupState;
                },
                2000);
            if (probe.state() == QAbstractSocket::ConnectedState) return true;
            // Started, not listening yet: the next look a moment later.
            (void)QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 100);
        }
        return false;
    }
    QString exitStatus() const { return QStringLiteral("exit code %1").arg(m_process.exitCode()); }
    // The most memory the process has held (its peak resident set), in bytes.
    qint64 peakResidentBytes() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        return -1;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// A round-robin TCP balancer on 127.0.0.1 whose connections to the hosts
// come from kBalancer and begin with a PROXY v2 header naming the client.
// Each way it holds what one socket buffer holds and no more: a client that
// does not read holds its answer back in the host, as behind HAProxy.
class RoundRobinBalancer
{
public:
    explicit RoundRobinBalancer(QList<quint16> hosts) : m_hosts(std::move(hosts))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                _pass(client);
        });
    }
    ~RoundRobinBalancer()
    {
        for (QObject *child : m_owner.children())
            child->disconnect();
    }
    RoundRobinBalancer(const RoundRobinBalancer &) = delete;
    RoundRobinBalancer &operator=(const RoundRobinBalancer &) = delete;

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

private:
    static constexpr qint64 kHeld = 64 * 1024;

    void _pass(QTcpSocket *client)
    {
        client->setParent(&m_owner);
        client->setReadBufferSize(kHeld);
        auto *host = new QTcpSocket(&m_owner);
        host->setReadBufferSize(kHeld);
        const quint16 port = m_hosts.at(m_next++ % m_hosts.size());
        const auto pump = [](QTcpSocket *from, QTcpSocket *to) {
            if (to->state() != QAbstractSocket::ConnectedState) return;
            while (from->bytesAvailable() > 0 && to->bytesToWrite() < kHeld)
                to->write(from->read(16 * 1024));
        };
        QObject::connect(host, &QAbstractSocket::connected, host, [client, host, pump] {
            host->write(ProxyHeaders::v2(client->peerAddress(), client->peerPort(), client->localPort()));
            pump(client, host);
        });
        QObject::connect(client, &QIODevice::readyRead, host, [client, host, pump] { pump(client, host); });
        QObject::connect(host, &QIODevice::readyRead, client, [client, host, pump] { pump(host, client); });
        QObject::connect(host, &QIODevice::bytesWritten, client, [client, host, pump] { pump(client, host); });
        QObject::connect(client, &QIODevice::bytesWritten, host, [client, host, pump] { pump(host, client); });
        const auto end = [client, host] {
            client->disconnect();
            host->disconnect();
            client->abort();
            host->abort();
            client->deleteLater();
            host->deleteLater();
        };
        QObject::connect(client, &QAbstractSocket::disconnected, host, end);
        QObject::connect(host, &QAbstractSocket::disconnected, client, end);
        QObject::connect(host, &QAbstractSocket::errorOccurred, client, [host, end] {
            if (host->state() == QAbstractSocket::UnconnectedState) end();
        });
        if (!host->bind(kBalancer, 0)) {
            end();
            return;
        }
        host->connectToHost(QHostAddress::LocalHost, port);
    }

    QList<quint16> m_hosts;
    int m_next = 0;
    QObject m_owner;
    QTcpServer m_server;
};

json hostConfig(const QString &database, const QString &files, quint16 port)
{
    PgCluster &cluster = PgCluster::shared();
    return json{{"listen", "127.0.0.1"},
                {"port", port},
                {"certificate", cluster.certificateFile().toStdString()},
                {"key", cluster.keyFile().toStdString()},
                {"database", database.toStdString()},
                {"files", files.toStdString()},
                {"workers", 2},
                {"admins", json::array()},
                {"moderators", json::array()},
                {"changelogPublishers", json::array()}};
}

// A signed-in account with about 900 kB of documents, and a query of all of
// them (one page) as raw request bytes.
QByteArray largeAnswerRequest(const QUrl &host)
{
    RemoteCloudBackend client(host, PgCluster::shared().certificateFile());
    QSignalSpy loaded(&client, &RemoteCloudBackend::adminConfigLoaded);
    client.initializeApp();
    loaded.wait(10000);
    return CloudAttackTargets::largeAnswerRequest(client);
}

TEST(CloudBalancedHosts, ThreeProcessesBehindABalancerServeAnHonestClientUnderEveryForm)
{
    const QString database = PgCluster::shared().createDatabase();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString files = folder.path() + QStringLiteral("/objects");
    // The harness's quick rules, with deadlines of a few seconds: every TLS
    // client here (the honest one too) runs in this one busy process, behind
    // the balancer this process also runs. A handshake takes the longest
    // there (a burst of hostile ones comes back at once each cycle, each a
    // turn of this process's crypto), so it has twice the head's time.
    ConnectionBudget::Rules rules = AttackHarness::quickRules(ConnectionBudget::cloudHost());
    rules.headMs = 2500;
    rules.headMaxMs = 5000;
    rules.handshakeMs = 2 * rules.headMs;
    rules.handshakeMaxMs = 2 * rules.headMaxMs;
    json budget = json::object();
    for (const auto &[name, value] : ConnectionBudget::ruleValues(rules))
        budget[name.toStdString()] = value;
    std::vector<std::unique_ptr<HostProcess>> hosts;
    QList<quint16> ports;
    // One after another: the first makes the tables.
    for (int i = 0; i < 3; ++i) {
        const quint16 port = freePort();
        json config = hostConfig(database, files, port);
        config["trustedProxies"] = json::array({kBalancer.toString().toStdString()});
        config["testConnectionBudget"] = budget;
        hosts.push_back(std::make_unique<HostProcess>(folder.path(), config));
        ASSERT_TRUE(hosts.back()->waitListening()) << hosts.back()->exitStatus().toStdString();
        ports.append(port);
    }
    RoundRobinBalancer balancer(ports);
    ASSERT_TRUE(balancer.listen());

    AttackHarness::Target target = CloudAttackTargets::hostTarget(balancer.port());
    // Set up through the balancer: the account and its documents are the
    // database's, whichever process serves the next request.
    target.largeAnswerRequest = largeAnswerRequest(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(balancer.port())));
    AttackHarness attack(target);
    QList<AttackHarness::Outcome> outcomes;
    AttackHarness::Plan plan;
    plan.spanMs = 2 * rules.headMaxMs;
    // Round robin spreads an address's sockets over the processes: eight of
    // each in every process, past its share there, so that every form meets
    // the share in each (a large unread answer fits in loopback's buffers).
    plan.addresses = 4;
    plan.socketsPerAddress = 3 * (rules.perAddress + 2);
    for (const AttackHarness::Form form : AttackHarness::everyForm()) {
        const AttackHarness::Outcome outcome = attack.run(form, plan);
        outcomes.append(outcome);
        EXPECT_EQ(outcome.served, outcome.tried) << AttackHarness::nameOf(form).toStdString() << ": "
                                                 << outcome.failures.join(QStringLiteral("; ")).toStdString();
        EXPECT_GT(outcome.hostileClosed, 0) << AttackHarness::nameOf(form).toStdString();
    }
    std::cout << AttackHarness::table(QStringLiteral("Cloud host, three processes behind a balancer (PROXY v2):"),
                                      outcomes)
                     .toStdString();
    for (const auto &host : hosts)
        std::cout << "  peak resident memory of a process: " << host->peakResidentBytes() / (1024 * 1024) << " MB\n";
    std::cout << std::flush;
}

// Not a limit: the most memory one host process holds while clients ask for
// answers of about 900 kB and never read them (480 of them from four
// addresses by default, as the report measured; PARVEL_UNREAD_ANSWER_CLIENTS
// to change), with the shipped connection budget. For a figure that means
// something, point PARVEL_CLOUD_PROGRAM at an optimised build: the
// sanitizers' own memory dwarfs it here.
TEST(CloudBalancedHosts, PeakMemoryOfAHostWhoseClientsDoNotReadTheirAnswers)
{
    const QString database = PgCluster::shared().createDatabase();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const quint16 port = freePort();
    HostProcess host(folder.path(), hostConfig(database, folder.path() + QStringLiteral("/objects"), port));
    ASSERT_TRUE(host.waitListening()) << host.exitStatus().toStdString();
    const QByteArray request = largeAnswerRequest(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)));
    const qint64 before = host.peakResidentBytes();
    bool asked = false;
    const int clients = qEnvironmentVariableIntValue("PARVEL_UNREAD_ANSWER_CLIENTS", &asked);
    const int count = asked && clients > 0 ? clients : 480;
    std::vector<std::unique_ptr<QSslSocket>> readers;
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        QSslSocket *raw = socket.get();
        raw->setSslConfiguration(RawHostClient::trustingTheTestHost());
        raw->setPeerVerifyName(QStringLiteral("127.0.0.1"));
        // Takes the first bytes of its answer, then nothing more.
        raw->setReadBufferSize(4096);
        QObject::connect(raw, &QSslSocket::encrypted, raw, [raw, request] { raw->write(request); });
        auto counted = std::make_shared<bool>(false);
        QObject::connect(raw, &QIODevice::readyRead, raw, [&answered, counted] {
            if (!*counted) ++answered;
            *counted = true;
        });
        if (raw->bind(QHostAddress(QStringLiteral("127.0.30.%1").arg(1 + i % 4)), 0))
            raw->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        readers.push_back(std::move(socket));
    }
    // Until every client has the start of its answer, or was cut.
    (void)QTest::qWaitFor(
        [&] {
            int cut = 0;
            for (const auto &reader : readers)
                cut += reader->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
            return answered + cut >= count;
        },
        180000);
    const qint64 peak = host.peakResidentBytes();
    EXPECT_EQ(RawHostClient::request(port, "GET", "/v1/config").status, 200);
    std::cout << "unread answers of about 900 kB to " << count << " clients: " << answered
              << " answered, the host's peak resident memory " << peak / (1024 * 1024) << " MB ("
              << before / (1024 * 1024) << " MB before), " << HostProcess::program().toStdString() << "\n"
              << std::flush;
}

} // namespace
