#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/ProviderKind.h"
#include "remote/RemoteConnectionInfo.h"

#include <QMap>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class RemoteAccessService;
class ServerProfileService;

// Remote access and USB mode of the settings owner: entering and leaving the paired
// host's back-ends and the USB cable, the host status the screens show, the health
// check, the direct LAN path and the local addresses kept for the way back.
//
// It keeps the runtime state of the mode (nothing of it is saved) and changes the
// settings record only through the update steps its owner hands it.
class RemoteHostMode : public QObject
{
    Q_OBJECT

public:
    // The process-wide clients the mode reaches; the owner's defaultServices() wires
    // the real ones, tests replace them with fakes.
    struct Services {
        // Hands the relay token and URL (both none while remote access is off) to the
        // process-wide clients.
        std::function<void(std::optional<QString> token, std::optional<QString> relayUrl)> syncRemoteAuthToken;
        std::function<QCoro::Task<void>()> resumeRemoteAccess;
        std::function<void()> stopRemoteHealthCheck;
        std::function<QCoro::Task<void>()> startUsbBridge;
        // Where the USB bridge reads the pairing token its requests carry.
        std::function<void(std::function<QString()>)> setUsbBridgeToken;
        // Calls `onChange` with each change of the cable's state (a computer attached or
        // gone) while `context` lives; the connection ends the subscription.
        std::function<QMetaObject::Connection(QObject *context, std::function<void(bool)> onChange)>
            listenToUsbConnection;
        std::function<bool()> isRemoteHostOnline;
        std::function<bool(ProviderKind kind)> isRemoteBackendReachable;
        std::function<QCoro::Task<void>(std::optional<QString>)> restoreLocalProviderUrls;
        // The USB bridge's stop and whether a Mac is attached (the bridge's owner fills them).
        std::function<QCoro::Task<void>()> stopUsbBridge;
        std::function<bool()> isUsbPeerConnected;
    };

    // The settings owner's steps the mode works through.
    struct Owner {
        std::function<const AppSettings &()> settings;
        // Replaces the record in memory; saving and notifying are the steps below.
        std::function<void(AppSettings)> assign;
        std::function<void()> startSave;
        // Saves now and waits until a write holding the current record has finished.
        std::function<QCoro::Task<void>()> saveAwaited;
        std::function<void()> notify;
        std::function<void(std::optional<QString>)> setConnectionError;
        // The per-server memory of the selected model: the key of the server in use, and
        // the move from the server left (its key and model) to the one in use now.
        std::function<QString()> modelSlotKey;
        std::function<void(QString oldKey, std::optional<QString> oldModel)> swapModelSlot;
        // Hands the current token and relay to the owner's and the process-wide clients.
        std::function<void()> syncAuthToken;
        std::function<QCoro::Task<void>()> loadModels;
        std::function<std::optional<CloudApiProvider>()> resolveCloudProvider;
        std::function<QList<CloudApiProvider>()> cloudProviders;
        std::function<QCoro::Task<void>(std::optional<QString>)> setActiveCloudProvider;
        std::function<QCoro::Task<void>(CloudApiProvider)> saveCloudProvider;
        // Null when the owner keeps no server profiles.
        std::function<ServerProfileService *()> serverProfiles;
    };

    // `services` belongs to the owner and outlives the mode.
    RemoteHostMode(const Services &services, Owner owner, QObject *parent = nullptr);
    ~RemoteHostMode() override;

    RemoteAccessService &remoteAccessService() const { return *m_remoteAccess; }

    // ---- Entering and leaving ----
    QCoro::Task<void> activateRemoteAccess(RemoteConnectionInfo info);
    QCoro::Task<void> reactivateRemoteAccess();
    QCoro::Task<void> deactivateRemoteAccess();
    QCoro::Task<void> clearRemoteAccess();
    QCoro::Task<void> activatePairedHome();
    QCoro::Task<void> switchRemoteBackend(QString kind);
    QCoro::Task<void> activateUsbMode();
    QCoro::Task<void> deactivateUsbMode();
    QCoro::Task<void> removeUsbServerProfile();
    // Start-up: brings back a USB mode left on (a bridge that fails to start turns it off).
    QCoro::Task<void> resumeUsbModeAtLaunch();
    QCoro::Task<void> restoreLocalProviderUrls(std::optional<QString> savedCloudBaseUrl);

    // ---- Background and return ----
    void onAppPaused();
    QCoro::Task<void> onAppResumed();

    // ---- Host status ----
    QCoro::Task<void> refreshRemoteHostStatus();
    // The chat back-end the relay's requests name: the active kind when a host can
    // offer it, else the host's LM Studio.
    ProviderKind remoteBackendKind() const;
    bool isRemoteBackendReachable(ProviderKind kind) const;
    // The host's Kokoro speech server (a speech engine, not a chat back-end).
    bool isRemoteKokoroReachable() const;
    QString remoteHostLocationTitle() const;
    bool isRemoteHostOnline() const;
    std::optional<QString> remoteHostStatusError() const { return _remoteHostStatusError; }
    std::optional<QString> remoteHostPlatform() const { return _remoteHostPlatform; }
    bool remoteHostKokoroReady() const { return _remoteHostKokoroReady; }
    bool isUsbPeerConnected() const;
    int remoteHealthFailures() const { return _remoteHealthFailures; }
    // The paired host's back ends a model picker offers now (RemoteHostBackends::visibleOf).
    QStringList visibleRemoteBackends() const;
    // The " via ..." label of the paired host's connection.
    QString remoteTransportLabel() const;
    // Remote access still runs through the older hosted relay.
    bool isUsingLegacyRelay() const { return isUsingLegacyRelay(settings()); }
    static bool isUsingLegacyRelay(const AppSettings &settings);

private:
    const AppSettings &settings() const { return m_owner.settings(); }
    bool _isRelayLikeUrl(const QString &url) const;
    QCoro::Task<void> _bindRelayLocalProvider(QString kind, QString relayUrl);
    // Turns the stored pairing on again: the record is active at `relay`, the model
    // remembered for that server comes back and the clients get the token and the LAN path.
    void _enterStoredRemoteMode(const QString &relay);
    void _applyHostStatus(const std::optional<QString> &error, bool online, bool kokoroReady,
                          const std::optional<QString> &platform, const QMap<QString, bool> &reachability);
    void _syncLanPath();
    QCoro::Task<void> _resumeRemoteAccess();
    void _listenToHealthStatus();
    void _cancelHealthListener();
    void _onHealthStatus(bool connected);
    QCoro::Task<void> _refreshActiveRemoteConnection(QString relayUrl, QString token);
    void _startRemoteHealth(const QString &relayUrl, const QString &token);
    QCoro::Task<void> _reloadModelsQuietly();
    void _listenToUsbConnection();
    // Hands the USB bridge the owner's stored pairing token, read when each request goes.
    void _installUsbBridgeToken();

    const Services &m_services;
    Owner m_owner;
    std::unique_ptr<RemoteAccessService> m_remoteAccess;
    bool m_isAppPaused = false;
    bool _remoteHostOnline = false;
    std::optional<QString> _remoteHostStatusError;
    QMap<QString, bool> _remoteBackendReachable;
    std::optional<QString> _remoteHostPlatform;
    bool _remoteHostKokoroReady = false;
    QMetaObject::Connection _remoteStatusListener;
    QMetaObject::Connection _usbConnectionSubscription;
    int _remoteHealthFailures = 0;
};
