#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

// A number from outside (a server reply, a file, a stored row) as an integer of
// type Int: a fraction is cut toward zero; NaN, infinities and values the type
// cannot hold give nothing, never a wrapped or undefined result.
template <std::integral Int, typename Number> std::optional<Int> checkedInteger(Number value)
{
    if constexpr (std::floating_point<Number>) {
        if (!std::isfinite(value)) return std::nullopt;
        const long double cut = std::trunc(static_cast<long double>(value));
        // Both limits are powers of two (minus one), exact as long double.
        if (cut < static_cast<long double>(std::numeric_limits<Int>::min()) ||
            cut > static_cast<long double>(std::numeric_limits<Int>::max())) {
            return std::nullopt;
        }
        return static_cast<Int>(cut);
    } else {
        if (!std::in_range<Int>(value)) return std::nullopt;
        return static_cast<Int>(value);
    }
}

// Sum of two counts, nothing when it would overflow.
template <std::integral Int> std::optional<Int> checkedSum(Int a, Int b)
{
    Int sum{};
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}
