#pragma once

#include "desktop/homehost/lan/LanRequestHandler.h"
#include "desktop/homehost/proxy/DesktopRelayBackends.h"

#include <functional>

class DesktopRequestProxy;

// A transport's requests go to the request proxy on its channel ("lan" for
// the LAN server, "relay" for the relay client), each with the back-ends
// record of that moment (the default record while no provider is set).
class DesktopLanProxyHandler : public LanRequestHandler
{
public:
    DesktopLanProxyHandler(DesktopRequestProxy &proxy, std::function<DesktopRelayBackends()> backends = {},
                           QString channel = QStringLiteral("lan"));

    QCoro::Task<void> handle(nlohmann::ordered_json message, Send send, SendBytes sendBytes = {}) override;
    QCoro::Task<void> handleWithBody(nlohmann::ordered_json message, QByteArray body, Send send,
                                     SendBytes sendBytes = {}) override;
    void cancel(const QString &id) override;
    void pause(const QString &id) override;
    void resume(const QString &id) override;
    void cancelAll() override;

private:
    DesktopRequestProxy &m_proxy;
    std::function<DesktopRelayBackends()> m_backends;
    QString m_channel;
};
