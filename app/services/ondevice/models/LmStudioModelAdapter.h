#pragma once

#include "models/PickableModel.h"

#include <QString>

#include <optional>

// A model as a server lists it, as one row of the model browser.
PickableModel mapLmStudioModel(bool isPinned, ModelProviderKind kind, const std::optional<QString> &loadingModelId,
                               const LMStudioModel &model, const std::optional<QString> &selectedModelId);

namespace LmStudioModelAdapter
{
// "Unsloth", "JAN AI" or "oMLX" when the list says so, else "LM Studio".
QString _runtimeLabel(const LMStudioModel &model);
// "MLX", "GGUF", the format upper-cased, or none.
std::optional<QString> _typeLabel(const LMStudioModel &model);
} // namespace LmStudioModelAdapter
