/*
 * Holds the server profiles in memory, with activeId naming the one in use, and writes both back
 * after each change. load must run first: it migrates or reads the list, repairs it and only then
 * sets isLoaded. The editing coroutines change m_profiles, await _persist and emit changed, so
 * listeners hear of a change after it is saved. Duplicates are found through _identityKey, and the
 * "on_device" profile is the fallback the other methods count on. Storage is reached through four
 * replaceable functions.
 */
#include "ServerProfileService.h"

#include "models/AppSettings.h"
#include "models/ProviderKind.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/JsonFormatError.h"

#include <QUuid>
#include <QtDebug>
#include <algorithm>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

ServerProfileService::Storage ServerProfileService::defaultStorage()
{
    // The list goes through the secret store, so API keys and headers land in the
    // secure store and never in the preferences file.
    Storage s;
    s.loadList = [](QString key) { return SecretStore::instance().loadList(Preferences::instance(), key); };
    s.saveList = [](QString key, json list) -> QCoro::Task<void> {
        co_await SecretStore::instance().saveList(Preferences::instance(), key, list);
    };
    // The migration flag is kept as a boolean, the active id as text. Trying the boolean first
    // lets load compare either kind of value as a string.
    s.readString = [](QString key) -> std::optional<QString> {
        Preferences &prefs = Preferences::instance();
        if (const auto flag = prefs.getBool(key)) return *flag ? QStringLiteral("true") : QStringLiteral("false");
        return prefs.getString(key);
    };
    // No value removes the key, so a cleared active id reads back as absent and not as empty text.
    s.writeString = [](QString key, std::optional<QString> value) {
        Preferences &prefs = Preferences::instance();
        if (!value)
            prefs.remove(key);
        else if (key == kMigratedKey)
            prefs.setBool(key, *value == u"true");
        else
            prefs.setString(key, *value);
    };
    return s;
}

ServerProfileService::ServerProfileService(Storage storage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage))
{
}

ServerProfileService &ServerProfileService::instance()
{
    static ServerProfileService *service = new ServerProfileService();
    return *service;
}

const QStringList &ServerProfileService::relayServiceMarkers()
{
    static const QStringList markers{QStringLiteral("parvel-relay"), QStringLiteral("relay.parvel.app"),
                                     QStringLiteral("connect.parvel.app")};
    return markers;
}

QString ServerProfileService::normalizeServerUrl(const std::optional<QString> &url)
{
    QString s = url.value_or(QString()).trimmed().toLower();
    if (s.isEmpty()) return s;
    if (!s.startsWith(u"http://") && !s.startsWith(u"https://")) s.prepend(QStringLiteral("http://"));
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

// Two profiles with equal keys count as the same server. On-device and USB use the kind alone, so
// one of each remains; LM Studio servers are told apart by address. Cloud keys end with the id, so
// two accounts at one address both stay.
QString ServerProfileService::_identityKey(const ServerProfile &p)
{
    const QString kind = ServerProfile::kindName(p.kind);
    switch (p.kind) {
    case ServerProfileKind::onDevice:
    case ServerProfileKind::usb:
        return kind;
    case ServerProfileKind::lmStudio:
        return kind + u'|' + normalizeServerUrl(p.baseUrl);
    case ServerProfileKind::cloud:
        break;
    }
    return kind + u'|' + (p.cloudType ? CloudApiTypes::name(*p.cloudType) : QStringLiteral("null")) + u'|' +
           normalizeServerUrl(p.baseUrl) + u'|' + p.id;
}

// Returns whether profiles were dropped.
bool ServerProfileService::_dedupeProfiles()
{
    // The kept list follows the old order, and a winning newcomer takes the place of the entry it
    // replaces. On-device entries skip the comparison below: the first one stays.
    QList<ServerProfile> kept;
    bool onDeviceKept = false;
    for (const auto &n : std::as_const(m_profiles)) {
        if (n.kind == ServerProfileKind::onDevice) {
            if (!onDeviceKept) {
                kept.append(n);
                onDeviceKept = true;
            }
            continue;
        }
        const QString key = _identityKey(n);
        auto it = std::find_if(kept.begin(), kept.end(), [&](const ServerProfile &k) {
            return k.kind != ServerProfileKind::onDevice && _identityKey(k) == key;
        });
        if (it == kept.end()) {
            kept.append(n);
            continue;
        }
        const ServerProfile &k = *it;
        // The active profile wins whatever its age; otherwise the later lastUsedAt wins, and on a
        // tie the earlier entry stays. If the kept one was used at 10:00 and the newcomer at
        // 11:00, the newcomer wins unless the kept one is active.
        const bool newcomerWins =
            (activeId && n.id == *activeId) || (!(activeId && k.id == *activeId) && n.lastUsedAt > k.lastUsedAt);
        if (!newcomerWins) continue;
        // k refers to the element that is overwritten at the end, so all values wanted from it
        // must be taken before that assignment.
        ServerProfile merged = n;
        if (merged.name.isEmpty()) merged.name = k.name;
        if (!merged.apiKey) merged.apiKey = k.apiKey;
        if (!merged.customHeaders) merged.customHeaders = k.customHeaders;
        merged.customHeadersEnabled = n.customHeadersEnabled || k.customHeadersEnabled;
        *it = merged;
    }
    const bool dropped = kept.size() != m_profiles.size();
    m_profiles = kept;
    // An id that names no remaining profile would leave activeProfile empty, so it moves to the
    // first entry. An absent id stays absent, which lets load infer one afterwards.
    if (activeId && !byId(*activeId))
        activeId = m_profiles.isEmpty() ? std::nullopt : std::optional<QString>(m_profiles.first().id);
    return dropped;
}

// Guarantees a profile with the id "on_device", which _inferActiveId and deleteProfile name
// without looking it up. The stock or a blank name is replaced; a name the user chose stays.
void ServerProfileService::_ensureOnDevice()
{
    for (auto &p : m_profiles) {
        if (p.id == u"on_device") {
            if (p.name == u"On-Device" || p.name.trimmed().isEmpty()) p.name = QStringLiteral("Run AI on this device");
            return;
        }
    }
    // Dated 30 days back (2592000 seconds), so that a restored entry sorts behind servers used
    // since then.
    m_profiles.prepend(ServerProfile::onDevice(QDateTime::currentDateTime().addSecs(-2592000)));
}

QList<ServerProfile> ServerProfileService::_migrateFromLegacy(const AppSettings &settings,
                                                              const QList<CloudApiProvider> &providers)
{
    const QDateTime now = QDateTime::currentDateTime();
    QList<ServerProfile> list{ServerProfile::onDevice(now.addSecs(-86400))};
    const QString url = settings.serverUrl.trimmed();
    bool realServer = !url.isEmpty();
    for (const auto &marker : relayServiceMarkers())
        if (url.contains(marker, Qt::CaseInsensitive)) realServer = false;
    const QString normalized = normalizeServerUrl(url);
    const bool defaultLocal = normalized == u"http://localhost:1234" || normalized == u"http://127.0.0.1:1234";
    if (realServer && settings.hasCompletedOnboarding && settings.providerKind() == ProviderKind::lmStudio &&
        !defaultLocal) {
        ServerProfile p;
        p.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        p.name = QStringLiteral("LM Studio");
        p.kind = ServerProfileKind::lmStudio;
        p.baseUrl = url;
        p.apiKey = settings.apiToken;
        p.customHeaders = settings.customRequestHeaders;
        p.customHeadersEnabled = settings.customHeadersEnabled;
        p.lastUsedAt = now;
        list.append(p);
    }
    for (const auto &c : providers) {
        ServerProfile p;
        // The provider's id is reused as the profile id; _inferActiveId relies on this to find the
        // profile of the active cloud provider.
        p.id = c.id;
        p.name = c.name;
        p.kind = ServerProfileKind::cloud;
        p.cloudType = c.type;
        p.baseUrl = c.baseUrl;
        p.apiKey = c.apiKey;
        if (c.customHeaders) p.customHeaders = c.customHeaders->toTextMap();
        p.customHeadersEnabled = c.customHeadersEnabled;
        p.lastUsedAt = now;
        list.append(p);
    }
    return list;
}

// The checks run from the most specific setting to the least: USB mode overrides the provider
// kind, and on-device is the answer when nothing else fits. It reads m_profiles, so the list must
// be filled before the call.
std::optional<QString> ServerProfileService::_inferActiveId(const AppSettings &settings,
                                                            const QList<CloudApiProvider> &providers,
                                                            const std::optional<QString> &activeCloudProviderId) const
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (settings.usbModeEnabled) return QStringLiteral("lm_studio_usb");
    if (ProviderKinds::needsNoServer(kind)) return QStringLiteral("on_device");
    if (kind == ProviderKind::lmStudio) {
        for (const auto &p : m_profiles)
            if (p.kind == ServerProfileKind::lmStudio) return p.id;
    }
    if (!ProviderKinds::isCloudProviderKind(kind)) return QStringLiteral("on_device");
    if (activeCloudProviderId) {
        const bool registered = std::any_of(providers.begin(), providers.end(),
                                            [&](const CloudApiProvider &c) { return c.id == *activeCloudProviderId; });
        // The id has to be known on both sides; a provider without a profile would give an active
        // id that points nowhere.
        if (registered && byId(*activeCloudProviderId)) return activeCloudProviderId;
    }
    // Without a usable provider id, the first cloud profile whose type maps to the chosen kind is
    // taken.
    for (const auto &p : m_profiles) {
        if (p.kind != ServerProfileKind::cloud || !p.cloudType) continue;
        if (CloudApiTypes::providerKind(*p.cloudType) == kind) return p.id;
    }
    return QStringLiteral("on_device");
}

QCoro::Task<void> ServerProfileService::load(AppSettings settings, QList<CloudApiProvider> cloudProviders,
                                             std::optional<QString> activeCloudProviderId)
{
    if (m_storage.readString(kMigratedKey) != u"true") {
        m_profiles = _migrateFromLegacy(settings, cloudProviders);
        activeId = _inferActiveId(settings, cloudProviders, activeCloudProviderId);
        m_storage.writeString(kMigratedKey, QStringLiteral("true"));
        co_await _persist();
    } else {
        m_profiles.clear();
        try {
            const auto stored = co_await m_storage.loadList(kProfilesKey);
            if (stored) {
                // Looping over a JSON object would visit its values without complaint, so the type
                // is checked first.
                if (!stored->is_array()) throw JsonFormatError(kProfilesKey.toStdString(), "expected a list");
                for (const auto &entry : *stored)
                    m_profiles.append(ServerProfile::fromMap(entry));
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "ServerProfileService: failed to parse profiles: " + QString::fromUtf8(e.what());
            // An exception part-way leaves some entries already appended. They are dropped too,
            // and the repair below starts from an empty list.
            m_profiles.clear();
        }
        activeId = m_storage.readString(kActiveIdKey);
    }
    // The order of these repairs matters. The on-device and USB profiles must exist before
    // _dedupeProfiles runs, since it moves an active id without a profile to the first entry; an
    // inferred "lm_studio_usb" would be lost that way. Inference comes last and only fills an id
    // that is still absent.
    _ensureOnDevice();
    if (settings.usbModeEnabled && !byId(QStringLiteral("lm_studio_usb"))) m_profiles.append(ServerProfile::usb());
    _dedupeProfiles();
    if (!activeId) activeId = _inferActiveId(settings, cloudProviders, activeCloudProviderId);
    co_await _persist();
    isLoaded = true;
    Q_EMIT changed();
}

std::optional<ServerProfile> ServerProfileService::activeProfile() const
{
    return activeId ? byId(*activeId) : std::nullopt;
}

// Returns a copy; changing it has no effect on the list until it is passed to upsert.
std::optional<ServerProfile> ServerProfileService::byId(const QString &id) const
{
    for (const auto &p : m_profiles)
        if (p.id == id) return p;
    return std::nullopt;
}

// Replaces the profile with the same id in place, or appends it. Only ids are compared, so a
// caller who wants to avoid a second entry for one server asks findDuplicateOf first.
QCoro::Task<ServerProfile> ServerProfileService::upsert(ServerProfile profile)
{
    auto it =
        std::find_if(m_profiles.begin(), m_profiles.end(), [&](const ServerProfile &p) { return p.id == profile.id; });
    if (it != m_profiles.end())
        *it = profile;
    else
        m_profiles.append(profile);
    co_await _persist();
    Q_EMIT changed();
    co_return profile;
}

QCoro::Task<std::optional<ServerProfile>> ServerProfileService::markActive(QString id)
{
    auto it = std::find_if(m_profiles.begin(), m_profiles.end(), [&](const ServerProfile &p) { return p.id == id; });
    // An unknown id changes nothing: no save, no signal, and the active profile stays.
    if (it == m_profiles.end()) co_return std::nullopt;
    *it = it->copyWith({.lastUsedAt = QDateTime::currentDateTime()});
    // Copied before the wait, because other calls may change the list while the save is suspended
    // and leave the iterator dangling.
    const ServerProfile updated = *it;
    activeId = id;
    co_await _persist();
    Q_EMIT changed();
    co_return updated;
}

QCoro::Task<void> ServerProfileService::rename(QString id, QString name)
{
    const QString trimmed = name.trimmed();
    auto it = std::find_if(m_profiles.begin(), m_profiles.end(), [&](const ServerProfile &p) { return p.id == id; });
    if (it == m_profiles.end() || trimmed.isEmpty()) co_return;
    *it = it->copyWith({.name = trimmed});
    co_await _persist();
    Q_EMIT changed();
}

QCoro::Task<void> ServerProfileService::deleteProfile(QString id)
{
    // The on-device profile cannot be deleted, as it takes over when the active one is removed
    // below.
    if (id == u"on_device") co_return;
    m_profiles.removeIf([&](const ServerProfile &p) { return p.id == id; });
    if (activeId == id) activeId = QStringLiteral("on_device");
    co_await _persist();
    Q_EMIT changed();
}

// Refreshes the time of an existing USB profile and keeps its other fields, or creates one. It
// does not make the profile active; that takes markActive.
QCoro::Task<ServerProfile> ServerProfileService::ensureUsbProfile()
{
    const auto existing = byId(QStringLiteral("lm_studio_usb"));
    const ServerProfile profile =
        existing ? existing->copyWith({.lastUsedAt = QDateTime::currentDateTime()}) : ServerProfile::usb();
    co_return co_await upsert(profile);
}

// Puts the active profile first and the others by latest use, then cuts to three. With A active
// but used on Monday, B on Thursday, C on Wednesday and D on Tuesday, the result is A, B, C.
// Duplicates are removed beforehand so that one server cannot fill two places, which means this
// call may change the stored list.
QList<ServerProfile> ServerProfileService::recent()
{
    if (_dedupeProfiles()) _persist(); // in the background
    QList<ServerProfile> sorted = m_profiles;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ServerProfile &a, const ServerProfile &b) {
        const bool aActive = activeId && a.id == *activeId;
        const bool bActive = activeId && b.id == *activeId;
        if (aActive != bActive) return aActive;
        return a.lastUsedAt > b.lastUsedAt;
    });
    if (sorted.size() > 3) sorted = sorted.mid(0, 3);
    return sorted;
}

// Looks for a saved profile that reaches the same server as the candidate. Ids are not compared,
// so a candidate already in the list can find itself. Unlike _identityKey, cloud profiles match
// here by type and address.
std::optional<ServerProfile> ServerProfileService::findDuplicateOf(const ServerProfile &candidate) const
{
    const QString url = normalizeServerUrl(candidate.baseUrl);
    for (const auto &p : m_profiles) {
        if (p.kind != candidate.kind) continue;
        switch (candidate.kind) {
        case ServerProfileKind::onDevice:
        case ServerProfileKind::usb:
            return p;
        case ServerProfileKind::lmStudio:
            if (normalizeServerUrl(p.baseUrl) == url) return p;
            break;
        case ServerProfileKind::cloud:
            // A cloud candidate without an address cannot be compared, so it never counts as a
            // duplicate.
            if (url.isEmpty()) return std::nullopt;
            if (p.cloudType == candidate.cloudType && normalizeServerUrl(p.baseUrl) == url) return p;
            break;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> ServerProfileService::_persist()
{
    // The list is copied to JSON before the wait, so later edits do not alter what is being saved.
    // The active id is read after it and written in its state at that moment.
    json list = json::array();
    for (const auto &p : m_profiles)
        list.push_back(p.toMap());
    co_await m_storage.saveList(kProfilesKey, std::move(list));
    m_storage.writeString(kActiveIdKey, activeId);
}
