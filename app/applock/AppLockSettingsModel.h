#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The app-lock settings page: the switch, the relock time, the PIN length, the
// recovery account line. The sheets hand their results to enableWith, disableWith
// and changePin, which tell the outcome through a toast.
class AppLockSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(int pinLength READ pinLength NOTIFY changed)
    Q_PROPERTY(int timeoutSeconds READ timeoutSeconds NOTIFY changed)
    Q_PROPERTY(QString timeoutLabel READ timeoutLabel NOTIFY changed)
    Q_PROPERTY(QString pinLengthLabel READ pinLengthLabel NOTIFY changed)
    Q_PROPERTY(QVariantList timeoutChoices READ timeoutChoices CONSTANT)
    Q_PROPERTY(QString recoverySubtitle READ recoverySubtitle NOTIFY changed)
    Q_PROPERTY(bool showReinstallWarning READ showReinstallWarning NOTIFY changed)
    Q_PROPERTY(bool biometricsAvailable READ biometricsAvailable NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit AppLockSettingsModel(QObject *parent = nullptr);

    bool isEnabled() const;
    int pinLength() const;
    int timeoutSeconds() const;
    QString timeoutLabel() const { return labelForTimeout(timeoutSeconds()); }
    QString pinLengthLabel() const;
    QVariantList timeoutChoices() const;
    QString recoverySubtitle() const;
    bool showReinstallWarning() const;
    bool biometricsAvailable() const { return false; }
    bool busy() const { return m_busy; }

    static QString labelForTimeout(int seconds);

    Q_INVOKABLE void setTimeout(int seconds);
    // The switch turned on: asks the secure store first; `enableAllowed` opens
    // the PIN sheet, or a toast says why the lock cannot be turned on.
    Q_INVOKABLE void beginEnable();
    Q_INVOKABLE void enableWith(const QString &pin, int length);
    Q_INVOKABLE void disableWith(const QString &pin);
    Q_INVOKABLE void changePin(const QString &pin, int length);

Q_SIGNALS:
    void changed();
    // The short result of an action, for the toast ("ok" or "error").
    void toast(const QString &message, const QString &kind);
    void enableAllowed();

private:
    void run(bool enable, const QString &pin, int length, const char *okKey);
    bool m_busy = false;
};
