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
// "Scrolled away" after a move the user made (wheel, drag, flick, keys, scroll
// bar), from the offset before and after it: any move towards older messages
// leaves the newest one, reaching it again ends that, and a move back down
// that stops short of it changes nothing. A move the app makes (following a
// reply, a jump) never sets it: that is what let the list snap back.
bool awayAfterUserMove(bool away, double offset, double previousOffset);
// When the user's move comes to rest: back down within 50 px of the newest
// message, the list follows it again. A move up that stops that close stays
// away: the user moved off on purpose.
bool awayAfterUserMoveEnded(bool away, double offset, bool lastMoveTowardsLatest);
// How far to move the list so that the message being read stays where it is
// on screen: the drift of that message since the last frame, while the list
// does not follow the newest message (auto-scroll off, or the user scrolled
// away) and the user is not moving the list; else 0. A drift within half a
// pixel (or not a number) is none. A reply growing drifts it, and so do rows
// the list makes around the view: it places them by estimate and moves the
// rows beyond them once they are laid out.
double holdViewShift(bool following, bool userMoving, double anchorDrift);

} // namespace ChatListAutoScroll
