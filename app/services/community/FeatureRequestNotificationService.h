#pragma once

#include "services/community/FeatureRecords.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QVariantMap>

class Preferences;

// Unread marks of the board, kept on this machine: what each request looked
// like when its submitter (or an admin) last opened it.
class FeatureRequestNotificationService : public QObject
{
    Q_OBJECT
public:
    static FeatureRequestNotificationService &instance();
    explicit FeatureRequestNotificationService(Preferences *preferences = nullptr, QObject *parent = nullptr);

    // Requests last changed before this instant never have news.
    static QDateTime notificationCutoffUtc();

    void ensureLoaded();
    void markAsSeen(const FeatureRequest &request);
    void markAsSeenByAdmin(const FeatureRequest &request);
    bool hasUserUpdatesSync(bool viewerIsSubmitter, const FeatureRequest &request) const;
    bool hasAdminUpdatesSync(const FeatureRequest &request) const;
    int countUserUnreadSync(const QList<FeatureRequest> &requests, const QString &accountId) const;
    int countAdminUnreadSync(const QList<FeatureRequest> &requests) const;
    // The card's dot: admin view or submitter view.
    bool hasNews(const FeatureRequest &request, const QString &accountId, bool viewerIsAdmin) const;

    // Tests: another preferences store, and forgetting what was loaded.
    void setPreferencesForTests(Preferences *preferences);

Q_SIGNALS:
    void changed();

private:
    Preferences &prefs() const;
    void mark(QHash<QString, QVariantMap> &map, const char *key, const FeatureRequest &request);

    Preferences *m_prefs = nullptr;
    bool m_loaded = false;
    QHash<QString, QVariantMap> m_user;
    QHash<QString, QVariantMap> m_admin;
};
