// LM Studio's stateful chat ("/api/v1/chat" with a previous response id): the
// request of one turn, its typed event stream, and the texts of a refused turn.
#include "LMStudioService.h"

#include "ReasoningSupportService.h"
#include "StatefulChatRequest.h"
#include "StatefulChatStreamDecoder.h"
#include "models/ChatStreamChunk.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpStreamReader.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
#include "utils/ImageGenInstructions.h"
#include "utils/LogRedaction.h"

#include <QNetworkReply>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;

namespace
{

// Builds the JSON body of a chat turn, posts it and yields the answer as a sequence of chunks.
// Each line of a 200 reply goes through the decoder, which also says when the chat has ended.
// Problems don't surface as exceptions from the visible checks but as one last error chunk: a
// general one for a failed connection, or a classified one for a refused request. The body depends
// on whether the turn continues a stored response and on whether it carries integrations.
json integrationList(const StatefulChatRequest &r)
{
    const LmStudioTurnSetup &s = r.setup;
    json list = json::array();
    if (!s.enableToolUse) {
        return list;
    }
    // Integrated MCPs are sent only with an API token; without one they are left out and logged,
    // and the turn still goes ahead. The separately configured servers below are added either way.
    if (LMStudioService::_hasApiToken(r.apiToken)) {
        for (const IntegratedMcpConfig &m : s.integratedMcps) {
            list.push_back(m.toApiFormat());
        }
    } else if (!s.integratedMcps.isEmpty()) {
        clientLog(QStringLiteral("⚠️ Stateful chat: Skipping integrated MCPs — no API token set"));
    }
    for (const McpServerConfig &server : s.mcpServers) {
        list.push_back(server.toApiFormat());
    }
    return list;
}

// Logs the message as well, so callers only need to yield the result.
ChatStreamChunk failureChunk(const QString &message)
{
    clientLog(QStringLiteral("LMStudioService: Exception in streamStatefulChat: ") + message);
    return ChatStreamChunk(
        json{{"type", "error"}, {"error", {{"type", "unknown"}, {"message", message.toStdString()}}}});
}

ChatStreamChunk refusalChunk(const HttpResponse &response)
{
    const QString body = response.text();
    // A stale id is tested first and returns at once. Its flag is set both on the chunk and inside
    // "error", so a reader of either level sees it.
    if (const auto stale = LMStudioService::stalePreviousResponseErrorFromHttpBody(body)) {
        return ChatStreamChunk(json{{"type", "error"},
                                    {"error", {{"message", (*stale)["error"]}, {"stale_previous_response_id", true}}},
                                    {"error_type", "stale_previous_response_id"},
                                    {"stale_previous_response_id", true}});
    }
    const auto missing = LMStudioService::modelNotFoundErrorFromHttpBody(body);
    const std::string message = missing ? (*missing)["error"].get<std::string>()
                                        : LMStudioService::_nativeChatErrorResponse(response).toStdString();
    json error{{"message", message}};
    // Independent of the type chosen below, so a chunk can carry this flag together with a type.
    if (ReasoningSupportService::isReasoningConfigHttpBody(body)) {
        error["reasoning_config_error"] = true;
    }
    std::optional<const char *> type;
    if (missing) {
        type = "model_not_found";
    } else if (LMStudioService::isContextOverflowError(json(body.toStdString())) ||
               LMStudioService::isContextOverflowError(json(message))) {
        type = "exceed_context_size_error";
    }
    // The type goes into "error" here and onto the chunk as "error_type" below; an unclassified
    // refusal has neither.
    if (type) {
        error["type"] = *type;
    }
    json chunk{{"type", "error"}, {"error", std::move(error)}};
    if (type) {
        chunk["error_type"] = *type;
    }
    return ChatStreamChunk(std::move(chunk));
}

} // namespace

json LMStudioService::statefulChatBody(const StatefulChatRequest &r)
{
    const ChatCompletionSettings &s = r.generation;
    const LmStudioTurnSetup &setup = r.setup;
    json input;
    // Without images the input is a plain string. With two images it becomes an array of three
    // parts, the text first and then the images in their given order.
    if (r.imageUrls && !r.imageUrls->isEmpty()) {
        input = json::array({json{{"type", "text"}, {"content", r.input.toStdString()}}});
        for (const QString &url : *r.imageUrls) {
            input.push_back(json{{"type", "image"}, {"data_url", url.toStdString()}});
        }
    } else {
        input = r.input.toStdString();
    }
    input = ImageGenInstructions::withImageGenTurnReminder(input, setup.imageGenEnabled);

    // Worked out before the body, because having integrations also decides whether the output
    // limit is sent and which reasoning value is used.
    const json integrations = integrationList(r);
    const bool hasIntegrations = !integrations.empty();

    json body = json::object();
    body["model"] = r.model.toStdString();
    body["input"] = std::move(input);
    if (r.previousResponseId) {
        body["previous_response_id"] = r.previousResponseId->toStdString();
    }
    body["store"] = r.store;
    body["stream"] = true;
    body["temperature"] = s.temperature;
    body["top_p"] = s.topP;
    body["top_k"] = s.topK;
    body["min_p"] = s.minP;
    body["repeat_penalty"] = s.repeatPenalty;
    // The output limit is left out whenever the request carries integrations, so the maxTokens
    // setting has no effect on such turns.
    if (!hasIntegrations) {
        body["max_output_tokens"] = s.maxTokens;
    }
    if (!r.omitLoadParams) {
        // The load length wins over the general context window when it is set. With omitLoadParams
        // neither is sent.
        body["context_length"] = s.loadContextLength.value_or(s.contextWindow);
    }
    // An empty result leaves the field out altogether, which is different from sending "off".
    if (const auto reasoning = reasoningApiValue(s.reasoning, r.model, hasIntegrations)) {
        body["reasoning"] = reasoning->toStdString();
    }
    // Only a turn without a previous response id carries the system prompt, the image instruction
    // and the memory text. Changes to them therefore don't reach a chat that continues a stored
    // response.
    if (!r.previousResponseId) {
        std::optional<QString> system;
        if (!setup.systemPrompt.isEmpty()) {
            system = setup.systemPrompt;
        }
        if (setup.imageGenEnabled) {
            system = ImageGenInstructions::applyImageGenInstructionToSystem(system.value_or(QString()), true);
        }
        if (r.memoryContext && !r.memoryContext->isEmpty()) {
            // Memory comes last, after the image instruction has been applied, and is joined
            // without a separator. It can form the system prompt on its own when the other two are
            // absent.
            system = system.value_or(QString()) + *r.memoryContext;
        }
        if (system && !system->isEmpty()) {
            body["system_prompt"] = system->toStdString();
        }
    }
    if (hasIntegrations) {
        body["integrations"] = integrations;
    }
    return body;
}

QString LMStudioService::_nativeChatErrorResponse(const HttpResponse &response)
{
    // A 404 can mean an unknown model or an unknown address. Only when the body doesn't report a
    // missing model is it read as a server without this chat API.
    if (response.status == 404 && !modelNotFoundErrorFromHttpBody(response.text())) {
        return QStringLiteral(
            "This server doesn't support LM Studio's chat API. If it's LM Studio, update it to the latest version. If "
            "it "
            "is another server (llama.cpp, vLLM, an agent…), add it as an OpenAI-compatible server instead.");
    }
    return _parseErrorResponse(response);
}

// True only if the stream got as far as taking in the prompt and brought nothing else.
// "chat.start" with "prompt_processing.end" gives true, "model_load.start" alone gives false, and
// one type outside the list makes the whole answer false.
bool LMStudioService::isIngestOnlyStream(const QStringList &eventTypes)
{
    if (eventTypes.isEmpty()) {
        return false;
    }
    static const QStringList ingest = {
        QStringLiteral("chat.start"),
        QStringLiteral("prompt_processing.start"),
        QStringLiteral("prompt_processing.progress"),
        QStringLiteral("prompt_processing.end"),
        QStringLiteral("model_load.start"),
        QStringLiteral("model_load.progress"),
        QStringLiteral("model_load.end"),
    };
    bool ingested = false;
    for (const QString &type : eventTypes) {
        if (!ingest.contains(type)) {
            return false;
        }
        if (type == QLatin1String("chat.start") || type.startsWith(QLatin1String("prompt_processing"))) {
            ingested = true;
        }
    }
    return ingested;
}

// The request is taken by value so that it lives in the coroutine frame. The generator is lazy:
// nothing is built or sent until the caller asks for the first chunk.
QCoro::AsyncGenerator<ChatStreamChunk> LMStudioService::streamStatefulChat(StatefulChatRequest request)
{
    const json body = statefulChatBody(request);
    clientLog(QStringLiteral("LMStudioService: Streaming stateful chat request:\n") + jsonEncodeForLog(body));
    const QByteArray bodyBytes = QByteArray::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
    const QUrl url(request.baseUrl + QStringLiteral("/api/v1/chat"));
    const HttpHeaders headers =
        _buildHeaders(request.apiToken.value_or(QString()), request.baseUrl, std::nullopt, true);
    // Only a positive override counts; 0 or a negative value falls back to the normal limit.
    const int silenceMs =
        _eventStreamSilenceTimeoutOverrideMs > 0 ? _eventStreamSilenceTimeoutOverrideMs : kStreamSilenceTimeoutMs;

    // Awaited into a variable first: GCC 12 frees the result of a co_await
    // inside a braced initialiser early.
    std::shared_ptr<ServerHttpClient> client = co_await _beginStreamClient();
    // The lease stays in the coroutine frame, so it is held while chunks are being yielded and
    // released when the generator ends or is destroyed. The reader is declared after it and so is
    // destroyed first.
    const StreamClientLease lease(_streamClientRegistry(), std::move(client));
    QNetworkReply *reply = lease->start("POST", url, headers, bodyBytes);
    // Connected right after the start, before this coroutine suspends again. With the reply as
    // context object, the connection ends together with the reply.
    if (onStreamRequestSent) QObject::connect(reply, &QNetworkReply::requestSent, reply, onStreamRequestSent);
    HttpStreamReader stream(reply, silenceMs);

    // Until the headers arrive no time-out applies (the server may be loading the model).
    const int status = co_await stream.head();
    // Status 0 means that no response head came, so there is no body to classify and the reader's
    // own failure text is used.
    if (status == 0) {
        co_yield failureChunk(stream.failureText());
        co_return;
    }
    if (status != 200) {
        const HttpResponse response = co_await stream.body();
        // A time-out while reading the error body is reported as such, because a partial body
        // could be misclassified. Other read failures still go on to refusalChunk with what
        // arrived.
        if (stream.failure() == HttpStreamReader::Failure::TimedOut) {
            co_yield failureChunk(stream.failureText());
            co_return;
        }
        clientLog(QStringLiteral("⚠️ Stateful chat error %1: %2").arg(status).arg(response.text()));
        co_yield refusalChunk(response);
        co_return;
    }

    // One decoder serves the whole stream, so anything it keeps between lines carries over;
    // creating it inside the loop would lose that.
    StatefulChatStreamDecoder decoder;
    for (;;) {
        const std::optional<QString> line = co_await stream.nextLine();
        if (!line) {
            break;
        }
        StatefulChatStreamDecoder::Result decoded = decoder.decodeLine(*line);
        // Chunks are yielded before the end mark is checked, so those decoded from the final line
        // still reach the caller. A line may also produce none.
        for (ChatStreamChunk chunk : decoded.chunks) {
            co_yield chunk;
        }
        if (decoded.done) {
            co_return; // bytes after "chat.end" are never read
        }
    }
    // The lines can run out through a normal close or a failure. Only a failure adds an error
    // chunk, and it follows whatever was already yielded; a normal close without an end event
    // simply finishes.
    if (stream.failure() != HttpStreamReader::Failure::None) {
        co_yield failureChunk(stream.failureText());
    }
}
