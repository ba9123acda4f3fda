#include "utils/ChatListAutoScroll.h"

#include <cmath>

namespace ChatListAutoScroll
{

bool isPinnedToLatest(double offset)
{
    if (std::isnan(offset)) return false;
    return std::abs(offset) <= kPinnedTolerance;
}

bool shouldRepinToLatest(bool autoScroll, bool userScrolledAway, double offset)
{
    if (!autoScroll || userScrolledAway) return false;
    return !isPinnedToLatest(offset);
}

double holdViewShift(bool autoScroll, bool sameMessageCount, bool busy, double maxExtent, double offset,
                     double previousMaxExtent, double previousOffset)
{
    if (autoScroll || !busy || !sameMessageCount) return 0.0;
    const double growth = maxExtent - previousMaxExtent;
    if (!(growth > kPinnedTolerance)) return 0.0;
    const double moved = std::abs(offset - previousOffset);
    // A NaN difference counts as "not moved".
    if (std::isnan(moved) || moved <= kPinnedTolerance) return growth;
    return 0.0;
}

} // namespace ChatListAutoScroll
