/*
 * Backs the account page: it turns the cloud back-end's current user into display values and runs
 * e-mail sign-in, account creation, password reset, verification checks and sign-out as
 * coroutines. User state is not cached here: the getters ask the back-end again, and the single
 * changed signal makes the bound properties read afresh. The invokable methods refuse work already
 * under way where they keep a flag for it, then start a task that validates, awaits the back-end,
 * and ends in an error text on the form or a transient message. The model can be destroyed during
 * an await, so the tasks hold a QPointer to it and test that before touching members again.
 */
#include "screens/account/AccountScreenModel.h"

#include "applock/AppLockService.h"
#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/backup/CloudBackupService.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudUser.h"
#include "utils/DetachedTask.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPointer>

#include <exception>

namespace
{

QString accountText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

QString accountFormat(const QString &key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(key, args);
}

// CloudError's text is "[code] message".
QString cloudErrorMessage(const CloudError &e)
{
    // Cuts after the first "] ": for "[weak-password] Too short" the bracket is at index 14, so
    // mid(16) gives "Too short". Text without that separator is returned whole.
    const QString text = QString::fromUtf8(e.what());
    const qsizetype end = text.indexOf(QLatin1String("] "));
    return end >= 0 ? text.mid(end + 2) : text;
}

// The sign-in method is an id the hero card compares ("Email"); it is shown
// in the user's language.
QString shownSignInMethod(const QString &method)
{
    if (method == QLatin1String("Email")) return accountText(QStringLiteral("emailLabel"));
    if (method == QLatin1String("Anonymous")) return accountText(QStringLiteral("anonymous"));
    if (method == QLatin1String("Unknown")) return accountText(QStringLiteral("unknown"));
    // An id not listed above is shown as it stands, without translation.
    return method;
}

const QString kSuccessTone = QStringLiteral("success");
const QString kErrorTone = QStringLiteral("error");

} // namespace

AccountScreenModel::AccountScreenModel(QObject *parent) : QObject(parent)
{
    // The user-derived getters hold no copy, so forwarding the back-end's signal is enough to have
    // the page read them again.
    connect(&backend(), &CloudBackend::authStateChanged, this, &AccountScreenModel::changed);
    // An address checked in a browser meanwhile shows as checked once the user comes back.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) refreshVerificationQuietly();
        });
    // The page may open long after the address was confirmed, so the state is also read once at
    // creation and not only on a return to the foreground.
    refreshVerificationQuietly();
}

void AccountScreenModel::refreshVerificationQuietly()
{
    // A check the user started, or a quiet one still running, makes this one needless.
    // cloudReady() stands before showVerifyBox() because the latter already asks the back-end for
    // its user.
    if (m_checkingVerification || m_quietRefresh || !cloudReady() || !showVerifyBox()) return;
    m_quietRefresh = true;
    // The lambda captures nothing and takes the pointer as a parameter: parameters are copied into
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension.
    DetachedTask::start(
        [](QPointer<AccountScreenModel> self) -> QCoro::Task<void> {
            std::optional<QString> failure;
            try {
                co_await self->backend().fetchIdToken(true);
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            // The model may have been destroyed during the await; from here on it is reached only
            // through self.
            if (!self) co_return;
            // Lowered after a success and a caught failure alike, otherwise no later return to the
            // foreground would check again.
            self->m_quietRefresh = false;
            if (failure) qWarning().noquote() << QStringLiteral("⚠️ Email verification reload failed: ") + *failure;
            Q_EMIT self->changed();
        }(this),
        "the account's quiet verification check");
}

SettingsProvider *AccountScreenModel::settingsProvider() const
{
    // Held through a QPointer, so this reads null once the provider has been destroyed.
    return m_settings;
}

CloudBackend &AccountScreenModel::backend() const
{
    return CloudBackend::instance();
}

void AccountScreenModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    // The provider is borrowed, not owned. runSignOut() uses it to reload the model list and skips
    // that step when it is null.
    m_settings = settings;
    Q_EMIT changed();
}

bool AccountScreenModel::cloudReady() const
{
    // ready() is static and tested first, so hasApp() is asked only of a back-end that reports
    // itself ready.
    return CloudBackend::ready() && backend().hasApp();
}

bool AccountScreenModel::isGuest() const
{
    return CloudUser::isGuest(backend().currentUser());
}

QString AccountScreenModel::signInMethod() const
{
    // Returns the raw id, such as "Email", for comparing; heroName() and heroSubtitle() pass it
    // through shownSignInMethod() before showing it.
    return CloudBackupService(backend()).signInMethod();
}

QString AccountScreenModel::heroName() const
{
    const std::optional<CloudUser> user = backend().currentUser();
    // The line below dereferences user without a test of its own, so it depends on isGuest()
    // counting an absent user as a guest.
    if (CloudUser::isGuest(user)) return accountText(QStringLiteral("accountScreenGuest"));
    return user->displayName.value_or(shownSignInMethod(signInMethod()));
}

QString AccountScreenModel::heroSubtitle() const
{
    const std::optional<CloudUser> user = backend().currentUser();
    if (CloudUser::isGuest(user)) return accountText(QStringLiteral("accountScreenNotSignedIn"));
    // The address is preferred; only an account without one falls back to the sentence naming its
    // sign-in method.
    if (user->email) return *user->email;
    return accountFormat(QStringLiteral("accountScreenSignedInVia"),
                         {{QStringLiteral("method"), shownSignInMethod(signInMethod())}});
}

bool AccountScreenModel::platformSignInAvailable() const
{
    return CloudBackupService::platformSignInAvailable();
}

bool AccountScreenModel::showVerifyBox() const
{
    // No back-end here sends the e-mail to check: the box could never go.
    if (!backend().sendsEmail()) return false;
    const std::optional<CloudUser> user = backend().currentUser();
    // Only a password account with an unconfirmed address qualifies. A user signed in through
    // another provider alone never sees the box, whatever emailVerified says.
    // refreshVerificationQuietly() uses the same test to decide whether a reload is worthwhile.
    return user && user->email && !user->emailVerified && user->providers.contains(QStringLiteral("password"));
}

void AccountScreenModel::setEmailFormShown(bool shown)
{
    if (m_emailFormShown == shown) return;
    m_emailFormShown = shown;
    Q_EMIT changed();
}

void AccountScreenModel::setCreateMode(bool create)
{
    if (m_createMode == create) return;
    m_createMode = create;
    Q_EMIT changed();
}

void AccountScreenModel::setPasswordHidden(bool hidden)
{
    if (m_passwordHidden == hidden) return;
    m_passwordHidden = hidden;
    Q_EMIT changed();
}

void AccountScreenModel::setEmail(const QString &email)
{
    // Leaving early on an equal value keeps a two-way bound text field from setting off another
    // round of changed for text it has just written.
    if (m_email == email) return;
    m_email = email;
    Q_EMIT changed();
}

void AccountScreenModel::setPassword(const QString &password)
{
    if (m_password == password) return;
    m_password = password;
    Q_EMIT changed();
}

void AccountScreenModel::setBusy(bool busy)
{
    // Emits even for an equal value, because callers clear m_errorText directly just before and
    // let this one signal announce both.
    m_busy = busy;
    Q_EMIT changed();
}

void AccountScreenModel::setError(const QString &text)
{
    // Emits without comparing: runEmailSignIn() lowers m_busy directly and relies on this signal
    // to publish it together with the text.
    m_errorText = text;
    Q_EMIT changed();
}

void AccountScreenModel::clearError()
{
    setError(QString());
}

QString AccountScreenModel::friendlyAuthError(const QString &code, const QString &message)
{
    // Pairs a back-end code with a localization key. "wrong-password" and "invalid-credential"
    // share one key, so both read the same to the user.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("invalid-email"), QStringLiteral("accountScreenAuthInvalidEmail")},
        {QStringLiteral("user-disabled"), QStringLiteral("accountScreenAuthDisabled")},
        {QStringLiteral("user-not-found"), QStringLiteral("accountScreenNoAccount")},
        {QStringLiteral("wrong-password"), QStringLiteral("accountScreenAuthWrongPassword")},
        {QStringLiteral("invalid-credential"), QStringLiteral("accountScreenAuthWrongPassword")},
        {QStringLiteral("email-already-in-use"), QStringLiteral("accountScreenEmailInUse")},
        {QStringLiteral("weak-password"), QStringLiteral("accountScreenAuthWeakPassword")},
        {QStringLiteral("too-many-requests"), QStringLiteral("accountScreenAuthTooMany")},
        {QStringLiteral("network-request-failed"), QStringLiteral("accountScreenAuthNetwork")},
    };
    for (const auto &[known, key] : table)
        if (code == known) return accountText(key);
    // For an unlisted code the back-end's own message is used; only when that is empty does the
    // generic sentence carry the bare code.
    if (!message.isEmpty()) return message;
    return accountFormat(QStringLiteral("accountScreenAuthFailed"), {{QStringLiteral("code"), code}});
}

void AccountScreenModel::bindAppLockRecovery()
{
    const std::optional<AppLockRecoveryIdentity> identity = CloudBackupService(backend()).recoveryIdentity();
    // Without a recovery identity nothing is bound and any earlier binding is left alone by this
    // method. The service is asked through its "if unlocked" call, so a locked app is its
    // decision, not this model's.
    if (identity) AppLockService::instance().bindRecoveryIfUnlocked(identity->email, identity->uid);
}

void AccountScreenModel::submitEmail()
{
    // The busy test lives here and not in runEmailSignIn(), so a direct caller of the coroutine
    // must make sure that no other run is active.
    if (m_busy) return;
    [](QPointer<AccountScreenModel> self) -> QCoro::Task<void> { co_await self->runEmailSignIn(); }(this);
}

QCoro::Task<void> AccountScreenModel::runEmailSignIn()
{
    // The address is trimmed but the password is not, since blanks may belong to it. Both are
    // copied, so typing during the await does not alter what is sent.
    const QString email = m_email.trimmed();
    const QString password = m_password;
    // Turns away only a blank address or one without "@"; an "invalid-email" code from the
    // back-end gets its own sentence in friendlyAuthError().
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        setError(accountText(QStringLiteral("accountScreenInvalidEmail")));
        co_return;
    }
    // Applies to signing in as well as to creating an account: five characters stop here, six go
    // on to the back-end.
    if (password.size() < 6) {
        setError(accountText(QStringLiteral("accountScreenPasswordHint")));
        co_return;
    }
    QPointer<AccountScreenModel> self(this);
    // The mode is fixed for the whole run, because the user can switch m_createMode while the
    // request is under way.
    const bool creating = m_createMode;
    m_errorText.clear();
    setBusy(true);
    std::optional<QString> failure;
    try {
        if (creating) {
            co_await backend().createAccountWithEmail(email, password);
        } else {
            // Kept as a named local because the failure code is read from this same object after
            // the call returns false.
            CloudBackupService account(backend());
            const bool signedIn = co_await account.signInWithEmail(email, password);
            if (!self) co_return;
            if (!signedIn) {
                // An unknown address is told so (it is not turned into an account).
                const QString code = account.lastErrorCode().value_or(QString());
                // Set directly so that setError() announces the end of the work and the error in
                // one signal.
                m_busy = false;
                setError(code == QLatin1String("user-not-found")
                             ? friendlyAuthError(code, QString())
                             : accountText(QStringLiteral("accountScreenInvalidCredentials")));
                co_return;
            }
        }
        if (!self) co_return;
        m_busy = false;
        bindAppLockRecovery();
        if (creating) {
            // The account already exists at this point, so a failed verification mail is only
            // logged and must not reach the outer handlers, which would report the creation as
            // failed.
            try {
                co_await backend().sendEmailVerification();
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("⚠️ Failed to send verification email: ") +
                                            QString::fromUtf8(e.what());
            }
            if (!self) co_return;
            // "Check your email" only where a verification e-mail goes out.
            Q_EMIT message(accountText(backend().sendsEmail() ? QStringLiteral("accountScreenCreated")
                                                              : QStringLiteral("accountScreenSignedInEmail")),
                           kSuccessTone);
        } else {
            Q_EMIT message(accountText(QStringLiteral("accountScreenSignedInEmail")), kSuccessTone);
        }
        // Input is cleared only after success; the failure paths leave the address and password in
        // place for another try.
        m_email.clear();
        m_password.clear();
        m_emailFormShown = false;
        Q_EMIT changed();
        co_return;
    } catch (const CloudError &e) {
        // Needed before the branch below, which writes a member.
        if (!self) co_return;
        // A taken address turns the form to sign-in mode, so submitting the same input again signs
        // in instead of creating. setError() below publishes the switch.
        if (creating && e.code() == QLatin1String("email-already-in-use")) {
            m_createMode = false;
            failure = accountText(QStringLiteral("accountScreenEmailInUse"));
        } else {
            failure = friendlyAuthError(e.code(), cloudErrorMessage(e));
        }
    } catch (const std::exception &e) {
        failure =
            accountFormat(QStringLiteral("errorGeneric"), {{QStringLiteral("errorText"), QString::fromUtf8(e.what())}});
    }
    // The general handler above makes no test of its own, so the model is checked here before its
    // members are written.
    if (!self) co_return;
    m_busy = false;
    setError(failure.value_or(QString()));
}

void AccountScreenModel::forgotPassword()
{
    if (m_busy) return;
    DetachedTask::start(runForgotPassword(), "the account's password reset");
}

QCoro::Task<void> AccountScreenModel::runForgotPassword()
{
    const QString email = m_email.trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        setError(accountText(QStringLiteral("forgotPasswordNeedEmail")));
        co_return;
    }
    // Tested after the address but before any request, so busy is never raised on this path.
    if (!backend().sendsEmail()) {
        // No reset link can go anywhere: said as it is, and alike for every
        // address, so the answer tells nobody which addresses have an account.
        setError(accountText(QStringLiteral("forgotPasswordNoEmailService")));
        co_return;
    }
    QPointer<AccountScreenModel> self(this);
    m_errorText.clear();
    setBusy(true);
    std::optional<QString> failure;
    try {
        co_await CloudBackupService(backend()).sendPasswordResetEmail(email);
        if (!self) co_return;
        Q_EMIT message(accountText(QStringLiteral("forgotPasswordSent")), kSuccessTone);
    } catch (const CloudError &e) {
        // An unknown address gets the same answer as a known one.
        if (e.code() == QLatin1String("user-not-found")) {
            // The await ended in an exception, so the test after it was skipped; the signal
            // therefore goes through self and not through this.
            if (self) Q_EMIT self->message(accountText(QStringLiteral("forgotPasswordSent")), kSuccessTone);
        } else {
            failure = friendlyAuthError(e.code(), cloudErrorMessage(e));
        }
    } catch (...) {
        // Whatever else is thrown gets one fixed sentence, with no detail from the exception.
        failure = accountText(QStringLiteral("forgotPasswordFailed"));
    }
    if (!self) co_return;
    m_busy = false;
    // Written directly because the changed below already covers both the text and the lowered busy
    // flag.
    if (failure) m_errorText = *failure;
    Q_EMIT changed();
}

void AccountScreenModel::resendVerification()
{
    // Runs apart from m_busy: the form stays usable, and the outcome is told only through message,
    // never in the form's error text.
    [](QPointer<AccountScreenModel> self) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            co_await self->backend().sendEmailVerification();
        } catch (const CloudError &e) {
            failure = cloudErrorMessage(e);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self) co_return;
        if (failure)
            Q_EMIT self->message(
                accountFormat(QStringLiteral("errorGeneric"), {{QStringLiteral("errorText"), *failure}}), kErrorTone);
        else
            Q_EMIT self->message(accountText(QStringLiteral("verificationEmailSent")), kSuccessTone);
    }(this);
}

void AccountScreenModel::checkVerification()
{
    if (m_checkingVerification) return;
    const std::optional<CloudUser> user = backend().currentUser();
    // Without a ready back-end or a user there is nothing to reload, so the flag is not raised and
    // no message appears.
    if (!cloudReady() || !user) return;
    // Raised before the task starts, so a second press is ignored and refreshVerificationQuietly()
    // keeps out while this check runs.
    m_checkingVerification = true;
    Q_EMIT changed();
    DetachedTask::start(runCheckVerification(), "the account's verification check");
}

QCoro::Task<void> AccountScreenModel::runCheckVerification()
{
    QPointer<AccountScreenModel> self(this);
    std::optional<QString> failure;
    try {
        // The account is read again from the back-end: a forced token refresh
        // brings the user's state as the service holds it now.
        co_await backend().fetchIdToken(true);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    // Lowered ahead of both outcomes, so the changed emitted in either branch already shows the
    // check as finished.
    m_checkingVerification = false;
    if (failure) {
        qWarning().noquote() << QStringLiteral("⚠️ Email verification reload failed: ") + *failure;
        Q_EMIT changed();
        Q_EMIT message(
            accountFormat(QStringLiteral("accountScreenVerifyReloadFailed"), {{QStringLiteral("errorText"), *failure}}),
            kErrorTone);
        co_return;
    }
    // Read again after the refresh, since the user seen by checkVerification() is an older copy. A
    // user who has gone in the meantime counts as unverified.
    const std::optional<CloudUser> reloaded = backend().currentUser();
    const bool verified = reloaded && reloaded->emailVerified;
    Q_EMIT changed();
    Q_EMIT message(accountText(verified ? QStringLiteral("accountScreenVerified")
                                        : QStringLiteral("accountScreenStillUnverified")),
                   verified ? kSuccessTone : QStringLiteral("partial"));
}

void AccountScreenModel::signOut()
{
    if (m_busy) return;
    [](QPointer<AccountScreenModel> self) -> QCoro::Task<void> { co_await self->runSignOut(); }(this);
}

QCoro::Task<void> AccountScreenModel::runSignOut()
{
    QPointer<AccountScreenModel> self(this);
    m_errorText.clear();
    setBusy(true);
    co_await CloudBackupService(backend()).signOut();
    // The second await below needs a test of its own, because the model can also go while the list
    // loads.
    if (!self) co_return;
    // The model list is loaded again after signing out, not before, so that it is fetched in the
    // new state. Busy stays raised until this has finished.
    if (m_settings) {
        try {
            co_await m_settings->loadAvailableModels();
        } catch (...) {
            // The model list keeps its own error; signing out stands.
        }
        if (!self) co_return;
    }
    m_busy = false;
    Q_EMIT changed();
    Q_EMIT message(accountText(QStringLiteral("accountScreenSignedOut")), QStringLiteral("info"));
}

void AccountScreenModel::signInWithApple()
{
    // Makes no sign-in attempt: the answer is the unavailable sentence in the form's error text,
    // and busy is left alone.
    setError(accountText(QStringLiteral("accountScreenPlatformSignInUnavailable")));
}

void AccountScreenModel::signInWithGoogle()
{
    setError(accountText(QStringLiteral("accountScreenPlatformSignInUnavailable")));
}
