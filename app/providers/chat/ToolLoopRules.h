#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

struct AppSettings;

// The pure rules of the client-side tool loop: how tool results are judged,
// how a tool call's arguments and a tool call written as text are read, how
// tool exchanges are rewritten as plain text, and the loop's iteration cap.
namespace ToolLoopRules
{

// The iteration cap of one send: 1000 with unlimited tool calls, unless the
// hosted web search is the active search; 10 otherwise.
int maxIterations(const AppSettings &settings);
// Whether the hosted web search counts as active (its tools flag aside).
bool hostedSearchExempt(const AppSettings &settings);

// The code sandbox the app calls for run_code: the user's address, "" while
// the sandbox switch is off or only MCP tools are wanted.
QString codeSandboxUrl(const AppSettings &settings);
// The user's sandbox address when it is an http(s) URL, else "" (the switch aside).
QString codeSandboxAddress(const AppSettings &settings);

// A tool result that ends the loop after this iteration.
bool isHardToolFailure(const QString &name, const QString &result);
// A page-reading result the model can still answer around.
bool isSoftToolFailure(const QString &name, const QString &result);
// The user text for a hard failure.
QString summarizeToolFailure(const QString &name, const QString &result);
bool isToolsUnsupportedError(const QString &error);

// The arguments of a tool call. Empty text and "{}" give an empty object;
// anything that is not a JSON object gives the reason in `error`.
struct ParsedArguments {
    QString objectText; // the object as compact JSON text ("{}" when empty)
    std::optional<QString> error{};
};
ParsedArguments parseToolArguments(const QString &text);

// "Tool call: name(args)" written by the model as its answer.
struct TextToolCall {
    QString name;
    QString arguments;
};
std::optional<TextToolCall> parseTextToolCall(const QString &text);

// The special end-of-turn tokens some templates leak, removed; then trimmed.
QString stripSpecialTokens(const QString &text);

// The names of the tools in an OpenAI tool list (null: none).
QStringList toolNames(const nlohmann::ordered_json &tools);

// Rewrites tool exchanges as plain user text for a model that cannot read
// them in the tool-call form.
nlohmann::ordered_json plainContextRewrite(const nlohmann::ordered_json &messages);

// The label of a stream chunk for the diagnostics of an iteration: its type,
// "error:" and its error type, or its keys joined by "+".
QString chunkKind(const nlohmann::ordered_json &values);

// "Current date: 2026-01-05, Time: 09:07 (CET)" for the local clock.
QString dateLine();

} // namespace ToolLoopRules
