// LM Studio's own chat API ("/api/v1/chat") as the reply path with
// integrations: the request built from the conversation, the typed event
// stream, its error chunks, and the fallback to the OpenAI stream.
#include "LMStudioService.h"

#include "ReasoningSupportService.h"
#include "V1ChatRequest.h"
#include "V1ChatStreamDecoder.h"
#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/http/ClientLog.h"
#include "services/http/HttpStreamReader.h"
#include "services/http/ServerHttpClient.h"
#include "services/http/StreamClientRegistry.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/ChatCompletionsStream.h"
#include "utils/AccountTokenTransport.h"
#include "utils/ErrorText.h"
#include "utils/ImageGenInstructions.h"
#include "utils/LogRedaction.h"
#include "utils/MissingRequestField.h"
#include "utils/ModelNotFoundError.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;

namespace
{

// ---------------------------------------------------------------- request

json messageList(const V1ChatRequest &r)
{
    // A formatted array is taken whole, and the plain messages are then ignored. Anything other
    // than an array falls through to the conversion below.
    if (r.formattedMessages && r.formattedMessages->is_array()) {
        return *r.formattedMessages;
    }
    json out = json::array();
    for (const ChatMessage &m : r.messages.value_or(QList<ChatMessage>())) {
        if (m.imageUrls && !m.imageUrls->isEmpty()) {
            // A message with images becomes a part list: its text first, then one part per image.
            // The text sits under "text" here, and inputPart moves it to "content" when the turn
            // becomes the input.
            json parts = json::array({json{{"type", "text"}, {"text", m.content.toStdString()}}});
            for (const QString &url : *m.imageUrls) {
                parts.push_back(json{{"type", "image"}, {"data_url", url.toStdString()}});
            }
            out.push_back(json{{"role", m.role.toStdString()}, {"content", std::move(parts)}});
        } else {
            out.push_back(json{{"role", m.role.toStdString()}, {"content", m.content.toStdString()}});
        }
    }
    return out;
}

QString roleOf(const json &message)
{
    return ErrorText::memberText(message, "role");
}

// A content part in the form LM Studio's chat input takes.
json inputPart(const json &part)
{
    // Brings the different part shapes to two: text with "content", and image with "data_url".
    // Parts it doesn't recognise pass through unchanged.
    if (!part.is_object()) {
        return part;
    }
    const QString type = ErrorText::memberText(part, "type");
    if (type == QLatin1String("text") || type == QLatin1String("input_text") || type == QLatin1String("message")) {
        // "text" wins over "content" whenever the key is present. For example,
        // {"type":"input_text","text":"Hi"} becomes {"type":"text","content":"Hi"}.
        const json &text = ErrorText::member(part, "text");
        return json{{"type", "text"}, {"content", part.contains("text") ? text : ErrorText::member(part, "content")}};
    }
    // This must come before the next test, so that an image already in the right form keeps its
    // data even if it has an "image_url" too.
    if (type == QLatin1String("image") && part.contains("data_url")) {
        return part;
    }
    if ((type == QLatin1String("image") && part.contains("image_url")) || type == QLatin1String("image_url")) {
        // The address may be a plain string or an object with "url". Both {"image_url":"X"} and
        // {"image_url":{"url":"X"}} give "data_url":"X".
        const json &url = ErrorText::member(part, "image_url");
        return json{{"type", "image"}, {"data_url", url.is_object() ? ErrorText::member(url, "url") : url}};
    }
    if (type == QLatin1String("input_image")) {
        return json{{"type", "image"}, {"data_url", ErrorText::member(part, "image_url")}};
    }
    return part;
}

// The text of a turn for the folded context.
QString turnText(const json &content)
{
    // Only the first text part of a list is used. Images and later text parts of earlier turns
    // don't reach the folded context, and a list without text gives an empty string.
    if (!content.is_array()) {
        return ErrorText::of(content);
    }
    for (const json &part : content) {
        const QString type = ErrorText::memberText(part, "type");
        if (type == QLatin1String("text") || type == QLatin1String("input_text")) {
            const json &text = ErrorText::member(part, "text");
            return text.is_null() ? QString() : ErrorText::of(text);
        }
    }
    return {};
}

// Earlier turns folded into the input for a server that holds no history.
// When the last turn is the user's it stays the question at the end; any other
// last turn is folded too, so nothing of the conversation is dropped and no
// empty "User: " turn is invented.
QString foldedInput(const QList<json> &turns, const QString &input)
{
    // The list must not be empty, since last() needs an element. v1ChatBody calls this only with
    // two turns or more.
    const bool lastIsUser = roleOf(turns.last()) == QLatin1String("user");
    // With user, assistant, user, two turns are folded and the third becomes the closing question.
    // With user, assistant, both are folded and no question follows.
    const qsizetype folded = lastIsUser ? turns.size() - 1 : turns.size();
    QString text = QStringLiteral("[Previous conversation context — continue from here]\n\n");
    for (qsizetype i = 0; i < folded; ++i) {
        const json &turn = turns[i];
        // Every role other than user is labelled "Assistant", including a tool's. System messages
        // were already taken out by v1ChatBody.
        text += (roleOf(turn) == QLatin1String("user") ? QStringLiteral("User") : QStringLiteral("Assistant")) +
                QStringLiteral(": ") + turnText(ErrorText::member(turn, "content")) + QStringLiteral("\n\n");
    }
    text += QStringLiteral("[End of previous context]\n");
    if (lastIsUser) {
        text += QStringLiteral("\nUser: ") + input + QStringLiteral("\n");
    }
    clientLog(QStringLiteral("📜 V1 API: No previous_response_id — injected %1 messages as context").arg(folded));
    return text;
}

// A null list and an empty array both count as not in use, so either one keeps the field out of
// the request.
struct Integrations {
    json list; // null when there is none
    bool inUse() const { return list.is_array() && !list.empty(); }
};

Integrations integrationsFor(const V1ChatRequest &r)
{
    const LmStudioTurnSetup &s = r.setup;
    Integrations out;
    // With tool use switched off nothing is sent, not even the caller's extra integrations.
    if (!s.enableToolUse) {
        return out;
    }
    const bool hasToken = LMStudioService::_hasApiToken(r.apiToken);
    const QList<McpServerConfig> &servers = s.mcpServers;
    // Integrated servers need an API token. Without one they are treated as an empty list, so the
    // other servers can still be sent and no label is shadowed by a skipped entry.
    const QList<IntegratedMcpConfig> integrated = hasToken ? s.integratedMcps : QList<IntegratedMcpConfig>();
    if (!hasToken && !s.integratedMcps.isEmpty()) {
        clientLog(QStringLiteral("⚠️ V1 API: Skipping integrated MCPs — no API token set"));
    }
    // The caller's extra integrations carry the account's token: a server
    // reached in clear text over the network never gets them.
    json extras = r.extraIntegrations && r.extraIntegrations->is_array() ? *r.extraIntegrations : json::array();
    // Only the entries that carry authorization are dropped; the others stay in the request.
    if (!extras.empty() && !AccountTokenTransport::mayCarry(r.baseUrl)) {
        const json kept = AccountTokenTransport::withoutAuthorizedEntries(extras);
        if (kept.size() != extras.size()) {
            clientLog(
                QStringLiteral("⚠️ V1 API: %1 hosted tool(s) left out — the server is reached over plain http")
                    .arg(extras.size() - kept.size()));
        }
        extras = kept;
    }
    // Taken after the filtering. If every extra entry was dropped, the plug-ins of the same tools
    // remain in the list.
    const bool hasExtra = !extras.empty();
    if (!servers.isEmpty() || !integrated.isEmpty()) {
        out.list = json::array();
        int plugins = 0;
        int ephemeral = 0;
        QStringList integratedNames;
        for (const IntegratedMcpConfig &m : integrated) {
            // The name is recorded before the skip below. A configured server labelled
            // "web_search" is therefore left out even when the plug-in of that name has just given
            // way to the hosted search.
            integratedNames.append(m.name);
            // The caller's hosted search replaces the plug-ins of the same tools.
            if (hasExtra && (m.name == QLatin1String("web_search") || m.name == QLatin1String("read_url"))) {
                continue;
            }
            out.list.push_back(m.toApiFormat());
            ++plugins;
        }
        for (const McpServerConfig &server : servers) {
            // An integrated entry wins over a configured server with the same label, so one name
            // isn't sent twice.
            if (integratedNames.contains(server.label)) {
                continue;
            }
            out.list.push_back(server.toApiFormat());
            ++ephemeral;
        }
        clientLog(QStringLiteral("🔌 V1 API: %1 integrations (%2 integrated, %3 ephemeral)")
                      .arg(out.list.size())
                      .arg(plugins)
                      .arg(ephemeral));
    }
    if (hasExtra) {
        // The list is still null when there are no configured or integrated servers, so it is made
        // an array before appending.
        if (!out.list.is_array()) {
            out.list = json::array();
        }
        for (const json &entry : extras) {
            // The label, or else the id, is looked up for the log alone. The entry itself is
            // appended unchanged.
            QString name = ErrorText::memberText(entry, "server_label");
            if (name.isEmpty()) {
                name = ErrorText::memberText(entry, "id");
            }
            clientLog(QStringLiteral("🔌 V1 API: extra integration ") +
                      (name.isEmpty() ? QStringLiteral("unknown") : name));
            out.list.push_back(entry);
        }
    }
    return out;
}

// ---------------------------------------------------------------- fallback

ChatCompletionRequest fallbackRequest(const V1ChatRequest &r)
{
    // Carries over the conversation but not the previous response id, the turn setup or the extra
    // integrations. The whole history is thus sent again, and no provider type is set, which
    // leaves the type to be derived from the base URL.
    ChatCompletionRequest out;
    out.apiToken = r.apiToken;
    out.baseUrl = r.baseUrl;
    out.formattedMessages = r.formattedMessages;
    out.settings = r.generation;
    out.messages = r.messages;
    out.tools = r.tools;
    out.memoryContext = r.memoryContext;
    return out;
}

ChatStreamChunk interruptedChunk(const QString &failure, bool timedOut, int nominalTimeoutMs)
{
    // The minutes come from integer division, so 300000 ms reads as 5. The failure text is used
    // only when the connection dropped. Both cases share one error type, so the consumer can
    // recognise an unfinished reply.
    const QString text =
        timedOut
            ? QStringLiteral("LM Studio stopped sending the reply for %1 minutes, so Parvel stopped waiting. LM Studio "
                             "may still finish it on the computer.")
                  .arg(nominalTimeoutMs / 60000)
            : QStringLiteral("The connection to LM Studio dropped mid-reply: ") + failure;
    return ChatStreamChunk::error(text, QStringLiteral("v1_stream_interrupted"));
}

} // namespace

// ---------------------------------------------------------------- body

json LMStudioService::v1ChatBody(const V1ChatRequest &r, bool *integrationsInUse)
{
    // The steps depend on their order: split off the system messages, form the input from the last
    // user turn, fold in the history, add the image reminder, then settle the system prompt and
    // the integrations.
    const ChatCompletionSettings &s = r.generation;
    const LmStudioTurnSetup &setup = r.setup;
    const json messages = messageList(r);

    QStringList systemParts;
    QList<json> turns;
    for (const json &m : messages) {
        // System messages are collected wherever they stand in the conversation, since they travel
        // in a separate field. The other turns keep their order.
        if (roleOf(m) == QLatin1String("system")) {
            systemParts.append(ErrorText::of(ErrorText::member(m, "content")));
        } else {
            turns.append(m);
        }
    }

    // Stays an empty string when the last turn isn't the user's. With two turns or more, the
    // folding below then supplies the whole input.
    json input = "";
    if (!turns.isEmpty() && roleOf(turns.last()) == QLatin1String("user")) {
        const json &content = ErrorText::member(turns.last(), "content");
        if (content.is_array()) {
            input = json::array();
            for (const json &part : content) {
                input.push_back(inputPart(part));
            }
        } else {
            input = ErrorText::of(content).toStdString();
        }
    }
    // History is folded in only when the server has no stored conversation to continue, the caller
    // hasn't switched it off, and there is more than the current turn. Folding with a previous
    // response id would give the model the same turns twice.
    if (!r.skipContextInjection && !r.previousResponseId && turns.size() >= 2) {
        if (input.is_string()) {
            input = foldedInput(turns, QString::fromStdString(input.get<std::string>())).toStdString();
        } else if (input.is_array()) {
            // An attached image must not cost the model the conversation: the
            // earlier turns go into the turn's text part (a new one when it has none).
            auto text = std::find_if(input.begin(), input.end(), [](const json &part) {
                // The object test must come first, because value() throws on anything else. The
                // content must be a string, since it is read as one below.
                return part.is_object() && part.value("type", "") == "text" && part.contains("content") &&
                       part["content"].is_string();
            });
            if (text != input.end()) {
                (*text)["content"] =
                    foldedInput(turns, QString::fromStdString((*text)["content"].get<std::string>())).toStdString();
            } else {
                // A turn made of images alone gets a new text part in front of them, so the images
                // stay in the input untouched.
                input.insert(input.begin(),
                             json{{"type", "text"}, {"content", foldedInput(turns, QString()).toStdString()}});
            }
        }
    }
    // Runs after the folding, so the reminder is applied to the final input. A blank string is
    // left alone, while a part list always passes through the helper.
    if ((input.is_string() && !QString::fromStdString(input.get<std::string>()).trimmed().isEmpty()) ||
        input.is_array()) {
        input = ImageGenInstructions::withImageGenTurnReminder(input, setup.imageGenEnabled);
    }

    if (r.previousResponseId) {
        // The server keeps the stored conversation's system prompt.
        systemParts.clear();
    } else {
        // The configured prompt is only a substitute: a system message in the conversation takes
        // its place entirely.
        if (systemParts.isEmpty() && !setup.systemPrompt.isEmpty()) {
            systemParts.append(setup.systemPrompt);
        }
        // The marker shows that the instruction is already in one of the parts, so it isn't added
        // a second time.
        const bool hasInstruction = std::any_of(systemParts.cbegin(), systemParts.cend(), [](const QString &p) {
            return p.contains(QLatin1String("[IMAGE_GEN_INSTRUCTION]"));
        });
        if (setup.imageGenEnabled && !hasInstruction) {
            if (systemParts.isEmpty()) {
                systemParts.append(ImageGenInstructions::systemInstruction().trimmed());
            } else {
                // Only the first part is changed; the other system parts keep their text and
                // order.
                systemParts[0] = ImageGenInstructions::applyImageGenInstructionToSystem(systemParts[0], true);
            }
        }
        // Memory is appended last, so it follows the instructions in the joined prompt. Like the
        // rest of the prompt, it isn't sent when a stored conversation continues.
        if (r.memoryContext && !r.memoryContext->isEmpty()) {
            systemParts.append(*r.memoryContext);
        }
    }

    const Integrations integrations = integrationsFor(r);
    // The pointer may be null. streamChatCompletionV1 uses the answer to choose its silence
    // time-out.
    if (integrationsInUse) {
        *integrationsInUse = integrations.inUse();
    }
    const QString model = s.selectedModel.value_or(QString()).trimmed();

    json body = json::object();
    body["model"] = model.toStdString();
    body["input"] = std::move(input);
    body["stream"] = true;
    if (r.previousResponseId) {
        body["previous_response_id"] = r.previousResponseId->toStdString();
    }
    body["temperature"] = s.temperature;
    body["max_output_tokens"] = s.maxTokens;
    body["top_p"] = s.topP;
    body["top_k"] = s.topK;
    body["min_p"] = s.minP;
    body["repeat_penalty"] = s.repeatPenalty;
    // The explicit load length wins, and without it the context window is sent. With no load
    // length and a window of 8192, the field is 8192. A caller that omits load parameters gets no
    // such field.
    if (!r.omitLoadParams) {
        body["context_length"] = s.loadContextLength.value_or(s.contextWindow);
    }
    if (!systemParts.isEmpty() && !r.previousResponseId) {
        // Parts are separated by a blank line, so "A" and "B" become "A\n\nB".
        body["system_prompt"] = systemParts.join(QStringLiteral("\n\n")).toStdString();
    }
    // Needs the finished integrations, because the allowed reasoning value depends on whether they
    // are in use. Without a value the field is left out.
    const std::optional<QString> reasoning = reasoningApiValue(s.reasoning, model, integrations.inUse());
    if (reasoning) {
        body["reasoning"] = reasoning->toStdString();
    }
    if (integrations.inUse()) {
        body["integrations"] = integrations.list;
    }
    return body;
}

// ---------------------------------------------------------------- error chunks

std::optional<ChatStreamChunk> LMStudioService::errorChunkFromV1Json(const json &value,
                                                                     const std::optional<QString> &typeIn)
{
    // Returns nothing for an event that isn't an error, so a caller can try each event here and
    // handle it normally otherwise.
    if (!value.is_object()) {
        return std::nullopt;
    }
    const json map = value;
    const json err = ErrorText::member(map, "error");
    // The type given by the caller wins over the one inside the object.
    std::optional<QString> type = typeIn;
    if (!type && !ErrorText::member(map, "type").is_null()) {
        type = ErrorText::memberText(map, "type");
    }

    // An overflow may be described by the whole object, by its "error" member or by a top-level
    // "message", so all three are tested.
    const bool overflow = isContextOverflowError(map) || isContextOverflowError(err) ||
                          isContextOverflowError(ErrorText::member(map, "message"));
    const bool stale = isStalePreviousResponseId(map) || isStalePreviousResponseId(err);
    // A stale response id takes precedence, so a text that matches both tests isn't reported as a
    // missing model.
    const bool missing = !stale && (ModelNotFoundError::matches(map) || ModelNotFoundError::matches(err));
    // When no matcher applies, the object is an error only if it has an "error" member or a type
    // containing "error". {"type":"error","message":"boom"} passes, while an ordinary delta event
    // is turned away.
    if (!overflow && !stale && !missing && err.is_null() && !(type && type->contains(QLatin1String("error")))) {
        return std::nullopt;
    }
    _debugPrintExactLmStudioError(QStringLiteral("V1 SSE ") + type.value_or(QStringLiteral("data")), &map);

    QString message;
    std::optional<QString> kind;
    // The error comes in three shapes: an object with its own type and message, fields at the top
    // level, or a bare value. {"error":{"type":"x","message":"boom"}} gives the message "boom" and
    // the kind "x". Where no message exists, the JSON value itself serves as the text.
    if (err.is_object()) {
        const json &k = ErrorText::member(err, "type");
        if (!k.is_null()) {
            kind = ErrorText::of(k);
        }
        const json &m = ErrorText::member(err, "message");
        message = m.is_null() ? ErrorText::of(err) : ErrorText::of(m);
    } else if (err.is_null()) {
        const json &m = ErrorText::member(map, "message");
        message = m.is_null() ? ErrorText::of(map) : ErrorText::of(m);
        const json &k = ErrorText::member(map, "type");
        if (!k.is_null()) {
            kind = ErrorText::of(k);
        }
    } else {
        message = ErrorText::of(err);
    }

    QString errorType;
    // The recognised causes come before the server's own wording, because other code compares
    // these fixed names. After them the error's kind is used, then the event type, then "unknown".
    if (stale) {
        errorType = QStringLiteral("stale_previous_response_id");
    } else if (overflow) {
        errorType = QStringLiteral("exceed_context_size_error");
    } else if (missing) {
        errorType = QStringLiteral("model_not_found");
    } else {
        errorType = kind.value_or(type.value_or(QStringLiteral("unknown")));
    }
    json chunk{{"error", message.toStdString()}, {"error_type", errorType.toStdString()}};
    if (stale) {
        chunk["stale_previous_response_id"] = true;
    }
    // This flag is independent of the error type, so the server's own type is kept and
    // _v1ErrorAbortsStream can still recognise the case.
    if (ReasoningSupportService::isReasoningConfigError(err) || ReasoningSupportService::isReasoningConfigError(map)) {
        chunk["reasoning_config_error"] = true;
    }
    return ChatStreamChunk(std::move(chunk));
}

// True for the errors after which the stream can't go on: four fixed types, or the reasoning flag
// set by errorChunkFromV1Json. Another error type gives false, so a new fatal type has to be added
// here.
bool LMStudioService::_v1ErrorAbortsStream(const ChatStreamChunk &chunk)
{
    const QString type = chunk.text("error_type");
    if (type == QLatin1String("exceed_context_size_error") || type == QLatin1String("stream_closed_after_chat_start") ||
        type == QLatin1String("stale_previous_response_id") || type == QLatin1String("model_not_found")) {
        return true;
    }
    const json &flag = ErrorText::member(chunk.values(), "reasoning_config_error");
    // The type is tested first because get<bool> throws on a missing or non-boolean flag.
    return flag.is_boolean() && flag.get<bool>();
}

// A size of zero or below counts as unknown, and "n_ctx" is then left out instead of being sent as
// a false limit.
ChatStreamChunk LMStudioService::streamClosedAfterChatStartChunk(qint64 contextSize)
{
    json chunk{{"error", "LM Studio closed the stream after chat.start with no error body."},
               {"error_type", "stream_closed_after_chat_start"},
               {"type", "stream_closed_after_chat_start"}};
    if (contextSize > 0) {
        chunk["n_ctx"] = contextSize;
    }
    chunk["stream_closed_after_start"] = true;
    return ChatStreamChunk(std::move(chunk));
}

// ---------------------------------------------------------------- stream

QCoro::AsyncGenerator<ChatStreamChunk> LMStudioService::streamChatCompletionV1(V1ChatRequest request)
{
    // This reference stays valid across suspensions because the request was taken by value and
    // lives in the coroutine frame.
    const ChatCompletionSettings &settings = request.generation;
    const QString model = settings.selectedModel.value_or(QString()).trimmed();
    if (model.isEmpty()) {
        co_yield ChatStreamChunk::error(l10nText("noModelSelectedError"));
        co_return;
    }
    bool integrationsInUse = false;
    const json body = v1ChatBody(request, &integrationsInUse);
    // Invalid UTF-8 is replaced while writing; the default handling would throw and end the stream
    // before it began.
    const QByteArray bodyBytes = QByteArray::fromStdString(body.dump(-1, ' ', false, json::error_handler_t::replace));
    clientLog(QStringLiteral("LMStudioService: V1 Chat reasoning=") +
              (body.contains("reasoning") ? ErrorText::memberText(body, "reasoning") : QStringLiteral("none")));
    clientLog(QStringLiteral("📡 V1: previous_response_id=") +
              request.previousResponseId.value_or(QStringLiteral("NULL (new session)")));
    clientLog(QStringLiteral("LMStudioService: V1 Chat request body:\n") + jsonEncodeForLog(body));

    const int nominalTimeoutMs = integrationsInUse ? kIntegrationsSilenceTimeoutMs : kStreamSilenceTimeoutMs;
    // A positive override sets the real waiting time. The nominal value is kept apart because the
    // interruption text is worded from it.
    const int silenceMs =
        _eventStreamSilenceTimeoutOverrideMs > 0 ? _eventStreamSilenceTimeoutOverrideMs : nominalTimeoutMs;
    const qint64 contextSize = settings.loadContextLength.value_or(settings.contextWindow);
    const QUrl url(request.baseUrl + QStringLiteral("/api/v1/chat"));
    const HttpHeaders headers =
        _buildHeaders(request.apiToken.value_or(QString()), request.baseUrl, std::nullopt, true);

    std::shared_ptr<ServerHttpClient> client = co_await _beginStreamClient();
    const StreamClientLease lease(_streamClientRegistry(), std::move(client));
    // Declared after the lease, so the reader is destroyed first and never outlives the client it
    // reads from.
    HttpStreamReader stream(lease->start("POST", url, headers, bodyBytes), silenceMs);

    // Each path below ends in one of three ways: it returns after its own chunks, it sets a
    // failure text, or it asks for the fallback. The code after the branches handles the last two.
    std::optional<QString> failure;
    bool timedOut = false;
    bool fallBack = false;
    V1ChatStreamDecoder decoder;

    // Until the headers arrive no time-out applies (the server may be loading the model).
    const int status = co_await stream.head();
    // Zero means that no HTTP status arrived, so only the failure text says what happened.
    if (status == 0) {
        failure = stream.failureText();
    } else if (status != 200) {
        const HttpResponse response = co_await stream.body();
        // The headers can arrive and the body still fail. Such a body may be cut short, so it is
        // treated as a connection failure and isn't searched for error causes.
        if (stream.failure() != HttpStreamReader::Failure::None) {
            timedOut = stream.failure() == HttpStreamReader::Failure::TimedOut;
            failure = stream.failureText();
        } else {
            const QString text = response.text();
            std::optional<ChatStreamChunk> chunk;
            // A refused login is reported and not retried, since the fallback would present the
            // same token.
            if (status == 401 || status == 403) {
                clientLog(QStringLiteral("⚠️ V1 API auth error %1: %2").arg(status).arg(text));
                chunk = ChatStreamChunk::error(_parseErrorResponse(response));
            } else if (status == 404) {
                // A 404 can mean a missing model or a server without this endpoint. Only the
                // second leads to the fallback, as the first would fail there too.
                if (const auto missing = modelNotFoundErrorFromHttpBody(text)) {
                    chunk = ChatStreamChunk(*missing);
                } else {
                    clientLog(QStringLiteral("V1 API not available (404), falling back to v0 API"));
                    fallBack = true;
                }
            } else {
                // The text becomes one JSON string without being parsed, so an HTML or plain-text
                // error page is accepted as well.
                const json exact(text.toStdString());
                _debugPrintExactLmStudioError(QStringLiteral("V1 HTTP %1").arg(status), &exact);
                std::optional<QString> field;
                // The specific causes are tried in turn, and each gives its own chunk. Only an
                // error that none of them recognises leads to the fallback.
                if (const auto stale = stalePreviousResponseErrorFromHttpBody(text)) {
                    chunk = ChatStreamChunk(*stale);
                } else if (ReasoningSupportService::isReasoningConfigHttpBody(text)) {
                    chunk = ChatStreamChunk(
                        json{{"error", ReasoningSupportService::messageFromHttpBody(text)
                                           .value_or(QStringLiteral("Model does not expose reasoning configuration."))
                                           .toStdString()},
                             {"reasoning_config_error", true}});
                } else if (isContextOverflowError(exact)) {
                    chunk = ChatStreamChunk::error(_parseErrorResponse(response),
                                                   QStringLiteral("exceed_context_size_error"));
                } else if (const auto missing = modelNotFoundErrorFromHttpBody(text)) {
                    chunk = ChatStreamChunk(*missing);
                } else if ((field = missingRequiredFieldFromHttpBody(text)) && requestJsonHasField(body, *field)) {
                    chunk = ChatStreamChunk::error(ChatCompletionsStream::proxyStrippedRequestText());
                } else {
                    clientLog(QStringLiteral("V1 API error (%1), falling back to v0 API").arg(status));
                    fallBack = true;
                }
            }
            if (chunk) {
                co_yield *chunk;
                co_return;
            }
        }
    } else {
        qsizetype leftoverLength = 0;
        for (;;) {
            const std::optional<QString> line = co_await stream.nextLine();
            if (!line) {
                break;
            }
            V1ChatStreamDecoder::Result decoded;
            // The last line may arrive without its line break. It gets its own decoding, and its
            // length is kept for finish, which runs once the lines are used up.
            if (stream.lastLineWasUnterminated()) {
                leftoverLength = line->size();
                decoded = decoder.decodeLeftover(*line);
            } else {
                decoded = decoder.decodeLine(*line);
            }
            for (ChatStreamChunk chunk : decoded.chunks) {
                co_yield chunk;
            }
            // The decoder has seen the end of the reply, so finish isn't called and the rest of
            // the connection isn't read.
            if (decoded.done) {
                co_return;
            }
        }
        // The connection closed normally but the decoder never reported the end. finish gets the
        // context size and the leftover length to produce the closing chunks.
        if (stream.failure() == HttpStreamReader::Failure::None) {
            for (ChatStreamChunk chunk : decoder.finish(contextSize, leftoverLength)) {
                co_yield chunk;
            }
            co_return;
        }
        timedOut = stream.failure() == HttpStreamReader::Failure::TimedOut;
        failure = stream.failureText();
    }

    // Once the chat has started, parts of the reply may already be with the consumer, and a new
    // request would repeat them. Such a failure is reported as interrupted; an earlier one on an
    // open client goes on to the fallback.
    if (failure) {
        // A client closed by Stop is never replaced by a fresh request.
        if (decoder.sawChatStart() || lease->isClosed()) {
            clientLog(QStringLiteral("⚠️ V1 stream failed mid-reply: ") + *failure);
            co_yield interruptedChunk(*failure, timedOut, nominalTimeoutMs);
            co_return;
        }
        clientLog(QStringLiteral("⚠️ V1 API exception: ") + *failure + QStringLiteral(", falling back to v0 API"));
        fallBack = true;
    }
    if (fallBack) {
        // Needed for the HTTP error paths, which ask for the fallback without having checked
        // whether the client was closed in the meantime.
        if (lease->isClosed()) {
            co_yield interruptedChunk(QStringLiteral("Operation canceled"), false, nominalTimeoutMs);
            co_return;
        }
        // The OpenAI stream acquires its own client and makes its own checks. Its chunks are
        // passed on unchanged, errors included, so the consumer sees one continuous stream.
        auto fallback = streamChatCompletion(fallbackRequest(request));
        auto it = co_await fallback.begin();
        while (it != fallback.end()) {
            co_yield *it;
            co_await ++it;
        }
    }
}
