// The PIN side of the app lock: setting, checking and unlocking, with failure
// counting and the move of an older verifier into the secure store.
#include "applock/AppLockKeys.h"
#include "applock/AppLockPolicy.h"
#include "applock/AppLockService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/AppLockCrypto.h"

#include <QDebug>
#include <QPointer>
#include <stdexcept>

QCoro::Task<bool> AppLockService::storeVerifier(QString pin)
{
    const AppLockCrypto::Verifier verifier = co_await AppLockCrypto::hashPin(pin, m_iterations);
    const QString text = verifier.toText();
    QPointer<AppLockService> self(this);
    const bool stored = co_await secrets().saveString(prefs(), verifierEntry(), text);
    if (!self) co_return false;
    if (!stored) {
        // Never a verifier in clear, and never one the next start cannot read:
        // the lock stays as it was, and no retry writes this one later.
        secrets().discardUnwritten(verifierEntry());
        co_return false;
    }
    m_verifier = text;
    m_verifierExpected = true;
    m_legacySalt.reset();
    m_legacyHash.reset();
    prefs().setBool(AppLockKeys::verifierStored, true);
    prefs().remove(AppLockKeys::legacySalt);
    prefs().remove(AppLockKeys::legacyHash);
    co_return true;
}

QCoro::Task<bool> AppLockService::secureStoreAvailable()
{
    const bool available = co_await secrets().probeAvailability();
    co_return available;
}

QCoro::Task<void> AppLockService::enable(QString pin, int pinLength, std::optional<int> timeoutSeconds)
{
    const int length = normalizePinLength(pinLength);
    if (!AppLockPolicy::isValidPin(pin, length)) throw std::invalid_argument("Invalid PIN");
    QPointer<AppLockService> self(this);
    const bool stored = co_await storeVerifier(pin);
    if (!self) co_return;
    if (!stored) throw std::runtime_error("no_secret_store");
    m_pinLength = length;
    if (timeoutSeconds) m_timeoutSeconds = normalizeTimeout(*timeoutSeconds);
    m_enabled = true;
    applyUnlocked(false);
    clearFailures();
    Preferences &p = prefs();
    p.setBool(AppLockKeys::enabled, true);
    p.setInt(AppLockKeys::pinLength, m_pinLength);
    p.setInt(AppLockKeys::timeout, m_timeoutSeconds);
    Q_EMIT changed();
}

void AppLockService::clearFailures()
{
    m_failedAttempts = 0;
    m_lockoutUntil.reset();
    m_lockoutDeadlineMs.reset();
    prefs().remove(AppLockKeys::failedAttempts);
    prefs().remove(AppLockKeys::lockoutUntil);
    prefs().remove(AppLockKeys::lockoutBoot);
}

QCoro::Task<void> AppLockService::disable(QString pin)
{
    QPointer<AppLockService> self(this);
    const bool ok = co_await checkPin(pin);
    if (!self) co_return;
    if (!ok) throw std::runtime_error("wrong_pin");
    co_await turnOff();
}

QCoro::Task<void> AppLockService::turnOff()
{
    QPointer<AppLockService> self(this);
    m_enabled = false;
    m_verifier.reset();
    m_verifierExpected = false;
    m_legacySalt.reset();
    m_legacyHash.reset();
    m_isLocked = false;
    m_isCovered = false;
    clearFailures();
    m_recoveryUid.reset();
    m_recoveryEmail.reset();
    m_recoveryGrantUntil.reset();
    Preferences &p = prefs();
    p.setBool(AppLockKeys::enabled, false);
    for (const QString &key : {AppLockKeys::legacySalt, AppLockKeys::legacyHash, AppLockKeys::verifierStored,
                               AppLockKeys::recoveryUid, AppLockKeys::recoveryEmail, AppLockKeys::recoveryUntil})
        p.remove(key);
    // Without a keyring this removal waits for a later retry; the lock is off either way.
    co_await secrets().saveString(p, verifierEntry(), std::nullopt);
    if (!self) co_return;
    Q_EMIT changed();
}

QCoro::Task<void> AppLockService::rereadVerifier(bool fromKeyring)
{
    // The keyring may have been locked or missing at start-up; ask it again.
    // From the keyring itself when the user asks: what this run read while it
    // was locked (nothing) is not the answer.
    const SecretStore::ReadFrom from = fromKeyring ? SecretStore::ReadFrom::keyring : SecretStore::ReadFrom::cache;
    const SecretStore::StringRead read = co_await secrets().readString(prefs(), verifierEntry(), from);
    if (read.value && !read.value->isEmpty()) m_verifier = read.value;
}

QCoro::Task<bool> AppLockService::retryUnreadableVerifier()
{
    if (!verifierUnreadable()) co_return true;
    QPointer<AppLockService> self(this);
    co_await rereadVerifier(true);
    if (!self) co_return false;
    Q_EMIT changed();
    co_return !verifierUnreadable();
}

QCoro::Task<bool> AppLockService::checkPin(QString pin)
{
    if (!AppLockPolicy::isValidPin(pin, m_pinLength)) co_return false;
    if (!m_verifier && m_verifierExpected && !m_verifierReading) {
        QPointer<AppLockService> self(this);
        co_await rereadVerifier(false);
        if (!self) co_return false;
    }
    if (m_verifier) {
        const bool ok = co_await AppLockCrypto::verifyPin(pin, *m_verifier);
        co_return ok;
    }
    if (m_legacySalt && m_legacyHash) co_return AppLockCrypto::verifyLegacyPin(pin, *m_legacySalt, *m_legacyHash);
    co_return false;
}

QCoro::Task<bool> AppLockService::verifyPin(QString pin)
{
    const bool ok = co_await checkPin(pin);
    co_return ok;
}

QCoro::Task<bool> AppLockService::unlock(QString pin)
{
    if (isLockoutActive()) co_return false;
    QPointer<AppLockService> self(this);
    const bool ok = co_await checkPin(pin);
    if (!self) co_return false;
    if (!ok && verifierUnreadable()) {
        // Nothing to compare with: not a wrong PIN, so no count and no lockout.
        Q_EMIT changed();
        co_return false;
    }
    if (ok) {
        applyUnlocked(true);
        clearFailures();
        m_recoveryGrantUntil.reset();
        prefs().remove(AppLockKeys::recoveryUntil);
        if (!m_verifier && m_legacySalt && m_legacyHash) {
            // An older single-HMAC verifier in the preferences moves to the secure
            // store; without one it stays where it is.
            co_await storeVerifier(pin);
            if (!self) co_return true;
        }
        Q_EMIT changed();
        co_return true;
    }
    ++m_failedAttempts;
    const qint64 now = m_clock.bootNowMs();
    if (const auto until = AppLockPolicy::lockoutUntilAfterFailure(m_failedAttempts, now)) {
        m_lockoutDeadlineMs = *until;
        m_lockoutUntil = m_clock.wallNow().addMSecs(*until - now);
        prefs().setInt(AppLockKeys::lockoutUntil, m_lockoutUntil->toMSecsSinceEpoch());
        prefs().setString(AppLockKeys::lockoutBoot, m_clock.bootId() + u' ' + QString::number(*until));
    }
    prefs().setInt(AppLockKeys::failedAttempts, m_failedAttempts);
    Q_EMIT changed();
    co_return false;
}

bool AppLockService::unlockWithBiometrics()
{
    if (!isEnabled() || !m_biometricsEnabled || isLockoutActive()) return false;
    applyUnlocked(true);
    m_autoBiometricsBlockedUntilMs = m_clock.bootNowMs() + AppLockPolicy::kAutoBiometricsPauseMs;
    clearFailures();
    m_recoveryGrantUntil.reset();
    prefs().remove(AppLockKeys::recoveryUntil);
    Q_EMIT changed();
    return true;
}

QCoro::Task<void> AppLockService::resetPinAfterRecovery(QString pin, int pinLength)
{
    if (!hasRecoveryGrant()) throw std::runtime_error("no_recovery");
    QPointer<AppLockService> self(this);
    co_await enable(pin, pinLength, m_timeoutSeconds);
    if (!self) co_return;
    clearRecoveryGrant();
}
