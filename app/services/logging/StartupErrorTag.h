#pragma once

#include <QString>

#include <optional>

// Where a failure was caught: Qt's message hook, the uncaught-error hook, or the
// error view that replaces a widget that failed to build.
enum class StartupErrorHook { toolkit, uncaught, errorView };

// The log tag of a failure the app already explains ("⚠️ [net] ", ...), or
// nothing. The first classifier that accepts an error decides its tag.
std::optional<QString> startupErrorTag(const QString &error, StartupErrorHook hook);
