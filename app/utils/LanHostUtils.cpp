/*
 * Reads and rewrites the host of server URLs, so that when one server moves to a new LAN host, a
 * second URL on the same old host can follow. sharedHostUpdate drives the rest: urlHost reduces
 * three URLs to comparable hosts, isOfferableLanHost turns away loopback, relay and public ones,
 * and replaceUrlHost writes the new URL. An empty optional means there is nothing to offer.
 */
#include "LanHostUtils.h"

#include "utils/HostedServices.h"
#include "utils/LocalhostConnectionError.h"

#include <QStringList>
#include <QUrl>

namespace
{

// Without a scheme QUrl would take "pc.lan:1234" for a URL with the scheme pc.lan and no host, so
// http is put in front first.
QString withScheme(const QString &trimmed)
{
    return trimmed.contains(u"://") ? trimmed : QStringLiteral("http://") + trimmed;
}

// Hosts of the product's own relay and connect services are never a LAN peer.
const QStringList &relayHostMarkers()
{
    static const QStringList markers{HostedServices::legacyRelayHostPart(), HostedServices::connectServiceHost(),
                                     HostedServices::relayServiceHost()};
    return markers;
}

// Domain suffix of the managed container platform the older relay ran on.
QString cloudRunDomainSuffix()
{
    return QStringLiteral(".run.app");
}

std::optional<int> part(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<QString> urlHost(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QUrl parsed(withScheme(trimmed), QUrl::TolerantMode);
    if (!parsed.isValid()) return std::nullopt;
    const QString host = parsed.host().trimmed();
    if (host.isEmpty()) return std::nullopt;
    // Lower case lets sharedHostUpdate compare hosts from different URLs with a plain ==.
    return host.toLower();
}

std::optional<QString> replaceUrlHost(const QString &url, const QString &newHost)
{
    const QString host = newHost.trimmed();
    const QString trimmed = url.trimmed();
    if (host.isEmpty() || trimmed.isEmpty()) return std::nullopt;
    QUrl parsed(withScheme(trimmed), QUrl::TolerantMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    const QString inputPath = parsed.path();
    parsed.setHost(host);
    // Checked a second time because setHost can refuse a malformed host, which leaves the URL
    // invalid.
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::nullopt;
    QString text = parsed.toString();
    // Removes a root slash that the input did not end with. A longer path stays untouched, as does
    // a slash the user typed.
    if (text.endsWith(u'/') && !trimmed.endsWith(u'/') && (inputPath.isEmpty() || inputPath == u"/")) text.chop(1);
    return text;
}

bool isOfferableLanHost(const QString &host)
{
    if (host.isEmpty() || LocalhostConnectionError::isLoopbackHost(host)) return false;
    const QString lower = host.toLower();
    for (const QString &marker : relayHostMarkers()) {
        if (lower.contains(marker)) return false;
    }
    if (lower.endsWith(cloudRunDomainSuffix())) return false;
    if (lower.endsWith(u".local") || lower.endsWith(u".lan") || lower.endsWith(u".home")) return true;
    if (!lower.contains(u'.')) return true;

    // What is left has a dot but no local suffix, so only four numeric parts can pass; an ordinary
    // public domain name stops at the part count or at its first part that is not a number.
    const QStringList parts = lower.split(u'.');
    if (parts.size() != 4) return false;
    int octets[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<int> value = part(parts[i]);
        if (!value) return false;
        octets[i] = *value;
    }
    const int a = octets[0];
    const int b = octets[1];
    // Wider than isPrivateIPv4, which does not take the block from 100.64 to 100.127.
    return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 100 && b >= 64 && b <= 127); // shared address space of mesh VPNs
}

std::optional<SharedHostChange> sharedHostUpdate(const QString &newUrl, const QString &otherUrl,
                                                 const QString &previousUrl)
{
    const std::optional<QString> newHost = urlHost(newUrl);
    const std::optional<QString> otherHost = urlHost(otherUrl);
    const std::optional<QString> previousHost = urlHost(previousUrl);
    if (!newHost || !otherHost || !previousHost) return std::nullopt;
    // An offer needs a real move, a second URL still on the old host, and LAN hosts on both sides.
    // If one server goes from old.lan to new.lan and the other URL is old.lan with port 1234, that
    // URL becomes new.lan with port 1234; had it been on nas.lan, nothing would be offered.
    if (*previousHost == *newHost || *otherHost != *previousHost || !isOfferableLanHost(*previousHost) ||
        !isOfferableLanHost(*newHost))
        return std::nullopt;
    const std::optional<QString> rewritten = replaceUrlHost(otherUrl, *newHost);
    if (!rewritten || *rewritten == otherUrl) return std::nullopt;
    return SharedHostChange{.updatedUrl = *rewritten, .previousHost = *previousHost};
}
