#pragma once

#include "applock/AppLockPinEntry.h"
#include "applock/AppLockRecovery.h"

#include <QTimer>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The unlock overlay's state: PIN entry with the lockout countdown, "Forgot PIN?"
// by the recovery status, and the new PIN under a recovery grant. Created each
// time the gate shows the overlay, so every appearance starts at the PIN step.
class AppLockUnlockModel : public AppLockPinEntry
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool showSignIn READ showSignIn NOTIFY changed)
    Q_PROPERTY(bool showLengthChoice READ showLengthChoice NOTIFY changed)
    Q_PROPERTY(bool lockoutActive READ lockoutActive NOTIFY changed)
    Q_PROPERTY(bool verifierUnreadable READ verifierUnreadable NOTIFY changed)
    // The start still waits for the keyring: the lock shows, the keypad waits.
    Q_PROPERTY(bool verifierReading READ verifierReading NOTIFY changed)
    // The recover step asks for the account's password (an e-mail account).
    Q_PROPERTY(bool showPassword READ showPassword NOTIFY changed)
    // The sign-in step's failure line.
    Q_PROPERTY(QString signInError READ signInError NOTIFY changed)
public:
    enum class Step { pin, signIn, recover, newPin };

    explicit AppLockUnlockModel(QObject *parent = nullptr);

    int length() const override;
    bool inputEnabled() const override;
    bool error() const override;
    QString title() const override;
    QString subtitle() const override;

    QString step() const;
    Step stepValue() const { return m_step; }
    bool busy() const { return m_busy; }
    QString hint() const;
    bool showSignIn() const;
    bool showLengthChoice() const { return m_step == Step::newPin && !m_newPin.confirming; }
    bool lockoutActive() const;
    // The PIN cannot be checked (no secure store answers): the lock stays and
    // says how to get the keyring back; "Try again" asks the store once more.
    bool verifierUnreadable() const;
    bool verifierReading() const;
    // Asks the keyring itself again and says what it did (answers now, or
    // still does not) in the subtitle.
    Q_INVOKABLE void retryKeyring();

    bool showPassword() const;
    QString signInError() const { return m_signInError.value_or(QString()); }
    // The sign-in step: an existing e-mail account of the cloud back-end (never
    // a new one); a recovery under way goes on once it succeeded.
    Q_INVOKABLE void signIn(const QString &email, const QString &password);
    // The recover step: the signed-in account's password again; success leads
    // to the new PIN.
    Q_INVOKABLE void reauthenticate(const QString &password);
    Q_INVOKABLE void openSignIn();

    Q_INVOKABLE void forgotPin();
    Q_INVOKABLE void backToPin();
    Q_INVOKABLE void chooseLength(int length);

    // The signed-in cloud account as the lock sees it: the cloud back-end's
    // account layer unless a test sets another source.
    using IdentitySource = std::function<std::optional<AppLockRecoveryIdentity>()>;
    static void setIdentitySource(IdentitySource source);
    static std::optional<AppLockRecoveryIdentity> currentIdentity();

protected:
    void valueEdited(const QString &value) override;

private:
    void submit(const QString &pin);
    void recoverByPassword();
    QCoro::Task<void> runSignIn(QString email, QString password);
    QCoro::Task<void> runReauthenticate(QString password);
    void enterNewPin();
    void finishNewPin(const QString &pin);
    void tick();
    std::optional<AppLockRecoveryIdentity> identity() const { return currentIdentity(); }
    QString boundEmailLabel() const;
    AppLockRecoveryStatus recoveryStatus() const;
    void setStep(Step step);

    Step m_step = Step::pin;
    bool m_showError = false;
    bool m_busy = false;
    std::optional<QString> m_message;
    // What the last "Try again" found, until a digit is typed.
    std::optional<QString> m_keyringNote;
    bool m_signedInHere = false;
    bool m_resumeRecoveryAfterSignIn = false;
    std::optional<QString> m_signInError;
    bool m_reauthenticated = false;
    AppLockNewPinSteps m_newPin;
    int m_newPinLength = 4;
    bool m_wasLockedOut = false;
    QTimer m_ticker;
};
