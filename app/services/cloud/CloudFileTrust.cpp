/*
 * Keeps one process-wide list of https origins, each with the certificate last verified for it,
 * and answers whether a later request showed that same certificate. remember fills the list and
 * accepts looks it up, so an origin is refused until remember has run for it. Both hold the one
 * mutex while they touch the list.
 */
#include "services/cloud/CloudFileTrust.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace
{
struct Verified {
    QUrl origin;
    QSslCertificate certificate;
};

QMutex &trustLock()
{
    static QMutex lock;
    return lock;
}

QList<Verified> &verifiedHosts()
{
    static QList<Verified> hosts;
    return hosts;
}
} // namespace

namespace CloudFileTrust
{

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    // One default serves both sides because the schemes must match anyway: https without a port
    // equals https with port 443.
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

void remember(const QUrl &origin, const QSslCertificate &certificate)
{
    if (certificate.isNull() || origin.scheme() != QLatin1String("https")) return;
    QMutexLocker locker(&trustLock());
    QList<Verified> &hosts = verifiedHosts();
    for (Verified &known : hosts) {
        if (!sameOrigin(known.origin, origin)) continue;
        // A renewed certificate takes the old one's place.
        known.certificate = certificate;
        return;
    }
    hosts.append(Verified{.origin = origin, .certificate = certificate});
}

bool accepts(const QUrl &url, const QSslCertificate &certificate)
{
    if (certificate.isNull() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()) return false;
    QMutexLocker locker(&trustLock());
    for (const Verified &known : std::as_const(verifiedHosts()))
        if (sameOrigin(known.origin, url) && known.certificate == certificate) return true;
    return false;
}

void clearForTests()
{
    QMutexLocker locker(&trustLock());
    verifiedHosts().clear();
}

} // namespace CloudFileTrust
