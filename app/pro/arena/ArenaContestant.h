#pragma once

#include <QString>

#include <optional>

// A contestant of the arena. Only the model-name rules that the request
// builders and model lists share live here so far.
class ArenaContestant
{
public:
    // Whether the model id (and display name) read like a reasoning model.
    static bool looksLikeReasoningModel(const QString &modelId, const std::optional<QString> &name = std::nullopt);
    // Whether the model id and display name read like a vision model.
    static bool looksLikeVisionModel(const QString &modelId, const QString &name);
};
