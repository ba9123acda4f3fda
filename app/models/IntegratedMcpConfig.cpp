#include "IntegratedMcpConfig.h"

#include "utils/JsonFormatError.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

json IntegratedMcpConfig::toJson() const
{
    json j = json::object();
    j["name"] = name.toStdString();
    j["enabled"] = enabled;
    return j;
}

json IntegratedMcpConfig::toApiFormat() const
{
    return json{{"type", "plugin"}, {"id", "mcp/" + name.toStdString()}};
}

IntegratedMcpConfig IntegratedMcpConfig::fromJson(const json &j)
{
    if (!j.is_object()) throw JsonFormatError("", "expected an object");
    auto n = j.find("name");
    if (n == j.end() || !n->is_string()) throw JsonFormatError("name", "expected a string");
    IntegratedMcpConfig c{QString::fromStdString(n->get<std::string>()), true};
    if (auto e = j.find("enabled"); e != j.end() && !e->is_null()) {
        if (!e->is_boolean()) throw JsonFormatError("enabled", "expected a boolean");
        c.enabled = e->get<bool>();
    }
    return c;
}
