#pragma once

#include <QString>

// Version texts as releases name them ("1.4.2", "2.0", "1.3.0+45"). Build
// metadata and pre-release suffixes are ignored, missing parts count as 0 and a
// part that is not a number counts as 0.

// Negative when `a` is older than `b`, zero when equal, positive when newer.
int compareSemver(const QString &a, const QString &b);
bool semverLess(const QString &a, const QString &b);
