/*
 * Reads the event stream one line at a time, pairing an "event: " line with the "data: " line
 * after it through the stored event name. The payload then takes one of three paths: an error
 * chunk with a classified cause, a closing chunk that also ends reading, or a plain copy of the
 * fields listed for that event. Bad payloads raise exceptions that are caught and logged inside
 * decodeLine, so one broken line yields no chunk and the stream goes on.
 */
#include "StatefulChatStreamDecoder.h"

#include "LMStudioService.h"
#include "services/http/ClientLog.h"
#include "utils/ErrorText.h"
#include "utils/JsonInput.h"
#include "utils/ModelNotFoundError.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

// The payload fields each event carries into its chunk, after "type".
const QList<std::pair<const char *, QList<const char *>>> &eventFields()
{
    // An event must have a row here to produce a chunk, except "error" and "chat.end", which are
    // built separately. An empty field list still gives a chunk holding just the "type".
    static const QList<std::pair<const char *, QList<const char *>>> fields = {
        {"chat.start", {"model_instance_id"}},
        {"model_load.start", {"model_instance_id"}},
        {"model_load.progress", {"progress"}},
        {"model_load.end", {"load_time_seconds"}},
        {"prompt_processing.start", {}},
        {"prompt_processing.progress", {"progress"}},
        {"prompt_processing.end", {}},
        {"reasoning.start", {}},
        {"reasoning.delta", {"content"}},
        {"reasoning.end", {}},
        {"tool_call.start", {"tool", "provider_info"}},
        {"tool_call.arguments", {"tool", "arguments"}},
        {"tool_call.success", {"tool", "arguments", "output", "provider_info"}},
        {"tool_call.failure", {"reason", "metadata"}},
        {"message.start", {}},
        {"message.delta", {"content"}},
        {"message.end", {}},
    };
    return fields;
}

// The cause may be recognisable from the whole event or from its inner "error", so both are
// tested. A stale response id is checked first and wins over a missing model; when neither
// matches, the chunk has no "error_type".
json errorChunk(const json &event)
{
    const json &error = ErrorText::member(event, "error");
    json chunk{{"type", "error"}, {"error", error}};
    if (LMStudioService::isStalePreviousResponseId(event) || LMStudioService::isStalePreviousResponseId(error)) {
        chunk["error_type"] = "stale_previous_response_id";
        chunk["stale_previous_response_id"] = true;
    } else if (ModelNotFoundError::matches(event) || ModelNotFoundError::matches(error)) {
        chunk["error_type"] = "model_not_found";
    }
    return chunk;
}

// Values inside "result" win over the same names at the top level of the event. An absent or null
// "result" is accepted, and everything then comes from the event itself; any other non-object
// throws into decodeLine's catch.
json chatEndChunk(const json &event)
{
    const json &resultValue = ErrorText::member(event, "result");
    if (!resultValue.is_null() && !resultValue.is_object()) {
        throw std::runtime_error("\"result\" of chat.end is not an object");
    }
    const auto pick = [&](const char *key) {
        const json &fromResult = ErrorText::member(resultValue, key);
        return fromResult.is_null() ? ErrorText::member(event, key) : fromResult;
    };
    json stats = ErrorText::member(resultValue, "stats");
    if (stats.is_null()) {
        stats = ErrorText::member(event, "stats");
    }
    if (stats.is_null()) {
        stats = ErrorText::member(event, "usage");
    }
    // The same statistics go out under both "stats" and "usage", so a reader of either key finds
    // them.
    return json{{"type", "chat.end"},
                {"response_id", pick("response_id")},
                {"model_instance_id", pick("model_instance_id")},
                {"stats", stats},
                {"usage", stats},
                {"output", pick("output")}};
}

} // namespace

StatefulChatStreamDecoder::Result StatefulChatStreamDecoder::decodeLine(const QString &line)
{
    Result result;
    if (line.trimmed().isEmpty()) {
        return result;
    }
    if (line.startsWith(QLatin1String("event: "))) {
        m_eventName = line.mid(7).trimmed();
        return result;
    }
    if (!line.startsWith(QLatin1String("data: "))) {
        return result; // comments, "id:" lines, and fields without the blank
    }
    try {
        const json event = JsonInput::parse<json>(line.mid(6).trimmed().toStdString());
        QString type;
        if (m_eventName) {
            // The name from the "event: " line outranks the payload's own "type", which is
            // consulted just when no name is pending.
            type = *m_eventName;
        } else {
            const json &own = ErrorText::member(event, "type");
            if (own.is_null()) {
                return result; // neither an event name nor a type
            }
            if (!own.is_string()) {
                throw std::runtime_error("\"type\" is not a text");
            }
            type = ErrorText::of(own);
        }
        if (!event.is_object()) {
            throw std::runtime_error("the event is not an object");
        }
        if (type == QLatin1String("error")) {
            result.chunks.append(ChatStreamChunk(errorChunk(event)));
        } else if (type == QLatin1String("chat.end")) {
            result.chunks.append(ChatStreamChunk(chatEndChunk(event)));
            result.done = true;
        } else {
            // An event without a row falls through the loop and adds no chunk, but its name is
            // still cleared below.
            for (const auto &[name, fields] : eventFields()) {
                if (type == QLatin1String(name)) {
                    json chunk{{"type", name}};
                    for (const char *field : fields) {
                        // A field the event lacks is stored as null, so the key is present in the
                        // chunk either way.
                        chunk[field] = ErrorText::member(event, field);
                    }
                    result.chunks.append(ChatStreamChunk(std::move(chunk)));
                    break;
                }
            }
        }
        // Reached only when nothing threw. After "event: message.delta" and a broken data line,
        // the next data line is still read as message.delta.
        m_eventName.reset();
    } catch (const std::exception &e) {
        // The event name stays for the next data line.
        clientLog(QStringLiteral("Failed to parse SSE data: ") + QString::fromUtf8(e.what()));
    }
    return result;
}
