#pragma once

// Turning ComfyUI workflows into the prompt graph that "/prompt" takes. Pure
// functions over decoded JSON: they never change their argument and never
// throw on malformed input (what does not fit is skipped; total failure is an
// empty optional). Include from .cpp files only: it pulls in nlohmann/json.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// The editor's canvas save: a map whose "nodes" is a list and which has a
// "links" key, whatever its value.
bool looksLikeComfyUiWorkflow(const nlohmann::ordered_json &value);

// The prompt graph of a canvas save, subgraph instances expanded; none when
// the value is no canvas save or no node survives.
std::optional<nlohmann::ordered_json> convertComfyUiWorkflowToApi(const nlohmann::ordered_json &workflow);

// Decodes text: a canvas save is converted, any other map comes back with its
// keys as text. None for text that does not decode to a map.
std::optional<nlohmann::ordered_json> comfyGraphFromWorkflowText(const QString &text);

// The trimmed text when it decodes to a graph with at least one node that has
// a text "class_type"; the text itself, so a canvas save stays a canvas save.
std::optional<QString> comfyUsableWorkflowText(const QString &text);

namespace ComfyUiJson
{
// An integer read loosely: integers as they are, other numbers truncated,
// text parsed as a decimal integer; none otherwise.
std::optional<std::int64_t> asInt(const nlohmann::ordered_json &value);
// A value as text: text as it is, numbers and booleans in JSON form, null empty.
QString asText(const nlohmann::ordered_json &value);
std::string asStdText(const nlohmann::ordered_json &value);
// A copy whose map keys are all text (ordered_json keys already are), lists
// rebuilt element by element.
nlohmann::ordered_json deepCopy(const nlohmann::ordered_json &value);
} // namespace ComfyUiJson
