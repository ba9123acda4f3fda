/*
 * Tags each LAN request and each control call with one shared channel name before passing it to
 * the request proxy, so a cancel, pause or resume names the same channel its request was started
 * under.
 */
#include "desktop/host/DesktopLanProxyHandler.h"

#include "desktop/host/DesktopRequestProxy.h"

#include <nlohmann/json.hpp>

namespace
{

const QString &lanChannelName()
{
    static const QString name = QStringLiteral("lan");
    return name;
}

} // namespace

DesktopLanProxyHandler::DesktopLanProxyHandler(DesktopRequestProxy &proxy,
                                               std::function<DesktopRelayBackends()> backends)
    : m_proxy(proxy), m_backends(std::move(backends))
{
}

QCoro::Task<void> DesktopLanProxyHandler::handle(nlohmann::ordered_json message, Send send)
{
    // Taken once per request, before the await: a later change of back ends reaches the next
    // request, not this one.
    const DesktopRelayBackends record = m_backends ? m_backends() : DesktopRelayBackends::defaults();
    // A local copy lives in the coroutine frame until the awaited call ends.
    const QString channel = lanChannelName();
    co_await m_proxy.handleRelayStyleRequest(std::move(message), record, std::move(send), channel);
}

void DesktopLanProxyHandler::cancel(const QString &id)
{
    m_proxy.cancel(id, lanChannelName());
}

void DesktopLanProxyHandler::pause(const QString &id)
{
    m_proxy.pause(id, lanChannelName());
}

void DesktopLanProxyHandler::resume(const QString &id)
{
    m_proxy.resume(id, lanChannelName());
}

void DesktopLanProxyHandler::cancelAll()
{
    m_proxy.cancelAll(lanChannelName());
}
