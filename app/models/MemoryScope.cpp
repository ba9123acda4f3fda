/*
 * Maps memory scopes to their stored names and back, with global as the fallback in both
 * directions.
 */
#include "MemoryScope.h"

#include <nlohmann/json.hpp>

QString memoryScopeName(MemoryScope scope)
{
    switch (scope) {
    case MemoryScope::global:
        return QStringLiteral("global");
    case MemoryScope::private_:
        return QStringLiteral("private");
    case MemoryScope::lore:
        return QStringLiteral("lore");
    }
    return QStringLiteral("global");
}

MemoryScope memoryScopeFromWire(const nlohmann::ordered_json &value)
{
    // Must come first, since get_ref throws on a value that is not a string. The comparisons are
    // case-sensitive: "Private" gives global.
    if (!value.is_string()) return MemoryScope::global;
    const std::string &text = value.get_ref<const std::string &>();
    if (text == "private") return MemoryScope::private_;
    if (text == "lore") return MemoryScope::lore;
    return MemoryScope::global;
}
