/*
 * Decides from text alone which IPv4 addresses belong to the local network, and builds and checks
 * the https URLs that carry them. parseIPv4 and isPrivateIPv4 are the base of the other checks:
 * interface entries pass through them to become addresses to advertise, lanUrlsFor turns addresses
 * into URLs, and parseLanEndpoint reads that same form back. lanUriForRelayRequest moves a relay
 * request onto such an endpoint, keeping the path below the relay's base and the query.
 */
#include "utils/LanAddress.h"

namespace
{

// The entries are matched as prefixes of a lower-cased interface name, so they must be lower case
// themselves. "tun" covers tun0, and "br-" covers br-1a2b but not br0.
const QStringList &excludedLanInterfacePrefixes()
{
    // Loopback, tunnels, VPNs, virtual machines and container bridges ("br-" is
    // how Docker names its Linux bridges).
    static const QStringList prefixes{QStringLiteral("lo"),    QStringLiteral("utun"),      QStringLiteral("tun"),
                                      QStringLiteral("tap"),   QStringLiteral("ppp"),       QStringLiteral("ipsec"),
                                      QStringLiteral("gif"),   QStringLiteral("stf"),       QStringLiteral("awdl"),
                                      QStringLiteral("llw"),   QStringLiteral("anpi"),      QStringLiteral("bridge"),
                                      QStringLiteral("vmnet"), QStringLiteral("vboxnet"),   QStringLiteral("docker"),
                                      QStringLiteral("veth"),  QStringLiteral("virbr"),     QStringLiteral("zt"),
                                      QStringLiteral("wg"),    QStringLiteral("tailscale"), QStringLiteral("br-")};
    return prefixes;
}

// Expects a lower-case name. The short prefixes take in the longer Linux names too: enp3s0 matches
// "en" and wlp2s0 matches "wl".
bool isFirstGroupLanInterface(const QString &lowerName)
{
    return lowerName.startsWith(QLatin1String("en")) || lowerName.startsWith(QLatin1String("eth")) ||
           lowerName.startsWith(QLatin1String("wl"));
}

// Lets a URL without a port equal one that spells out the default, such as https with no port and
// https with port 443. For other schemes the result is -1, so two URLs that both lack a port still
// compare equal.
int defaultPortOfScheme(const QString &scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return 443;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) return 80;
    return -1;
}

} // namespace

// Takes exactly four groups of one to three ASCII digits, each at most 255, after trimming the
// ends. Zeros in front do not change the base: 010 is read as 10.
std::optional<std::array<int, 4>> parseIPv4(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty() || part.size() > 3) return std::nullopt;
        // toInt would also accept a sign, and -1 would slip under the limit of 255 below.
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const int value = part.toInt();
        if (value > 255) return std::nullopt;
        out[std::size_t(i)] = value;
    }
    return out;
}

bool isPrivateIPv4(const QString &text)
{
    const auto ip = parseIPv4(text);
    if (!ip) return false;
    const int a = (*ip)[0], b = (*ip)[1];
    // The middle block runs from 172.16 to 172.31 only; 172.15 and 172.32 are outside it.
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

bool isLanPeerAddress(const QString &text)
{
    QString address = text.trimmed();
    // A dual-stack socket reports an IPv4 peer in this mapped form. Cutting the 7 characters of
    // the prefix leaves the dotted text that parseIPv4 can read.
    if (address.startsWith(QLatin1String("::ffff:"), Qt::CaseInsensitive)) address = address.mid(7);
    if (isPrivateIPv4(address)) return true;
    const auto ip = parseIPv4(address);
    return ip && (*ip)[0] == 127;
}

QStringList advertisableLanAddresses(const QList<LanInterfaceAddress> &addresses)
{
    // Two lists keep the input order within each group while Ethernet and Wi-Fi still come first:
    // tailless input such as usb0, en0, en1 gives en0, en1, usb0.
    QStringList first, second;
    for (const LanInterfaceAddress &entry : addresses) {
        const QString name = entry.name.trimmed().toLower();
        bool excluded = false;
        // An entry without a name is not excluded; if its address is private, it joins the second
        // group.
        if (!name.isEmpty()) {
            for (const QString &prefix : excludedLanInterfacePrefixes()) {
                if (name.startsWith(prefix)) {
                    excluded = true;
                    break;
                }
            }
        }
        if (excluded) continue;
        const QString address = entry.ip.trimmed();
        if (!isPrivateIPv4(address)) continue;
        // Looks in both lists, so an address found on two interfaces is listed once, in the group
        // of the interface that came first in the input.
        if (first.contains(address) || second.contains(address)) continue;
        (isFirstGroupLanInterface(name) ? first : second).append(address);
    }
    return first + second;
}

QStringList lanUrlsFor(const QStringList &addresses, int port)
{
    QStringList out;
    for (const QString &address : addresses)
        out.append(QStringLiteral("https://%1:%2").arg(address).arg(port));
    return out;
}

std::optional<QUrl> parseLanEndpoint(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) return std::nullopt;
    // The port has to be written out: without one this yields -1 and the endpoint is refused, with
    // no fallback to 443.
    const int port = url.port(-1);
    if (port < 1 || port > 65535) return std::nullopt;
    if (!isPrivateIPv4(url.host())) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
    // Rebuilt from host and port alone, so a final slash is lost and equal endpoints give equal
    // text. parseLanUrls relies on that to drop duplicates.
    return QUrl(QStringLiteral("https://%1:%2").arg(url.host()).arg(port));
}

QStringList parseLanUrls(const QVariant &value)
{
    // Stays empty for a null variant or a plain number, and the result is then an empty list.
    QStringList candidates;
    if (value.typeId() == QMetaType::QString) {
        candidates = value.toString().split(QLatin1Char(','));
    } else if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QByteArray) {
        // Entries of another type are skipped, not converted to text.
        for (const QVariant &entry : value.toList())
            if (entry.typeId() == QMetaType::QString) candidates.append(entry.toString());
    }
    QStringList out;
    for (const QString &candidate : candidates) {
        const std::optional<QUrl> endpoint = parseLanEndpoint(candidate);
        if (!endpoint) continue;
        const QString text = endpoint->toString();
        if (!out.contains(text)) out.append(text);
    }
    return out;
}

std::optional<QUrl> lanUriForRelayRequest(const QUrl &request, const std::optional<QString> &relayBaseUrl,
                                          const QUrl &endpoint)
{
    // A missing relay URL becomes an empty text, which has no scheme or host and so gives no LAN
    // address.
    const QUrl base(relayBaseUrl.value_or(QString()).trimmed());
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) return std::nullopt;
    const QString scheme = base.scheme().toLower();
    if (request.scheme().toLower() != scheme || request.host().toLower() != base.host().toLower()) return std::nullopt;
    const int defaultPort = defaultPortOfScheme(scheme);
    if (request.port(defaultPort) != base.port(defaultPort)) return std::nullopt;
    QString basePath = base.path();
    // Without its final slashes the base can be compared by whole path segments: with /relay/ as
    // the base path, /relay/v1 leaves /v1, while /relayed/v1 does not match.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    const QString requestPath = request.path();
    QString rest;
    if (!basePath.isEmpty()) {
        if (requestPath == basePath) {
            rest.clear();
        } else if (requestPath.startsWith(basePath + QLatin1Char('/'))) {
            rest = requestPath.mid(basePath.size());
        } else {
            return std::nullopt;
        }
    } else {
        rest = requestPath;
    }
    // The endpoint needs an explicit port, as results of parseLanEndpoint have; port() would
    // otherwise write -1 into the text.
    QString out = QStringLiteral("https://%1:%2").arg(endpoint.host()).arg(endpoint.port());
    out += rest.isEmpty() ? QStringLiteral("/") : rest;
    // The query is carried over in encoded form; a fragment of the request is not carried over.
    if (request.hasQuery()) out += QLatin1Char('?') + request.query(QUrl::FullyEncoded);
    return QUrl(out);
}
