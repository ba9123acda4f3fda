#pragma once

#include "models/CloudApiProvider.h"
#include "models/ServerProfile.h"

#include <QList>
#include <QObject>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

struct AppSettings;

// Keeps the saved server profiles and which one is active: builds the first list
// from the older single-server settings, keeps it free of duplicates, and stores it
// under "server_profiles_v1" through the secret store (API keys and headers go to the
// secure store, never into the preferences file).
class ServerProfileService : public QObject
{
    Q_OBJECT

public:
    // Where the list lives. The defaults use the secret store and the preferences;
    // tests pass their own.
    struct Storage {
        std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>(QString key)> loadList;
        std::function<QCoro::Task<void>(QString key, nlohmann::ordered_json list)> saveList;
        std::function<std::optional<QString>(QString key)> readString;
        std::function<void(QString key, std::optional<QString> value)> writeString;
    };
    static Storage defaultStorage();

    static inline const QString kProfilesKey = QStringLiteral("server_profiles_v1");
    static inline const QString kActiveIdKey = QStringLiteral("server_profile_active_id");
    static inline const QString kMigratedKey = QStringLiteral("server_profiles_v1_migrated");

    explicit ServerProfileService(Storage storage = defaultStorage(), QObject *parent = nullptr);
    static ServerProfileService &instance();

    std::optional<QString> activeId;
    bool isLoaded = false;

    // Start-up load, migration and repair; always persists and notifies.
    QCoro::Task<void> load(AppSettings settings, QList<CloudApiProvider> cloudProviders,
                           std::optional<QString> activeCloudProviderId);
    QList<ServerProfile> profiles() const { return m_profiles; }
    std::optional<ServerProfile> activeProfile() const;
    std::optional<ServerProfile> byId(const QString &id) const;
    QCoro::Task<ServerProfile> upsert(ServerProfile profile);
    QCoro::Task<std::optional<ServerProfile>> markActive(QString id);
    QCoro::Task<void> rename(QString id, QString name);
    QCoro::Task<void> deleteProfile(QString id);
    QCoro::Task<ServerProfile> ensureUsbProfile();
    QList<ServerProfile> recent();
    std::optional<ServerProfile> findDuplicateOf(const ServerProfile &candidate) const;

    static QString normalizeServerUrl(const std::optional<QString> &url);
    // Host names of the relay and connect services; an address holding one of them
    // is not a server of its own.
    static const QStringList &relayServiceMarkers();

Q_SIGNALS:
    void changed();

private:
    static QString _identityKey(const ServerProfile &profile);
    bool _dedupeProfiles();
    void _ensureOnDevice();
    QList<ServerProfile> _migrateFromLegacy(const AppSettings &settings, const QList<CloudApiProvider> &providers);
    std::optional<QString> _inferActiveId(const AppSettings &settings, const QList<CloudApiProvider> &providers,
                                          const std::optional<QString> &activeCloudProviderId) const;
    QCoro::Task<void> _persist();

    Storage m_storage;
    QList<ServerProfile> m_profiles;
};
