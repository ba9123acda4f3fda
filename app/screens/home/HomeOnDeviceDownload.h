#pragma once

#include "screens/ScreenServices.h"
#include "services/ondevice/models/LocalModelEntry.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class LocalModelDownloadService;
class SettingsProvider;
Q_MOC_INCLUDE("providers/settings/SettingsProvider.h")

// The empty home while an on-device back-end has no ready model: the prompt to
// download one, or the first download's progress with its speed and a retry.
// Follows the on-device model store.
class HomeOnDeviceDownload : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SettingsProvider *settingsProvider READ settingsProvider WRITE setSettingsProvider NOTIFY changed)
    Q_PROPERTY(ScreenServices *services READ services WRITE setServices NOTIFY changed)
    Q_PROPERTY(bool needsModel READ needsModel NOTIFY changed)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
    Q_PROPERTY(bool showPrompt READ showPrompt NOTIFY changed)
    Q_PROPERTY(QVariantMap waiting READ waiting NOTIFY changed)
public:
    static constexpr int kSpeedHoldMs = 2000;

    explicit HomeOnDeviceDownload(QObject *parent = nullptr);

    SettingsProvider *settingsProvider() const;
    void setSettingsProvider(SettingsProvider *settings);
    ScreenServices *services() const { return m_services; }
    void setServices(ScreenServices *services);

    bool needsModel() const;
    bool showProgress() const { return needsModel() && downloadInFlight(store()); }
    bool showPrompt() const { return needsModel() && !downloadInFlight(store()); }
    // {hasEntry, name, statusText, failed, progress, indeterminate}
    QVariantMap waiting() const;
    // Starts the shown model's download again.
    Q_INVOKABLE void retry();

    // The store's rules, shared with the home screen's readiness check (no store: nothing stored).
    static bool hasReadyModel(const LocalModelDownloadService *store);
    // Some stored model is downloading or failed.
    static bool downloadInFlight(const LocalModelDownloadService *store);
    // The first downloading entry, else the first failed one.
    static std::optional<LocalModelEntry> firstWaitEntry(const LocalModelDownloadService *store);

    // The speed text: a reading of 0 keeps the last speed for up to two seconds.
    QString speedLabel(qint64 bytesPerSecond) const;
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void changed();

private:
    LocalModelDownloadService *store() const;

    QPointer<SettingsProvider> m_settings;
    QPointer<ScreenServices> m_services;
    QMetaObject::Connection m_storeConnection;
    std::function<QDateTime()> m_clock;
    mutable std::optional<qint64> m_lastSpeed;
    mutable QDateTime m_lastSpeedAt;
};
