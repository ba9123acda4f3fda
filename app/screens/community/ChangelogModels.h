#pragma once

#include "screens/community/CommunityFeedState.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class ChangelogFeed;
class Preferences;

// The changelog page: the live list and whether the signed-in account may publish.
class ChangelogScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CommunityFeedState::State state READ state NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY changed)
public:
    explicit ChangelogScreenModel(QObject *parent = nullptr);
    // An entry's date as the app's language writes it ("Dec 29, 2026", "29. Dez. 2026").
    static QString dateText(const QDate &date, const QString &language);
    CommunityFeedState::State state() const;
    QVariantList entries() const;
    bool canPublish() const { return m_canPublish; }
    Q_INVOKABLE void start();

Q_SIGNALS:
    void changed();

private:
    QPointer<ChangelogFeed> m_feed;
    bool m_canPublish = false;
};

// The update dialog after start-up: the newest entry of a newer version,
// once; "Update" opens only an https store address.
class ChangelogDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QVariantMap entry READ entry NOTIFY changed)
public:
    explicit ChangelogDialogModel(QObject *parent = nullptr);
    bool shown() const { return m_shown; }
    QVariantMap entry() const { return m_entry; }

    // Checks, and shows the dialog 500 ms later when there is an entry.
    Q_INVOKABLE void checkAtStart();
    Q_INVOKABLE void notNow();
    // Dismisses; gives the store address it opens (empty when none is safe).
    Q_INVOKABLE QString update();
    Q_INVOKABLE void closeWithoutDismissing();
    QCoro::Task<void> runCheck(int delayMs);

    static bool storeUrlAllowed(const QString &url);
    static void setInstalledVersionForTests(const QString &version);
    static void setPreferencesForTests(Preferences *preferences);

Q_SIGNALS:
    void changed();

private:
    bool m_shown = false;
    QVariantMap m_entry;
};

// The publishing form: one line per change, the version required.
class ChangelogAdminFormModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString versionError READ versionError NOTIFY changed)
    Q_PROPERTY(QString appStoreUrl READ appStoreUrl CONSTANT)
    Q_PROPERTY(QString playStoreUrl READ playStoreUrl CONSTANT)
public:
    explicit ChangelogAdminFormModel(QObject *parent = nullptr);
    QStringList lines() const { return m_lines; }
    bool saving() const { return m_saving; }
    QString versionError() const { return m_versionError; }
    // The store pages the form starts with: configured values, empty by default.
    QString appStoreUrl() const;
    QString playStoreUrl() const;
    static void setStoreUrls(const QString &appStore, const QString &playStore);

    // The form as it opens: one empty change, no error (a publish still running keeps its state).
    Q_INVOKABLE void start();
    Q_INVOKABLE void addLine();
    Q_INVOKABLE void removeLine(int index);
    Q_INVOKABLE void setLine(int index, const QString &text);
    Q_INVOKABLE void publish(const QString &version, const QString &title, const QString &appStore,
                             const QString &playStore);
    QCoro::Task<void> runPublish(QString version, QString title, QString appStore, QString playStore);

Q_SIGNALS:
    void changed();
    void published();
    void message(const QString &text, const QString &tone);

private:
    QStringList m_lines{QString()};
    bool m_saving = false;
    QString m_versionError;
};

// The admins' sheet for one user's community roles.
class AdminUserManageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY changed)
    Q_PROPERTY(bool isModerator READ isModerator NOTIFY changed)
    Q_PROPERTY(bool isExperienced READ isExperienced NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit AdminUserManageModel(QObject *parent = nullptr);
    QString userId() const { return m_userId; }
    void setUserId(const QString &id);
    bool isModerator() const { return m_moderator; }
    bool isExperienced() const { return m_experienced; }
    bool busy() const { return m_busy; }

    Q_INVOKABLE void load();
    Q_INVOKABLE void setModerator(bool flag);
    Q_INVOKABLE void setExperienced(bool flag);
    Q_INVOKABLE void copyUserId();
    QCoro::Task<void> runLoad();
    QCoro::Task<void> runWrite(bool moderatorFlag, bool value);

Q_SIGNALS:
    void changed();
    void message(const QString &text, const QString &tone);

private:
    QString m_userId;
    bool m_moderator = false;
    bool m_experienced = false;
    bool m_busy = false;
};
