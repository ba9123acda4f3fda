#pragma once

// Medians for the benchmarks' figures: on a loaded machine a few slow rounds
// move a median much less than a mean.
#include <QList>

#include <algorithm>
#include <vector>

// The median of `values` (the mean of the middle two for an even count); 0 when empty.
inline double benchMedian(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of samples in nanoseconds, in milliseconds.
inline double benchMedianMs(const QList<qint64> &samplesNs)
{
    std::vector<double> ms;
    ms.reserve(size_t(samplesNs.size()));
    for (const qint64 ns : samplesNs)
        ms.push_back(double(ns) / 1e6);
    return benchMedian(std::move(ms));
}
