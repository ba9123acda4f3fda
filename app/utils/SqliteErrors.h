#pragma once

#include <QString>

// Whether a database failure is a duplicate key (a UNIQUE or primary-key
// violation), judged by its text, so a caller can retry with a fresh id.
bool isSqliteUniqueConstraint(const QString &errorText);
