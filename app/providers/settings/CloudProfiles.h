#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/ServerProfile.h"
#include "services/cloudapi/CloudModelInfo.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class RemoteHostMode;
class ServerProfileService;

// The cloud provider registry and the saved server profiles as the settings owner
// uses them: which provider serves a kind, and switching the back-end to a saved
// profile (or saving one and switching to it).
//
// It reaches the owner's record, update and model list only through the steps its
// owner hands it.
class CloudProfiles : public QObject
{
    Q_OBJECT

public:
    // The registry and the profiles, one callable per call. A slot left empty
    // answers nothing and does nothing.
    struct Services {
        std::function<QCoro::Task<void>(bool force)> loadCloudProviders;
        std::function<QList<CloudApiProvider>()> cloudProviders;
        std::function<std::optional<QString>()> activeCloudProviderId;
        std::function<QCoro::Task<void>(std::optional<QString>)> setActiveCloudProvider;
        std::function<QCoro::Task<void>(CloudApiProvider)> saveCloudProvider;
        std::function<QCoro::Task<QList<CloudModelInfo>>(CloudApiProvider)> fetchCloudModelsDetailed;
        std::function<QCoro::Task<QStringList>(CloudApiProvider)> fetchCloudModels;
        std::function<QCoro::Task<void>(AppSettings)> loadServerProfiles;
        // The saved profiles that switching and saving work on (empty: the app's own).
        std::function<ServerProfileService &()> serverProfiles;
    };

    // The settings owner's steps the switches work through.
    struct Owner {
        std::function<const AppSettings &()> settings;
        // The owner's whole-record update; `fromSlot` is the model slot the change leaves.
        std::function<QCoro::Task<void>(AppSettings, std::optional<QString> fromSlot)> update;
        std::function<RemoteHostMode &()> remoteHost;
        // Makes the on-device kind and model agree with the ready models (saved, listeners not told).
        std::function<QCoro::Task<void>()> reconcileOnDeviceSelection;
        std::function<QString()> modelSlotKey;
        std::function<void(std::optional<QString> modelId, QString slot)> rememberSelectedModel;
        std::function<void(std::optional<QString>)> setConnectionError;
        std::function<void()> notify;
        std::function<QCoro::Task<void>()> loadModels;
        // Frees every on-device model (empty: there is none to free).
        std::function<QCoro::Task<void>()> unloadOnDeviceModels;
        std::function<int()> readyLocalModelCount;
    };

    CloudProfiles(Services services, Owner owner, QObject *parent = nullptr);
    ~CloudProfiles() override;

    // ---- The provider registry ----
    QList<CloudApiProvider> providers() const;
    std::optional<QString> activeId() const;
    // The provider the registry marks active, whatever the active back-end kind.
    std::optional<CloudApiProvider> activeProvider() const;
    QCoro::Task<void> setActive(std::optional<QString> id);
    QCoro::Task<void> save(CloudApiProvider provider);
    QCoro::Task<void> load(bool force);
    QCoro::Task<QList<CloudModelInfo>> fetchModelsDetailed(CloudApiProvider provider);
    QCoro::Task<QStringList> fetchModels(CloudApiProvider provider);

    // The provider serving `kind`: the active one when it serves that kind, else
    // the first that does; none for a kind no cloud provider serves.
    static std::optional<CloudApiProvider> resolveFor(const QString &kind, const QList<CloudApiProvider> &providers,
                                                      const std::optional<QString> &activeId);
    static std::optional<CloudApiProvider> resolveForKind(const QString &kind,
                                                          const QList<CloudApiProvider> &providers);
    // The provider serving the record's active kind.
    std::optional<CloudApiProvider> resolve(const AppSettings &settings) const;

    // ---- Server profiles: switching and saving ----
    // The saved server profiles the owner switches between.
    ServerProfileService &serverProfiles() const;
    // The profiles the services name (none: the slot is empty).
    ServerProfileService *namedProfiles() const;
    QCoro::Task<void> loadProfiles(AppSettings settings);
    QCoro::Task<bool> activateServerProfile(QString id);
    QCoro::Task<bool> saveAndActivateServerProfile(ServerProfile profile);
    QCoro::Task<void> activateAppleIntelligence();
    // After the welcome wizard: a saved LM Studio (else Ollama) server becomes the
    // back-end unless an on-device model is ready or the system's model is chosen.
    QCoro::Task<void> preferReadyDesktopServer();

private:
    Services m_services;
    Owner m_owner;
};
