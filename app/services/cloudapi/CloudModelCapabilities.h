#pragma once

#include "models/CloudApiType.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

// Capability flags read from the many shapes servers describe models in, with
// name patterns per provider type where the server says nothing.
namespace CloudModelCapabilities
{

struct Flags {
    bool vision = false;
    bool thinking = false;
    bool tools = false;
};

Flags capabilitiesFromOmlxStatus(const nlohmann::ordered_json &entry);
bool modelTypeLooksVision(const QString &text);
bool engineTypeLooksVision(const QString &text);
// `lowerId` already lower-cased.
bool heuristicSupportsVision(const QString &lowerId);

bool detectVision(CloudApiType type, const QString &id, const nlohmann::ordered_json &entry);
bool detectTools(CloudApiType type, const QString &id, const nlohmann::ordered_json &entry);
bool detectThinking(CloudApiType type, const QString &id, const nlohmann::ordered_json &entry);
bool visionHeuristic(CloudApiType type, const QString &id);
bool toolsHeuristic(CloudApiType type, const QString &id);

} // namespace CloudModelCapabilities
