/*
 * Decodes the event stream of LM Studio's own chat API into chunks, one line at a time. An event
 * line stores a name, and the data line after it is parsed, checked for server errors and then
 * mapped by event type. Text left without a final newline goes through decodeLeftover, and finish
 * comes last because it judges the whole stream by flags set along the way. The response id is
 * also carried across lines, so a later event can supply it when the closing one does not.
 */
#include "V1ChatStreamDecoder.h"

#include "LMStudioService.h"
#include "services/http/ClientLog.h"
#include "utils/ErrorText.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"
#include "utils/TextCut.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Limit for logged text, counted in UTF-16 units; the decoded chunks are not cut by it.
constexpr qsizetype kLoggedDataMax = 2000;

// The member's value, or null when absent.
json valueOf(const json &object, const char *key)
{
    return ErrorText::member(object, key);
}

// The first of two members that is present and not null; null otherwise.
json firstOf(const json &object, const char *key, const char *otherKey)
{
    // An explicit null counts as absent, so {"delta": null, "content": "a"} yields "a". The order
    // of the keys is the order of preference.
    const json &v = ErrorText::member(object, key);
    return v.is_null() ? ErrorText::member(object, otherKey) : v;
}

bool saysError(const QString &type)
{
    // A substring match, so any event name containing "error" in lower case qualifies.
    return type.contains(QLatin1String("error"));
}

void logData(const QString &label, const QString &data)
{
    // Error data is printed in full and must be caught before the delta filter below, which would
    // otherwise swallow it. A message.delta whose text contains "error" is therefore printed too.
    if (saysError(label) || data.toLower().contains(QLatin1String("error")) ||
        LMStudioService::isContextOverflowError(json(data.toStdString()))) {
        const json exact(data.toStdString());
        LMStudioService::_debugPrintExactLmStudioError(QStringLiteral("V1 SSE [") + label + QStringLiteral("]"),
                                                       &exact);
        return;
    }
    // These events arrive once per piece of text, so they are left out of the log.
    if (label == QLatin1String("reasoning.delta") || label == QLatin1String("message.delta") ||
        label == QLatin1String("content.delta")) {
        return;
    }
    // Data of 2500 units is shown as its first 2000 or so, followed by "...[2500 chars]".
    QString shown = cutUtf16Safe(data, kLoggedDataMax);
    if (data.size() > kLoggedDataMax) {
        shown += QStringLiteral("...[%1 chars]").arg(data.size());
    }
    clientLog(QStringLiteral("📥 V1 SSE [") + label + QStringLiteral("]: ") + shown);
}

// For text that is not JSON yet reads as a context overflow. It becomes an error chunk with a
// fixed type, so it can be recognised like an overflow the server reported properly.
ChatStreamChunk overflowTextChunk(const QString &text)
{
    const json exact(text.toStdString());
    LMStudioService::_debugPrintExactLmStudioError(QStringLiteral("V1 SSE overflow text"), &exact);
    return ChatStreamChunk::error(text, QStringLiteral("exceed_context_size_error"));
}

QString keysOf(const json &map)
{
    QStringList keys;
    for (const auto &[k, v] : map.items()) {
        keys.append(QString::fromStdString(k));
    }
    return keys.join(QStringLiteral(", "));
}

} // namespace

// Tries the known spellings in order and takes the first non-empty string. Empty strings are
// passed over, so {"reasoning_content": "", "thinking": "hm"} gives "hm".
std::optional<QString> V1ChatStreamDecoder::_reasoningFromDelta(const json &delta)
{
    for (const char *key : {"reasoning_content", "reasoning", "thinking"}) {
        const json &v = ErrorText::member(delta, key);
        if (v.is_string() && !v.get_ref<const std::string &>().empty()) {
            return QString::fromStdString(v.get<std::string>());
        }
    }
    return std::nullopt;
}

V1ChatStreamDecoder::Result V1ChatStreamDecoder::decodeLine(const QString &line)
{
    if (line.trimmed().isEmpty()) {
        // A blank line ends an event in this format, so the name must not carry over to the next
        // one.
        m_eventName.reset();
        return {};
    }
    if (line.startsWith(QLatin1Char(':'))) {
        return {};
    }
    if (line.startsWith(QLatin1String("event:"))) {
        const QString name = line.mid(6).trimmed();
        m_eventName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
        return {};
    }
    if (line.startsWith(QLatin1String("data:"))) {
        // Works with or without a blank after the colon. Each data line is decoded by itself, so
        // its JSON has to be complete on that line.
        return decodeData(line.mid(5).trimmed());
    }
    return {};
}

// The order matters: the end marker is not JSON and must be taken out before parsing, and errors
// must be recognised before the type is mapped, because an error may arrive inside any named
// event.
V1ChatStreamDecoder::Result V1ChatStreamDecoder::decodeData(const QString &data)
{
    Result result;
    const QString label = m_eventName.value_or(QStringLiteral("?"));
    // Kept for the closing log line in finish, after the event name itself has been cleared.
    m_lastLabel = label;
    logData(label, data);

    if (data == QLatin1String("[DONE]")) {
        // Hands over the id held from chat.start or chat.end, in a chunk without a "type".
        if (m_responseId) {
            result.chunks.append(ChatStreamChunk(json{{"response_id", m_responseId->toStdString()}}));
        }
        result.done = true;
        return result;
    }

    // With false as the second argument, bad input comes back as a discarded value, which is
    // tested next.
    const json object = JsonInput::parse<json>(data.toStdString(), false);
    if (object.is_discarded()) {
        clientLog(QStringLiteral("📥 V1 Parse error: the data is not valid JSON"));
        clientLog(QStringLiteral("📥 V1 SSE raw data: ") + data);
        // The raw text is wrapped as a JSON string because the detector takes JSON. Unreadable
        // data ends the stream only when it is an overflow message; otherwise it is logged and
        // skipped.
        if (LMStudioService::isContextOverflowError(json(data.toStdString()))) {
            result.chunks.append(overflowTextChunk(data));
            result.done = true;
        }
        return result;
    }

    // The event name normally decides. With "event: message.delta" and a payload of type "error",
    // though, the type becomes "error", so the failure is not read as reply text.
    std::optional<QString> type = m_eventName;
    const json &ownType = ErrorText::member(object, "type");
    if (!ownType.is_null()) {
        const QString own = ErrorText::of(ownType);
        // An error keeps its own type even inside a named event.
        if (!m_eventName || saysError(own) || LMStudioService::isContextOverflowError(object)) {
            type = own;
        }
    }

    if (const auto error = LMStudioService::errorChunkFromV1Json(object, type)) {
        m_sawServerError = true;
        result.chunks.append(*error);
        // Some errors leave the stream readable, so done depends on the error found and decoding
        // can continue after it.
        result.done = LMStudioService::_v1ErrorAbortsStream(*error);
        m_eventName.reset();
        return result;
    }
    // Data that is valid JSON but not an object is replaced by an empty one, so "event:
    // message.start" with "[]" still gives its chunk.
    result.chunks = eventChunks(type.value_or(QString()), object.is_object() ? object : Json::emptyObject());
    m_eventName.reset();
    return result;
}

// Maps one event to its chunks and records what the stream has delivered. m_sawOutput is set by
// text, reasoning, tool events and chat.end, but not by loading or prompt progress, since finish
// must tell a reply that began from one that never got past preparation.
QList<ChatStreamChunk> V1ChatStreamDecoder::eventChunks(const QString &type, const json &o)
{
    const std::string t = type.toStdString();
    const auto typed = [&t](std::initializer_list<std::pair<const char *, json>> more) {
        json v{{"type", t}};
        for (const auto &[k, value] : more) {
            v[k] = value;
        }
        return ChatStreamChunk(std::move(v));
    };

    if (type == QLatin1String("chat.start")) {
        const json &id = ErrorText::member(o, "response_id");
        m_sawChatStart = true;
        // An id that is not a string clears the stored one, so an id from an earlier chat.start is
        // not reused.
        m_responseId =
            id.is_string() ? std::optional<QString>(QString::fromStdString(id.get<std::string>())) : std::nullopt;
        return {typed({{"response_id", id.is_string() ? id : json()}})};
    }
    if (type == QLatin1String("model_load.start")) {
        return {typed({{"status", "Loading model..."}})};
    }
    if (type == QLatin1String("model_load.progress")) {
        return {typed({{"progress", valueOf(o, "progress")}, {"status", "Loading model..."}})};
    }
    if (type == QLatin1String("model_load.end")) {
        return {typed({{"status", "Model loaded"}})};
    }
    if (type == QLatin1String("prompt_processing.start")) {
        return {typed({{"status", "Processing..."}})};
    }
    if (type == QLatin1String("prompt_processing.progress")) {
        return {typed({{"progress", valueOf(o, "progress")}, {"status", "Processing prompt..."}})};
    }
    if (type == QLatin1String("prompt_processing.end") || type == QLatin1String("reasoning.start") ||
        type == QLatin1String("reasoning.end") || type == QLatin1String("message.start") ||
        type == QLatin1String("message.end")) {
        return {typed({})};
    }
    if (type == QLatin1String("reasoning.delta") || type == QLatin1String("message.delta") ||
        type == QLatin1String("content.delta")) {
        const json piece = firstOf(o, "delta", "content");
        // A delta without a piece yields nothing and does not count as output.
        if (piece.is_null()) {
            return {};
        }
        m_sawOutput = true;
        // Both message.delta and content.delta end up under "content". These chunks carry the
        // piece alone, with no "type".
        const char *key = type == QLatin1String("reasoning.delta") ? "reasoning" : "content";
        return {ChatStreamChunk(json{{key, piece}})};
    }
    if (type == QLatin1String("tool_call.start")) {
        m_sawOutput = true;
        return {typed({{"tool", firstOf(o, "tool", "tool_name")}, {"provider_info", valueOf(o, "provider_info")}})};
    }
    if (type == QLatin1String("tool_call.name")) {
        m_sawOutput = true;
        // The preference is the reverse of tool_call.start: "tool_name" is tried first here, and
        // "tool" is the fallback.
        return {typed({{"tool", firstOf(o, "tool_name", "tool")}, {"provider_info", valueOf(o, "provider_info")}})};
    }
    if (type == QLatin1String("tool_call.arguments")) {
        m_sawOutput = true;
        return {typed({{"tool", firstOf(o, "tool", "tool_name")},
                       {"arguments", valueOf(o, "arguments")},
                       {"provider_info", valueOf(o, "provider_info")}})};
    }
    if (type == QLatin1String("tool_call.success")) {
        m_sawOutput = true;
        return {typed({{"tool", valueOf(o, "tool")},
                       {"arguments", valueOf(o, "arguments")},
                       {"output", valueOf(o, "output")},
                       {"provider_info", valueOf(o, "provider_info")}})};
    }
    if (type == QLatin1String("tool_call.failure")) {
        m_sawOutput = true;
        return {typed({{"reason", valueOf(o, "reason")}, {"metadata", valueOf(o, "metadata")}})};
    }
    if (type == QLatin1String("tool_calls")) {
        m_sawOutput = true;
        return {ChatStreamChunk(json{{"tool_calls", valueOf(o, "tool_calls")}})};
    }
    if (type == QLatin1String("chat.end")) {
        // Even a reply without text counts as output once it has ended properly, so finish does
        // not report it as cut off. Reading is not ended here; that is left to "[DONE]" or the
        // close of the stream.
        m_sawOutput = true;
        const json &resultValue = ErrorText::member(o, "result");
        const json &result = resultValue.is_object() ? resultValue : Json::emptyObject();
        // The id is looked for in "result", then in the event, and last in what chat.start left
        // behind.
        json id = ErrorText::member(result, "response_id");
        if (id.is_null()) {
            id = ErrorText::member(o, "response_id");
        }
        if (id.is_null() && m_responseId) {
            id = m_responseId->toStdString();
        }
        json usage = ErrorText::member(result, "stats");
        if (usage.is_null()) {
            usage = ErrorText::member(o, "stats");
        }
        if (usage.is_null()) {
            usage = ErrorText::member(o, "usage");
        }
        // Whatever source was chosen, anything but an object becomes null, so "usage" is either an
        // object or null.
        if (!usage.is_object()) {
            usage = nullptr;
        }
        // Stored again so that a "[DONE]" after this event repeats the id sent here.
        m_responseId = id.is_null() ? std::nullopt : std::optional<QString>(ErrorText::of(id));
        clientLog(QStringLiteral("📡 V1 chat.end: result keys=") +
                  (resultValue.is_object() ? keysOf(result) : QStringLiteral("NO RESULT")) +
                  QStringLiteral(", result.response_id=") + ErrorText::memberText(result, "response_id") +
                  QStringLiteral(", response_id=") + ErrorText::memberText(o, "response_id") +
                  QStringLiteral(", stats keys=") + (usage.is_object() ? keysOf(usage) : QStringLiteral("NULL")));
        json v{{"type", "chat.end"}, {"response_id", id}, {"usage", usage}};
        const json &output = ErrorText::member(result, "output");
        // The key is left out when there is no output, unlike "response_id" and "usage", which are
        // present even when null.
        if (!output.is_null()) {
            v["output"] = output;
        }
        return {ChatStreamChunk(std::move(v))};
    }

    // Unknown or untyped events: a bare delta, or an OpenAI-style choice.
    QList<ChatStreamChunk> chunks;
    // One such event can give up to three chunks, in this order: the bare piece, then the
    // reasoning and the content of the first choice.
    const json piece = firstOf(o, "delta", "content");
    if (!piece.is_null()) {
        m_sawOutput = true;
        chunks.append(ChatStreamChunk(json{{"content", piece}}));
    }
    const json &choices = ErrorText::member(o, "choices");
    if (choices.is_array() && !choices.empty()) {
        const json &delta = ErrorText::member(choices.front(), "delta");
        if (delta.is_object()) {
            if (const auto reasoning = _reasoningFromDelta(delta)) {
                chunks.append(ChatStreamChunk::reasoning(*reasoning));
            }
            const json &content = ErrorText::member(delta, "content");
            if (!content.is_null()) {
                chunks.append(ChatStreamChunk(json{{"content", content}}));
            }
        }
    }
    return chunks;
}

// Handles what remained in the buffer when the stream closed. Lines that look like stream fields
// go through decodeLine and share its event name; other text is examined only for errors. Chunks
// gathered before a line that ends the stream are still returned, and the lines after it are
// dropped.
V1ChatStreamDecoder::Result V1ChatStreamDecoder::decodeLeftover(const QString &text)
{
    Result result;
    if (text.trimmed().isEmpty()) {
        return result;
    }
    clientLog(QStringLiteral("📥 V1 SSE leftover (no trailing newline): ") + cutUtf16Safe(text, kLoggedDataMax));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (line.startsWith(QLatin1String("event:")) || line.startsWith(QLatin1String("data:")) ||
            line.startsWith(QLatin1Char(':'))) {
            Result r = decodeLine(line);
            result.chunks.append(r.chunks);
            if (r.done) {
                result.done = true;
                return result;
            }
            continue;
        }
        // Bare text, such as an error body written after the events.
        const json object = JsonInput::parse<json>(trimmed.toStdString(), false);
        if (object.is_discarded()) {
            clientLog(QStringLiteral("📥 V1 leftover parse error: the text is not valid JSON"));
            // Plain text that reads as an overflow ends the stream; other unreadable text is
            // skipped so the following lines still get their turn.
            if (LMStudioService::isContextOverflowError(json(trimmed.toStdString()))) {
                result.chunks.append(overflowTextChunk(trimmed));
                result.done = true;
                return result;
            }
            continue;
        }
        // A pending event name comes first, and the object's own "type" is used only without one.
        std::optional<QString> type = m_eventName;
        if (!type && !ErrorText::member(object, "type").is_null()) {
            type = ErrorText::memberText(object, "type");
        }
        if (const auto error = LMStudioService::errorChunkFromV1Json(object, type)) {
            m_sawServerError = true;
            result.chunks.append(*error);
            if (LMStudioService::_v1ErrorAbortsStream(*error)) {
                result.done = true;
                return result;
            }
            continue;
        }
        // JSON that is not an error is logged and produces no chunk.
        LMStudioService::_debugPrintExactLmStudioError(QStringLiteral("V1 SSE leftover JSON"), &object);
    }
    return result;
}

// Call it after the last line and any leftover have been decoded, since it reads the flags those
// steps set. The leftover length serves the log line alone, while the context size goes into the
// chunk.
QList<ChatStreamChunk> V1ChatStreamDecoder::finish(qint64 contextSize, qsizetype leftoverLength) const
{
    const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    clientLog(QStringLiteral("📡 V1 SSE stream closed (lastEvent=") + m_lastLabel.value_or(QStringLiteral("none")) +
              QStringLiteral(", leftover=") + QString::number(leftoverLength) + QStringLiteral(", sawChatStart=") +
              flag(m_sawChatStart) + QStringLiteral(", sawOutput=") + flag(m_sawOutput) +
              QStringLiteral(", sawServerError=") + flag(m_sawServerError) + QStringLiteral(")"));
    // Only a stream that started and then closed silently is reported. chat.start followed by
    // prompt progress gives the chunk; one message.delta with text, or an error already passed on,
    // gives an empty list.
    if (!m_sawChatStart || m_sawOutput || m_sawServerError) {
        return {};
    }
    const ChatStreamChunk chunk = LMStudioService::streamClosedAfterChatStartChunk(contextSize);
    LMStudioService::_debugPrintExactLmStudioError(QStringLiteral("V1 SSE closed after chat.start"), &chunk.values());
    return {chunk};
}
