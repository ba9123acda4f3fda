#pragma once

#include "desktop/homehost/proxy/DesktopRelayBackends.h"
#include "models/AppSettings.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DesktopKokoroServer;
class DesktopLanServer;
class DesktopLanProxyHandler;
class DesktopRelayClient;
class DesktopRequestProxy;
class DesktopRuntimeManager;
class DesktopTrayService;
class DesktopUsbBridge;
class LocalModelDownloadService;
class Preferences;
class SecretStore;

// The state of one local service the home host shares.
enum class DesktopServiceState { unknown, checking, online, offline, disabled };

// One row of the home host's service list.
struct DesktopServiceStatus {
    QString id;
    QString label;
    DesktopServiceState state = DesktopServiceState::unknown;
    std::optional<QString> detail;
    // Serves although not online: the built-in runtime starts on the first
    // request, the speech server is shared.
    bool startsOnDemand = false;
    // The built-in runtime has no model to serve.
    bool needsModel = false;
    bool operator==(const DesktopServiceStatus &) const = default;
};

// "Share with phone": the sharing switch, the session credentials that pair
// phones with this computer, which back-ends phones may use, and the
// transports that carry their requests (the LAN HTTPS server, the relay when
// one is configured) into the one request proxy. One instance per process;
// screens, the diagnostics tab and the tray read it and call its operations.
//
// The credentials live only in the secure store. Plain copies an older build
// left in the preferences or in "desktop_host_session.json" are moved there
// and deleted. Without a keyring they last for this run only.
class DesktopHostService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kProtocolVersion = "2.1.0";
    static constexpr const char *kMinAppVersion = "1.8.0";
    static constexpr const char *kPlatform = "linux";
    static constexpr int kPortCheckMs = 900;
    static constexpr int kWakeDelayMs = 2000;
    static constexpr const char *kSessionFileName = "desktop_host_session.json";

    // What the service works with; anything left null is the process-wide one.
    struct Components {
        Preferences *prefs = nullptr;
        SecretStore *secrets = nullptr;
        DesktopTrayService *tray = nullptr;
        DesktopLanServer *lan = nullptr;
        DesktopRequestProxy *proxy = nullptr;
        DesktopRuntimeManager *runtime = nullptr;
        LocalModelDownloadService *models = nullptr;
        DesktopKokoroServer *kokoro = nullptr;
        DesktopRelayClient *relay = nullptr;
        DesktopUsbBridge *usb = nullptr;
        // The folder of "desktop_host_session.json"; the support folder when empty.
        QString supportDir;
    };

    static DesktopHostService &instance();
    static std::unique_ptr<DesktopHostService> create(Components components);
    ~DesktopHostService() override;

    // ---- operations
    QCoro::Task<void> ensureLoaded();
    QCoro::Task<void> setEnabled(bool enabled);
    QCoro::Task<void> rotateSession();
    QCoro::Task<void> reconnectRelay(bool force = true);
    QCoro::Task<void> onAppResumed(bool force);
    QCoro::Task<void> onSystemWake();
    QCoro::Task<void> probeServices();
    QCoro::Task<void> setAdvertiseBuiltin(bool value);
    QCoro::Task<void> setAdvertiseLmStudio(bool value);
    QCoro::Task<void> setAdvertiseOllama(bool value);
    QCoro::Task<void> setAdvertiseOmlx(bool value);
    QCoro::Task<void> setAdvertiseJan(bool value);
    QCoro::Task<void> setAdvertiseUnsloth(bool value);
    QCoro::Task<void> setA1111Url(QString text);
    QCoro::Task<void> setComfyUiUrl(QString text);
    QCoro::Task<void> setKokoroEnabled(bool value);
    QCoro::Task<void> setUsbEnabled(bool value);
    QCoro::Task<void> setKeepAwake(bool value);
    QCoro::Task<void> setLaunchAtLogin(bool value);
    QCoro::Task<void> refreshLaunchAtLogin();
    void syncFromAppSettings(const AppSettings &settings);
    // Starts the speech server on kokoroPort; true when it listens.
    QCoro::Task<bool> _ensureKokoroServer();

    // ---- pairing
    nlohmann::ordered_json buildQrPayload() const;
    QString buildQrPayloadJson() const;
    // Where phones send requests: the relay's "/s/<session>" address, or with
    // no relay configured the first LAN address with that path.
    std::optional<QString> phoneUrl() const;
    std::optional<QString> pairingUrl() const;
    // The form encoding of the pairing link's fragment.
    static QString formEncode(const QString &text);

    // ---- built-in model
    QCoro::Task<std::optional<QString>> _resolveBuiltinModelPath();
    QCoro::Task<QStringList> listBuiltinModelPaths();
    // A model entry's GGUF file: the path itself, or the first GGUF in its
    // folder that is not a vision projector.
    static std::optional<QString> _ggufPathFromEntry(const std::optional<QString> &localPath);

    // ---- state
    bool isLoaded() const { return m_loaded; }
    bool enabled() const { return m_enabled; }
    bool sharingEnabled() const { return m_enabled; }
    std::optional<QString> sessionId() const { return m_sessionId; }
    std::optional<QString> authToken() const { return m_authToken; }
    std::optional<QString> encryptionKey() const { return m_encryptionKey; }
    bool advertiseBuiltin() const { return m_advertiseBuiltin; }
    bool advertiseLmStudio() const { return m_advertiseLmStudio; }
    bool advertiseOllama() const { return m_advertiseOllama; }
    bool advertiseOmlx() const { return m_advertiseOmlx; }
    bool advertiseJan() const { return m_advertiseJan; }
    bool advertiseUnsloth() const { return m_advertiseUnsloth; }
    QString a1111Host() const { return m_a1111Host; }
    int a1111Port() const { return m_a1111Port; }
    QString comfyUiHost() const { return m_comfyUiHost; }
    int comfyUiPort() const { return m_comfyUiPort; }
    bool kokoroEnabled() const { return m_kokoroEnabled; }
    QString kokoroHost() const { return m_kokoroHost; }
    int kokoroPort() const { return m_kokoroPort; }
    bool usbEnabled() const { return m_usbEnabled; }
    bool keepAwake() const { return m_keepAwake; }
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    QString launchAtLoginState() const { return m_launchAtLoginState; }
    bool launchAtLoginSupported() const { return m_launchAtLoginState != QLatin1String("unsupported"); }
    bool launchAtLogin() const;
    QList<DesktopServiceStatus> services() const { return m_services; }
    bool isProbing() const { return m_probing; }
    bool builtinModelAvailable() const { return m_builtinModelAvailable; }
    bool builtinBinaryAvailable() const { return m_builtinBinaryAvailable; }

    QString a1111Url() const { return formatHostPort(m_a1111Host, m_a1111Port); }
    QString comfyUiUrl() const { return formatHostPort(m_comfyUiHost, m_comfyUiPort); }
    QString kokoroUrl() const { return formatHostPort(m_kokoroHost, m_kokoroPort); }
    QStringList lanUrls() const;
    std::optional<QString> lanFingerprint() const;
    std::optional<QString> lanStatusLine() const;
    bool isLanListening() const;

    // Whether a relay address is configured; without one phones connect
    // directly over the local network.
    bool relayConfigured() const { return !m_relayUrl.isEmpty(); }
    bool isRelayConnecting() const;
    bool isRelayConnected() const;
    // A phone can reach this computer now: the relay is connected, or with no
    // relay configured the LAN server listens.
    bool isReachable() const;
    // Whether usbmuxd answered; nothing before the first check.
    std::optional<bool> usbAvailable() const;
    bool isUsbAvailable() const { return usbAvailable().value_or(true); }
    std::optional<QString> usbLastError() const;
    bool isUsbPeerConnected() const;
    bool isUsbRunning() const;
    bool isKokoroServerRunning() const;
    std::optional<QString> kokoroServerError() const;
    // The credentials could not reach the secure store: phones pair again
    // after a restart.
    bool credentialsEphemeral() const { return m_credentialsEphemeral; }

    // The record phones' requests are answered with, made anew on each call.
    DesktopRelayBackends _currentBackends() const;
    QMap<QString, bool> _reachableMap() const;
    QList<DesktopServiceStatus>
    _buildServiceList(const std::optional<QMap<QString, DesktopServiceState>> &results) const;

    // Tests: how a port is checked, and the relay address.
    using PortCheck = std::function<QCoro::Task<bool>(QString host, int port)>;
    void setPortCheckForTesting(PortCheck check) { m_portCheck = std::move(check); }
    void setRelayUrlForTesting(const QString &url) { m_relayUrl = url; }
    void setWakeDelayForTesting(int ms) { m_wakeDelayMs = ms; }
    // A connect test of the address: true when a TCP connection is made within 900 ms.
    static QCoro::Task<bool> _isPortOpen(QString host, int port, QObject *owner = nullptr);

Q_SIGNALS:
    void changed();

private:
    explicit DesktopHostService(Components components);

    QCoro::Task<void> _load();
    QCoro::Task<std::optional<QString>> _loadCredential(QString key, const QJsonObject &file, QString fileMember,
                                                        bool *fromPlain);
    QCoro::Task<void> _persistSession();
    QCoro::Task<void> _ensureSession();
    QCoro::Task<void> _connectRelay();
    QCoro::Task<void> _startLan();
    QCoro::Task<void> _probeOnce();
    QCoro::Task<void> _checkBuiltin();
    QCoro::Task<void> _checkPort(QString key, QString host, int port);
    QCoro::Task<void> _checkKokoro();
    QCoro::Task<void> _wake();
    QCoro::Task<void> _autoEnable();
    QCoro::Task<void> _ensureBuiltinRunningIfReady();
    void _saveBool(const char *suffix, bool value);
    void _persistImageTts();
    void _syncBackendFlags();
    void _applySleepAssertion();
    void _refreshTray();
    void _onRelayChanged();
    void _onLanChanged();
    void _onRuntimeChanged();
    void _onLocalModelsChanged();
    QString _readySignature() const;
    QCoro::Task<void> _setAdvertise(bool *flag, const char *suffix, bool value);
    QString _sessionFile() const;

    Components m_components;
    std::shared_ptr<DesktopLanProxyHandler> m_lanHandler;
    std::shared_ptr<DesktopLanProxyHandler> m_relayHandler;

    bool m_loaded = false;
    bool m_loading = false;
    bool m_autoEnabling = false;
    bool m_listenersAttached = false;
    bool m_wakeRunning = false;
    bool m_lastPreventSleep = false;
    bool m_credentialsEphemeral = false;
    std::optional<AppSettings> m_settings;

    bool m_enabled = false;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_authToken;
    std::optional<QString> m_encryptionKey;
    bool m_advertiseBuiltin = true;
    bool m_advertiseLmStudio = true;
    bool m_advertiseOllama = false;
    bool m_advertiseOmlx = false;
    bool m_advertiseJan = false;
    bool m_advertiseUnsloth = false;
    QString m_a1111Host;
    int m_a1111Port = 7860;
    QString m_comfyUiHost;
    int m_comfyUiPort = 8188;
    bool m_kokoroEnabled = true;
    QString m_kokoroHost = QStringLiteral("127.0.0.1");
    int m_kokoroPort = 9998;
    bool m_usbEnabled = true;
    bool m_keepAwake = true;
    std::optional<QString> m_statusMessage;
    QString m_launchAtLoginState = QStringLiteral("unsupported");
    QList<DesktopServiceStatus> m_services;

    bool m_probing = false;
    bool m_probeAgain = false;
    std::optional<QMap<QString, DesktopServiceState>> m_lastResults;
    QMap<QString, DesktopServiceState> m_pendingResults;
    bool m_builtinModelAvailable = false;
    bool m_builtinBinaryAvailable = false;
    bool m_lastRuntimeRunning = false;
    bool m_lastRuntimeLoading = false;
    QString m_modelSignature;

    QString m_relayUrl;
    PortCheck m_portCheck;
    int m_wakeDelayMs = kWakeDelayMs;
};
