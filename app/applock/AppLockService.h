#pragma once

#include "applock/AppLockRecovery.h"
#include "models/AppLifecycleState.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Preferences;
class SecretStore;
class QJSEngine;
class QQmlEngine;

// The app lock: a numeric PIN of 4 or 6 digits, a relock after the app has been
// away, a lockout after repeated wrong PINs and recovery through the bound cloud
// account. It is a privacy screen for this copy of the app, not encryption.
//
// The PIN verifier (a slow salted derivation, AppLockCrypto) lives in the secure
// store; the preferences hold only the switches, counts and times. Lockouts, the
// unlock grace and the relock time run on the boot clock, so moving the wall
// clock neither ends a lockout early nor keeps the app unlocked; a lockout that
// was running when the app quit goes on after a restart.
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
    Q_PROPERTY(bool verifierUnreadable READ verifierUnreadable NOTIFY changed)
    Q_PROPERTY(bool verifierReading READ verifierReading NOTIFY changed)
public:
    // Clocks the lock reads; tests replace them.
    struct Clock {
        std::function<QDateTime()> wallNow;
        std::function<qint64()> bootNowMs;
        std::function<QString()> bootId;
    };
    static Clock systemClock();

    static AppLockService &instance();
    static AppLockService *create(QQmlEngine *, QJSEngine *);

    static int normalizePinLength(qint64 length);
    static int normalizeTimeout(qint64 seconds);

    // Reads every "app_lock." preference and the verifier; with the lock on the app
    // starts locked and covered. Notifies once.
    QCoro::Task<void> load();

    // Sets a new PIN and turns the lock on (also changes the PIN). Throws
    // std::invalid_argument("Invalid PIN") for a PIN of the wrong form, and
    // std::runtime_error("no_secret_store") with nothing changed when the secure
    // store cannot keep the verifier (a lock it could not check would shut the
    // user out after the next start).
    // Whether the secure store can keep a PIN verifier: asked before the user
    // types a new PIN, so a desktop without a keyring is told at once.
    QCoro::Task<bool> secureStoreAvailable();
    QCoro::Task<void> enable(QString pin, int pinLength, std::optional<int> timeoutSeconds = std::nullopt);
    // Throws std::runtime_error("wrong_pin") and changes nothing for a wrong PIN.
    QCoro::Task<void> disable(QString pin);
    void updateTimeout(qint64 seconds);
    void setBiometricsEnabled(bool value);
    // Checks a PIN without changing any state.
    QCoro::Task<bool> verifyPin(QString pin);
    // PIN unlock with failure counting; false during a lockout (not counted) and
    // while the verifier cannot be read (not counted either: no PIN was wrong).
    QCoro::Task<bool> unlock(QString pin);
    // When the verifier cannot be read (no keyring answers, or it lost the
    // entry) the lock stays: a PIN lock never opens without its PIN. This asks
    // the secure store itself once more (after the user started or unlocked
    // their keyring; never an answer this run kept); true when the PIN can be
    // checked again. Without a verifier for good, only the account recovery
    // sets a new PIN.
    QCoro::Task<bool> retryUnreadableVerifier();
    bool unlockWithBiometrics();
    void handleLifecycle(AppLifecycleState state);
    Q_INVOKABLE void handleApplicationState(Qt::ApplicationState state) { handleLifecycle(lifecycleFromQt(state)); }
    void beginExternalAuth() { m_externalAuthActive = true; }
    void endExternalAuth() { m_externalAuthActive = false; }
    void bindRecoveryIfUnlocked(const std::optional<QString> &email, const QString &uid);
    // Starts a recovery grant only for the bound account: the signed-in user's id
    // must match the one the lock was bound to. False (and no grant) otherwise.
    bool grantRecoverySession(const QString &currentUid);
    void clearRecoveryGrant();
    // Throws std::runtime_error("no_recovery") without an active grant.
    QCoro::Task<void> resetPinAfterRecovery(QString pin, int pinLength);

    bool isEnabled() const { return m_enabled && hasPin(); }
    bool isLocked() const { return m_isLocked; }
    bool isCovered() const { return m_isCovered; }
    bool enabled() const { return m_enabled; }
    int pinLength() const { return m_pinLength; }
    int timeoutSeconds() const { return m_timeoutSeconds; }
    bool biometricsEnabled() const { return m_biometricsEnabled; }
    // The lock is on but its PIN verifier could not be read from the secure store.
    bool verifierUnreadable() const
    {
        return m_enabled && m_verifierExpected && !m_verifierReading && !m_verifier && !(m_legacySalt && m_legacyHash);
    }
    // The start's read of the verifier is still waiting for the secure store
    // (an unlock prompt of the desktop may be open).
    bool verifierReading() const { return m_verifierReading; }
    int failedAttempts() const { return m_failedAttempts; }
    std::optional<QDateTime> lockoutUntil() const { return m_lockoutUntil; }
    bool isLockoutActive() const;
    qint64 lockoutRemainingMs() const;
    std::optional<QString> recoveryUid() const { return m_recoveryUid; }
    std::optional<QString> recoveryEmail() const { return m_recoveryEmail; }
    bool hasRecoveryAccount() const { return m_recoveryUid && !m_recoveryUid->trimmed().isEmpty(); }
    std::optional<QDateTime> recoveryGrantUntil() const { return m_recoveryGrantUntil; }
    bool hasRecoveryGrant() const;
    bool autoBiometricsAllowed() const;

    // Tests: their own stores and clocks, and back to a fresh instance.
    void setPreferencesForTests(Preferences *prefs) { m_prefs = prefs; }
    void setSecretStoreForTests(SecretStore *store) { m_secrets = store; }
    void setClockForTests(Clock clock) { m_clock = std::move(clock); }
    void setIterationsForTests(int iterations) { m_iterations = iterations; }
    void resetForTests();

    // Secure-store entry of the verifier.
    static const QString &verifierEntry();

Q_SIGNALS:
    void changed();

private:
    AppLockService();
    Preferences &prefs() const;
    SecretStore &secrets() const;
    bool hasPin() const { return m_verifier || m_verifierExpected || (m_legacySalt && m_legacyHash); }
    bool inUnlockGrace() const;
    void applyUnlocked(bool grace);
    void clearFailures();
    void onLeftForeground();
    void onReturned();
    void restoreLockout();
    // False, with the former verifier kept, when the secure store did not take it.
    QCoro::Task<bool> storeVerifier(QString pin);
    QCoro::Task<bool> checkPin(QString pin);
    QCoro::Task<void> rereadVerifier(bool fromKeyring);
    QCoro::Task<void> turnOff();

    Preferences *m_prefs = nullptr;
    SecretStore *m_secrets = nullptr;
    Clock m_clock;
    int m_iterations;
    bool m_enabled = false;
    int m_pinLength = 4;
    int m_timeoutSeconds = 0;
    std::optional<QString> m_verifier;
    // A verifier was stored but the secure store did not give it back (locked keyring).
    bool m_verifierExpected = false;
    bool m_verifierReading = false;
    std::optional<QString> m_legacySalt;
    std::optional<QString> m_legacyHash;
    bool m_isLocked = false;
    bool m_isCovered = false;
    std::optional<qint64> m_leftForegroundAtMs;
    std::optional<qint64> m_unlockGraceUntilMs;
    bool m_externalAuthActive = false;
    std::optional<qint64> m_autoBiometricsBlockedUntilMs;
    int m_failedAttempts = 0;
    std::optional<QDateTime> m_lockoutUntil;
    std::optional<qint64> m_lockoutDeadlineMs;
    bool m_biometricsEnabled = true;
    std::optional<QString> m_recoveryUid;
    std::optional<QString> m_recoveryEmail;
    std::optional<QDateTime> m_recoveryGrantUntil;
};
