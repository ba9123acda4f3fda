#pragma once

#include <optional>

// One field of a record's copy-with: a clear flag empties it and wins over a
// value given for it; a value given replaces it; nothing given keeps it.
template <typename T> void updateOptional(std::optional<T> &field, const std::optional<T> &change, bool clear = false)
{
    if (clear)
        field.reset();
    else if (change)
        field = change;
}
