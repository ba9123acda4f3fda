#include "desktop/homehost/proxy/LoadingKeepAlive.h"

#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostFrames.h"

#include <nlohmann/json.hpp>

LoadingKeepAlive::LoadingKeepAlive(QString id, Send send, int delayMs, int intervalMs, QObject *parent)
    : QObject(parent), m_id(std::move(id)), m_send(std::move(send))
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
    m_send(HostFrames::responseStart(m_id, 200,
                                     {{QStringLiteral("content-type"), QStringLiteral("text/event-stream")},
                                      {QStringLiteral("cache-control"), QStringLiteral("no-cache")}}));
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
    stop();
    m_send(HostFrames::textChunk(m_id, DesktopRequestProxy::sseErrorEvent(message, upstreamBody) +
                                           QStringLiteral("data: [DONE]\n\n")));
    m_send(HostFrames::responseEnd(m_id));
}

void LoadingKeepAlive::_comment()
{
    if (m_stopped) return;
    m_send(HostFrames::textChunk(m_id, QStringLiteral(": loading\n\n")));
}
