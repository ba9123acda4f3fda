#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// A transport failure: the server cannot be reached at all.
class ServerUnreachableError
{
public:
    static bool matches(const nlohmann::ordered_json &error);
    static bool matches(const QString &text);
};
