#pragma once

#include "models/SystemPrompt.h"
#include "utils/JsonObject.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// A persona that travels whole: its record, its avatar picture and its memories.
// Memory entries are plain objects ("content", "category", "scope", "personaId",
// "createdAt", "updatedAt") so keys a reader does not use travel unchanged.
struct HomeSyncPersona {
    SystemPrompt prompt{};
    std::optional<QString> avatarBase64{};
    std::optional<QString> avatarExt{}; // with its leading point
    QList<JsonObject> memories{};

    nlohmann::ordered_json toJson() const;
    // Throws JsonFormatError when "prompt" is not a readable persona or the
    // avatar fields are neither text nor null.
    static HomeSyncPersona fromJson(const nlohmann::ordered_json &json);
};
