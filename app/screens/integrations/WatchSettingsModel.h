#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SettingsProvider;

// The companion watch page: two switches on the settings owner.
class WatchSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(bool showPersonas READ showPersonas NOTIFY changed)
    Q_PROPERTY(bool assistantInBubble READ assistantInBubble NOTIFY changed)
public:
    explicit WatchSettingsModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *provider);
    bool showPersonas() const;
    bool assistantInBubble() const;

    Q_INVOKABLE void setShowPersonas(bool on);
    Q_INVOKABLE void setAssistantInBubble(bool on);

Q_SIGNALS:
    void changed();

private:
    // Would hand the settings to the watch; this build has no watch connection.
    void pushToWatch() {}

    QPointer<SettingsProvider> m_settings;
    QMetaObject::Connection m_connection;
};
