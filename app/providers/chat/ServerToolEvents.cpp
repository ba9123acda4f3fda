/*
 * Builds the trace and result texts of server-run tool calls from JSON whose members may be
 * missing or of another type.
 */
#include "providers/chat/ServerToolEvents.h"

#include "tools/SearchResultLog.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace ServerToolEvents
{

QString sourceLabel(const json &providerInfo)
{
    // Every way out gives a non-empty label, so a trace never ends in a bare "@": a plug-in
    // without an id is called "Plugin".
    if (!providerInfo.is_object()) return QStringLiteral("MCP");
    const auto text = [&providerInfo](const char *key) {
        const auto it = providerInfo.find(key);
        return it != providerInfo.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const QString type = text("type");
    if (type == QLatin1String("ephemeral_mcp")) {
        const QString label = text("server_label");
        return label.isEmpty() ? QStringLiteral("MCP") : label;
    }
    if (type == QLatin1String("plugin")) {
        const QString id = text("plugin_id");
        return id.isEmpty() ? QStringLiteral("Plugin") : id;
    }
    return QStringLiteral("MCP");
}

QString callTrace(const QString &tool, const QString &source)
{
    return QStringLiteral("🔧 MCP call: ") + tool + QLatin1Char('@') + source;
}

QString outputText(const json &output)
{
    if (output.is_null()) return QString();
    if (output.is_string()) return QString::fromStdString(output.get<std::string>());
    return QString::fromStdString(output.dump());
}

QString resultRecord(const QString &tool, const json &output)
{
    // The cap applies to the extracted plain text, not the raw output. A text of 30,000 units
    // keeps its first 24,000, followed by a line break and an ellipsis that come on top of the
    // cap.
    QString text = SearchResultLog::extractPlainText(outputText(output));
    if (text.size() > kMaxResultChars) text = text.left(kMaxResultChars) + QStringLiteral("\n…");
    return QStringLiteral("✅ MCP result (") + tool + QStringLiteral("): ") + text;
}

} // namespace ServerToolEvents
