/*
 * Two timers and two flags drive the stream: the one-shot delay leads to start(), which sends the
 * head and the first comment and then starts the periodic timer. stop() is final, since start()
 * and startAfter() do nothing once m_stopped is set.
 */
#include "desktop/homehost/proxy/LoadingKeepAlive.h"

#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostResponseSink.h"

LoadingKeepAlive::LoadingKeepAlive(std::shared_ptr<HostResponseSink> sink, int delayMs, int intervalMs, QObject *parent)
    : QObject(parent), m_sink(std::move(sink))
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(delayMs);
    m_periodic.setInterval(intervalMs);
    connect(&m_delay, &QTimer::timeout, this, &LoadingKeepAlive::start);
    connect(&m_periodic, &QTimer::timeout, this, &LoadingKeepAlive::_comment);
}

void LoadingKeepAlive::start()
{
    m_delay.stop();
    if (m_started || m_stopped) return;
    m_started = true;
    m_sink->start(200, {{QStringLiteral("content-type"), QStringLiteral("text/event-stream")},
                        {QStringLiteral("cache-control"), QStringLiteral("no-cache")}});
    _comment();
    m_periodic.start();
}

void LoadingKeepAlive::startAfter()
{
    if (m_started || m_stopped || m_delay.isActive()) return;
    m_delay.start();
}

bool LoadingKeepAlive::stop()
{
    m_stopped = true;
    m_delay.stop();
    m_periodic.stop();
    return m_started;
}

void LoadingKeepAlive::finishWithError(const QString &message, const QString &upstreamBody)
{
    // Stopping first keeps a comment from following the end. No head is written here, so the
    // stream must have been started before.
    stop();
    m_sink->text(DesktopRequestProxy::sseErrorEvent(message, upstreamBody) + QStringLiteral("data: [DONE]\n\n"));
    m_sink->end();
}

void LoadingKeepAlive::_comment()
{
    if (m_stopped) return;
    // A line that begins with a colon is a comment in an event stream, which its readers skip.
    m_sink->text(QStringLiteral(": loading\n\n"));
}
