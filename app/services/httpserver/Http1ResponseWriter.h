#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class Http1Connection;

// Writes one streamed response to a connection (a head, body pieces, an end or
// a failure), and holds the upstream back while the client reads slowly:
// pieces queue here and go to the connection only while it has taken most of
// what it was given; above 1 MiB queued the upstream is paused, below 256 KiB
// it resumes. A client that goes away cancels the upstream at once.
class Http1ResponseWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kHighWater = 1048576;
    static constexpr qint64 kLowWater = 262144;
    // What the connection may hold unsent before the queue waits.
    static constexpr qint64 kSocketWindow = 262144;

    Http1ResponseWriter(Http1Connection *connection, std::function<void()> onCancel, std::function<void()> onPause,
                        std::function<void()> onResume, QObject *parent = nullptr);

    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // The head; a status outside 100-999 is 200. The response's own framing
    // headers are left out (the connection frames it), and of a name given
    // twice the first counts. Ignored once a head was given.
    void start(int status, const Headers &headers);
    // A piece of the body; the head is a plain 200 when none was given.
    void write(const QByteArray &bytes);
    void end();
    // Before the head: the answer is `status` (502 outside 100-999) with
    // {"error": error} as JSON; after it, the response is cut off.
    void fail(int status, const QString &error);
    // Ends a response that got neither an end nor a failure.
    void finishIfOpen();
    bool isDone() const { return m_doneSent; }
    bool isPaused() const { return m_paused; }
    qint64 queuedBytes() const { return m_queuedBytes; }

Q_SIGNALS:
    void done();

private:
    struct Item {
        enum class Kind { bytes, end, abort };
        Kind kind = Kind::bytes;
        QByteArray bytes;
    };

    void _applyStart(int status, const Headers &headers);
    void _enqueue(QByteArray bytes);
    void _drain();
    void _clientGone();
    void _complete();

    QPointer<Http1Connection> m_connection;
    std::function<void()> m_onCancel;
    std::function<void()> m_onPause;
    std::function<void()> m_onResume;
    QList<Item> m_queue;
    qint64 m_queuedBytes = 0;
    int m_status = 200;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    bool m_started = false;
    bool m_headWritten = false;
    bool m_ended = false;
    bool m_closed = false;
    bool m_gone = false;
    bool m_draining = false;
    bool m_paused = false;
    bool m_doneSent = false;
};
