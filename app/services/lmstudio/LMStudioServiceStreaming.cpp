// The OpenAI chat-completions reply paths of LMStudioService: the stream and
// its one-shot twin.
#include "LMStudioService.h"

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiProvider.h"
#include "models/OpenAiCompatibleParams.h"
#include "services/http/ClientLog.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
#include "services/openai/ChatCompletionMessages.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/ChatCompletionsStream.h"
#include "utils/ChatMessageNormalizer.h"
#include "utils/JsonInput.h"
#include "utils/LogRedaction.h"
#include "utils/MissingRequestField.h"
#include "utils/ServerUrl.h"

#include <QNetworkReply>

#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;

namespace
{

// An empty result means the request goes to a local server rather than a cloud provider. The body,
// the URL and the headers of one request must all be built from this same answer, or a cloud
// provider could receive the local-only fields.
std::optional<CloudApiType> effectiveType(const ChatCompletionRequest &r)
{
    std::optional<CloudApiType> type = effectiveChatApiType(r.cloudProviderType, r.baseUrl);
    // A hosted OpenAI address overrides a missing type and the generic compatible type, while a
    // more specific type is kept. The null test comes first because reading an empty optional is
    // undefined.
    if (ServerUrl::isHostedOpenAiBaseUrl(r.baseUrl) && (!type || *type == CloudApiType::openaiCompatible)) {
        type = CloudApiType::openai;
    }
    return type;
}

// The result is the part that a path beginning with "/" is appended to. An address that isn't
// hosted OpenAI comes back exactly as the caller gave it.
QString rootOf(const ChatCompletionRequest &r)
{
    if (ServerUrl::isHostedOpenAiBaseUrl(r.baseUrl)) {
        QString root = CloudApiTypes::defaultBaseUrl(CloudApiType::openai);
        // Slashes go first, since "…/v1/" would not match the "/v1" suffix. The three characters
        // of "/v1" then go too, so "…/v1/" ends up as the bare host to which the chat path is
        // added.
        while (root.endsWith(QLatin1Char('/'))) {
            root.chop(1);
        }
        if (root.endsWith(QLatin1String("/v1"))) {
            root.chop(3);
        }
        return root;
    }
    return r.baseUrl;
}

// The LM Studio error texts decide which server errors are a missing model or
// a context overflow.
ChatCompletionsStreamDecoder::ErrorRules errorRules()
{
    ChatCompletionsStreamDecoder::ErrorRules rules;
    rules.modelNotFound = [](const QString &body) -> std::optional<QString> {
        // The found error must hold a string under "error": it is read from a const object without
        // a presence check, and get throws on another type.
        const std::optional<json> missing = LMStudioService::modelNotFoundErrorFromHttpBody(body);
        if (!missing) {
            return std::nullopt;
        }
        return QString::fromStdString((*missing)["error"].get<std::string>());
    };
    // The payload is wrapped as one JSON string and not parsed, so text that isn't valid JSON can
    // be examined too.
    rules.isContextOverflow = [](const QString &payload) {
        return LMStudioService::isContextOverflowError(json(payload.toStdString()));
    };
    return rules;
}

} // namespace

QByteArray LMStudioService::chatCompletionBody(const ChatCompletionRequest &r, QStringList *thinkingFieldNames)
{
    return QByteArray::fromStdString(chatCompletionJson(r, thinkingFieldNames).dump());
}

// Builds the streaming body. The optional name list is appended to, not cleared, so callers pass
// an empty one. Keys keep their insertion order because the JSON type is the ordered one.
json LMStudioService::chatCompletionJson(const ChatCompletionRequest &r, QStringList *thinkingFieldNames)
{
    const std::optional<CloudApiType> type = effectiveType(r);
    const bool cloud = type.has_value();
    const ChatCompletionSettings &s = r.settings;
    const QString model = s.selectedModel.value_or(QString()).trimmed();
    // Preformatted messages win over the plain list, and with neither the conversion starts from
    // an empty list. The memory context is injected in both cases.
    const json messages = ChatMessageNormalizer::injectMemoryContext(
        r.formattedMessages ? *r.formattedMessages
                            : ChatCompletionMessages::fromMessages(r.messages.value_or(QList<ChatMessage>())),
        r.memoryContext);
    // This flag holds back temperature, top_p and the frequency and presence penalties. The two
    // repeat-penalty fields below don't depend on it.
    const bool omitSampling = openAiOmitsSamplingParams(model);

    json body{{"model", model.toStdString()}, {"messages", messages}};
    if (!omitSampling) {
        body["temperature"] = s.temperature;
    }
    body.update(openAiMaxTokensFields(s.maxTokens, model, type));
    if (!omitSampling) {
        body["top_p"] = s.topP;
    }
    body["stream"] = true;
    if (r.includeUsage) {
        body["stream_options"] = {{"include_usage", true}};
    }
    if (!cloud) {
        body["repeat_penalty"] = s.repeatPenalty;
        // Minutes become seconds, so 30 gives 1800. The cast comes before the multiplication so
        // that a large setting can't overflow int. Without a setting the field is left out.
        if (s.autoUnloadTtlMinutes) {
            body["ttl"] = static_cast<qint64>(*s.autoUnloadTtlMinutes) * 60;
        }
    }
    // The cloud test must stay first, because the type may only be dereferenced when there is one.
    // Gemini requests go out without these two penalties.
    if (cloud && *type != CloudApiType::gemini && !omitSampling) {
        body["frequency_penalty"] = s.frequencyPenalty;
        body["presence_penalty"] = s.presencePenalty;
    }
    if (cloud && CloudApiTypes::supportsRepeatPenalty(*type)) {
        body["repetition_penalty"] = s.repeatPenalty;
    }
    if (const auto effort = openAiReasoningEffortApiValue(model, s.reasoning, type)) {
        body["reasoning_effort"] = effort->toStdString();
    }
    if (const auto verbosity = openAiVerbosityApiValue(model, type, s.verbosity)) {
        body["verbosity"] = verbosity->toStdString();
    }
    if (const auto thinking = zAiThinkingFields(type, s.isReasoningEnabled())) {
        body.update(*thinking);
    }
    // These keys are recorded as they are added, which lets streamChatCompletion prepare a second
    // body that differs only by their absence.
    const json llama = llamaCppThinkingFields(model, s.reasoning, type, r.baseUrl);
    for (const auto &[key, value] : llama.items()) {
        body[key] = value;
        if (thinkingFieldNames) {
            thinkingFieldNames->append(QString::fromStdString(key));
        }
    }
    // Tools and a response format are never sent together: a non-empty tools array wins, and
    // structured output is considered only without one. A null or empty array counts as no tools.
    const bool hasTools = r.tools && r.tools->is_array() && !r.tools->empty();
    if (hasTools) {
        body["tools"] = *r.tools;
        body["tool_choice"] = "auto";
    } else if (const auto format = openAiResponseFormat(s.useStructuredOutput, type)) {
        body["response_format"] = *format;
    }
    return body;
}

// Uses the same type and root helpers as the body, so the path always fits the fields sent.
// Without a cloud type the path is the local "/v1/chat/completions".
QUrl LMStudioService::chatCompletionUrl(const ChatCompletionRequest &request)
{
    const std::optional<CloudApiType> type = effectiveType(request);
    const QString path = type ? CloudApiTypes::chatPath(*type) : QStringLiteral("/v1/chat/completions");
    return QUrl(rootOf(request) + path);
}

// The request is taken by value because the coroutine outlives the call: a reference could dangle
// after the first suspension. Problems found before sending are yielded as an error chunk, not
// thrown.
QCoro::AsyncGenerator<ChatStreamChunk> LMStudioService::streamChatCompletion(ChatCompletionRequest request)
{
    const std::optional<CloudApiType> type = effectiveType(request);
    const QString root = rootOf(request);
    const QUrl url = chatCompletionUrl(request);

    const QString model = request.settings.selectedModel.value_or(QString()).trimmed();
    if (model.isEmpty()) {
        co_yield ChatStreamChunk::error(l10nText("noModelSelectedError"));
        co_return;
    }
    QStringList thinkingFields;
    // The body is written from this JSON, which the checks and the log read
    // as it is instead of parsing the written text again.
    const json decoded = chatCompletionJson(request, &thinkingFields);
    const QByteArray body = QByteArray::fromStdString(decoded.dump());
    // Checks the final list, after the memory context was injected, and does so before a stream
    // client is acquired.
    if (decoded["messages"].empty()) {
        co_yield ChatStreamChunk::error(QStringLiteral("No messages to send."));
        co_return;
    }
    clientLog(QStringLiteral("LMStudioService: Chat request body:\n") + jsonEncodeForLog(decoded));

    HttpHeaders headers = _buildHeaders(request.apiToken.value_or(QString()), root, type, true);
    if (request.extraHeaders) {
        for (const auto &[name, value] : request.extraHeaders->entries()) {
            // Replace a standard header of the same name, whatever its case.
            for (const auto &[existing, unused] : headers.entries()) {
                // The search stops right after the removal, so it doesn't go on iterating over
                // headers that were just changed. An extra "authorization" thus replaces
                // "Authorization" instead of standing beside it.
                if (existing.compare(name, Qt::CaseInsensitive) == 0) {
                    headers.remove(existing);
                    break;
                }
            }
            headers.set(name, value);
        }
    }

    ChatCompletionsStream::Request streamRequest;
    streamRequest.body = body;
    streamRequest.silenceTimeoutMs = kStreamSilenceTimeoutMs;
    // The alternative body is supplied only when thinking fields were really added. It is made
    // from a copy, so the logged JSON and the main body stay as they are.
    if (!thinkingFields.isEmpty()) {
        json without = decoded;
        for (const QString &f : thinkingFields) {
            without.erase(f.toStdString());
        }
        streamRequest.thinkingFieldNames = thinkingFields;
        streamRequest.bodyWithoutThinkingFields = QByteArray::fromStdString(without.dump());
    }

    std::shared_ptr<ServerHttpClient> client = co_await _beginStreamClient();
    // The lease lives in the coroutine frame, so it is released on the normal end and also when
    // the consumer drops the generator early.
    const StreamClientLease lease(_streamClientRegistry(), std::move(client));

    ChatCompletionsStream::Hooks hooks;
    // The lease is captured by reference and must outlive the stream below, which its place in
    // this frame ensures. The sent callback is copied here, so replacing the member later doesn't
    // affect this stream.
    hooks.send = [&lease, url, headers, sent = onStreamRequestSent](const QByteArray &b) {
        QNetworkReply *reply = lease->start("POST", url, headers, b);
        // The reply is also the context object, so the connection disappears with it. An empty
        // callback is skipped because calling one would throw.
        if (sent) QObject::connect(reply, &QNetworkReply::requestSent, reply, sent);
        return reply;
    };
    hooks.rules = errorRules();
    hooks.parseErrorResponse = [](const QString &b, int status) {
        // Only status and body are filled in, which lets the error parser of the one-shot path
        // serve the stream as well.
        HttpResponse response;
        response.status = status;
        response.body = b.toUtf8();
        return _parseErrorResponse(response);
    };
    hooks.missingRequiredField = [](const QString &b) { return missingRequiredFieldFromHttpBody(b); };
    hooks.requestHasField = [](const QByteArray &sent, const QString &field) {
        // Parsing without exceptions gives a discarded value for bad input, which counts as not
        // having the field. The bytes handed in are examined, since they may be the body without
        // thinking fields.
        const json request = JsonInput::parse<json>(sent.toStdString(), false);
        return !request.is_discarded() && requestJsonHasField(request, field);
    };

    auto stream = ChatCompletionsStream::run(streamRequest, hooks);
    // The generator is advanced by hand because both begin and the increment must be awaited,
    // which a range-based for loop can't do.
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        co_yield *it;
        co_await ++it;
    }
}

QCoro::Task<ChatCompletionResult> LMStudioService::getChatCompletion(QString baseUrl, QList<ChatMessage> messages,
                                                                     ChatCompletionSettings settings,
                                                                     std::optional<QString> apiToken,
                                                                     int overallTimeoutMs)
{
    // Builds the exception without throwing it. A status of 500, for example, ends as "Error
    // during chat completion: Exception: Failed to get chat completion: 500".
    const auto fail = [](const QString &inner) {
        return ChatCompletionsStream::Error(QStringLiteral("Error during chat completion: ") + inner);
    };
    const QString model = settings.selectedModel.value_or(QString());
    const bool omitSampling = openAiOmitsSamplingParams(model);
    json body{{"model", model.toStdString()}, {"messages", ChatCompletionMessages::fromMessages(messages)}};
    if (!omitSampling) {
        body["temperature"] = settings.temperature;
    }
    // No provider type is passed to this or the later helpers, so the one-shot request is always
    // shaped for the local server.
    body.update(openAiMaxTokensFields(settings.maxTokens, model));
    if (!omitSampling) {
        body["top_p"] = settings.topP;
        body["repeat_penalty"] = settings.repeatPenalty;
    }
    body["stream"] = false;
    if (const auto effort = openAiReasoningEffortApiValue(model, settings.reasoning)) {
        body["reasoning_effort"] = effort->toStdString();
    }
    body.update(llamaCppThinkingFields(model, settings.reasoning));
    if (const auto format = openAiResponseFormat(settings.useStructuredOutput)) {
        body["response_format"] = *format;
    }
    clientLog(QStringLiteral("LMStudioService: Non-streaming request (likely memory extraction):\n") +
              jsonEncodeForLog(body));

    // A one-off client, closed afterwards, with an overall limit.
    std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const HttpResponse response = co_await client->fetch("POST", QUrl(baseUrl + QStringLiteral("/v1/chat/completions")),
                                                         _buildHeaders(apiToken.value_or(QString()), baseUrl),
                                                         QByteArray::fromStdString(body.dump()), overallTimeoutMs);
    // The response is already complete here, and closing before the checks means that none of the
    // throws below can skip it.
    client->close();

    if (response.isTransportError()) {
        throw fail(response.errorString);
    }
    if (response.status == 401 || response.status == 403) {
        throw fail(QStringLiteral("Exception: ") + _parseErrorResponse(response));
    }
    if (response.status != 200) {
        throw fail(QStringLiteral("Exception: Failed to get chat completion: %1").arg(response.status));
    }
    json reply;
    try {
        // Parse failures are rethrown through fail, so the caller sees the same error type as for
        // a bad status.
        reply = JsonInput::parse<json>(response.text().toStdString());
    } catch (const std::exception &e) {
        throw fail(QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()));
    }
    const auto choices = reply.is_object() ? reply.find("choices") : reply.end();
    if (choices == reply.end() || !choices->is_array() || choices->empty()) {
        throw fail(QStringLiteral("Exception: No response from model"));
    }
    const json &choice = choices->front();
    // A choice without a message object becomes an empty object. The lookups below then find
    // nothing, and the result keeps its defaults instead of failing.
    const json message = (choice.is_object() && choice.contains("message") && choice["message"].is_object())
                             ? choice["message"]
                             : json::object();
    ChatCompletionResult result;
    if (message.contains("content") && !message["content"].is_null()) {
        // Content that isn't a string, such as a list of parts, is kept as its JSON text.
        const json &c = message["content"];
        result.content =
            c.is_string() ? QString::fromStdString(c.get<std::string>()) : QString::fromStdString(c.dump());
    }
    // The first key with non-blank text wins, so a blank "reasoning_content" gives way to
    // "reasoning". The text itself is stored untrimmed.
    for (const char *key : {"reasoning_content", "reasoning", "thinking"}) {
        if (message.contains(key) && message[key].is_string()) {
            const QString r = QString::fromStdString(message[key].get<std::string>());
            if (!r.trimmed().isEmpty()) {
                result.reasoning = r;
                break;
            }
        }
    }
    // Unreadable usage figures are only logged, because the reply text is still worth returning.
    if (reply.contains("usage") && !reply["usage"].is_null()) {
        try {
            result.usage = TokenUsage::fromJson(reply["usage"]);
        } catch (const std::exception &e) {
            clientLog(QStringLiteral("📥 Failed to parse usage: ") + QString::fromUtf8(e.what()));
        }
    }
    if (choice.is_object() && choice.contains("finish_reason") && choice["finish_reason"].is_string()) {
        result.finishReason = QString::fromStdString(choice["finish_reason"].get<std::string>());
    }
    co_return result;
}
