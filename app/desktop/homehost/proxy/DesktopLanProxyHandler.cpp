/*
 * Ties one transport to the request proxy: requests enter through handle, and the other calls
 * reach them later by id. The proxy keys open requests by channel and id together, so m_channel
 * goes with each call and equal ids on two transports stay apart.
 */
#include "desktop/homehost/proxy/DesktopLanProxyHandler.h"

#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostResponseSink.h"

DesktopLanProxyHandler::DesktopLanProxyHandler(DesktopRequestProxy &proxy,
                                               std::function<DesktopRelayBackends()> backends, HostChannel channel)
    : m_proxy(proxy), m_backends(std::move(backends)), m_channel(channel)
{
}

QCoro::Task<void> DesktopLanProxyHandler::handle(HostRequestMessage request, std::shared_ptr<HostResponseSink> sink)
{
    // A copy taken before the first suspension, so later provider changes don't affect this
    // request.
    const DesktopRelayBackends record = m_backends ? m_backends() : DesktopRelayBackends::defaults();
    const HostChannel channel = m_channel;
    co_await m_proxy.handleRequest(std::move(request), record, std::move(sink), channel);
}

void DesktopLanProxyHandler::cancel(const QString &id)
{
    m_proxy.cancel(id, m_channel);
}

void DesktopLanProxyHandler::pause(const QString &id)
{
    m_proxy.pause(id, m_channel);
}

void DesktopLanProxyHandler::resume(const QString &id)
{
    m_proxy.resume(id, m_channel);
}

void DesktopLanProxyHandler::cancelAll()
{
    m_proxy.cancelAll(m_channel);
}
