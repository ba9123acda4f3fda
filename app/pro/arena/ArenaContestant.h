#pragma once

#include <QString>

#include <optional>

// A contestant of the arena. Only the model-name rule that the request
// builders share lives here so far.
class ArenaContestant
{
public:
    // Whether the model id (and display name) read like a reasoning model.
    static bool looksLikeReasoningModel(const QString &modelId, const std::optional<QString> &name = std::nullopt);
};
