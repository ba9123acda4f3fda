#include "services/lmstudio/LMStudioService.h"

#include "models/ProviderKind.h"
#include "remote/RemoteHostBackends.h"
#include "remote/RemoteRelayHttp.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpError.h"
#include "services/http/IdleNotifier.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
#include "utils/JsonInput.h"
#include "utils/RelayRequestUrl.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

int &downloadStatusRequests()
{
    static int count = 0;
    return count;
}

bool noDownloadStatusRequests()
{
    return downloadStatusRequests() == 0;
}

IdleNotifier &downloadStatusIdle()
{
    static IdleNotifier notifier;
    return notifier;
}

QString jsonScalarText(const json &value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    return QString::fromStdString(value.dump());
}

// Plain rendering of a map: "{key: value, key2: value2}". Nesting beyond what
// any parse accepts (a value built around parsed ones) is shown as "…".
QString plainRendering(const json &value, int depth = 0)
{
    if ((value.is_object() || value.is_array()) && depth > JsonInput::kMaxJsonDepth) {
        return u"…"_s;
    }
    if (value.is_object()) {
        QStringList parts;
        for (auto it = value.begin(); it != value.end(); ++it) {
            parts.append(QString::fromStdString(it.key()) + u": "_s + plainRendering(it.value(), depth + 1));
        }
        return u"{"_s + parts.join(u", "_s) + u"}"_s;
    }
    if (value.is_array()) {
        QStringList parts;
        for (const json &item : value) {
            parts.append(plainRendering(item, depth + 1));
        }
        return u"["_s + parts.join(u", "_s) + u"]"_s;
    }
    return value.is_null() ? u"null"_s : jsonScalarText(value);
}

bool isHopByHop(const QString &name)
{
    const QString lower = name.toLower();
    return lower == u"content-length"_s || lower == u"transfer-encoding"_s || lower == u"host"_s ||
           lower == u"connection"_s || lower == u"expect"_s;
}

QUrl routeUrl(const QString &baseUrl, const QString &route)
{
    return QUrl(baseUrl + route);
}

json parseObjectOrNull(const QByteArray &body)
{
    json decoded = JsonInput::parse<json>(body.constData(), body.constData() + body.size(), false);
    return decoded.is_discarded() ? json() : decoded;
}

} // namespace

// ---------------------------------------------------------------- headers

HttpHeaders LMStudioService::_buildHeaders(const QString &apiToken, const QString &baseUrl,
                                           std::optional<CloudApiType> cloudProviderType, bool isStream) const
{
    HttpHeaders headers;
    headers.set(u"Content-Type"_s, u"application/json"_s);
    if (isStream) {
        headers.set(u"Accept"_s, u"text/event-stream"_s);
    }
    const QString relay = relayUrl.value_or(QString());
    const bool relayed = isRelayRequestUrl(baseUrl, relay);
    const QString tokenScope = apiTokenBaseUrl.value_or(QString()).trimmed();
    const bool scoped = !tokenScope.isEmpty();
    // The token goes only where it was configured: under its own base URL when
    // that is known, and never to the relay unless the relay is that base URL.
    const bool tokenMayGo = scoped ? isRelayRequestUrl(baseUrl, tokenScope) : !relayed;
    if (!apiToken.isEmpty() && tokenMayGo) {
        headers.set(u"Authorization"_s, u"Bearer "_s + apiToken);
    }
    const QString token = relayToken.value_or(QString());
    if (relayed && !token.isEmpty()) {
        headers.set(u"X-Parvel-Token"_s, token);
    }
    if (relayed || _isLoopbackUrl(baseUrl)) {
        QString backend;
        if (cloudProviderType && CloudApiTypes::isFreeLocalServer(*cloudProviderType)) {
            backend = ProviderKinds::name(CloudApiTypes::providerKind(*cloudProviderType));
        } else if (!token.isEmpty()) {
            backend = relayBackend.value_or(QString());
            if (backend.isEmpty()) {
                backend = ProviderKinds::name(ProviderKind::lmStudio);
            }
        }
        if (!backend.isEmpty()) {
            headers.set(u"X-Parvel-Backend"_s, backend);
        }
    }
    if (extraHeaders) {
        for (const auto &[name, value] : extraHeaders->entries()) {
            if (!isHopByHop(name)) {
                headers.set(name, value);
            }
        }
    }
    return headers;
}

bool LMStudioService::_isLoopbackUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) {
        return false;
    }
    const QString host = parsed.host();
    return host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s;
}

bool LMStudioService::_hasApiToken(const std::optional<QString> &token)
{
    return token && !token->isEmpty();
}

// ---------------------------------------------------------------- one-shot requests

QCoro::Task<HttpResponse> LMStudioService::_serverGetResponse(QUrl uri, HttpHeaders headers)
{
    const std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const HttpResponse response = co_await client->fetch("GET", uri, headers);
    client->close();
    co_return response;
}

QCoro::Task<HttpResponse> LMStudioService::_serverGet(QUrl uri, HttpHeaders headers)
{
    const HttpResponse response = co_await _serverGetResponse(std::move(uri), std::move(headers));
    if (response.isTransportError()) {
        throw HttpError(response.errorString, response.timedOut);
    }
    co_return response;
}

QCoro::Task<HttpResponse> LMStudioService::_serverPost(QUrl uri, QByteArray body, HttpHeaders headers)
{
    const std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const HttpResponse response = co_await client->fetch("POST", uri, headers, body);
    client->close();
    if (response.isTransportError()) {
        throw HttpError(response.errorString, response.timedOut);
    }
    co_return response;
}

// ---------------------------------------------------------------- model list

QCoro::Task<LMStudioModelList> LMStudioService::fetchAvailableModels(QString apiToken, QString baseUrl)
{
    const auto failed = [](HttpError error) {
        clientLog(u"LMStudioService: Exception in getAvailableModels: "_s + error.message());
        return LMStudioModelList{.models = {}, .failure = std::move(error)};
    };
    const HttpHeaders headers = _buildHeaders(apiToken, baseUrl);
    const HttpResponse first = co_await _serverGetResponse(routeUrl(baseUrl, u"/api/v1/models"_s), headers);
    if (first.isTransportError()) co_return failed(HttpError(first.errorString, first.timedOut));
    try {
        if (first.status == 200) {
            json payload;
            try {
                payload = JsonInput::parse<json>(first.body.constData(), first.body.constData() + first.body.size());
            } catch (const json::parse_error &e) {
                co_return failed(HttpError(u"Invalid JSON in model list: "_s + QString::fromUtf8(e.what())));
            }
            if (payload.is_object()) {
                const auto models = payload.find("models");
                const auto data = payload.find("data");
                if ((models != payload.end() && models->is_array()) || (data != payload.end() && data->is_array())) {
                    QList<LMStudioModel> list = co_await _modelsFromPayload(payload, baseUrl, headers);
                    co_return LMStudioModelList{.models = std::move(list), .failure = std::nullopt};
                }
            }
        }
        if (first.status == 401 || first.status == 403) co_return failed(HttpError(_parseErrorResponse(first)));
        if (first.status == 200 || first.status == 404 || first.status == 405) {
            const HttpResponse second = co_await _serverGetResponse(routeUrl(baseUrl, u"/v1/models"_s), headers);
            if (second.isTransportError()) co_return failed(HttpError(second.errorString, second.timedOut));
            if (second.status == 200) {
                const json payload = parseObjectOrNull(second.body);
                if (payload.is_object()) {
                    QList<LMStudioModel> list = co_await _modelsFromPayload(payload, baseUrl, headers);
                    co_return LMStudioModelList{.models = std::move(list), .failure = std::nullopt};
                }
            }
            if (second.status == 401 || second.status == 403) co_return failed(HttpError(_parseErrorResponse(second)));
        }
    } catch (const std::exception &e) {
        // A list whose entries do not read.
        co_return failed(HttpError(QString::fromUtf8(e.what())));
    }
    clientLog(u"LMStudioService: Error "_s + QString::number(first.status) + u": "_s + first.text());
    co_return failed(HttpError(u"Failed to load models: "_s + QString::number(first.status)));
}

QCoro::Task<QList<LMStudioModel>> LMStudioService::getAvailableModels(QString apiToken, QString baseUrl)
{
    LMStudioModelList list = co_await fetchAvailableModels(std::move(apiToken), std::move(baseUrl));
    if (list.failure) throw *list.failure;
    co_return std::move(list.models);
}

QCoro::Task<QList<LMStudioModel>> LMStudioService::_modelsFromPayload(json payload, QString baseUrl,
                                                                      HttpHeaders headers)
{
    QList<LMStudioModel> models = LMStudioModel::parseListResponse(payload);
    if (LMStudioModel::isNativeLmStudioModelsPayload(payload)) {
        co_return models;
    }
    co_return co_await _enrichLlamaCppModalities(baseUrl, headers, models);
}

QCoro::Task<QList<LMStudioModel>> LMStudioService::_enrichLlamaCppModalities(QString baseUrl, HttpHeaders headers,
                                                                             QList<LMStudioModel> models)
{
    if (models.isEmpty()) {
        co_return models;
    }
    ServerHttpClient client;
    const HttpResponse response =
        co_await client.fetch("GET", routeUrl(baseUrl, u"/props"_s), headers, {}, kPropsProbeTimeoutMs);
    if (response.status != 200) {
        co_return models;
    }
    const json props = parseObjectOrNull(response.body);
    if (!props.is_object()) {
        co_return models;
    }
    const auto modalities = props.find("modalities");
    if (modalities == props.end() || !modalities->is_object()) {
        co_return models;
    }
    const bool vision = LMStudioModel::visionFromProps(props);
    QList<LMStudioModel> out;
    out.reserve(models.size());
    for (const LMStudioModel &m : models) {
        out.append(m.withVision(vision));
    }
    co_return out;
}

// ---------------------------------------------------------------- errors and connection test

QString LMStudioService::_parseErrorResponse(const HttpResponse &response)
{
    const QString body = response.text();
    if (RemoteRelayHttp::isRelayAuthFailure(body)) {
        return u"Your computer's pairing changed. Open Share with phone on your computer and scan the new QR code."_s;
    }
    const json decoded = parseObjectOrNull(response.body);
    if (decoded.is_object()) {
        const auto error = decoded.find("error");
        bool skipToStatus = false;
        if (error != decoded.end() && !error->is_null()) {
            if (error->is_object()) {
                const auto message = error->find("message");
                if (message == error->end() || message->is_null()) {
                    return plainRendering(*error);
                }
                if (message->is_string()) {
                    return QString::fromStdString(message->get<std::string>());
                }
                skipToStatus = true;
            } else {
                return jsonScalarText(*error);
            }
        }
        if (!skipToStatus) {
            const auto message = decoded.find("message");
            if (message != decoded.end() && !message->is_null()) {
                return jsonScalarText(*message);
            }
        }
    }
    switch (response.status) {
    case 401:
        return u"Authentication failed. Check your API token in Settings."_s;
    case 403:
        return u"Access forbidden. Your API token may not have permission for this operation."_s;
    case 404:
        return u"Endpoint not found. Check the server URL and that the selected provider is running."_s;
    case 500:
        return u"The server returned an error. Try again or restart the server."_s;
    case 502:
    case 503:
        return u"The server is unavailable. Make sure it is running and reachable."_s;
    default:
        return u"Server error ("_s + QString::number(response.status) + u"): "_s + response.reasonPhrase;
    }
}

QCoro::Task<ConnectionTestResult> LMStudioService::testConnection(QString baseUrl, QString apiToken)
{
    const HttpHeaders headers = _buildHeaders(apiToken, baseUrl);
    const auto authRequired = [] {
        return ConnectionTestResult{false, u"Authentication required. Please add your API token in Settings."_s, true};
    };
    const auto failure = [](const HttpResponse &r) {
        if (r.timedOut) {
            return ConnectionTestResult{false, u"Connection timed out. Make sure LM Studio server is running."_s,
                                        false};
        }
        return ConnectionTestResult{false, u"Connection failed: "_s + r.errorString, false};
    };
    ServerHttpClient client;
    const HttpResponse first =
        co_await client.fetch("GET", routeUrl(baseUrl, u"/api/v1/models"_s), headers, {}, kConnectionTestTimeoutMs);
    if (first.isTransportError()) {
        co_return failure(first);
    }
    if (first.status == 200) {
        co_return ConnectionTestResult{true, std::nullopt, false};
    }
    if (first.status == 404 || first.status == 405) {
        const HttpResponse second =
            co_await client.fetch("GET", routeUrl(baseUrl, u"/v1/models"_s), headers, {}, kConnectionTestTimeoutMs);
        if (second.isTransportError()) {
            co_return failure(second);
        }
        if (second.status == 200) {
            co_return ConnectionTestResult{true, std::nullopt, false};
        }
        if (second.status == 401) {
            co_return authRequired();
        }
    } else if (first.status == 401) {
        co_return authRequired();
    } else if (first.status == 403) {
        co_return ConnectionTestResult{false, u"Access forbidden. Check your API token permissions."_s, true};
    }
    co_return ConnectionTestResult{false, u"Server returned status "_s + QString::number(first.status), false};
}

// ---------------------------------------------------------------- stream registry

StreamClientRegistry &LMStudioService::_streamClientRegistry()
{
    static StreamClientRegistry registry(u"LMStudioService"_s);
    return registry;
}

QCoro::Task<std::shared_ptr<ServerHttpClient>> LMStudioService::_beginStreamClient()
{
    std::shared_ptr<ServerHttpClient> client = _streamClientRegistry().begin();
    co_await waitForDownloadStatusIdle();
    co_return client;
}

void LMStudioService::configureForRemoteHost(const RemoteHostSettings &settings, const std::optional<QString> &backend)
{
    const bool relay = settings.isRemoteActive && !settings.remoteAuthToken.isEmpty();
    if (relay) {
        relayToken = settings.remoteAuthToken;
        relayUrl = settings.remoteServerUrl;
        const QString kind = backend.value_or(settings.activeProviderKind);
        relayBackend = RemoteHostBackends::usesLmStudioHttp(kind) ? kind : ProviderKinds::name(ProviderKind::lmStudio);
    } else {
        relayToken.reset();
        relayUrl.reset();
        relayBackend.reset();
    }
    extraHeaders = settings.effectiveExtraHeaders;
}

void LMStudioService::_endStreamClient(const std::shared_ptr<ServerHttpClient> &client)
{
    _streamClientRegistry().end(client);
}

void LMStudioService::cancelAllActiveStreams()
{
    _streamClientRegistry().cancelAll();
}

QCoro::Task<> LMStudioService::waitForStreamsIdle()
{
    const bool idle = co_await _streamClientRegistry().waitUntilEmpty(kStreamsIdleDeadlineMs);
    if (!idle) {
        clientLog(u"⚠️ LMStudioService.waitForStreamsIdle: timed out with "_s +
                  QString::number(_streamClientRegistry().count()) + u" client(s) still open"_s);
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(kStreamsIdleSettleMs));
}

QCoro::Task<> LMStudioService::waitForDownloadStatusIdle()
{
    const bool idle = co_await downloadStatusIdle().waitUntil(&noDownloadStatusRequests, kDownloadStatusIdleDeadlineMs);
    if (!idle) {
        clientLog(u"⚠️ LMStudioService.waitForDownloadStatusIdle: timed out with "_s +
                  QString::number(downloadStatusRequests()) + u" status request(s) still open"_s);
    }
}

int LMStudioService::activeStreamClientCount()
{
    return _streamClientRegistry().count();
}

int LMStudioService::activeDownloadStatusRequests()
{
    return downloadStatusRequests();
}

void LMStudioService::_downloadStatusRequestStarted()
{
    ++downloadStatusRequests();
}

void LMStudioService::_downloadStatusRequestFinished()
{
    if (downloadStatusRequests() > 0) {
        --downloadStatusRequests();
    }
    downloadStatusIdle().notify();
}
