#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class SettingsProvider;

// The on/off switch of remote access once a pairing exists: turning it on
// re-enters remote access and tests the host, turning it off leaves remote
// access and keeps the pairing. One toggle at a time; the outcome goes to the
// snack bar through `message`.
class RemoteAccessSwitchModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY
                   settingsProviderChanged)
    Q_PROPERTY(bool on READ on NOTIFY changed)
    Q_PROPERTY(bool paired READ paired NOTIFY changed)
    Q_PROPERTY(bool toggling READ toggling NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
public:
    explicit RemoteAccessSwitchModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);

    bool on() const;
    bool paired() const;
    bool toggling() const { return m_toggling; }
    QString subtitle() const;

    static bool isPaired(const SettingsProvider &settings);
    static QString subtitleFor(bool on);

    Q_INVOKABLE void toggle(bool value);
    QCoro::Task<void> runToggle(bool value);

Q_SIGNALS:
    void settingsProviderChanged();
    void changed();
    void message(const QString &text);
    void toggleFinished();

private:
    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_connection;
    bool m_toggling = false;
};
