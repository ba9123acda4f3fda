// Cost of reading an OpenAI chat-completions stream through
// LMStudioService::streamChatCompletion, against a server on 127.0.0.1 that
// replays a prepared reply of reasoning and content deltas.
//
// Reports, per stream length, the CPU time of the consuming thread per chunk
// (the parse must not grow with the reply's length: 20,000 vs 1,000 chunks
// should stay within a ratio of 1.2), and the whole stream's wall time beside
// a plain read of the same bytes over the same kind of connection.
#include "models/ChatStreamChunk.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <ctime>
#include <map>

namespace
{

// Measures a streamed chat reply end to end inside one process. A prepared event stream is handed
// to a replay server living on its own thread, and the main thread then requests it over loopback,
// either through the streaming service or with a bare network read. The body must be set before a
// request goes out, since the server answers whatever it is asked with the body it currently
// holds. Both benchmarks leave their averages in globals, from which the closing summary is
// printed once all runs are over.
QByteArray sseBody(int chunks)
{
    QByteArray body;
    body.reserve(chunks * 90);
    for (int i = 0; i < chunks; ++i) {
        if (i % 2 == 0) {
            body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"reasoning_content\":\"step " +
                    QByteArray::number(i) + " \"}}]}\n\n";
        } else {
            body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"word" + QByteArray::number(i) +
                    " \"}}]}\n\n";
        }
    }
    body +=
        "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":" + QByteArray::number(chunks) +
        ",\"total_tokens\":" + QByteArray::number(chunks + 10) + "}}\n\n";
    body += "data: [DONE]\n\n";
    return body;
}

// Serves one prepared body per request from its own thread, so its work is
// not counted in the consumer's CPU time.
class ReplayServer : public QObject
{
public:
    void setBody(const QByteArray &body) { m_body = body; }

    void startListening()
    {
        // Created here rather than in a constructor, so that the listening socket belongs to the
        // thread that runs this method. Port 0 lets the system pick a free port, which is then
        // read back for the clients.
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                auto *buffer = new QByteArray;
                // A request may arrive in several reads, so the bytes gather in a buffer kept per
                // connection until the request is complete.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const QByteArray head = buffer->left(end).toLower();
                    const qsizetype cl = head.indexOf("content-length:");
                    // The 15 is the length of "content-length:", and the head was lowercased so
                    // that any spelling of the header matches. Without the header the body counts
                    // as empty.
                    const qsizetype length =
                        cl < 0 ? 0 : head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
                    // The 4 is the blank line after the head: a head of 100 bytes with a content
                    // length of 50 is complete at 154 bytes.
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    delete buffer;
                    // Later reads must not reach this handler again, because its buffer has just
                    // been freed.
                    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n");
                    // Written in pieces of about a hundred events, as a fast server sends them.
                    constexpr qsizetype piece = 8192;
                    for (qsizetype at = 0; at < m_body.size(); at += piece) {
                        socket->write(m_body.mid(at, piece));
                    }
                    // Closes only after the queued bytes have been written, so the reply is not
                    // cut short.
                    socket->disconnectFromHost();
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                });
            }
        });
    }
    quint16 port() const { return m_port; }

private:
    QTcpServer *m_server = nullptr;
    QByteArray m_body;
    // Written on the server's thread and read from the benchmark's thread through port(), hence
    // atomic. The body needs no such care, as it is only touched on the server's thread.
    std::atomic<quint16> m_port{0};
};

struct ServerThread {
    QThread thread;
    // Has no parent, because an object with a parent cannot be moved to another thread.
    ReplayServer *server = new ReplayServer;

    ServerThread()
    {
        server->moveToThread(&thread);
        thread.start();
        // Blocks until the server listens, so the port is known when the constructor returns.
        QMetaObject::invokeMethod(
            server, [this] { server->startListening(); }, Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        // The server and its sockets are deleted on the thread they belong to, while its event
        // loop still runs. Only then is the loop ended and the thread joined, since a QThread must
        // not be destroyed while running.
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void setBody(const QByteArray &body)
    {
        // Returns once the new body is in place, so the next request cannot get the old one.
        // Calling this from the server's own thread would deadlock.
        QMetaObject::invokeMethod(
            server, [this, body] { server->setBody(body); }, Qt::BlockingQueuedConnection);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->port()); }
};

ServerThread *g_server = nullptr;

// Counts only the calling thread, so a difference between two readings leaves out time spent
// waiting and the server's work.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Takes the address by value, so the coroutine keeps its own copy across suspensions. The service
// is a local declared before the stream and therefore outlives it.
QCoro::Task<int> consumeStream(QString baseUrl)
{
    LMStudioService service;
    ChatCompletionRequest request;
    request.baseUrl = baseUrl;
    request.settings.selectedModel = QStringLiteral("bench-model");
    request.formattedMessages = nlohmann::ordered_json::parse(R"([{"role":"user","content":"go"}])");
    int chunks = 0;
    auto stream = service.streamChatCompletion(request);
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        benchmark::DoNotOptimize(*it);
        ++chunks;
        co_await ++it;
    }
    co_return chunks;
}

qint64 plainRead(const QString &baseUrl)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/v1/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = nam.post(request, QByteArrayLiteral("{}"));
    qint64 bytes = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { bytes += reply->readAll().size(); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Picks up whatever was still unread when the reply finished.
    bytes += reply->readAll().size();
    reply->deleteLater();
    return bytes;
}

std::map<int, double> g_cpuPerChunkUs;
std::map<int, double> g_wallMs;
double g_plainWallMs = 0;

void BM_StreamChatCompletion(benchmark::State &state)
{
    const int chunks = static_cast<int>(state.range(0));
    g_server->setBody(sseBody(chunks));
    double cpu = 0;
    double wall = 0;
    int runs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = threadCpuSeconds();
        const int got = QCoro::waitFor(consumeStream(g_server->baseUrl()));
        const double cpuUsed = threadCpuSeconds() - cpuStart;
        const double wallUsed = clock.nsecsElapsed() * 1e-9;
        state.SetIterationTime(wallUsed);
        // The usage event arrives as one more chunk, while the closing [DONE] yields none: 1,000
        // deltas must give 1,001.
        if (got != chunks + 1) {
            state.SkipWithError("wrong chunk count");
            return;
        }
        cpu += cpuUsed;
        wall += wallUsed;
        ++runs;
    }
    // Seconds per run, then per delta, in microseconds: 0.1 s over 5 runs of 1,000 chunks gives
    // 20.
    const double perChunkUs = cpu / runs / chunks * 1e6;
    state.counters["cpu_us_per_chunk"] = perChunkUs;
    // The library may call this function several times while it looks for a suitable iteration
    // count; the last call's averages replace the earlier ones.
    g_cpuPerChunkUs[chunks] = perChunkUs;
    g_wallMs[chunks] = wall / runs * 1e3;
}

void BM_PlainRead(benchmark::State &state)
{
    const int chunks = static_cast<int>(state.range(0));
    g_server->setBody(sseBody(chunks));
    double wall = 0;
    int runs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(plainRead(g_server->baseUrl()));
        const double used = clock.nsecsElapsed() * 1e-9;
        state.SetIterationTime(used);
        wall += used;
        ++runs;
    }
    g_plainWallMs = wall / runs * 1e3;
}

} // namespace

BENCHMARK(BM_StreamChatCompletion)->Arg(1000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The stream's debug lines would dominate the measurement.
    qputenv("QT_LOGGING_RULES", "*.info=false");
    // Comes before the server thread, so it is also destroyed after it.
    QCoreApplication app(argc, argv);
    ServerThread server;
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter can leave out either length, and then there is no ratio to print.
    if (g_cpuPerChunkUs.count(1000) && g_cpuPerChunkUs.count(20000)) {
        std::printf("CPU per chunk: %.2f us at 1,000 chunks, %.2f us at 20,000 chunks, ratio %.2f\n",
                    g_cpuPerChunkUs[1000], g_cpuPerChunkUs[20000], g_cpuPerChunkUs[20000] / g_cpuPerChunkUs[1000]);
        std::printf("20,000-chunk stream: %.1f ms through streamChatCompletion, %.1f ms plain read of the same bytes\n",
                    g_wallMs[20000], g_plainWallMs);
    }
    g_server = nullptr;
    return 0;
}
