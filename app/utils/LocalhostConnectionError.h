#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// "localhost" named a machine other than the one running the server.
class LocalhostConnectionError
{
public:
    static bool matches(const nlohmann::ordered_json &error, const std::optional<QString> &serverUrl = std::nullopt);
    static bool matches(const QString &text, const std::optional<QString> &serverUrl = std::nullopt);
    static bool isLoopbackHost(const QString &host);
};
