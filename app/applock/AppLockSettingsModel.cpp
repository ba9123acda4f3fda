/*
 * Backs the settings page without keeping lock state of its own: the getters read AppLockService
 * on demand, and the service's changed signal is forwarded so that bindings read them again.
 * Turning the lock on takes two calls, beginEnable to ask for the secret store and then enableWith
 * with the PIN from the sheet. Enabling, changing and disabling all pass through run, which awaits
 * the service and turns the result into a toast. The m_busy flag is shared by beginEnable and run,
 * so a second request made while one is pending is dropped.
 */
#include "applock/AppLockSettingsModel.h"

#include "applock/AppLockService.h"
#include "applock/AppLockUnlockModel.h"
#include "l10n/AppLocalizations.h"

#include <QPointer>
#include <QVariantMap>

#include <string_view>

#include <qcoro/qcorotask.h>

namespace
{
// Pairs a relock time with the localization key of its label. The table below serves both the list
// of choices and the lookup of a single label, and its order is the order of the list.
struct LockTimeoutLabel {
    int seconds;
    const char *key;
};
constexpr LockTimeoutLabel kLockTimeoutLabels[] = {
    {0, "appLockTimeoutImmediate"}, {15, "appLockTimeout15s"},  {60, "appLockTimeout1m"},
    {300, "appLockTimeout5m"},      {900, "appLockTimeout15m"}, {3600, "appLockTimeout1h"},
};
} // namespace

AppLockSettingsModel::AppLockSettingsModel(QObject *parent) : QObject(parent)
{
    // The properties with a NOTIFY share this one signal, so a single service change refreshes
    // them together.
    connect(&AppLockService::instance(), &AppLockService::changed, this, &AppLockSettingsModel::changed);
}

bool AppLockSettingsModel::isEnabled() const
{
    return AppLockService::instance().isEnabled();
}

int AppLockSettingsModel::pinLength() const
{
    return AppLockService::instance().pinLength();
}

int AppLockSettingsModel::timeoutSeconds() const
{
    return AppLockService::instance().timeoutSeconds();
}

QString AppLockSettingsModel::labelForTimeout(int seconds)
{
    // The match is exact: 60 gives the "appLockTimeout1m" text, while a value outside the table,
    // such as 120, drops out of the loop and gets the immediate label.
    for (const auto &label : kLockTimeoutLabels) {
        if (label.seconds == seconds) return AppLocalizations::instance().text(QString::fromLatin1(label.key));
    }
    return AppLocalizations::instance().text(QStringLiteral("appLockTimeoutImmediate"));
}

QString AppLockSettingsModel::pinLengthLabel() const
{
    // Two lengths have a text; whatever is not 6 is labelled as 4.
    return AppLocalizations::instance().text(pinLength() == 6 ? QStringLiteral("appLockPinLength6")
                                                              : QStringLiteral("appLockPinLength4"));
}

QVariantList AppLockSettingsModel::timeoutChoices() const
{
    // Each row is a map with "seconds", the value to hand to setTimeout, and "label", the text to
    // show.
    QVariantList choices;
    for (const auto &label : kLockTimeoutLabels)
        choices.append(QVariantMap{{QStringLiteral("seconds"), label.seconds},
                                   {QStringLiteral("label"), labelForTimeout(label.seconds)}});
    return choices;
}

QString AppLockSettingsModel::recoverySubtitle() const
{
    auto &lock = AppLockService::instance();
    // The address stored with the lock comes first. The signed-in account's address is used only
    // when the stored one is absent or empty.
    QString email = lock.recoveryEmail().value_or(QString());
    if (email.isEmpty()) {
        if (const auto id = AppLockUnlockModel::currentIdentity(); id && id->email) email = *id->email;
    }
    auto &l10n = AppLocalizations::instance();
    if (!email.isEmpty())
        // No back-end here sends e-mail: the account's password recovers the PIN.
        return l10n.format(QStringLiteral("appLockRecoveryAccountPassword"), {{QStringLiteral("emailAddress"), email}});
    // Reached without an address. The "off" text needs both no bound account and nobody signed in;
    // an account that merely has no address gets the text below.
    if (!lock.hasRecoveryAccount() && !AppLockUnlockModel::currentIdentity())
        return l10n.text(QStringLiteral("appLockRecoveryAccountOff"));
    return l10n.text(QStringLiteral("appLockRecoveryNoEmail"));
}

bool AppLockSettingsModel::showReinstallWarning() const
{
    // Either a signed-in account or a bound one is enough to hide the warning.
    return !AppLockUnlockModel::currentIdentity() && !AppLockService::instance().hasRecoveryAccount();
}

void AppLockSettingsModel::setTimeout(int seconds)
{
    // Emits nothing here; the page learns of a new time through the service signal connected in
    // the constructor.
    AppLockService::instance().updateTimeout(seconds);
}

void AppLockSettingsModel::beginEnable()
{
    if (m_busy) return;
    m_busy = true;
    Q_EMIT changed();
    // The task outlives this call, and the page may be closed meanwhile. The model therefore
    // travels as a QPointer parameter, copied into the coroutine, and is tested after the await
    // before it is touched.
    [](QPointer<AppLockSettingsModel> self) -> QCoro::Task<void> {
        const bool available = co_await AppLockService::instance().secureStoreAvailable();
        if (!self) co_return;
        // Cleared before enableAllowed is emitted, because a handler that calls enableWith
        // directly would otherwise be turned away by the busy check in run.
        self->m_busy = false;
        // Also puts the switch back while no sheet is open.
        Q_EMIT self->changed();
        if (available)
            Q_EMIT self->enableAllowed();
        else
            Q_EMIT self->toast(AppLocalizations::instance().text(QStringLiteral("appLockNoSecretStore")),
                               QStringLiteral("error"));
    }(QPointer<AppLockSettingsModel>(this));
}

void AppLockSettingsModel::enableWith(const QString &pin, int length)
{
    run(true, pin, length, "appLockEnabledToast");
}

void AppLockSettingsModel::changePin(const QString &pin, int length)
{
    run(true, pin, length, "appLockChangedToast");
}

void AppLockSettingsModel::disableWith(const QString &pin)
{
    // The length is 0 because the disable branch of run does not read it.
    run(false, pin, 0, "appLockDisabledToast");
}

// Shared path for the three PIN actions. Changing a PIN is an enable with a new PIN, so it also
// takes the recovery binding step; only the success text differs.
void AppLockSettingsModel::run(bool enable, const QString &pin, int length, const char *okKey)
{
    if (m_busy) return;
    m_busy = true;
    Q_EMIT changed();
    // The PIN and the key are taken by value, since the caller's references may be gone when the
    // coroutine resumes.
    [](QPointer<AppLockSettingsModel> self, bool enable, QString pin, int length, QString okKey) -> QCoro::Task<void> {
        bool ok = true;
        bool noSecretStore = false;
        try {
            if (enable)
                co_await AppLockService::instance().enable(pin, length);
            else
                co_await AppLockService::instance().disable(pin);
        } catch (const std::exception &e) {
            ok = false;
            // Compares the characters, not the pointers. This one message gets its own toast, and
            // other failures get the general text for the action.
            noSecretStore = std::string_view(e.what()) == "no_secret_store";
        }
        // With the model gone the toast is dropped, but the service has already finished the
        // action.
        if (!self) co_return;
        self->m_busy = false;
        if (ok && enable) {
            // The signed-in account becomes the recovery account now that the lock is on.
            if (const auto id = AppLockUnlockModel::currentIdentity())
                AppLockService::instance().bindRecoveryIfUnlocked(id->email, id->uid);
        }
        Q_EMIT self->changed();
        auto &l10n = AppLocalizations::instance();
        if (ok)
            Q_EMIT self->toast(l10n.text(okKey), QStringLiteral("ok"));
        else if (noSecretStore)
            Q_EMIT self->toast(l10n.text(QStringLiteral("appLockNoSecretStore")), QStringLiteral("error"));
        else
            Q_EMIT self->toast(
                l10n.text(enable ? QStringLiteral("appLockRecoveryFailed") : QStringLiteral("appLockWrongPin")),
                QStringLiteral("error"));
    }(QPointer<AppLockSettingsModel>(this), enable, pin, length, QString::fromLatin1(okKey));
}
