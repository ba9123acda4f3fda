#include "SqliteErrors.h"

bool isSqliteUniqueConstraint(const QString &errorText)
{
    const QString lower = errorText.toLower();
    // 1555 is SQLite's extended code for a primary-key violation.
    return lower.contains(u"unique constraint") || lower.contains(u"sqlite_constraint_primarykey") ||
           lower.contains(u"code 1555");
}
