/*
 * Answers one shortcut prompt with whichever back-end the settings select. runPrompt() makes the
 * choice: on-device and system models are streamed and joined, and a snapshot with both endpoint
 * and model goes to postOpenAiOneShot(), which may try the tools route first. Everything else goes
 * to runLmStudioOneShot(), which builds its request from the settings. Each call works on its own
 * copies of the settings or snapshot and shares no state here, and failures travel up as
 * exceptions.
 */
#include "services/integrations/ShortcutOneShot.h"

#include "models/ChatMessage.h"
#include "models/ChatStreamChunk.h"
#include "models/ProviderKind.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/http/HttpError.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "services/integrations/OneShotRequests.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "utils/JsonInput.h"
#include "utils/Timestamp.h"

#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;
using OneShotRequests::Failure;

namespace
{

Failure shortcutHttpStatus(int status)
{
    return Failure(QStringLiteral("The model server returned HTTP %1.").arg(status));
}

// The status is left to the callers, because a 404 means a fallback for one of them and a failure
// for the other. The arguments are taken by value so that they live in the coroutine while it is
// suspended.
QCoro::Task<HttpResponse> shortcutPost(QString url, HttpHeaders headers, json body)
{
    std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const HttpResponse response = co_await client->fetch(
        "POST", QUrl(url), headers, QByteArray::fromStdString(body.dump()), ShortcutOneShot::kTimeoutMs);
    client->close();
    if (response.isTransportError()) throw HttpError(response.errorString, response.timedOut);
    co_return response;
}

} // namespace

QCoro::Task<std::optional<QString>> ShortcutOneShot::postLmStudioToolsOneShot(SiriInferenceSnapshot snapshot,
                                                                              QString systemPrompt, QString userText)
{
    // The output limit is raised to at least 1024: a snapshot limit of 300 is sent as 1024, one of
    // 4000 stays 4000. The plain chat-completions request sends the limit unchanged.
    const json body{{"model", snapshot.model.value_or(QString()).toStdString()},
                    {"input", userText.toStdString()},
                    {"system_prompt", systemPrompt.toStdString()},
                    {"integrations", snapshot.integrations},
                    {"temperature", snapshot.temperature},
                    {"max_output_tokens", std::max<qint64>(snapshot.maxTokens, 1024)},
                    {"stream", false}};
    const QString url = snapshot.toolsEndpoint.value_or(QString());
    const HttpResponse response = co_await shortcutPost(url, snapshot.headers, body);
    // Has to come before the general status check; otherwise a server without this route would
    // raise a failure and postOpenAiOneShot() would never reach its second request.
    if (response.status == 404) co_return std::nullopt;
    if (response.status != 200) throw shortcutHttpStatus(response.status);
    const json reply = JsonInput::parse<json>(OneShotRequests::replyText(response).toStdString(), false);
    // The contains() test must precede the index: reading a missing key of a const json object
    // with [] is undefined behaviour.
    if (!reply.is_object() || !reply.contains("output") || !reply["output"].is_array()) co_return std::nullopt;
    QString text;
    for (const json &item : reply["output"]) {
        // The json() default lets value() return a type of any kind; with a string default it
        // would throw on a type that is not a string. Items other than messages add nothing to the
        // answer.
        if (!item.is_object() || item.value("type", json()) != "message") continue;
        const auto content = item.find("content");
        if (content == item.end() || !content->is_string() || content->get<std::string>().empty()) continue;
        // Messages are joined without a separator, so "Hello " and "world" become "Hello world";
        // only the ends of the whole text are trimmed.
        text += QString::fromStdString(content->get<std::string>());
    }
    text = text.trimmed();
    // The route exists and answered, so an output list without message text is a failure and not a
    // reason to fall back.
    if (text.isEmpty()) throw Failure(QStringLiteral("The model returned an empty reply."));
    co_return text;
}

QCoro::Task<QString> ShortcutOneShot::postOpenAiOneShot(SiriInferenceSnapshot snapshot, QString systemPrompt,
                                                        QString userText)
{
    if (snapshot.usesTools()) {
        // Only an empty optional leads on to the request below. An exception from the tools route,
        // such as for status 500, leaves this method without a second attempt.
        const std::optional<QString> viaTools = co_await postLmStudioToolsOneShot(snapshot, systemPrompt, userText);
        if (viaTools) co_return *viaTools;
    }
    const json body{{"model", snapshot.model.value_or(QString()).toStdString()},
                    {"messages", json::array({json{{"role", "system"}, {"content", systemPrompt.toStdString()}},
                                              json{{"role", "user"}, {"content", userText.toStdString()}}})},
                    {"temperature", snapshot.temperature},
                    {"max_tokens", snapshot.maxTokens},
                    {"stream", false}};
    const QString url = snapshot.endpoint.value_or(QString());
    const HttpResponse response = co_await shortcutPost(url, snapshot.headers, body);
    if (response.status != 200) throw shortcutHttpStatus(response.status);
    const json reply = JsonInput::parse<json>(OneShotRequests::replyText(response).toStdString(), false);
    if (reply.is_object()) {
        // A top-level content is looked at before the choices, the reverse of
        // OneShotRequests::textFromCompletion(). If it is blank, the choices still get their turn.
        if (const auto content = reply.find("content"); content != reply.end() && content->is_string()) {
            const QString text = QString::fromStdString(content->get<std::string>()).trimmed();
            if (!text.isEmpty()) co_return text;
        }
        const auto choices = reply.find("choices");
        if (choices != reply.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
            const json &first = choices->front();
            const auto message = first.find("message");
            if (message != first.end() && message->is_object()) {
                const auto content = message->find("content");
                // Any string here ends the search, even one that is empty after trimming; a null
                // content goes on to the failure below.
                if (content != message->end() && content->is_string())
                    co_return QString::fromStdString(content->get<std::string>()).trimmed();
            }
        }
    }
    throw Failure(QStringLiteral("Unexpected response shape from server."));
}

QCoro::Task<QString> ShortcutOneShot::runLmStudioOneShot(AppSettings settings, QString systemPrompt, QString userText)
{
    QString base = settings.serverUrl.trimmed();
    if (base.isEmpty()) throw Failure(QStringLiteral("No model server configured."));
    // All trailing slashes go, not just one, so a base ending in "//" loses both.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const Timestamp now = Timestamp::now();
    // Milliseconds times 1000, so 1700000000000 becomes 1700000000000000. Both messages share the
    // stamp, and the suffixes keep their ids apart.
    const QString stamp = QString::number(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000);
    const QList<ChatMessage> messages{ChatMessage{.id = stamp + QStringLiteral("-sys"),
                                                  .content = systemPrompt,
                                                  .role = QStringLiteral("system"),
                                                  .timestamp = now},
                                      ChatMessage{.id = stamp + QStringLiteral("-usr"),
                                                  .content = userText,
                                                  .role = QStringLiteral("user"),
                                                  .timestamp = now}};
    // The settings' token goes along: a protected server refuses requests without it.
    const std::optional<QString> token = settings.apiToken && !settings.apiToken->trimmed().isEmpty()
                                             ? std::optional<QString>(settings.apiToken->trimmed())
                                             : std::nullopt;
    // The settings fill the request first; the assignments after it replace the address, token,
    // dialect and timeout, so they must stay below this line.
    ReplyRequest request = ReplyRequest::fromSettings(settings);
    request.baseUrl = base;
    request.apiToken = token;
    request.dialect = ReplyDialect::completionOnce;
    request.completionTimeoutMs = kTimeoutMs;
    ReplyMessages sent;
    sent.records = messages;
    // A fresh client with no relay or custom headers: the server is asked directly.
    LMStudioService client;
    // Holds only a pointer to the local client, which therefore has to live until the stream has
    // been joined.
    const ReplyClients clients{.server = &client};
    const QString text =
        (co_await OneShotRequests::joinedText(openReplyStream(request, sent, std::nullopt, clients))).trimmed();
    if (text.isEmpty()) throw Failure(QStringLiteral("Unexpected response shape from server."));
    co_return text;
}

// Picks the back-end in a fixed order. forceOnDevice is tested first, so it overrides a configured
// cloud provider or server.
QCoro::Task<QString> ShortcutOneShot::runPrompt(AppSettings settings, std::optional<CloudApiProvider> provider,
                                                QString systemPrompt, QString userText, bool forceOnDevice)
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    QString reply;
    if (forceOnDevice || ProviderKinds::isOnDevice(kind)) {
        // Checked before a request is built, so that the user is told to download a model instead
        // of seeing an engine error.
        if (!co_await OnDeviceLLMService::instance().isReady(settings)) throw Failure(kNoOnDeviceModel);
        ReplyRequest request = ReplyRequest::fromSettings(settings);
        request.dialect = ReplyDialect::onDevice;
        request.inProcessEngine = true;
        ReplyMessages sent;
        sent.systemText = systemPrompt;
        sent.input = userText;
        // The client set is empty: this request names the in-process engine, and no server client
        // is handed over.
        reply = co_await OneShotRequests::joinedText(openReplyStream(request, sent, std::nullopt, ReplyClients{}));
    } else if (kind == ProviderKind::appleIntelligence) {
        AppleIntelligenceEndpoint endpoint;
        const QString prompt = systemPrompt + QStringLiteral("\n\n") + userText;
        // No limits are passed, so streamCompletion() uses its own defaults here, unlike
        // OneShotRequests::apple(), which passes the settings' token limit and temperature.
        QCoro::AsyncGenerator<ChatStreamChunk> stream = endpoint.streamCompletion(prompt);
        reply = co_await OneShotRequests::joinedText(std::move(stream));
    } else {
        const SiriInferenceSnapshot snapshot = SiriInferenceSnapshot::from(provider, settings);
        // Both parts are needed. A snapshot with an endpoint but no model takes the settings'
        // server route instead of sending an empty model name.
        if (!snapshot.endpoint.value_or(QString()).isEmpty() && !snapshot.model.value_or(QString()).isEmpty())
            reply = co_await postOpenAiOneShot(snapshot, systemPrompt, userText);
        else
            reply = co_await runLmStudioOneShot(settings, systemPrompt, userText);
    }
    co_return reply.trimmed();
}
