#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// After start-up, once per run: a user past the welcome wizard who has no
// working model is offered the get-started dialog, the "Choose a provider"
// dialog, or the help for the connection error, first match wins.
class ProviderGuidance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
public:
    explicit ProviderGuidance(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);
    bool shown() const { return m_shown; }
    // The start's model store has been read and the one dialog (if any) asked
    // for: nothing more comes from this run.
    bool decided() const { return m_decided; }
    // A dialog was asked for (offline, the network banner speaks instead).
    bool dialogRequested() const { return m_dialogRequested; }

    // Called when the splash has ended and the settings are loaded.
    Q_INVOKABLE void start();
    QCoro::Task<void> run();

Q_SIGNALS:
    void changed();
    void getStartedRequested();
    void chooseProviderRequested();
    // SetupHelpContent's map.
    void helpRequested(const QVariantMap &help);
    void connectionFailedRequested(const QString &message);

private:
    void showConnectionErrorPopup();

    QPointer<SettingsProvider> m_settings;
    bool m_started = false;
    bool m_shown = false;
    bool m_decided = false;
    bool m_dialogRequested = false;
};
