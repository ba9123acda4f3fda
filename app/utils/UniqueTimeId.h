#pragma once

#include <QString>

// A new time-based id: the decimal milliseconds since the epoch, strictly greater
// (as a number) than every id issued before in this process, from any thread.
// Ids asked for within one millisecond are consecutive numbers and run ahead of
// the clock until it catches up; a clock set back never repeats an id. Not unique
// across processes or devices.
QString uniqueTimeId();

// The same for a given clock reading in milliseconds; shares the process-wide
// last id with uniqueTimeId(). For tests that need a frozen or backward clock.
QString uniqueTimeIdAt(qint64 nowMillis);
