/*
 * Judges scroll offsets with pure functions that keep no state: the caller holds the "scrolled
 * away" flag, passes it in and stores what comes back.
 */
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

bool awayAfterUserMove(bool away, double offset, double previousOffset)
{
    if (isPinnedToLatest(offset)) return false;
    if (std::isnan(offset) || std::isnan(previousOffset)) return away;
    return offset > previousOffset ? true : away;
}

bool awayAfterUserMoveEnded(bool away, double offset, bool lastMoveTowardsLatest)
{
    if (!away || isPinnedToLatest(offset)) return false;
    // Away at offset 30, a last move towards the newest message gives false and a move up gives
    // true; at 51 both give true.
    return !(lastMoveTowardsLatest && offset <= kBackAtLatestWithin);
}

double holdViewShift(bool following, bool userMoving, double anchorDrift)
{
    if (following || userMoving) return 0.0;
    if (std::isnan(anchorDrift) || std::abs(anchorDrift) <= kPinnedTolerance) return 0.0;
    return anchorDrift;
}

} // namespace ChatListAutoScroll
