#pragma once

#include "models/ServerProfile.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class SettingsProvider;
class ServerProfileService;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The saved servers as the settings hub's servers section and the servers
// screen show them: which one is active, switching, renaming, deleting, and the
// "Test servers" probe of every listed server at once.
class ServersModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    // The hub's section: on-device, up to three recent servers, "more", "add".
    // {type, id, icon, title, subtitle, active, probe (-1 untested, 0, 1), editable, deletable}
    Q_PROPERTY(QVariantList sectionRows READ sectionRows NOTIFY changed)
    // Every saved profile: {id, icon, title, subtitle, active, canRename, editLabel, canDelete}
    Q_PROPERTY(QVariantList allRows READ allRows NOTIFY changed)
    Q_PROPERTY(bool probing READ probing NOTIFY changed)
    Q_PROPERTY(bool remoteActive READ remoteActive NOTIFY changed)
public:
    explicit ServersModel(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);

    QVariantList sectionRows() const;
    QVariantList allRows() const;
    bool probing() const { return m_probing; }
    bool remoteActive() const;
    bool isActive(const ServerProfile &profile) const;
    QHash<QString, bool> probeResults() const { return m_probeResults; }

    // Switches to a saved server; says so when the switch was refused.
    Q_INVOKABLE void activate(const QString &id);
    QCoro::Task<bool> runActivate(QString id);
    // What the connect sheet opens with to edit a profile: {target, id}; empty
    // for the on-device profile (its engine) and USB.
    Q_INVOKABLE QVariantMap editTarget(const QString &id) const;
    // The on-device server (its "Engine" opens the engine sheet).
    Q_INVOKABLE bool isOnDevice(const QString &id) const;
    Q_INVOKABLE void rename(const QString &id, const QString &name);
    QCoro::Task<void> runRename(QString id, QString name);
    Q_INVOKABLE QString deleteConfirmationText(const QString &id) const;
    // The question of the settings' servers section before it deletes the
    // cable's profile (there the way back is "Add Server").
    Q_INVOKABLE QString usbDeleteConfirmationText(const QString &id) const;
    Q_INVOKABLE void deleteServer(const QString &id);
    QCoro::Task<void> runDelete(QString id);
    Q_INVOKABLE void probeAll();
    QCoro::Task<void> runProbeAll();

    static QString iconFor(const ServerProfile &profile);

Q_SIGNALS:
    void changed();
    // A transient message: `tone` is "success", "partial" or "error".
    void message(const QString &text, const QString &tone);

private:
    ServerProfileService *profiles() const;
    QCoro::Task<bool> probe(ServerProfile profile);
    QString onDeviceSubtitle() const;

    QPointer<SettingsProvider> m_settings;
    QPointer<ServerProfileService> m_profilesSource;
    QHash<QString, bool> m_probeResults;
    bool m_probing = false;
};
