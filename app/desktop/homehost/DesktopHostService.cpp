#include "desktop/homehost/DesktopHostService.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/proxy/DesktopLanProxyHandler.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/usb/DesktopUsbBridge.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/relay/DesktopRelayClient.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/ondevice/LocalModelDownloadService.h"
#include "services/ondevice/OnDeviceLLMService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/LazyModule.h"
#include "utils/NextSignal.h"
#include "utils/PremiumConfig.h"
#include "utils/lazy/CryptoModule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <stdexcept>
#include <vector>

using OrderedJson = nlohmann::ordered_json;

namespace
{

const char *const kSessionIdKey = "desktop_host_session_id";
const char *const kAuthTokenKey = "desktop_host_auth_token";
const char *const kEncryptionKeyKey = "desktop_host_encryption_key";

void hostLog(const QString &line)
{
    debugPrint(QStringLiteral("🖥️ DesktopHost: ") + line);
}

// `bytes` bytes from the system's secure random source, as lower-case hex.
QString secureRandomHex(int bytes)
{
    // OpenSSL comes with the module, loaded by the first session.
    QString why;
    const CryptoModule *crypto = ModuleLoader::shared().interface<CryptoModule>(&why);
    if (!crypto) throw std::runtime_error("the secure random source failed: " + why.toStdString());
    const std::optional<QByteArray> raw = crypto->randomBytes(bytes);
    if (!raw) throw std::runtime_error("the secure random source failed");
    return QString::fromLatin1(raw->toHex());
}

bool presentText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// The endpoint a typed address names, or an empty host with the default port.
HostPort endpointOf(const QString &text, int defaultPort)
{
    return parseHostPort(text, defaultPort).value_or(HostPort{QString(), defaultPort});
}

const QStringList &fixedCapabilities()
{
    static const QStringList caps{QStringLiteral("cancel"), QStringLiteral("utf8Stream"), QStringLiteral("modelSwitch"),
                                  QStringLiteral("syncManifest")};
    return caps;
}

struct NetworkBackend {
    const char *id;
    const char *label;
    int port;
};

const NetworkBackend kNetworkBackends[] = {{"lmStudio", "LM Studio", 1234},
                                           {"ollama", "Ollama", 11434},
                                           {"omlx", "oMLX", 8000},
                                           {"jan", "JAN AI", 1337},
                                           {"unsloth", "Unsloth", 8888}};

} // namespace

DesktopHostService &DesktopHostService::instance()
{
    static auto *service = new DesktopHostService(Components{});
    return *service;
}

std::unique_ptr<DesktopHostService> DesktopHostService::create(Components components)
{
    return std::unique_ptr<DesktopHostService>(new DesktopHostService(std::move(components)));
}

DesktopHostService::DesktopHostService(Components components) : m_components(std::move(components))
{
    if (!m_components.prefs) m_components.prefs = &Preferences::instance();
    if (!m_components.secrets) m_components.secrets = &SecretStore::instance();
    if (!m_components.tray) m_components.tray = &DesktopTrayService::instance();
    if (!m_components.lan) m_components.lan = &DesktopLanServer::instance();
    if (!m_components.proxy) m_components.proxy = &DesktopRequestProxy::instance();
    if (!m_components.runtime) m_components.runtime = &DesktopRuntimeManager::instance();
    if (!m_components.models) m_components.models = &LocalModelDownloadService::instance();
    if (!m_components.kokoro) m_components.kokoro = &DesktopKokoroServer::instance();
    if (!m_components.relay) m_components.relay = &DesktopRelayClient::instance();
    if (!m_components.usb) m_components.usb = &DesktopUsbBridge::instance();
    m_relayUrl = PremiumConfig::homeHostRelayUrl();
    m_portCheck = [this](QString host, int port) { return _isPortOpen(std::move(host), port, this); };
    m_lanHandler = std::make_shared<DesktopLanProxyHandler>(*m_components.proxy, [this] { return _currentBackends(); });
    m_relayHandler = std::make_shared<DesktopLanProxyHandler>(
        *m_components.proxy, [this] { return _currentBackends(); }, QStringLiteral("relay"));
}

DesktopHostService::~DesktopHostService()
{
    if (m_listenersAttached) {
        DesktopRuntimeManager *runtime = m_components.runtime;
        runtime->modelPathResolver = {};
        runtime->modelPathLister = {};
        m_components.proxy->setTokenProvider({});
        m_components.proxy->setLocalSpeechServer({});
        m_components.tray->setWakeHandler({});
        m_components.relay->setHandler({});
        m_components.usb->setBackendsProvider({});
    }
}

QString DesktopHostService::_sessionFile() const
{
    const QString dir = m_components.supportDir.isEmpty() ? AppPaths::supportDir() : m_components.supportDir;
    return QDir(dir).filePath(QString::fromLatin1(kSessionFileName));
}

bool DesktopHostService::launchAtLogin() const
{
    return m_launchAtLoginState == QLatin1String("enabled") ||
           m_launchAtLoginState == QLatin1String("requiresApproval");
}

// ---- loading

QCoro::Task<void> DesktopHostService::ensureLoaded()
{
    if (m_loaded) co_return;
    if (m_loading) {
        co_await NextSignal(this, &DesktopHostService::changed);
        while (m_loading)
            co_await NextSignal(this, &DesktopHostService::changed);
        if (!m_loaded) throw std::runtime_error("the home host could not load its state");
        co_return;
    }
    m_loading = true;
    QString failure;
    try {
        co_await _load();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    m_loading = false;
    if (!failure.isEmpty()) {
        hostLog(QStringLiteral("load failed: ") + failure);
        Q_EMIT changed();
        throw std::runtime_error(failure.toStdString());
    }
    m_loaded = true;
    Q_EMIT changed();
    probeServices();
    const std::optional<bool> stored = m_components.prefs->getBool(QStringLiteral("desktop_host_sharing_enabled"));
    const bool complete = presentText(m_sessionId) && presentText(m_authToken) && presentText(m_encryptionKey);
    if ((stored.value_or(false) || (!stored && complete)) && !m_enabled && !m_autoEnabling) _autoEnable();
}

QCoro::Task<void> DesktopHostService::_autoEnable()
{
    m_autoEnabling = true;
    try {
        co_await setEnabled(true);
    } catch (const std::exception &error) {
        hostLog(QStringLiteral("could not resume sharing: ") + QString::fromUtf8(error.what()));
    }
    m_autoEnabling = false;
}

QCoro::Task<void> DesktopHostService::_load()
{
    if (!m_listenersAttached) {
        m_listenersAttached = true;
        connect(m_components.lan, &DesktopLanServer::changed, this, &DesktopHostService::_onLanChanged);
        connect(m_components.runtime, &DesktopRuntimeManager::changed, this, &DesktopHostService::_onRuntimeChanged);
        connect(m_components.models, &LocalModelDownloadService::changed, this,
                &DesktopHostService::_onLocalModelsChanged);
        connect(m_components.kokoro, &DesktopKokoroServer::changed, this, &DesktopHostService::changed);
        connect(m_components.relay, &DesktopRelayClient::changed, this, &DesktopHostService::_onRelayChanged);
        m_components.relay->setHandler(m_relayHandler);
        m_components.usb->setServerVersion(QString::fromLatin1(kProtocolVersion));
        m_components.usb->setBackendsProvider([this] { return _currentBackends(); });
        // A phone on the cable changes the status line and the tray.
        connect(m_components.usb, &DesktopUsbBridge::changed, this, &DesktopHostService::_onRelayChanged);
        m_components.runtime->modelPathResolver = [this] { return _resolveBuiltinModelPath(); };
        m_components.runtime->modelPathLister = [this] { return listBuiltinModelPaths(); };
        m_components.proxy->setTokenProvider([this] { return m_authToken.value_or(QString()); });
        const QPointer<DesktopKokoroServer> speech(m_components.kokoro);
        m_components.proxy->setLocalSpeechServer([speech]() -> std::optional<DesktopRequestProxy::LocalSpeechServer> {
            if (!speech || !speech->isRunning()) return std::nullopt;
            return DesktopRequestProxy::LocalSpeechServer{speech->port(), speech->accessToken()};
        });
        m_components.tray->setWakeHandler([this] { onSystemWake(); });
    }
    Preferences &prefs = *m_components.prefs;
    const auto flag = [&prefs](const char *suffix, bool fallback) {
        return prefs.getBool(QStringLiteral("desktop_host_") + QLatin1String(suffix)).value_or(fallback);
    };
    const auto text = [&prefs](const char *suffix, const QString &fallback) {
        return prefs.getString(QStringLiteral("desktop_host_") + QLatin1String(suffix)).value_or(fallback);
    };
    const auto number = [&prefs](const char *suffix, int fallback) {
        return int(prefs.getInt(QStringLiteral("desktop_host_") + QLatin1String(suffix)).value_or(fallback));
    };
    m_enabled = false;
    m_keepAwake = flag("keep_awake", true);
    m_usbEnabled = flag("usb_enabled", true);
    m_kokoroEnabled = flag("kokoro_enabled", true);
    m_advertiseBuiltin = flag("adv_builtin", true);
    m_advertiseLmStudio = flag("adv_lmstudio", true);
    m_advertiseOllama = flag("adv_ollama", false);
    m_advertiseOmlx = flag("adv_omlx", false);
    m_advertiseJan = flag("adv_jan", false);
    m_advertiseUnsloth = flag("adv_unsloth", false);
    m_a1111Host = text("a1111_host", QString());
    m_a1111Port = number("a1111_port", 7860);
    m_comfyUiHost = text("comfy_host", QString());
    m_comfyUiPort = number("comfy_port", 8188);
    m_kokoroHost = text("kokoro_host", QStringLiteral("127.0.0.1"));
    m_kokoroPort = number("kokoro_port", 9998);

    // Older builds kept the credentials in clear: in the preferences and in a
    // file beside them. Whatever is found there moves to the secure store.
    QJsonObject file;
    {
        QFile session(_sessionFile());
        if (session.open(QIODevice::ReadOnly)) {
            const QJsonDocument document = QJsonDocument::fromJson(session.readAll());
            if (document.isObject()) file = document.object();
        }
    }
    bool plainSession = false;
    bool plainToken = false;
    bool plainKey = false;
    m_sessionId =
        co_await _loadCredential(QString::fromLatin1(kSessionIdKey), file, QStringLiteral("session_id"), &plainSession);
    m_authToken =
        co_await _loadCredential(QString::fromLatin1(kAuthTokenKey), file, QStringLiteral("auth_token"), &plainToken);
    m_encryptionKey = co_await _loadCredential(QString::fromLatin1(kEncryptionKeyKey), file,
                                               QStringLiteral("encryption_key"), &plainKey);
    if (plainSession || plainToken || plainKey) co_await _persistSession();
    // The plain copies go whatever the secure store said: a secret is never
    // left in clear, even when that costs the pairing after a restart.
    for (const char *key : {kSessionIdKey, kAuthTokenKey, kEncryptionKeyKey}) {
        const QString name = QString::fromLatin1(key);
        if (prefs.contains(name)) prefs.remove(name);
    }
    if (QFileInfo::exists(_sessionFile())) QFile::remove(_sessionFile());

    refreshLaunchAtLogin();
    _syncBackendFlags();
    m_lastRuntimeRunning = m_components.runtime->isRunning();
    m_lastRuntimeLoading = m_components.runtime->isStarting();
    m_modelSignature = _readySignature();
}

QCoro::Task<std::optional<QString>> DesktopHostService::_loadCredential(QString key, const QJsonObject &file,
                                                                        QString fileMember, bool *fromPlain)
{
    const std::optional<QString> secure = co_await m_components.secrets->loadString(*m_components.prefs, key);
    if (presentText(secure)) co_return secure;
    const std::optional<QString> pref = m_components.prefs->getString(key);
    if (presentText(pref)) {
        *fromPlain = true;
        co_return pref;
    }
    const QJsonValue member = file.value(fileMember);
    if (member.isString() && !member.toString().isEmpty()) {
        *fromPlain = true;
        co_return member.toString();
    }
    co_return std::nullopt;
}

QCoro::Task<void> DesktopHostService::_persistSession()
{
    SecretStore &secrets = *m_components.secrets;
    Preferences &prefs = *m_components.prefs;
    const std::optional<QString> session = m_sessionId;
    const std::optional<QString> token = m_authToken;
    const std::optional<QString> key = m_encryptionKey;
    const bool a = co_await secrets.saveString(prefs, QString::fromLatin1(kSessionIdKey), session);
    const bool b = co_await secrets.saveString(prefs, QString::fromLatin1(kAuthTokenKey), token);
    const bool c = co_await secrets.saveString(prefs, QString::fromLatin1(kEncryptionKeyKey), key);
    const bool ephemeral = !(a && b && c);
    if (ephemeral != m_credentialsEphemeral) {
        m_credentialsEphemeral = ephemeral;
        if (ephemeral) hostLog(QStringLiteral("no keyring: the session lasts for this run only"));
        Q_EMIT changed();
    }
}

QCoro::Task<void> DesktopHostService::_ensureSession()
{
    bool created = false;
    if (!presentText(m_sessionId)) {
        m_sessionId = secureRandomHex(16);
        created = true;
    }
    if (!presentText(m_authToken)) {
        m_authToken = secureRandomHex(24);
        created = true;
    }
    if (!presentText(m_encryptionKey)) {
        m_encryptionKey = secureRandomHex(32);
        created = true;
    }
    if (created) co_await _persistSession();
}

// ---- switching

QCoro::Task<void> DesktopHostService::setEnabled(bool enabled)
{
    co_await ensureLoaded();
    if (enabled) {
        co_await _ensureSession();
        m_enabled = true;
        _saveBool("sharing_enabled", true);
        m_statusMessage = relayConfigured() ? QStringLiteral("Connecting to relay…") : QStringLiteral("Starting…");
        Q_EMIT changed();
        m_components.tray->setKeepAlive(true);
        _applySleepAssertion();
        if (m_kokoroEnabled) co_await _ensureKokoroServer();
        if (!m_enabled) co_return;
        co_await _connectRelay();
        co_await _startLan();
        if (m_usbEnabled && m_enabled) m_components.usb->start();
        probeServices();
        _ensureBuiltinRunningIfReady();
        _onRelayChanged();
        co_return;
    }
    m_enabled = false;
    _saveBool("sharing_enabled", false);
    co_await m_components.relay->disconnect();
    co_await m_components.lan->stop();
    co_await m_components.usb->stop();
    m_components.kokoro->stop();
    m_statusMessage = QStringLiteral("Host sharing is off.");
    m_components.tray->setKeepAlive(false);
    _applySleepAssertion();
    Q_EMIT changed();
    _refreshTray();
}

QCoro::Task<void> DesktopHostService::_ensureBuiltinRunningIfReady()
{
    if (!m_advertiseBuiltin || !m_builtinModelAvailable || !m_builtinBinaryAvailable) co_return;
    co_await m_components.runtime->ensureBuiltinRunning();
}

QCoro::Task<bool> DesktopHostService::_ensureKokoroServer()
{
    const int port = m_kokoroPort;
    const bool ok = co_await m_components.kokoro->start(quint16(port));
    if (ok) m_kokoroHost = QStringLiteral("127.0.0.1");
    co_return ok;
}

QCoro::Task<void> DesktopHostService::_connectRelay()
{
    _syncBackendFlags();
    // No relay runs unless one is configured; phones then reach this computer
    // over the local network (and the cable) only.
    if (!relayConfigured() || !presentText(m_sessionId) || !presentText(m_authToken)) co_return;
    m_components.relay->setRelayUrl(m_relayUrl);
    co_await m_components.relay->connect(*m_sessionId, *m_authToken);
}

QCoro::Task<void> DesktopHostService::_startLan()
{
    if (!m_enabled) co_return;
    co_await m_components.lan->start(m_lanHandler, [this] { return m_authToken.value_or(QString()); });
    if (!m_enabled) {
        co_await m_components.lan->stop();
        co_return;
    }
    _syncBackendFlags();
}

QCoro::Task<void> DesktopHostService::rotateSession()
{
    co_await ensureLoaded();
    co_await m_components.relay->disconnect();
    m_sessionId.reset();
    m_authToken.reset();
    m_encryptionKey.reset();
    co_await _ensureSession();
    co_await m_components.lan->resetIdentity();
    if (m_enabled) {
        m_statusMessage = relayConfigured() ? QStringLiteral("Connecting to relay…") : QStringLiteral("Starting…");
        Q_EMIT changed();
        co_await _connectRelay();
        co_await _startLan();
        _onRelayChanged();
    } else {
        Q_EMIT changed();
    }
    _refreshTray();
}

QCoro::Task<void> DesktopHostService::reconnectRelay(bool force)
{
    if (!m_enabled || !presentText(m_sessionId) || !presentText(m_authToken)) co_return;
    if (relayConfigured() && (force || !isRelayConnected())) {
        m_statusMessage = QStringLiteral("Connecting to relay…");
        Q_EMIT changed();
    }
    if (relayConfigured()) {
        m_components.relay->setRelayUrl(m_relayUrl);
        const bool replaced = co_await m_components.relay->reconnectNow(force);
        // A client that holds no session yet connects as on switch-on.
        if (!replaced && !m_components.relay->isConnected() && !m_components.relay->isConnecting())
            co_await _connectRelay();
    }
    _onRelayChanged();
}

QCoro::Task<void> DesktopHostService::onAppResumed(bool force)
{
    if (!m_enabled) co_return;
    co_await reconnectRelay(force);
    if (!force) co_return;
    probeServices();
    if (!m_components.lan->port())
        _startLan();
    else
        m_components.lan->refreshAddresses(true);
}

QCoro::Task<void> DesktopHostService::onSystemWake()
{
    if (m_wakeRunning) co_return;
    m_wakeRunning = true;
    if (m_enabled) {
        hostLog(QStringLiteral("system woke — reconnecting"));
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(m_wakeDelayMs);
        co_await pause;
        co_await onAppResumed(true);
        co_await _ensureBuiltinRunningIfReady();
    }
    m_wakeRunning = false;
}

// ---- setters

void DesktopHostService::_saveBool(const char *suffix, bool value)
{
    try {
        m_components.prefs->setBool(QStringLiteral("desktop_host_") + QLatin1String(suffix), value);
    } catch (const std::exception &error) {
        hostLog(QStringLiteral("could not save a setting: ") + QString::fromUtf8(error.what()));
    }
}

void DesktopHostService::_persistImageTts()
{
    try {
        Preferences &prefs = *m_components.prefs;
        prefs.setString(QStringLiteral("desktop_host_a1111_host"), m_a1111Host);
        prefs.setInt(QStringLiteral("desktop_host_a1111_port"), m_a1111Port);
        prefs.setString(QStringLiteral("desktop_host_comfy_host"), m_comfyUiHost);
        prefs.setInt(QStringLiteral("desktop_host_comfy_port"), m_comfyUiPort);
        prefs.setString(QStringLiteral("desktop_host_kokoro_host"), m_kokoroHost);
        prefs.setInt(QStringLiteral("desktop_host_kokoro_port"), m_kokoroPort);
    } catch (const std::exception &error) {
        hostLog(QStringLiteral("could not save the server addresses: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> DesktopHostService::_setAdvertise(bool *flag, const char *suffix, bool value)
{
    *flag = value;
    _saveBool(suffix, value);
    _syncBackendFlags();
    Q_EMIT changed();
    probeServices();
    co_return;
}

QCoro::Task<void> DesktopHostService::setAdvertiseBuiltin(bool value)
{
    return _setAdvertise(&m_advertiseBuiltin, "adv_builtin", value);
}

QCoro::Task<void> DesktopHostService::setAdvertiseLmStudio(bool value)
{
    return _setAdvertise(&m_advertiseLmStudio, "adv_lmstudio", value);
}

QCoro::Task<void> DesktopHostService::setAdvertiseOllama(bool value)
{
    return _setAdvertise(&m_advertiseOllama, "adv_ollama", value);
}

QCoro::Task<void> DesktopHostService::setAdvertiseOmlx(bool value)
{
    return _setAdvertise(&m_advertiseOmlx, "adv_omlx", value);
}

QCoro::Task<void> DesktopHostService::setAdvertiseJan(bool value)
{
    return _setAdvertise(&m_advertiseJan, "adv_jan", value);
}

QCoro::Task<void> DesktopHostService::setAdvertiseUnsloth(bool value)
{
    return _setAdvertise(&m_advertiseUnsloth, "adv_unsloth", value);
}

QCoro::Task<void> DesktopHostService::setA1111Url(QString text)
{
    const HostPort endpoint = endpointOf(text, 7860);
    m_a1111Host = endpoint.host;
    m_a1111Port = endpoint.port;
    _persistImageTts();
    _syncBackendFlags();
    Q_EMIT changed();
    probeServices();
    co_return;
}

QCoro::Task<void> DesktopHostService::setComfyUiUrl(QString text)
{
    const HostPort endpoint = endpointOf(text, 8188);
    m_comfyUiHost = endpoint.host;
    m_comfyUiPort = endpoint.port;
    _persistImageTts();
    _syncBackendFlags();
    Q_EMIT changed();
    probeServices();
    co_return;
}

QCoro::Task<void> DesktopHostService::setKokoroEnabled(bool value)
{
    m_kokoroEnabled = value;
    _saveBool("kokoro_enabled", value);
    _syncBackendFlags();
    if (value && m_enabled)
        co_await _ensureKokoroServer();
    else if (!value)
        m_components.kokoro->stop();
    Q_EMIT changed();
    probeServices();
}

QCoro::Task<void> DesktopHostService::setUsbEnabled(bool value)
{
    m_usbEnabled = value;
    _saveBool("usb_enabled", value);
    if (value && m_enabled)
        co_await m_components.usb->start();
    else if (!value)
        co_await m_components.usb->stop();
    Q_EMIT changed();
    _refreshTray();
}

QCoro::Task<void> DesktopHostService::setKeepAwake(bool value)
{
    m_keepAwake = value;
    _saveBool("keep_awake", value);
    _applySleepAssertion();
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> DesktopHostService::setLaunchAtLogin(bool value)
{
    const QString status = co_await m_components.tray->setLaunchAtLogin(value);
    m_launchAtLoginState = status;
    Q_EMIT changed();
}

QCoro::Task<void> DesktopHostService::refreshLaunchAtLogin()
{
    const QString status = co_await m_components.tray->launchAtLoginStatus();
    if (status == m_launchAtLoginState) co_return;
    m_launchAtLoginState = status;
    Q_EMIT changed();
}

void DesktopHostService::syncFromAppSettings(const AppSettings &settings)
{
    m_settings = settings;
    if (m_a1111Host.isEmpty() && !settings.imageGenServerUrl.trimmed().isEmpty()) {
        const bool comfy = settings.imageGenProvider == QLatin1String("comfyui");
        if (const std::optional<HostPort> endpoint = parseHostPort(settings.imageGenServerUrl, comfy ? 8188 : 7860)) {
            if (comfy) {
                m_comfyUiHost = endpoint->host;
                m_comfyUiPort = endpoint->port;
            } else {
                m_a1111Host = endpoint->host;
                m_a1111Port = endpoint->port;
            }
        }
    }
    const QString speech = settings.voiceRemoteKokoroUrl.value_or(QString());
    if (!speech.trimmed().isEmpty()) {
        if (const std::optional<HostPort> endpoint = parseHostPort(speech, 9998)) {
            m_kokoroHost = endpoint->host;
            m_kokoroPort = endpoint->port;
        }
    }
    _syncBackendFlags();
}

// ---- state derived for screens and phones

QStringList DesktopHostService::lanUrls() const
{
    if (!m_enabled) return {};
    return m_components.lan->lanUrls();
}

std::optional<QString> DesktopHostService::lanFingerprint() const
{
    if (lanUrls().isEmpty() || !m_components.lan->identity()) return std::nullopt;
    return m_components.lan->identity()->fingerprint;
}

std::optional<QString> DesktopHostService::lanStatusLine() const
{
    if (!m_enabled) return std::nullopt;
    return m_components.lan->statusLine();
}

bool DesktopHostService::isLanListening() const
{
    return m_enabled && m_components.lan->port().has_value();
}

bool DesktopHostService::isRelayConnected() const
{
    return relayConfigured() && m_components.relay->isConnected();
}

bool DesktopHostService::isRelayConnecting() const
{
    return relayConfigured() && m_components.relay->isConnecting();
}

bool DesktopHostService::isReachable() const
{
    if (relayConfigured()) return isRelayConnected();
    return isLanListening() && !lanUrls().isEmpty();
}

std::optional<bool> DesktopHostService::usbAvailable() const
{
    return m_components.usb->available();
}

std::optional<QString> DesktopHostService::usbLastError() const
{
    return m_components.usb->lastError();
}

bool DesktopHostService::isUsbPeerConnected() const
{
    return m_components.usb->hasConnectedPeer();
}

bool DesktopHostService::isUsbRunning() const
{
    return m_components.usb->isRunning();
}

bool DesktopHostService::isKokoroServerRunning() const
{
    return m_components.kokoro->isRunning();
}

std::optional<QString> DesktopHostService::kokoroServerError() const
{
    return m_components.kokoro->lastError();
}

DesktopRelayBackends DesktopHostService::_currentBackends() const
{
    DesktopRelayBackends record;
    record.a1111Host = m_a1111Host;
    record.a1111Port = m_a1111Port;
    record.comfyUiHost = m_comfyUiHost;
    record.comfyUiPort = m_comfyUiPort;
    record.kokoroHost = m_kokoroHost;
    record.kokoroPort = m_kokoroPort;
    record.kokoroReady = m_kokoroEnabled;
    record.advertiseBuiltin = m_advertiseBuiltin;
    record.advertiseLmStudio = m_advertiseLmStudio;
    record.advertiseOllama = m_advertiseOllama;
    record.advertiseOmlx = m_advertiseOmlx;
    record.advertiseJan = m_advertiseJan;
    record.advertiseUnsloth = m_advertiseUnsloth;
    record.reachable = _reachableMap();
    record.lan = lanUrls();
    record.lanFingerprint = lanFingerprint();
    return record;
}

void DesktopHostService::_syncBackendFlags()
{
    // The LAN server asks for a fresh record per request; the relay and the
    // cable take theirs from here once they run.
}

void DesktopHostService::_applySleepAssertion()
{
    const bool wanted = m_enabled && m_keepAwake;
    if (wanted == m_lastPreventSleep) return;
    m_lastPreventSleep = wanted;
    m_components.tray->setPreventSleep(wanted);
}

void DesktopHostService::_refreshTray()
{
    const bool relay = relayConfigured() ? isRelayConnected() : isReachable();
    const bool usb = isUsbPeerConnected();
    QString tooltip = QStringLiteral("Parvel Zudu");
    if (m_enabled) {
        if (relay && usb)
            tooltip = QStringLiteral("Parvel Zudu — Relay + USB");
        else if (relay)
            tooltip = QStringLiteral("Parvel Zudu — Sharing with phone");
        else if (usb)
            tooltip = QStringLiteral("Parvel Zudu — iPhone via USB");
        else
            tooltip = QStringLiteral("Parvel Zudu — Connecting…");
    }
    m_components.tray->updateStatus(relay || usb, m_enabled, tooltip, usb);
}

void DesktopHostService::_onRelayChanged()
{
    if (m_enabled) {
        if (!relayConfigured()) {
            if (isReachable())
                m_statusMessage = isUsbPeerConnected()
                                      ? QStringLiteral("Connected (local network + USB)")
                                      : QStringLiteral("No relay configured — phones on the same network connect "
                                                       "directly");
            else
                m_statusMessage = lanStatusLine().value_or(QStringLiteral("Starting…"));
        } else if (isRelayConnected()) {
            m_statusMessage = isUsbPeerConnected() ? QStringLiteral("Connected (relay + USB)")
                                                   : QStringLiteral("Connected — phones can use this computer");
        } else if (isRelayConnecting()) {
            m_statusMessage = QStringLiteral("Connecting to relay…");
        } else {
            m_statusMessage = m_components.relay->lastError().value_or(QStringLiteral("Reconnecting to relay…"));
        }
    }
    Q_EMIT changed();
    _refreshTray();
}

void DesktopHostService::_onLanChanged()
{
    _syncBackendFlags();
    // Without a relay the LAN server is what makes this computer reachable.
    if (m_enabled && !relayConfigured())
        _onRelayChanged();
    else
        Q_EMIT changed();
}

// ---- pairing

std::optional<QString> DesktopHostService::phoneUrl() const
{
    if (!presentText(m_sessionId)) return std::nullopt;
    QString base;
    if (relayConfigured()) {
        QUrl relay(m_relayUrl);
        relay.setScheme(relay.scheme() == QLatin1String("ws") ? QStringLiteral("http") : QStringLiteral("https"));
        relay.setPath(QString());
        relay.setQuery(QString());
        relay.setFragment(QString());
        base = relay.toString(QUrl::StripTrailingSlash);
    } else {
        const QStringList lan = lanUrls();
        if (lan.isEmpty()) return std::nullopt;
        base = lan.first();
    }
    return base + QStringLiteral("/s/") + *m_sessionId;
}

OrderedJson DesktopHostService::buildQrPayload() const
{
    const QString url = phoneUrl().value_or(QString());
    OrderedJson backends = OrderedJson::array();
    for (const QString &name : DesktopRequestProxy::advertisedBackendNames(_currentBackends()))
        backends.push_back(name.toStdString());
    OrderedJson caps = OrderedJson::array();
    for (const QString &cap : fixedCapabilities())
        caps.push_back(cap.toStdString());
    OrderedJson payload{{"v", 5},
                        {"url", url.toStdString()},
                        {"tunnelUrl", url.toStdString()},
                        {"token", m_authToken.value_or(QString()).toStdString()},
                        {"ek", m_encryptionKey.value_or(QString()).toStdString()},
                        {"connectVersion", kProtocolVersion},
                        {"capabilities", caps},
                        {"minAppVersion", kMinAppVersion},
                        {"backends", backends},
                        {"host", "parvelDesktop"},
                        {"builtinReady", m_components.runtime->isRunning()},
                        {"imageReady", !m_a1111Host.isEmpty() || !m_comfyUiHost.isEmpty()},
                        {"kokoroReady", m_kokoroEnabled},
                        {"platform", kPlatform}};
    const QStringList lan = lanUrls();
    const std::optional<QString> fingerprint = lanFingerprint();
    if (!lan.isEmpty() && fingerprint) {
        OrderedJson list = OrderedJson::array();
        for (const QString &entry : lan)
            list.push_back(entry.toStdString());
        payload["lan"] = list;
        payload["lanFingerprint"] = fingerprint->toStdString();
    }
    return payload;
}

QString DesktopHostService::buildQrPayloadJson() const
{
    return QString::fromStdString(buildQrPayload().dump());
}

QString DesktopHostService::formEncode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += QLatin1Char(char(byte));
        } else if (byte == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[byte >> 4]);
            out += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return out;
}

std::optional<QString> DesktopHostService::pairingUrl() const
{
    const std::optional<QString> url = phoneUrl();
    if (!url || !presentText(m_authToken)) return std::nullopt;
    QList<std::pair<QString, QString>> pairs;
    pairs.append({QStringLiteral("t"), *m_authToken});
    if (presentText(m_encryptionKey)) pairs.append({QStringLiteral("ek"), *m_encryptionKey});
    const QStringList backends = DesktopRequestProxy::advertisedBackendNames(_currentBackends());
    if (!backends.isEmpty()) pairs.append({QStringLiteral("b"), backends.join(QLatin1Char(','))});
    if (m_kokoroEnabled) pairs.append({QStringLiteral("kokoro"), QStringLiteral("1")});
    pairs.append({QStringLiteral("platform"), QString::fromLatin1(kPlatform)});
    pairs.append({QStringLiteral("hv"), QString::fromLatin1(kProtocolVersion)});
    const QStringList lan = lanUrls();
    const std::optional<QString> fingerprint = lanFingerprint();
    if (!lan.isEmpty() && fingerprint) {
        pairs.append({QStringLiteral("lan"), lan.join(QLatin1Char(','))});
        pairs.append({QStringLiteral("lfp"), *fingerprint});
    }
    QStringList encoded;
    for (const auto &[key, value] : pairs)
        encoded.append(formEncode(key) + QLatin1Char('=') + formEncode(value));
    return *url + QLatin1Char('#') + encoded.join(QLatin1Char('&'));
}

// ---- probes and the service list

QCoro::Task<bool> DesktopHostService::_isPortOpen(QString host, int port, QObject *owner)
{
    // The socket belongs to the owner, so a check still waiting when the
    // process ends is not lost with it.
    auto *socket = new QTcpSocket(owner);
    socket->connectToHost(host, quint16(port));
    QElapsedTimer waited;
    waited.start();
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState &&
           waited.elapsed() < kPortCheckMs)
        co_await NextSignal(static_cast<QAbstractSocket *>(socket), &QAbstractSocket::stateChanged,
                            int(kPortCheckMs - waited.elapsed()));
    const bool connected = socket->state() == QAbstractSocket::ConnectedState;
    socket->abort();
    socket->deleteLater();
    co_return connected;
}

QCoro::Task<void> DesktopHostService::probeServices()
{
    if (m_probing) {
        m_probeAgain = true;
        co_return;
    }
    m_probing = true;
    if (m_enabled && relayConfigured() && !isRelayConnected() && !isRelayConnecting())
        m_components.relay->reconnectNow(true);
    do {
        m_probeAgain = false;
        co_await _probeOnce();
    } while (m_probeAgain);
    m_probing = false;
    Q_EMIT changed();
}

QCoro::Task<void> DesktopHostService::_probeOnce()
{
    m_services = _buildServiceList(std::nullopt);
    Q_EMIT changed();
    m_pendingResults.clear();
    std::vector<QCoro::Task<void>> checks;
    if (m_advertiseBuiltin) checks.push_back(_checkBuiltin());
    const bool flags[] = {m_advertiseLmStudio, m_advertiseOllama, m_advertiseOmlx, m_advertiseJan, m_advertiseUnsloth};
    for (int i = 0; i < 5; ++i) {
        if (!flags[i]) continue;
        const QString id = QString::fromLatin1(kNetworkBackends[i].id);
        checks.push_back(_checkPort(id, QStringLiteral("127.0.0.1"),
                                    DesktopRequestProxy::localBackendPort(id, kNetworkBackends[i].port)));
    }
    if (!m_a1111Host.isEmpty()) checks.push_back(_checkPort(QStringLiteral("a1111"), m_a1111Host, m_a1111Port));
    if (!m_comfyUiHost.isEmpty()) checks.push_back(_checkPort(QStringLiteral("comfyui"), m_comfyUiHost, m_comfyUiPort));
    if (m_kokoroEnabled) checks.push_back(_checkKokoro());
    for (QCoro::Task<void> &check : checks)
        co_await std::move(check);
    m_lastResults = m_pendingResults;
    m_services = _buildServiceList(m_lastResults);
    _syncBackendFlags();
}

QCoro::Task<void> DesktopHostService::_checkBuiltin()
{
    const std::optional<QString> model = co_await _resolveBuiltinModelPath();
    m_builtinModelAvailable = model.has_value();
    m_builtinBinaryAvailable = m_components.runtime->isBinaryAvailable();
}

QCoro::Task<void> DesktopHostService::_checkPort(QString key, QString host, int port)
{
    const bool open = co_await m_portCheck(host, port);
    m_pendingResults.insert(key, open ? DesktopServiceState::online : DesktopServiceState::offline);
}

QCoro::Task<void> DesktopHostService::_checkKokoro()
{
    if (m_components.kokoro->isRunning()) {
        m_pendingResults.insert(QStringLiteral("kokoro"), DesktopServiceState::online);
        co_return;
    }
    if (m_enabled) {
        const bool listening = co_await _ensureKokoroServer();
        if (listening) {
            m_pendingResults.insert(QStringLiteral("kokoro"), DesktopServiceState::online);
            co_return;
        }
    }
    co_await _checkPort(QStringLiteral("kokoro"), m_kokoroHost, m_kokoroPort);
}

QList<DesktopServiceStatus>
DesktopHostService::_buildServiceList(const std::optional<QMap<QString, DesktopServiceState>> &results) const
{
    const bool probing = !results.has_value();
    const auto stateOf = [&](bool shown, const QString &key) {
        if (!shown) return DesktopServiceState::disabled;
        if (probing) return DesktopServiceState::checking;
        return results->value(key, DesktopServiceState::offline);
    };
    QList<DesktopServiceStatus> rows;

    DesktopServiceStatus builtin;
    builtin.id = QStringLiteral("builtin");
    builtin.label = QStringLiteral("Parvel Zudu");
    if (!m_advertiseBuiltin)
        builtin.state = DesktopServiceState::disabled;
    else if (probing)
        builtin.state = DesktopServiceState::checking;
    else
        builtin.state = m_components.runtime->isRunning() ? DesktopServiceState::online : DesktopServiceState::offline;
    if (builtin.state == DesktopServiceState::online)
        builtin.detail = QStringLiteral("Model loaded");
    else if (m_components.runtime->isStarting())
        builtin.detail = QStringLiteral("Loading model…");
    else if (!m_builtinModelAvailable)
        builtin.detail = QStringLiteral("Download a model to share");
    else if (!m_builtinBinaryAvailable)
        builtin.detail = QStringLiteral("Runtime missing — update Parvel");
    else
        builtin.detail = QStringLiteral("Starts automatically on first request");
    builtin.startsOnDemand = m_builtinModelAvailable && m_builtinBinaryAvailable;
    builtin.needsModel = builtin.state == DesktopServiceState::offline && !m_builtinModelAvailable;
    rows.append(builtin);

    const bool flags[] = {m_advertiseLmStudio, m_advertiseOllama, m_advertiseOmlx, m_advertiseJan, m_advertiseUnsloth};
    for (int i = 0; i < 5; ++i) {
        DesktopServiceStatus row;
        row.id = QString::fromLatin1(kNetworkBackends[i].id);
        row.label = QString::fromLatin1(kNetworkBackends[i].label);
        row.detail = QStringLiteral("localhost:%1").arg(kNetworkBackends[i].port);
        row.state = stateOf(flags[i], row.id);
        rows.append(row);
    }

    DesktopServiceStatus image;
    image.id = QStringLiteral("imageGen");
    const bool comfy = !m_comfyUiHost.isEmpty();
    image.label = comfy ? QStringLiteral("ComfyUI") : QStringLiteral("AUTOMATIC1111 / Forge");
    if (comfy) {
        image.detail = comfyUiUrl();
        image.state = stateOf(true, QStringLiteral("comfyui"));
    } else if (!m_a1111Host.isEmpty()) {
        image.detail = a1111Url();
        image.state = stateOf(true, QStringLiteral("a1111"));
    } else {
        image.detail = QStringLiteral("No image server set");
        image.state = DesktopServiceState::disabled;
    }
    rows.append(image);

    DesktopServiceStatus kokoro;
    kokoro.id = QStringLiteral("kokoro");
    kokoro.label = QStringLiteral("Kokoro TTS");
    if (m_kokoroEnabled) kokoro.detail = kokoroUrl();
    kokoro.state = stateOf(m_kokoroEnabled, QStringLiteral("kokoro"));
    kokoro.startsOnDemand = m_kokoroEnabled;
    rows.append(kokoro);
    return rows;
}

QMap<QString, bool> DesktopHostService::_reachableMap() const
{
    QMap<QString, bool> map;
    for (const DesktopServiceStatus &row : m_services) {
        const QString key = row.id == QLatin1String("builtin") ? QStringLiteral("parvelDesktop") : row.id;
        map.insert(key, row.state == DesktopServiceState::online || row.startsOnDemand);
    }
    if (m_advertiseBuiltin)
        map.insert(QStringLiteral("parvelDesktop"),
                   m_components.runtime->isRunning() || (m_builtinModelAvailable && m_builtinBinaryAvailable));
    return map;
}

void DesktopHostService::_onRuntimeChanged()
{
    const bool running = m_components.runtime->isRunning();
    const bool loading = m_components.runtime->isStarting();
    if (running == m_lastRuntimeRunning && loading == m_lastRuntimeLoading) return;
    m_lastRuntimeRunning = running;
    m_lastRuntimeLoading = loading;
    if (m_lastResults && !m_probing) {
        m_services = _buildServiceList(m_lastResults);
        _syncBackendFlags();
        Q_EMIT changed();
    }
}

QString DesktopHostService::_readySignature() const
{
    QStringList parts;
    for (const LocalModelEntry &entry : m_components.models->readyEntries())
        if (entry.info.engine == LocalEngine::fllama)
            parts.append(entry.info.id + QLatin1Char('=') + entry.localPath.value_or(QString()));
    return parts.join(QLatin1Char('|'));
}

void DesktopHostService::_onLocalModelsChanged()
{
    const QString signature = _readySignature();
    if (signature == m_modelSignature) return;
    m_modelSignature = signature;
    probeServices();
}

// ---- built-in model

std::optional<QString> DesktopHostService::_ggufPathFromEntry(const std::optional<QString> &localPath)
{
    if (!localPath || localPath->isEmpty()) return std::nullopt;
    if (localPath->toLower().endsWith(QLatin1String(".gguf"))) return localPath;
    const QFileInfo info(*localPath);
    if (!info.isDir()) return std::nullopt;
    const QStringList children = QDir(*localPath).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &child : children) {
        const QString path = QDir(*localPath).filePath(child);
        if (!path.toLower().endsWith(QLatin1String(".gguf"))) continue;
        if (child.toLower().contains(QLatin1String("mmproj"))) continue;
        return path;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> DesktopHostService::_resolveBuiltinModelPath()
{
    try {
        co_await m_components.models->init();
        std::optional<LocalModelEntry> chosen;
        if (m_settings) {
            const std::optional<OnDeviceModel> current = OnDeviceLLMService::specForSettings(*m_settings);
            if (current && current->engine == QLatin1String("fllama")) {
                chosen = m_components.models->entryById(current->id);
                if (chosen && chosen->status != LocalModelStatus::ready) chosen.reset();
            }
        }
        if (!chosen) {
            for (const LocalModelEntry &entry : m_components.models->readyEntries()) {
                if (entry.info.engine == LocalEngine::fllama && entry.localPath) {
                    chosen = entry;
                    break;
                }
            }
        }
        if (!chosen) co_return std::nullopt;
        co_return _ggufPathFromEntry(chosen->localPath);
    } catch (const std::exception &error) {
        hostLog(QStringLiteral("model lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> DesktopHostService::listBuiltinModelPaths()
{
    QStringList paths;
    try {
        const std::optional<QString> resolved = co_await _resolveBuiltinModelPath();
        if (resolved) paths.append(*resolved);
        for (const LocalModelEntry &entry : m_components.models->readyEntries()) {
            if (entry.info.engine != LocalEngine::fllama || !entry.localPath) continue;
            const std::optional<QString> file = _ggufPathFromEntry(entry.localPath);
            if (file && !paths.contains(*file)) paths.append(*file);
        }
    } catch (const std::exception &error) {
        hostLog(QStringLiteral("model list failed: ") + QString::fromUtf8(error.what()));
        paths.clear();
    }
    co_return paths;
}
