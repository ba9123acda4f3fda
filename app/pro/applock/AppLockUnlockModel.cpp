/*
 * Drives the unlock screen through four steps: entering the PIN, signing in, recovering and
 * setting a new PIN. Typed text arrives in valueEdited(), which either starts an unlock or feeds
 * the two-entry check for a new PIN; the lock service verifies and stores. Recovery depends on how
 * the signed-in identity relates to the account bound to the lock. A busy flag marks a running
 * asynchronous call, and a one-second ticker keeps the lockout countdown current.
 */
#include "pro/applock/AppLockUnlockModel.h"

#include "l10n/AppLocalizations.h"
#include "pro/applock/AppLockPolicy.h"
#include "pro/applock/AppLockService.h"

#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace
{
// Shared by all models and empty until setIdentitySource() fills it, which reads as nobody signed
// in.
AppLockUnlockModel::IdentitySource &unlockIdentitySource()
{
    static AppLockUnlockModel::IdentitySource source;
    return source;
}

QString unlockText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString unlockTextWithEmail(const char *key, const QString &email)
{
    return AppLocalizations::instance().format(QString::fromLatin1(key), {{QStringLiteral("emailAddress"), email}});
}
} // namespace

AppLockUnlockModel::AppLockUnlockModel(QObject *parent) : AppLockPinEntry(parent)
{
    auto &lock = AppLockService::instance();
    m_newPinLength = lock.pinLength();
    // Taken from the current state, so a lockout that ends before the first tick still gets its
    // closing update.
    m_wasLockedOut = lock.isLockoutActive();
    connect(&lock, &AppLockService::changed, this, &AppLockPinEntry::changed);
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &AppLockUnlockModel::tick);
    m_ticker.start();
}

void AppLockUnlockModel::setIdentitySource(IdentitySource source)
{
    unlockIdentitySource() = std::move(source);
}

std::optional<AppLockRecoveryIdentity> AppLockUnlockModel::currentIdentity()
{
    const auto &source = unlockIdentitySource();
    // Calling an empty std::function would throw, so it is tested first.
    return source ? source() : std::nullopt;
}

void AppLockUnlockModel::tick()
{
    // While a lockout runs the countdown line changes every second; one more
    // update after it ends enables the keypad again.
    const bool active = lockoutActive();
    if (active || m_wasLockedOut) Q_EMIT changed();
    m_wasLockedOut = active;
}

bool AppLockUnlockModel::lockoutActive() const
{
    return AppLockService::instance().isLockoutActive();
}

bool AppLockUnlockModel::verifierUnreadable() const
{
    return AppLockService::instance().verifierUnreadable();
}

void AppLockUnlockModel::turnOffLock()
{
    // Works just for an unreadable verifier; a lock whose PIN can still be checked stays on.
    if (m_busy || !verifierUnreadable()) return;
    m_busy = true;
    Q_EMIT changed();
    // The lambda takes the pointer as a parameter because parameters are kept in the coroutine's
    // frame, while captures would be gone with the temporary lambda after the first suspension.
    // The QPointer turns null if the model is deleted during the wait, so it is tested before any
    // member is touched.
    [](QPointer<AppLockUnlockModel> self) -> QCoro::Task<void> {
        co_await AppLockService::instance().turnOffUnreadableLock();
        if (!self) co_return;
        self->m_busy = false;
        Q_EMIT self->changed();
    }(QPointer<AppLockUnlockModel>(this));
}

int AppLockUnlockModel::length() const
{
    // The new PIN may differ in length from the current one, which the PIN step has to keep using.
    return m_step == Step::newPin ? m_newPinLength : AppLockService::instance().pinLength();
}

bool AppLockUnlockModel::inputEnabled() const
{
    if (m_busy) return false;
    // A lockout blocks tries at the current PIN but not the typing of a new one.
    return m_step == Step::newPin || !lockoutActive();
}

bool AppLockUnlockModel::error() const
{
    return m_showError || (m_step == Step::pin && lockoutActive());
}

QString AppLockUnlockModel::step() const
{
    switch (m_step) {
    case Step::pin:
        return QStringLiteral("pin");
    case Step::signIn:
        return QStringLiteral("signIn");
    case Step::recover:
        return QStringLiteral("recover");
    case Step::newPin:
        break;
    }
    return QStringLiteral("newPin");
}

QString AppLockUnlockModel::title() const
{
    switch (m_step) {
    case Step::pin:
        return unlockText("appLockUnlockTitle");
    case Step::signIn:
        return unlockText("signIn");
    case Step::recover:
        return unlockText("appLockForgotPin");
    case Step::newPin:
        break;
    }
    return unlockText(m_newPin.confirming ? "appLockConfirmPin" : "appLockRecoverySetPin");
}

QString AppLockUnlockModel::subtitle() const
{
    auto &lock = AppLockService::instance();
    switch (m_step) {
    case Step::pin:
        // The first reason that applies wins: a running lockout hides the wrong-PIN text, and
        // m_message shows when nothing else does.
        if (lockoutActive()) {
            // Whole seconds, rounded down but at least 1: 2500 ms gives 2, and 400 ms gives 1
            // instead of 0.
            const qint64 seconds = qMax<qint64>(1, lock.lockoutRemainingMs() / 1000);
            return AppLocalizations::instance().format(QStringLiteral("appLockTooManyAttempts"),
                                                       {{QStringLiteral("seconds"), seconds}});
        }
        if (verifierUnreadable()) return unlockText("appLockPinUnreadable");
        if (m_showError) return unlockText("appLockWrongPin");
        return m_message.value_or(QString());
    case Step::signIn: {
        const QString label = boundEmailLabel();
        if (lock.hasRecoveryAccount() && !label.isEmpty())
            return unlockTextWithEmail("appLockSignInToRecoverBound", label);
        return unlockText("appLockSignInToRecover");
    }
    case Step::recover:
        return m_message.value_or(QString());
    case Step::newPin:
        break;
    }
    return m_showError ? unlockText("appLockPinsDontMatch") : QString();
}

QString AppLockUnlockModel::boundEmailLabel() const
{
    // The email stored with the lock comes first, so the text names the bound account even while
    // another one is signed in.
    if (const auto email = AppLockService::instance().recoveryEmail()) return *email;
    const auto id = identity();
    return id && id->email ? *id->email : QString();
}

bool AppLockUnlockModel::showSignIn() const
{
    const auto id = identity();
    if (!id) return true;
    auto &lock = AppLockService::instance();
    // With somebody signed in, another sign-in is offered just when a bound account exists and
    // this is not it.
    return lock.hasRecoveryAccount() && !AppLockRecovery::matchesBound(lock.recoveryUid(), id->uid);
}

// Picks the text by who is signed in: nobody, an account other than the bound one, or the bound
// one. It stays empty for a signed-in user when no account is bound, or when the bound one matches
// but no email is known.
QString AppLockUnlockModel::hint() const
{
    auto &lock = AppLockService::instance();
    const QString label = boundEmailLabel();
    const auto id = identity();
    if (!id) {
        if (lock.hasRecoveryAccount() && !label.isEmpty())
            return unlockTextWithEmail("appLockSignInToRecoverBound", label);
        if (lock.hasRecoveryAccount()) return unlockText("appLockSignInToRecover");
        return unlockText("appLockNotSignedInNoRecovery");
    }
    if (!lock.hasRecoveryAccount()) return {};
    if (!AppLockRecovery::matchesBound(lock.recoveryUid(), id->uid))
        return label.isEmpty() ? unlockText("appLockSignInToRecover")
                               : unlockTextWithEmail("appLockRecoveryWrongAccount", label);
    return label.isEmpty() ? QString() : unlockTextWithEmail("appLockSignedInRecoverHint", label);
}

AppLockRecoveryStatus AppLockUnlockModel::recoveryStatus() const
{
    auto &lock = AppLockService::instance();
    const auto id = identity();
    // Without an identity its fields go in as none; the last argument tells that case from an
    // identity whose fields are merely unknown.
    return AppLockRecovery::status(lock.recoveryUid(), id ? std::optional<QString>(id->uid) : std::nullopt,
                                   id ? id->emailVerified : std::nullopt, lock.hasRecoveryGrant(),
                                   id ? id->lastSignInTime : std::nullopt, QDateTime::currentDateTime(),
                                   m_reauthenticated || m_signedInHere, id.has_value());
}

// Starts a step with an empty field, no error and a fresh two-entry check. m_message is left
// alone, so callers must set or clear it themselves.
void AppLockUnlockModel::setStep(Step step)
{
    m_step = step;
    m_showError = false;
    m_newPin.restart();
    setValue(QString());
}

void AppLockUnlockModel::valueEdited(const QString &value)
{
    m_showError = false;
    if (m_step == Step::pin) {
        m_message.reset();
        setValue(value);
        // A full-length entry submits itself, without a confirming key.
        if (value.size() == length()) submit(value);
        return;
    }
    if (m_step != Step::newPin) return;
    switch (m_newPin.feed(value, m_newPinLength)) {
    case AppLockNewPinSteps::Outcome::partial:
        setValue(value);
        return;
    case AppLockNewPinSteps::Outcome::matched:
        setValue(value);
        finishNewPin(value);
        return;
    // Both remaining outcomes leave the switch to empty the field; a mismatch also raises the
    // error.
    case AppLockNewPinSteps::Outcome::mismatched:
        m_showError = true;
        break;
    case AppLockNewPinSteps::Outcome::confirmNext:
        break;
    }
    setValue(QString());
}

void AppLockUnlockModel::submit(const QString &pin)
{
    if (m_busy || lockoutActive()) return;
    m_busy = true;
    Q_EMIT changed();
    [](QPointer<AppLockUnlockModel> self, QString pin) -> QCoro::Task<void> {
        const bool ok = co_await AppLockService::instance().unlock(pin);
        if (!self) co_return;
        self->m_busy = false;
        if (ok) {
            Q_EMIT self->changed();
            co_return;
        }
        self->m_showError = true;
        // The failed try may have started a lockout. Noting it now makes the ticker send the
        // closing update even if the lockout is over by the next tick.
        self->m_wasLockedOut = self->lockoutActive();
        self->setValue(QString());
    }(QPointer<AppLockUnlockModel>(this), pin);
}

void AppLockUnlockModel::forgotPin()
{
    if (m_busy) return;
    switch (recoveryStatus()) {
    case AppLockRecoveryStatus::unavailable:
        setStep(Step::pin);
        m_message = unlockText("appLockRecoveryUnavailable");
        // The message was set after setStep() had run, so it needs a signal of its own.
        Q_EMIT changed();
        return;
    case AppLockRecoveryStatus::needsSignIn:
    case AppLockRecoveryStatus::wrongAccount:
        m_message.reset();
        setStep(Step::signIn);
        return;
    case AppLockRecoveryStatus::needsEmailVerify:
    case AppLockRecoveryStatus::needsReauth: {
        const QString label = boundEmailLabel();
        // Set before setStep(), which keeps it, so the recover step opens with its text in place.
        m_message = label.isEmpty() ? unlockText("appLockRecoveryReauth")
                                    : unlockTextWithEmail("appLockSignedInRecoverHint", label);
        setStep(Step::recover);
        return;
    }
    case AppLockRecoveryStatus::ready:
        enterNewPin();
        return;
    }
}

void AppLockUnlockModel::enterNewPin()
{
    auto &lock = AppLockService::instance();
    // A grant that is still active is reused without looking at the identity again.
    if (!lock.hasRecoveryGrant()) {
        // The grant is only given to the account the lock is bound to.
        const auto id = identity();
        if (!id || !lock.grantRecoverySession(id->uid)) {
            m_message = unlockText("appLockRecoveryFailed");
            setStep(Step::pin);
            return;
        }
    }
    m_busy = false;
    m_message.reset();
    // Starts from the current PIN length; chooseLength() can change it during this step.
    m_newPinLength = lock.pinLength();
    setStep(Step::newPin);
}

void AppLockUnlockModel::finishNewPin(const QString &pin)
{
    m_busy = true;
    Q_EMIT changed();
    // The PIN and its length are copied in, so later edits in the model do not reach a running
    // reset.
    [](QPointer<AppLockUnlockModel> self, QString pin, int length) -> QCoro::Task<void> {
        bool ok = true;
        // The exception becomes a flag so that both outcomes pass the pointer test and clear
        // m_busy below.
        try {
            co_await AppLockService::instance().resetPinAfterRecovery(pin, length);
        } catch (const std::exception &) {
            ok = false;
        }
        if (!self) co_return;
        self->m_busy = false;
        if (!ok) {
            self->m_message = unlockText("appLockRecoveryFailed");
            self->setStep(Step::pin);
            co_return;
        }
        Q_EMIT self->changed();
    }(QPointer<AppLockUnlockModel>(this), pin, m_newPinLength);
}

void AppLockUnlockModel::backToPin()
{
    if (m_busy) return;
    setStep(Step::pin);
}

void AppLockUnlockModel::chooseLength(int length)
{
    if (m_step != Step::newPin) return;
    m_newPinLength = AppLockPolicy::normalizePinLength(length);
    // Entering the same step again drops a first entry typed at the old length.
    setStep(Step::newPin);
}
