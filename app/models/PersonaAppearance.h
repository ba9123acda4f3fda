#pragma once

#include "models/SystemPrompt.h"

#include <QString>

#include <optional>

struct AppSettings;
class JsonObject;

// Which persona a conversation shows, and the two values it is drawn with.
struct PersonaAppearance {
    std::optional<QString> avatarPath;
    std::optional<qint64> color;

    // A chat with a settings map uses only its "systemPromptId" (never the
    // global selection); without a map (a chat not made yet) the selected
    // persona. The built-in default and unknown ids give none; a persona with
    // neither avatar nor colour gives none.
    static std::optional<PersonaAppearance> resolve(const JsonObject *chatSettings, const AppSettings &settings);
    // The persona the same rule finds, whatever its avatar and colour.
    static std::optional<SystemPrompt> boundPersona(const JsonObject *chatSettings, const AppSettings &settings);

    // Whether a stored avatar path is one of the shipped pack pictures (shown whole).
    static bool isPackAvatar(const std::optional<QString> &avatarPath);

    bool operator==(const PersonaAppearance &) const = default;
};
