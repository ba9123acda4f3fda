/*
 * Holds one JSON object behind a shared pointer to const, which both constructors leave non-null
 * and the readers dereference without a check. Default-constructed objects all share a single
 * empty value.
 */
#include "JsonObject.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace
{

const std::shared_ptr<const nlohmann::ordered_json> &emptyObject()
{
    static const auto empty = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object());
    return empty;
}

} // namespace

JsonObject::JsonObject() : m_value(emptyObject()) {}

JsonObject::JsonObject(nlohmann::ordered_json value)
{
    if (!value.is_object()) throw std::invalid_argument("JsonObject needs a JSON object");
    m_value = std::make_shared<const nlohmann::ordered_json>(std::move(value));
}

bool JsonObject::isEmpty() const
{
    return m_value->empty();
}

bool JsonObject::contains(std::string_view key) const
{
    return find(key) != nullptr;
}

const nlohmann::ordered_json *JsonObject::find(std::string_view key) const
{
    const auto it = m_value->find(key);
    return it == m_value->end() ? nullptr : &*it;
}

bool operator==(const JsonObject &a, const JsonObject &b)
{
    // Copies share a pointer and compare equal at once. Otherwise member order counts:
    // {"a":1,"b":2} differs from {"b":2,"a":1}.
    return a.m_value == b.m_value || *a.m_value == *b.m_value;
}
