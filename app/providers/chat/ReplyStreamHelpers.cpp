#include "providers/chat/ReplyStreamHelpers.h"

#include "models/ChatStreamChunk.h"
#include "providers/chat/ReplySession.h"
#include "utils/Timestamp.h"

#include "premium/AnalyticsService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

QString chunkValueText(const json &v)
{
    if (v.is_null()) return QString();
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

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
    const json &error = values.contains("error") ? values.at("error") : values;
    QString fallback;
    if (error.is_string()) {
        fallback = QString::fromStdString(error.get<std::string>());
    } else if (!error.is_null()) {
        fallback = QString::fromStdString(error.dump());
    }
    QString text = ReasoningSupportService::extractMessage(error).value_or(fallback);
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    return text;
}

void throwChunkError(const ChatStreamChunk &chunk)
{
    throw std::runtime_error(chunkErrorText(chunk).toStdString());
}

ChatEndText chatEndText(const json &output, bool showReasoning)
{
    ChatEndText out;
    if (!output.is_array()) return out;
    for (const json &item : output) {
        if (!item.is_object()) continue;
        const std::string type = item.value("type", std::string());
        const auto content = item.find("content");
        if (content == item.end() || !content->is_string()) continue;
        const QString text = QString::fromStdString(content->get<std::string>());
        if (type == "message") {
            out.message += text;
        } else if (type == "reasoning" && showReasoning) {
            out.reasoning = out.reasoning.value_or(QString()) + text;
        }
    }
    return out;
}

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
        reply.isModelLoading = false;
        reply.modelLoadingProgress.reset();
        reply.setStatus(QStringLiteral("Processing prompt..."));
        reply.progress = 0.0;
    } else if (type == QLatin1String("prompt_processing.progress")) {
        reply.setStatus(QStringLiteral("Processing prompt..."));
        reply.progress = chunkNumber(chunk, "progress");
    } else if (type == QLatin1String("prompt_processing.end")) {
        reply.setStatus(QStringLiteral("Generating response..."));
        reply.progress.reset();
    } else if (type == QLatin1String("reasoning.start")) {
        reply.inReasoningMode = true;
        reply.setReasoning(QString());
        reply.streamStartAt = now;
        if (showReasoning) reply.setStatus(QStringLiteral("Thinking..."));
    } else if (type == QLatin1String("reasoning.end")) {
        reply.inReasoningMode = false;
        reply.thinkingEndAt = now;
        if (showReasoning) reply.setStatus(QStringLiteral("Writing response..."));
    } else if (type == QLatin1String("tool_call.start")) {
        const QString tool = chunk.text("tool");
        const json info = chunk.values().value("provider_info", json::object());
        const std::string kind = info.is_object() ? info.value("type", std::string()) : std::string();
        if (tool == QLatin1String("web_search")) {
            reply.setStatus(QStringLiteral("🔍 Searching the web..."));
        } else if (kind == "ephemeral_mcp") {
            reply.setStatus(QStringLiteral("🔧 ") + QString::fromStdString(info.value("server_label", "MCP")) +
                            QStringLiteral(": ") + tool);
        } else if (kind == "plugin") {
            reply.setStatus(QStringLiteral("🔌 ") + QString::fromStdString(info.value("plugin_id", "Plugin")) +
                            QStringLiteral(": ") + tool);
        } else {
            reply.setStatus(QStringLiteral("🔧 Calling tool: ") + tool);
        }
    } else if (type == QLatin1String("tool_call.arguments")) {
        const json args = chunk.values().value("arguments", json());
        if (args.is_object() && args.contains("query")) {
            reply.setStatus(QStringLiteral("🔍 Searching: \"") + chunkValueText(args.at("query")) + QLatin1Char('"'));
        } else if (!args.is_null()) {
            reply.setStatus(QStringLiteral("🔧 Running ") + chunk.text("tool") + QStringLiteral("..."));
        }
    } else if (type == QLatin1String("tool_call.success")) {
        reply.setStatus(QStringLiteral("✓ ") + chunk.text("tool") + QStringLiteral(" completed"));
        AnalyticsService::instance().recordToolUse(chunk.text("tool"));
    } else if (type == QLatin1String("tool_call.failure")) {
        const json meta = chunk.values().value("metadata", json::object());
        const std::string kind = meta.is_object() ? meta.value("type", std::string()) : std::string();
        if (kind == "invalid_name") {
            reply.setStatus(QStringLiteral("⚠️ Tool not found: ") +
                            chunkValueText(meta.value("tool_name", json())));
        } else if (kind == "invalid_arguments") {
            reply.setStatus(QStringLiteral("⚠️ Invalid arguments for tool"));
        } else {
            const QString reason = chunk.text("reason");
            reply.setStatus(QStringLiteral("⚠️ Tool error: ") +
                            (reason.isEmpty() ? QStringLiteral("Unknown") : reason));
        }
    } else if (type == QLatin1String("message.start")) {
        reply.setStatus(QStringLiteral("Writing response..."));
    } else if (type == QLatin1String("message.end")) {
        reply.setStatus(QStringLiteral("Complete"));
    } else {
        return false;
    }
    return true;
}

QString withReasoningTags(const QString &answer, const std::optional<QString> &reasoning, bool showReasoning)
{
    if (!showReasoning || !reasoning || reasoning->isEmpty()) return answer;
    return QStringLiteral("<think>") + *reasoning + QStringLiteral("</think>\n") + answer;
}

} // namespace ReplyStreamHelpers
