#pragma once

#include "models/OrderedMap.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// A user MCP server reached by URL. `authorization` and `headers` carry credentials.
struct McpServerConfig {
    QString label;
    QString url;
    std::optional<QString> authorization;
    std::optional<TextMap> headers;

    // "label" and "url" always; "authorization" and "headers" only when set.
    nlohmann::ordered_json toJson() const;
    // The server as an LM Studio chat integration: {"type": "ephemeral_mcp",
    // "server_label", "server_url"} plus "headers" ("Authorization" first, then
    // the extra headers) when there are any.
    nlohmann::ordered_json toApiFormat() const;
    // Throws JsonFormatError on a missing label/url or a value of the wrong type.
    static McpServerConfig fromJson(const nlohmann::ordered_json &json);

    friend bool operator==(const McpServerConfig &, const McpServerConfig &) = default;
};
