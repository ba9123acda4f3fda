#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// The hidden instructions that ask a model to start its answer with an
// image-prompt tag while image generation is on. Every function leaves a text
// that already carries the marker "[IMAGE_GEN_INSTRUCTION]" unchanged, so
// applying one twice adds nothing. None of them fails.
namespace ImageGenInstructions
{

// The system-prompt instruction on its own (without the leading blank line).
QString systemInstruction();
// The user text followed by the per-turn reminder when `enabled`.
QString appendImageGenTurnReminder(const QString &userText, bool enabled);
// The system text followed by the system instruction when `enabled`.
QString applyImageGenInstructionToSystem(const QString &systemText, bool enabled);
// An input that is a text or a list of content parts, with the reminder added
// to the text or to the first text part; anything else comes back unchanged.
nlohmann::ordered_json withImageGenTurnReminder(const nlohmann::ordered_json &input, bool enabled);

} // namespace ImageGenInstructions
