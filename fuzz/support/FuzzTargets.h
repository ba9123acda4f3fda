#pragma once

#include <cstddef>
#include <cstdint>

// The test build's replay programs hold several fuzz targets each; a replay
// names the one to run. The table ends with a null entry.
struct ParvelFuzzTarget {
    const char *name;
    int (*run)(const std::uint8_t *data, std::size_t size);
};
extern const ParvelFuzzTarget parvelFuzzTargets[];
