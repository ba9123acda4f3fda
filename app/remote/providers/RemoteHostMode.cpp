/*
 * Switches the app's settings between a local model server, a paired host reached by relay or LAN,
 * and a USB bridge on loopback. The local addresses are kept in the settings while another mode is
 * on, so that leaving can put them back. A switch assigns a changed copy of the settings, moves
 * the selected model to the slot of the new mode and then saves. While remote mode is on, health
 * reports trigger host status refreshes, and these decide which back-ends count as reachable. Most
 * steps are coroutines that can outlive the object, so they check a QPointer after an await before
 * they touch members again.
 */
#include "remote/providers/RemoteHostMode.h"

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteHostBackends.h"
#include "services/profiles/ServerProfileService.h"
#include "utils/ConnectHostError.h"
#include "utils/HostedServices.h"
#include "utils/RelayRequestUrl.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>

namespace
{

// The port must equal UsbBridgeService::kHttpPort, and resumeUsbModeAtLaunch repeats the same
// address as a literal; change all three together.
const QString kUsbProxyUrl = QStringLiteral("http://127.0.0.1:2347");
const QString kDefaultLocalServerUrl = QStringLiteral("http://localhost:1234");

// Qt writes local time in this format without a zone offset.
QString remoteNowText()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// A true result also promises that the optional holds a value; callers dereference it right after
// this check.
bool remoteNonBlank(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

bool isFreeLocalRemoteKind(const QString &kind)
{
    return CloudApiTypes::isFreeLocalKind(kind);
}

// The last resort of restoreLocalProviderUrls when no earlier address is known. The empty result
// for other types is not reached from there, because that method skips every type but these four.
QString localDefaultBaseUrl(CloudApiType type)
{
    switch (type) {
    case CloudApiType::omlx:
        return QStringLiteral("http://localhost:8000");
    case CloudApiType::ollama:
        return QStringLiteral("http://localhost:11434");
    case CloudApiType::jan:
        return QStringLiteral("http://localhost:1337");
    case CloudApiType::unsloth:
        return QStringLiteral("http://localhost:8888");
    default:
        return {};
    }
}

// A missing address or token becomes an empty string, so the paired-home rule has one form of "not
// paired" to test.
RemoteHostSettings remoteRulesOf(const AppSettings &settings)
{
    RemoteHostSettings r;
    r.remoteServerUrl = settings.remoteServerUrl.value_or(QString());
    r.remoteAuthToken = settings.remoteAuthToken.value_or(QString());
    r.isRemoteActive = settings.isRemoteActive;
    r.remoteBackends = settings.remoteBackends;
    r.activeProviderKind = settings.activeProviderKind;
    return r;
}

} // namespace

RemoteHostMode::RemoteHostMode(const Services &services, Owner owner, QObject *parent)
    : QObject(parent), m_services(services), m_owner(std::move(owner)),
      m_remoteAccess(std::make_unique<RemoteAccessService>())
{
}

// Defined here because unique_ptr needs the complete RemoteAccessService type to delete it.
RemoteHostMode::~RemoteHostMode() = default;

// ---- Shared steps ----

QCoro::Task<void> RemoteHostMode::_reloadModelsQuietly()
{
    // A failed model load must not stop the caller's later steps, such as starting the health
    // check, so the exception ends here.
    try {
        co_await m_owner.loadModels();
    } catch (const std::exception &) {
        // The model list records its own error text.
    }
}

// The back-end to check is taken from the settings, so the new provider kind must be assigned
// before this call. Listening again also replaces the earlier status connection and sets the
// failure count to zero.
void RemoteHostMode::_startRemoteHealth(const QString &relayUrl, const QString &token)
{
    m_remoteAccess->startHealthCheck(relayUrl, token, ProviderKinds::name(remoteBackendKind()));
    _listenToHealthStatus();
}

ProviderKind RemoteHostMode::remoteBackendKind() const
{
    // The back-ends a host can advertise go as they are; every other kind is
    // served by the host's LM Studio.
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(settings().activeProviderKind);
    if (kind && ProviderKinds::isRemoteChatBackend(*kind)) return *kind;
    return ProviderKind::lmStudio;
}

// Without a hook the answer is the flag from the latest _applyHostStatus call; no request is made
// here.
bool RemoteHostMode::isRemoteHostOnline() const
{
    if (m_services.isRemoteHostOnline) return m_services.isRemoteHostOnline();
    return _remoteHostOnline;
}

// While the stored status is offline, no back-end counts as reachable, not even parvelDesktop with
// its default of true. Once online, a kind missing from the map gives true for parvelDesktop and
// false for the others, and a reported value wins over both defaults.
bool RemoteHostMode::isRemoteBackendReachable(ProviderKind kind) const
{
    if (m_services.isRemoteBackendReachable) return m_services.isRemoteBackendReachable(kind);
    if (!_remoteHostOnline) return false;
    // The host status names back-ends by their wire names; the host's own
    // runtime counts as reachable until it says otherwise (it starts on demand).
    return _remoteBackendReachable.value(ProviderKinds::name(kind), kind == ProviderKind::parvelDesktop);
}

// The ready flag survives an offline status, so the online test has to come first.
bool RemoteHostMode::isRemoteKokoroReachable() const
{
    if (!_remoteHostOnline) return false;
    return _remoteHostKokoroReady || _remoteBackendReachable.value(QStringLiteral("kokoro"), false);
}

// The last reported platform is kept while the host is offline, so the title does not change with
// each outage. A platform not yet reported gets the neutral wording.
QString RemoteHostMode::remoteHostLocationTitle() const
{
    if (_remoteHostPlatform == QLatin1String("windows")) return QStringLiteral("Parvel Zudu on your Windows PC");
    if (_remoteHostPlatform == QLatin1String("linux")) return QStringLiteral("Parvel Zudu on your Linux PC");
    return QStringLiteral("Parvel Zudu on your computer");
}

bool RemoteHostMode::isUsbPeerConnected() const
{
    return m_services.isUsbPeerConnected && m_services.isUsbPeerConnected();
}

// A stored name that ProviderKinds does not know counts as unreachable.
QStringList RemoteHostMode::visibleRemoteBackends() const
{
    const bool online = isRemoteHostOnline();
    const auto reachable = [this](const QString &k) {
        const std::optional<ProviderKind> kind = ProviderKinds::fromName(k);
        return kind && isRemoteBackendReachable(*kind);
    };
    return RemoteHostBackends::visibleOf(RemoteHostSettings::of(settings()), online, reachable);
}

QString RemoteHostMode::remoteTransportLabel() const
{
    return RemoteHostBackends::transportLabel(RemoteHostSettings::of(settings()));
}

// The slash after the platform domain means that an address ending right at the domain does not
// match; a path has to follow.
bool RemoteHostMode::isUsingLegacyRelay(const AppSettings &settings)
{
    if (!settings.isRemoteActive) return false;
    const QString url = settings.remoteServerUrl.value_or(QString()).toLower();
    return url.contains(HostedServices::legacyRelayHostPart()) &&
           url.contains(HostedServices::legacyRelayPlatformDomain() + QLatin1Char('/'));
}

// Tells an address that leads to the host from a provider's own local one, testing for the stored
// address itself, then a request address under it, then the general relay form. It reads
// remoteServerUrl, so provider addresses must be sorted out before a pairing is erased. A blank
// pairing leaves just the last test.
bool RemoteHostMode::_isRelayLikeUrl(const QString &url) const
{
    const QString relay = settings().remoteServerUrl.value_or(QString());
    if (!relay.isEmpty() && url.trimmed() == relay) return true;
    if (!relay.isEmpty() && isRelayRequestUrl(url, relay)) return true;
    return ConnectHostError::isRelayUrl(url);
}

// ---- Entering ----

QCoro::Task<void> RemoteHostMode::activateRemoteAccess(RemoteConnectionInfo info)
{
    // The object may be destroyed during any co_await below. The pointer then reads null and the
    // coroutine ends without touching a member.
    QPointer<RemoteHostMode> self(this);
    const QString currentKind = settings().activeProviderKind;
    const std::optional<CloudApiProvider> activeCloud = m_owner.resolveCloudProvider();
    // The slot key and the model belong to the mode being left, so both are read before the
    // settings change; swapModelSlot gets them afterwards.
    const QString oldKey = m_owner.modelSlotKey();
    const std::optional<QString> oldModel = settings().selectedModel;

    std::optional<QString> savedServer = settings().savedLocalServerUrl;
    std::optional<QString> savedCloud = settings().savedLocalCloudBaseUrl;
    // serverUrl is the user's local address just while remote mode is off. When a second host is
    // paired with remote mode on, serverUrl already holds the first host's address, and taking it
    // would lose the local one; the values saved earlier are kept instead.
    if (!settings().isRemoteActive) {
        savedServer = settings().serverUrl;
        savedCloud = activeCloud ? activeCloud->baseUrl : std::nullopt;
    }

    // The current kind stays if it is a free local one that the host supports. Otherwise
    // parvelDesktop is taken if offered, and lmStudio is the fallback for a host that offers
    // neither.
    QString kind;
    if (isFreeLocalRemoteKind(currentKind) && info.supportsBackend(currentKind)) {
        kind = currentKind;
    } else if (info.supportsBackend(QStringLiteral("parvelDesktop"))) {
        kind = QStringLiteral("parvelDesktop");
    } else {
        kind = QStringLiteral("lmStudio");
        if (info.version < 5 && isFreeLocalRemoteKind(currentKind))
            qWarning().noquote() << QStringLiteral("⚠️ Connect ") +
                                        info.connectVersion.value_or(QStringLiteral("v%1").arg(info.version)) +
                                        QStringLiteral(" does not support ") + currentKind +
                                        QStringLiteral(" remote — using LM Studio via relay");
    }
    QString speech = settings().voiceTtsProvider;
    // Speech moves to the host just for someone who already uses a Kokoro voice; another speech
    // provider stays as chosen.
    if (info.kokoroReady && (speech == QLatin1String("kokoro") || speech == QLatin1String("kokoro_remote")))
        speech = QStringLiteral("kokoro_remote");

    // Another host (relay or LAN identity) must not receive this device's
    // chats unasked: home sync starts over with a question.
    const bool otherHost = (settings().remoteServerUrl && *settings().remoteServerUrl != info.url) ||
                           (settings().remoteLanFingerprint && info.lanFingerprint &&
                            *settings().remoteLanFingerprint != *info.lanFingerprint);

    AppSettings next = settings();
    next.remoteServerUrl = info.url;
    next.remoteAuthToken = info.token;
    next.isRemoteActive = true;
    next.remoteAutoReconnect = false;
    next.savedLocalServerUrl = savedServer;
    next.savedLocalCloudBaseUrl = savedCloud;
    next.serverUrl = info.url;
    next.remoteLastConnected = remoteNowText();
    next.remoteEncryptionKey = info.ek;
    next.remoteConnectVersion = info.connectVersion;
    next.remoteBackends = info.backends;
    // A host that sends no LAN list clears the stored one, so addresses of an earlier host do not
    // stay with the new pairing.
    next.remoteLanUrls = info.lanUrls.value_or(QStringList{});
    next.remoteLanFingerprint = info.lanFingerprint;
    next.activeProviderKind = kind;
    next.voiceTtsProvider = speech;
    // On a first pairing there is neither a stored address nor a stored fingerprint, so otherHost
    // is false and the sync settings stay. Fingerprints count just when both sides are known; a
    // changed address is enough by itself.
    if (otherHost) {
        next.homeSyncEnabled = false;
        next.homeSyncPrompted = false;
    }
    // _syncLanPath and the provider binding below read the settings, so the new pairing has to be
    // assigned before them.
    m_owner.assign(std::move(next));
    m_owner.swapModelSlot(oldKey, oldModel);
    m_owner.syncAuthToken();
    _syncLanPath();
    _applyHostStatus(info.hostStatusError, info.hostStatusOk, info.kokoroReady, info.platform, info.reachable);

    // Free local kinds are reached through a cloud provider entry whose address is set to the
    // relay. The other kinds use serverUrl, so no cloud provider may stay active.
    if (isFreeLocalRemoteKind(kind)) {
        co_await _bindRelayLocalProvider(kind, info.url);
    } else {
        co_await m_owner.setActiveCloudProvider(std::nullopt);
    }
    if (!self) co_return;
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    m_owner.notify();
    co_await _reloadModelsQuietly();
    if (!self) co_return;
    _startRemoteHealth(info.url, info.token);
}

// Turns remote mode on from the stored pairing. It neither saves nor notifies: both callers do so
// afterwards, which lets them put more changes into the same save.
void RemoteHostMode::_enterStoredRemoteMode(const QString &relay)
{
    const QString oldKey = m_owner.modelSlotKey();
    const std::optional<QString> oldModel = settings().selectedModel;
    AppSettings next = settings();
    next.isRemoteActive = true;
    next.remoteAutoReconnect = false;
    next.serverUrl = relay;
    next.remoteLastConnected = remoteNowText();
    m_owner.assign(std::move(next));
    m_owner.swapModelSlot(oldKey, oldModel);
    m_owner.syncAuthToken();
    _syncLanPath();
}

QCoro::Task<void> RemoteHostMode::reactivateRemoteAccess()
{
    if (!remoteNonBlank(settings().remoteServerUrl) || !remoteNonBlank(settings().remoteAuthToken)) co_return;
    QPointer<RemoteHostMode> self(this);
    const QString relay = *settings().remoteServerUrl;
    const QString token = *settings().remoteAuthToken;
    _enterStoredRemoteMode(relay);
    const QString kind = settings().activeProviderKind;
    // Leaving remote mode gave the provider entry its local address back, so it has to be pointed
    // at the relay again. A kind the host does not list is not bound.
    if (isFreeLocalRemoteKind(kind) && settings().remoteBackends.contains(kind)) {
        co_await _bindRelayLocalProvider(kind, relay);
        if (!self) co_return;
    }
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    m_owner.notify();
    co_await _reloadModelsQuietly();
    if (!self) co_return;
    _startRemoteHealth(relay, token);
    // Not awaited: a QCoro task starts at once and runs on by itself. Until the answer comes, the
    // stored back-end list is used.
    refreshRemoteHostStatus();
}

QCoro::Task<void> RemoteHostMode::switchRemoteBackend(QString kind)
{
    // The request is dropped without an error when remote mode is off, the kind is not a chat
    // back-end, or the host does not currently show it.
    if (!settings().isRemoteActive || !RemoteHostBackends::isLlmKind(kind)) co_return;
    if (!visibleRemoteBackends().contains(kind)) co_return;
    QPointer<RemoteHostMode> self(this);
    // Choosing the current kind again just reloads the model list; nothing is saved and the health
    // check keeps running.
    if (kind == settings().activeProviderKind) {
        co_await _reloadModelsQuietly();
        co_return;
    }
    // While remote mode is on, serverUrl holds the relay address too, so it can stand in for a
    // missing remoteServerUrl.
    const QString relay = settings().remoteServerUrl.value_or(settings().serverUrl);
    if (isFreeLocalRemoteKind(kind))
        co_await _bindRelayLocalProvider(kind, relay);
    else
        co_await m_owner.setActiveCloudProvider(std::nullopt);
    if (!self) co_return;
    const QString oldKey = m_owner.modelSlotKey();
    const std::optional<QString> oldModel = settings().selectedModel;
    m_owner.assign(settings().copyWith({.activeProviderKind = kind}));
    m_owner.swapModelSlot(oldKey, oldModel);
    m_owner.syncAuthToken();
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    m_owner.notify();
    co_await _reloadModelsQuietly();
    if (!self) co_return;
    // The kind is fixed when a health check starts, so a new kind needs a new start. The status
    // listener is not touched here and keeps its failure count.
    if (remoteNonBlank(settings().remoteAuthToken))
        m_remoteAccess->startHealthCheck(relay, *settings().remoteAuthToken, kind);
}

// Points the provider entry of a free local back-end at the relay and makes it active, keeping its
// former address for restoreLocalProviderUrls. Strings are taken by value because a reference
// could dangle while the coroutine is suspended. The kept address is assigned but not saved here;
// the callers save the settings afterwards.
QCoro::Task<void> RemoteHostMode::_bindRelayLocalProvider(QString kind, QString relayUrl)
{
    const std::optional<CloudApiType> type = CloudApiTypes::forProviderKind(kind);
    if (!type || !isFreeLocalRemoteKind(kind) || relayUrl.isEmpty()) co_return;
    QPointer<RemoteHostMode> self(this);
    std::optional<CloudApiProvider> provider;
    // The first entry of the type is used; further entries of the same type keep their addresses.
    for (const CloudApiProvider &candidate : m_owner.cloudProviders()) {
        if (candidate.type == *type) {
            provider = candidate;
            break;
        }
    }
    if (provider) {
        const QString base = provider->baseUrl.value_or(QString()).trimmed();
        // A relay address is not kept. If ollama is bound twice, the first call keeps its local
        // address; the second finds the relay there and leaves the kept value alone, where it
        // would otherwise overwrite it.
        if (!base.isEmpty() && !_isRelayLikeUrl(base)) {
            TextMap saved = settings().savedLocalProviderBaseUrls;
            saved.insert(kind, base);
            m_owner.assign(settings().copyWith({.savedLocalProviderBaseUrls = saved}));
        }
    } else {
        // A new entry uses the kind as its id. It has no former address, so nothing is kept for
        // it.
        CloudApiProvider made;
        made.id = kind;
        made.name = CloudApiTypes::displayName(*type);
        made.type = *type;
        made.isEnabled = true;
        made.customHeadersEnabled = false;
        provider = made;
    }
    CloudApiProvider bound = *provider;
    bound.baseUrl = relayUrl;
    bound.isEnabled = true;
    co_await m_owner.saveCloudProvider(bound);
    if (!self) co_return;
    co_await m_owner.setActiveCloudProvider(bound.id);
}

QCoro::Task<void> RemoteHostMode::activatePairedHome()
{
    if (!RemoteHostBackends::isPairedHome(remoteRulesOf(settings()))) co_return;
    QPointer<RemoteHostMode> self(this);
    if (!settings().isRemoteActive) {
        co_await reactivateRemoteAccess();
        if (!self) co_return;
    }
    // reactivateRemoteAccess returns without entering when the stored address or token is blank,
    // so the result is checked before a back-end is chosen.
    if (!settings().isRemoteActive) co_return;
    if (settings().providerKind() == ProviderKind::parvelDesktop)
        co_await _reloadModelsQuietly();
    else
        co_await switchRemoteBackend(QStringLiteral("parvelDesktop"));
}

// ---- Host status ----

QCoro::Task<void> RemoteHostMode::refreshRemoteHostStatus()
{
    if (!remoteNonBlank(settings().remoteServerUrl) || !remoteNonBlank(settings().remoteAuthToken)) co_return;
    QPointer<RemoteHostMode> self(this);
    // A snapshot taken before the await. Its address is what the answer is checked against, since
    // the settings may hold another pairing by then.
    RemoteConnectionInfo record;
    record.url = *settings().remoteServerUrl;
    record.token = *settings().remoteAuthToken;
    record.version = 5;
    record.ek = settings().remoteEncryptionKey;
    record.connectVersion = settings().remoteConnectVersion;
    record.backends = settings().remoteBackends;
    record.kokoroReady = _remoteHostKokoroReady;
    record.platform = _remoteHostPlatform;
    record.lanUrls = settings().remoteLanUrls;
    record.lanFingerprint = settings().remoteLanFingerprint;
    const RemoteConnectionInfo result = co_await m_remoteAccess->enrichFromHostStatus(record);
    if (!self) co_return;
    // The pairing may have changed meanwhile: a stale answer is dropped.
    if (settings().remoteServerUrl != record.url) co_return;
    bool stored = false;
    AppSettings next = settings();
    // An empty list does not erase the stored back-ends. The lists are compared as joined text, so
    // a change of order counts as a change.
    if (!result.backends.isEmpty() && result.backends.join(QLatin1Char(',')) != next.remoteBackends.join(',')) {
        next.remoteBackends = result.backends;
        stored = true;
    }
    const QStringList lan = result.lanUrls.value_or(QStringList{});
    // Here an empty list from a successful answer does clear the stored addresses, because the
    // host may have left its LAN. A failed request leaves them as they are.
    if (result.hostStatusOk && lan.join(QLatin1Char(',')) != next.remoteLanUrls.join(QLatin1Char(','))) {
        next.remoteLanUrls = lan;
        stored = true;
    }
    // An answer without a fingerprint keeps the known one.
    if (result.hostStatusOk && result.lanFingerprint && result.lanFingerprint != next.remoteLanFingerprint) {
        next.remoteLanFingerprint = result.lanFingerprint;
        stored = true;
    }
    // Refreshes repeat while the host fails, so the settings are written just when a value
    // differs. The save is started but not awaited.
    if (stored) {
        m_owner.assign(std::move(next));
        m_owner.startSave();
    }
    // Runs after the assignment so that the LAN path is set up with the new addresses and
    // fingerprint.
    _syncLanPath();
    _applyHostStatus(result.hostStatusError, result.hostStatusOk, result.kokoroReady, result.platform,
                     result.reachable);
}

// Stores one status answer as the state that the reachability methods read. An offline answer
// empties the back-end map but keeps the platform and the Kokoro flag, which the host title and
// the next status record still use.
void RemoteHostMode::_applyHostStatus(const std::optional<QString> &error, bool online, bool kokoroReady,
                                      const std::optional<QString> &platform, const QMap<QString, bool> &reachability)
{
    _remoteHostOnline = online;
    _remoteHostStatusError = error;
    if (online) {
        // The whole map is replaced, so a back-end the host no longer reports disappears. The
        // Kokoro entry has to be added after this line or it would be lost.
        _remoteBackendReachable = reachability;
        if (platform && !platform->isEmpty()) _remoteHostPlatform = platform;
        _remoteHostKokoroReady = kokoroReady;
        if (kokoroReady) _remoteBackendReachable.insert(QStringLiteral("kokoro"), true);
    } else {
        _remoteBackendReachable.clear();
    }
    m_owner.notify();
}

// Passes the LAN path and the active host from the current settings to RemoteAccessService. Call
// it after assigning a change to isRemoteActive, the address, the token or the LAN values; with
// remote mode off it withdraws the active host.
void RemoteHostMode::_syncLanPath()
{
    const QString relay = settings().remoteServerUrl.value_or(QString());
    QPointer<RemoteHostMode> self(this);
    // The address is captured by value, so a callback made for an earlier pairing answers false
    // once another address is stored, even if remote mode is still on.
    auto stillActive = [self, relay] {
        return self && self->settings().isRemoteActive && self->settings().remoteServerUrl.value_or(QString()) == relay;
    };
    auto refresh = [self] {
        if (self) self->refreshRemoteHostStatus();
    };
    m_remoteAccess->configureLan(settings().isRemoteActive, settings().remoteLanFingerprint, settings().remoteLanUrls,
                                 settings().remoteServerUrl, settings().remoteAuthToken, stillActive, refresh);
    // A blank address or token also leaves no active host, even with remote mode on.
    if (settings().isRemoteActive && remoteNonBlank(settings().remoteServerUrl) &&
        remoteNonBlank(settings().remoteAuthToken))
        m_remoteAccess->setActiveHost(
            RemoteAccessService::ActiveHost{*settings().remoteServerUrl, *settings().remoteAuthToken});
    else
        m_remoteAccess->setActiveHost(std::nullopt);
}

// ---- Health ----

void RemoteHostMode::_cancelHealthListener()
{
    // Qt accepts an empty or already broken connection handle, so this may be called when nobody
    // is listening.
    QObject::disconnect(_remoteStatusListener);
    _remoteStatusListener = {};
}

void RemoteHostMode::_listenToHealthStatus()
{
    // Without this, each new start would add a connection, and a single failed report would be
    // counted several times.
    _cancelHealthListener();
    _remoteHealthFailures = 0;
    _remoteStatusListener = connect(m_remoteAccess.get(), &RemoteAccessService::status, this,
                                    [this](RemoteConnectionStatus status) { _onHealthStatus(status.connected); });
}

void RemoteHostMode::_onHealthStatus(bool connected)
{
    // Reports that arrive while the app is in the background neither count as failures nor start
    // requests.
    if (m_isAppPaused) return;
    if (connected) {
        // The first good report after a failure refreshes the status and the models, since both
        // may have changed during the outage. Further good reports do nothing. The counter is
        // reset after this test because the test depends on it.
        if (_remoteHealthFailures > 0 && settings().isRemoteActive) {
            refreshRemoteHostStatus();
            _reloadModelsQuietly();
        }
        _remoteHealthFailures = 0;
        return;
    }
    ++_remoteHealthFailures;
    // Refreshes on failures 1, 3, 6, 9 and so on: the first shows an outage at once, and the later
    // ones are spaced out so that a long outage does not cause a request per report.
    if (_remoteHealthFailures == 1 || _remoteHealthFailures % 3 == 0) refreshRemoteHostStatus();
}

// ---- Background and return ----

void RemoteHostMode::onAppPaused()
{
    if (!settings().isRemoteActive) return;
    // Set before the hook is tried, so that _onHealthStatus ignores reports on either path.
    m_isAppPaused = true;
    if (m_services.stopRemoteHealthCheck) {
        m_services.stopRemoteHealthCheck();
        return;
    }
    m_remoteAccess->stopHealthCheck();
    _cancelHealthListener();
    _remoteHealthFailures = 0;
}

QCoro::Task<void> RemoteHostMode::onAppResumed()
{
    if (m_services.resumeRemoteAccess)
        co_await m_services.resumeRemoteAccess();
    else
        co_await _resumeRemoteAccess();
}

QCoro::Task<void> RemoteHostMode::_resumeRemoteAccess()
{
    if (!remoteNonBlank(settings().remoteServerUrl) || !remoteNonBlank(settings().remoteAuthToken)) co_return;
    QPointer<RemoteHostMode> self(this);
    _syncLanPath();
    const QString relay = *settings().remoteServerUrl;
    const QString token = *settings().remoteAuthToken;
    if (settings().isRemoteActive) {
        // The device may have changed networks in the background, so the LAN path is probed again
        // before the connection is tested.
        m_remoteAccess->reprobeLan();
        co_await _refreshActiveRemoteConnection(relay, token);
        co_return;
    }
    // With remote mode off, a return to the app reconnects just when this setting asks for it.
    if (!settings().remoteAutoReconnect) co_return;
    // The host is tested before any setting changes, so a failed attempt leaves the current server
    // in use.
    const bool ok = co_await m_remoteAccess->testConnection(relay, token, ProviderKinds::name(remoteBackendKind()));
    if (!self) co_return;
    if (!ok) {
        m_owner.notify();
        co_return;
    }
    _enterStoredRemoteMode(relay);
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    m_owner.notify();
    co_await _reloadModelsQuietly();
    if (!self) co_return;
    _startRemoteHealth(relay, token);
}

QCoro::Task<void> RemoteHostMode::_refreshActiveRemoteConnection(QString relayUrl, QString token)
{
    QPointer<RemoteHostMode> self(this);
    m_owner.syncAuthToken();
    // The old check is stopped before the test so that the two do not overlap; both branches below
    // start a fresh one with a failure count of zero.
    m_remoteAccess->stopHealthCheck();
    _cancelHealthListener();
    _remoteHealthFailures = 0;
    const bool ok = co_await m_remoteAccess->testConnection(relayUrl, token, ProviderKinds::name(remoteBackendKind()));
    if (!self) co_return;
    if (ok) {
        AppSettings next = settings();
        next.serverUrl = relayUrl;
        next.remoteLastConnected = remoteNowText();
        m_owner.assign(std::move(next));
        co_await m_owner.saveAwaited();
        if (!self) co_return;
        co_await _reloadModelsQuietly();
        if (!self) co_return;
        _startRemoteHealth(relayUrl, token);
    } else {
        // A failed test does not leave remote mode. The health check runs on so that a recovery
        // can be noticed, and the refresh records the host's state.
        _startRemoteHealth(relayUrl, token);
        refreshRemoteHostStatus();
    }
    // onAppPaused set this flag; from here on health reports count again.
    m_isAppPaused = false;
    m_owner.notify();
}

// ---- Leaving ----

QCoro::Task<void> RemoteHostMode::deactivateRemoteAccess()
{
    // Leaves remote mode but keeps the stored address and token, so reactivateRemoteAccess can
    // enter again without a new pairing. clearRemoteAccess is the one that erases them.
    QPointer<RemoteHostMode> self(this);
    m_remoteAccess->stopHealthCheck();
    _cancelHealthListener();
    _remoteHealthFailures = 0;
    m_isAppPaused = false;
    const std::optional<QString> savedCloud = settings().savedLocalCloudBaseUrl;
    const QString oldKey = m_owner.modelSlotKey();
    const std::optional<QString> oldModel = settings().selectedModel;
    AppSettings next = settings();
    next.isRemoteActive = false;
    // Without a saved local address the default one is used; staying on the relay address would
    // keep requests going to the host.
    next.serverUrl = settings().savedLocalServerUrl.value_or(kDefaultLocalServerUrl);
    next.remoteAutoReconnect = false;
    m_owner.assign(std::move(next));
    m_owner.swapModelSlot(oldKey, oldModel);
    m_owner.syncAuthToken();
    _syncLanPath();
    // Runs before the save below, so that the removal of remote mode is saved after the provider
    // entries have been restored.
    co_await restoreLocalProviderUrls(savedCloud);
    if (!self) co_return;
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    m_owner.notify();
    co_await _reloadModelsQuietly();
}

QCoro::Task<void> RemoteHostMode::clearRemoteAccess()
{
    QPointer<RemoteHostMode> self(this);
    m_remoteAccess->stopHealthCheck();
    _cancelHealthListener();
    _remoteHealthFailures = 0;
    // These values are read first because the reset below erases the saved ones.
    const QString local = settings().savedLocalServerUrl.value_or(settings().serverUrl);
    const std::optional<QString> savedCloud = settings().savedLocalCloudBaseUrl;
    const QString oldKey = m_owner.modelSlotKey();
    const std::optional<QString> oldModel = settings().selectedModel;
    // Must run while the pairing is still stored: it recognises relay addresses by remoteServerUrl
    // and takes the former ones from savedLocalProviderBaseUrls, and both are erased below.
    co_await restoreLocalProviderUrls(savedCloud);
    if (!self) co_return;
    // Copied after the await; an earlier copy would undo settings that changed while the providers
    // were being saved.
    AppSettings next = settings();
    next.remoteServerUrl.reset();
    next.remoteAuthToken.reset();
    next.remoteLastConnected.reset();
    next.savedLocalServerUrl.reset();
    next.savedLocalCloudBaseUrl.reset();
    next.remoteConnectVersion.reset();
    next.remoteLanFingerprint.reset();
    next.remoteEncryptionKey.reset();
    next.homeSyncPersonasUpdatedAt.reset();
    next.isRemoteActive = false;
    next.remoteAutoReconnect = false;
    next.homeSyncEnabled = false;
    next.homeSyncPrompted = false;
    next.homeSyncPersonasEnabled = false;
    next.savedLocalProviderBaseUrls = TextMap{};
    next.remoteBackends = {};
    next.remoteLanUrls = {};
    next.homeSyncPersonaIds = {};
    next.serverUrl = local;
    m_owner.assign(std::move(next));
    m_owner.swapModelSlot(oldKey, oldModel);
    m_owner.syncAuthToken();
    _syncLanPath();
    // Cleared by hand, because an offline status passed to _applyHostStatus would keep the
    // platform and the Kokoro flag of the removed host.
    _remoteBackendReachable.clear();
    _remoteHostKokoroReady = false;
    _remoteHostPlatform.reset();
    _remoteHostOnline = false;
    _remoteHostStatusError.reset();
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    m_owner.notify();
}

QCoro::Task<void> RemoteHostMode::restoreLocalProviderUrls(std::optional<QString> savedCloudBaseUrl)
{
    if (m_services.restoreLocalProviderUrls) {
        co_await m_services.restoreLocalProviderUrls(std::move(savedCloudBaseUrl));
        co_return;
    }
    QPointer<RemoteHostMode> self(this);
    const std::optional<CloudApiProvider> resolved = m_owner.resolveCloudProvider();
    // A local copy of the list: the loop awaits a save on each pass, and the owner's providers may
    // change meanwhile.
    const QList<CloudApiProvider> providers = m_owner.cloudProviders();
    for (const CloudApiProvider &provider : providers) {
        if (provider.type != CloudApiType::omlx && provider.type != CloudApiType::ollama &&
            provider.type != CloudApiType::jan && provider.type != CloudApiType::unsloth)
            continue;
        // An entry that already has an address of its own is left alone, as is one without an
        // address.
        if (!provider.baseUrl || !_isRelayLikeUrl(*provider.baseUrl)) continue;
        // The kept address is looked up under this name, so it must equal the kind string that
        // _bindRelayLocalProvider stored it under.
        const QString kind = CloudApiTypes::name(provider.type);
        QString address;
        // The address kept at binding comes first. The saved cloud address is used just for the
        // provider that is resolved as active, and not if it leads to the relay. Last comes the
        // type's default: ollama with nothing kept goes to port 11434.
        if (const QString *saved = settings().savedLocalProviderBaseUrls.find(kind)) {
            address = *saved;
        } else if (resolved && resolved->id == provider.id && savedCloudBaseUrl && !savedCloudBaseUrl->isEmpty() &&
                   !_isRelayLikeUrl(*savedCloudBaseUrl)) {
            address = *savedCloudBaseUrl;
        } else {
            address = localDefaultBaseUrl(provider.type);
        }
        qInfo().noquote() << QStringLiteral("🔁 Restoring ") + kind + QStringLiteral(" to ") + address;
        CloudApiProvider restored = provider;
        restored.baseUrl = address;
        co_await m_owner.saveCloudProvider(restored);
        if (!self) co_return;
    }
}

// ---- USB mode ----

QCoro::Task<void> RemoteHostMode::activateUsbMode()
{
    if (settings().usbModeEnabled) co_return;
    QPointer<RemoteHostMode> self(this);
    // Remote mode is left first, which puts the local server address and the provider entries
    // back. The address read below is then the local one and not the relay.
    if (settings().isRemoteActive) {
        co_await deactivateRemoteAccess();
        if (!self) co_return;
    }
    const QString local = settings().savedLocalServerUrl.value_or(settings().serverUrl);
    const QString oldKey = m_owner.modelSlotKey();
    const std::optional<QString> oldModel = settings().selectedModel;
    // The error is held until after the try block, so that the check for a destroyed object comes
    // before the owner is told about it.
    std::exception_ptr failure;
    QString failureText;
    try {
        // The token is set up before the bridge starts, so that the first request over the cable
        // can already carry it.
        _installUsbBridgeToken();
        if (m_services.startUsbBridge) co_await m_services.startUsbBridge();
    } catch (const std::exception &error) {
        failure = std::current_exception();
        failureText = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    // No USB setting has been assigned yet, so a bridge that fails to start leaves usbModeEnabled
    // false. The caller gets the original exception after the error text is shown.
    if (failure) {
        m_owner.setConnectionError(QStringLiteral("Failed to start USB bridge: ") + failureText);
        m_owner.notify();
        std::rethrow_exception(failure);
    }
    AppSettings next = settings();
    next.usbModeEnabled = true;
    next.savedLocalServerUrl = local;
    next.serverUrl = kUsbProxyUrl;
    // The USB proxy is addressed as an LM Studio server, whatever kind was active before.
    next.activeProviderKind = QStringLiteral("lmStudio");
    m_owner.assign(std::move(next));
    m_owner.swapModelSlot(oldKey, oldModel);
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    if (ServerProfileService *profiles = m_owner.serverProfiles()) {
        // The profile has to exist before it can be marked active.
        co_await profiles->ensureUsbProfile();
        if (!self) co_return;
        co_await profiles->markActive(QStringLiteral("lm_studio_usb"));
        if (!self) co_return;
    }
    m_owner.setConnectionError(std::nullopt);
    _listenToUsbConnection();
    m_owner.notify();
    // Without a computer on the cable there is nothing to load from yet; the listener above
    // reloads the models when one attaches.
    if (isUsbPeerConnected()) co_await _reloadModelsQuietly();
}

QCoro::Task<void> RemoteHostMode::deactivateUsbMode()
{
    if (!settings().usbModeEnabled) co_return;
    QPointer<RemoteHostMode> self(this);
    const std::optional<QString> saved = settings().savedLocalServerUrl;
    const QString oldKey = m_owner.modelSlotKey();
    const std::optional<QString> oldModel = settings().selectedModel;
    // Disconnected before the bridge stops, because stopping reports a lost connection and that
    // would notify the owner in the middle of the switch.
    QObject::disconnect(_usbConnectionSubscription);
    _usbConnectionSubscription = {};
    if (m_services.stopUsbBridge) {
        co_await m_services.stopUsbBridge();
        if (!self) co_return;
    }
    AppSettings next = settings();
    next.usbModeEnabled = false;
    next.serverUrl = saved.value_or(kDefaultLocalServerUrl);
    m_owner.assign(std::move(next));
    m_owner.swapModelSlot(oldKey, oldModel);
    co_await m_owner.saveAwaited();
    if (!self) co_return;
    m_owner.notify();
    co_await _reloadModelsQuietly();
}

QCoro::Task<void> RemoteHostMode::resumeUsbModeAtLaunch()
{
    if (!settings().usbModeEnabled) co_return;
    QPointer<RemoteHostMode> self(this);
    // C++ does not allow co_await inside a catch block, so the failure is noted here and the
    // settings are saved after it.
    bool failed = false;
    QString error;
    try {
        _installUsbBridgeToken();
        co_await m_services.startUsbBridge();
        if (!self) co_return;
        // Requests reach the bridge just if serverUrl names the proxy, so a different stored
        // address is replaced.
        if (settings().serverUrl != u"http://127.0.0.1:2347")
            m_owner.assign(settings().copyWith({.serverUrl = QStringLiteral("http://127.0.0.1:2347")}));
        _listenToUsbConnection();
    } catch (const std::exception &e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    if (failed) {
        qWarning().noquote() << "SettingsProvider: USB bridge auto-start failed: " + error;
        // A failed start turns USB mode off and goes back to the local address. This is saved, so
        // the next launch does not try the bridge again.
        m_owner.assign(settings().copyWith(
            {.serverUrl = settings().savedLocalServerUrl.value_or(settings().serverUrl), .usbModeEnabled = false}));
        co_await m_owner.saveAwaited();
    }
}

void RemoteHostMode::_installUsbBridgeToken()
{
    if (!m_services.setUsbBridgeToken) return;
    // The pairing stays stored while USB mode has remote access off: the
    // computer still asks for its token on the cable.
    QPointer<RemoteHostMode> self(this);
    // The token is read at each call, so a new pairing takes effect without installing the
    // function again. Once this object is gone the function returns an empty string.
    m_services.setUsbBridgeToken(
        [self] { return self ? self->settings().remoteAuthToken.value_or(QString()).trimmed() : QString(); });
}

void RemoteHostMode::_listenToUsbConnection()
{
    // Replaces the earlier subscription, so that one cable event does not reload the models twice.
    QObject::disconnect(_usbConnectionSubscription);
    _usbConnectionSubscription = {};
    if (!m_services.listenToUsbConnection) return;
    _usbConnectionSubscription = m_services.listenToUsbConnection(this, [this](bool attached) {
        m_owner.notify();
        if (attached) _reloadModelsQuietly();
    });
}

QCoro::Task<void> RemoteHostMode::removeUsbServerProfile()
{
    QPointer<RemoteHostMode> self(this);
    // USB mode is switched off first so that the profile is not deleted while in use; if it is
    // already off, this returns at once.
    co_await deactivateUsbMode();
    if (!self) co_return;
    // Fetched after the await, so the pointer is not held across the switch.
    ServerProfileService *profiles = m_owner.serverProfiles();
    if (!profiles) co_return;
    co_await profiles->deleteProfile(QStringLiteral("lm_studio_usb"));
}
