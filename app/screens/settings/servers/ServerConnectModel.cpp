/*
 * Holds the state of the sheet that adds, edits or deletes one server. open fills the fields, the
 * setters edit them, connectServer tests, saves and activates the result, and deleteExisting
 * removes a saved server. Scanning, connecting and deleting run as coroutines that can outlast the
 * sheet's current contents, so each remembers m_generation and compares it before it writes
 * results back; open and dismiss raise that number to cut older work off. m_busy keeps a second
 * connect or delete from starting, and one changed() signal announces every change of state.
 */
#include "screens/settings/servers/ServerConnectModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "l10n/TransportFailureText.h"
#include "models/CloudApiProvider.h"
#include "models/CloudApiType.h"
#include "models/ConnectionTestResult.h"
#include "models/HttpHeaders.h"
#include "models/ServerConnectFailure.h"
#include "providers/settings/SettingsProvider.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/discovery/LmStudioDiscoveryService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/profiles/ServerProfileService.h"
#include "utils/KeyOverHttpConsent.h"
#include "utils/ServerUrl.h"
#include "widgets/settings/SharedHostUpdateModel.h"

#include <QDateTime>
#include <QUuid>
#include <QVariantMap>

#include <exception>

#include <qcoro/qcorotimer.h>

namespace
{

QString connectText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

QString connectFormat(const QString &key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(key, args);
}

// The profile that runDelete switches to when the server it removed was the active one.
const QString kOnDeviceServerId = QStringLiteral("on_device");

} // namespace

ServerConnectModel::ServerConnectModel(QObject *parent) : QObject(parent) {}

void ServerConnectModel::setSettingsProvider(SettingsProvider *settings)
{
    if (m_settings == settings) return;
    m_settings = settings;
    Q_EMIT changed();
}

SettingsProvider *ServerConnectModel::settingsProvider() const
{
    return m_settings;
}

void ServerConnectModel::open(ServerConnectTarget target, std::optional<ServerProfile> existing, bool scan)
{
    // Raised before the fields are filled, so a scan or connect still running for the previous
    // contents finds another number when it resumes and drops its result instead of writing into
    // the new sheet.
    ++m_generation;
    m_target = target;
    m_existing = std::move(existing);
    m_name = m_existing ? m_existing->name : QString();
    const QString savedUrl = m_existing ? m_existing->baseUrl.value_or(QString()) : QString();
    // A saved address wins. Without one, a target whose address the user enters starts from its
    // default, while a hosted provider stays empty here and gets its address in buildProfile.
    m_url = !savedUrl.trimmed().isEmpty() ? savedUrl : (needsUrl() ? defaultUrl() : QString());
    m_apiKey = m_existing ? m_existing->apiKey.value_or(QString()) : QString();
    m_keyHidden = true;
    m_busy = false;
    m_message.clear();
    m_messageIsSuccess = false;
    m_headersEnabled = m_existing && m_existing->customHeadersEnabled;
    m_headers.clear();
    if (m_existing && m_existing->customHeaders)
        for (const QString &headerName : m_existing->customHeaders->keys())
            m_headers.append(HeaderRow{headerName, m_existing->customHeaders->value(headerName)});
    m_scanning = false;
    m_scanHits.clear();
    m_urlFromScan = false;
    m_keyConfirmationNeeded = false;
    m_keyConsentGiven = false;
    Q_EMIT changed();
    // Has to come last: startScan takes the generation set above and refuses to run while
    // m_scanning is still true from an earlier sheet.
    if (scan && showDiscovery()) startScan();
}

void ServerConnectModel::openFor(const QString &target, const QString &existingProfileId)
{
    const std::optional<ServerConnectTarget> parsed = ServerConnectTarget::fromName(target);
    // An unknown target name leaves the current sheet untouched. An empty profile id, or a missing
    // settings provider, opens the sheet for a new server instead of an existing one.
    if (!parsed) return;
    std::optional<ServerProfile> existing;
    if (!existingProfileId.isEmpty() && m_settings)
        existing = m_settings->cloudProfiles().serverProfiles().byId(existingProfileId);
    open(*parsed, existing);
}

void ServerConnectModel::dismiss()
{
    // Work that is cut off returns without resetting its flags, so they are cleared here. A record
    // that has already been saved or removed by then is not restored.
    ++m_generation;
    m_busy = false;
    m_scanning = false;
    Q_EMIT changed();
}

QString ServerConnectModel::defaultName() const
{
    // Here and in the methods below, cloudType is read without a check once LM Studio is ruled
    // out, so every other target must carry a type.
    return m_target.isLmStudio() ? QStringLiteral("LM Studio") : CloudApiTypes::displayName(*m_target.cloudType);
}

QString ServerConnectModel::title() const
{
    return connectFormat(editing() ? QStringLiteral("serverConnectEditTitle") : QStringLiteral("connectSheetTitle"),
                         {{QStringLiteral("name"), defaultName()}});
}

QString ServerConnectModel::subtitle() const
{
    if (m_target.isLmStudio()) return connectText(QStringLiteral("serverConnectSubtitleLmStudio"));
    switch (*m_target.cloudType) {
    case CloudApiType::openaiCompatible:
        return connectText(QStringLiteral("serverConnectSubtitleCompatible"));
    case CloudApiType::omlx:
        return connectText(QStringLiteral("serverConnectSubtitleOmlx"));
    case CloudApiType::ollama:
        return connectText(QStringLiteral("serverConnectSubtitleOllama"));
    case CloudApiType::jan:
        return connectText(QStringLiteral("serverConnectSubtitleJan"));
    case CloudApiType::unsloth:
        return connectText(QStringLiteral("connectSheetSubtitleUnsloth"));
    default:
        return connectText(QStringLiteral("serverConnectSubtitleHosted"));
    }
}

QStringList ServerConnectModel::setupSteps() const
{
    const auto steps = [](std::initializer_list<const char *> keys) {
        QStringList out;
        for (const char *key : keys)
            out.append(connectText(QString::fromLatin1(key)));
        return out;
    };
    const auto keyAt = [](const char *console) {
        return QStringList{connectFormat(QStringLiteral("serverConnectStepCreateKeyAt"),
                                         {{QStringLiteral("url"), QString::fromLatin1(console)}}),
                           connectText(QStringLiteral("serverConnectStepPaste"))};
    };
    if (m_target.isLmStudio())
        return steps({"serverConnectStepLmStudio1", "serverConnectStepLmStudio2", "serverConnectStepLmStudio3"});
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a type is added. The empty list at the end covers a value outside the enumeration.
    switch (*m_target.cloudType) {
    case CloudApiType::openai:
        return keyAt("platform.openai.com/api-keys");
    case CloudApiType::openRouter:
        return keyAt("openrouter.ai/keys");
    case CloudApiType::mistral:
        return keyAt("console.mistral.ai/api-keys");
    case CloudApiType::deepSeek:
        return keyAt("platform.deepseek.com/api_keys");
    case CloudApiType::zAi:
        return keyAt("z.ai/manage-apikey/apikey-list");
    case CloudApiType::gemini:
        return steps({"serverConnectStepGemini1", "serverConnectStepPaste"});
    case CloudApiType::vercelAiGateway:
        return steps({"serverConnectStepVercel1", "serverConnectStepVercel2"});
    case CloudApiType::openaiCompatible:
        return steps({"serverConnectStepCompatible1", "serverConnectStepCompatible2"});
    case CloudApiType::omlx:
        return steps({"serverConnectStepOmlx1", "serverConnectStepOmlx2", "serverConnectStepOmlx3"});
    case CloudApiType::ollama:
        return steps({"serverConnectStepOllama1", "serverConnectStepOllama2", "serverConnectStepOllama3"});
    case CloudApiType::jan:
        return steps(
            {"serverConnectStepJan1", "serverConnectStepJan2", "serverConnectStepJan3", "serverConnectStepJan4"});
    case CloudApiType::unsloth:
        return steps({"serverConnectStepUnsloth1", "serverConnectStepUnsloth2", "serverConnectStepUnsloth3",
                      "serverConnectStepUnsloth4"});
    }
    return {};
}

QString ServerConnectModel::defaultUrl() const
{
    // Besides filling a new sheet, this value tells applyScanResults whether a saved address was
    // ever changed from the default. The compatible type has none, so its field starts empty and
    // urlHint shows an example instead.
    if (m_target.isLmStudio()) return QStringLiteral("http://127.0.0.1:1234");
    switch (*m_target.cloudType) {
    case CloudApiType::openaiCompatible:
        return QString();
    case CloudApiType::omlx:
        return QStringLiteral("http://localhost:8000");
    case CloudApiType::ollama:
        return QStringLiteral("http://localhost:11434");
    case CloudApiType::jan:
        return QStringLiteral("http://localhost:1337");
    case CloudApiType::unsloth:
        return QStringLiteral("http://localhost:8888");
    default:
        return CloudApiTypes::defaultBaseUrl(*m_target.cloudType);
    }
}

QString ServerConnectModel::urlHint() const
{
    const QString fallback = defaultUrl();
    return fallback.isEmpty() ? QStringLiteral("https://api.example.com") : fallback;
}

bool ServerConnectModel::needsUrl() const
{
    if (m_target.isLmStudio()) return true;
    // These types take their address from the user, so runConnect normalises it and refuses an
    // empty one. A type added later falls under the default and is not asked for an address until
    // it is listed here.
    switch (*m_target.cloudType) {
    case CloudApiType::openaiCompatible:
    case CloudApiType::omlx:
    case CloudApiType::ollama:
    case CloudApiType::jan:
    case CloudApiType::unsloth:
        return true;
    default:
        return false;
    }
}

bool ServerConnectModel::keyRequired() const
{
    if (m_target.isLmStudio()) return false;
    switch (*m_target.cloudType) {
    case CloudApiType::ollama:
    case CloudApiType::jan:
    case CloudApiType::unsloth:
    // A server of one's own may run without a key: it is tried without one,
    // and only its refusal asks for it.
    case CloudApiType::openaiCompatible:
    case CloudApiType::omlx:
        return false;
    // The hosted providers, and a type added later, are refused by runConnect before the
    // connection test if the key is empty.
    default:
        return true;
    }
}

std::optional<DiscoveredServerKind> ServerConnectModel::discoveryKind() const
{
    if (m_target.isLmStudio()) return DiscoveredServerKind::lmStudio;
    if (m_target.cloudType == CloudApiType::ollama) return DiscoveredServerKind::ollama;
    if (m_target.cloudType == CloudApiType::unsloth) return DiscoveredServerKind::unsloth;
    // No kind means there is nothing to search for: applyScanResults would keep none of the hits.
    // That holds for omlx and jan too, although they have localhost defaults.
    return std::nullopt;
}

void ServerConnectModel::setName(const QString &name)
{
    if (m_name == name) return;
    m_name = name;
    Q_EMIT changed();
}

void ServerConnectModel::setUrl(const QString &url)
{
    // Writing back the same text is no edit, so an address filled in by the scan keeps its mark,
    // and any consent given stays, when a field merely repeats it.
    if (m_url == url) return;
    m_url = url;
    // A typed address is the user's own choice: the scan's mark and any consent go.
    m_urlFromScan = false;
    m_keyConsentGiven = false;
    m_keyConfirmationNeeded = false;
    Q_EMIT changed();
}

void ServerConnectModel::setApiKey(const QString &key)
{
    if (m_apiKey == key) return;
    m_apiKey = key;
    // Withdraws just the open question. Consent already given is tied to the address and is
    // cleared where that changes or the sheet is opened again.
    m_keyConfirmationNeeded = false;
    Q_EMIT changed();
}

void ServerConnectModel::setKeyHidden(bool hidden)
{
    if (m_keyHidden == hidden) return;
    m_keyHidden = hidden;
    Q_EMIT changed();
}

void ServerConnectModel::setHeadersEnabled(bool enabled)
{
    if (m_headersEnabled == enabled) return;
    m_headersEnabled = enabled;
    Q_EMIT changed();
}

QVariantList ServerConnectModel::headerRows() const
{
    QVariantList rows;
    for (const HeaderRow &row : m_headers)
        rows.append(QVariantMap{{QStringLiteral("name"), row.name}, {QStringLiteral("value"), row.value}});
    return rows;
}

void ServerConnectModel::addHeader()
{
    // The new row is blank on purpose. collectHeaders passes over it until it has a name, so an
    // unfinished row does not reach the server or the profile.
    m_headers.append(HeaderRow{});
    Q_EMIT changed();
}

void ServerConnectModel::removeHeader(int index)
{
    if (index < 0 || index >= m_headers.size()) return;
    m_headers.removeAt(index);
    Q_EMIT changed();
}

void ServerConnectModel::setHeaderName(int index, const QString &name)
{
    if (index < 0 || index >= m_headers.size() || m_headers[index].name == name) return;
    m_headers[index].name = name;
    Q_EMIT changed();
}

void ServerConnectModel::setHeaderValue(int index, const QString &value)
{
    if (index < 0 || index >= m_headers.size() || m_headers[index].value == value) return;
    m_headers[index].value = value;
    Q_EMIT changed();
}

QVariantList ServerConnectModel::scanHitRows() const
{
    QVariantList rows;
    // The rows keep the order of m_scanHits, because a row's position is the index applyDiscovered
    // expects.
    for (const DiscoveredLmStudioServer &hit : m_scanHits)
        rows.append(QVariantMap{{QStringLiteral("title"), hit.listTitle()},
                                {QStringLiteral("subtitle"), hit.listSubtitle()},
                                {QStringLiteral("thisMachine"), hit.thisMachine}});
    return rows;
}

QString ServerConnectModel::discoveryStatus() const
{
    // Four texts come from two facts: whether a scan is running and whether there are hits. A scan
    // that failed is not told apart from one that ended, so hits found before the failure still
    // read as found.
    if (m_scanning)
        return connectText(m_scanHits.isEmpty() ? QStringLiteral("serverConnectScanLooking")
                                                : QStringLiteral("serverConnectScanFoundChecking"));
    return connectText(m_scanHits.isEmpty() ? QStringLiteral("serverConnectScanNone")
                                            : QStringLiteral("serverConnectScanFound"));
}

QString ServerConnectModel::normalizeUrl(const QString &url) const
{
    if (m_target.isLmStudio()) return ServerUrl::normalizeLmStudioBaseUrl(url);
    // True when the type's own chat path already starts with "/v1/". It is worked out from the
    // path, so a type whose path changes needs no edit here.
    const bool strip = CloudApiTypes::chatPath(*m_target.cloudType).startsWith(QLatin1String("/v1/"));
    return ServerUrl::normalizeCloudBaseUrl(url, strip);
}

std::optional<TextMap> ServerConnectModel::collectHeaders() const
{
    // No value is returned both when the switch is off and when no row has a name. Names are
    // trimmed and values are kept as typed: the rows " X-Team " with "a" and "" with "b" give the
    // single header X-Team with "a".
    if (!m_headersEnabled) return std::nullopt;
    TextMap headers;
    for (const HeaderRow &row : m_headers) {
        const QString headerName = row.name.trimmed();
        if (!headerName.isEmpty()) headers.insert(headerName, row.value);
    }
    if (headers.isEmpty()) return std::nullopt;
    return headers;
}

QString ServerConnectModel::newProfileId() const
{
    // An edited server keeps its id, so its stored records can be found again. For a new one each
    // call makes a fresh id: the draft tested in testConnection and the profile saved by
    // runConnect can carry different ids, so nothing may rely on the draft's.
    if (m_existing) return m_existing->id;
    if (m_target.isLmStudio()) return QUuid::createUuid().toString(QUuid::WithoutBraces);
    return CloudApiTypes::name(*m_target.cloudType) + QLatin1Char('_') +
           QString::number(QDateTime::currentMSecsSinceEpoch());
}

ServerProfile ServerConnectModel::buildProfile(const QString &key, const QString &url) const
{
    ServerProfile profile;
    profile.id = newProfileId();
    const QString typedName = m_name.trimmed();
    profile.name = typedName.isEmpty() ? defaultName() : typedName;
    // With the switch on but no named row this stores an empty map. With it off the field stays
    // unset, so rows typed before switching off do not get into the profile.
    if (m_headersEnabled) profile.customHeaders = collectHeaders().value_or(TextMap());
    profile.customHeadersEnabled = m_headersEnabled;
    profile.lastUsedAt = QDateTime::currentDateTime();
    if (!key.isEmpty()) profile.apiKey = key;
    if (m_target.isLmStudio()) {
        profile.kind = ServerProfileKind::lmStudio;
        profile.baseUrl = url;
        return profile;
    }
    profile.kind = ServerProfileKind::cloud;
    profile.cloudType = m_target.cloudType;
    // An empty address is normal for a hosted provider, which then stores its default. The
    // compatible type has no default to store, and runConnect refuses it earlier when the address
    // is empty.
    if (!url.isEmpty())
        profile.baseUrl = url;
    else if (*m_target.cloudType != CloudApiType::openaiCompatible)
        profile.baseUrl = CloudApiTypes::defaultBaseUrl(*m_target.cloudType);
    return profile;
}

void ServerConnectModel::startScan()
{
    if (m_scanning || !showDiscovery()) return;
    m_scanning = true;
    m_scanHits.clear();
    Q_EMIT changed();
    // The pointer and the generation are parameters rather than captures. The lambda is a
    // temporary that is gone after this statement, while parameters are copied into the
    // coroutine's frame and last until it ends.
    [](QPointer<ServerConnectModel> self, quint64 generation) -> QCoro::Task<void> {
        QList<DiscoveredLmStudioServer> hits;
        bool failed = false;
        try {
            // Called with interim results while the scan is running, so it makes the same check as
            // the end of the scan: a late snapshot must not fill a sheet that has since been
            // reopened or dismissed.
            auto partial = [self, generation](const QList<DiscoveredLmStudioServer> &snapshot) {
                if (self && self->m_generation == generation) self->applyScanResults(snapshot, true);
            };
            hits = co_await LmStudioDiscoveryService::instance().scanLocalNetwork(partial);
        } catch (...) {
            // Only noted here, because the model may be gone by now. It is touched after the check
            // below, where a failure ends the scan but leaves the hits already listed.
            failed = true;
        }
        if (!self || self->m_generation != generation) co_return;
        if (failed) {
            self->m_scanning = false;
            Q_EMIT self->changed();
            co_return;
        }
        self->applyScanResults(hits, false);
    }(this, m_generation);
}

void ServerConnectModel::applyScanResults(const QList<DiscoveredLmStudioServer> &hits, bool scanning)
{
    const std::optional<DiscoveredServerKind> kind = discoveryKind();
    // Each snapshot replaces the list instead of adding to it, so a server reported in several
    // snapshots is not listed once for each of them. Hits of another kind than the sheet's target
    // are dropped.
    m_scanHits.clear();
    for (const DiscoveredLmStudioServer &hit : hits)
        if (kind && hit.kind == *kind) m_scanHits.append(hit);
    m_scanning = scanning;
    // While editing, an address that differs from the type's default is kept and the hits are
    // merely listed. Otherwise the first hit fills the field. Its address is compared with the old
    // one before the assignment, so a repeated snapshot with the same first hit does not take
    // consent back.
    const bool keepSaved = m_existing && !m_url.trimmed().isEmpty() && m_url.trimmed() != defaultUrl();
    if (!m_scanHits.isEmpty() && !keepSaved) {
        // The address is filled, never the decision to send a key there.
        if (m_url != m_scanHits.first().url()) m_keyConsentGiven = false;
        m_url = m_scanHits.first().url();
        m_urlFromScan = true;
    }
    Q_EMIT changed();
}

void ServerConnectModel::applyDiscovered(int index)
{
    // The list can shrink between two snapshots, so an index from an older display may no longer
    // exist. A valid pick is a new address: consent, the open question and the last result's
    // message all belonged to the previous one.
    if (index < 0 || index >= m_scanHits.size()) return;
    m_url = m_scanHits.at(index).url();
    m_urlFromScan = true;
    m_keyConsentGiven = false;
    m_keyConfirmationNeeded = false;
    m_message.clear();
    m_messageIsSuccess = false;
    Q_EMIT changed();
}

void ServerConnectModel::setMessage(const QString &text, bool success)
{
    m_message = text;
    m_messageIsSuccess = success;
    Q_EMIT changed();
}

void ServerConnectModel::connectServer()
{
    if (m_busy) return;
    // Starts the work without waiting for it. The outcome shows in the message and the busy flag,
    // and finished(true) follows a success.
    [](QPointer<ServerConnectModel> self) -> QCoro::Task<void> { co_await self->runConnect(); }(this);
}

void ServerConnectModel::confirmKeyOverHttp()
{
    // Consent is accepted only while the question is open, so it cannot be given ahead of time. It
    // is set before the restart because runConnect passes through the same check again and would
    // otherwise stop there once more.
    if (!m_keyConfirmationNeeded) return;
    m_keyConsentGiven = true;
    m_keyConfirmationNeeded = false;
    connectServer();
}

QCoro::Task<bool> ServerConnectModel::testConnection(QString key, QString url, quint64 generation)
{
    // The key and address are taken by value because the coroutine outlives the caller's
    // expressions. False means either a failed test, with the message already set, or a sheet that
    // has moved on, with no message; the caller compares the generation to tell them apart.
    QPointer<ServerConnectModel> self(this);
    const std::optional<TextMap> headers = collectHeaders();
    if (m_target.isLmStudio()) {
        LMStudioService client;
        if (headers) client.extraHeaders = HttpHeaders::fromTextMap(*headers);
        const ConnectionTestResult result = co_await client.testConnection(url, key);
        if (!self || generation != m_generation) co_return false;
        if (result.success) co_return true;
        setMessage(
            ServerConnectFailure::forLmStudio(result, connectText(QStringLiteral("serverConnectLmStudioFailed"))),
            false);
        co_return false;
    }
    const CloudApiType type = *m_target.cloudType;
    CloudApiService &cloud = CloudApiService::instance();
    // The draft is built just as the saved profile will be, so the test uses the same name and
    // default address. This method does not store it.
    const ServerProfile draft = buildProfile(key, url);
    CloudApiProvider provisional;
    provisional.id = draft.id;
    provisional.name = draft.name;
    provisional.type = type;
    provisional.apiKey = key;
    provisional.baseUrl = draft.baseUrl;
    // Matched by id, so testing an edited server runs with the model already selected for it.
    const QList<CloudApiProvider> stored = cloud.providers();
    for (const CloudApiProvider &p : stored)
        if (p.id == draft.id) provisional.selectedModel = p.selectedModel;
    provisional.isEnabled = true;
    if (headers) provisional.customHeaders = HttpHeaders::fromTextMap(*headers);
    provisional.customHeadersEnabled = m_headersEnabled;
    const bool reachable = co_await cloud.testConnection(provisional);
    if (!self || generation != m_generation) co_return false;
    if (reachable) co_return true;
    const QString lastError = cloud.lastError.value_or(QString());
    const QString fallback = lastError.isEmpty() ? connectText(QStringLiteral("serverConnectCloudFailed"))
                                                 : TransportFailureText::shown(lastError);
    // The most specific text wins: first the Unsloth wording, then the one for types with an
    // optional key, then the general failure. Both helpers are told whether a key was entered,
    // since a missing key and a refused one need different words.
    std::optional<QString> keyText = ServerConnectFailure::unslothKeyText(type, cloud.lastError, !key.isEmpty());
    if (!keyText) keyText = ServerConnectFailure::optionalKeyText(type, cloud.lastError, !key.isEmpty());
    setMessage(keyText.value_or(fallback), false);
    co_return false;
}

QCoro::Task<bool> ServerConnectModel::runConnect()
{
    if (m_busy || !m_settings) co_return false;
    QString url = m_url.trimmed();
    // Normalised before the test for emptiness, so text that normalises to nothing is refused as
    // well. A hosted provider's address is just trimmed and may be empty.
    if (needsUrl()) url = normalizeUrl(url);
    const QString key = m_apiKey.trimmed();
    if (needsUrl() && url.isEmpty()) {
        setMessage(connectText(QStringLiteral("connectSheetEnterAddress")), false);
        co_return false;
    }
    if (keyRequired() && key.isEmpty()) {
        setMessage(connectText(QStringLiteral("serverConnectKeyRequired")), false);
        co_return false;
    }
    // Has to stand before testConnection, because the test already uses the key. Stopping here
    // leaves m_busy false, so confirmKeyOverHttp can start again at once.
    if (KeyOverHttpConsent::needed(url, key, m_urlFromScan, m_keyConsentGiven)) {
        m_keyConfirmationNeeded = true;
        setMessage(connectText(QStringLiteral("connectSheetKeyOverHttp")), false);
        co_return false;
    }

    QPointer<ServerConnectModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    const quint64 generation = m_generation;
    const bool wasEditing = editing();
    // The addresses before the change, for the offer to move the image server along.
    QString previousChatUrl = m_existing ? m_existing->baseUrl.value_or(QString()) : QString();
    // The edited server's own address comes first, then the LAN chat address, then the general
    // server address from the settings. All are read now because activating the new profile can
    // change the settings.
    if (previousChatUrl.isEmpty())
        previousChatUrl = SharedHostUpdateModel::lanChatBaseUrl(*settings).value_or(settings->settings().serverUrl);
    const QString previousImageUrl = settings->settings().imageGenServerUrl;
    // From here each way out has to leave the flag cleared. The early returns on a changed
    // generation need not do it, since open and dismiss have already reset it and it may now
    // belong to newer work.
    m_busy = true;
    m_message.clear();
    m_messageIsSuccess = false;
    m_keyConfirmationNeeded = false;
    Q_EMIT changed();

    bool connected = false;
    // Unset means nothing was thrown, while an empty string means an exception without a text. The
    // message is set after the generation check below and not in the handlers, as the model may be
    // gone by then.
    std::optional<QString> failure;
    try {
        // After a failed test the message is already in place, so the code just falls through to
        // the reset of the busy flag at the end.
        const bool passed = co_await testConnection(key, url, generation);
        if (!self || generation != m_generation) co_return false;
        if (passed && settings) {
            ServerProfile profile = buildProfile(key, url);
            // A new server that duplicates a saved one is merged into it; its
            // provider record goes under the saved id, so no second record keeps the key.
            if (!wasEditing)
                if (const auto duplicate = settings->cloudProfiles().serverProfiles().findDuplicateOf(profile))
                    profile.id = duplicate->id;
            if (profile.kind == ServerProfileKind::cloud) {
                CloudApiService &cloud = CloudApiService::instance();
                CloudApiProvider provider;
                provider.id = profile.id;
                provider.name = profile.name;
                provider.type = *profile.cloudType;
                provider.apiKey = profile.apiKey.value_or(QString());
                provider.baseUrl = profile.baseUrl;
                if (profile.customHeaders) provider.customHeaders = HttpHeaders::fromTextMap(*profile.customHeaders);
                provider.customHeadersEnabled = profile.customHeadersEnabled;
                // Looked up under the final id, after any merge with a duplicate, so that server's
                // chosen model is carried over. Without this the new record would replace the
                // stored one with no model selected.
                const QList<CloudApiProvider> stored = cloud.providers();
                for (const CloudApiProvider &p : stored)
                    if (p.id == profile.id) provider.selectedModel = p.selectedModel;
                provider.isEnabled = true;
                co_await cloud.saveProvider(provider);
            }
            const bool activated = co_await settings->cloudProfiles().saveAndActivateServerProfile(profile);
            if (!self || generation != m_generation) co_return false;
            if (activated) {
                setMessage(connectText(wasEditing ? QStringLiteral("serverConnectSaved")
                                                  : QStringLiteral("serverConnectConnected")),
                           true);
                // Keeps the success message up for a moment while the sheet is still busy. The
                // user can dismiss it during the pause, and then neither the offer nor
                // finished(true) is sent, although the server is already saved and active.
                co_await QCoro::sleepFor(std::chrono::milliseconds(kCloseDelayMs));
                if (!self || generation != m_generation) co_return false;
                connected = true;
                const QString imageName =
                    SharedHostUpdateModel::imageBackendDisplayName(settings->settings().imageGenProvider);
                const QString changedName = m_target.isLmStudio() ? QStringLiteral("LM Studio")
                                                                  : CloudApiTypes::displayName(*m_target.cloudType);
                // Sent before finished(true), with the new address beside the image and chat
                // addresses read before the change, so the receiver can compare old and new.
                Q_EMIT sharedHostOfferRequested(changedName, url, QStringLiteral("imageGen"), imageName,
                                                previousImageUrl, previousChatUrl);
            } else {
                setMessage(connectText(QStringLiteral("serverConnectSwitchFailed")), false);
            }
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString();
    }
    if (!self || generation != m_generation) co_return false;
    if (failure)
        setMessage(connectFormat(QStringLiteral("connectSheetFailedWith"),
                                 {{QStringLiteral("error"), TransportFailureText::shown(*failure)}}),
                   false);
    // Cleared before finished is emitted, so a handler that uses the model again at once is not
    // turned away as busy.
    m_busy = false;
    Q_EMIT changed();
    if (connected) Q_EMIT finished(true);
    co_return connected;
}

QString ServerConnectModel::deleteConfirmationText() const
{
    if (!m_existing) return QString();
    // Some types ask for a stronger warning before removal. A server that has not been saved yet
    // has nothing to delete and gives an empty text.
    if (m_existing->cloudType && CloudApiTypes::warnBeforeRemoving(*m_existing->cloudType))
        return connectFormat(QStringLiteral("deleteFirstPartyOpenAiServerMessage"),
                             {{QStringLiteral("name"), m_existing->name}});
    return connectFormat(QStringLiteral("serverDeleteMessage"), {{QStringLiteral("name"), m_existing->name}});
}

void ServerConnectModel::deleteExisting()
{
    if (m_busy || !m_existing) return;
    [](QPointer<ServerConnectModel> self) -> QCoro::Task<void> { co_await self->runDelete(); }(this);
}

QCoro::Task<void> ServerConnectModel::runDelete()
{
    // The on-device profile is not deletable, as it is the one switched to when the active server
    // goes.
    if (m_busy || !m_existing || !m_settings || m_existing->kind == ServerProfileKind::onDevice) co_return;
    QPointer<ServerConnectModel> self(this);
    QPointer<SettingsProvider> settings(m_settings);
    const quint64 generation = m_generation;
    // A copy, because open can replace m_existing while the removal is waiting. The later steps
    // must still act on the server the user confirmed.
    const ServerProfile doomed = *m_existing;
    m_busy = true;
    Q_EMIT changed();
    try {
        ServerProfileService &profiles = settings->cloudProfiles().serverProfiles();
        // Read before the deletion, which can change the active id. Afterwards it could no longer
        // be told whether a switch is needed.
        const bool wasActive = profiles.activeId == doomed.id;
        co_await profiles.deleteProfile(doomed.id);
        // A cloud server has a second record under the same id, holding its key, so both are
        // removed. No generation check stands between the two steps: dismissing the sheet does not
        // leave the provider record behind.
        if (doomed.kind == ServerProfileKind::cloud) co_await CloudApiService::instance().removeProvider(doomed.id);
        if (wasActive && self && generation == m_generation && settings)
            co_await settings->cloudProfiles().activateServerProfile(kOnDeviceServerId);
    } catch (...) {
        // The records that could be removed are gone; the sheet only resets.
    }
    if (!self || generation != m_generation) co_return;
    m_busy = false;
    Q_EMIT changed();
    // Also sent when a step threw. The false marks the end of a deletion, while a successful
    // connect sends true.
    Q_EMIT finished(false);
}
