#pragma once

#include <QString>

// A clock that the user cannot set: milliseconds since this machine started,
// counting suspended time, and the identity of the current boot. Rules that must
// not be cut short by moving the wall clock (lockouts, relock times) count on it.
namespace BootClock
{
qint64 nowMs();
// Changes at every start of the machine; empty when the system does not say.
QString bootId();
} // namespace BootClock
