#pragma once

#include <QString>

// Debug log line of the server clients. Goes through the app's log redaction,
// so tokens in it are masked.
void clientLog(const QString &line);
