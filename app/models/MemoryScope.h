#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// Who sees a saved memory: all personas (global), one persona only (private_,
// written "private"; the underscore only dodges the C++ keyword) or a persona's
// in-character notes (lore).
enum class MemoryScope { global, private_, lore };

// "global", "private" or "lore".
QString memoryScopeName(MemoryScope scope);
// "private" and "lore" give their scopes; anything else, null included, gives
// global. Never fails.
MemoryScope memoryScopeFromWire(const nlohmann::ordered_json &value);
