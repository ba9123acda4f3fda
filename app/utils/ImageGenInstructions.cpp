/*
 * Appends hidden image-prompt instructions to a system text, a user text or a JSON message input.
 * The marker that opens both instruction texts doubles as the guard: the append functions look for
 * it and hand back a text that has it. The JSON variant works on a copy, picks the first fitting
 * part and reuses the plain-text function, so the same guard applies there.
 */
#include "ImageGenInstructions.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Both instruction texts must contain this exactly, case included; an instruction without it would
// be added again on every call.
const QLatin1String kMarker("[IMAGE_GEN_INSTRUCTION]");

QString turnReminder()
{
    return QStringLiteral(
        "[IMAGE_GEN_INSTRUCTION] Use any tool you need first (such as web search). Then start your written answer "
        "with [IMG_PROMPT: english comma-separated visual tags], then the answer. Do not mention the tag.");
}

} // namespace

namespace ImageGenInstructions
{

QString systemInstruction()
{
    return QStringLiteral(
        "[IMAGE_GEN_INSTRUCTION] If you need a tool (for example web search), call it first. After any thinking and "
        "tool calls, start your written answer with a single hidden tag [IMG_PROMPT: concise English comma-separated "
        "visual tags], then write your answer. Do not mention this tag to the user.");
}

QString appendImageGenTurnReminder(const QString &userText, bool enabled)
{
    if (!enabled || userText.contains(kMarker)) {
        return userText;
    }
    return userText + QStringLiteral("\n\n") + turnReminder();
}

QString applyImageGenInstructionToSystem(const QString &systemText, bool enabled)
{
    if (!enabled || systemText.contains(kMarker)) {
        return systemText;
    }
    return systemText + QStringLiteral("\n\n") + systemInstruction();
}

json withImageGenTurnReminder(const json &input, bool enabled)
{
    if (!enabled) {
        return input;
    }
    if (input.is_string()) {
        return appendImageGenTurnReminder(QString::fromStdString(input.get<std::string>()), true).toStdString();
    }
    if (!input.is_array()) {
        return input;
    }
    json out = input;
    for (json &part : out) {
        if (!part.is_object()) {
            continue;
        }
        const auto type = part.find("type");
        if (type == part.end() || !type->is_string()) {
            continue;
        }
        const std::string &t = type->get_ref<const std::string &>();
        // Parts of another type, such as an image, are passed over and stay as they are.
        if (t != "text" && t != "input_text" && t != "message") {
            continue;
        }
        const auto textOf = [&part](const char *key) -> std::optional<QString> {
            const auto it = part.find(key);
            if (it == part.end() || !it->is_string()) {
                return std::nullopt;
            }
            return QString::fromStdString(it->get<std::string>());
        };
        // A string under "content" wins over one under "text"; with neither, the reminder is added
        // to an empty text.
        const QString base = textOf("content").value_or(textOf("text").value_or(QString()));
        const std::string withReminder = appendImageGenTurnReminder(base, true).toStdString();
        const bool hasContent = part.contains("content");
        const bool hasText = part.contains("text");
        // Writes to the keys the part already has: {"type":"text","text":"Hi"} gets no "content"
        // key. A part with neither key gains "content".
        if (hasContent || !hasText) {
            part["content"] = withReminder;
        }
        if (hasText) {
            part["text"] = withReminder;
        }
        // Only one part is handled; a fitting part that already carried the marker ends the search
        // too.
        break;
    }
    return out;
}

} // namespace ImageGenInstructions
