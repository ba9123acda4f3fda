#pragma once

#include <QString>

#include <optional>

// Failures caused by another program (or the open microphone) holding the
// audio output: playback that meets one is skipped, not reported.
namespace AudioSessionBusyError
{
bool matches(const std::optional<QString> &error);
} // namespace AudioSessionBusyError
