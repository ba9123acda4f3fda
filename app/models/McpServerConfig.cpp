/*
 * Converts a server entry between its stored JSON, its in-memory form and the shape a chat request
 * carries. The stored form keeps the authorization and the headers apart, so toJson and fromJson
 * round-trip them; toApiFormat merges both into one header object and is not meant to be read back
 * by fromJson, whose keys differ.
 */
#include "McpServerConfig.h"

#include "utils/JsonFormatError.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

json McpServerConfig::toJson() const
{
    json j = json::object();
    j["label"] = label.toStdString();
    j["url"] = url.toStdString();
    // Presence decides here, not content: an empty authorization or an empty header map is still
    // written, and reads back as set.
    if (authorization) j["authorization"] = authorization->toStdString();
    if (headers) {
        json h = json::object();
        for (const auto &[k, v] : *headers)
            h[k.toStdString()] = v.toStdString();
        j["headers"] = std::move(h);
    }
    return j;
}

json McpServerConfig::toApiFormat() const
{
    json j = json::object();
    j["type"] = "ephemeral_mcp";
    j["server_label"] = label.toStdString();
    j["server_url"] = url.toStdString();
    json h = json::object();
    // An empty authorization would only yield a blank header, so it is skipped here.
    if (authorization && !authorization->isEmpty()) h["Authorization"] = authorization->toStdString();
    if (headers) {
        // Assigned after the authorization, so an extra header spelled exactly "Authorization"
        // replaces its value but keeps its first place.
        for (const auto &[k, v] : *headers)
            h[k.toStdString()] = v.toStdString();
    }
    if (!h.empty()) j["headers"] = std::move(h);
    return j;
}

McpServerConfig McpServerConfig::fromJson(const json &j)
{
    if (!j.is_object()) throw JsonFormatError("", "expected an object");
    auto requiredText = [&](const char *key) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) throw JsonFormatError(key, "expected a string");
        return QString::fromStdString(it->get<std::string>());
    };
    McpServerConfig c;
    c.label = requiredText("label");
    c.url = requiredText("url");
    // An explicit null counts as absent, the same as a missing key; any other kind that is not a
    // string throws.
    if (auto it = j.find("authorization"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) throw JsonFormatError("authorization", "expected a string");
        c.authorization = QString::fromStdString(it->get<std::string>());
    }
    if (auto it = j.find("headers"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) throw JsonFormatError("headers", "expected an object");
        TextMap headers;
        for (auto h = it->begin(); h != it->end(); ++h) {
            // The error path names the header at fault, for example "headers.X-Id".
            if (!h->is_string()) throw JsonFormatError("headers." + h.key(), "expected a string");
            headers.insert(QString::fromStdString(h.key()), QString::fromStdString(h->get<std::string>()));
        }
        c.headers = std::move(headers);
    }
    return c;
}
