/*
 * Drives the unlock overlay through four steps: pin, signIn, recover and newPin. A full-length PIN
 * goes from valueEdited to submit and on to AppLockService. A forgotten one goes through
 * forgotPin, which asks recoveryStatus whether a sign-in, a password check or nothing more is
 * needed; these routes meet in enterNewPin, which requires a recovery grant before finishNewPin
 * may store the new PIN. The asynchronous actions share m_busy, set before the await and cleared
 * after it, so they cannot overlap. setStep empties the entry but keeps m_message, which lets a
 * caller leave a text for the step it opens.
 */
#include "applock/AppLockUnlockModel.h"

#include "applock/AppLockPolicy.h"
#include "applock/AppLockService.h"
#include "l10n/AppLocalizations.h"
#include "services/backup/CloudBackupService.h"
#include "services/cloud/CloudBackend.h"
#include "utils/DetachedTask.h"

#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace
{
// One source for the whole process, created on first use. Until one is set it is empty and tests
// false, which sends currentIdentity to the cloud back-end.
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
    // Taken now so that a lockout ending before the first tick is still noticed as a change.
    m_wasLockedOut = lock.isLockoutActive();
    connect(&lock, &AppLockService::changed, this, &AppLockPinEntry::changed);
    // Who is signed in decides the hint, the sign-in button and the recovery:
    // an account change elsewhere shows at once.
    if (CloudBackend::ready())
        connect(&CloudBackend::instance(), &CloudBackend::authStateChanged, this, &AppLockPinEntry::changed);
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &AppLockUnlockModel::tick);
    m_ticker.start();
}

// Applies to every caller of the static currentIdentity, including the settings page. Setting an
// empty source brings the cloud lookup back.
void AppLockUnlockModel::setIdentitySource(IdentitySource source)
{
    unlockIdentitySource() = std::move(source);
}

std::optional<AppLockRecoveryIdentity> AppLockUnlockModel::currentIdentity()
{
    if (const auto &source = unlockIdentitySource()) return source();
    // The back-end instance is touched only once it is ready; before that the answer is the same
    // as for nobody signed in.
    if (!CloudBackend::ready()) return std::nullopt;
    return CloudBackupService(CloudBackend::instance()).recoveryIdentity();
}

// If four ticks find the lockout true, true, false, false, the first three emit changed and the
// fourth is silent.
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

// Works only while the stored verifier cannot be read. The old note is removed first, so the last
// answer is not shown as the result of this attempt.
void AppLockUnlockModel::retryKeyring()
{
    if (m_busy || !verifierUnreadable()) return;
    m_busy = true;
    m_keyringNote.reset();
    Q_EMIT changed();
    DetachedTask::start(
        [](QPointer<AppLockUnlockModel> self) -> QCoro::Task<void> {
            const bool readable = co_await AppLockService::instance().retryUnreadableVerifier();
            if (!self) co_return;
            self->m_busy = false;
            // Says what the keyring did: it answers now, or it still does not.
            self->m_keyringNote = unlockText(readable ? "appLockKeyringAnswered" : "appLockKeyringStillLocked");
            Q_EMIT self->changed();
        }(QPointer<AppLockUnlockModel>(this)),
        "the app lock's keyring retry");
}

bool AppLockUnlockModel::verifierReading() const
{
    return AppLockService::instance().verifierReading();
}

bool AppLockUnlockModel::showPassword() const
{
    // The password field belongs to the recover step, and only to accounts that signed in by
    // e-mail, because reauthenticate proves the account with an address and a password.
    if (m_step != Step::recover || !CloudBackend::ready()) return false;
    return CloudBackupService(CloudBackend::instance()).signInMethod() == QLatin1String("Email");
}

void AppLockUnlockModel::openSignIn()
{
    if (m_busy) return;
    // A sign-in opened by hand ends at the PIN step. forgotPin sets this flag instead, so that its
    // sign-in carries on with the recovery.
    m_resumeRecoveryAfterSignIn = false;
    m_signInError.reset();
    setStep(Step::signIn);
}

void AppLockUnlockModel::signIn(const QString &email, const QString &password)
{
    if (m_busy || m_step != Step::signIn) return;
    const QString address = email.trimmed();
    // Obvious mistakes are answered without a request: an address without @ or a password of 5
    // characters stops here, one of 6 goes on. The address is trimmed, the password is taken as
    // typed.
    if (address.isEmpty() || !address.contains(u'@') || password.size() < 6) {
        m_signInError = unlockText("appLockRecoveryFailed");
        Q_EMIT changed();
        return;
    }
    m_busy = true;
    m_signInError.reset();
    Q_EMIT changed();
    DetachedTask::start(runSignIn(address, password), "the app lock's sign-in");
}

// The strings are parameters by value because the coroutine may run on after signIn has returned
// and its local address is gone.
QCoro::Task<void> AppLockUnlockModel::runSignIn(QString email, QString password)
{
    // The coroutine does not keep the model alive, so members may be used after the await only
    // once this pointer has been tested.
    QPointer<AppLockUnlockModel> self(this);
    bool ok = CloudBackend::ready();
    try {
        // A plain sign-in to an existing account: it neither creates one nor
        // re-binds the lock (nothing binds while the app is locked).
        if (ok) co_await CloudBackend::instance().signInWithEmail(email, password);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self) co_return;
    // Must come before forgotPin below, which returns at once while busy.
    m_busy = false;
    if (!ok) {
        m_signInError = unlockText("appLockRecoveryFailed");
        Q_EMIT changed();
        co_return;
    }
    // Counts as proof of the password in recoveryStatus and forgotPin, so the user is not asked
    // for it again.
    m_signedInHere = true;
    if (m_resumeRecoveryAfterSignIn) {
        // Cleared before forgotPin runs, since that call judges the new account afresh and sets
        // the flag again if it is still the wrong one.
        m_resumeRecoveryAfterSignIn = false;
        forgotPin();
        Q_EMIT changed();
        co_return;
    }
    setStep(Step::pin);
}

void AppLockUnlockModel::reauthenticate(const QString &password)
{
    if (m_busy || m_step != Step::recover) return;
    m_busy = true;
    m_message.reset();
    Q_EMIT changed();
    DetachedTask::start(runReauthenticate(password), "the app lock's account check");
}

QCoro::Task<void> AppLockUnlockModel::runReauthenticate(QString password)
{
    QPointer<AppLockUnlockModel> self(this);
    // The address comes from the signed-in identity, not from the user, who types only the
    // password. Without an address or a password no request is made and the attempt counts as
    // failed.
    const std::optional<AppLockRecoveryIdentity> id = identity();
    const QString email = id && id->email ? id->email->trimmed() : QString();
    bool ok = CloudBackend::ready() && !email.isEmpty() && !password.isEmpty();
    try {
        if (ok) co_await CloudBackend::instance().reauthenticateWithEmail(email, password);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self) co_return;
    m_busy = false;
    if (!ok) {
        // The step stays at recover, so another password can be tried at once.
        m_message = unlockText("appLockRecoveryFailed");
        Q_EMIT changed();
        co_return;
    }
    // Kept in the model, so a later forgotPin also counts this check.
    m_reauthenticated = true;
    enterNewPin();
}

void AppLockUnlockModel::recoverByPassword()
{
    const QString label = boundEmailLabel();
    // Set before setStep, which leaves m_message alone; the recover step shows it as its subtitle.
    m_message = label.isEmpty() ? unlockText("appLockRecoveryReauth")
                                : unlockTextWithEmail("appLockRecoveryPasswordPrompt", label);
    setStep(Step::recover);
}

int AppLockUnlockModel::length() const
{
    // With a stored PIN of 4 digits and a choice of 6, the newPin step takes 6 while the pin step
    // still takes 4, because that entry is checked against the stored PIN.
    return m_step == Step::newPin ? m_newPinLength : AppLockService::instance().pinLength();
}

bool AppLockUnlockModel::inputEnabled() const
{
    // Nothing to check a PIN against yet while the keyring is still asked.
    if (m_busy || (m_step == Step::pin && verifierReading())) return false;
    // A lockout limits guesses at the stored PIN. Entering a new one guesses nothing, so it stays
    // open.
    return m_step == Step::newPin || !lockoutActive();
}

bool AppLockUnlockModel::error() const
{
    return m_showError || (m_step == Step::pin && lockoutActive());
}

QString AppLockUnlockModel::step() const
{
    // newPin leaves the switch and is answered below, so each path returns a string.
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

// On the pin step the first text that applies wins: lockout, keyring being read, result of a
// retry, unreadable keyring, wrong PIN, then a message left by another step.
QString AppLockUnlockModel::subtitle() const
{
    auto &lock = AppLockService::instance();
    switch (m_step) {
    case Step::pin:
        if (lockoutActive()) {
            // Whole seconds, rounded down but at least 1: 12900 ms shows 12, and 400 ms shows 1
            // rather than 0 while the keypad is still closed.
            const qint64 seconds = qMax<qint64>(1, lock.lockoutRemainingMs() / 1000);
            return AppLocalizations::instance().format(QStringLiteral("appLockTooManyAttempts"),
                                                       {{QStringLiteral("seconds"), seconds}});
        }
        if (verifierReading()) return unlockText("appLockKeyringWaiting");
        // Placed before the unreadable text, which would otherwise hide the answer to a retry that
        // failed. The next edit removes it.
        if (m_keyringNote) return *m_keyringNote;
        if (verifierUnreadable()) return unlockText("appLockKeyringUnreadable");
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
    // The address stored with the lock comes before that of the signed-in account. A label alone
    // does not prove a binding, so hint and subtitle also ask hasRecoveryAccount before using the
    // bound texts.
    if (const auto email = AppLockService::instance().recoveryEmail()) return *email;
    const auto id = identity();
    return id && id->email ? *id->email : QString();
}

bool AppLockUnlockModel::showSignIn() const
{
    const auto id = identity();
    if (!id) return true;
    auto &lock = AppLockService::instance();
    // With someone signed in, the button is needed only when the lock is bound to a different
    // account; an unbound lock gives no reason to switch.
    return lock.hasRecoveryAccount() && !AppLockRecovery::matchesBound(lock.recoveryUid(), id->uid);
}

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
    // Signed in, but the lock is bound to no account: there is nothing to advise, so the line is
    // empty.
    if (!lock.hasRecoveryAccount()) return {};
    if (!AppLockRecovery::matchesBound(lock.recoveryUid(), id->uid))
        return label.isEmpty() ? unlockText("appLockSignInToRecover")
                               : unlockTextWithEmail("appLockRecoveryWrongAccount", label);
    return label.isEmpty() ? QString() : unlockTextWithEmail("appLockSignedInRecoverPasswordHint", label);
}

// Gathers the facts and leaves the decision to AppLockRecovery. The user id is passed as an
// optional, which keeps nobody signed in apart from an account with an empty id. A password check
// and a sign-in made here count alike.
AppLockRecoveryStatus AppLockUnlockModel::recoveryStatus() const
{
    auto &lock = AppLockService::instance();
    const auto id = identity();
    return AppLockRecovery::status(lock.recoveryUid(), id ? std::optional<QString>(id->uid) : std::nullopt,
                                   id ? id->emailVerified : std::nullopt, lock.hasRecoveryGrant(),
                                   id ? id->lastSignInTime : std::nullopt, QDateTime::currentDateTime(),
                                   m_reauthenticated || m_signedInHere, id.has_value());
}

// Also called for the step already open, to begin its entry again. It leaves m_message and m_busy
// as they are.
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
        m_keyringNote.reset();
        setValue(value);
        // The check starts by itself with the last digit: at length 4, three digits only update
        // the field and the fourth submits.
        if (value.size() == length()) submit(value);
        return;
    }
    // The signIn and recover steps have no PIN entry, so edits are ignored there.
    if (m_step != Step::newPin) return;
    switch (m_newPin.feed(value, m_newPinLength)) {
    case AppLockNewPinSteps::Outcome::partial:
        setValue(value);
        return;
    case AppLockNewPinSteps::Outcome::matched:
        setValue(value);
        finishNewPin(value);
        return;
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
    // The lambda captures nothing on purpose. It is destroyed when submit returns, while its
    // parameters live on in the coroutine.
    auto run = [](QPointer<AppLockUnlockModel> self, QString pin) -> QCoro::Task<void> {
        const bool ok = co_await AppLockService::instance().unlock(pin);
        if (!self) co_return;
        self->m_busy = false;
        if (ok) {
            Q_EMIT self->changed();
            co_return;
        }
        // Not a wrong PIN when it could not be checked at all (no keyring).
        self->m_showError = !self->verifierUnreadable();
        // This attempt may have started a lockout. Noting it here makes tick announce its end even
        // if no tick fell inside it.
        self->m_wasLockedOut = self->lockoutActive();
        self->setValue(QString());
    };
    DetachedTask::start(run(QPointer<AppLockUnlockModel>(this), pin), "the app lock's PIN check");
}

void AppLockUnlockModel::forgotPin()
{
    if (m_busy) return;
    switch (recoveryStatus()) {
    case AppLockRecoveryStatus::unavailable:
        setStep(Step::pin);
        // Set after setStep, so changed is emitted once more to make the new text visible.
        m_message = unlockText("appLockRecoveryUnavailable");
        Q_EMIT changed();
        return;
    case AppLockRecoveryStatus::needsSignIn:
    case AppLockRecoveryStatus::wrongAccount:
        m_message.reset();
        m_signInError.reset();
        // After the sign-in runSignIn calls this method again, and the status is worked out for
        // the account then signed in.
        m_resumeRecoveryAfterSignIn = true;
        setStep(Step::signIn);
        return;
    case AppLockRecoveryStatus::needsEmailVerify:
        // No back-end here sends e-mail: the account's password is the proof
        // instead of a verified address, and one given in this overlay (the
        // sign-in just now) counts: it is not asked for twice.
        if (m_signedInHere || m_reauthenticated) {
            enterNewPin();
            return;
        }
        [[fallthrough]];
    case AppLockRecoveryStatus::needsReauth:
        recoverByPassword();
        return;
    case AppLockRecoveryStatus::ready:
        enterNewPin();
        return;
    }
}

// The common gate before a new PIN. A grant already held is used as it is; otherwise one is
// requested for the signed-in account, and a refusal returns to the pin step with a message.
void AppLockUnlockModel::enterNewPin()
{
    auto &lock = AppLockService::instance();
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
    // The entry starts at the length now in use; chooseLength can change it afterwards.
    m_newPinLength = lock.pinLength();
    setStep(Step::newPin);
}

void AppLockUnlockModel::finishNewPin(const QString &pin)
{
    // Closes the keypad through inputEnabled while the PIN is being stored.
    m_busy = true;
    Q_EMIT changed();
    auto run = [](QPointer<AppLockUnlockModel> self, QString pin, int length) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await AppLockService::instance().resetPinAfterRecovery(pin, length);
        } catch (const std::exception &error) {
            // The text is copied because the exception ends with this block, and it is used only
            // after the model is known to exist.
            failure = QString::fromUtf8(error.what());
        }
        if (!self) co_return;
        self->m_busy = false;
        if (failure) {
            // Without a keyring a new PIN cannot be kept: the user is told where
            // it is missing, not only that something failed.
            self->m_message = unlockText(*failure == QLatin1String("no_secret_store") ? "appLockKeyringNeededForPin"
                                                                                      : "appLockRecoveryFailed");
            // The new entry is discarded; trying again starts with forgotPin.
            self->setStep(Step::pin);
            co_return;
        }
        Q_EMIT self->changed();
    };
    DetachedTask::start(run(QPointer<AppLockUnlockModel>(this), pin, m_newPinLength), "the app lock's new PIN");
}

void AppLockUnlockModel::backToPin()
{
    // Leaving during a request would let its result arrive in a different step.
    if (m_busy) return;
    setStep(Step::pin);
}

void AppLockUnlockModel::chooseLength(int length)
{
    if (m_step != Step::newPin) return;
    m_newPinLength = AppLockPolicy::normalizePinLength(length);
    // Opening the same step again discards a first entry made at the old length, which could no
    // longer be confirmed.
    setStep(Step::newPin);
}
