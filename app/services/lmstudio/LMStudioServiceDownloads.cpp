// Downloads onto an LM Studio server, and Unsloth's load and unload calls.
#include "services/lmstudio/LMStudioService.h"

#include "services/http/ClientLog.h"
#include "services/http/HttpError.h"
#include "services/http/ServerHttpClient.h"
#include "utils/JsonInput.h"
#include "utils/UnslothLoad.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// The quantisation name no model has: LM Studio refuses it with the list of real ones.
constexpr const char *kQuantListProbe = "__parvel_quant_list_probe__";

// Dumps compactly (indent -1) and leaves non-ASCII characters as UTF-8. The replace handler
// matters for text that isn't valid UTF-8: the default handler would throw from dump, while this
// one puts the replacement character in and the request still goes out.
QByteArray downloadJsonBytes(const json &body)
{
    return QByteArray::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

// One plain request without a connect time-out; a transport failure throws.
QCoro::Task<HttpResponse> downloadRequest(QByteArray verb, QUrl url, HttpHeaders headers, QByteArray body,
                                          int overallTimeoutMs = 0)
{
    // The client lives for this one request and is closed before the outcome is judged, so a
    // transport failure that comes back in the response leaves it closed too. HTTP status codes
    // are not looked at here: a 404 returns like a 200 and each caller decides what it means.
    ServerHttpClient client;
    const HttpResponse response = co_await client.fetch(verb, url, headers, body, overallTimeoutMs);
    client.close();
    // The timedOut flag travels with the exception so that a catcher can tell a time-out from
    // other transport failures.
    if (response.isTransportError()) throw HttpError(response.errorString, response.timedOut);
    co_return response;
}

// Callers rely on getting a JSON object back. A body that doesn't parse, or that is an array or a
// bare value, throws with the first 200 characters of the reply in the text.
json downloadObjectOrThrow(const HttpResponse &response)
{
    json decoded = JsonInput::parse<json>(response.body.toStdString(), false);
    if (decoded.is_discarded() || !decoded.is_object())
        throw HttpError(u"Unexpected reply from LM Studio: "_s + response.text().left(200));
    return decoded;
}

// An empty result means the body held no usable message, and callers then choose their own text.
// {"error":{"message":"disk full"}} gives "disk full", while {"error":"disk full"} gives an empty
// string, because the error must be an object.
QString downloadErrorMessage(const QString &body)
{
    const auto error = LMStudioService::_tryParseErrorJson(body);
    if (!error) return {};
    const auto it = error->find("message");
    if (it == error->end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

// "Unknown error" from the parser counts as no message, since the status number says more. The
// fallback must end in its own separator: "Failed to load model: " with status 500 becomes "Failed
// to load model: 500".
QString unslothFailureText(const HttpResponse &response, const QString &fallback)
{
    const QString message = LMStudioService::_parseErrorResponse(response);
    if (!message.isEmpty() && message != u"Unknown error") return message;
    return fallback + QString::number(response.status);
}

} // namespace

// cancelDownload walks this list from the front, so the order here is the order of the requests.
// The id goes into the first route's body under two keys and into the path of the others, which
// have no body. For id " 42 " the second entry is a DELETE on /api/v1/models/download/status/42.
QList<LmStudioDownloadCancelAttempt> lmStudioDownloadCancelAttempts(const QString &jobId)
{
    const QString id = jobId.trimmed();
    json body = json::object();
    body["job_id"] = id.toStdString();
    body["jobIdentifier"] = id.toStdString();
    return {
        {.method = u"POST"_s, .path = u"/api/v1/models/download/cancel"_s, .body = downloadJsonBytes(body)},
        {.method = u"DELETE"_s, .path = u"/api/v1/models/download/status/"_s + id, .body = std::nullopt},
        {.method = u"POST"_s, .path = u"/api/v1/models/download/status/"_s + id + u"/cancel"_s, .body = std::nullopt},
        {.method = u"POST"_s, .path = u"/api/v1/models/download/"_s + id + u"/cancel"_s, .body = std::nullopt},
    };
}

// Case doesn't matter, and both spellings of cancelled count. A missing status reads as an empty
// string and so is not terminal.
bool lmStudioDownloadStatusIsTerminal(const std::optional<QString> &status)
{
    const QString s = status.value_or(QString()).toLower();
    return s == u"completed" || s == u"failed" || s == u"cancelled" || s == u"canceled";
}

std::optional<json> LMStudioService::_tryParseErrorJson(const QString &text)
{
    const json decoded = JsonInput::parse<json>(text.toStdString(), false);
    if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
    const auto it = decoded.find("error");
    if (it == decoded.end() || !it->is_object()) return std::nullopt;
    // Returns a copy, so the result doesn't depend on the parsed document, which ends with this
    // call.
    return *it;
}

QCoro::Task<json> LMStudioService::downloadModel(QString apiToken, QString baseUrl, QString model,
                                                 std::optional<QString> quantization)
{
    try {
        json body = json::object();
        body["model"] = model.toStdString();
        // Without a quantization the key is left out altogether instead of being sent as null or
        // empty.
        if (quantization) body["quantization"] = quantization->toStdString();
        const HttpResponse response =
            co_await downloadRequest("POST", QUrl(baseUrl + u"/api/v1/models/download"_s),
                                     _buildHeaders(apiToken, baseUrl), downloadJsonBytes(body));
        if (response.status == 200) co_return downloadObjectOrThrow(response);
        // Refused credentials get the general error parser's text. Other failures prefer the
        // server's own message and fall back to the bare status number.
        if (response.status == 401 || response.status == 403) throw HttpError(_parseErrorResponse(response));
        const QString message = downloadErrorMessage(response.text());
        clientLog(u"LMStudioService: Download model error "_s + QString::number(response.status) + u": "_s +
                  response.text());
        if (!message.isEmpty()) throw HttpError(message);
        throw HttpError(u"Failed to download model: "_s + QString::number(response.status));
    } catch (const std::exception &e) {
        clientLog(u"LMStudioService: Exception in downloadModel: "_s + QString::fromUtf8(e.what()));
        // The bare throw passes on the original exception object, so an HttpError stays one for
        // the caller. The refusals thrown inside the try block pass through here and are logged as
        // well.
        throw;
    }
}

QCoro::Task<json> LMStudioService::getDownloadStatus(QString apiToken, QString baseUrl, QString jobId)
{
    _downloadStatusRequestStarted();
    // The destructor balances the start call above on every way out: a return, an exception, or
    // the coroutine being destroyed while suspended. A missed decrement would leave the count
    // raised, and _beginStreamClient, which waits for these requests, would run into its time
    // limit. Locals are destroyed before a co_return resumes the awaiting caller, so the caller
    // already sees the lowered count.
    struct Lowered {
        ~Lowered() { LMStudioService::_downloadStatusRequestFinished(); }
    } lowered;
    try {
        const HttpResponse response =
            co_await downloadRequest("GET", QUrl(baseUrl + u"/api/v1/models/download/status/"_s + jobId),
                                     _buildHeaders(apiToken, baseUrl), {}, kDownloadStatusTimeoutMs);
        if (response.status == 200) co_return downloadObjectOrThrow(response);
        if (response.status == 401 || response.status == 403) throw HttpError(_parseErrorResponse(response));
        clientLog(u"LMStudioService: Download status error "_s + QString::number(response.status) + u": "_s +
                  response.text());
        throw HttpError(u"Failed to get download status: "_s + QString::number(response.status));
    } catch (const std::exception &e) {
        clientLog(u"LMStudioService: Exception in getDownloadStatus: "_s + QString::fromUtf8(e.what()));
        throw;
    }
}

QCoro::Task<bool> LMStudioService::cancelDownload(QString apiToken, QString baseUrl, QString jobId)
{
    const QString id = jobId.trimmed();
    // A blank id sends nothing, as it would otherwise produce paths without a job in them.
    if (id.isEmpty()) co_return false;
    const HttpHeaders headers = _buildHeaders(apiToken, baseUrl);
    for (const LmStudioDownloadCancelAttempt &attempt : lmStudioDownloadCancelAttempts(id)) {
        // Declared outside the try block so that the status checks below run outside it too. The
        // HttpError for 401 or 403 then reaches the caller instead of being caught and treated as
        // one more failed route.
        HttpResponse response;
        try {
            response = co_await downloadRequest(attempt.method.toLatin1(), QUrl(baseUrl + attempt.path), headers,
                                                attempt.body.value_or(QByteArray()));
        } catch (const std::exception &e) {
            clientLog(u"LMStudioService: cancel download "_s + attempt.path + u" failed: "_s +
                      QString::fromUtf8(e.what()));
            // A transport failure on one route doesn't end the attempt; the next route is still
            // tried.
            continue;
        }
        const int status = response.status;
        if (status == 200 || status == 202 || status == 204) {
            // A success status alone is not enough, because the body may still carry an error
            // object saying the route doesn't exist. With 200 and
            // {"error":{"type":"not_implemented"}} the loop moves on to the next route. A reply
            // without an error object, such as a 204 with no body, counts as accepted.
            const auto error = _tryParseErrorJson(response.text());
            const std::string type = error && error->contains("type") && (*error)["type"].is_string()
                                         ? (*error)["type"].get<std::string>()
                                         : std::string();
            if (type == "not_implemented" || type == "not_found") {
                clientLog(u"LMStudioService: cancel download "_s + attempt.path + u" not implemented: "_s +
                          response.text());
                continue;
            }
            clientLog(u"LMStudioService: cancel download via "_s + attempt.method + u" "_s + attempt.path + u" → "_s +
                      QString::number(status));
            co_return true;
        }
        // Every route is sent the same headers, so refused credentials end the loop here.
        if (status == 401 || status == 403) throw HttpError(_parseErrorResponse(response));
        if (status == 400 || status == 404 || status == 405 || status == 501) {
            clientLog(u"LMStudioService: cancel download "_s + attempt.path + u" "_s + QString::number(status) +
                      u", trying next"_s);
            continue;
        }
        // Other statuses, such as 500, also go on to the next route; they differ only in having
        // the reply body logged.
        clientLog(u"LMStudioService: cancel download "_s + attempt.path + u" "_s + QString::number(status) + u": "_s +
                  response.text());
    }
    co_return false;
}

QCoro::Task<QStringList> LMStudioService::listHfDownloadQuantizations(QString apiToken, QString baseUrl,
                                                                      QString repository)
{
    // A bare id such as "owner/name" is completed with the hub address, while text that already
    // starts with "http" is sent unchanged.
    const QString url = repository.startsWith(u"http"_s) ? repository : modelHubWebAddress + repository;
    json body = json::object();
    body["model"] = url.toStdString();
    // The names are read from the refusal this value provokes, so here the error reply is the
    // useful one and a 200 yields no names.
    body["quantization"] = kQuantListProbe;
    const HttpResponse response = co_await downloadRequest("POST", QUrl(baseUrl + u"/api/v1/models/download"_s),
                                                           _buildHeaders(apiToken, baseUrl), downloadJsonBytes(body));
    if (response.status == 200) {
        // A server that accepts the probe may have started a real download: cancel it.
        const json reply = JsonInput::parse<json>(response.body.toStdString(), false);
        const auto jobIt = reply.is_object() ? reply.find("job_id") : reply.end();
        // The object check must come first, as value() throws on any other JSON type. A missing
        // status compares as null and so is not "already_downloaded". In that state there is no
        // running job to cancel.
        const bool alreadyDone = reply.is_object() && reply.value("status", json()) == "already_downloaded";
        if (!alreadyDone && jobIt != reply.end() && jobIt->is_string()) {
            const QString jobId = QString::fromStdString(jobIt->get<std::string>());
            // A failed cancel is logged and dropped, so the caller still gets the empty list
            // instead of an exception about a job it never asked for.
            try {
                co_await cancelDownload(apiToken, baseUrl, jobId);
            } catch (const std::exception &e) {
                clientLog(u"LMStudioService: cancel of quantization probe failed: "_s + QString::fromUtf8(e.what()));
            }
        }
        co_return QStringList{};
    }
    const QString message = downloadErrorMessage(response.text());
    const QStringList names = _parseAvailableQuantizations(message);
    if (!names.isEmpty()) co_return names;
    // Reached when the reply held no list, which includes refused credentials and unknown
    // repositories. The server's message is passed on when there is one.
    throw HttpError(message.isEmpty() ? u"Could not list quantizations from LM Studio"_s : message);
}

QStringList LMStudioService::_parseAvailableQuantizations(const QString &message)
{
    // The capture is lazy and stops at the first full stop or at the end of the text. "Available
    // quantizations are: Q4_K_M Q8_0." captures "Q4_K_M Q8_0", which the split on white space
    // turns into two names. Without the introducing phrase the result is empty.
    static const QRegularExpression pattern(u"Available quantizations are:\\s*(.+?)(?:\\.|$)"_s);
    const QRegularExpressionMatch match = pattern.match(message);
    if (!match.hasMatch()) return {};
    return match.captured(1).trimmed().split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
}

QCoro::Task<> LMStudioService::loadUnslothModel(std::optional<QString> apiToken, QString baseUrl, int maxSeqLength,
                                                QString modelId)
{
    // The same root builds the URL and goes to _buildHeaders, so the choice of headers is made for
    // the address that is really called.
    const QString root = UnslothLoad::apiRoot(baseUrl);
    const HttpResponse response = co_await downloadRequest(
        "POST", QUrl(root + u"/api/inference/load"_s),
        _buildHeaders(apiToken.value_or(QString()), root, CloudApiType::unsloth),
        downloadJsonBytes(UnslothLoad::loadBody(maxSeqLength, modelId)), kUnslothLoadTimeoutMs);
    // Any 2xx counts as loaded, and the body is not read.
    if (response.status >= 200 && response.status < 300) co_return;
    if (response.status == 401 || response.status == 403) throw HttpError(_parseErrorResponse(response));
    throw HttpError(unslothFailureText(response, u"Failed to load model: "_s));
}

QCoro::Task<> LMStudioService::unloadUnslothModel(std::optional<QString> apiToken, QString baseUrl, QString modelId)
{
    const QString root = UnslothLoad::apiRoot(baseUrl);
    json body = json::object();
    body["model_path"] = UnslothLoad::modelPath(modelId).toStdString();
    const HttpResponse response =
        co_await downloadRequest("POST", QUrl(root + u"/api/inference/unload"_s),
                                 _buildHeaders(apiToken.value_or(QString()), root, CloudApiType::unsloth),
                                 downloadJsonBytes(body), kUnslothUnloadTimeoutMs);
    if (response.status >= 200 && response.status < 300) co_return;
    // Refused credentials take this path too: if the parser finds no message for a 401, the text
    // is "Failed to unload model: 401".
    throw HttpError(unslothFailureText(response, u"Failed to unload model: "_s));
}
