/*
 * Runs the home host: loads the stored state, switches sharing on and off, and passes settings on
 * to the session, the back-ends, the probe and the transports. setEnabled and rotateSession first
 * await ensureLoaded, which loads once and may then resume sharing. m_enabled is the common
 * switch: the probe and the transports read it through callbacks, so it has to be set before they
 * are put to work. A changed back-end setting ends in probeServices, and _currentBackends hands
 * the probe's reachable map to the transports.
 */
#include "desktop/homehost/DesktopHostService.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/DesktopHostSupport.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/relay/DesktopRelayClient.h"
#include "desktop/homehost/usb/DesktopUsbBridge.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/NextSignal.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

DesktopHostService &DesktopHostService::instance()
{
    // Never deleted, so the destructor does not run for this shared service at exit, when the
    // objects it points to may already be gone.
    static auto *service = new DesktopHostService(Components{});
    return *service;
}

std::unique_ptr<DesktopHostService> DesktopHostService::create(Components components)
{
    return std::unique_ptr<DesktopHostService>(new DesktopHostService(std::move(components)));
}

// Fills just the null pointers, so a caller can pass its own prefs and leave the rest to the
// shared instances. The other methods rely on this and use the pointers without a null test.
DesktopHostService::Components DesktopHostService::_withDefaults(Components components)
{
    if (!components.prefs) components.prefs = &Preferences::instance();
    if (!components.secrets) components.secrets = &SecretStore::instance();
    if (!components.tray) components.tray = &DesktopTrayService::instance();
    if (!components.lan) components.lan = &DesktopLanServer::instance();
    if (!components.proxy) components.proxy = &DesktopRequestProxy::instance();
    if (!components.runtime) components.runtime = &DesktopRuntimeManager::instance();
    if (!components.models) components.models = &LocalModelDownloadService::instance();
    if (!components.kokoro) components.kokoro = &DesktopKokoroServer::instance();
    if (!components.relay) components.relay = &DesktopRelayClient::instance();
    if (!components.usb) components.usb = &DesktopUsbBridge::instance();
    return components;
}

// m_components has to be initialised first, because the other members bind to the objects behind
// its pointers. The callbacks read m_enabled when they are called, not its value at construction.
DesktopHostService::DesktopHostService(Components components)
    : m_components(_withDefaults(std::move(components))),
      m_session(*m_components.prefs, *m_components.secrets, m_components.supportDir),
      m_backends(*m_components.prefs, *m_components.models, *m_components.kokoro),
      m_probe(m_backends, *m_components.runtime, *m_components.models, *m_components.kokoro,
              [this] { return m_enabled; }),
      m_transports(
          DesktopHostTransports::Links{*m_components.lan, *m_components.relay, *m_components.usb, *m_components.tray,
                                       *m_components.proxy, *m_components.prefs},
          m_session, [this] { return m_enabled; }, [this] { return _currentBackends(); })
{
    connect(&m_session, &DesktopHostSession::changed, this, &DesktopHostService::changed);
    connect(&m_probe, &DesktopHostProbe::changed, this, &DesktopHostService::changed);
    connect(&m_transports, &DesktopHostTransports::changed, this, &DesktopHostService::changed);
}

DesktopHostService::~DesktopHostService()
{
    // The hooks set in _attach capture this, and the components can outlive this object. The test
    // keeps a service that never loaded from wiping the hooks that another one set on the same
    // components.
    if (m_listenersAttached) {
        DesktopRuntimeManager *runtime = m_components.runtime;
        runtime->modelPathResolver = {};
        runtime->modelPathLister = {};
        m_components.proxy->setTokenProvider({});
        m_components.proxy->setLocalSpeechServer({});
        m_components.tray->setWakeHandler({});
    }
}

bool DesktopHostService::launchAtLogin() const
{
    return m_launchAtLoginState == QLatin1String("enabled") ||
           m_launchAtLoginState == QLatin1String("requiresApproval");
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
    m_backends.fill(record);
    record.reachable = m_probe.reachableMap();
    record.lan = m_transports.lanUrls();
    record.lanFingerprint = m_transports.lanFingerprint();
    return record;
}

// ---- loading

QCoro::Task<void> DesktopHostService::ensureLoaded()
{
    if (m_loaded) co_return;
    if (m_loading) {
        // changed also fires for other reasons during a load, so the loop tests m_loading again
        // after each wake-up. A waiter learns of a failure from m_loaded still being false.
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
    // Cleared before either signal below, because waiters wake on changed and would go back to
    // waiting if it were still set. A failed load leaves m_loaded false, so the next call tries
    // again.
    m_loading = false;
    if (!failure.isEmpty()) {
        desktopHostLog(QStringLiteral("load failed: ") + failure);
        Q_EMIT changed();
        throw std::runtime_error(failure.toStdString());
    }
    m_loaded = true;
    Q_EMIT changed();
    probeServices();
    const std::optional<bool> stored = m_components.prefs->getBool(QStringLiteral("desktop_host_sharing_enabled"));
    // A stored choice wins: true resumes sharing, false keeps it off. With nothing stored, a
    // complete session turns it on. m_loaded is already true, so the ensureLoaded inside
    // setEnabled returns at once.
    if ((stored.value_or(false) || (!stored && m_session.isComplete())) && !m_enabled && !m_autoEnabling) _autoEnable();
}

QCoro::Task<void> DesktopHostService::_autoEnable()
{
    m_autoEnabling = true;
    try {
        co_await setEnabled(true);
    } catch (const std::exception &error) {
        desktopHostLog(QStringLiteral("could not resume sharing: ") + QString::fromUtf8(error.what()));
    }
    m_autoEnabling = false;
}

void DesktopHostService::_attach()
{
    // A load that failed can be tried again and passes here a second time; without this test the
    // signals would be connected twice.
    if (m_listenersAttached) return;
    m_listenersAttached = true;
    connect(m_components.runtime, &DesktopRuntimeManager::changed, &m_probe, &DesktopHostProbe::onRuntimeChanged);
    connect(m_components.models, &LocalModelDownloadService::changed, this, &DesktopHostService::_onLocalModelsChanged);
    connect(m_components.kokoro, &DesktopKokoroServer::changed, this, &DesktopHostService::changed);
    m_transports.attach(QString::fromLatin1(kProtocolVersion));
    m_components.runtime->modelPathResolver = [this] { return _resolveBuiltinModelPath(); };
    m_components.runtime->modelPathLister = [this] { return listBuiltinModelPaths(); };
    // The token is looked up at call time, so one made by rotateSession is used without setting
    // the provider again.
    m_components.proxy->setTokenProvider([this] { return m_session.authToken().value_or(QString()); });
    // The pointer turns null when the speech server object is destroyed; the proxy then gets
    // nullopt, as it does while the server is not running.
    const QPointer<DesktopKokoroServer> speech(m_components.kokoro);
    m_components.proxy->setLocalSpeechServer([speech]() -> std::optional<DesktopRequestProxy::LocalSpeechServer> {
        if (!speech || !speech->isRunning()) return std::nullopt;
        return DesktopRequestProxy::LocalSpeechServer{speech->port(), speech->accessToken()};
    });
    m_components.tray->setWakeHandler([this] { onSystemWake(); });
    connect(m_components.tray, &DesktopTrayService::sleepPreventionChanged, this, &DesktopHostService::changed,
            Qt::UniqueConnection);
}

QCoro::Task<void> DesktopHostService::_load()
{
    _attach();
    m_enabled = false;
    m_keepAwake = loadHostFlag(*m_components.prefs, "keep_awake", true);
    m_transports.load();
    m_backends.load();
    co_await m_session.load();
    refreshLaunchAtLogin();
    m_probe.remember();
}

// ---- switching

QCoro::Task<void> DesktopHostService::setEnabled(bool enabled)
{
    co_await ensureLoaded();
    if (enabled) {
        // The session comes first: if this throws, m_enabled and the stored flag stay as they
        // were.
        co_await m_session.ensure();
        m_enabled = true;
        saveHostFlag(*m_components.prefs, "sharing_enabled", true);
        m_transports.showStarting();
        Q_EMIT changed();
        m_components.tray->setKeepAlive(true);
        _applySleepAssertion();
        if (m_backends.kokoroEnabled()) co_await m_backends.ensureSpeechServer();
        // setEnabled(false) may have run while the speech server was starting. Going on would
        // bring the relay and the LAN server up again after they were stopped.
        if (!m_enabled) co_return;
        co_await m_transports.connectRelay();
        co_await m_transports.startLan();
        m_transports.startUsbIfWanted();
        probeServices();
        _ensureBuiltinRunningIfReady();
        m_transports.updateStatus();
        co_return;
    }
    // Cleared before the first wait, so the callbacks already report sharing as off while the
    // transports stop. _applySleepAssertion below needs the new value too.
    m_enabled = false;
    saveHostFlag(*m_components.prefs, "sharing_enabled", false);
    co_await m_transports.stopAll();
    m_components.kokoro->stop();
    m_transports.setStatusMessage(QStringLiteral("Host sharing is off."));
    m_components.tray->setKeepAlive(false);
    _applySleepAssertion();
    Q_EMIT changed();
    m_transports.refreshTray();
}

QCoro::Task<void> DesktopHostService::_ensureBuiltinRunningIfReady()
{
    // Reads what the probe's last check of the built-in runtime found. Both flags start as false,
    // so nothing is started before such a check has finished.
    if (!m_backends.advertiseBuiltin() || !m_probe.builtinModelAvailable() || !m_probe.builtinBinaryAvailable())
        co_return;
    co_await m_components.runtime->ensureBuiltinRunning();
}

QCoro::Task<void> DesktopHostService::rotateSession()
{
    co_await ensureLoaded();
    // The relay is disconnected before its session is cleared. The new session and LAN identity
    // are made even with sharing off; the connections come back just when it is on.
    co_await m_transports.disconnectRelay();
    m_session.clear();
    co_await m_session.ensure();
    co_await m_transports.resetLanIdentity();
    if (m_enabled) {
        m_transports.showStarting();
        Q_EMIT changed();
        co_await m_transports.connectRelay();
        co_await m_transports.startLan();
        m_transports.updateStatus();
    } else {
        Q_EMIT changed();
    }
    m_transports.refreshTray();
}

QCoro::Task<void> DesktopHostService::reconnectRelay(bool force)
{
    co_await m_transports.reconnectRelay(force);
}

QCoro::Task<void> DesktopHostService::onAppResumed(bool force)
{
    if (!m_enabled) co_return;
    co_await reconnectRelay(force);
    if (!force) co_return;
    probeServices();
    m_transports.refreshLan();
}

QCoro::Task<void> DesktopHostService::onSystemWake()
{
    // Further wake calls during the pause or the reconnect are dropped, so a burst of them leads
    // to one reconnect.
    if (m_wakeRunning) co_return;
    m_wakeRunning = true;
    if (m_enabled) {
        desktopHostLog(QStringLiteral("system woke — reconnecting"));
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(m_wakeDelayMs);
        // onAppResumed tests m_enabled again, so switching sharing off during this pause prevents
        // the reconnect.
        co_await pause;
        co_await onAppResumed(true);
        co_await _ensureBuiltinRunningIfReady();
    }
    m_wakeRunning = false;
}

// ---- setters

QCoro::Task<void> DesktopHostService::_advertised()
{
    Q_EMIT changed();
    // Not awaited: the probe goes on by itself after the setter's task has ended, so a caller must
    // not take that end as a sign of fresh results.
    probeServices();
    co_return;
}

QCoro::Task<void> DesktopHostService::setAdvertiseBuiltin(bool value)
{
    m_backends.setAdvertiseBuiltin(value);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setAdvertiseLmStudio(bool value)
{
    m_backends.setAdvertiseLmStudio(value);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setAdvertiseOllama(bool value)
{
    m_backends.setAdvertiseOllama(value);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setAdvertiseOmlx(bool value)
{
    m_backends.setAdvertiseOmlx(value);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setAdvertiseJan(bool value)
{
    m_backends.setAdvertiseJan(value);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setAdvertiseUnsloth(bool value)
{
    m_backends.setAdvertiseUnsloth(value);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setA1111Url(QString text)
{
    m_backends.setA1111Url(text);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setComfyUiUrl(QString text)
{
    m_backends.setComfyUiUrl(text);
    return _advertised();
}

QCoro::Task<void> DesktopHostService::setKokoroEnabled(bool value)
{
    m_backends.setKokoroEnabled(value);
    // Switched on while sharing, the server is started before the probe looks for it. Switched on
    // without sharing, nothing starts now, as setEnabled does that later. Switched off, it is
    // stopped in either case.
    if (value && m_enabled)
        co_await m_backends.ensureSpeechServer();
    else if (!value)
        m_components.kokoro->stop();
    Q_EMIT changed();
    probeServices();
}

QCoro::Task<void> DesktopHostService::setUsbEnabled(bool value)
{
    co_await m_transports.setUsbEnabled(value);
}

QCoro::Task<void> DesktopHostService::setKeepAwake(bool value)
{
    m_keepAwake = value;
    saveHostFlag(*m_components.prefs, "keep_awake", value);
    _applySleepAssertion();
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> DesktopHostService::setLaunchAtLogin(bool value)
{
    const QString status = co_await m_components.tray->setLaunchAtLogin(value);
    // Keeps the status the tray reports, not the requested value. After a request for true it may
    // be "requiresApproval", which launchAtLogin() counts as on.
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

bool DesktopHostService::sleepPreventionFailed() const
{
    return m_lastPreventSleep && m_components.tray->sleepPreventionFailed();
}

void DesktopHostService::_applySleepAssertion()
{
    const bool wanted = m_enabled && m_keepAwake;
    // The tray is called just on a change. If keep-awake is turned off while sharing, wanted goes
    // from true to false and one call is made; turning sharing off later makes no second one.
    if (wanted == m_lastPreventSleep) return;
    m_lastPreventSleep = wanted;
    m_components.tray->setPreventSleep(wanted);
}

// ---- probes

QCoro::Task<void> DesktopHostService::probeServices()
{
    // A relay that dropped is asked back at the start of a probe, not on every call during one.
    if (!m_probe.isProbing() && m_enabled) m_transports.kickRelay();
    co_await m_probe.run();
}

void DesktopHostService::_onLocalModelsChanged()
{
    // A changed signal that leaves the ready models as they were starts no probe, because
    // takeModelsChange compares signatures.
    if (m_probe.takeModelsChange()) probeServices();
}
