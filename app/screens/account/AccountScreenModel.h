#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class CloudBackend;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The account screen: who is signed in and how, e-mail sign-in or account
// creation, password reset, the verification nudge and signing out to a guest.
// Signing in never creates an account: an unknown address is told so.
class AccountScreenModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(bool cloudReady READ cloudReady NOTIFY changed)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY changed)
    Q_PROPERTY(QString signInMethod READ signInMethod NOTIFY changed)
    Q_PROPERTY(QString heroName READ heroName NOTIFY changed)
    Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY changed)
    Q_PROPERTY(bool platformSignInAvailable READ platformSignInAvailable CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool emailFormShown READ emailFormShown WRITE setEmailFormShown NOTIFY changed)
    Q_PROPERTY(bool createMode READ createMode WRITE setCreateMode NOTIFY changed)
    Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool showVerifyBox READ showVerifyBox NOTIFY changed)
    Q_PROPERTY(bool checkingVerification READ checkingVerification NOTIFY changed)
public:
    explicit AccountScreenModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    bool cloudReady() const;
    bool isGuest() const;
    QString signInMethod() const;
    QString heroName() const;
    QString heroSubtitle() const;
    bool platformSignInAvailable() const;
    bool busy() const { return m_busy; }
    QString errorText() const { return m_errorText; }
    bool emailFormShown() const { return m_emailFormShown; }
    void setEmailFormShown(bool shown);
    bool createMode() const { return m_createMode; }
    void setCreateMode(bool create);
    bool passwordHidden() const { return m_passwordHidden; }
    void setPasswordHidden(bool hidden);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool showVerifyBox() const;
    bool checkingVerification() const { return m_checkingVerification; }

    Q_INVOKABLE void clearError();
    Q_INVOKABLE void submitEmail();
    QCoro::Task<void> runEmailSignIn();
    Q_INVOKABLE void forgotPassword();
    QCoro::Task<void> runForgotPassword();
    Q_INVOKABLE void resendVerification();
    Q_INVOKABLE void checkVerification();
    QCoro::Task<void> runCheckVerification();
    // Reads an address still waiting for its check again, saying nothing (at
    // creation and on every return to the foreground).
    void refreshVerificationQuietly();
    // After the user confirmed the sign-out dialog.
    Q_INVOKABLE void signOut();
    QCoro::Task<void> runSignOut();
    Q_INVOKABLE void signInWithApple();
    Q_INVOKABLE void signInWithGoogle();

    // The sentence for an authentication failure code (and its message).
    static QString friendlyAuthError(const QString &code, const QString &message);

Q_SIGNALS:
    void changed();
    // A transient message: `tone` is "success", "partial" or "error".
    void message(const QString &text, const QString &tone);

private:
    CloudBackend &backend() const;
    void setBusy(bool busy);
    void setError(const QString &text);
    void bindAppLockRecovery();

    QPointer<SettingsProvider> m_settings;
    bool m_busy = false;
    QString m_errorText;
    bool m_emailFormShown = false;
    bool m_createMode = false;
    bool m_passwordHidden = true;
    QString m_email;
    QString m_password;
    bool m_checkingVerification = false;
    bool m_quietRefresh = false;
};
