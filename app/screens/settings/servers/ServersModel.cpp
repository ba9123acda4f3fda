/*
 * Turns the stored server profiles into rows for the settings list and carries out what the user
 * does to a row: switch, rename, delete or test. The profile service owned by the settings
 * provider is the source of the rows, and a change in either object is passed on as this model's
 * own change signal. The public actions start a coroutine and return at once, so results arrive
 * later through signals or through changed profiles. Those coroutines can outlive the model, which
 * is why they hold guarded pointers and check them after waiting. Test results live in this model
 * and are looked up by profile id when rows are built.
 */
#include "screens/settings/servers/ServersModel.h"

#include "l10n/AppLocalizations.h"
#include "models/CloudApiProvider.h"
#include "models/ConnectionTestResult.h"
#include "models/HttpHeaders.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/profiles/ServerProfileService.h"
#include "utils/DetachedTask.h"

#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <vector>

namespace
{

QString serversText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

QString serversFormat(const QString &key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(key, args);
}

// Id under which the on-device profile is stored. It finds that profile for the first row and is
// the one activated after the active server was deleted.
const QString kServersOnDeviceId = QStringLiteral("on_device");

// Goes by the provider kind in the settings, not by the active profile id. Without settings
// nothing counts as active.
bool onDeviceKindActive(const SettingsProvider *settings)
{
    if (!settings) return false;
    const QString &kind = settings->settings().activeProviderKind;
    return ProviderKinds::isOnDevice(ProviderKinds::fromName(kind));
}

} // namespace

ServersModel::ServersModel(QObject *parent) : QObject(parent) {}

// Moves the signal connections from the old provider and its profile service to the new ones. The
// old pair must be disconnected before the pointers are overwritten, or its changes would keep
// refreshing this model. Null is accepted: the profile source becomes null too and the rows shrink
// to what can be built without it.
void ServersModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    if (m_profilesSource) disconnect(m_profilesSource, nullptr, this, nullptr);
    m_settings = settings;
    m_profilesSource = settings ? &settings->cloudProfiles().serverProfiles() : nullptr;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &ServersModel::changed);
    if (m_profilesSource) connect(m_profilesSource, &ServerProfileService::changed, this, &ServersModel::changed);
    Q_EMIT changed();
}

SettingsProvider *ServersModel::settingsProvider() const
{
    return m_settings;
}

ServerProfileService *ServersModel::profiles() const
{
    return m_profilesSource.data();
}

bool ServersModel::remoteActive() const
{
    return m_settings && m_settings->settings().isRemoteActive;
}

// On-device and server profiles use different tests. The on-device row follows the provider kind,
// even in remote mode. Any other profile needs its id to be the active id and remote mode to be
// off, so with remote mode on a profile whose id is still stored as active shows as inactive.
bool ServersModel::isActive(const ServerProfile &profile) const
{
    if (profile.kind == ServerProfileKind::onDevice) return onDeviceKindActive(m_settings);
    const ServerProfileService *source = profiles();
    return !remoteActive() && source && source->activeId == profile.id;
}

// Non-cloud kinds are settled in the first switch; a cloud profile leaves it and is told apart by
// its type in the second. A cloud profile without a stored type is handled as OpenAI and gets the
// general cloud icon.
QString ServersModel::iconFor(const ServerProfile &profile)
{
    switch (profile.kind) {
    case ServerProfileKind::onDevice:
        return QStringLiteral("laptop");
    case ServerProfileKind::lmStudio:
        return QStringLiteral("desktop_windows");
    case ServerProfileKind::usb:
        return QStringLiteral("usb");
    case ServerProfileKind::cloud:
        break;
    }
    switch (profile.cloudType.value_or(CloudApiType::openai)) {
    case CloudApiType::ollama:
        return QStringLiteral("pets");
    case CloudApiType::omlx:
        return QStringLiteral("memory");
    case CloudApiType::jan:
        return QStringLiteral("bolt");
    case CloudApiType::unsloth:
        return QStringLiteral("science");
    case CloudApiType::openRouter:
        return QStringLiteral("fork_right");
    case CloudApiType::vercelAiGateway:
    case CloudApiType::openaiCompatible:
        return QStringLiteral("hub");
    case CloudApiType::gemini:
        return QStringLiteral("diamond");
    case CloudApiType::zAi:
        return QStringLiteral("psychology");
    case CloudApiType::mistral:
        return QStringLiteral("air");
    case CloudApiType::deepSeek:
        return QStringLiteral("search");
    case CloudApiType::openai:
        break;
    }
    return QStringLiteral("cloud_queue");
}

// Names the engine when the active kind is one of the two on-device engines, and otherwise gives
// the general offline text.
QString ServersModel::onDeviceSubtitle() const
{
    const QString kind = m_settings ? m_settings->settings().activeProviderKind : QString();
    if (ProviderKinds::fromName(kind) == ProviderKind::onDeviceMlx)
        return serversText(QStringLiteral("serversOnDeviceMlx"));
    if (ProviderKinds::fromName(kind) == ProviderKind::onDeviceGguf)
        return serversFormat(QStringLiteral("serversOnDeviceEngine"),
                             {{QStringLiteral("engine"), serversText(QStringLiteral("onDeviceEngineFllamaLabel"))}});
    return serversText(QStringLiteral("serversOnDeviceOffline"));
}

// Builds the short list in a fixed order: the on-device row, the recent servers, a "more" row if
// needed, then the "add" row. The server part is left out in remote mode or without a profile
// source, while the first and last rows remain. The "type" value tells the rows apart, since
// "more" and "add" carry no id.
QVariantList ServersModel::sectionRows() const
{
    QVariantList rows;
    ServerProfileService *source = profiles();
    // Three states for the test mark: -1 for no result, 0 for a failed test, 1 for a passed one.
    // An id missing from the results is thus not shown as a failure.
    const auto probeOf = [this](const QString &id) {
        const auto it = m_probeResults.constFind(id);
        return it == m_probeResults.constEnd() ? -1 : (*it ? 1 : 0);
    };
    // Falls back to a built-in profile, so the on-device row exists even when none is stored or
    // there is no source.
    const std::optional<ServerProfile> stored = source ? source->byId(kServersOnDeviceId) : std::nullopt;
    const ServerProfile onDevice = stored.value_or(ServerProfile::onDevice());
    rows.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("onDevice")},
                            {QStringLiteral("id"), onDevice.id},
                            {QStringLiteral("icon"), iconFor(onDevice)},
                            {QStringLiteral("title"), onDevice.displayTitle()},
                            {QStringLiteral("subtitle"), onDeviceSubtitle()},
                            {QStringLiteral("active"), isActive(onDevice)},
                            {QStringLiteral("probe"), probeOf(onDevice.id)},
                            {QStringLiteral("editable"), true},
                            {QStringLiteral("deletable"), false}});
    if (!remoteActive() && source) {
        for (const ServerProfile &p : source->recent()) {
            // The on-device profile already has the first row; without this skip it could appear
            // twice.
            if (p.kind == ServerProfileKind::onDevice) continue;
            const bool usb = p.kind == ServerProfileKind::usb;
            const bool active = isActive(p);
            QString subtitle = p.subtitle();
            if (usb && active) subtitle = serversText(QStringLiteral("serversUsbWaiting"));
            rows.append(QVariantMap{{QStringLiteral("type"), usb ? QStringLiteral("usb") : QStringLiteral("profile")},
                                    {QStringLiteral("id"), p.id},
                                    {QStringLiteral("icon"), usb ? QStringLiteral("usb_off") : iconFor(p)},
                                    {QStringLiteral("title"), usb ? p.displayTitle() : p.name},
                                    {QStringLiteral("subtitle"), subtitle},
                                    {QStringLiteral("active"), active},
                                    {QStringLiteral("probe"), probeOf(p.id)},
                                    {QStringLiteral("editable"), !usb},
                                    {QStringLiteral("deletable"), usb}});
        }
        // Counts all stored profiles, a stored on-device one included, not just the rows shown
        // above. With 3 profiles there is no "more" row, with 4 there is.
        if (source->profiles().size() > 3)
            rows.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("more")},
                                    {QStringLiteral("icon"), QStringLiteral("dns")},
                                    {QStringLiteral("title"), serversText(QStringLiteral("serversMore"))},
                                    {QStringLiteral("subtitle"), serversText(QStringLiteral("serversMoreSubtitle"))},
                                    {QStringLiteral("active"), false},
                                    {QStringLiteral("probe"), -1}});
    }
    rows.append(QVariantMap{{QStringLiteral("type"), QStringLiteral("add")},
                            {QStringLiteral("icon"), QStringLiteral("add")},
                            {QStringLiteral("title"), serversText(QStringLiteral("serversAdd"))},
                            {QStringLiteral("subtitle"),
                             remoteActive() ? serversText(QStringLiteral("serversAddRemoteSubtitle")) : QString()},
                            {QStringLiteral("active"), false},
                            {QStringLiteral("probe"), -1}});
    return rows;
}

// The full list behind the short one: one row per stored profile, in stored order, with no
// fallback on-device row and an empty result without a source. In remote mode the servers are
// still listed here, but isActive reports them as inactive.
QVariantList ServersModel::allRows() const
{
    QVariantList rows;
    const ServerProfileService *source = profiles();
    if (!source) return rows;
    for (const ServerProfile &p : source->profiles()) {
        const bool onDevice = p.kind == ServerProfileKind::onDevice;
        const bool usb = p.kind == ServerProfileKind::usb;
        const bool active = isActive(p);
        // Rename is offered for LM Studio and cloud profiles. A USB row has an empty edit label,
        // and the on-device row's label speaks of the engine instead of editing. The delete flag
        // uses the same test that runDelete repeats before it acts.
        rows.append(QVariantMap{
            {QStringLiteral("id"), p.id},
            {QStringLiteral("icon"), iconFor(p)},
            {QStringLiteral("title"), p.displayTitle()},
            {QStringLiteral("subtitle"),
             usb && active ? serversText(QStringLiteral("serversUsbWaiting")) : p.subtitle()},
            {QStringLiteral("active"), active},
            {QStringLiteral("canRename"), !onDevice && !usb},
            {QStringLiteral("editLabel"),
             usb ? QString() : serversText(onDevice ? QStringLiteral("serversEngine") : QStringLiteral("serversEdit"))},
            {QStringLiteral("canDelete"), p.isDeletable()}});
    }
    return rows;
}

void ServersModel::activate(const QString &id)
{
    DetachedTask::start(runActivate(id), "a switch of the server list");
}

// Returns true when the profile is active at the end, also when it already was and nothing had to
// be done. The id is taken by value because the coroutine may still need it after the caller's
// string is gone.
QCoro::Task<bool> ServersModel::runActivate(QString id)
{
    if (!m_settings) co_return false;
    QPointer<ServersModel> self(this);
    const std::optional<ServerProfile> profile = profiles()->byId(id);
    if (profile && isActive(*profile)) co_return true;
    // A guarded copy in the coroutine's own frame: the member can't be read after the wait if the
    // model was destroyed meanwhile, but this copy can.
    QPointer<SettingsProvider> settings(m_settings);
    bool switched = false;
    std::optional<QString> failure;
    try {
        switched = co_await settings->cloudProfiles().activateServerProfile(id);
    } catch (const std::exception &) {
        // The USB bridge did not start: the owner says why in its connection error.
        failure = settings ? settings->connectionError() : std::nullopt;
    }
    // Emitting on a destroyed model would be invalid, so the outcome is then just returned.
    if (!self) co_return switched;
    // A switch that returns false and one that throws both end here. The connection error is shown
    // if there is one, otherwise the general failure text.
    if (!switched)
        Q_EMIT message(failure.value_or(serversText(QStringLiteral("serversSwitchFailed"))), QStringLiteral("error"));
    co_return switched;
}

// Yields the two arguments that ServerConnectModel::openFor takes: the target name and the profile
// id. The map is empty for an unknown id and for on-device and USB profiles, which that form has
// no target for. A cloud profile without a type opens as OpenAI-compatible.
QVariantMap ServersModel::editTarget(const QString &id) const
{
    const ServerProfileService *source = profiles();
    const std::optional<ServerProfile> profile = source ? source->byId(id) : std::nullopt;
    if (!profile || profile->kind == ServerProfileKind::onDevice || profile->kind == ServerProfileKind::usb) return {};
    const QString target = profile->kind == ServerProfileKind::lmStudio
                               ? QStringLiteral("lmStudio")
                               : CloudApiTypes::name(profile->cloudType.value_or(CloudApiType::openaiCompatible));
    return {{QStringLiteral("target"), target}, {QStringLiteral("id"), id}};
}

bool ServersModel::isOnDevice(const QString &id) const
{
    const ServerProfileService *source = profiles();
    const std::optional<ServerProfile> profile = source ? source->byId(id) : std::nullopt;
    return profile && profile->kind == ServerProfileKind::onDevice;
}

void ServersModel::rename(const QString &id, const QString &name)
{
    DetachedTask::start(runRename(id, name), "a rename in the server list");
}

// A blank name is dropped and the old one stays. A cloud server's name is kept in two places, the
// profile and the cloud service's record with the same id, so both are written; for other kinds
// the work ends after the profile.
QCoro::Task<void> ServersModel::runRename(QString id, QString name)
{
    const QString trimmed = name.trimmed();
    ServerProfileService *source = profiles();
    if (trimmed.isEmpty() || !source) co_return;
    // Looked up before the wait, as a copy, so the kind is still known afterwards whatever happens
    // to the stored list.
    const std::optional<ServerProfile> profile = source->byId(id);
    co_await source->rename(id, trimmed);
    if (!profile || profile->kind != ServerProfileKind::cloud) co_return;
    // Found first, awaited outside the loop: no co_await inside a range-for
    // over a temporary list (GCC 12 ends the temporary early).
    CloudApiService &cloud = CloudApiService::instance();
    const QList<CloudApiProvider> records = cloud.providers();
    std::optional<CloudApiProvider> record;
    for (const CloudApiProvider &p : records)
        if (p.id == id) record = p;
    if (!record) co_return;
    const CloudApiProvider renamed = record->copyWith({.name = trimmed});
    co_await cloud.saveProvider(renamed);
}

// Some cloud types call for a stronger warning, and the type itself decides which. An unknown id
// gives an empty text.
QString ServersModel::deleteConfirmationText(const QString &id) const
{
    const ServerProfileService *source = profiles();
    const std::optional<ServerProfile> profile = source ? source->byId(id) : std::nullopt;
    if (!profile) return QString();
    if (profile->cloudType && CloudApiTypes::warnBeforeRemoving(*profile->cloudType))
        return serversFormat(QStringLiteral("deleteFirstPartyOpenAiServerMessage"),
                             {{QStringLiteral("name"), profile->displayTitle()}});
    return serversFormat(QStringLiteral("serverDeleteMessage"), {{QStringLiteral("name"), profile->displayTitle()}});
}

QString ServersModel::usbDeleteConfirmationText(const QString &id) const
{
    const ServerProfileService *source = profiles();
    const std::optional<ServerProfile> profile = source ? source->byId(id) : std::nullopt;
    if (!profile) return QString();
    return serversFormat(QStringLiteral("usbServerDeleteMessage"), {{QStringLiteral("name"), profile->displayTitle()}});
}

void ServersModel::deleteServer(const QString &id)
{
    DetachedTask::start(runDelete(id), "a delete in the server list");
}

// Deletes by kind, then falls back to on-device if the deleted server was the active one. The
// deletable test is made again here, so the call has no effect on a protected or unknown profile.
QCoro::Task<void> ServersModel::runDelete(QString id)
{
    ServerProfileService *source = profiles();
    if (!source || !m_settings) co_return;
    const std::optional<ServerProfile> profile = source->byId(id);
    if (!profile || !profile->isDeletable()) co_return;
    QPointer<ServersModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    // Must be read before the removal, since the active id may no longer name this profile
    // afterwards.
    const bool wasActive = source->activeId == id;
    if (profile->kind == ServerProfileKind::usb) {
        // Removing the cable's profile also leaves USB mode: the bridge stops
        // and the local address comes back.
        co_await settings->remoteHost().removeUsbServerProfile();
    } else {
        // A cloud server has a record in the cloud service under the same id; it is removed after
        // the profile so that none is left behind.
        co_await source->deleteProfile(id);
        if (profile->kind == ServerProfileKind::cloud) co_await CloudApiService::instance().removeProvider(id);
    }
    if (!self || !settings) co_return;
    if (wasActive) co_await settings->cloudProfiles().activateServerProfile(kServersOnDeviceId);
}

void ServersModel::probeAll()
{
    if (m_probing) return;
    DetachedTask::start(runProbeAll(), "the server test");
}

// Tests one profile and answers yes or no. The profile comes by value because the coroutine runs
// on after the caller's loop has moved on. Settings are read before the first wait, so a test
// still running when the model is destroyed doesn't touch it afterwards.
QCoro::Task<bool> ServersModel::probe(ServerProfile profile)
{
    try {
        switch (profile.kind) {
        case ServerProfileKind::onDevice:
            // MLX needs Apple silicon; the GGUF engine runs here.
            co_return !(m_settings && ProviderKinds::fromName(m_settings->settings().activeProviderKind) ==
                                          ProviderKind::onDeviceMlx);
        case ServerProfileKind::usb:
            // No USB bridge on this platform: a Mac is never attached.
            co_return false;
        case ServerProfileKind::lmStudio: {
            QString url = profile.baseUrl.value_or(QString()).trimmed();
            // A profile with no address of its own, or one of spaces alone, is tested at the
            // address in the settings. If that is empty as well, the test fails without a request.
            if (url.isEmpty() && m_settings) url = m_settings->settings().serverUrl.trimmed();
            if (url.isEmpty()) co_return false;
            QString key = profile.apiKey.value_or(QString());
            if (key.isEmpty() && m_settings) key = m_settings->settings().apiToken.value_or(QString());
            LMStudioService client;
            // Stored headers are sent only while their switch is on; a profile can keep them while
            // it is off.
            if (profile.customHeadersEnabled && profile.customHeaders)
                client.extraHeaders = HttpHeaders::fromTextMap(*profile.customHeaders);
            const ConnectionTestResult result = co_await client.testConnection(url, key);
            co_return result.success;
        }
        case ServerProfileKind::cloud: {
            const QList<CloudApiProvider> records = CloudApiService::instance().providers();
            std::optional<CloudApiProvider> record;
            for (const CloudApiProvider &p : records)
                if (p.id == profile.id) record = p;
            // The test runs on the cloud service's record, not on the profile, so a profile
            // without a record counts as failed.
            if (!record) co_return false;
            const bool ok = co_await CloudApiService::instance().testConnection(*record);
            co_return ok;
        }
        }
    } catch (...) {
    }
    // Reached after an exception, which thereby counts as a failed test. Nothing is thrown on to
    // runProbeAll, so one broken server can't stop the others from being reported.
    co_return false;
}

// Tests all profiles in one round and reports the totals. The running flag is checked here as well
// as in probeAll, because this coroutine can also be called directly.
QCoro::Task<void> ServersModel::runProbeAll()
{
    ServerProfileService *source = profiles();
    if (m_probing || !source) co_return;
    QPointer<ServersModel> self(this);
    // A copy taken at the start: its positions must match those of the running tests, even if
    // profiles are added or removed during the wait.
    const QList<ServerProfile> all = source->profiles();
    // Set before the first wait, so a second call made meanwhile returns at once. Old results are
    // cleared with it, which puts the marks back to -1 until the round is over.
    m_probing = true;
    m_probeResults.clear();
    Q_EMIT changed();
    // Ends quietly with no message, since a report on 0 servers would say nothing.
    if (all.isEmpty()) {
        m_probing = false;
        Q_EMIT changed();
        co_return;
    }
    // Every probe starts at once; the results are written together at the end.
    std::vector<QCoro::Task<bool>> running;
    running.reserve(all.size());
    for (const ServerProfile &p : all)
        running.push_back(probe(p));
    QHash<QString, bool> results;
    // Waiting in order costs no extra time, because the tests already run side by side: with
    // answers after 1, 5 and 2 seconds the loop ends after about 5, not 8.
    for (int i = 0; i < int(running.size()); ++i) {
        const bool ok = co_await running[i];
        results.insert(all.at(i).id, ok);
    }
    if (!self) co_return;
    m_probeResults = results;
    m_probing = false;
    Q_EMIT changed();
    // Counts come from the results by id. With 4 profiles of which 3 answered, n is 4 and k is 3,
    // so the "partial" message is sent; k equal to n gives "success". If none answered it is still
    // "partial", with 0 of 4.
    const int n = int(results.size());
    const int k = int(std::count(results.cbegin(), results.cend(), true));
    if (k == n)
        Q_EMIT message(serversFormat(QStringLiteral("serversAllResponded"), {{QStringLiteral("count"), n}}),
                       QStringLiteral("success"));
    else
        Q_EMIT message(
            serversFormat(QStringLiteral("serversSomeOk"), {{QStringLiteral("ok"), k}, {QStringLiteral("count"), n}}),
            QStringLiteral("partial"));
}
