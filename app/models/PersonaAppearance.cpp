/*
 * Finds the persona bound to a conversation and reduces it to its avatar and colour. resolve
 * builds on boundPersona, which gets an id from the chat's map or the global selection and
 * searches the saved prompts for it.
 */
#include "models/PersonaAppearance.h"

#include "models/AppSettings.h"
#include "utils/JsonObject.h"

#include <nlohmann/json.hpp>

namespace
{

std::optional<QString> appearancePersonaId(const JsonObject *chatSettings, const AppSettings &settings)
{
    if (!chatSettings) return settings.selectedSystemPromptId;
    const nlohmann::ordered_json *value = chatSettings->find("systemPromptId");
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    // Another type is compared by its text form.
    return QString::fromStdString(value->dump());
}

} // namespace

std::optional<SystemPrompt> PersonaAppearance::boundPersona(const JsonObject *chatSettings, const AppSettings &settings)
{
    if (!settings.savedSystemPrompts || settings.savedSystemPrompts->isEmpty()) return std::nullopt;
    const std::optional<QString> id = appearancePersonaId(chatSettings, settings);
    // Checked before the search, so a saved prompt carrying the built-in id is not returned
    // either.
    if (!id || id->isEmpty() || *id == QLatin1String("builtin_persona_default")) return std::nullopt;
    for (const SystemPrompt &prompt : *settings.savedSystemPrompts)
        if (prompt.id == *id) return prompt;
    return std::nullopt;
}

std::optional<PersonaAppearance> PersonaAppearance::resolve(const JsonObject *chatSettings, const AppSettings &settings)
{
    const std::optional<SystemPrompt> persona = boundPersona(chatSettings, settings);
    // One of the two values is enough. Presence is tested, so a colour of 0 still counts.
    if (!persona || (!persona->avatarPath && !persona->color)) return std::nullopt;
    return PersonaAppearance{persona->avatarPath, persona->color};
}

bool PersonaAppearance::isPackAvatar(const std::optional<QString> &avatarPath)
{
    // Matches anywhere in the path, so a leading directory does not matter.
    return avatarPath && (avatarPath->contains(QLatin1String("persona_pack_")) ||
                          avatarPath->contains(QLatin1String("assets/images/persona_pack")));
}
