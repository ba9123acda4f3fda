#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class HostResponseSink;

// Keeps a streamed chat alive while the built-in model loads: an event-stream
// head, then a ": loading" comment at once and every interval, so the phone
// neither times out nor shows an error before the model answers.
class LoadingKeepAlive : public QObject
{
    Q_OBJECT
public:
    LoadingKeepAlive(std::shared_ptr<HostResponseSink> sink, int delayMs = 5000, int intervalMs = 15000,
                     QObject *parent = nullptr);

    void start();
    // Starts after the delay unless started, stopped or already scheduled.
    void startAfter();
    // Stops the comments; true when the head had been sent.
    bool stop();
    // Ends the stream with an error event and "[DONE]".
    void finishWithError(const QString &message, const QString &upstreamBody = {});

    bool started() const { return m_started; }
    bool stopped() const { return m_stopped; }
    bool scheduled() const { return m_delay.isActive(); }

private:
    void _comment();

    std::shared_ptr<HostResponseSink> m_sink;
    QTimer m_delay;
    QTimer m_periodic;
    bool m_started = false;
    bool m_stopped = false;
};
