#pragma once

// A server on 127.0.0.1 for the stream benchmarks: it answers every request
// with one prepared body from its own thread, so its work is not counted in
// the consumer's CPU time.

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <ctime>

// Serves one prepared body per request from its own thread, so its work is
// not counted in the consumer's CPU time.
class ReplayServer : public QObject
{
public:
    // `tail`: the last bytes of the body are held back for `tailDelayMs`, so
    // the reader has caught up when they come (0: everything at once).
    void setBody(const QByteArray &body, qsizetype tail = 0, int tailDelayMs = 0)
    {
        m_body = body;
        m_tail = tail;
        m_tailDelayMs = tailDelayMs;
    }

    void startListening()
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                auto *buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) {
                        return;
                    }
                    const QByteArray head = buffer->left(end).toLower();
                    const qsizetype cl = head.indexOf("content-length:");
                    const qsizetype length =
                        cl < 0 ? 0 : head.mid(cl + 15, head.indexOf("\r\n", cl) - cl - 15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length) {
                        return;
                    }
                    delete buffer;
                    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n");
                    // Written in pieces of about a hundred events, as a fast server sends them.
                    constexpr qsizetype piece = 8192;
                    const qsizetype firstPart = m_body.size() - m_tail;
                    for (qsizetype at = 0; at < firstPart; at += piece) {
                        socket->write(m_body.mid(at, std::min(piece, firstPart - at)));
                    }
                    const auto finish = [this, socket] {
                        socket->write(m_body.right(m_tail));
                        socket->flush();
                        m_lastWriteAt = std::chrono::steady_clock::now();
                        socket->disconnectFromHost();
                    };
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                    if (m_tail > 0) {
                        socket->flush();
                        QTimer::singleShot(m_tailDelayMs, socket, finish);
                    } else {
                        finish();
                    }
                });
            }
        });
    }
    quint16 port() const { return m_port; }

    // When the last byte of the latest answer was handed to the socket.
    std::chrono::steady_clock::time_point lastWriteAt() const { return m_lastWriteAt.load(); }

private:
    QTcpServer *m_server = nullptr;
    std::atomic<std::chrono::steady_clock::time_point> m_lastWriteAt{};
    QByteArray m_body;
    qsizetype m_tail = 0;
    int m_tailDelayMs = 0;
    std::atomic<quint16> m_port{0};
};

struct ServerThread {
    QThread thread;
    ReplayServer *server = new ReplayServer;

    ServerThread()
    {
        server->moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            server, [this] { server->startListening(); }, Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void setBody(const QByteArray &body, qsizetype tail = 0, int tailDelayMs = 0)
    {
        QMetaObject::invokeMethod(
            server, [this, body, tail, tailDelayMs] { server->setBody(body, tail, tailDelayMs); },
            Qt::BlockingQueuedConnection);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->port()); }
    std::chrono::steady_clock::time_point lastWriteAt() const { return server->lastWriteAt(); }
};

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
