#include "services/community/FeatureRequestNotificationService.h"

#include "services/storage/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace
{

const char *const kUserSeenKey = "feature_request_seen_state";
const char *const kAdminSeenKey = "feature_request_admin_seen_state";

QHash<QString, QVariantMap> decodeSeenMap(const std::optional<QString> &text)
{
    QHash<QString, QVariantMap> out;
    if (!text) return out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return out;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject()) return {};
        out.insert(it.key(), it.value().toObject().toVariantMap());
    }
    return out;
}

QString encodeSeenMap(const QHash<QString, QVariantMap> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.insert(it.key(), QJsonObject::fromVariantMap(it.value()));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString replyText(const FeatureRequest &request)
{
    return request.adminReply.value_or(QString());
}

bool beforeCutoff(const QDateTime &time)
{
    return time.toUTC() < FeatureRequestNotificationService::notificationCutoffUtc();
}

} // namespace

FeatureRequestNotificationService &FeatureRequestNotificationService::instance()
{
    static FeatureRequestNotificationService service;
    return service;
}

FeatureRequestNotificationService::FeatureRequestNotificationService(Preferences *preferences, QObject *parent)
    : QObject(parent), m_prefs(preferences)
{
}

QDateTime FeatureRequestNotificationService::notificationCutoffUtc()
{
    return QDateTime(QDate(2026, 6, 13), QTime(0, 0), Qt::UTC);
}

Preferences &FeatureRequestNotificationService::prefs() const
{
    return m_prefs ? *m_prefs : Preferences::instance();
}

void FeatureRequestNotificationService::setPreferencesForTests(Preferences *preferences)
{
    m_prefs = preferences;
    m_loaded = false;
    m_user.clear();
    m_admin.clear();
}

void FeatureRequestNotificationService::ensureLoaded()
{
    if (m_loaded) return;
    m_user = decodeSeenMap(prefs().getString(QString::fromLatin1(kUserSeenKey)));
    m_admin = decodeSeenMap(prefs().getString(QString::fromLatin1(kAdminSeenKey)));
    m_loaded = true;
}

void FeatureRequestNotificationService::mark(QHash<QString, QVariantMap> &map, const char *key,
                                             const FeatureRequest &request)
{
    ensureLoaded();
    map.insert(request.id, QVariantMap{{QStringLiteral("status"), FeatureStatuses::name(request.status)},
                                       {QStringLiteral("commentCount"), request.commentCount},
                                       {QStringLiteral("adminReply"), replyText(request)}});
    try {
        prefs().setString(QString::fromLatin1(key), encodeSeenMap(map));
    } catch (const std::exception &) {
        // Kept in memory for this run; the next mark writes the whole map again.
    }
    Q_EMIT changed();
}

void FeatureRequestNotificationService::markAsSeen(const FeatureRequest &request)
{
    mark(m_user, kUserSeenKey, request);
}

void FeatureRequestNotificationService::markAsSeenByAdmin(const FeatureRequest &request)
{
    mark(m_admin, kAdminSeenKey, request);
}

bool FeatureRequestNotificationService::hasUserUpdatesSync(bool viewerIsSubmitter, const FeatureRequest &request) const
{
    if (!viewerIsSubmitter) return false;
    if (beforeCutoff(request.updatedAt)) return false;
    const auto it = m_user.constFind(request.id);
    if (it != m_user.constEnd()) {
        const bool same = it->value(QStringLiteral("status")).toString() == FeatureStatuses::name(request.status) &&
                          it->value(QStringLiteral("commentCount"), 0).toLongLong() >= request.commentCount &&
                          it->value(QStringLiteral("adminReply")).toString() == replyText(request);
        return !same;
    }
    return request.commentCount > 0 || !replyText(request).isEmpty() || request.status != FeatureStatus::pending;
}

bool FeatureRequestNotificationService::hasAdminUpdatesSync(const FeatureRequest &request) const
{
    if (beforeCutoff(request.updatedAt)) return false;
    const auto it = m_admin.constFind(request.id);
    if (it == m_admin.constEnd()) return !beforeCutoff(request.createdAt);
    return it->value(QStringLiteral("commentCount"), 0).toLongLong() < request.commentCount;
}

int FeatureRequestNotificationService::countUserUnreadSync(const QList<FeatureRequest> &requests,
                                                           const QString &accountId) const
{
    int count = 0;
    for (const FeatureRequest &r : requests) {
        if (hasUserUpdatesSync(r.userId == accountId, r)) ++count;
    }
    return count;
}

int FeatureRequestNotificationService::countAdminUnreadSync(const QList<FeatureRequest> &requests) const
{
    int count = 0;
    for (const FeatureRequest &r : requests) {
        if (hasAdminUpdatesSync(r)) ++count;
    }
    return count;
}

bool FeatureRequestNotificationService::hasNews(const FeatureRequest &request, const QString &accountId,
                                                bool viewerIsAdmin) const
{
    if (viewerIsAdmin) return hasAdminUpdatesSync(request);
    return hasUserUpdatesSync(!accountId.isEmpty() && accountId == request.userId, request);
}
