#pragma once

#include "models/AppSettings.h"
#include "models/SystemPrompt.h"

#include <QString>

#include <optional>

// The saved persona or prompt with this id, if any.
inline std::optional<SystemPrompt> savedPrompt(const AppSettings &settings, const QString &id)
{
    if (id.isEmpty() || !settings.savedSystemPrompts) return std::nullopt;
    for (const SystemPrompt &p : *settings.savedSystemPrompts)
        if (p.id == id) return p;
    return std::nullopt;
}
