// The engine's one way into storage, and its ids.
#include "providers/ChatProvider.h"

#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteError.h"
#include "utils/SqliteErrors.h"
#include "utils/UniqueTimeId.h"

#include <sqlite3.h>

// Passes the engine's reads and writes of conversations and messages to the DatabaseService
// returned by database(), one thin coroutine for each operation. Nothing is caught here, so
// storage exceptions reach whoever awaits the call, and isUniqueConstraintError() helps that
// caller recognise a duplicate key.
QString ChatProvider::newConversationId()
{
    return uniqueTimeId();
}

bool ChatProvider::isUniqueConstraintError(const std::exception &error)
{
    // The pointer form of dynamic_cast gives null for other exception types, which then fall
    // through to the check of the message text, as do other SQLite codes.
    if (const auto *sqlite = dynamic_cast<const SqliteError *>(&error)) {
        if (sqlite->code() == SQLITE_CONSTRAINT_UNIQUE || sqlite->code() == SQLITE_CONSTRAINT_PRIMARYKEY) return true;
    }
    return isSqliteUniqueConstraint(QString::fromUtf8(error.what()));
}

// Creates a service on first use if none was set, and owns it through m_ownDatabase; one that was
// passed in stays the caller's.
DatabaseService &ChatProvider::database()
{
    if (!m_database) {
        m_ownDatabase = std::make_unique<DatabaseService>();
        m_database = m_ownDatabase.get();
    }
    return *m_database;
}

QCoro::Task<QList<ChatConversation>> ChatProvider::storeAllConversations()
{
    co_return co_await database().getAllConversations();
}

QCoro::Task<QList<ChatMessage>> ChatProvider::storeMessages(QString conversationId)
{
    co_return co_await database().getMessagesForConversation(conversationId);
}

QCoro::Task<> ChatProvider::storeInsertConversation(ChatConversation conversation)
{
    co_await database().insertConversation(conversation);
}

QCoro::Task<> ChatProvider::storeUpdateConversation(ChatConversation conversation)
{
    co_await database().updateConversation(conversation);
}

QCoro::Task<> ChatProvider::storeDeleteConversation(QString conversationId)
{
    co_await database().deleteConversation(conversationId);
}

QCoro::Task<> ChatProvider::storeInsertMessage(ChatMessage message, QString conversationId)
{
    co_await database().insertMessage(message, conversationId);
}

QCoro::Task<> ChatProvider::storeUpdateMessage(ChatMessage message, QString conversationId)
{
    // The message alone is handed on for the update, so this argument can't move a message to
    // another conversation.
    Q_UNUSED(conversationId);
    co_await database().updateMessage(message);
}

QCoro::Task<> ChatProvider::storeDeleteMessage(QString messageId)
{
    co_await database().deleteMessage(messageId);
}

QCoro::Task<QHash<QString, std::optional<QString>>>
ChatProvider::storeLastAssistantPreviews(QStringList conversationIds)
{
    co_return co_await database().getLastAssistantPreviews(conversationIds);
}
