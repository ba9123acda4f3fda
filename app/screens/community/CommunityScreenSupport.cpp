/*
 * Gives the board's screens their back-end, their time and error texts, the check on attachment
 * addresses and the map a request card draws. Two statics hold shared state: a back-end set by
 * tests, which takes precedence over the app's own, and the cloud file host, without which no
 * https attachment is allowed. The attachment check also asks backend() for its kind, so replacing
 * the back-end changes which file addresses pass.
 */
#include "screens/community/CommunityScreenSupport.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudFileTrust.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/community/FeatureRequestRows.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <exception>

namespace
{
// A QPointer, so once a test's back-end is destroyed backend() falls back to the app's instance
// instead of a dangling pointer.
QPointer<CloudBackend> &testBackend()
{
    static QPointer<CloudBackend> backend;
    return backend;
}
QUrl &fileHost()
{
    static QUrl host;
    return host;
}
} // namespace

namespace CommunityScreenSupport
{

CloudBackend *backend()
{
    return testBackend() ? testBackend().data() : &CloudBackend::instance();
}

void setBackendForTests(CloudBackend *backend)
{
    testBackend() = backend;
}

bool cloudReady()
{
    return testBackend() || CloudBackend::ready();
}

QString relativeTime(const QDateTime &time, const QDateTime &now)
{
    // Units are cut, not rounded: 5400 seconds give 5400 / 3600 = 1, "1h ago". A time in the
    // future gives a negative number and reads "Just now"; exactly seven days already shows the
    // date.
    const qint64 seconds = time.secsTo(now);
    if (seconds < 60) return QStringLiteral("Just now");
    if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("m ago");
    if (seconds < 86400) return QString::number(seconds / 3600) + QStringLiteral("h ago");
    if (seconds < 7 * 86400) return QString::number(seconds / 86400) + QStringLiteral("d ago");
    const QDate d = time.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QString errorText(const std::exception &error)
{
    QString text = QString::fromUtf8(error.what());
    // 11 is the length of "Exception: "; only one such prefix is removed.
    if (text.startsWith(QLatin1String("Exception: "))) text.remove(0, 11);
    return text;
}

void setCloudFileHost(const QUrl &origin)
{
    fileHost() = origin;
}

bool attachmentUrlAllowed(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return false;
    if (url.scheme() == u"https")
        return fileHost().scheme() == u"https" && !fileHost().host().isEmpty() &&
               CloudFileTrust::sameOrigin(url, fileHost()) && url.userInfo().isEmpty();
    if (url.scheme() != u"file") return false;
    auto *local = qobject_cast<LocalCloudBackend *>(backend());
    if (!local || !url.host().isEmpty()) return false;
    // Canonical paths resolve links and "..", so neither can lead out of the folder, and they are
    // empty for a file that does not exist. The added slash keeps "/data/store2/a" from matching
    // the folder "/data/store".
    const QString folder = QDir(local->folder()).canonicalPath();
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

QVariantMap requestRow(const FeatureRequest &request, const QString &accountId, bool viewerIsAdmin)
{
    QVariantMap row = FeatureRequestRows::toVariant(request);
    const bool voted = !accountId.isEmpty() && request.hasVoted(accountId);
    const bool mine = !accountId.isEmpty() && request.userId == accountId;
    row.insert(QStringLiteral("voted"), voted);
    row.insert(QStringLiteral("mine"), mine);
    // Off only for the viewer's own request that already has their vote; a vote on someone else's
    // request can still be changed.
    row.insert(QStringLiteral("voteEnabled"), !(mine && voted));
    row.insert(QStringLiteral("unread"),
               FeatureRequestNotificationService::instance().hasNews(request, accountId, viewerIsAdmin));
    return row;
}

} // namespace CommunityScreenSupport
