/*
 * Turns the JSON a chat server streams into changes on one ReplySession and into answer, reasoning
 * and error texts. Typed events go through applyLmStudioEvent one at a time in arrival order,
 * because reasoning blocks build on what earlier events left in the session. The finished output
 * list goes through chatEndText, which gathers text from several possible keys and then drops
 * repeats. Members that are absent or of an unexpected type mostly read as empty text or null, so
 * an odd event costs a detail of the status line, not the reply.
 */
#include "providers/chat/ReplyStreamHelpers.h"

#include "models/ChatStreamChunk.h"
#include "providers/chat/ReplySession.h"
#include "utils/Timestamp.h"

#include "services/analytics/AnalyticsService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "tools/SearchResultLog.h"
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

// A string gives its bare content, without the quotes dump would add; other values come out as
// compact JSON, and null as the empty text.
QString chunkValueText(const json &v)
{
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

// A member read leniently, as servers send what they like: the text of a
// string member, else the empty text (another type counts as absent).
QString memberString(const json &object, const char *key)
{
    if (!object.is_object()) return QString();
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The result refers either into the given object or to one shared null, so it must not be used
// after that object is gone. Lookups can be chained without checks: a missing provider_info gives
// null, and memberString on null gives the empty text.
const json &memberValue(const json &object, const char *key)
{
    static const json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it != object.end() ? *it : none;
}

// The text segments of one output value: strings (trimmed), lists walked in
// order, maps through the keys that carry text.
void collectTextSegments(const json &value, QStringList &out)
{
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (!text.isEmpty()) out.append(text);
    } else if (value.is_array()) {
        for (const json &element : value)
            collectTextSegments(element, out);
    } else if (value.is_object()) {
        // Every listed key is followed, not just the first one present, and the list sets the
        // order of the text. An object with the same sentence under text and content adds it
        // twice; joinUniqueSegments later drops the second copy. Numbers, booleans and unlisted
        // keys add nothing.
        for (const char *key : {"text", "content", "delta", "output_text", "value", "message", "parts", "items"}) {
            const auto it = value.find(key);
            if (it != value.end()) collectTextSegments(*it, out);
        }
    }
}

// The segments without repeats (the first kept, in order), an empty line apart.
QString joinUniqueSegments(const QStringList &segments)
{
    // Only segments that are equal as a whole count as repeats: A, B, A becomes A and B, while a
    // segment that is merely part of a longer one stays.
    QStringList unique;
    for (const QString &segment : segments)
        if (!unique.contains(segment)) unique.append(segment);
    return unique.join(QStringLiteral("\n\n")).trimmed();
}

// Nullopt covers both a missing member and one that is not a JSON number, so the string "0.5"
// counts as no value.
std::optional<double> chunkNumber(const ChatStreamChunk &chunk, const char *key)
{
    const json &values = chunk.values();
    const auto it = values.find(key);
    if (it == values.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

} // namespace

namespace ReplyStreamHelpers
{

QString chunkErrorText(const ChatStreamChunk &chunk)
{
    const json &values = chunk.values();
    // Without an error member the whole chunk is taken as the error, so a message at the top level
    // is still found.
    const json &error = values.contains("error") ? values.at("error") : values;
    QString fallback;
    if (error.is_string()) {
        fallback = QString::fromStdString(error.get<std::string>());
    } else if (!error.is_null()) {
        fallback = QString::fromStdString(error.dump());
    }
    // The raw error serves as the text when no message can be extracted from it. If that is empty
    // too, as with a null error, the fixed text keeps the failure from being blank.
    QString text = ReasoningSupportService::extractMessage(error).value_or(fallback);
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    return text;
}

void throwChunkError(const ChatStreamChunk &chunk)
{
    throw std::runtime_error(chunkErrorText(chunk).toStdString());
}

// Sorts the items by type into an answer list and a reasoning list, keeping their order. An output
// that is not an array gives an empty answer, and reasoning stays nullopt when there was none or
// it is not shown.
ChatEndText chatEndText(const json &output, bool showReasoning)
{
    ChatEndText out;
    if (!output.is_array()) return out;
    QStringList message;
    QStringList reasoning;
    for (const json &item : output) {
        if (!item.is_object()) continue;
        // The tool calls LM Studio ran are traced on their own, never the answer.
        const QString type = memberString(item, "type").toLower();
        if (type.startsWith(QLatin1String("tool")) || type.contains(QLatin1String("function_call")) ||
            type.contains(QLatin1String("mcp"))) {
            continue;
        }
        // An item without a type has the empty type here, so its text counts as part of the
        // answer.
        const bool isReasoning = type.contains(QLatin1String("reason"));
        if (isReasoning && !showReasoning) continue;
        QStringList &segments = isReasoning ? reasoning : message;
        // The size before the call tells whether content gave any text. The other keys are read
        // only if it gave none: a content of blanks is trimmed to nothing, so the item's text
        // member is used instead.
        const qsizetype before = segments.size();
        collectTextSegments(memberValue(item, "content"), segments);
        if (segments.size() == before) {
            for (const char *key : {"text", "delta", "message"})
                collectTextSegments(memberValue(item, key), segments);
        }
    }
    out.message = joinUniqueSegments(message);
    if (const QString joined = joinUniqueSegments(reasoning); !joined.isEmpty()) out.reasoning = joined;
    return out;
}

// Each branch sets only the fields its event changes; the others carry over from earlier events.
bool applyLmStudioEvent(ReplySession &reply, const QString &type, const ChatStreamChunk &chunk, bool showReasoning,
                        const Timestamp &now)
{
    if (type == QLatin1String("chat.start")) {
        reply.setStatus(QStringLiteral("Starting chat..."));
    } else if (type == QLatin1String("model_load.start")) {
        reply.setStatus(QStringLiteral("Loading model..."));
        reply.progress = 0.0;
        reply.isModelLoading = true;
        reply.modelLoadingProgress = 0.0;
    } else if (type == QLatin1String("model_load.progress")) {
        // An event without a numeric progress clears both values, so no old percentage stays on
        // screen. A fraction of 0.42 shows as 42%.
        const std::optional<double> p = chunkNumber(chunk, "progress");
        reply.progress = p;
        reply.modelLoadingProgress = p;
        reply.setStatus(p ? QStringLiteral("Loading model... %1%").arg(qRound(*p * 100))
                          : QStringLiteral("Loading model..."));
    } else if (type == QLatin1String("model_load.end")) {
        const std::optional<double> seconds = chunkNumber(chunk, "load_time_seconds");
        reply.setStatus(seconds ? QStringLiteral("Model loaded in %1s").arg(*seconds, 0, 'f', 1)
                                : QStringLiteral("Model loaded"));
        reply.progress = 1.0;
        reply.isModelLoading = false;
        reply.modelLoadingProgress.reset();
    } else if (type == QLatin1String("prompt_processing.start")) {
        // Loading state is cleared here as well, so a stream that sent no model_load.end does not
        // still count as loading while the prompt is processed.
        reply.isModelLoading = false;
        reply.modelLoadingProgress.reset();
        reply.setStatus(QStringLiteral("Processing prompt..."));
        reply.progress = 0.0;
    } else if (type == QLatin1String("prompt_processing.progress")) {
        reply.setStatus(QStringLiteral("Processing prompt..."));
        reply.progress = chunkNumber(chunk, "progress");
    } else if (type == QLatin1String("prompt_processing.end")) {
        reply.setStatus(QStringLiteral("Generating response..."));
        // Progress becomes absent here, whereas the end of a model load leaves it at 1.0.
        reply.progress.reset();
    } else if (type == QLatin1String("reasoning.start")) {
        // A later block (after a tool call) goes on from what was reasoned
        // before; the thinking time runs from the first block on.
        reply.inReasoningMode = true;
        // The empty text, unlike nullopt, records that a block has begun. A second block after "a"
        // goes on from "a" and an empty line; if the earlier text is still empty, no separator is
        // added.
        if (!reply.reasoning()) {
            reply.setReasoning(QString());
        } else if (!reply.reasoning()->isEmpty()) {
            reply.setReasoning(*reply.reasoning() + QStringLiteral("\n\n"));
        }
        if (!reply.streamStartAt) reply.streamStartAt = now;
        // With hidden reasoning the previous status stays, so the status line does not reveal a
        // thinking phase.
        if (showReasoning) reply.setStatus(QStringLiteral("Thinking..."));
    } else if (type == QLatin1String("reasoning.end")) {
        reply.inReasoningMode = false;
        // Overwritten at each block's end while the start time is kept: blocks from 0 to 5 s and
        // from 9 to 12 s give a span of 12 s, including the tool call between them.
        reply.thinkingEndAt = now;
        if (showReasoning) reply.setStatus(QStringLiteral("Writing response..."));
    } else if (type == QLatin1String("tool_call.start")) {
        const QString tool = memberString(chunk.values(), "tool");
        const json &info = memberValue(chunk.values(), "provider_info");
        const QString kind = memberString(info, "type");
        const auto orDefault = [](const QString &text, const char *fallback) {
            return text.isEmpty() ? QString::fromLatin1(fallback) : text;
        };
        // The tool name is tested before the provider, so a web_search run by a plug-in still
        // shows as a web search.
        if (tool == QLatin1String("web_search")) {
            reply.setStatus(QStringLiteral("🔍 Searching the web..."));
        } else if (kind == QLatin1String("ephemeral_mcp")) {
            reply.setStatus(QStringLiteral("🔧 ") + orDefault(memberString(info, "server_label"), "MCP") +
                            QStringLiteral(": ") + tool);
        } else if (kind == QLatin1String("plugin")) {
            reply.setStatus(QStringLiteral("🔌 ") + orDefault(memberString(info, "plugin_id"), "Plugin") +
                            QStringLiteral(": ") + tool);
        } else {
            reply.setStatus(QStringLiteral("🔧 Calling tool: ") + tool);
        }
    } else if (type == QLatin1String("tool_call.arguments")) {
        const json &args = memberValue(chunk.values(), "arguments");
        // Null arguments match neither branch and leave the status from tool_call.start, but the
        // event still counts as handled.
        if (args.is_object() && args.contains("query")) {
            reply.setStatus(QStringLiteral("🔍 Searching: \"") + chunkValueText(args.at("query")) + QLatin1Char('"'));
        } else if (!args.is_null()) {
            reply.setStatus(QStringLiteral("🔧 Running ") + memberString(chunk.values(), "tool") +
                            QStringLiteral("..."));
        }
    } else if (type == QLatin1String("tool_call.success")) {
        const QString tool = memberString(chunk.values(), "tool");
        if (tool == QLatin1String("web_search") || tool == QLatin1String("read_url")) {
            const json &args = memberValue(chunk.values(), "arguments");
            QString query = memberString(args, "query");
            // A call without a query text, such as a page read, is logged under its url.
            if (query.isEmpty()) query = memberString(args, "url");
            const json &output = memberValue(chunk.values(), "output");
            SearchResultLog::logToolOutput(output.is_string()
                                               ? chunkValueText(output)
                                               : (output.is_null() ? QString() : QString::fromStdString(output.dump())),
                                           query, tool);
        }
        reply.setStatus(QStringLiteral("✓ ") + tool + QStringLiteral(" completed"));
        // Use is counted only on success; the failure branch records nothing.
        AnalyticsService::instance().recordToolUse(tool);
    } else if (type == QLatin1String("tool_call.failure")) {
        const json &meta = memberValue(chunk.values(), "metadata");
        const QString kind = memberString(meta, "type");
        if (kind == QLatin1String("invalid_name")) {
            reply.setStatus(QStringLiteral("⚠️ Tool not found: ") + memberString(meta, "tool_name"));
        } else if (kind == QLatin1String("invalid_arguments")) {
            reply.setStatus(QStringLiteral("⚠️ Invalid arguments for tool"));
        } else {
            const QString reason = memberString(chunk.values(), "reason");
            reply.setStatus(QStringLiteral("⚠️ Tool error: ") +
                            (reason.isEmpty() ? QStringLiteral("Unknown") : reason));
        }
    } else if (type == QLatin1String("message.start")) {
        reply.setStatus(QStringLiteral("Writing response..."));
    } else if (type == QLatin1String("message.end")) {
        reply.setStatus(QStringLiteral("Complete"));
    } else {
        // The reply is untouched at this point, so the caller can handle the event itself after
        // getting false.
        return false;
    }
    return true;
}

QString withReasoningTags(const QString &answer, const std::optional<QString> &reasoning, bool showReasoning)
{
    // Empty reasoning counts as none, so a block that began but brought no text adds no empty pair
    // of tags.
    if (!showReasoning || !reasoning || reasoning->isEmpty()) return answer;
    return QStringLiteral("<think>") + *reasoning + QStringLiteral("</think>\n") + answer;
}

} // namespace ReplyStreamHelpers
