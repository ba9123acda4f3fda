// The pairing link and QR code of the home host: what a phone needs to reach
// this computer and to authenticate and encrypt its requests.
#include "desktop/homehost/DesktopHostService.h"

#include "desktop/homehost/DesktopHostSupport.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "services/runtime/DesktopRuntimeManager.h"

#include <QUrl>

#include <nlohmann/json.hpp>

using OrderedJson = nlohmann::ordered_json;

namespace
{

const QStringList &fixedCapabilities()
{
    static const QStringList caps{QStringLiteral("cancel"), QStringLiteral("utf8Stream"), QStringLiteral("modelSwitch"),
                                  QStringLiteral("syncManifest")};
    return caps;
}

} // namespace

std::optional<QString> DesktopHostService::phoneUrl() const
{
    const std::optional<QString> sessionId = m_session.sessionId();
    if (!presentText(sessionId)) return std::nullopt;
    QString base;
    if (relayConfigured()) {
        QUrl relay(m_transports.relayUrl());
        relay.setScheme(relay.scheme() == QLatin1String("ws") ? QStringLiteral("http") : QStringLiteral("https"));
        relay.setPath(QString());
        relay.setQuery(QString());
        relay.setFragment(QString());
        base = relay.toString(QUrl::StripTrailingSlash);
    } else {
        const QStringList lan = lanUrls();
        if (lan.isEmpty()) return std::nullopt;
        base = lan.first();
    }
    return base + QStringLiteral("/s/") + *sessionId;
}

OrderedJson DesktopHostService::buildQrPayload() const
{
    const QString url = phoneUrl().value_or(QString());
    OrderedJson backends = OrderedJson::array();
    for (const QString &name : DesktopRequestProxy::advertisedBackendNames(_currentBackends()))
        backends.push_back(name.toStdString());
    OrderedJson caps = OrderedJson::array();
    for (const QString &cap : fixedCapabilities())
        caps.push_back(cap.toStdString());
    OrderedJson payload{{"v", 5},
                        {"url", url.toStdString()},
                        {"tunnelUrl", url.toStdString()},
                        {"token", authToken().value_or(QString()).toStdString()},
                        {"ek", encryptionKey().value_or(QString()).toStdString()},
                        {"connectVersion", kProtocolVersion},
                        {"capabilities", caps},
                        {"minAppVersion", kMinAppVersion},
                        {"backends", backends},
                        {"host", "parvelDesktop"},
                        {"builtinReady", m_components.runtime->isRunning()},
                        {"imageReady", !a1111Host().isEmpty() || !comfyUiHost().isEmpty()},
                        {"kokoroReady", kokoroEnabled()},
                        {"platform", kPlatform}};
    const QStringList lan = lanUrls();
    const std::optional<QString> fingerprint = lanFingerprint();
    if (!lan.isEmpty() && fingerprint) {
        OrderedJson list = OrderedJson::array();
        for (const QString &entry : lan)
            list.push_back(entry.toStdString());
        payload["lan"] = list;
        payload["lanFingerprint"] = fingerprint->toStdString();
    }
    return payload;
}

QString DesktopHostService::buildQrPayloadJson() const
{
    return QString::fromStdString(buildQrPayload().dump());
}

QString DesktopHostService::formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += QLatin1Char(char(byte));
        } else if (byte == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return out;
}

std::optional<QString> DesktopHostService::pairingUrl() const
{
    const std::optional<QString> url = phoneUrl();
    const std::optional<QString> token = authToken();
    const std::optional<QString> encryption = encryptionKey();
    if (!url || !presentText(token)) return std::nullopt;
    QList<std::pair<QString, QString>> pairs;
    pairs.append({QStringLiteral("t"), *token});
    if (presentText(encryption)) pairs.append({QStringLiteral("ek"), *encryption});
    const QStringList backends = DesktopRequestProxy::advertisedBackendNames(_currentBackends());
    if (!backends.isEmpty()) pairs.append({QStringLiteral("b"), backends.join(QLatin1Char(','))});
    if (kokoroEnabled()) pairs.append({QStringLiteral("kokoro"), QStringLiteral("1")});
    pairs.append({QStringLiteral("platform"), QString::fromLatin1(kPlatform)});
    pairs.append({QStringLiteral("hv"), QString::fromLatin1(kProtocolVersion)});
    const QStringList lan = lanUrls();
    const std::optional<QString> fingerprint = lanFingerprint();
    if (!lan.isEmpty() && fingerprint) {
        pairs.append({QStringLiteral("lan"), lan.join(QLatin1Char(','))});
        pairs.append({QStringLiteral("lfp"), *fingerprint});
    }
    QStringList encoded;
    for (const auto &[key, value] : pairs)
        encoded.append(formEncode(key) + QLatin1Char('=') + formEncode(value));
    return *url + QLatin1Char('#') + encoded.join(QLatin1Char('&'));
}
