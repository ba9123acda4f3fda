#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include <qcoro/qcorotask.h>

class Preferences;
class QJSEngine;
class QQmlEngine;

// The app lock's state: whether the lock is on, and whether the app is locked
// (the unlock overlay is required) or covered (the privacy cover hides it).
// One process-wide instance, created on first use with the lock off. PIN checks
// and the lock's screens plug in later; this holds what start-up loads and what
// the gate around the navigator reads.
class AppLockService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY changed)
    Q_PROPERTY(bool isCovered READ isCovered NOTIFY changed)
    Q_PROPERTY(int pinLength READ pinLength NOTIFY changed)
    Q_PROPERTY(int timeoutSeconds READ timeoutSeconds NOTIFY changed)
    Q_PROPERTY(bool biometricsEnabled READ biometricsEnabled NOTIFY changed)
public:
    static AppLockService &instance();
    static AppLockService *create(QQmlEngine *, QJSEngine *);

    // PIN lengths other than 4 and 6 read as 4; relock times outside the list as 0.
    static int normalizePinLength(qint64 length);
    static int normalizeTimeout(qint64 seconds);

    // Reads every "app_lock." preference; with the lock on the app starts locked
    // and covered. Notifies once. The store is the application's unless tests
    // hand in their own.
    QCoro::Task<void> load();
    void setPreferencesForTests(Preferences *prefs) { m_prefs = prefs; }

    // The lock counts as on only with a stored salt and hash.
    bool isEnabled() const { return m_enabled && m_salt && m_hash; }
    bool isLocked() const { return m_isLocked; }
    bool isCovered() const { return m_isCovered; }
    bool enabled() const { return m_enabled; }
    int pinLength() const { return m_pinLength; }
    int timeoutSeconds() const { return m_timeoutSeconds; }
    bool biometricsEnabled() const { return m_biometricsEnabled; }
    int failedAttempts() const { return m_failedAttempts; }
    std::optional<QDateTime> lockoutUntil() const { return m_lockoutUntil; }
    std::optional<QString> recoveryUid() const { return m_recoveryUid; }
    std::optional<QString> recoveryEmail() const { return m_recoveryEmail; }
    std::optional<QDateTime> recoveryGrantUntil() const { return m_recoveryGrantUntil; }

    // Back to the state of a fresh instance (tests only).
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    AppLockService() = default;
    Preferences &prefs() const;

    Preferences *m_prefs = nullptr;
    bool m_enabled = false;
    int m_pinLength = 4;
    int m_timeoutSeconds = 0;
    std::optional<QString> m_salt;
    std::optional<QString> m_hash;
    bool m_isLocked = false;
    bool m_isCovered = false;
    int m_failedAttempts = 0;
    std::optional<QDateTime> m_lockoutUntil;
    bool m_biometricsEnabled = true;
    std::optional<QString> m_recoveryUid;
    std::optional<QString> m_recoveryEmail;
    std::optional<QDateTime> m_recoveryGrantUntil;
};
