/*
 * Holds the lock's state and moves the app between open, covered and locked. load() restores that
 * state from the preferences and then the secure store; after it, lifecycle events record when the
 * app left and decide on return whether the PIN is due. Relock, grace and lockout deadlines are
 * boot-clock milliseconds, while recovery grants use the wall clock. State changes are announced
 * through the single changed() signal, which all the QML properties share.
 */
#include "applock/AppLockService.h"

#include "applock/AppLockKeys.h"
#include "applock/AppLockPolicy.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/AppLockCrypto.h"
#include "utils/BootClock.h"

#include <QJSEngine>
#include <QPointer>
#include <QStringList>

namespace
{

// Keeps a missing preference apart from time zero, which would be a real date in 1970.
std::optional<QDateTime> appLockTimeFromMs(std::optional<qint64> ms)
{
    if (!ms) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

// An empty stored text is as good as none: it can never be a salt, hash or id.
std::optional<QString> appLockNonEmpty(std::optional<QString> text)
{
    if (text && text->trimmed().isEmpty()) return std::nullopt;
    return text;
}

} // namespace

AppLockService::Clock AppLockService::systemClock()
{
    return {.wallNow = [] { return QDateTime::currentDateTime(); },
            .bootNowMs = [] { return BootClock::nowMs(); },
            .bootId = [] { return BootClock::bootId(); }};
}

AppLockService::AppLockService() : m_clock(systemClock()), m_iterations(AppLockCrypto::kDefaultIterations) {}

AppLockService &AppLockService::instance()
{
    // Never deleted, so it stays valid for code that still runs while the program exits.
    static AppLockService *service = new AppLockService();
    return *service;
}

AppLockService *AppLockService::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could delete an object that C++ callers still use through
    // instance().
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

const QString &AppLockService::verifierEntry()
{
    static const QString entry = QStringLiteral("app_lock.pin_verifier");
    return entry;
}

int AppLockService::normalizePinLength(qint64 length)
{
    return AppLockPolicy::normalizePinLength(length);
}

int AppLockService::normalizeTimeout(qint64 seconds)
{
    return AppLockPolicy::normalizeTimeout(seconds);
}

Preferences &AppLockService::prefs() const
{
    // A store set by tests wins; the pointer is borrowed, so it must outlive its use here.
    return m_prefs ? *m_prefs : Preferences::instance();
}

SecretStore &AppLockService::secrets() const
{
    return m_secrets ? *m_secrets : SecretStore::instance();
}

QCoro::Task<void> AppLockService::load()
{
    Preferences &p = prefs();
    m_enabled = p.getBool(AppLockKeys::enabled).value_or(false);
    m_pinLength = normalizePinLength(p.getInt(AppLockKeys::pinLength).value_or(4));
    // A stored value outside the allowed list, such as 120, becomes 0 and relocks on every return.
    m_timeoutSeconds = normalizeTimeout(p.getInt(AppLockKeys::timeout).value_or(0));
    m_legacySalt = appLockNonEmpty(p.getString(AppLockKeys::legacySalt));
    m_legacyHash = appLockNonEmpty(p.getString(AppLockKeys::legacyHash));
    m_verifierExpected = p.getBool(AppLockKeys::verifierStored).value_or(false);
    m_failedAttempts = int(qMax<qint64>(0, p.getInt(AppLockKeys::failedAttempts).value_or(0)));
    m_lockoutUntil = appLockTimeFromMs(p.getInt(AppLockKeys::lockoutUntil));
    m_biometricsEnabled = p.getBool(AppLockKeys::biometrics).value_or(true);
    m_recoveryUid = appLockNonEmpty(p.getString(AppLockKeys::recoveryUid));
    m_recoveryEmail = appLockNonEmpty(p.getString(AppLockKeys::recoveryEmail));
    m_recoveryGrantUntil = appLockTimeFromMs(p.getInt(AppLockKeys::recoveryUntil));
    // Needs m_lockoutUntil from the lines above, and runs before the first wait so that a lockout
    // already holds while the keyring is read.
    restoreLockout();
    if (m_verifierExpected) {
        // Locked before the keyring is asked: an unlock prompt of the desktop
        // can keep that read waiting, and the window shows the lock meanwhile,
        // never the app under it.
        if (isEnabled()) {
            // isEnabled() is already true without the verifier text, because hasPin() accepts the
            // expected flag alone.
            m_isLocked = true;
            m_isCovered = true;
        }
        // While this is set, verifierUnreadable() stays false and checkPin() starts no second
        // read.
        m_verifierReading = true;
        Q_EMIT changed();
        QPointer<AppLockService> self(this);
        const std::optional<QString> verifier = co_await secrets().loadString(p, verifierEntry());
        // The service may have been destroyed during the wait; no member may be touched then.
        if (!self) co_return;
        m_verifierReading = false;
        m_verifier = appLockNonEmpty(verifier);
    }
    // A PIN held only as the legacy salt and hash skips the branch above and is locked here.
    if (isEnabled()) {
        m_isLocked = true;
        m_isCovered = true;
    }
    Q_EMIT changed();
}

// Rebuilds the boot-clock deadline from what was saved. In the same boot, a saved deadline of
// 100,000 read at 88,000 leaves 12,000 ms, so the deadline is 100,000 again.
void AppLockService::restoreLockout()
{
    m_lockoutDeadlineMs.reset();
    if (!m_lockoutUntil) return;
    const qint64 now = m_clock.bootNowMs();
    const QStringList boot = prefs().getString(AppLockKeys::lockoutBoot).value_or(QString()).split(u' ');
    const QString bootId = m_clock.bootId();
    qint64 remaining = 0;
    bool ok = false;
    // A missing or malformed text leaves ok false, which selects the wall-clock branch below.
    const qint64 deadline = boot.size() == 2 ? boot[1].toLongLong(&ok) : 0;
    if (ok && !bootId.isEmpty() && boot[0] == bootId) {
        // Same boot: the boot clock says how much is left, whatever the wall clock shows.
        remaining = deadline - now;
    } else {
        // After a reboot only the wall clock is left; it can at most shorten the lockout.
        remaining = m_clock.wallNow().msecsTo(*m_lockoutUntil);
    }
    // The cap keeps a wall clock that was set back from stretching the wait beyond 30 seconds; an
    // end already past gives 0 and no deadline.
    remaining = qBound(qint64(0), remaining, qint64(AppLockPolicy::kLockoutMs));
    if (remaining > 0) m_lockoutDeadlineMs = now + remaining;
}

bool AppLockService::isLockoutActive() const
{
    return m_lockoutDeadlineMs && m_clock.bootNowMs() < *m_lockoutDeadlineMs;
}

qint64 AppLockService::lockoutRemainingMs() const
{
    if (!m_lockoutDeadlineMs) return 0;
    // The deadline stays set after it passes, so the difference can be negative and is raised to
    // 0.
    return qMax<qint64>(0, *m_lockoutDeadlineMs - m_clock.bootNowMs());
}

bool AppLockService::hasRecoveryGrant() const
{
    return AppLockRecovery::grantIsActive(m_clock.wallNow(), m_recoveryGrantUntil);
}

bool AppLockService::autoBiometricsAllowed() const
{
    return !m_autoBiometricsBlockedUntilMs || m_clock.bootNowMs() > *m_autoBiometricsBlockedUntilMs;
}

bool AppLockService::inUnlockGrace() const
{
    return m_unlockGraceUntilMs && m_clock.bootNowMs() < *m_unlockGraceUntilMs;
}

void AppLockService::updateTimeout(qint64 seconds)
{
    m_timeoutSeconds = normalizeTimeout(seconds);
    // Saves the normalized value rather than the argument, so the preference and the member agree.
    prefs().setInt(AppLockKeys::timeout, m_timeoutSeconds);
    Q_EMIT changed();
}

void AppLockService::setBiometricsEnabled(bool value)
{
    m_biometricsEnabled = value;
    prefs().setBool(AppLockKeys::biometrics, value);
    Q_EMIT changed();
}

// Changes only the lock state: clearing failures, saving and emitting changed() are left to the
// caller. Dropping the departure time keeps an absence from before the unlock from locking the app
// again.
void AppLockService::applyUnlocked(bool grace)
{
    m_isLocked = false;
    m_isCovered = false;
    m_leftForegroundAtMs.reset();
    if (grace)
        m_unlockGraceUntilMs = m_clock.bootNowMs() + AppLockPolicy::kUnlockGraceMs;
    else
        m_unlockGraceUntilMs.reset();
}

void AppLockService::handleLifecycle(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed:
        onReturned();
        break;
    // Losing focus alone neither covers the app nor starts the relock time.
    case AppLifecycleState::inactive:
        break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        onLeftForeground();
        break;
    }
}

void AppLockService::onLeftForeground()
{
    if (!isEnabled()) return;
    m_isCovered = true;
    // Only the first event of an absence sets the time: hidden at 1,000 followed by paused at
    // 1,500 keeps 1,000. During external authentication or the unlock grace no time is noted, so
    // that absence asks for no PIN.
    if (!m_externalAuthActive && !inUnlockGrace() && !m_leftForegroundAtMs) m_leftForegroundAtMs = m_clock.bootNowMs();
    Q_EMIT changed();
}

void AppLockService::onReturned()
{
    if (!isEnabled()) {
        m_isCovered = false;
        m_leftForegroundAtMs.reset();
        Q_EMIT changed();
        return;
    }
    // Such a return forgets the departure but does not unlock: m_isLocked keeps its value.
    if (m_externalAuthActive || inUnlockGrace()) {
        m_leftForegroundAtMs.reset();
    } else {
        const bool ask = AppLockPolicy::shouldAskForPin(m_leftForegroundAtMs, isEnabled(), hasPin(),
                                                        m_clock.bootNowMs(), m_timeoutSeconds);
        // Cleared only after the decision has read it, so that the next absence is measured from
        // its own start.
        m_leftForegroundAtMs.reset();
        if (ask) {
            m_isLocked = true;
            m_isCovered = true;
            Q_EMIT changed();
            return;
        }
    }
    // An app that was locked before it left stays covered, even though no new PIN request was due.
    if (!m_isLocked) m_isCovered = false;
    Q_EMIT changed();
}

void AppLockService::bindRecoveryIfUnlocked(const std::optional<QString> &email, const QString &uid)
{
    const QString trimmedUid = uid.trimmed();
    // Refused while locked, so that signing in to another account on a locked app cannot redirect
    // the recovery to it.
    if (trimmedUid.isEmpty() || !isEnabled() || m_isLocked) return;
    m_recoveryUid = trimmedUid;
    // A blank address becomes nullopt, and its preference is removed below, so the former
    // account's address does not stay beside the new id.
    m_recoveryEmail = appLockNonEmpty(email ? std::optional<QString>(email->trimmed()) : std::nullopt);
    prefs().setString(AppLockKeys::recoveryUid, trimmedUid);
    if (m_recoveryEmail)
        prefs().setString(AppLockKeys::recoveryEmail, *m_recoveryEmail);
    else
        prefs().remove(AppLockKeys::recoveryEmail);
    Q_EMIT changed();
}

bool AppLockService::grantRecoverySession(const QString &currentUid)
{
    if (!AppLockRecovery::matchesBound(m_recoveryUid, currentUid)) return false;
    // Wall time keeps its meaning across a reboot, which the boot clock does not, so load() can
    // pick the grant up again.
    m_recoveryGrantUntil = AppLockRecovery::grantUntil(m_clock.wallNow());
    prefs().setInt(AppLockKeys::recoveryUntil, m_recoveryGrantUntil->toMSecsSinceEpoch());
    Q_EMIT changed();
    return true;
}

void AppLockService::clearRecoveryGrant()
{
    m_recoveryGrantUntil.reset();
    prefs().remove(AppLockKeys::recoveryUntil);
    Q_EMIT changed();
}

// Resets memory only; what was written to the preferences or the secure store remains. The test
// stores are let go as well, so they must be set again before the next load().
void AppLockService::resetForTests()
{
    m_prefs = nullptr;
    m_secrets = nullptr;
    m_clock = systemClock();
    m_iterations = AppLockCrypto::kDefaultIterations;
    m_enabled = false;
    m_pinLength = 4;
    m_timeoutSeconds = 0;
    m_verifier.reset();
    m_verifierExpected = false;
    m_verifierReading = false;
    m_legacySalt.reset();
    m_legacyHash.reset();
    m_isLocked = false;
    m_isCovered = false;
    m_leftForegroundAtMs.reset();
    m_unlockGraceUntilMs.reset();
    m_externalAuthActive = false;
    m_autoBiometricsBlockedUntilMs.reset();
    m_failedAttempts = 0;
    m_lockoutUntil.reset();
    m_lockoutDeadlineMs.reset();
    m_biometricsEnabled = true;
    m_recoveryUid.reset();
    m_recoveryEmail.reset();
    m_recoveryGrantUntil.reset();
    Q_EMIT changed();
}
