#pragma once

#include "desktop/host/DesktopRelayBackends.h"
#include "pro/desktop_host/LanRequestHandler.h"

#include <functional>

class DesktopRequestProxy;

// The LAN server's requests go to the request proxy on the channel "lan",
// each with the back-ends record of that moment (the default record while no
// provider is set).
class DesktopLanProxyHandler : public LanRequestHandler
{
public:
    DesktopLanProxyHandler(DesktopRequestProxy &proxy, std::function<DesktopRelayBackends()> backends = {});

    QCoro::Task<void> handle(nlohmann::ordered_json message, Send send) override;
    void cancel(const QString &id) override;
    void pause(const QString &id) override;
    void resume(const QString &id) override;
    void cancelAll() override;

private:
    DesktopRequestProxy &m_proxy;
    std::function<DesktopRelayBackends()> m_backends;
};
