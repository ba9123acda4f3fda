#pragma once

// The message list's auto-scroll rules. The list is reversed: offset 0 is the
// newest message, larger offsets move towards older ones.
namespace ChatListAutoScroll
{

// Within this distance of offset 0 the list counts as showing the newest message.
inline constexpr double kPinnedTolerance = 0.5;
// Coming back this close to the newest message ends "the user scrolled away".
inline constexpr double kBackAtLatestWithin = 50.0;
// Beyond this offset the jump-to-latest button shows.
inline constexpr double kShowJumpBeyond = 120.0;

// |offset| <= 0.5; false for NaN.
bool isPinnedToLatest(double offset);
// Auto-scroll on, the user not scrolled away, and the list not pinned.
bool shouldRepinToLatest(bool autoScroll, bool userScrolledAway, double offset);
// With auto-scroll off, while the engine is busy and the message count is the
// same, a list that grew under a still view is shifted by the growth so the
// text being read stays put. 0 when nothing is to be shifted.
double holdViewShift(bool autoScroll, bool sameMessageCount, bool busy, double maxExtent, double offset,
                     double previousMaxExtent, double previousOffset);

} // namespace ChatListAutoScroll
