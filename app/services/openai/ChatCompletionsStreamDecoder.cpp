/*
 * Decodes an event stream one line at a time, each call returning the chunks that line completes
 * and whether the stream is over. A line is filtered, parsed and checked for shape, then searched
 * for an error, for the first choice's delta and finish reason, and for usage, in that order. Tool
 * calls arrive in pieces over many lines and are gathered in a member until the finish reason
 * releases them. One decoder therefore belongs to one stream, and its lines must come in order.
 */
#include "services/openai/ChatCompletionsStreamDecoder.h"

#include "services/http/ClientLog.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Gives null for a missing key and for a value that is no object, so lookups can be chained
// without a type check. A key holding JSON null still gives a pointer; callers test for that
// themselves.
const json *field(const json &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

ChatCompletionsStreamDecoder::ChatCompletionsStreamDecoder(ErrorRules rules) : m_rules(std::move(rules)) {}

ChatCompletionsStreamDecoder::Result ChatCompletionsStreamDecoder::decodeLine(const QString &line)
{
    Result result;
    const QString trimmed = line.trimmed();
    // Blank separators, ":" comment lines and other event fields such as "event: x" give an empty
    // result, and the stream goes on.
    if (trimmed.isEmpty() || line.startsWith(QLatin1Char(':')) || !line.startsWith(QLatin1String("data: "))) {
        return result;
    }
    const QString payload = line.mid(6).trimmed();
    if (payload == QLatin1String("[DONE]")) {
        result.done = true;
        return result;
    }

    json object;
    // The shape is checked inside the try block, so a malformed line is logged and skipped with
    // `done` still false. The code below relies on it when it takes the front of `choices` as an
    // object.
    try {
        object = JsonInput::parse<json>(payload.toStdString());
        if (!object.is_object()) {
            throw std::runtime_error("payload is not an object");
        }
        // An empty list is accepted, since a chunk that carries only usage comes with one.
        if (const json *choices = field(object, "choices")) {
            if (!choices->is_array() || (!choices->empty() && !choices->front().is_object())) {
                throw std::runtime_error("\"choices\" is not a list of objects");
            }
        }
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("📥 Parse error: ") + QString::fromUtf8(e.what()));
        return result;
    }

    // "error": null counts as no error. {"error": {"message": "busy"}} shows the message, while
    // {"error": "busy"} or an object without a message shows the whole value.
    if (const json *error = field(object, "error"); error && !error->is_null()) {
        const json *message = field(*error, "message");
        const QString text = (error->is_object() && message) ? Json::textForm(*message) : Json::textForm(*error);
        // This stream is every OpenAI-style server's (LM Studio, the on-device
        // llama-server, cloud providers): the line names none of them.
        clientLog(QStringLiteral("📥 Server error in the stream: ") + text);
        // The rules get the full payload rather than the extracted text, so they can also look at
        // codes and types beside the message.
        std::optional<QString> missing = m_rules.modelNotFound ? m_rules.modelNotFound(payload) : std::nullopt;
        if (missing) {
            result.chunks.append(ChatStreamChunk::error(*missing, QStringLiteral("model_not_found")));
        } else if (m_rules.isContextOverflow && m_rules.isContextOverflow(payload)) {
            result.chunks.append(ChatStreamChunk::error(text, QStringLiteral("exceed_context_size_error")));
        } else {
            result.chunks.append(ChatStreamChunk::error(text));
        }
        result.done = true;
        return result;
    }

    if (const json *choices = field(object, "choices"); choices && !choices->empty()) {
        const json &choice = choices->front();
        const json *delta = field(choice, "delta");
        if (delta && delta->is_object()) {
            // Servers name the reasoning text differently. The first non-empty one wins, so a
            // delta that repeats the same thought under two names is not shown twice; an empty
            // string lets the next name be tried.
            for (const char *key : {"reasoning_content", "reasoning", "thinking"}) {
                const json *r = field(*delta, key);
                if (r && r->is_string() && !r->get_ref<const std::string &>().empty()) {
                    result.chunks.append(ChatStreamChunk::reasoning(Json::textForm(*r)));
                    break;
                }
            }
            if (const json *content = field(*delta, "content"); content && content->is_string()) {
                result.chunks.append(ChatStreamChunk::content(Json::textForm(*content)));
            }
            if (const json *calls = field(*delta, "tool_calls"); calls && calls->is_array() && !calls->empty()) {
                // A call's name and arguments may be spread over several deltas, so nothing is
                // reported yet.
                m_toolCalls.add(*calls);
            }
        }
        const json *finish = field(choice, "finish_reason");
        if (finish && finish->is_string() && finish->get_ref<const std::string &>() == "tool_calls") {
            clientLog(QStringLiteral("📥 Finish reason: tool_calls"));
            // Taken, not kept: a later "tool_calls" finish reports only new calls.
            for (const auto &call : m_toolCalls.take()) {
                clientLog(QStringLiteral("📥 Complete tool call: ") + call.name + QStringLiteral(" with args: ") +
                          call.arguments);
                // A call without arguments is reported as "{}", so the receiver has a JSON object
                // to parse.
                result.chunks.append(ChatStreamChunk::toolCall(
                    call.name, call.arguments.isEmpty() ? QStringLiteral("{}") : call.arguments));
            }
            result.chunks.append(ChatStreamChunk::finishToolCalls());
        }
    }

    // Read after the choices, so a line carrying both puts its text before its token counts.
    if (const json *usage = field(object, "usage"); usage && !usage->is_null()) {
        clientLog(QStringLiteral("📥 Usage: ") + Json::textForm(*usage));
        const auto count = [usage](const char *key) -> std::optional<qint64> {
            const json *v = field(*usage, key);
            if (!v || !v->is_number()) {
                return std::nullopt;
            }
            return Json::integerOf<qint64>(*v);
        };
        const auto prompt = count("prompt_tokens");
        const auto completion = count("completion_tokens");
        const auto total = count("total_tokens");
        // The total is not worked out from the other two: prompt 12 and completion 5 without a
        // total give a log line and no chunk.
        if (prompt && completion && total) {
            result.chunks.append(ChatStreamChunk::tokenUsage(*prompt, *completion, *total));
        } else {
            clientLog(QStringLiteral("📥 Failed to parse usage: prompt_tokens, completion_tokens and total_tokens "
                                     "must be numbers"));
        }
    }
    return result;
}
