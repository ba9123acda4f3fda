// The home host's LAN server under pressure, on 127.0.0.1: how many of a
// phone's requests are served (each on a connection of its own, handshake
// included) while 500 sockets of unfriendly peers hold what they can, beside
// the same phone with nobody else (and with 1,500 sockets, far above the
// server's caps); and the host's peak memory while it takes the largest upload
// it allows (512 MiB) on its way to the back-end.
//
// The unfriendly peers come from five other loopback addresses, a fifth of the
// sockets each: half never start TLS, half finish it and never send a request, and
// every socket the server closes is opened again 20 ms later. They and the
// back-end run on threads of their own, and the uploading phone is curl, so
// the host's event loop is the only thing on the main thread.

#include "BenchMedian.h"
#include "BenchMemory.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "utils/CertificateFingerprint.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

void pressureSpin(const std::function<bool()> &done, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The back-end: GET answers a small JSON at once; POST counts the body, keeps
// none of it, and answers with the count.
class PressureUpstream : public QThread
{
public:
    std::atomic<int> port{0};

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setReadBufferSize(256 * 1024);
                struct State {
                    QByteArray head;
                    qint64 expected = -1;
                    qint64 got = 0;
                };
                auto state = std::make_shared<State>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, state] {
                    while (socket->bytesAvailable() > 0) {
                        if (state->expected < 0) {
                            state->head += socket->read(4096);
                            const qsizetype end = state->head.indexOf("\r\n\r\n");
                            if (end < 0) continue;
                            const QByteArray lower = state->head.left(end).toLower();
                            const qsizetype at = lower.indexOf("content-length:");
                            state->expected =
                                at < 0 ? 0
                                       : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                            state->got = state->head.size() - end - 4;
                        } else {
                            state->got += socket->read(1 << 20).size();
                        }
                        if (state->expected >= 0 && state->got >= state->expected) {
                            const QByteArray body =
                                state->expected > 0 ? QByteArray::number(state->got) : QByteArray(R"({"data":[]})");
                            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
                            state->expected = -1;
                            state->head.clear();
                        }
                    }
                });
            }
        });
        exec();
    }
};

// `perAddress` sockets from each of five loopback addresses, reopened when closed.
class Flood : public QThread
{
public:
    Flood(quint16 port, int perAddress) : m_port(port), m_perAddress(perAddress) {}
    std::atomic<int> open{0};
    std::atomic<int> closed{0};

protected:
    void run() override
    {
        QObject holder;
        bool stopping = false;
        std::function<void(const QString &, bool)> openOne = [&](const QString &from, bool tls) {
            QTcpSocket *raw = nullptr;
            if (tls) {
                auto *ssl = new QSslSocket(&holder);
                QObject::connect(ssl, &QSslSocket::sslErrors, ssl,
                                 [ssl](const QList<QSslError> &errors) { ssl->ignoreSslErrors(errors); });
                raw = ssl;
            } else {
                raw = new QTcpSocket(&holder);
            }
            raw->bind(QHostAddress(from), 0);
            QObject::connect(raw, &QTcpSocket::connected, raw, [this] { ++open; });
            QObject::connect(raw, &QTcpSocket::disconnected, raw, [this, raw, from, tls, &openOne, &stopping] {
                --open;
                ++closed;
                if (stopping) return;
                raw->deleteLater();
                QTimer::singleShot(20, &holderOf(raw), [from, tls, &openOne, &stopping] {
                    if (!stopping) openOne(from, tls);
                });
            });
            if (tls)
                static_cast<QSslSocket *>(raw)->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
            else
                raw->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        };
        for (int address = 2; address <= 6; ++address)
            for (int i = 0; i < m_perAddress; ++i)
                openOne(QStringLiteral("127.0.0.%1").arg(address), i % 2 == 1);
        exec();
        stopping = true;
    }

    static QObject &holderOf(QTcpSocket *socket) { return *socket->parent(); }

private:
    quint16 m_port;
    int m_perAddress;
};

struct PressureHost {
    QTemporaryDir root;
    std::unique_ptr<DesktopRuntimeManager> runtime = DesktopRuntimeManager::createForTesting();
    std::unique_ptr<DesktopRequestProxy> proxy;
    std::unique_ptr<SecretStore> secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
    std::unique_ptr<DesktopLanServer> server;
    QString pin;
    quint16 port = 0;

    explicit PressureHost(int upstreamPort)
    {
        AppPaths::setRootForTesting(root.path());
        proxy = std::make_unique<DesktopRequestProxy>(*runtime);
        DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), upstreamPort);
        const QString file = QDir(root.path()).filePath(QStringLiteral("identity.json"));
        server = std::make_unique<DesktopLanServer>(
            std::make_unique<DesktopLanIdentityStore>([file] { return file; }, secrets.get()));
        server->setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
        server->setPortRangeForTesting(18761, 18780);
        bool started = false;
        start(&started);
        pressureSpin([&started] { return started; });
        port = quint16(server->port().value_or(0));
        pin = server->identity() ? server->identity()->fingerprint : QString();
    }

    QCoro::Task<void> start(bool *started)
    {
        const auto handler = std::make_shared<HostProxyHandler>(*proxy);
        co_await server->start(handler, [] { return QStringLiteral("bench"); });
        *started = true;
    }
};

PressureHost *g_pressureHost = nullptr;

// One phone request on a connection of its own; its time in ms, or -1 when it failed.
double phoneRequestMs()
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(QStringLiteral("https://127.0.0.1:%1/v1/models").arg(g_pressureHost->port))};
    request.setRawHeader("x-parvel-token", "bench");
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = network.get(request);
    const QString pin = g_pressureHost->pin;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), pin))
            reply->ignoreSslErrors(errors);
    });
    pressureSpin([reply] { return reply->isFinished(); }, 30000);
    const bool ok = reply->isFinished() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    delete reply;
    return ok ? ms : -1;
}

// A phone's requests for 10 s, alone, then while 500 unfriendly sockets (fewer
// than the server's caps allow) and 1,500 (far more) are held meanwhile.
void BM_PhoneRequestsDuringHostileSockets(benchmark::State &state)
{
    const int hostile = int(state.range(0));
    int served = 0;
    int failed = 0;
    int closedByServer = 0;
    std::vector<double> times;
    for (auto _ : state) {
        std::unique_ptr<Flood> flood;
        if (hostile > 0) {
            flood = std::make_unique<Flood>(g_pressureHost->port, hostile / 5);
            flood->start();
            // Until the flood holds what it can.
            pressureSpin([] { return false; }, 3000);
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            const double ms = phoneRequestMs();
            if (ms < 0) {
                ++failed;
            } else {
                ++served;
                times.push_back(ms);
            }
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        if (flood) {
            closedByServer = flood->closed;
            flood->quit();
            flood->wait();
        }
        // The server closes what is left of the flood within seconds.
        pressureSpin([] { return false; }, 4000);
    }
    state.counters["served"] = served;
    state.counters["failed"] = failed;
    state.counters["median_ms"] = benchMedian(times);
    state.counters["hostile_closed_by_server"] = closedByServer;
    state.SetLabel(hostile > 0 ? QStringLiteral("with %1 hostile sockets").arg(hostile).toStdString() : "alone");
}

// The largest upload the server takes, 512 MiB, through the proxy to the
// back-end: the host's peak memory above where it started. The phone is curl
// in a process of its own, sending a sparse file, so that only the host's
// memory counts.
void BM_LargestUpload(benchmark::State &state)
{
    const qint64 bytes = qint64(512) * 1024 * 1024;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile sparse(file);
        if (!sparse.open(QIODevice::WriteOnly) || !sparse.resize(bytes)) {
            state.SkipWithError("could not make the upload file");
            return;
        }
    }
    double peak = 0;
    bool ok = true;
    for (auto _ : state) {
        pressureSpin([] { return false; }, 200);
        BenchMemory::PeakGrowth growth;
        QElapsedTimer clock;
        clock.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sk"), QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-T"), file,
                    QStringLiteral("-H"), QStringLiteral("x-parvel-token: bench"), QStringLiteral("-H"),
                    QStringLiteral("Content-Type: application/octet-stream"), QStringLiteral("-w"),
                    QStringLiteral(" %{http_code}"),
                    QStringLiteral("https://127.0.0.1:%1/upload").arg(g_pressureHost->port)});
        pressureSpin([&curl] { return curl.state() == QProcess::NotRunning; });
        state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
        const QByteArray out = curl.readAllStandardOutput();
        ok = ok && out == QByteArray::number(bytes) + " 200";
        if (!ok) std::fprintf(stderr, "upload: %s\n", out.left(300).constData());
        peak = std::max(peak, growth.mb());
    }
    state.counters["body_MiB"] = double(bytes) / (1024 * 1024);
    state.counters["peak_growth_MiB"] = peak;
    state.counters["peak_over_body"] = peak / (double(bytes) / (1024 * 1024));
    state.counters["ok"] = ok ? 1 : 0;
}

} // namespace

BENCHMARK(BM_PhoneRequestsDuringHostileSockets)
    ->Arg(0)
    ->Arg(500)
    ->Arg(1500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false");
    qputenv("PARVEL_TEST", "1");
    QCoreApplication app(argc, argv);
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    PressureUpstream upstream;
    upstream.start();
    while (upstream.port == 0)
        QThread::msleep(1);
    {
        PressureHost host(upstream.port);
        g_pressureHost = &host;
        if (host.port == 0) {
            std::fprintf(stderr, "the LAN server did not start: %s\n", qPrintable(host.server->statusLine()));
            return 1;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_pressureHost = nullptr;
    }
    upstream.quit();
    upstream.wait();
    return 0;
}
