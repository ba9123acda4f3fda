#pragma once

#include "utils/NetworkIssue.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The network preflight refused a request before sending it; its texts are
// parsed back when they return as stored errors.
class NetworkPreflightError
{
public:
    static bool matches(const nlohmann::ordered_json &error);
    static bool matches(const QString &text);
    static std::optional<NetworkIssue> parse(const nlohmann::ordered_json &error);
    static std::optional<NetworkIssue> parse(const QString &text);
    static QString needsWifiMessage(const QString &backendName, const QString &host);
    static QString lostWifiMessage(const QString &backendName);
    static QString offlineMessage();
};
