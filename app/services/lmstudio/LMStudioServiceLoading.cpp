// Loading and unloading models on LM Studio.
#include "services/lmstudio/LMStudioService.h"

#include "l10n/L10nText.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpError.h"
#include "services/http/ServerHttpClient.h"
#include "utils/JsonInput.h"
#include "utils/MissingRequestField.h"
#include "utils/UnslothLoad.h"

#include <QDateTime>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Sends load, unload and status requests to the server and turns each reply into a result or an
// HttpError. Loading and unloading share one shape: trim and check the id, post a JSON body,
// accept only status 200, then test the special failures before falling back to a general text. A
// load that ends in a timeout status goes on to poll the model list until the model is loaded or
// the deadline passes. Both log an exception and rethrow it, whereas the status query returns an
// empty result for a refused or unusable reply.
const QString kRequestAlteredText = u"Parvel sent this chat, but it never reached LM Studio. If you run a proxy, "
                                    u"tunnel, or extra URL in front of LM Studio, try without it — or point Parvel "
                                    u"straight at LM Studio (your computer's IP, USB, or Connect)."_s;

// Invalid UTF-8 in a value is replaced instead of making dump throw, so such a request can still
// be sent.
QByteArray bodyBytes(const json &body)
{
    return QByteArray::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The server names a required field missing that the request did carry: something
// on the way (a proxy, a tunnel) dropped the body.
bool requestWasAltered(const HttpResponse &response, const json &requestBody)
{
    // Both halves are needed. If the server says "model" is missing and the body carried
    // "model":"abc", the request was altered; if the field was blank in the body, the complaint is
    // taken as genuine.
    const std::optional<QString> field = missingRequiredFieldFromHttpBody(response.text());
    return field && requestJsonHasField(requestBody, *field);
}

// With these statuses the load may still be running on the server, so loadModel waits for it
// instead of reporting a failure.
bool isProxyTimeout(int status)
{
    return status == 408 || status == 504 || status == 522 || status == 524;
}

} // namespace

// The parameters are taken by value because they are used after suspension points; references to a
// caller's temporaries could dangle by then.
QCoro::Task<bool> LMStudioService::loadModel(QString apiToken, QString baseUrl, json loadConfig, QString modelKey)
{
    try {
        const QString key = modelKey.trimmed();
        if (key.isEmpty()) throw HttpError(l10nText("noModelSelectedError"));
        json body = json::object();
        body["model"] = key.toStdString();
        // Copies the load settings but skips "model", so a stale key in the settings can't replace
        // the trimmed one chosen above.
        if (loadConfig.is_object())
            for (auto it = loadConfig.begin(); it != loadConfig.end(); ++it)
                if (it.key() != "model") body[it.key()] = it.value();

        const HttpResponse response = co_await _serverPost(QUrl(baseUrl + u"/api/v1/models/load"_s), bodyBytes(body),
                                                           _buildHeaders(apiToken, baseUrl));
        if (response.status == 200) co_return true;
        // Refused credentials are reported at once, before the branches that wait or look for an
        // altered body.
        if (response.status == 401 || response.status == 403) throw HttpError(_parseErrorResponse(response));
        if (isProxyTimeout(response.status)) {
            clientLog(u"LMStudioService: load timed out at the proxy ("_s + QString::number(response.status) +
                      u"); waiting for "_s + key + u" to finish loading"_s);
            if (co_await _waitUntilLoaded(baseUrl, key, apiToken)) co_return true;
            throw HttpError(u"Your computer is still loading this model (big models can take a few minutes). "
                            u"Try again in a moment."_s);
        }
        clientLog(u"LMStudioService: Load model error "_s + QString::number(response.status) + u": "_s +
                  response.text());
        // Has to come before the server's own message, which would tell the user that a field is
        // missing although the request had it.
        if (requestWasAltered(response, body)) throw HttpError(kRequestAlteredText);
        const QString message = _parseErrorResponse(response);
        // An empty or "Unknown error" message says nothing useful, so the status is shown instead,
        // as in "Failed to load model: 500".
        if (!message.isEmpty() && message != u"Unknown error") throw HttpError(message);
        throw HttpError(u"Failed to load model: "_s + QString::number(response.status));
    } catch (const std::exception &e) {
        clientLog(u"LMStudioService: Exception in loadModel: "_s + QString::fromUtf8(e.what()));
        // Rethrows the same exception object, so an HttpError keeps its type for the caller.
        throw;
    }
}

QCoro::Task<bool> LMStudioService::_waitUntilLoaded(QString baseUrl, QString modelKey, QString apiToken)
{
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + loadWaitDeadlineMs;
    while (true) {
        // The deadline is checked only between rounds, so the wait can overrun it by one pause and
        // one model list request.
        if (QDateTime::currentMSecsSinceEpoch() >= deadline) co_return false;
        // Pausing before the query also spaces out the rounds in which the query throws; without
        // it a server that refuses at once would be asked in a tight loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(loadWaitPollMs));
        try {
            const QList<LMStudioModel> models = co_await getAvailableModels(apiToken, baseUrl);
            // The id must equal the key exactly, which is why loadModel passes the trimmed one.
            // Being listed isn't enough; the state has to be "loaded" too.
            for (const LMStudioModel &model : models)
                if (model.id == modelKey && model.state == u"loaded") co_return true;
        } catch (const std::exception &) {
            // The server may still be busy loading; keep polling until the deadline.
        }
    }
}

QCoro::Task<bool> LMStudioService::unloadModel(QString apiToken, QString baseUrl, QString instanceId)
{
    try {
        const QString id = instanceId.trimmed();
        // Thrown inside the try block, so even a blank id is logged, and no request is sent.
        if (id.isEmpty()) throw HttpError(u"No model instance to unload."_s);
        json body = json::object();
        body["instance_id"] = id.toStdString();
        const HttpResponse response = co_await _serverPost(QUrl(baseUrl + u"/api/v1/models/unload"_s), bodyBytes(body),
                                                           _buildHeaders(apiToken, baseUrl));
        if (response.status == 200) {
            clientLog(u"LMStudioService: Model unloaded successfully: "_s + id);
            co_return true;
        }
        if (response.status == 401 || response.status == 403) throw HttpError(_parseErrorResponse(response));
        clientLog(u"LMStudioService: Unload model error "_s + QString::number(response.status) + u": "_s +
                  response.text());
        if (requestWasAltered(response, body)) throw HttpError(kRequestAlteredText);
        // Unlike loading, the server's text for other failures goes only to the log, and the
        // caller gets the status number.
        throw HttpError(u"Failed to unload model: "_s + QString::number(response.status));
    } catch (const std::exception &e) {
        clientLog(u"LMStudioService: Exception in unloadModel: "_s + QString::fromUtf8(e.what()));
        throw;
    }
}

QCoro::Task<std::optional<json>> LMStudioService::fetchUnslothInferenceStatus(QString apiToken, QString baseUrl)
{
    const QString root = UnslothLoad::apiRoot(baseUrl);
    ServerHttpClient client;
    const HttpResponse response =
        co_await client.fetch("GET", QUrl(root + u"/api/inference/status"_s),
                              _buildHeaders(apiToken, root, CloudApiType::unsloth), {}, kUnslothStatusTimeoutMs);
    client.close();
    // A transport failure throws and keeps the time-out flag, while an answer other than 200 gives
    // an empty result. The caller can thus tell an unreachable server from one that offers no
    // status.
    if (response.isTransportError()) throw HttpError(response.errorString, response.timedOut);
    if (response.status != 200) co_return std::nullopt;
    json decoded =
        JsonInput::parse<json>(response.body.constData(), response.body.constData() + response.body.size(), false);
    // Invalid JSON and values such as an array are dropped, so a caller that gets a value can rely
    // on it being an object.
    if (decoded.is_discarded() || !decoded.is_object()) co_return std::nullopt;
    co_return decoded;
}
