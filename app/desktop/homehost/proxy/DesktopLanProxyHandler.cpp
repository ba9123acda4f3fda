#include "desktop/homehost/proxy/DesktopLanProxyHandler.h"

#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostFrames.h"

#include <nlohmann/json.hpp>

DesktopLanProxyHandler::DesktopLanProxyHandler(DesktopRequestProxy &proxy,
                                               std::function<DesktopRelayBackends()> backends, QString channel)
    : m_proxy(proxy), m_backends(std::move(backends)), m_channel(std::move(channel))
{
}

QCoro::Task<void> DesktopLanProxyHandler::handle(nlohmann::ordered_json message, Send send, SendBytes sendBytes)
{
    const DesktopRelayBackends record = m_backends ? m_backends() : DesktopRelayBackends::defaults();
    const QString channel = m_channel;
    co_await m_proxy.handleRelayStyleRequest(std::move(message), record, std::move(send), channel,
                                             std::move(sendBytes));
}

QCoro::Task<void> DesktopLanProxyHandler::handleWithBody(nlohmann::ordered_json message, QByteArray body, Send send,
                                                         SendBytes sendBytes)
{
    std::optional<HostRequestMessage> read = HostRequestMessage::fromJson(message);
    message = nlohmann::ordered_json();
    if (!read) co_return;
    // As the message's Base64 form would have given it, without that text.
    read->bodyIsText = !body.isEmpty();
    if (read->bodyIsText) read->bodyEncoding = QStringLiteral("base64");
    read->body = std::move(body);
    const DesktopRelayBackends record = m_backends ? m_backends() : DesktopRelayBackends::defaults();
    const QString channel = m_channel;
    co_await m_proxy.handleRequest(std::move(*read), record, std::move(send), channel, std::move(sendBytes));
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
