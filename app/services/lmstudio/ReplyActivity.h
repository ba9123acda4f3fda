#pragma once

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <coroutine>

// Awaits the next sign of life of a streamed reply: new bytes, the end of the
// reply, or `timeoutMs` of silence. Resumes with false on the silence time-out.
// When the awaiting coroutine is destroyed while it waits (a consumer stopped
// listening), the destructor cuts the connections so nothing resumes it.
class ReplyActivity
{
public:
    ReplyActivity(QNetworkReply *reply, int timeoutMs) : m_reply(reply), m_timeoutMs(timeoutMs) {}
    ReplyActivity(const ReplyActivity &) = delete;
    ReplyActivity &operator=(const ReplyActivity &) = delete;
    ~ReplyActivity() { disconnectAll(); }

    bool await_ready() const { return !m_reply || m_reply->bytesAvailable() > 0 || m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        const auto wake = [this] { resume(); };
        m_connections[0] = QObject::connect(m_reply, &QNetworkReply::readyRead, wake);
        m_connections[1] = QObject::connect(m_reply, &QNetworkReply::finished, wake);
        m_connections[2] = QObject::connect(m_reply, &QObject::destroyed, wake);
        if (m_timeoutMs > 0) {
            m_timer.setSingleShot(true);
            m_connections[3] = QObject::connect(&m_timer, &QTimer::timeout, [this] {
                m_timedOut = true;
                resume();
            });
            m_timer.start(m_timeoutMs);
        }
    }

    bool await_resume()
    {
        disconnectAll();
        return !m_timedOut;
    }

private:
    void resume()
    {
        if (!m_handle) {
            return;
        }
        disconnectAll();
        std::exchange(m_handle, {}).resume();
    }

    void disconnectAll()
    {
        m_timer.stop();
        for (auto &c : m_connections) {
            QObject::disconnect(c);
        }
    }

    QPointer<QNetworkReply> m_reply;
    int m_timeoutMs;
    QTimer m_timer;
    QMetaObject::Connection m_connections[4];
    std::coroutine_handle<> m_handle;
    bool m_timedOut = false;
};
