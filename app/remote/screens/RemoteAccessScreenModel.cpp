/*
 * Backs the remote access screen: it turns stored settings, host status and the LAN path into
 * texts and rows, and runs scanning, pairing, testing and home sync as coroutines. A scanned or
 * typed link is parsed and handed to pair, which probes the host before activating it through the
 * settings provider's RemoteHostMode. Results reach the view through signals, with the general
 * changed signal telling it to read the properties again. The flags m_busy, m_scanning,
 * m_scanInHand, m_refreshing and m_syncing keep these flows from overlapping. Since the model or
 * the provider can go away during a wait, the coroutines hold guarded pointers and check them on
 * resuming.
 */
#include "remote/screens/RemoteAccessScreenModel.h"

#include "l10n/L10nText.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/ConnectCompatibility.h"
#include "remote/HomeLanPath.h"
#include "remote/QrCodeScanner.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteHostBackends.h"
#include "services/composer/CameraCapturePermissions.h"
#include "services/homesync/HomeSyncService.h"
#include "utils/NextSignal.h"

namespace
{

// Flattens the record into the input RemoteHostBackends works on; an unset URL or token becomes an
// empty string.
RemoteHostSettings screenRulesOf(const AppSettings &settings)
{
    RemoteHostSettings r;
    r.remoteServerUrl = settings.remoteServerUrl.value_or(QString());
    r.remoteAuthToken = settings.remoteAuthToken.value_or(QString());
    r.isRemoteActive = settings.isRemoteActive;
    r.remoteBackends = settings.remoteBackends;
    r.activeProviderKind = settings.activeProviderKind;
    return r;
}

// Blank text counts as absent, so a URL of spaces does not make the screen look paired.
bool screenHasText(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

} // namespace

RemoteAccessScreenModel::RemoteAccessScreenModel(QObject *parent)
    : QObject(parent), m_scanner(std::make_unique<QrCodeScanner>())
{
    connect(&HomeLanPath::instance(), &HomeLanPath::changed, this, &RemoteAccessScreenModel::changed);
    connect(m_scanner.get(), &QrCodeScanner::detected, this, &RemoteAccessScreenModel::_onCodeDetected);
    connect(m_scanner.get(), &QrCodeScanner::failed, this, &RemoteAccessScreenModel::_showScannerError);
    // Null selects the shared sync service, so its failures are followed even if no service is
    // ever set.
    setHomeSyncService(nullptr);
}

SettingsProvider *RemoteAccessScreenModel::settingsProvider() const
{
    return m_settings;
}

// Defined where QrCodeScanner is a complete type, which the unique_ptr needs to delete it.
RemoteAccessScreenModel::~RemoteAccessScreenModel() = default;

QObject *RemoteAccessScreenModel::scanner() const
{
    return m_scanner.get();
}

void RemoteAccessScreenModel::setHomeSyncService(HomeSyncService *service)
{
    // Drop the old subscription first, or failures of the replaced service would still refresh the
    // screen.
    QObject::disconnect(m_syncConnection);
    m_sync = service;
    // The sync row's subtitle follows the service's last failure live.
    m_syncConnection =
        connect(&syncService(), &HomeSyncService::lastErrorChanged, this, &RemoteAccessScreenModel::changed);
    Q_EMIT changed();
}

HomeSyncService &RemoteAccessScreenModel::syncService() const
{
    return m_sync ? *m_sync : HomeSyncService::instance();
}

void RemoteAccessScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    QObject::disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider)
        m_settingsConnection = connect(provider, &SettingsProvider::changed, this, &RemoteAccessScreenModel::changed);
    Q_EMIT settingsProviderChanged();
    Q_EMIT changed();
}

// Pairing means a stored URL; it says nothing about whether the connection is switched on, which
// active() adds.
bool RemoteAccessScreenModel::paired() const
{
    return m_settings && screenHasText(m_settings->settings().remoteServerUrl);
}

bool RemoteAccessScreenModel::active() const
{
    // paired() goes first because it also proves m_settings is set before the dereference.
    return paired() && m_settings->settings().isRemoteActive;
}

bool RemoteAccessScreenModel::pairedHome() const
{
    return m_settings && RemoteHostBackends::isPairedHome(screenRulesOf(m_settings->settings()));
}

QString RemoteAccessScreenModel::statusTitle() const
{
    if (!paired()) return l10nText("notConnected");
    if (active()) return RemoteHostBackends::connectedViaLabel(screenRulesOf(m_settings->settings()));
    return l10nText("remotePaired");
}

QString RemoteAccessScreenModel::statusText() const
{
    if (!paired()) return l10nText("scanQrDescription");
    if (!active()) return l10nText("usingLocalServer");
    const auto last = m_settings->settings().remoteLastConnected;
    if (!last) return l10nText("remotePaired");
    return l10nText("lastConnected",
                    {{QStringLiteral("time"), formatLastConnected(*last, QDateTime::currentDateTime())}});
}

QString RemoteAccessScreenModel::statusIcon() const
{
    if (!paired()) return QStringLiteral("qr_code");
    return active() ? QStringLiteral("cloud_done") : QStringLiteral("cloud_queue");
}

bool RemoteAccessScreenModel::showPathLine() const
{
    // The line needs a LAN address to try, so a pairing that stored none does not show it.
    return active() && pairedHome() && !m_settings->settings().remoteLanUrls.isEmpty();
}

QString RemoteAccessScreenModel::pathText() const
{
    const HomeLanPath &path = HomeLanPath::instance();
    // A probe that runs while a direct path is already active keeps that path's label instead of
    // the searching text.
    if (path.isProbeRunning() && !path.isActive()) return QStringLiteral("Looking for your computer on this Wi‑Fi…");
    return path.pathLabel();
}

bool RemoteAccessScreenModel::pathDirect() const
{
    return HomeLanPath::instance().isActive();
}

QString RemoteAccessScreenModel::scanLabel() const
{
    return paired() ? l10nText("reScanQrCode") : l10nText("scanQrCode");
}

QString RemoteAccessScreenModel::testLabel() const
{
    // Pairing sets m_busy too, so this label also reads as testing while a pairing runs. The last
    // latency stays on the label until a test, a new pairing or an unpairing replaces or clears
    // it.
    if (m_busy) return l10nText("testing");
    if (m_latencyMs) return l10nText("connectedLatency", {{QStringLiteral("ms"), *m_latencyMs}});
    return l10nText("testConnection");
}

QString RemoteAccessScreenModel::hostTitle() const
{
    return m_settings ? m_settings->remoteHost().remoteHostLocationTitle() : QString();
}

bool RemoteAccessScreenModel::hostOnline() const
{
    return m_settings && m_settings->remoteHost().isRemoteHostOnline();
}

QString RemoteAccessScreenModel::hostSubtitle() const
{
    // The stored error is consulted only while the host is offline; without one, the general hint
    // is shown.
    if (hostOnline()) return QStringLiteral("Live from your computer — click refresh to recheck.");
    if (m_settings && m_settings->remoteHost().remoteHostStatusError())
        return *m_settings->remoteHost().remoteHostStatusError();
    return QStringLiteral("Can't reach Zudu right now. Share with phone must say Connected.");
}

// Builds one row for each advertised back-end plus one for the speech server. The host's online
// state is read once, so all rows agree on it.
QVariantList RemoteAccessScreenModel::reachabilityRows() const
{
    QVariantList rows;
    if (!m_settings) return rows;
    const RemoteHostSettings rules = screenRulesOf(m_settings->settings());
    const bool online = hostOnline();
    const auto row = [&](const QString &kind, const QString &label, bool reachable) {
        // An offline host gives Unknown whatever the reachability flag says: "Not running" is
        // claimed only when the host answered and the back-end did not.
        Reachability state = Reachability::Unknown;
        if (online) state = reachable ? Reachability::Reachable : Reachability::NotRunning;
        const QString text = state == Reachability::Reachable    ? QStringLiteral("Reachable")
                             : state == Reachability::NotRunning ? QStringLiteral("Not running")
                                                                 : QStringLiteral("Can't check");
        rows.append(QVariantMap{{QStringLiteral("kind"), kind},
                                {QStringLiteral("label"), label},
                                {QStringLiteral("state"), int(state)},
                                {QStringLiteral("stateText"), text}});
    };
    const RemoteHostMode &host = m_settings->remoteHost();
    for (const QString &kind : RemoteHostBackends::advertisedOf(rules)) {
        // The advertised kinds are the chat back-ends this build knows.
        const std::optional<ProviderKind> backend = ProviderKinds::fromName(kind);
        const QString name = RemoteHostBackends::displayName(kind);
        // The desktop back-end is shown by its bare name; the others also carry the transport they
        // are reached through. A kind that fromName does not recognise still gets a row, but
        // counts as not reachable.
        row(kind,
            backend == ProviderKind::parvelDesktop
                ? name
                : name + QStringLiteral(" via ") + RemoteHostBackends::transportLabel(rules),
            backend && host.isRemoteBackendReachable(*backend));
    }
    // Speech is not a chat back-end, so its row is added outside the advertised list.
    row(QStringLiteral("kokoro"), QStringLiteral("Kokoro TTS"), host.isRemoteKokoroReachable());
    return rows;
}

bool RemoteAccessScreenModel::homeSyncEnabled() const
{
    return m_settings && m_settings->settings().homeSyncEnabled;
}

bool RemoteAccessScreenModel::homeSyncPersonasEnabled() const
{
    return m_settings && m_settings->settings().homeSyncPersonasEnabled;
}

// A sync failure replaces the usual subtitle until the service's last error is empty again.
QString RemoteAccessScreenModel::homeSyncSubtitle() const
{
    const std::optional<QString> error = syncService().lastError();
    if (screenHasText(error)) return *error;
    return l10nText("homeSyncSettingsSubtitle");
}

QString RemoteAccessScreenModel::switchSubtitle() const
{
    return active() ? l10nText("remoteAccessSwitchOnSubtitle") : l10nText("remoteAccessSwitchOffSubtitle");
}

QString RemoteAccessScreenModel::formatLastConnected(const QString &iso, const QDateTime &now)
{
    // Stamps written here carry milliseconds; the second attempt accepts ISO text without them,
    // and anything else reads as unknown.
    QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(iso, Qt::ISODate);
    if (!when.isValid()) return l10nText("unknown");
    // Whole-number division rounds down: 7300 seconds is 2 hours ago and 90000 seconds is 1 day
    // ago.
    const qint64 seconds = when.secsTo(now);
    // A stamp in the future, such as after the clock was set back, gives a negative number and
    // also reads as just now.
    if (seconds < 60) return l10nText("justNow");
    if (seconds < 3600) return l10nText("minutesAgo", {{QStringLiteral("count"), seconds / 60}});
    // Days are tested before the final return, which leaves 3600 to 86399 seconds for hours.
    if (seconds >= 86400) return l10nText("daysAgo", {{QStringLiteral("count"), seconds / 86400}});
    return l10nText("hoursAgo", {{QStringLiteral("count"), seconds / 3600}});
}

// ---- Pairing ----

bool RemoteAccessScreenModel::connectWithUrl(const QString &text)
{
    // True means that pairing was started, not that it succeeded; the outcome comes later through
    // pairingFinished. Blank and unreadable text both produce the message, while a valid link
    // given during other work is refused silently.
    const QString trimmed = text.trimmed();
    const auto info = trimmed.isEmpty() ? std::nullopt : RemoteAccessService::parseQrCode(trimmed);
    if (!info || m_busy) {
        if (!info) Q_EMIT message(l10nText("invalidRelayUrl"));
        return false;
    }
    pair(*info);
    return true;
}

bool RemoteAccessScreenModel::handleScannedCode(const QString &text)
{
    // Only one scanned code is handled at a time; pair clears the flag when it finishes.
    if (m_scanInHand) return false;
    const auto info = RemoteAccessService::parseQrCode(text);
    if (!info) return false;
    m_scanInHand = true;
    pair(*info);
    return true;
}

void RemoteAccessScreenModel::startScan()
{
    runStartScan();
}

QCoro::Task<void> RemoteAccessScreenModel::runStartScan()
{
    // m_scanning stays true while a scanner error is shown, so stopScan has to run before another
    // scan can start.
    if (m_scanning) co_return;
    // Without any camera there is nothing to allow: the scanner says so.
    if (!QrCodeScanner::hasCamera()) {
        // _showScannerError ignores errors outside a scan, so the flag must be set before it is
        // called.
        m_scanning = true;
        _showScannerError(QStringLiteral("no camera"));
        co_return;
    }
    // The permission prompt can stay open for long, and the model may be destroyed before it is
    // answered.
    const QPointer<RemoteAccessScreenModel> self(this);
    const bool granted = co_await CameraCapturePermissions::ensureForCamera();
    if (!self) co_return;
    if (!granted) {
        Q_EMIT message(QStringLiteral("Camera access is required to scan QR codes. Allow it when prompted, then try "
                                      "again."));
        co_return;
    }
    // Set before start(), so that a failure reported during or right after the call is not dropped
    // by _showScannerError.
    m_scanning = true;
    m_scannerError.clear();
    if (!m_scanner->start()) {
        _showScannerError(m_scanner->errorCode());
        co_return;
    }
    Q_EMIT changed();
}

void RemoteAccessScreenModel::stopScan()
{
    // Ends the scan and wipes its error, which returns the model to the state runStartScan
    // expects.
    m_scanner->stop();
    m_scanning = false;
    m_scannerError.clear();
    Q_EMIT changed();
}

void RemoteAccessScreenModel::_showScannerError(const QString &code)
{
    // A failure that arrives after the scan has ended must not bring an error back onto the
    // screen.
    if (!m_scanning) return;
    // Here a camera fails to open because there is none, or another program holds it.
    const bool none = code == QLatin1String("no camera") || code == QLatin1String("camera not found");
    // The two known codes get the missing-camera text and any other code the in-use text. The raw
    // code follows in brackets, for example "(no camera)".
    m_scannerError = (none ? QStringLiteral("No camera found. Connect a camera, then try again.")
                           : QStringLiteral("The camera could not be opened. It may be in use by another program: "
                                            "close that program, then try again.")) +
                     QStringLiteral("\n\n(") + code + QLatin1Char(')');
    Q_EMIT changed();
}

void RemoteAccessScreenModel::_onCodeDetected(const QString &text)
{
    if (!m_scanning || m_scanInHand) return;
    const auto info = RemoteAccessService::parseQrCode(text);
    // A code that is no pairing link: keep looking.
    if (!info) return;
    // The flag is raised and the camera stopped before pairing starts, so further detections of
    // the same code cannot begin a second pairing.
    m_scanInHand = true;
    m_scanner->stop();
    m_scanning = false;
    Q_EMIT changed();
    pair(*info);
}

void RemoteAccessScreenModel::answerUpgrade(bool proceed)
{
    // Resumes the pairing that waits on this signal; with no pairing waiting, nothing in this
    // class reacts to it.
    Q_EMIT upgradeAnswered(proceed);
}

// Pairs in steps: version check, host status, choice of back-end, optional upgrade offer,
// connection test, activation. The info is taken by value because the coroutine outlives the
// caller's local copy.
QCoro::Task<void> RemoteAccessScreenModel::pair(RemoteConnectionInfo info)
{
    QPointer<RemoteAccessScreenModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    bool ok = false;
    if (!settings) {
        m_scanInHand = false;
        co_return;
    }
    // Checked before any request is made: an app too old for this code stops here and the current
    // pairing is left as it was.
    if (ConnectCompatibility::appNeedsUpgrade(info.minAppVersion)) {
        Q_EMIT upgradeOffered(QStringLiteral("Update Parvel"),
                              QStringLiteral("This Parvel Connect QR requires app version ") + *info.minAppVersion +
                                  QStringLiteral(" or newer. Update Parvel, then scan again."),
                              l10nText("getUpdate"), QString());
        m_busy = false;
        m_scanInHand = false;
        Q_EMIT changed();
        Q_EMIT pairingFinished(false);
        co_return;
    }
    // Copied before the first wait, so the choice of back-end rests on the kind that was active
    // when pairing began.
    const QString currentKind = settings->settings().activeProviderKind;
    m_busy = true;
    m_errorText.reset();
    Q_EMIT changed();

    RemoteAccessService &service = settings->remoteHost().remoteAccessService();
    // The enriched record replaces the scanned info from here on; back-end support and the connect
    // version are read from it.
    const RemoteConnectionInfo record = co_await service.enrichFromHostStatus(info);
    if (!self || !settings) co_return;

    QString kind;
    const std::optional<ProviderKind> current = ProviderKinds::fromName(currentKind);
    const bool olderConnectKind = current == ProviderKind::ollama || current == ProviderKind::omlx;
    const bool keepsCurrent = olderConnectKind || current == ProviderKind::parvelDesktop;
    // The active kind survives only if it is one of the three listed and the host supports it.
    // With Ollama active and supported, the probe uses Ollama; with LM Studio active on a host
    // that supports parvelDesktop, it moves to parvelDesktop. LM Studio is the last resort and is
    // taken without a support check.
    if (keepsCurrent && record.supportsBackend(currentKind))
        kind = currentKind;
    else
        kind = record.supportsBackend(QStringLiteral("parvelDesktop")) ? QStringLiteral("parvelDesktop")
                                                                       : QStringLiteral("lmStudio");

    // Needs a host without parvelDesktop and Ollama or oMLX active here. If the host lacks that
    // kind, the offer appears regardless of version; if it has it, only an outdated connect
    // version triggers the offer. A user on LM Studio does not see it.
    const bool olderConnect =
        !record.supportsBackend(QStringLiteral("parvelDesktop")) && olderConnectKind &&
        (!record.supportsBackend(currentKind) || ConnectCompatibility::connectNeedsUpgrade(record.connectVersion));
    if (olderConnect) {
        Q_EMIT upgradeOffered(QStringLiteral("Try Parvel Zudu"),
                              QStringLiteral("This computer is using the older Parvel Connect app. Parvel Zudu "
                                             "can share Zudu, LM Studio, and Ollama with your phone.\n\nYou can still "
                                             "continue with LM Studio on this connection."),
                              l10nText("getParvelZudu"), QStringLiteral("Use LM Studio"));
        // The coroutine is suspended until answerUpgrade is called, and m_busy stays set
        // meanwhile, so tests, refreshes and typed links are refused.
        const auto answer = co_await NextSignal(this, &RemoteAccessScreenModel::upgradeAnswered);
        if (!self || !settings) co_return;
        const bool proceed = std::get<0>(answer);
        // Declining ends the attempt before activation, so the stored pairing is not replaced.
        if (!proceed) {
            m_busy = false;
            m_scanInHand = false;
            Q_EMIT changed();
            Q_EMIT pairingFinished(false);
            co_return;
        }
    }

    // A host paired without a relay is reached at its LAN server: the very
    // first requests check its certificate against the pairing's pin.
    const std::optional<RemoteAccessService::LanPin> pin = RemoteAccessService::lanPinOf(record);
    // The test comes before activateRemoteAccess, so a host that does not answer is not made the
    // active one.
    const bool connected = co_await service.testConnection(record.url, record.token, kind, pin);
    if (!self || !settings) co_return;
    if (connected) {
        // Latency is extra information: if it cannot be measured, pairing still succeeds and the
        // label falls back to its plain text.
        const std::optional<qint64> latency = co_await service.measureLatency(record.url, record.token, kind, pin);
        if (!self || !settings) co_return;
        co_await settings->remoteHost().activateRemoteAccess(record);
        if (!self || !settings) co_return;
        m_busy = false;
        m_latencyMs = latency;
        Q_EMIT message(RemoteHostBackends::connectedToast(kind));
        // The update hint and the home sync offer concern only hosts that share parvelDesktop; the
        // hint additionally needs an outdated version.
        if (record.supportsBackend(QStringLiteral("parvelDesktop")) &&
            ConnectCompatibility::homeHostOutdated(record.connectVersion))
            Q_EMIT message(QStringLiteral("Update Parvel on your computer for the latest fixes: Stop, "
                                          "chat sync and choosing models from your phone."));
        if (record.supportsBackend(QStringLiteral("parvelDesktop"))) Q_EMIT homeSyncOfferDue();
        ok = true;
    } else {
        m_busy = false;
        // The service's own reason is preferred, with a general text when it gives none.
        m_errorText = service.lastError().value_or(l10nText("connectionFailed"));
        Q_EMIT message(l10nText("failedToConnect"));
    }
    // Success and failure meet here: the next scan is allowed before the view is told to refresh
    // and close the attempt.
    m_scanInHand = false;
    Q_EMIT changed();
    Q_EMIT pairingFinished(ok);
}

// ---- Test and reachability ----

void RemoteAccessScreenModel::testConnection()
{
    runTest();
}

QCoro::Task<void> RemoteAccessScreenModel::runTest()
{
    QPointer<RemoteAccessScreenModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    if (!settings || m_busy) co_return;
    // Copies, because the stored values may change while the requests below are waiting, and both
    // requests should address the same host.
    const auto url = settings->settings().remoteServerUrl;
    const auto token = settings->settings().remoteAuthToken;
    if (!screenHasText(url) || !screenHasText(token)) co_return;
    m_busy = true;
    m_errorText.reset();
    // Cleared up front, so a failing test does not leave an old latency on the label.
    m_latencyMs.reset();
    Q_EMIT changed();
    const QString kind = RemoteHostBackends::probeKind(screenRulesOf(settings->settings()));
    RemoteAccessService &service = settings->remoteHost().remoteAccessService();
    const bool ok = co_await service.testConnection(*url, *token, kind);
    if (!self || !settings) co_return;
    if (ok) {
        const std::optional<qint64> latency = co_await service.measureLatency(*url, *token, kind);
        if (!self || !settings) co_return;
        // The record is copied only now, after the waits, so that settings changed during the test
        // are not overwritten with older values.
        AppSettings next = settings->settings();
        next.remoteLastConnected = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        co_await settings->updateSettings(next);
        if (!self || !settings) co_return;
        // A passed test shows that one back-end answers; the host status is fetched separately and
        // can still report an error, which then becomes the error text.
        co_await settings->remoteHost().refreshRemoteHostStatus();
        if (!self || !settings) co_return;
        m_busy = false;
        m_latencyMs = latency;
        m_errorText =
            settings->remoteHost().isRemoteHostOnline() ? std::nullopt : settings->remoteHost().remoteHostStatusError();
    } else {
        m_busy = false;
        m_errorText = service.lastError().value_or(l10nText("connectionFailed"));
    }
    Q_EMIT changed();
}

void RemoteAccessScreenModel::refreshReachability()
{
    runRefresh();
}

void RemoteAccessScreenModel::refreshOnShow()
{
    // Starts the status request without waiting for it and leaves the refresh flag and latency
    // alone, unlike the refresh button's path.
    if (m_settings) m_settings->remoteHost().refreshRemoteHostStatus();
}

QCoro::Task<void> RemoteAccessScreenModel::runRefresh()
{
    QPointer<RemoteAccessScreenModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    // Skipped during a test or pairing, which set the same error and latency fields.
    if (!settings || m_refreshing || m_busy) co_return;
    m_refreshing = true;
    Q_EMIT changed();
    co_await settings->remoteHost().refreshRemoteHostStatus();
    if (!self || !settings) co_return;
    std::optional<qint64> latency;
    const auto url = settings->settings().remoteServerUrl;
    const auto token = settings->settings().remoteAuthToken;
    // An offline host is not timed, since the request would only wait for a failure.
    if (settings->remoteHost().isRemoteHostOnline() && screenHasText(url) && screenHasText(token)) {
        latency = co_await settings->remoteHost().remoteAccessService().measureLatency(
            *url, *token, RemoteHostBackends::probeKind(screenRulesOf(settings->settings())));
        if (!self || !settings) co_return;
    }
    m_refreshing = false;
    m_errorText =
        settings->remoteHost().isRemoteHostOnline() ? std::nullopt : settings->remoteHost().remoteHostStatusError();
    // When nothing was measured, the earlier latency is kept; runTest, by contrast, clears it.
    if (latency) m_latencyMs = latency;
    Q_EMIT changed();
}

// ---- Switches and unpairing ----

void RemoteAccessScreenModel::unpair()
{
    if (!m_settings) return;
    // The clearing is started but not awaited. Latency and error described the old pairing, so
    // they are dropped at once.
    m_settings->remoteHost().clearRemoteAccess();
    m_latencyMs.reset();
    m_errorText.reset();
    Q_EMIT changed();
}

void RemoteAccessScreenModel::setHomeSyncEnabled(bool value)
{
    switchHomeSync(value);
}

void RemoteAccessScreenModel::setHomeSyncPersonasEnabled(bool value)
{
    switchHomeSyncPersonas(value);
}

void RemoteAccessScreenModel::openPersonaPicker()
{
    // Personas can be chosen only while home sync itself is on.
    if (homeSyncEnabled()) Q_EMIT personaPickerRequested();
}

QCoro::Task<void> RemoteAccessScreenModel::switchHomeSync(bool value)
{
    QPointer<RemoteAccessScreenModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    if (!settings) co_return;
    // The setting is stored before any sync begins. Switching off ends after this step, and
    // switching on during a running pass does not start a second one.
    co_await settings->setHomeSyncEnabled(value);
    if (!self || !value || m_syncing) co_return;
    m_syncing = true;
    Q_EMIT changed();
    HomeSyncService &sync = syncService();
    // Remembered because the awaited call returns no result here: a count going from 4 to 5 shows
    // that a pass completed, while an unchanged 4 shows that none did.
    const int completedBefore = sync.completedPasses();
    co_await sync._proSyncNow();
    if (!self) co_return;
    m_syncing = false;
    Q_EMIT changed();
    // "In sync" only after a pass that ran to its end; otherwise why it did not.
    if (sync.completedPasses() > completedBefore && !screenHasText(sync.lastError()))
        Q_EMIT toast(l10nText("homeSyncMergedToast"), QStringLiteral("sync"));
    else
        Q_EMIT toast(sync.lastError().value_or(QString::fromLatin1(HomeSyncService::kUnreachableText)),
                     QStringLiteral("error"));
}

QCoro::Task<void> RemoteAccessScreenModel::switchHomeSyncPersonas(bool value)
{
    QPointer<RemoteAccessScreenModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    if (!settings) co_return;
    // The picker is requested only after the setting has been stored, and only when switching on.
    co_await settings->setHomeSyncPersonasEnabled(value);
    if (self && value) Q_EMIT personaPickerRequested();
}
