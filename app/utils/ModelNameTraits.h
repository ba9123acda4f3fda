#pragma once

#include <QString>

#include <optional>

// What a model's id and display name suggest about it, for lists and request
// builders that know nothing more about the model.
namespace ModelNameTraits
{
// Whether the model id (and display name) read like a reasoning model.
bool looksLikeReasoningModel(const QString &modelId, const std::optional<QString> &name = std::nullopt);
// Whether the model id and display name read like a vision model.
bool looksLikeVisionModel(const QString &modelId, const QString &name);
} // namespace ModelNameTraits
