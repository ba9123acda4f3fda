// A chat stream whose reply is one 50 MB line, beside an ordinary reply, read
// through LMStudioService::streamChatCompletion from a server on 127.0.0.1
// that makes its bytes as it sends them (so the server holds no copy). The
// line passes the stream's line cap and the stream ends with its error.
// Targets: peak memory growth at most the cap plus 100 MB, and the longest
// gap between two turns of the reading thread's event loop at most 50 ms.
// Reports both for each reply, and the error the long line ended with.
#include "BenchMemory.h"
#include "models/ChatStreamChunk.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"
#include "utils/StreamLineSplitter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>

namespace
{

// 52,428,800 bytes, which the server sends as 800 pieces of 64 KiB.
constexpr qint64 kLongLineBytes = 50LL * 1024 * 1024;

// The reply: `head`, then `fill` bytes of 'x', then `tail`; or, for an
// ordinary reply, `ordinary` as it is.
struct ReplyShape {
    QByteArray head;
    qint64 fill = 0;
    QByteArray tail;
};

ReplyShape longLineReply()
{
    // No newline comes before the tail, so the head, the fill and the start of the tail form one
    // line of 49 + 52,428,800 + 5 = 52,428,854 bytes.
    return {"data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"", kLongLineBytes, "\"}}]}\n\ndata: [DONE]\n\n"};
}

// With fill at 0 and no tail, the whole body travels in head. The contents run from "word0 " to
// "word19999 ", 188,890 characters together, which is the content_chars to expect from a complete
// read.
ReplyShape ordinaryReply()
{
    QByteArray body;
    for (int i = 0; i < 20000; ++i)
        body +=
            "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"word" + QByteArray::number(i) + " \"}}]}\n\n";
    body += "data: [DONE]\n\n";
    return {body, 0, {}};
}

// Serves the reply shape from its own thread, writing the next piece only
// when the socket took the previous ones.
class PumpServer : public QObject
{
public:
    // Must run on the server's own thread, because the QTcpServer and its sockets belong to the
    // thread that creates them. Port 0 lets the system pick a free port, which port() then hands
    // to the reader.
    void start()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }
    void setShape(const ReplyShape &shape) { m_shape = shape; }
    quint16 port() const { return m_port; }

private:
    // Collects one request until its headers and body are in, then answers with the current shape,
    // whatever the request asks for.
    void serve(QTcpSocket *socket)
    {
        auto *request = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray head = request->left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length =
                at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            // A request may arrive over several readyRead signals. With the blank line found at
            // 100 and a content-length of 42, the answer waits for 100 + 4 + 42 = 146 bytes;
            // without that header the length counts as 0.
            if (request->size() < end + 4 + length) return;
            delete request;
            // The request buffer is gone, so a later readyRead must not run this handler again.
            disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            // No content length is announced, so the close of the connection marks the end of the
            // body.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
            socket->write(m_shape.head);
            // Shared, because connect stores a copy of pump beside the one called directly, and
            // both must count down the same number.
            auto left = std::make_shared<qint64>(m_shape.fill);
            const QByteArray piece(64 * 1024, 'x');
            const auto pump = [this, socket, left, piece] {
                // No more fill is queued once 1 MiB waits in the socket. The server lives in the
                // same process as the reader, so a larger backlog would show up in the measured
                // memory.
                while (*left > 0 && socket->bytesToWrite() < 1024 * 1024) {
                    const qint64 n = std::min<qint64>(*left, piece.size());
                    socket->write(piece.constData(), n);
                    *left -= n;
                }
                // Setting left to -1 makes the tail go out once, since bytesWritten still fires
                // afterwards. disconnectFromHost sends what is queued before it closes.
                if (*left == 0 && socket->bytesToWrite() < 1024 * 1024) {
                    *left = -1;
                    socket->write(m_shape.tail);
                    socket->disconnectFromHost();
                }
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            pump();
        });
    }

    QTcpServer *m_server = nullptr;
    ReplyShape m_shape;
    // Atomic because the server thread writes it and the benchmark's thread reads it.
    std::atomic<quint16> m_port{0};
};

struct PumpThread {
    QThread thread;
    PumpServer *server = new PumpServer;
    PumpThread()
    {
        server->moveToThread(&thread);
        thread.start();
        // Blocks until start() has run, so the port is known when the constructor returns. The
        // thread must already be running, and such a call made from that thread itself would
        // deadlock.
        QMetaObject::invokeMethod(
            server, [this] { server->start(); }, Qt::BlockingQueuedConnection);
    }
    ~PumpThread()
    {
        // The server is deleted on its own thread while that event loop still runs. Only then may
        // the loop quit, and the wait is needed because a QThread must not be destroyed while
        // running.
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void setShape(const ReplyShape &shape)
    {
        // The shape changes on the thread that reads it, and the call returns once it is in place,
        // so the next request gets it.
        QMetaObject::invokeMethod(
            server, [this, shape] { server->setShape(shape); }, Qt::BlockingQueuedConnection);
    }
};

PumpThread *g_server = nullptr;

struct Outcome {
    qint64 contentChars = 0;
    QString error;
};

QCoro::Task<Outcome> consume(quint16 port)
{
    // Declared before the stream, so it outlives it.
    LMStudioService service;
    ChatCompletionRequest request;
    request.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    request.settings.selectedModel = QStringLiteral("bench-model");
    request.formattedMessages = nlohmann::ordered_json::parse(R"([{"role":"user","content":"go"}])");
    Outcome out;
    try {
        auto stream = service.streamChatCompletion(request);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if ((*it).has("content")) out.contentChars += (*it).text("content").size();
            co_await ++it;
        }
    } catch (const std::exception &e) {
        // A failed stream ends here as an exception; the characters counted before it stay in the
        // outcome.
        out.error = QString::fromUtf8(e.what());
    }
    co_return out;
}

void runReply(benchmark::State &state, const ReplyShape &shape)
{
    g_server->setShape(shape);
    // Peak and gap are the worst over the iterations, while the outcome is that of the last one.
    double peak = 0;
    qint64 longestGap = 0;
    Outcome outcome;
    for (auto _ : state) {
        const BenchMemory::PeakGrowth growth;
        QElapsedTimer sinceTurn;
        QTimer tick;
        tick.setInterval(1);
        // waitFor runs an event loop on this thread, so the timer fires between the steps of the
        // stream. A step that holds the thread for 80 ms delays the tick and is recorded as a gap
        // of about 80.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTurn.elapsed());
            sinceTurn.restart();
        });
        QElapsedTimer wall;
        wall.start();
        sinceTurn.start();
        tick.start();
        outcome = QCoro::waitFor(consume(g_server->server->port()));
        tick.stop();
        state.SetIterationTime(wall.nsecsElapsed() * 1e-9);
        peak = std::max(peak, growth.mb());
    }
    state.counters["peak_mb"] = peak;
    state.counters["cap_mb"] = double(StreamLineSplitter::kDefaultMaxLineBytes) / (1024.0 * 1024.0);
    state.counters["longest_gap_ms"] = double(longestGap);
    state.counters["content_chars"] = double(outcome.contentChars);
    state.SetLabel(outcome.error.isEmpty() ? std::string("completed") : outcome.error.toStdString());
}

void BM_OrdinaryReply(benchmark::State &state)
{
    runReply(state, ordinaryReply());
}

void BM_SingleLine50MB(benchmark::State &state)
{
    runReply(state, longLineReply());
}

} // namespace

BENCHMARK(BM_OrdinaryReply)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleLine50MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PumpThread server;
    // The benchmarks are registered before main and take no server argument, so they reach it
    // through this pointer, which must be set before they run.
    g_server = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
