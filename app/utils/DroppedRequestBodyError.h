#pragma once

#include <nlohmann/json_fwd.hpp>

// Recognises a request whose body never reached the model server (a proxy or
// tunnel in front of it dropped it): the server then complains about missing
// "model", "messages" or "instance_id" fields that the app did send.
class DroppedRequestBodyError
{
public:
    DroppedRequestBodyError() = delete;
    // Any value: null, a map (looked into under "error", "message", "error_type"), or text.
    static bool matches(const nlohmann::ordered_json &error);
};
