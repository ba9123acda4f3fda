/*
 * Each accepted socket is paired with a new one to the target port; readyRead handlers queue the
 * incoming bytes per direction with a time of release, and one shared timer writes out what is
 * due. When either end disconnects, both are aborted and the pair leaves the list the timer
 * serves. All of this runs on the thread's event loop, so bytes move only while that loop runs.
 * Call listen() before reading port().
 */
#pragma once

// A slow network on 127.0.0.1 between clients and a server: every client
// connection gets its own pair of sockets, and bytes each way wait a while,
// then pass a few at a time.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <utility>

// Bytes each way wait `delayMs`, then pass at most `bytesPerTick` every
// 50 ms. The upstream of each client connection comes from 127.0.0.1.
class SlowLink
{
public:
    // With bytesPerTick left at 0 nothing passes. At 1000, the 20 ticks of a second carry at most
    // 20000 bytes.
    struct Direction {
        int bytesPerTick = 0;
        int delayMs = 0;
    };

    SlowLink(quint16 target, Direction up, Direction down) : m_target(target), m_up(up), m_down(down)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *phone = m_server.nextPendingConnection())
                _pipe(phone);
        });
        QObject::connect(&m_tick, &QTimer::timeout, &m_server, [this] { _tick(); });
        m_tick.start(50);
    }
    ~SlowLink()
    {
        // The pipes' own sockets hold them (in their connections): cut those.
        m_tick.stop();
        for (const auto *pipes : {&m_pipes, &m_ended})
            for (const std::shared_ptr<Pipe> &pipe : *pipes) {
                pipe->phone->disconnect();
                pipe->server->disconnect();
            }
    }
    SlowLink(const SlowLink &) = delete;
    SlowLink &operator=(const SlowLink &) = delete;

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return m_server.serverPort(); }

private:
    struct Queue {
        QTcpSocket *to = nullptr;
        Direction rate;
        QList<std::pair<qint64, QByteArray>> waiting;
    };
    struct Pipe {
        std::unique_ptr<QTcpSocket> phone;
        std::unique_ptr<QTcpSocket> server;
        Queue up;
        Queue down;
    };

    void _pipe(QTcpSocket *phoneSocket)
    {
        auto pipe = std::make_shared<Pipe>();
        pipe->phone.reset(phoneSocket);
        // nextPendingConnection() returns a child of the server; if it kept that parent, both the
        // server and the unique_ptr would delete it.
        phoneSocket->setParent(nullptr);
        pipe->server = std::make_unique<QTcpSocket>();
        pipe->up = {pipe->server.get(), m_up, {}};
        pipe->down = {pipe->phone.get(), m_down, {}};
        QTcpSocket *phone = pipe->phone.get();
        QTcpSocket *server = pipe->server.get();
        const auto take = [this](QTcpSocket *from, Queue &queue) {
            const QByteArray bytes = from->readAll();
            // The delay is constant per direction, so the queue stays in order of release and
            // _tick() need only look at its front.
            if (!bytes.isEmpty()) queue.waiting.append({m_clock.elapsed() + queue.rate.delayMs, bytes});
        };
        QObject::connect(phone, &QTcpSocket::readyRead, phone, [pipe, take] { take(pipe->phone.get(), pipe->up); });
        QObject::connect(server, &QTcpSocket::readyRead, server,
                         [pipe, take] { take(pipe->server.get(), pipe->down); });
        const auto end = [this, pipe] {
            pipe->phone->abort();
            pipe->server->abort();
            // Aborting the end that is still connected emits disconnected and enters this handler
            // again, so the pipe may already be listed here.
            if (!m_ended.contains(pipe)) m_ended.append(pipe);
            m_pipes.removeOne(pipe);
        };
        QObject::connect(phone, &QTcpSocket::disconnected, phone, end);
        QObject::connect(server, &QTcpSocket::disconnected, server, end);
        server->connectToHost(QHostAddress::LocalHost, m_target);
        m_pipes.append(pipe);
    }

    void _tick()
    {
        const qint64 now = m_clock.elapsed();
        for (const std::shared_ptr<Pipe> &pipe : std::as_const(m_pipes))
            for (Queue *queue : {&pipe->up, &pipe->down}) {
                // Each tick starts a new budget; what one tick leaves unspent is not carried over.
                // With 10 a tick, a due chunk of 25 bytes leaves as 10, 10 and 5, and the other 5
                // of the third tick go to the next due chunk.
                int budget = queue->rate.bytesPerTick;
                // Bytes a client sends before the upstream has connected stay queued until it has.
                while (budget > 0 && !queue->waiting.isEmpty() && queue->waiting.first().first <= now &&
                       queue->to->state() == QAbstractSocket::ConnectedState) {
                    QByteArray &bytes = queue->waiting.first().second;
                    const QByteArray piece = bytes.left(budget);
                    queue->to->write(piece);
                    budget -= int(piece.size());
                    bytes.remove(0, piece.size());
                    if (bytes.isEmpty()) queue->waiting.removeFirst();
                }
            }
    }

    QTcpServer m_server;
    QTimer m_tick;
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    quint16 m_target;
    Direction m_up;
    Direction m_down;
    QList<std::shared_ptr<Pipe>> m_pipes;
    // Closed pipes end with the link: their sockets may still be in a signal.
    QList<std::shared_ptr<Pipe>> m_ended;
};
