#pragma once

#include "pro/applock/AppLockPinEntry.h"
#include "pro/applock/AppLockRecovery.h"

#include <QTimer>
#include <functional>
#include <optional>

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
    // The PIN cannot be checked (no secure store answers); the overlay offers
    // turning the lock off instead of refusing every PIN.
    bool verifierUnreadable() const;

    Q_INVOKABLE void turnOffLock();

    Q_INVOKABLE void forgotPin();
    Q_INVOKABLE void backToPin();
    Q_INVOKABLE void chooseLength(int length);

    // The signed-in cloud account as the lock sees it; none until an account layer
    // is plugged in (tests and the account screen set it).
    using IdentitySource = std::function<std::optional<AppLockRecoveryIdentity>()>;
    static void setIdentitySource(IdentitySource source);
    static std::optional<AppLockRecoveryIdentity> currentIdentity();

protected:
    void valueEdited(const QString &value) override;

private:
    void submit(const QString &pin);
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
    bool m_signedInHere = false;
    bool m_reauthenticated = false;
    AppLockNewPinSteps m_newPin;
    int m_newPinLength = 4;
    bool m_wasLockedOut = false;
    QTimer m_ticker;
};
