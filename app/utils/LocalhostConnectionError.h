#pragma once

#include <QString>

#include <optional>

// Failures of reaching a server on this machine ("localhost") from elsewhere.
namespace LocalhostConnectionError {

// localhost, 127.0.0.1, ::1, 0.0.0.0 or :: (trimmed, case ignored, brackets
// stripped); false for an absent or empty host.
bool isLoopbackHost(const std::optional<QString> &host);

} // namespace LocalhostConnectionError
