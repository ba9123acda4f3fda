#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

// How long a llama-server start may take to become healthy: 45 s plus 20 s per
// GiB of model, at most 6 minutes.
class SidecarLoadTiming
{
public:
    SidecarLoadTiming() = delete;

    static std::chrono::milliseconds timeoutForModelBytes(std::optional<qint64> bytes);
};
