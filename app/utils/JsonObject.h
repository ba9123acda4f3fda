#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string_view>

// An immutable JSON object shared by every copy of the record that holds it (a
// per-chat option map, for instance). Copies cost a reference count; a change
// builds a new JsonObject from an edited copy of json().
class JsonObject
{
public:
    // An empty object.
    JsonObject();
    // Throws std::invalid_argument when the value is not a JSON object.
    explicit JsonObject(nlohmann::ordered_json value);

    const nlohmann::ordered_json &json() const { return *m_value; }
    bool isEmpty() const;
    bool contains(std::string_view key) const;
    // The value under key, or nullptr when the key is missing.
    const nlohmann::ordered_json *find(std::string_view key) const;

    friend bool operator==(const JsonObject &a, const JsonObject &b);

private:
    std::shared_ptr<const nlohmann::ordered_json> m_value;
};
