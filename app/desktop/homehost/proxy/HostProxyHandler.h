#pragma once

#include "desktop/homehost/proxy/DesktopRelayBackends.h"
#include "desktop/homehost/proxy/HostChannel.h"
#include "desktop/homehost/proxy/HostRequestHandler.h"

#include <functional>

class DesktopRequestProxy;

// A transport's requests go to the request proxy on its channel (the LAN
// server's or the relay client's), each with the back-ends record of that
// moment (the default record while no provider is set).
class HostProxyHandler : public HostRequestHandler
{
public:
    HostProxyHandler(DesktopRequestProxy &proxy, std::function<DesktopRelayBackends()> backends = {},
                     HostChannel channel = HostChannel::lan());

    QCoro::Task<void> handle(HostRequestMessage request, std::shared_ptr<HostResponseSink> sink) override;
    void cancel(const QString &id) override;
    void pause(const QString &id) override;
    void resume(const QString &id) override;
    void cancelAll() override;

private:
    DesktopRequestProxy &m_proxy;
    std::function<DesktopRelayBackends()> m_backends;
    HostChannel m_channel;
};
