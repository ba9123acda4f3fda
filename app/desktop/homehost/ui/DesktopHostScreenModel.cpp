/*
 * Turns the state of the host service and the runtime manager into the texts, flags and row lists
 * of a sharing screen, and passes the screen's actions back to them. Most getters ask the services
 * afresh on every call, and changed() tells the screen to read them again. A few values are held
 * here instead: the editor texts, whether the runtime binary was found, and the Kokoro model's
 * download state. setActive(true) connects the services' signals and, the first time, runs
 * bootstrap(), which loads the host and fills those values; setActive(false) disconnects them
 * again. Coroutines check that the model still exists after each wait before they touch it.
 */
#include "desktop/homehost/ui/DesktopHostScreenModel.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/DesktopHostService.h"
#include "providers/settings/SettingsProvider.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/speech/KokoroModelManager.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace
{

QString hostScreenStateWord(DesktopServiceState state)
{
    switch (state) {
    case DesktopServiceState::unknown:
        return QStringLiteral("—");
    case DesktopServiceState::checking:
        return QStringLiteral("Checking…");
    case DesktopServiceState::online:
        return QStringLiteral("Connected");
    case DesktopServiceState::offline:
        return QStringLiteral("Not running");
    case DesktopServiceState::disabled:
        return QStringLiteral("Off");
    }
    // Reached only for a value outside the enumeration; the switch has no default, so a compiler
    // can point out a new state without a word.
    return {};
}

// A process-wide default made on first use. The QPointer turns null when the object it names is
// destroyed, and host() then falls back to the shared instance.
QPointer<DesktopHostService> &defaultHostForScreens()
{
    static QPointer<DesktopHostService> host;
    return host;
}

QPointer<DesktopRuntimeManager> &defaultRuntimeForScreens()
{
    static QPointer<DesktopRuntimeManager> runtime;
    return runtime;
}

} // namespace

// The defaults are read once here, so setDefaultPartsForTesting() affects only models constructed
// after it.
DesktopHostScreenModel::DesktopHostScreenModel(QObject *parent)
    : QObject(parent), m_host(defaultHostForScreens()), m_runtime(defaultRuntimeForScreens())
{
}

void DesktopHostScreenModel::setDefaultPartsForTesting(DesktopHostService *host, DesktopRuntimeManager *runtime)
{
    defaultHostForScreens() = host;
    defaultRuntimeForScreens() = runtime;
}

DesktopHostScreenModel::~DesktopHostScreenModel()
{
    detach();
}

void DesktopHostScreenModel::setPartsForTesting(DesktopHostService *host, DesktopRuntimeManager *runtime)
{
    const bool wasActive = m_active;
    // The old connections go before the parts change, and attach() comes after, because it
    // connects to whatever host() and runtime() return at that moment. An inactive model stays
    // unconnected.
    detach();
    m_host = host;
    m_runtime = runtime;
    if (wasActive) attach();
    Q_EMIT changed();
}

void DesktopHostScreenModel::setKokoroStateForTesting(bool ready, bool downloading, double progress)
{
    // bootstrap() overwrites these three values from the model manager, so a test that activates
    // the model sets them after the load has finished.
    m_kokoroReady = ready;
    m_kokoroDownloading = downloading;
    m_kokoroProgress = progress;
    Q_EMIT changed();
}

DesktopHostService &DesktopHostScreenModel::host() const
{
    // Decided on each call, so the shared instance is used, and if need be created, only when no
    // part was set.
    return m_host ? *m_host : DesktopHostService::instance();
}

DesktopRuntimeManager &DesktopHostScreenModel::runtime() const
{
    return m_runtime ? *m_runtime : DesktopRuntimeManager::instance();
}

SettingsProvider *DesktopHostScreenModel::settingsProvider() const
{
    return m_settingsProvider;
}

void DesktopHostScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    // Only stores the provider. Its settings are read in bootstrap(), so it has to be set before
    // the host has finished loading to be synced there.
    if (m_settingsProvider == provider) return;
    m_settingsProvider = provider;
    Q_EMIT settingsProviderChanged();
}

void DesktopHostScreenModel::setActive(bool active)
{
    // Besides saving a signal, this keeps attach() from running twice in a row, which would
    // connect everything twice and emit changed() twice for one change.
    if (m_active == active) return;
    m_active = active;
    if (active) {
        attach();
        if (!m_bootstrapped) {
            // Set before the call, so bootstrap() is started once for this object; later
            // activations only connect again. m_active is already true here, as bootstrap() checks
            // it after its wait.
            m_bootstrapped = true;
            bootstrap();
        }
    } else {
        detach();
    }
    Q_EMIT activeChanged();
}

void DesktopHostScreenModel::attach()
{
    // Signal to signal: a change in either service is passed on as this model's own changed(). The
    // connections are kept so that detach() can remove exactly these.
    m_connections.append(connect(&host(), &DesktopHostService::changed, this, &DesktopHostScreenModel::changed));
    m_connections.append(connect(&runtime(), &DesktopRuntimeManager::changed, this, &DesktopHostScreenModel::changed));
}

void DesktopHostScreenModel::detach()
{
    // Works on the stored connections rather than on host() and runtime(), which may name other
    // objects by now. Connections made by others, such as the download progress, stay.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

QCoro::Task<void> DesktopHostScreenModel::bootstrap()
{
    const QPointer<DesktopHostScreenModel> self(this);
    QString failure;
    try {
        co_await host().ensureLoaded();
    } catch (const std::exception &error) {
        // The text is only kept here and is logged after the check below, because the model may
        // have been destroyed during the wait.
        failure = QString::fromUtf8(error.what());
    }
    // The screen may have been left or destroyed while the host was loading; then nothing is
    // synced or probed.
    if (!self || !m_active) co_return;
    if (!failure.isEmpty()) {
        debugPrint(QStringLiteral("🖥️ DesktopHost: the screen could not load the host: ") + failure);
        co_return;
    }
    // Comes before the addresses are read, so the editors start from the host's state after the
    // sync.
    if (m_settingsProvider) host().syncFromAppSettings(m_settingsProvider->settings());
    // The editor texts have their own signal, apart from changed(), so the frequent status changes
    // do not announce new editor contents.
    m_a1111Text = host().a1111Url();
    m_comfyText = host().comfyUiUrl();
    Q_EMIT editorsChanged();
    m_binaryAvailable = runtime().resolveBinaryPath().has_value();
    m_kokoroReady = KokoroModelManager::instance().isModelReady();
    m_kokoroDownloading = KokoroModelManager::instance().isDownloading();
    m_kokoroProgress = KokoroModelManager::instance().downloadProgress();
    Q_EMIT changed();
    // Started last, when the screen already has the loaded values to show.
    host().probeServices();
    host().refreshLaunchAtLogin();
}

// ---- what the screen shows

bool DesktopHostScreenModel::loaded() const
{
    return host().isLoaded();
}

bool DesktopHostScreenModel::sharing() const
{
    return host().enabled();
}

bool DesktopHostScreenModel::reachable() const
{
    // Being reachable counts only while sharing is on; the texts and the QR mode below rely on
    // this one rule.
    return host().enabled() && host().isReachable();
}

QString DesktopHostScreenModel::connectSubtitle() const
{
    // The order matters: off first, then connected, and only then the reasons for not being
    // connected. The host's status message is used only with a relay configured, and "Connecting…"
    // only if there is no message.
    if (!host().enabled()) return QStringLiteral("Off — phone cannot reach this computer yet");
    if (reachable()) return QStringLiteral("Connected — phones can use this computer");
    // The reason is the Direct Wi‑Fi line's; said once, there.
    if (!host().relayConfigured()) return QStringLiteral("Not reachable from phones yet");
    return host().statusMessage().value_or(QStringLiteral("Connecting…"));
}

QString DesktopHostScreenModel::securityText() const
{
    if (host().relayConfigured())
        return QStringLiteral(
            "Encrypted in transit (HTTPS). Chats pass through the Parvel relay and are not end-to-end encrypted.");
    return QStringLiteral("Encrypted in transit (HTTPS). Phones on the same network connect directly to this "
                          "computer; chats are not end-to-end encrypted.");
}

QString DesktopHostScreenModel::relayLineText() const
{
    // Without a relay the connection states mean nothing, so that case is settled first. With one,
    // connected is tested before connecting, and the host's own message explains anything else.
    const DesktopHostService &h = host();
    if (!h.relayConfigured()) {
        // Without a relay the line says how phones reach this computer; the
        // Direct Wi‑Fi line says whether they can now.
        return QStringLiteral("No relay configured — phones on the same network connect directly");
    }
    if (h.isRelayConnected()) return QStringLiteral("Relay connected · menu bar icon stays while sharing");
    if (h.isRelayConnecting()) return QStringLiteral("Connecting to relay…");
    return h.statusMessage().value_or(QStringLiteral("Waiting for relay"));
}

QString DesktopHostScreenModel::credentialsNote() const
{
    // Empty while credentials are kept, which leaves the screen nothing to show.
    if (!host().credentialsEphemeral()) return {};
    return QStringLiteral("No keyring answered: phones must pair again after a restart.");
}

bool DesktopHostScreenModel::keepAwake() const
{
    return host().keepAwake();
}

QString DesktopHostScreenModel::keepAwakeSubtitle() const
{
    if (!host().keepAwake()) return QStringLiteral("Off — phones lose this computer when it sleeps");
    // A failure is mentioned only while sharing is on. With the switch on but sharing off, the
    // last text is used, since the setting then has nothing to act on.
    if (host().enabled() && host().sleepPreventionFailed())
        // The host tried the system's power service and the desktop's screen
        // saver; its log says why each refused.
        return QStringLiteral("On — but idle sleep could not be paused: neither the system's power service nor the "
                              "desktop's screen saver took the request. This computer may still sleep.");
    if (host().enabled())
        return QStringLiteral("On — idle sleep is paused; the display can still sleep. Closing the lid still sleeps.");
    return QStringLiteral("Applies while Connect with phone is on");
}

bool DesktopHostScreenModel::launchAtLogin() const
{
    return host().launchAtLogin();
}

bool DesktopHostScreenModel::launchAtLoginSupported() const
{
    return host().launchAtLoginSupported();
}

QString DesktopHostScreenModel::launchAtLoginSubtitle() const
{
    // The host reports a state by name. Any name other than these three, including an empty one,
    // is shown as off.
    const QString state = host().launchAtLoginState();
    if (state == QLatin1String("enabled")) return QStringLiteral("Sharing resumes after a restart");
    if (state == QLatin1String("requiresApproval"))
        return QStringLiteral("Allow Parvel to start at login in your desktop settings");
    if (state == QLatin1String("unsupported")) return QStringLiteral("Not available on this desktop");
    return QStringLiteral("Off — open Parvel yourself after a restart");
}

QString DesktopHostScreenModel::qrMode() const
{
    // One of three words: "off" while not sharing, "ready" when phones can connect, "connecting"
    // between the two. Sharing switched on with no reachable route yet gives "connecting".
    if (!host().enabled()) return QStringLiteral("off");
    return reachable() ? QStringLiteral("ready") : QStringLiteral("connecting");
}

QString DesktopHostScreenModel::qrConnectingTitle() const
{
    const DesktopHostService &h = host();
    if (!h.relayConfigured()) {
        // Without a relay two waits look alike but differ: no local address means a network is
        // missing, while an address means its check has not succeeded yet.
        if (h.lanUrls().isEmpty()) return QStringLiteral("This computer has no address on a local network yet");
        return QStringLiteral("Checking that phones can reach this computer…");
    }
    if (h.isRelayConnecting()) return QStringLiteral("Connecting to relay…");
    return h.statusMessage().value_or(QStringLiteral("Connecting to relay…"));
}

bool DesktopHostScreenModel::qrBusy() const
{
    const DesktopHostService &h = host();
    // Running work always counts as busy. Otherwise it depends on whether progress can still come:
    // with no relay and no local address the answer is false, with one local address it is true.
    if (h.isProbing() || h.isRelayConnecting()) return true;
    // Without a relay nothing more happens until the network changes.
    return h.relayConfigured() || !h.lanUrls().isEmpty();
}

QString DesktopHostScreenModel::qrHint() const
{
    if (!host().relayConfigured())
        return QStringLiteral("Parvel → Remote Access → Scan. Phones on the same network connect to this computer "
                              "directly.");
    return QStringLiteral("Parvel → Remote Access → Scan. Traffic tunnels through the relay to this computer.");
}

QString DesktopHostScreenModel::qrPayload() const
{
    // No code is built while sharing is off, so the screen cannot offer one that leads nowhere.
    if (!host().enabled()) return {};
    return host().buildQrPayloadJson();
}

QString DesktopHostScreenModel::phoneUrl() const
{
    return host().phoneUrl().value_or(QString());
}

QString DesktopHostScreenModel::lanLine() const
{
    return host().lanStatusLine().value_or(QString());
}

bool DesktopHostScreenModel::lanActive() const
{
    // Says only that the host lists a local address, not that phones reach it; that is what
    // reachable() is for.
    return !host().lanUrls().isEmpty();
}

QString DesktopHostScreenModel::lanTooltip() const
{
    if (lanActive())
        return QStringLiteral(
            "Phones on the same Wi‑Fi connect to this computer directly (encrypted). Elsewhere they use "
            "the relay.");
    return QStringLiteral("Phones use the relay. They switch to Wi‑Fi by themselves when it becomes available.");
}

bool DesktopHostScreenModel::probing() const
{
    return host().isProbing();
}

QString DesktopHostScreenModel::servicesHint() const
{
    // The warning is for sharing that is on but not yet reachable. With sharing off, or fully
    // connected, the general sentence is used.
    if (host().enabled() && !reachable())
        return QStringLiteral(
            "These are local services on this computer. Phones cannot use them until Share with phone "
            "says Connected.");
    return QStringLiteral(
        "Local services on this computer. Phones can use them only while Share with phone is Connected.");
}

QVariantList DesktopHostScreenModel::serviceRows() const
{
    QVariantList rows;
    for (const DesktopServiceStatus &service : host().services()) {
        // Services that are switched off get no row at all, so the list can be shorter than the
        // host's.
        if (service.state == DesktopServiceState::disabled) continue;
        // A service that starts on demand is not a problem while it is offline: it shows "Ready"
        // instead of "Not running".
        const bool ready = service.startsOnDemand && service.state == DesktopServiceState::offline;
        QString word = hostScreenStateWord(service.state);
        // A missing model outranks the state in the wording, but the tone below still follows the
        // state: an online service without a model reads "No model" in the tone "online".
        if (service.needsModel)
            word = QStringLiteral("No model");
        else if (ready)
            word = QStringLiteral("Ready");
        QString tone = QStringLiteral("faint");
        // "ready" has to be tested before offline, because a ready service is offline too and
        // would otherwise be "muted". An unknown state keeps "faint".
        if (service.state == DesktopServiceState::checking)
            tone = QStringLiteral("checking");
        else if (service.state == DesktopServiceState::online)
            tone = QStringLiteral("online");
        else if (ready)
            tone = QStringLiteral("ready");
        else if (service.state == DesktopServiceState::offline)
            tone = QStringLiteral("muted");
        rows.append(QVariantMap{{QStringLiteral("id"), service.id},
                                {QStringLiteral("label"), service.label},
                                {QStringLiteral("detail"), service.detail.value_or(QString())},
                                {QStringLiteral("status"), word},
                                {QStringLiteral("tone"), tone},
                                {QStringLiteral("needsModel"), service.needsModel}});
    }
    return rows;
}

QVariantList DesktopHostScreenModel::sourceRows() const
{
    const DesktopHostService &h = host();
    QString builtinSubtitle;
    // Uses the stored result of the last binary lookup, by bootstrap() or refreshBinary(), so
    // building the rows does not search again. A missing binary outranks any model, as nothing
    // could run it.
    if (!m_binaryAvailable)
        builtinSubtitle = QStringLiteral("Runtime ships with the app — update Parvel if this stays unavailable");
    else if (h.builtinModelAvailable() || runtime().isRunning())
        builtinSubtitle = QStringLiteral("Bundled models on this computer");
    else
        builtinSubtitle = QStringLiteral("Download a model to share");
    // Ids and titles are read as Latin-1, so other characters belong in the subtitle, which is a
    // QString. The ids must match those setSourceShared() compares with.
    const auto row = [](const char *id, const char *title, const QString &subtitle, bool on) {
        return QVariantMap{{QStringLiteral("id"), QLatin1String(id)},
                           {QStringLiteral("title"), QLatin1String(title)},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("on"), on}};
    };
    return {row("builtin", "Parvel Zudu", builtinSubtitle, h.advertiseBuiltin()),
            row("lmStudio", "LM Studio", QStringLiteral("Proxy localhost:1234"), h.advertiseLmStudio()),
            row("ollama", "Ollama", QStringLiteral("Proxy localhost:11434"), h.advertiseOllama()),
            row("omlx", "oMLX", QString(), h.advertiseOmlx()),
            row("jan", "JAN AI", QStringLiteral("Proxy localhost:1337"), h.advertiseJan()),
            row("unsloth", "Unsloth", QStringLiteral("Proxy localhost:8888"), h.advertiseUnsloth())};
}

QString DesktopHostScreenModel::usbHint() const
{
    if (host().usbAvailable() == false)
        return QStringLiteral("usbmuxd is not running on this computer, so USB cable mode is unavailable here. Share "
                              "with phone (QR) above still works. Debian's package usbmuxd provides it.");
    return QStringLiteral("When the phone enables USB Mode, this computer dials it over the cable.");
}

bool DesktopHostScreenModel::usbEnabled() const
{
    // Shown off while usbmuxd is missing: the cable cannot be used then.
    return host().usbEnabled() && host().usbAvailable() != false;
}

bool DesktopHostScreenModel::usbSwitchEnabled() const
{
    // setUsbEnabled() asks this as well, so the switch and the action follow the same rule.
    return host().usbAvailable() != false;
}

QString DesktopHostScreenModel::usbSubtitle() const
{
    const DesktopHostService &h = host();
    // From the most to the least specific: a connected phone, a running wait, the last error, the
    // missing daemon, off. A recorded error therefore hides the general text about usbmuxd.
    if (h.isUsbPeerConnected()) return QStringLiteral("iPhone connected via USB");
    if (h.isUsbRunning()) return QStringLiteral("Waiting for iPhone USB Mode…");
    if (h.usbLastError() && !h.usbLastError()->isEmpty()) return *h.usbLastError();
    if (h.usbAvailable() == false) return QStringLiteral("usbmuxd is not running");
    return QStringLiteral("Off");
}

bool DesktopHostScreenModel::kokoroEnabled() const
{
    return host().kokoroEnabled();
}

QString DesktopHostScreenModel::kokoroSubtitle() const
{
    // A running server is shown with its port even if m_kokoroReady is still false; the stored
    // flag matters only when no server runs.
    if (host().isKokoroServerRunning())
        return QStringLiteral("Phones on this Wi‑Fi can use it (port ") + QString::number(host().kokoroPort()) +
               QLatin1Char(')');
    if (m_kokoroReady) return QStringLiteral("Ready — same voices as Voice Settings");
    return QStringLiteral("Download the Voice Settings model to share");
}

QString DesktopHostScreenModel::kokoroProgressText() const
{
    // The progress is a fraction from 0 to 1, rounded to whole percent: 0.426 shows as 43%.
    return QStringLiteral("Downloading Kokoro… ") + QString::number(qRound(m_kokoroProgress * 100)) + QLatin1Char('%');
}

QString DesktopHostScreenModel::kokoroError() const
{
    // A server error is of use only when the server could run: sharing on, model present, no
    // download under way. Otherwise the download prompt or the progress explains the situation.
    if (!host().kokoroEnabled() || m_kokoroDownloading || !m_kokoroReady) return {};
    return host().kokoroServerError().value_or(QString());
}

bool DesktopHostScreenModel::showKokoroDownload() const
{
    // Needs the model to be absent, while kokoroError() needs it present, so the two are never
    // shown together.
    return host().kokoroEnabled() && !m_kokoroDownloading && !m_kokoroReady;
}

bool DesktopHostScreenModel::runtimeRunning() const
{
    return runtime().isRunning();
}

QString DesktopHostScreenModel::runtimeTitle() const
{
    return runtimeRunning() ? QStringLiteral("Desktop runtime running") : QStringLiteral("Desktop runtime idle");
}

QString DesktopHostScreenModel::modelFileName(const QString &path)
{
    if (path.isEmpty()) return QStringLiteral("model");
    // Takes the later of the two separators, so both path styles work: "/models/a.gguf" is cut
    // after index 7 and "C:\m\a.gguf" after index 4, each giving "a.gguf". With no separator the
    // result is -1 + 1 = 0, the whole text.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString DesktopHostScreenModel::runtimeSubtitle() const
{
    const DesktopRuntimeManager &r = runtime();
    // A running server outranks any recorded error, which is therefore shown only while it is
    // stopped. An absent model path ends up as the word "model".
    if (r.isRunning())
        return QStringLiteral("Port ") + QString::number(r.port()) + QStringLiteral(" · ") +
               modelFileName(r.modelPath().value_or(QString()));
    if (const std::optional<QString> error = r.lastError(); error && !error->isEmpty()) return *error;
    return QStringLiteral("Starts on demand when this computer or a phone uses a GGUF model");
}

// ---- actions

void DesktopHostScreenModel::setSharing(bool on)
{
    host().setEnabled(on);
}

void DesktopHostScreenModel::reconnect()
{
    host().reconnectRelay(true);
}

void DesktopHostScreenModel::newSession()
{
    host().rotateSession();
}

QString DesktopHostScreenModel::linkToCopy() const
{
    // The pairing link is preferred; the plain phone address is the fallback, and an empty text
    // means there is nothing to copy yet.
    if (const std::optional<QString> pairing = host().pairingUrl()) return *pairing;
    return host().phoneUrl().value_or(QString());
}

QString DesktopHostScreenModel::copyPairingLink()
{
    const QString link = linkToCopy();
    // An empty answer tells the caller that nothing was copied, and leaves what the clipboard
    // already holds untouched.
    if (link.isEmpty()) return {};
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
    return QString::fromUtf8(kCopiedMessage);
}

void DesktopHostScreenModel::setKeepAwake(bool on)
{
    host().setKeepAwake(on);
}

void DesktopHostScreenModel::setLaunchAtLogin(bool on)
{
    // Checked here as well as in the screen, so a call on a desktop without this feature changes
    // nothing.
    if (!launchAtLoginSupported()) return;
    _launchAtLogin(on);
}

QCoro::Task<void> DesktopHostScreenModel::_launchAtLogin(bool on)
{
    const QPointer<DesktopHostScreenModel> self(this);
    DesktopHostService &service = host();
    co_await service.setLaunchAtLogin(on);
    // The wait can outlast the screen; a model that is gone must not open a settings window any
    // more.
    if (!self) co_return;
    // Read after the wait, because whether the desktop asks for approval is known only once the
    // change was made.
    if (service.launchAtLoginState() == QLatin1String("requiresApproval"))
        DesktopTrayService::instance().openLoginItemsSettings();
}

void DesktopHostScreenModel::probe()
{
    host().probeServices();
}

void DesktopHostScreenModel::setSourceShared(const QString &id, bool on)
{
    // The ids are those of sourceRows(). An id that matches none is ignored, so a new source needs
    // an entry in both places.
    DesktopHostService &h = host();
    if (id == QLatin1String("builtin"))
        h.setAdvertiseBuiltin(on);
    else if (id == QLatin1String("lmStudio"))
        h.setAdvertiseLmStudio(on);
    else if (id == QLatin1String("ollama"))
        h.setAdvertiseOllama(on);
    else if (id == QLatin1String("omlx"))
        h.setAdvertiseOmlx(on);
    else if (id == QLatin1String("jan"))
        h.setAdvertiseJan(on);
    else if (id == QLatin1String("unsloth"))
        h.setAdvertiseUnsloth(on);
}

void DesktopHostScreenModel::setA1111Url(const QString &text)
{
    // The text is passed on exactly as it comes, without trimming or checking here.
    host().setA1111Url(text);
}

void DesktopHostScreenModel::setComfyUiUrl(const QString &text)
{
    host().setComfyUiUrl(text);
}

void DesktopHostScreenModel::setUsbEnabled(bool on)
{
    // While USB cannot be used, both switching on and switching off are ignored, so the stored
    // choice stays as it is.
    if (!usbSwitchEnabled()) return;
    host().setUsbEnabled(on);
}

void DesktopHostScreenModel::setShareKokoro(bool on)
{
    _onShareKokoro(on);
}

QCoro::Task<void> DesktopHostScreenModel::_onShareKokoro(bool on)
{
    // The download is started but not awaited, so the choice reaches the host at once. When the
    // download ends, _downloadKokoro() sees the choice and starts the server.
    if (on && !m_kokoroReady && !m_kokoroDownloading) _downloadKokoro();
    co_await host().setKokoroEnabled(on);
}

void DesktopHostScreenModel::downloadKokoro()
{
    // A second request during a download would reset the progress and start another one.
    if (m_kokoroDownloading) return;
    _downloadKokoro();
}

QCoro::Task<void> DesktopHostScreenModel::_downloadKokoro()
{
    const QPointer<DesktopHostScreenModel> self(this);
    // Set before the first wait: the callers test this flag to avoid a second download, and it
    // must already be true when control returns to them.
    m_kokoroDownloading = true;
    m_kokoroProgress = 0;
    Q_EMIT changed();
    KokoroModelManager &packs = KokoroModelManager::instance();
    const QMetaObject::Connection progress =
        connect(&packs, &KokoroModelManager::progressChanged, this, [this](double value) {
            m_kokoroProgress = value;
            Q_EMIT changed();
        });
    const bool ok = co_await packs.downloadModel();
    // The disconnect and the members below need a living model, so this check has to come first.
    if (!self) co_return;
    disconnect(progress);
    m_kokoroDownloading = false;
    // A failed download leaves the model not ready, which brings the download prompt back if
    // sharing is still on.
    m_kokoroReady = ok;
    Q_EMIT changed();
    // Asked again only now, because the user may have switched sharing on or off during the
    // download.
    if (ok && host().kokoroEnabled()) co_await host()._ensureKokoroServer();
}

void DesktopHostScreenModel::refreshBinary()
{
    // Looks the binary up again, since sourceRows() reads only the stored answer and would not
    // notice one that appeared or vanished.
    m_binaryAvailable = runtime().resolveBinaryPath().has_value();
    Q_EMIT changed();
}

void DesktopHostScreenModel::stopRuntime()
{
    // No changed() is emitted here; while the screen is active, the runtime manager's own signal
    // is passed on by the connection from attach().
    runtime().stop();
}
