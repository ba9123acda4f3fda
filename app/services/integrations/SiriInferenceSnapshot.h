#pragma once

#include "models/AppSettings.h"
#include "models/CloudApiProvider.h"
#include "models/HttpHeaders.h"
#include "models/OrderedMap.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Everything a one-shot request to the active network back-end needs, so that
// it can be sent without the settings: the chat-completions URL, the model,
// the headers, the sampling values and, for LM Studio with MCP tools, its
// native chat URL and integrations. Immutable once made; pure to build.
struct SiriInferenceSnapshot {
    std::optional<QString> endpoint;
    std::optional<QString> model;
    HttpHeaders headers;
    double temperature = 0.7;
    qint64 maxTokens = 512;
    std::optional<QString> toolsEndpoint;
    nlohmann::ordered_json integrations = nlohmann::ordered_json::array();

    bool usesTools() const { return toolsEndpoint.has_value() && !integrations.empty(); }

    // The snapshot of the active back-end. On-device kinds (and forceOnDevice)
    // give the default snapshot: they are not reached over HTTP.
    static SiriInferenceSnapshot from(const std::optional<CloudApiProvider> &provider, const AppSettings &settings,
                                      bool forceOnDevice = false);

    // A host that names this machine (an empty one too). LAN addresses do not.
    static bool isLoopbackHost(const std::optional<QString> &host);
    // LM Studio's integration entries for the settings' active MCPs; empty with tool use off.
    static nlohmann::ordered_json mcpIntegrations(const AppSettings &settings);

    // Adds the headers by trimmed name, leaving out empty names and the ones
    // the HTTP client owns (length, encoding, host, connection, expect).
    static void _mergeHeaders(HttpHeaders &target, const HttpHeaders &add);
    static void _mergeHeaders(HttpHeaders &target, const TextMap &add);
    // The base without trailing slashes followed by the path with one leading slash.
    static QString _joinUrl(const QString &base, const QString &path);
};
