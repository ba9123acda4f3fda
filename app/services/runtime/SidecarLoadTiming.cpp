/*
 * Turns a model's size into a start timeout: a base when the size is unknown, linear growth, then
 * a ceiling.
 */
#include "services/runtime/SidecarLoadTiming.h"

#include <algorithm>
#include <cmath>

std::chrono::milliseconds SidecarLoadTiming::timeoutForModelBytes(std::optional<qint64> bytes)
{
    if (!bytes || *bytes <= 0) return std::chrono::milliseconds(45000);
    const double gib = static_cast<double>(*bytes) / (1024.0 * 1024.0 * 1024.0);
    // 4 GiB gives 45000 + 4 * 20000 = 125000 ms; the ceiling is reached at 15.75 GiB.
    const auto ms = static_cast<qint64>(std::llround(45000.0 + gib * 20000.0));
    return std::chrono::milliseconds(std::min<qint64>(ms, 360000));
}
