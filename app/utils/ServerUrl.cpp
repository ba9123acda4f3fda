/*
 * Turns a typed address into a base URL and sorts hosts into public and private ones.
 * normalizeCloudBaseUrl is the shared first step: it asks isPublicHost which scheme to add, and
 * the OpenAI and LM Studio functions build on its result. isPublicHost judges the host's spelling
 * and does no name lookup.
 */
#include "utils/ServerUrl.h"

#include "utils/HostedServices.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace ServerUrl
{

QString normalizeCloudBaseUrl(const QString &text, bool stripVersionSuffix)
{
    QString url = text.trimmed();
    if (url.isEmpty()) {
        return url;
    }
    if (!url.startsWith(u"http://"_s) && !url.startsWith(u"https://"_s)) {
        url = (isPublicHost(url) ? u"https://"_s : u"http://"_s) + url;
    }
    while (url.endsWith(u'/')) {
        url.chop(1);
    }
    if (stripVersionSuffix) {
        static const QRegularExpression versionSuffix(u"/v1(/chat/completions|/completions|/models)?$"_s,
                                                      QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = versionSuffix.match(url);
        if (m.hasMatch()) {
            url.truncate(m.capturedStart());
        }
    }
    return url;
}

namespace
{

// Gives nullopt unless the host splits into exactly four integers, so a name with four labels goes
// on to the rules for names.
std::optional<std::array<int, 4>> parseIpv4Parts(const QString &host)
{
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        out[i] = parts[i].toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

bool isPublicHost(const QString &text)
{
    // QUrl needs a scheme to tell host, port and path apart. Text that fails strict parsing leaves
    // the host empty and counts as not public.
    const QUrl url(u"http://"_s + text, QUrl::StrictMode);
    const QString host = url.isValid() ? url.host().toLower() : QString();
    if (host.isEmpty() || host == u"localhost"_s) {
        return false;
    }
    // A single label such as "nas" is taken as a local name. An IPv6 address may lack dots too, so
    // a colon lets it pass on to the last test.
    if (!host.contains(u'.') && !host.contains(u':')) {
        return false;
    }
    const QStringList privateSuffixes = {
        u".local"_s,       u".lan"_s,
        u".home"_s,        u".internal"_s,
        u".localhost"_s,   HostedServices::meshVpnDnsSuffix(),
        u".home.arpa"_s,   HostedServices::homeRouterLocalDomain(),
        u".localdomain"_s, u".intranet"_s,
        u".corp"_s,        u".private"_s,
    };
    for (const QString &suffix : privateSuffixes) {
        if (host.endsWith(suffix)) {
            return false;
        }
    }
    if (const auto ip = parseIpv4Parts(host)) {
        const int a = (*ip)[0];
        const int b = (*ip)[1];
        if (a == 0 || a == 10 || a == 127) return false;
        if (a == 192 && b == 168) return false;
        if (a == 172 && b >= 16 && b <= 31) return false;
        if (a == 169 && b == 254) return false;
        if (a == 100 && b >= 64 && b <= 127) return false;
        return true;
    }
    if (!host.contains(u':')) {
        return true;
    }
    // Only hosts with a colon get here, so the prefixes for unique-local and link-local IPv6
    // addresses cannot catch a name like "fd.example.com".
    return !(host == u"::1"_s || host.startsWith(u"fc"_s) || host.startsWith(u"fd"_s) || host.startsWith(u"fe80"_s));
}

bool isHostedOpenAiBaseUrl(const QString &text)
{
    const QString normalized = normalizeCloudBaseUrl(text);
    if (normalized.isEmpty()) {
        return false;
    }
    const QString host = QUrl(normalized).host().toLower();
    const QString domain = HostedServices::openAiDomain();
    return host == HostedServices::openAiApiHost() || host == domain || host == u"www."_s + domain;
}

QString normalizeLmStudioBaseUrl(const QString &url)
{
    QString out = normalizeCloudBaseUrl(url);
    static const QRegularExpression apiRoute(u"/api/v[01](/models|/chat)?$"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = apiRoute.match(out);
    if (m.hasMatch()) {
        out.truncate(m.capturedStart());
    }
    // The second pass handles addresses without "/api", such as one ending in "/v1", and drops any
    // slash that cutting the route exposed.
    return normalizeCloudBaseUrl(out, true);
}

} // namespace ServerUrl
