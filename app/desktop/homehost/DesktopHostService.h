#pragma once

#include "desktop/homehost/DesktopHostBackends.h"
#include "desktop/homehost/DesktopHostProbe.h"
#include "desktop/homehost/DesktopHostSession.h"
#include "desktop/homehost/DesktopHostTransports.h"
#include "desktop/homehost/proxy/DesktopRelayBackends.h"
#include "models/AppSettings.h"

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
class DesktopRelayClient;
class DesktopRequestProxy;
class DesktopRuntimeManager;
class DesktopTrayService;
class DesktopUsbBridge;
class LocalModelDownloadService;
class Preferences;
class SecretStore;

// "Share with phone": the sharing switch over the session credentials that
// pair phones with this computer (DesktopHostSession), the back-ends phones
// may use (DesktopHostBackends, checked by DesktopHostProbe) and the
// transports that carry their requests into the one request proxy
// (DesktopHostTransports). One instance per process; screens, the
// diagnostics tab and the tray read it and call its operations.
class DesktopHostService : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kProtocolVersion = "2.1.0";
    static constexpr const char *kMinAppVersion = "1.8.0";
    static constexpr const char *kPlatform = "linux";
    static constexpr int kPortCheckMs = DesktopHostProbe::kPortCheckMs;
    static constexpr int kWakeDelayMs = 2000;
    static constexpr const char *kSessionFileName = DesktopHostSession::kSessionFileName;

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
    void syncFromAppSettings(const AppSettings &settings) { m_backends.syncFromAppSettings(settings); }
    // Starts the speech server on kokoroPort; true when it listens.
    QCoro::Task<bool> _ensureKokoroServer() { return m_backends.ensureSpeechServer(); }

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
    QCoro::Task<std::optional<QString>> _resolveBuiltinModelPath() { return m_backends.resolveBuiltinModelPath(); }
    QCoro::Task<QStringList> listBuiltinModelPaths() { return m_backends.listBuiltinModelPaths(); }
    // A model entry's GGUF file: the path itself, or the first GGUF in its
    // folder that is not a vision projector.
    static std::optional<QString> _ggufPathFromEntry(const std::optional<QString> &localPath)
    {
        return DesktopHostBackends::ggufPathFromEntry(localPath);
    }

    // ---- state
    bool isLoaded() const { return m_loaded; }
    bool enabled() const { return m_enabled; }
    bool sharingEnabled() const { return m_enabled; }
    std::optional<QString> sessionId() const { return m_session.sessionId(); }
    std::optional<QString> authToken() const { return m_session.authToken(); }
    std::optional<QString> encryptionKey() const { return m_session.encryptionKey(); }
    bool advertiseBuiltin() const { return m_backends.advertiseBuiltin(); }
    bool advertiseLmStudio() const { return m_backends.advertiseLmStudio(); }
    bool advertiseOllama() const { return m_backends.advertiseOllama(); }
    bool advertiseOmlx() const { return m_backends.advertiseOmlx(); }
    bool advertiseJan() const { return m_backends.advertiseJan(); }
    bool advertiseUnsloth() const { return m_backends.advertiseUnsloth(); }
    QString a1111Host() const { return m_backends.a1111Host(); }
    int a1111Port() const { return m_backends.a1111Port(); }
    QString comfyUiHost() const { return m_backends.comfyUiHost(); }
    int comfyUiPort() const { return m_backends.comfyUiPort(); }
    bool kokoroEnabled() const { return m_backends.kokoroEnabled(); }
    QString kokoroHost() const { return m_backends.kokoroHost(); }
    int kokoroPort() const { return m_backends.kokoroPort(); }
    bool usbEnabled() const { return m_transports.usbEnabled(); }
    bool keepAwake() const { return m_keepAwake; }
    // Keep-awake is wanted but the host could not pause idle sleep.
    bool sleepPreventionFailed() const;
    std::optional<QString> statusMessage() const { return m_transports.statusMessage(); }
    QString launchAtLoginState() const { return m_launchAtLoginState; }
    bool launchAtLoginSupported() const { return m_launchAtLoginState != QLatin1String("unsupported"); }
    bool launchAtLogin() const;
    QList<DesktopServiceStatus> services() const { return m_probe.services(); }
    bool isProbing() const { return m_probe.isProbing(); }
    bool builtinModelAvailable() const { return m_probe.builtinModelAvailable(); }
    bool builtinBinaryAvailable() const { return m_probe.builtinBinaryAvailable(); }

    QString a1111Url() const { return m_backends.a1111Url(); }
    QString comfyUiUrl() const { return m_backends.comfyUiUrl(); }
    QString kokoroUrl() const { return m_backends.kokoroUrl(); }
    QStringList lanUrls() const { return m_transports.lanUrls(); }
    std::optional<QString> lanFingerprint() const { return m_transports.lanFingerprint(); }
    std::optional<QString> lanStatusLine() const { return m_transports.lanStatusLine(); }
    bool isLanListening() const { return m_transports.isLanListening(); }

    // Whether a relay address is configured; without one phones connect
    // directly over the local network.
    bool relayConfigured() const { return m_transports.relayConfigured(); }
    bool isRelayConnecting() const { return m_transports.isRelayConnecting(); }
    bool isRelayConnected() const { return m_transports.isRelayConnected(); }
    // A phone can reach this computer now: the relay is connected, or with no
    // relay configured the LAN server listens.
    bool isReachable() const { return m_transports.isReachable(); }
    // Whether usbmuxd answered; nothing before the first check.
    std::optional<bool> usbAvailable() const { return m_transports.usbAvailable(); }
    bool isUsbAvailable() const { return usbAvailable().value_or(true); }
    std::optional<QString> usbLastError() const { return m_transports.usbLastError(); }
    bool isUsbPeerConnected() const { return m_transports.isUsbPeerConnected(); }
    bool isUsbRunning() const { return m_transports.isUsbRunning(); }
    bool isKokoroServerRunning() const;
    std::optional<QString> kokoroServerError() const;
    // The credentials could not reach the secure store: phones pair again
    // after a restart.
    bool credentialsEphemeral() const { return m_session.isEphemeral(); }

    // The record phones' requests are answered with, made anew on each call.
    DesktopRelayBackends _currentBackends() const;
    QMap<QString, bool> _reachableMap() const { return m_probe.reachableMap(); }
    QList<DesktopServiceStatus>
    _buildServiceList(const std::optional<QMap<QString, DesktopServiceState>> &results) const
    {
        return m_probe.buildServiceList(results);
    }

    // Tests: how a port is checked, and the relay address.
    using PortCheck = DesktopHostProbe::PortCheck;
    void setPortCheckForTesting(PortCheck check) { m_probe.setPortCheck(std::move(check)); }
    void setRelayUrlForTesting(const QString &url) { m_transports.setRelayUrlForTesting(url); }
    void setWakeDelayForTesting(int ms) { m_wakeDelayMs = ms; }
    // A connect test of the address: true when a TCP connection is made within 900 ms.
    static QCoro::Task<bool> _isPortOpen(QString host, int port, QObject *owner = nullptr)
    {
        return DesktopHostProbe::isPortOpen(std::move(host), port, owner);
    }

Q_SIGNALS:
    void changed();

private:
    explicit DesktopHostService(Components components);
    static Components _withDefaults(Components components);

    QCoro::Task<void> _load();
    void _attach();
    QCoro::Task<void> _wake();
    QCoro::Task<void> _autoEnable();
    QCoro::Task<void> _ensureBuiltinRunningIfReady();
    QCoro::Task<void> _advertised();
    void _applySleepAssertion();
    void _onLocalModelsChanged();

    Components m_components;
    DesktopHostSession m_session;
    DesktopHostBackends m_backends;
    DesktopHostProbe m_probe;
    DesktopHostTransports m_transports;

    bool m_loaded = false;
    bool m_loading = false;
    bool m_autoEnabling = false;
    bool m_listenersAttached = false;
    bool m_wakeRunning = false;
    bool m_lastPreventSleep = false;
    bool m_enabled = false;
    bool m_keepAwake = true;
    QString m_launchAtLoginState = QStringLiteral("unsupported");
    int m_wakeDelayMs = kWakeDelayMs;
};
