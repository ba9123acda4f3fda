/*
 * Passes each call of a transport straight to the request proxy, adding m_channel so the proxy can
 * tell which transport an id belongs to. Only handle() adds more: the back-ends record.
 */
#include "desktop/homehost/proxy/HostProxyHandler.h"

#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostResponseSink.h"

HostProxyHandler::HostProxyHandler(DesktopRequestProxy &proxy, std::function<DesktopRelayBackends()> backends,
                                   HostChannel channel)
    : m_proxy(proxy), m_backends(std::move(backends)), m_channel(channel)
{
}

QCoro::Task<void> HostProxyHandler::handle(HostRequestMessage request, std::shared_ptr<HostResponseSink> sink)
{
    // Asked anew for each request, so a changed record counts from the next one. Record and
    // channel live in the coroutine frame and stay valid across the await.
    const DesktopRelayBackends record = m_backends ? m_backends() : DesktopRelayBackends::defaults();
    const HostChannel channel = m_channel;
    co_await m_proxy.handleRequest(std::move(request), record, std::move(sink), channel);
}

void HostProxyHandler::cancel(const QString &id)
{
    m_proxy.cancel(id, m_channel);
}

void HostProxyHandler::pause(const QString &id)
{
    m_proxy.pause(id, m_channel);
}

void HostProxyHandler::resume(const QString &id)
{
    m_proxy.resume(id, m_channel);
}

void HostProxyHandler::cancelAll()
{
    m_proxy.cancelAll(m_channel);
}
