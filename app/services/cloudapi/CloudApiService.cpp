/*
 * Keeps the configured providers and the active id in memory, backed by a replaceable Storage, and
 * turns a provider into HTTP requests that list its models or test its connection. load fills the
 * memory once. The saving methods change memory first, then write to storage, then emit changed.
 * Every request takes its headers from _requestHeaders. Listing starts at fetchModelsDetailed,
 * which picks a route by provider type, reads the ids with their capability flags, and refines
 * those flags through a second endpoint for two of the types. fetchModels is the same path cut
 * down to the ids.
 */
#include "services/cloudapi/CloudApiService.h"

#include "models/ProviderKind.h"
#include "services/cloudapi/CloudModelCapabilities.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpError.h"
#include "services/http/ServerHttpClient.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "utils/ErrorText.h"
#include "utils/JsonInput.h"
#include "utils/RelayRequestUrl.h"
#include "utils/ServerUrl.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// The stored data is found by these names; after a change to one of them, data saved under the old
// name is no longer read.
constexpr auto kProvidersKey = "cloud_api_providers";
constexpr auto kActiveIdKey = "cloud_api_active_id";

// The list goes through the secret store (keys and custom headers to the
// secure store), the active id to the preferences.
CloudApiService::Storage secureStorage()
{
    // The lambdas capture nothing. A coroutine lambda keeps its captures in the closure object and
    // not in the coroutine frame, so a capture here would tie a suspended task to a Storage that
    // setStorage may replace meanwhile.
    return {
        []() -> QCoro::Task<std::optional<json>> {
            co_return co_await SecretStore::instance().loadList(Preferences::instance(),
                                                                QString::fromLatin1(kProvidersKey));
        },
        [](json list) -> QCoro::Task<void> {
            co_await SecretStore::instance().saveList(Preferences::instance(), QString::fromLatin1(kProvidersKey),
                                                      list);
        },
        [] { return Preferences::instance().getString(QString::fromLatin1(kActiveIdKey)); },
        [](const std::optional<QString> &id) {
            // No active id removes the key instead of storing an empty string under it.
            if (id) {
                Preferences::instance().setString(QString::fromLatin1(kActiveIdKey), *id);
            } else {
                Preferences::instance().remove(QString::fromLatin1(kActiveIdKey));
            }
        },
    };
}

// Shared by both listing requests and the connection test, so a refused key reads the same
// everywhere: status 401 gives "Authentication failed (HTTP 401). Check your API key."
QString authFailureText(int status)
{
    return u"Authentication failed (HTTP "_s + QString::number(status) + u"). Check your API key."_s;
}

// A body that does not parse becomes JSON null, which is neither object nor array, so the type
// checks in the callers reject it along with other unexpected shapes.
json parseOrNull(const QByteArray &body)
{
    json decoded = JsonInput::parse<json>(body.constData(), body.constData() + body.size(), false);
    return decoded.is_discarded() ? json() : decoded;
}

// QString's operator< compares by character code, so upper case sorts before lower case: "Zeta"
// comes before "alpha".
void sortById(QList<CloudModelInfo> &models)
{
    std::sort(models.begin(), models.end(),
              [](const CloudModelInfo &a, const CloudModelInfo &b) { return a.id < b.id; });
}

} // namespace

CloudApiService &CloudApiService::instance()
{
    // Created on the first call and never deleted, so no destructor runs during static teardown at
    // exit.
    static CloudApiService *service = new CloudApiService();
    return *service;
}

// Only chooses the storage; the list stays empty and isLoaded() false until load has run.
CloudApiService::CloudApiService(QObject *parent) : QObject(parent), m_storage(secureStorage()) {}

// Drops the state that came from the previous storage, so the next load reads the new one even
// without force. It does not emit changed, and the remote pairing fields keep their values.
void CloudApiService::setStorage(Storage storage)
{
    m_storage = std::move(storage);
    m_providers.clear();
    m_activeId.reset();
    m_loaded = false;
    lastError.reset();
}

// Reads the storage once; later calls return at once unless forced. An exception is logged and not
// passed on, and on a first load m_loaded then stays false, so the next call tries again.
QCoro::Task<> CloudApiService::load(bool force)
{
    if (m_loaded && !force) {
        co_return;
    }
    try {
        const std::optional<json> list = co_await m_storage.loadList();
        if (list) {
            if (!list->is_array()) {
                // Caught by the handler below, so a stored value of the wrong shape is logged and
                // the providers in memory stay as they were.
                throw std::runtime_error("cloud_api_providers is not a list");
            }
            m_providers.clear();
            for (const json &object : *list) {
                m_providers.append(CloudApiProvider::fromMap(object));
            }
        }
        m_activeId = m_storage.loadActiveId();
        m_loaded = true;
        notifyListeners();
    } catch (const std::exception &e) {
        clientLog(u"⚠️ Failed to load cloud providers: "_s + QString::fromUtf8(e.what()));
    }
}

// Returns a copy, so changing the result does not change the store. An active id that matches no
// entry counts as no active provider.
std::optional<CloudApiProvider> CloudApiService::activeProvider() const
{
    if (!m_activeId) {
        return std::nullopt;
    }
    for (const CloudApiProvider &p : m_providers) {
        if (p.id == *m_activeId) {
            return p;
        }
    }
    return std::nullopt;
}

bool CloudApiService::isCloudActive() const
{
    const auto active = activeProvider();
    return active && active->isEnabled;
}

// Adds or updates a provider by id. The argument is taken by value and so lives in the coroutine
// frame across the co_await. Run load first: _persist writes the whole list held in memory, not
// just this entry.
QCoro::Task<> CloudApiService::saveProvider(CloudApiProvider provider)
{
    if (provider.baseUrl && !provider.baseUrl->trimmed().isEmpty()) {
        // True when the type's own chat path already begins with /v1/; the normalizer is told so,
        // as the base and that path are both part of the final address.
        const bool strip = CloudApiTypes::chatPath(provider.type).startsWith(u"/v1/"_s);
        provider.baseUrl = ServerUrl::normalizeCloudBaseUrl(*provider.baseUrl, strip);
    }
    // A known id is replaced in place and keeps its position; a new id goes to the end. The
    // iterator is used up before the co_await, during which another call could change the list.
    auto it = std::find_if(m_providers.begin(), m_providers.end(),
                           [&](const CloudApiProvider &p) { return p.id == provider.id; });
    if (it != m_providers.end()) {
        *it = provider;
    } else {
        m_providers.append(provider);
    }
    co_await _persist();
    notifyListeners();
}

// The id is not checked against the list; with an unknown one, activeProvider gives nullopt. Only
// the id is written, the provider list is not saved again.
QCoro::Task<> CloudApiService::setActiveProvider(std::optional<QString> id)
{
    m_activeId = id;
    m_storage.saveActiveId(id);
    notifyListeners();
    // Nothing is awaited here; this co_return is what makes the function a coroutine that can
    // return a Task.
    co_return;
}

QCoro::Task<> CloudApiService::removeProvider(QString id)
{
    m_providers.removeIf([&](const CloudApiProvider &p) { return p.id == id; });
    if (m_activeId == id) {
        m_activeId.reset();
    }
    co_await _persist();
    notifyListeners();
}

QCoro::Task<> CloudApiService::_persist()
{
    // Starts as an array and not as a default null, so an empty list is saved as [] and passes the
    // is_array check in load.
    json list = json::array();
    for (const CloudApiProvider &p : m_providers) {
        json object = p.toMap();
        // The secret store takes these two out into the secure store.
        object["apiKey"] = p.apiKey.toStdString();
        list.push_back(std::move(object));
    }
    co_await m_storage.saveList(std::move(list));
}

// Builds the headers in a fixed order: Accept, those of the provider type, the key, the user's
// custom ones, and last the relay pair.
HttpHeaders CloudApiService::_requestHeaders(const CloudApiProvider &provider) const
{
    HttpHeaders headers;
    headers.set(u"Accept"_s, u"application/json"_s);
    const HttpHeaders typeHeaders = CloudApiTypes::extraHeaders(provider.type);
    for (const auto &[name, value] : typeHeaders.entries()) {
        headers.set(name, value);
    }
    if (!provider.apiKey.isEmpty()) {
        headers.set(u"Authorization"_s, u"Bearer "_s + provider.apiKey);
    }
    if (provider.customHeadersEnabled && provider.customHeaders) {
        for (const auto &[name, value] : provider.customHeaders->entries()) {
            // A name of blanks only is skipped, and other names are sent without their surrounding
            // blanks.
            if (!name.trimmed().isEmpty()) {
                headers.set(name.trimmed(), value);
            }
        }
    }
    // The pairing token is added only when three things hold: it is not blank, the type is a free
    // local server, and the base URL lies under the paired server. Dropping the URL check would
    // send the token to whatever host the provider names.
    const QString token = remoteAuthToken.value_or(QString()).trimmed();
    if (!token.isEmpty() && CloudApiTypes::isFreeLocalServer(provider.type) &&
        _isUnderRelay(provider.effectiveBaseUrl())) {
        headers.set(u"X-Parvel-Token"_s, token);
        headers.set(u"X-Parvel-Backend"_s, ProviderKinds::name(CloudApiTypes::providerKind(provider.type)));
    }
    return headers;
}

bool CloudApiService::_isUnderRelay(const QString &url) const
{
    // Without a paired server nothing counts as relayed, so the relay headers stay off.
    if (!remoteServerUrl) {
        return false;
    }
    return isRelayRequestUrl(url, *remoteServerUrl);
}

// ---------------------------------------------------------------- listing

QCoro::Task<QList<CloudModelInfo>> CloudApiService::fetchModelsDetailed(CloudApiProvider provider)
{
    const QString base = provider.effectiveBaseUrl();
    if (base.isEmpty()) {
        co_return {};
    }
    // Ollama is asked through its own /api/tags first. An empty result or an exception, a 401
    // included, moves on to the /v1 listing; if that is refused too, its HttpError reaches the
    // caller.
    if (provider.type == CloudApiType::ollama) {
        try {
            const QList<CloudModelInfo> tags = co_await _fetchOllamaTagsModels(provider, base + u"/api/tags"_s);
            if (!tags.isEmpty()) {
                co_return tags;
            }
        } catch (const std::exception &e) {
            clientLog(u"CloudApiService: Ollama /api/tags failed, trying /v1: "_s + QString::fromUtf8(e.what()));
        }
    }
    QList<CloudModelInfo> models = co_await _fetchOpenAiModelsList(provider, provider.modelsUrl());
    if (provider.type == CloudApiType::omlx) {
        co_return co_await _mergeOmlxModelStatus(provider, models);
    }
    co_return models;
}

QCoro::Task<QStringList> CloudApiService::fetchModels(CloudApiProvider provider)
{
    const QList<CloudModelInfo> models = co_await fetchModelsDetailed(provider);
    QStringList ids;
    for (const CloudModelInfo &m : models) {
        ids.append(m.id);
    }
    co_return ids;
}

// Lists models from an OpenAI-style answer, {"data": [{"id": ...}]}. Entries that are not objects
// or have no id are skipped.
QCoro::Task<QList<CloudModelInfo>> CloudApiService::_fetchOpenAiModelsList(CloudApiProvider provider, QString url)
{
    ServerHttpClient client;
    const HttpResponse r = co_await client.fetch("GET", QUrl(url), _requestHeaders(provider), {}, kListTimeoutMs);
    if (r.isTransportError()) {
        clientLog(u"⚠️ _fetchOpenAiModelsList error: "_s + r.errorString);
        co_return {};
    }
    if (r.status != 200) {
        clientLog(u"⚠️ _fetchOpenAiModelsList failed: "_s + QString::number(r.status) + u' ' + r.text());
        // An authentication refusal is reported, not turned into "no models".
        if (r.status == 401 || r.status == 403) {
            // Thrown before the try block below begins; inside it, the handler would catch the
            // refusal and turn it into an empty list.
            throw HttpError(authFailureText(r.status));
        }
        co_return {};
    }
    QList<CloudModelInfo> models;
    try {
        const json body = parseOrNull(r.body);
        if (!body.is_object()) {
            co_return {};
        }
        // Some answers carry a "models" array beside "data", with the capabilities only in the
        // former. They are collected by name here and lent to the "data" entry of the same id.
        // With {"models":[{"name":"a","capabilities":["vision"]}],"data":[{"id":"a"}]}, model a
        // ends up with vision.
        QHash<QString, json> capsByName;
        const json &listed = ErrorText::member(body, "models");
        if (listed.is_array()) {
            for (const json &m : listed) {
                if (!m.is_object()) continue;
                QString name;
                for (const char *key : {"name", "model", "id"}) {
                    const json &v = ErrorText::member(m, key);
                    if (!v.is_null()) {
                        name = ErrorText::of(v);
                        break;
                    }
                }
                const json &caps = ErrorText::member(m, "capabilities");
                if (!name.isEmpty() && !caps.is_null()) {
                    capsByName.insert(name, caps);
                }
            }
        }
        const json &data = ErrorText::member(body, "data");
        if (!data.is_array()) {
            co_return {};
        }
        for (const json &item : data) {
            if (!item.is_object()) continue;
            const json &idValue = ErrorText::member(item, "id");
            const QString id = idValue.is_null() ? QString() : ErrorText::of(idValue);
            if (id.isEmpty()) continue;
            // A copy, since the parsed body is const and the entry may gain capabilities below.
            // Capabilities the entry already has are kept.
            json entry = item;
            if (ErrorText::member(entry, "capabilities").is_null() && capsByName.contains(id)) {
                entry["capabilities"] = capsByName.value(id);
            }
            models.append(CloudModelInfo{id, CloudModelCapabilities::detectVision(provider.type, id, entry),
                                         CloudModelCapabilities::detectTools(provider.type, id, entry),
                                         CloudModelCapabilities::detectThinking(provider.type, id, entry)});
        }
    } catch (const std::exception &e) {
        clientLog(u"⚠️ _fetchOpenAiModelsList error: "_s + QString::fromUtf8(e.what()));
        co_return {};
    }
    models = co_await _applyLlamaServerPropsVision(provider, models);
    sortById(models);
    co_return models;
}

// Unlike the OpenAI listing, this one throws on a transport error; fetchModelsDetailed catches
// that and tries /v1. Other failed statuses and odd bodies give an empty list, which has the same
// effect.
QCoro::Task<QList<CloudModelInfo>> CloudApiService::_fetchOllamaTagsModels(CloudApiProvider provider, QString url)
{
    ServerHttpClient client;
    const HttpResponse r = co_await client.fetch("GET", QUrl(url), _requestHeaders(provider), {}, kListTimeoutMs);
    if (r.isTransportError()) {
        clientLog(u"⚠️ _fetchOllamaTagsModels error: "_s + r.errorString);
        throw HttpError(r.errorString, r.timedOut);
    }
    if (r.status != 200) {
        clientLog(u"⚠️ _fetchOllamaTagsModels failed: "_s + QString::number(r.status) + u' ' + r.text());
        if (r.status == 401 || r.status == 403) {
            throw HttpError(authFailureText(r.status));
        }
        co_return {};
    }
    QList<CloudModelInfo> models;
    const json body = parseOrNull(r.body);
    const json &listed = ErrorText::member(body, "models");
    if (!listed.is_array()) {
        co_return {};
    }
    for (const json &tag : listed) {
        if (!tag.is_object()) continue;
        QString id;
        // A blank value does not end the search: {"name":" ","model":"llama3:8b"} gives the id
        // "llama3:8b".
        for (const char *key : {"name", "model"}) {
            const json &v = ErrorText::member(tag, key);
            if (!v.is_null()) {
                id = ErrorText::of(v).trimmed();
                if (!id.isEmpty()) break;
            }
        }
        if (id.isEmpty()) continue;
        models.append(CloudModelInfo{id, CloudModelCapabilities::detectVision(provider.type, id, tag),
                                     CloudModelCapabilities::detectTools(provider.type, id, tag),
                                     CloudModelCapabilities::detectThinking(provider.type, id, tag)});
    }
    sortById(models);
    co_return models;
}

// Asks the server's /props whether the loaded model accepts images and marks the matching entry.
// It only ever switches vision on; each failure returns the list unchanged.
QCoro::Task<QList<CloudModelInfo>> CloudApiService::_applyLlamaServerPropsVision(CloudApiProvider provider,
                                                                                 QList<CloudModelInfo> models)
{
    if (provider.type != CloudApiType::openaiCompatible) {
        co_return models;
    }
    ServerHttpClient client;
    const HttpResponse r = co_await client.fetch("GET", QUrl(provider.effectiveBaseUrl() + u"/props"_s),
                                                 _requestHeaders(provider), {}, kPropsTimeoutMs);
    if (r.status != 200) {
        co_return models;
    }
    const json props = parseOrNull(r.body);
    const json &modalities = ErrorText::member(props, "modalities");
    const json &vision = ErrorText::member(modalities, "vision");
    // Only a JSON true at modalities.vision goes further; a missing value, a string or a number
    // does not.
    if (!props.is_object() || !modalities.is_object() || !vision.is_boolean() || !vision.get<bool>()) {
        co_return models;
    }
    QString path;
    for (const char *key : {"model_path", "model_alias"}) {
        const json &v = ErrorText::member(props, key);
        if (!v.is_null()) {
            path = ErrorText::of(v);
            break;
        }
    }
    path = path.trimmed();
    const QString lastSegment = path.section(u'/', -1);
    // The path and the listed id may differ in their leading folders, so a match on either end or
    // on the file name is enough. For path "/models/qwen-7b.gguf", the id "qwen-7b.gguf" matches
    // as its ending, and "hf/qwen-7b.gguf" because it contains the last segment.
    for (CloudModelInfo &m : models) {
        if (m.supportsVision) continue;
        // Both empty checks are needed: endsWith and contains are true for an empty string, so a
        // missing path, or one ending in "/", would match every model.
        const bool byPath = !path.isEmpty() && (m.id == path || m.id.endsWith(path) || path.endsWith(m.id) ||
                                                (!lastSegment.isEmpty() && m.id.contains(lastSegment)));
        // With a single listed model there is no doubt which one /props describes, so no path
        // match is asked for.
        if (models.size() == 1 || byPath) {
            m.supportsVision = true;
        }
    }
    co_return models;
}

// Refines the listed models with the status endpoint, then appends models that only the status
// knows. The additions follow the sorted list in status order. Any failure returns the models as
// they came.
QCoro::Task<QList<CloudModelInfo>> CloudApiService::_mergeOmlxModelStatus(CloudApiProvider provider,
                                                                          QList<CloudModelInfo> models)
{
    ServerHttpClient client;
    const HttpResponse r = co_await client.fetch("GET", QUrl(provider.effectiveBaseUrl() + u"/v1/models/status"_s),
                                                 _requestHeaders(provider), {}, kOmlxStatusTimeoutMs);
    if (r.isTransportError()) {
        clientLog(u"CloudApiService: oMLX /v1/models/status merge failed: "_s + r.errorString);
        co_return models;
    }
    if (r.status != 200) {
        co_return models;
    }
    const json body = parseOrNull(r.body);
    const json &listed = ErrorText::member(body, "models");
    if (!body.is_object() || !listed.is_array()) {
        co_return models;
    }
    QList<std::pair<QString, json>> index; // insertion order; later objects replace earlier ones
    const auto put = [&index](const QString &key, const json &entry) {
        for (auto &e : index) {
            if (e.first == key) {
                e.second = entry;
                return;
            }
        }
        index.append({key, entry});
    };
    // Each entry is filed under both its id and its alias, since the listing may use either name.
    for (const json &entry : listed) {
        if (!entry.is_object()) continue;
        for (const char *key : {"id", "model_alias"}) {
            const QString k = ErrorText::memberText(entry, key);
            if (!k.isEmpty()) {
                put(k, entry);
            }
        }
    }
    if (index.isEmpty()) {
        co_return models;
    }
    // Returns a pointer into index, valid only while index is unchanged; put must not be called
    // from here on.
    const auto find = [&index](const QString &key) -> const json * {
        for (const auto &e : index) {
            if (e.first == key) return &e.second;
        }
        return nullptr;
    };
    for (CloudModelInfo &m : models) {
        const json *entry = find(m.id);
        if (!entry) continue;
        const CloudModelCapabilities::Flags flags = CloudModelCapabilities::capabilitiesFromOmlxStatus(*entry);
        const bool typed =
            !ErrorText::member(*entry, "model_type").is_null() || !ErrorText::member(*entry, "engine_type").is_null();
        // A stated model or engine type overrides the earlier guess and can also clear it: an id
        // containing "qwen2-vl" was marked by name, but model_type "llm" with no engine_type sets
        // vision back to false. Without a type, the status can only add vision.
        m.supportsVision = typed ? flags.vision : (m.supportsVision || flags.vision);
        m.supportsThinking = m.supportsThinking || flags.thinking;
    }
    QSet<QString> listedIds;
    for (const CloudModelInfo &m : models)
        listedIds.insert(m.id);
    for (const auto &[key, entry] : index) {
        if (listedIds.contains(key)) continue;
        QString id = ErrorText::memberText(entry, "id");
        if (id.isEmpty()) id = key;
        // The key may be an alias of a model already listed. With id "a" and alias "b", where "a"
        // is listed, key "b" resolves to "a" and is dropped here instead of adding it twice.
        if (id.isEmpty() || listedIds.contains(id)) continue;
        const CloudModelCapabilities::Flags flags = CloudModelCapabilities::capabilitiesFromOmlxStatus(entry);
        // The third field is tool support, which the status reading never sets, so appended models
        // start without it.
        models.append(CloudModelInfo{id, flags.vision, false, flags.thinking});
        listedIds.insert(id);
    }
    co_return models;
}

// Requests the models URL and looks only at the status; the body of a 200 is not parsed. The
// reason for a false result is left in lastError, a single field that the next test clears, so
// read it before starting another.
QCoro::Task<bool> CloudApiService::testConnection(CloudApiProvider provider)
{
    lastError.reset();
    if (provider.effectiveBaseUrl().isEmpty()) {
        lastError = u"Server URL is empty."_s;
        co_return false;
    }
    ServerHttpClient client;
    const HttpResponse r =
        co_await client.fetch("GET", QUrl(provider.modelsUrl()), _requestHeaders(provider), {}, kTestTimeoutMs);
    if (r.isTransportError()) {
        // A timeout gets a sentence of its own; other transport errors pass on the client's text.
        lastError =
            r.timedOut ? u"Connection timed out. Check that the server is running and reachable."_s : r.errorString;
        clientLog(u"⚠️ testConnection error: "_s + (r.timedOut ? lastError.value() : r.errorString));
        co_return false;
    }
    if (r.status == 200) {
        co_return true;
    }
    if (r.status == 401 || r.status == 403) {
        lastError = authFailureText(r.status);
        co_return false;
    }
    lastError = u"Server returned HTTP "_s + QString::number(r.status);
    clientLog(u"⚠️ testConnection HTTP "_s + QString::number(r.status) + u": "_s + r.text());
    co_return false;
}
