#pragma once

#include "models/ParamPreset.h"
#include "utils/Timestamp.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// FIXME: stand-in until the shared records land; replaced by their version on merge.
// Only the fields the settings code touches; the full record comes with the records branch.
struct SystemPrompt {
    QString id;
    QString name;
    QString content;
    Timestamp createdAt;
    Timestamp updatedAt;
    std::optional<QString> avatarPath;
    std::optional<QString> greeting;
    bool useCustomParams = false;
    std::optional<ParamPreset> customParams;

    friend bool operator==(const SystemPrompt &, const SystemPrompt &) = default;

    bool isPersona() const { return avatarPath.has_value() || greeting.has_value(); }

    static SystemPrompt fromJson(const nlohmann::ordered_json &json);
    nlohmann::ordered_json toJson() const;
};
