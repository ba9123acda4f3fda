#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// An MCP plug-in installed in the model server, named by a request, with its switch.
struct IntegratedMcpConfig {
    QString name;
    bool enabled = true;

    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<bool> enabled = std::nullopt;
    };
    IntegratedMcpConfig copyWith(const Changes &changes) const
    {
        return {changes.name.value_or(name), changes.enabled.value_or(enabled)};
    }

    // Exactly "name" and "enabled".
    nlohmann::ordered_json toJson() const;
    // The plug-in as an LM Studio chat integration: {"type": "plugin", "id": "mcp/<name>"}.
    nlohmann::ordered_json toApiFormat() const;
    // "name" must be a text; "enabled" is an optional boolean, true when absent or null.
    static IntegratedMcpConfig fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const IntegratedMcpConfig &, const IntegratedMcpConfig &) = default;
};
