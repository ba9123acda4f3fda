#pragma once

#include <QString>
#include <optional>

struct AppSettings;

// The key under which a model's parameter preset is stored: kind "::" model, or for
// cloud kinds with a known provider, kind "::" provider "::" model.
class ParamPresetKey
{
public:
    // None when the model id is absent or blank. A blank kind counts as "lmStudio";
    // a provider id is only used for cloud kinds.
    static std::optional<QString> build(const QString &providerKind, const std::optional<QString> &modelId,
                                        const std::optional<QString> &cloudProviderId = std::nullopt);
    // The local model id for the on-device kinds, else the selected model; trimmed.
    static std::optional<QString> selectedModelId(const AppSettings &settings);
    static std::optional<QString> fromSettings(const AppSettings &settings,
                                               const std::optional<QString> &cloudProviderId);

    // Ids are used as they are unless they could be mistaken for a separator: an id
    // holding "::" or "%", or starting or ending with ":", is percent-encoded (":" and
    // "%"), so "cloud" + model "p1::gpt" never reads as provider p1 + model gpt.
    static QString escapeComponent(const QString &id);
};
