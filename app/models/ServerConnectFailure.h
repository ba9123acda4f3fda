#pragma once

#include "models/CloudApiType.h"

#include <QString>

#include <optional>

struct ConnectionTestResult;

// The status line of a connect sheet after a failed connection test.
namespace ServerConnectFailure
{
// LM Studio: the key hint on an authentication refusal, else the client's
// error, else `fallback`.
QString forLmStudio(const ConnectionTestResult &result, const QString &fallback);
// Unsloth asking for a key or refusing the given one; none for other failures.
std::optional<QString> unslothKeyText(CloudApiType type, const std::optional<QString> &lastError, bool keyGiven);
// A server whose key is optional ("A.I Compatible API", oMLX) that refused
// the test made without one: "An API key is required."; none otherwise.
std::optional<QString> optionalKeyText(CloudApiType type, const std::optional<QString> &lastError, bool keyGiven);
} // namespace ServerConnectFailure
