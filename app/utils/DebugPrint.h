#pragma once

#include <QString>

// The App's one log entry point for its own lines ("🚀 Startup: ..."); the log
// hook of DebugLogBuffer redacts and keeps what passes here.
void debugPrint(const QString &text);
