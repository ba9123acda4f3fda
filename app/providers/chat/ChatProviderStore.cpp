// The engine's one way into storage, and its ids.
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatRules.h"

#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteError.h"
#include "utils/SqliteErrors.h"
#include "utils/UniqueTimeId.h"

#include <sqlite3.h>

QString ChatRules::newConversationId()
{
    return uniqueTimeId();
}

QString ChatRules::newTempMessageId(const Timestamp &now)
{
    // The caller supplies the time: 1700000000000 ms gives "temp_1700000000000".
    return QStringLiteral("temp_") + QString::number(now.millisecondsSinceEpoch());
}

bool ChatRules::isUniqueConstraintError(const std::exception &error)
{
    if (const auto *sqlite = dynamic_cast<const SqliteError *>(&error)) {
        // SQLite reports a duplicate primary key under a code of its own, so both are tested.
        // Errors of other types or codes are judged by their message text below.
        if (sqlite->code() == SQLITE_CONSTRAINT_UNIQUE || sqlite->code() == SQLITE_CONSTRAINT_PRIMARYKEY) return true;
    }
    return isSqliteUniqueConstraint(QString::fromUtf8(error.what()));
}
