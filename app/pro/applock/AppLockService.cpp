/*
 * Loads the app lock's settings from the preferences into one process-wide object shared by C++
 * and QML. Missing or unusable values are replaced while loading, so the getters simply return
 * fields. The change signal comes last, once the settings and the locked and covered state agree.
 */
#include "pro/applock/AppLockService.h"

#include "services/storage/Preferences.h"

#include <QJSEngine>

namespace
{

const QString kEnabled = QStringLiteral("app_lock.enabled");
const QString kPinLength = QStringLiteral("app_lock.pin_length");
const QString kTimeout = QStringLiteral("app_lock.timeout_seconds");
const QString kSalt = QStringLiteral("app_lock.salt");
const QString kHash = QStringLiteral("app_lock.hash");
const QString kFailedAttempts = QStringLiteral("app_lock.failed_attempts");
const QString kLockoutUntil = QStringLiteral("app_lock.lockout_until_ms");
const QString kBiometrics = QStringLiteral("app_lock.biometrics");
const QString kRecoveryUid = QStringLiteral("app_lock.recovery_uid");
const QString kRecoveryEmail = QStringLiteral("app_lock.recovery_email");
const QString kRecoveryUntil = QStringLiteral("app_lock.recovery_until_ms");

std::optional<QDateTime> timeFromMs(std::optional<qint64> ms)
{
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

// An empty stored text is as good as none: it can never be a salt, hash or id.
std::optional<QString> nonEmpty(std::optional<QString> text)
{
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

} // namespace

AppLockService &AppLockService::instance()
{
    static AppLockService *service = new AppLockService();
    return *service;
}

AppLockService *AppLockService::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could take ownership of the object and delete it while C++ code
    // still refers to it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

int AppLockService::normalizePinLength(qint64 length)
{
    return (length == 4 || length == 6) ? int(length) : 4;
}

int AppLockService::normalizeTimeout(qint64 seconds)
{
    // The match must be exact: 60 stays 60, while 45 becomes 0 and not the nearest entry.
    for (int allowed : {0, 15, 60, 300, 900, 3600}) {
        if (seconds == allowed) return allowed;
    }
    return 0;
}

Preferences &AppLockService::prefs() const
{
    return m_prefs ? *m_prefs : Preferences::instance();
}

QCoro::Task<void> AppLockService::load()
{
    const Preferences &p = prefs();
    m_enabled = p.getBool(kEnabled).value_or(false);
    m_pinLength = normalizePinLength(p.getInt(kPinLength).value_or(4));
    m_timeoutSeconds = normalizeTimeout(p.getInt(kTimeout).value_or(0));
    m_salt = nonEmpty(p.getString(kSalt));
    m_hash = nonEmpty(p.getString(kHash));
    // A negative stored count reads as no failures, so -3 becomes 0.
    m_failedAttempts = int(qMax<qint64>(0, p.getInt(kFailedAttempts).value_or(0)));
    m_lockoutUntil = timeFromMs(p.getInt(kLockoutUntil));
    // Unlike the lock itself, biometrics count as on when nothing is stored.
    m_biometricsEnabled = p.getBool(kBiometrics).value_or(true);
    m_recoveryUid = nonEmpty(p.getString(kRecoveryUid));
    m_recoveryEmail = nonEmpty(p.getString(kRecoveryEmail));
    m_recoveryGrantUntil = timeFromMs(p.getInt(kRecoveryUntil));
    // isEnabled() depends on the flag, the salt and the hash, so this check must follow their
    // loading.
    if (isEnabled()) {
        m_isLocked = true;
        m_isCovered = true;
    }
    Q_EMIT changed();
    co_return;
}

void AppLockService::resetForTests()
{
    // The next load() reads the application's preferences again; stored values are not touched
    // here.
    m_prefs = nullptr;
    m_enabled = false;
    m_pinLength = 4;
    m_timeoutSeconds = 0;
    m_salt.reset();
    m_hash.reset();
    m_isLocked = false;
    m_isCovered = false;
    m_failedAttempts = 0;
    m_lockoutUntil.reset();
    m_biometricsEnabled = true;
    m_recoveryUid.reset();
    m_recoveryEmail.reset();
    m_recoveryGrantUntil.reset();
    Q_EMIT changed();
}
