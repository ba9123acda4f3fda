#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// The texts the tool loop makes of the tool calls LM Studio runs itself (its
// MCP integrations and plug-ins), as typed events on its chat API.
namespace ServerToolEvents
{

// Longest tool output kept in a result record, in UTF-16 code units.
inline constexpr qsizetype kMaxResultChars = 24000;

// Who ran a call: an ephemeral MCP server's label, a plug-in's id, else "MCP".
QString sourceLabel(const nlohmann::ordered_json &providerInfo);
// "🔧 MCP call: tool@source"
QString callTrace(const QString &tool, const QString &source);
// A tool's output as text: a string as it is, anything else as JSON ("" for none).
QString outputText(const nlohmann::ordered_json &output);
// "✅ MCP result (tool): " with the output reduced to plain text and capped.
QString resultRecord(const QString &tool, const nlohmann::ordered_json &output);

} // namespace ServerToolEvents
