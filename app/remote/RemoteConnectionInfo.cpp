/*
 * Turns a decoded pairing payload into a RemoteConnectionInfo and decides which LAN endpoints and
 * plain-http addresses a pairing may name. fromJson checks the token and the URL first and throws
 * before it reads the optional fields, which fall back quietly when they are absent or of the
 * wrong type. LAN entries go through readPairingLanUrls, which leaves them to parseLanUrls unless
 * the loopback allowance is on and then reads them one by one. That allowance is a process-wide
 * flag that counts only together with an environment variable.
 */
#include "remote/RemoteConnectionInfo.h"

#include "models/ProviderKind.h"

#include "utils/CertificateFingerprint.h"
#include "utils/LanAddress.h"

#include <QUrl>

#include <stdexcept>

namespace
{

bool g_loopbackLanAllowed = false;

// A number or bool under the key counts as absent, not as its text. A text of spaces passes, so a
// caller that minds has to trim it.
std::optional<QString> nonEmptyText(const QVariantMap &json, const QString &key)
{
    const QVariant value = json.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

void setLoopbackLanAllowedForTesting(bool allowed)
{
    g_loopbackLanAllowed = allowed;
}

bool loopbackLanAllowed()
{
    return g_loopbackLanAllowed && qEnvironmentVariableIsSet("PARVEL_TEST");
}

bool isLoopbackHost(const QString &host)
{
    const QString lower = host.trimmed().toLower();
    if (lower == QLatin1String("localhost") || lower == QLatin1String("::1") || lower == QLatin1String("[::1]"))
        return true;
    const auto ip = parseIPv4(lower);
    return ip && (*ip)[0] == 127;
}

std::optional<QString> readPairingLanEndpoint(const QString &text)
{
    if (const auto endpoint = parseLanEndpoint(text)) return endpoint->toString();
    if (!loopbackLanAllowed()) return std::nullopt;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return std::nullopt;
    const int port = url.port(-1);
    // port(-1) gives -1 when the link names no port, so the port must be written out. The
    // parseIPv4 test keeps out localhost and ::1, which isLoopbackHost alone would accept.
    if (port < 1 || port > 65535 || !isLoopbackHost(url.host()) || !parseIPv4(url.host())) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
    return QStringLiteral("https://%1:%2").arg(url.host()).arg(port);
}

QStringList readPairingLanUrls(const QVariant &value)
{
    if (!loopbackLanAllowed()) return parseLanUrls(value);
    QStringList candidates;
    // A string is read as a comma list, a list entry by entry; entries that are not strings are
    // skipped.
    if (value.typeId() == QMetaType::QString) {
        candidates = value.toString().split(QLatin1Char(','));
    } else if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QByteArray) {
        for (const QVariant &entry : value.toList())
            if (entry.typeId() == QMetaType::QString) candidates.append(entry.toString());
    }
    QStringList out;
    for (const QString &candidate : candidates) {
        const auto endpoint = readPairingLanEndpoint(candidate);
        if (endpoint && !out.contains(*endpoint)) out.append(*endpoint);
    }
    return out;
}

bool RemoteConnectionInfo::supportsBackend(const QString &kind) const
{
    if (backends.isEmpty()) return ProviderKinds::fromName(kind) == ProviderKind::lmStudio;
    // The match is exact, so upper and lower case must be as the host sent them.
    return backends.contains(kind);
}

RemoteConnectionInfo RemoteConnectionInfo::fromJson(const QVariantMap &json)
{
    RemoteConnectionInfo info;
    const std::optional<QString> token = nonEmptyText(json, QStringLiteral("token"));
    // nonEmptyText lets a token of spaces through, hence the second test on the trimmed text.
    if (!token || token->trimmed().isEmpty()) throw std::invalid_argument("Missing or empty \"token\" in QR payload");
    const std::optional<QString> payloadUrl = nonEmptyText(json, QStringLiteral("url"));
    const std::optional<QString> url = nonEmptyText(json, QStringLiteral("tunnelUrl")).has_value()
                                           ? nonEmptyText(json, QStringLiteral("tunnelUrl"))
                                           : payloadUrl;
    if (!url) throw std::invalid_argument("Missing or empty \"url\" in QR payload");
    const QUrl parsed(url->trimmed(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // The token travels with every request: never in clear text across the network.
    const bool schemeOk =
        scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(parsed.host()));
    if (!parsed.isValid() || parsed.host().isEmpty() || !schemeOk)
        throw std::invalid_argument("Missing or empty \"url\" in QR payload");
    info.url = url->trimmed();
    while (info.url.endsWith(QLatin1Char('/')))
        info.url.chop(1);
    // Set only when a tunnelUrl took the place of a different url; with url alone both texts are
    // the same and the field stays empty.
    if (payloadUrl && *payloadUrl != *url) info.payloadUrl = payloadUrl;
    info.token = token->trimmed();
    const QVariant version = json.value(QStringLiteral("v"));
    bool numeric = false;
    const int v = version.toInt(&numeric);
    // toInt would also accept the string "5", so the type test sends strings to version 1, like a
    // missing value.
    info.version = (version.isValid() && numeric && version.typeId() != QMetaType::QString) ? v : 1;
    info.ek = nonEmptyText(json, QStringLiteral("ek"));
    info.connectVersion = nonEmptyText(json, QStringLiteral("connectVersion"));
    info.minAppVersion = nonEmptyText(json, QStringLiteral("minAppVersion"));
    for (const QVariant &entry : json.value(QStringLiteral("backends")).toList()) {
        if (entry.typeId() != QMetaType::QString) continue;
        const QString kind = entry.toString().trimmed();
        if (!kind.isEmpty()) info.backends.append(kind);
    }
    const QVariant kokoro = json.value(QStringLiteral("kokoroReady"));
    // Only a real JSON true counts; 1 or "true" leaves it false.
    info.kokoroReady = kokoro.typeId() == QMetaType::Bool && kokoro.toBool();
    info.platform = nonEmptyText(json, QStringLiteral("platform"));
    // Without a "lan" key the field stays unset; with one it holds a list, perhaps empty, so the
    // two cases can be told apart.
    if (json.contains(QStringLiteral("lan"))) info.lanUrls = readPairingLanUrls(json.value(QStringLiteral("lan")));
    const QVariant fingerprint = json.value(QStringLiteral("lanFingerprint"));
    if (fingerprint.typeId() == QMetaType::QString) info.lanFingerprint = normalizeFingerprint(fingerprint.toString());
    return info;
}
