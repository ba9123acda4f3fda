#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>

class Http1Connection;

// Turns the proxy's frames for one LAN request into its HTTP response, and
// holds the upstream back while the phone reads slowly: frames queue here and
// go to the connection only while it has taken most of what it was given;
// above 1 MiB queued the upstream is paused, below 256 KiB it resumes. A
// client that goes away cancels the upstream at once.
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

    void onFrame(const nlohmann::ordered_json &frame);
    // Body bytes that came unframed; the same as a "response-chunk" of them.
    void onBytes(const QByteArray &bytes);
    // Ends a response that got neither an end nor an error.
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

    void _applyStart(int status, const nlohmann::ordered_json *headers);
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
