/*
 * Runs a small HTTP server inside a QThread, so that producing data does not use the thread of the
 * reader being measured. After start(), run() opens the server and publishes its port, and callers
 * poll that port until it is nonzero. From there signals drive the work: a request head is
 * collected, its first line picks a serve method, and timers or write progress send the rest. The
 * state of a response hangs on its socket and goes with it.
 */
#pragma once

// The upstream server of the home host benchmarks, on a thread of its own:
// "/sse" sends kEvents events 1 ms apart and notes when each left; "/first"
// sends one event and the end (the connection stays open for the next
// request); "/png" sends `pngBytes` of image bytes as fast as the reader
// takes them, never holding more than 1 MiB.
#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class BenchUpstream : public QThread
{
public:
    static constexpr int kEvents = 2000;

    explicit BenchUpstream(qint64 pngBytes) : pngBytes(pngBytes) {}

    static qint64 nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    const qint64 pngBytes;
    // Zero until the server listens. It is atomic because run() stores it on the new thread while
    // the creating thread polls it.
    std::atomic<int> port{0};
    // Slot i holds the nowNs() time of event i. Another "/sse" request starts again at slot 0 and
    // overwrites the earlier times.
    std::vector<qint64> sentNs = std::vector<qint64>(kEvents, 0);

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        // The server is the context object so that the handler runs on this thread; the QThread
        // object itself belongs to the thread that created it.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto head = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    *head += socket->readAll();
                    // A request may arrive in pieces, so the bytes gather in `head` until the
                    // blank line that ends the headers.
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QByteArray line = head->left(head->indexOf("\r\n"));
                    head->remove(0, end + 4);
                    if (line.contains(" /png"))
                        servePng(socket);
                    else if (line.contains(" /first"))
                        serveOneEvent(socket);
                    else
                        serveSse(socket);
                });
            }
        });
        exec();
    }

private:
    void serveSse(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        socket->flush();
        auto *timer = new QTimer(socket);
        timer->setTimerType(Qt::PreciseTimer);
        auto index = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, timer, index] {
            if (*index >= kEvents) {
                timer->stop();
                socket->write("0\r\n\r\n");
                socket->flush();
                return;
            }
            const QByteArray event = "data: {\"i\":" + QByteArray::number(*index) + "}\n\n";
            // Stamped before the write, so a measured delay includes handing the event to the
            // socket.
            sentNs[std::size_t(*index)] = nowNs();
            // Chunk sizes are hexadecimal: event 0 is 15 bytes long and is announced as "f", event
            // 10 is 16 bytes and announced as "10".
            socket->write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n");
            socket->flush();
            ++*index;
        });
        timer->start(1);
    }

    void serveOneEvent(QTcpSocket *socket)
    {
        const QByteArray event = "data: {\"i\":0}\n\n";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
                      QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n0\r\n\r\n");
        socket->flush();
    }

    void servePng(QTcpSocket *socket)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(pngBytes) +
                      "\r\n\r\n");
        auto sent = std::make_shared<qint64>(0);
        const QByteArray piece(64 * 1024, 'p');
        const qint64 total = pngBytes;
        const auto fill = [socket, sent, piece, total] {
            while (*sent < total && socket->bytesToWrite() < 1024 * 1024) {
                socket->write(piece);
                *sent += piece.size();
            }
        };
        // The loop stops once 1 MiB waits in the socket, and bytesWritten resumes it as the reader
        // drains that. On a reused connection the fill of a finished response stays connected but
        // writes nothing, since its count has reached the total.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, fill);
        fill();
    }
};
