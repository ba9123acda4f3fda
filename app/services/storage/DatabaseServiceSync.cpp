// The home-sync batch of DatabaseService.
#include "services/storage/DatabaseService.h"

#include "models/ChatConversation.h"
#include "services/storage/DatabaseRows.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"
#include "services/storage/SyncedDatabaseChanges.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace
{

// Binds ?1 to ?9 in the column order of the upsert below; a change to one needs the same change in
// the other.
void syncBindConversation(SqliteStatement &stmt, const ChatConversation &conversation)
{
    stmt.bind(1, conversation.id);
    stmt.bind(2, conversation.title);
    stmt.bind(3, conversation.createdAt.millisecondsSinceEpoch());
    stmt.bind(4, conversation.updatedAt.millisecondsSinceEpoch());
    stmt.bind(5, DatabaseRows::encodeStringList(conversation.messageIds));
    stmt.bind(6, QString::fromStdString(conversation.settings.json().dump()));
    stmt.bind(7, conversation.folderId);
    stmt.bind(8, conversation.lastResponseId);
    stmt.bind(9, conversation.parentConversationId);
}

// The synced values win in every column, updated_at included. The time can therefore move
// backwards here, which _touchConversation rules out for local changes.
void syncUpsertConversationRow(SqliteDatabase &db, const ChatConversation &conversation)
{
    // In place: replacing the row would take its messages with it.
    SqliteStatement &stmt = db.statement(
        "INSERT INTO conversations (id, title, created_at, updated_at, message_ids, settings, folder_id, "
        "last_response_id, parent_conversation_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (id) DO UPDATE SET title = excluded.title, created_at = excluded.created_at, "
        "updated_at = excluded.updated_at, message_ids = excluded.message_ids, settings = excluded.settings, "
        "folder_id = excluded.folder_id, last_response_id = excluded.last_response_id, "
        "parent_conversation_id = excluded.parent_conversation_id");
    syncBindConversation(stmt, conversation);
    stmt.run();
}

// Asks across all conversations, as a message id can be stored only once in the table. The
// addMissing mode needs this check because _insertMessageRow would overwrite a message already in
// the same conversation.
bool syncMessageIdTaken(SqliteDatabase &db, const QString &messageId)
{
    SqliteStatement &stmt = db.statement("SELECT 1 FROM messages WHERE id = ?1");
    stmt.bind(1, messageId);
    const bool taken = stmt.step();
    stmt.reset();
    return taken;
}

// The conversation columns with the message id list read as an empty one.
const char *const kSyncConversationColumnsWithoutIds =
    "id, title, created_at, updated_at, '[]', settings, folder_id, last_response_id, parent_conversation_id";

} // namespace

int DatabaseService::readMessageCount(SqliteDatabase &db, const QString &conversationId)
{
    SqliteStatement &stmt = db.statement("SELECT COUNT(*) FROM messages WHERE conversation_id = ?1");
    stmt.bind(1, conversationId);
    const int count = stmt.step() ? int(stmt.int64(0)) : 0;
    stmt.reset();
    return count;
}

// Gives nothing when the id is unknown and throws when the row cannot be read. The statement is
// reset on each way out, so it does not hold a read open.
std::optional<ChatConversation> DatabaseService::readConversation(SqliteDatabase &db, const QString &id)
{
    static const QByteArray sql =
        QByteArray("SELECT ") + DatabaseRows::kConversationColumns + " FROM conversations WHERE id = ?1";
    SqliteStatement &stmt = db.statement(sql.constData());
    stmt.bind(1, id);
    std::optional<ChatConversation> conversation;
    try {
        if (stmt.step()) conversation = DatabaseRows::conversationFromRow(stmt);
    } catch (...) {
        stmt.reset();
        throw;
    }
    stmt.reset();
    return conversation;
}

// The literal '[]' takes the place of message_ids, so conversationFromRow finds its columns in the
// usual positions. The records come back with an empty id list: writing one with
// syncUpsertConversationRow would empty the stored list. One unreadable row ends the whole read
// with an exception.
QList<ChatConversation> DatabaseService::readAllConversationsWithoutMessageIds(SqliteDatabase &db)
{
    static const QByteArray sql =
        QByteArray("SELECT ") + kSyncConversationColumnsWithoutIds + " FROM conversations ORDER BY updated_at DESC";
    SqliteStatement &stmt = db.statement(sql.constData());
    QList<ChatConversation> conversations;
    try {
        while (stmt.step())
            conversations.append(DatabaseRows::conversationFromRow(stmt));
    } catch (...) {
        stmt.reset();
        throw;
    }
    stmt.reset();
    return conversations;
}

QCoro::Task<void> DatabaseService::applySyncedChanges(SyncedDatabaseChanges changes)
{
    SqliteDatabase &db = *co_await database();
    // The plan is already made here, so the callback ignores the database and hands back a copy.
    // Capturing by reference works because it runs before this call returns.
    applySyncedChangesOn(db, [&changes](SqliteDatabase &) { return changes; });
}

// Runs a whole sync batch as one transaction: deletions of conversations and folders, then
// conversation writes, then folder writes, then afterWrites. An exception on the way skips both
// the commit and the file clean-up after it.
void DatabaseService::applySyncedChangesOn(SqliteDatabase &db,
                                           const std::function<SyncedDatabaseChanges(SqliteDatabase &)> &plan,
                                           const std::function<void(SqliteDatabase &)> &afterWrites)
{
    QStringList imagePaths;
    QStringList attachmentCopies;
    {
        SqliteTransaction transaction(db);
        // The plan is made inside the transaction, so what it reads from db is the state its
        // changes are applied to, with no other write in between.
        const SyncedDatabaseChanges changes = plan(db);
        for (const QString &id : std::as_const(changes.deleteConversationIds))
            _deleteConversationRow(db, id, imagePaths, attachmentCopies);
        for (const QString &id : std::as_const(changes.deleteFolderIds)) {
            // Conversations outlive their folder: they are taken out of it before the folder row
            // goes, so none keeps naming a folder that is gone.
            SqliteStatement &clear = db.statement("UPDATE conversations SET folder_id = NULL WHERE folder_id = ?1");
            clear.bind(1, id);
            clear.run();
            SqliteStatement &remove = db.statement("DELETE FROM folders WHERE id = ?1");
            remove.bind(1, id);
            remove.run();
        }
        for (const SyncedDatabaseChanges::ConversationWrite &write : std::as_const(changes.conversations)) {
            const QString &id = write.conversation.id;
            // Deletions first, of this conversation's messages only; every
            // one is noted, so the message stays deleted when a copy of it
            // comes back.
            QSet<QString> deleted;
            // The ids are gathered in deleted as well, because the same write may still carry
            // those messages; both modes below skip them. Binding the conversation id keeps
            // another chat's message with the same id from being deleted.
            if (!write.deletedMessages.isEmpty()) {
                SqliteStatement &remove = db.statement("DELETE FROM messages WHERE id = ?1 AND conversation_id = ?2");
                for (const DeletedMessage &gone : write.deletedMessages) {
                    deleted.insert(gone.id);
                    remove.reset();
                    remove.bind(1, gone.id);
                    remove.bind(2, id);
                    remove.run();
                    _recordDeletedMessage(db, id, gone);
                }
                remove.reset();
            }
            switch (write.mode) {
            case SyncedDatabaseChanges::Mode::insert:
            case SyncedDatabaseChanges::Mode::replace: {
                // Both modes do the same here. Stored messages that the write does not mention
                // stay; only those in deletedMessages go. The conversation row is written before
                // the messages that name it.
                syncUpsertConversationRow(db, write.conversation);
                for (const ChatMessage &message : write.messages) {
                    if (deleted.contains(message.id)) continue;
                    // Another chat's message with this id keeps it.
                    (void)_insertMessageRow(db, message, id);
                }
                break;
            }
            case SyncedDatabaseChanges::Mode::addMissing: {
                // Only ids inserted by this write end up here. If the write lists a message twice,
                // the second one finds its id taken, so no id is added twice.
                QStringList added;
                for (const ChatMessage &message : write.messages) {
                    if (deleted.contains(message.id) || syncMessageIdTaken(db, message.id)) continue;
                    if (_insertMessageRow(db, message, id)) added.append(message.id);
                }
                // Changes the title and settings alone and leaves the other columns as stored. It
                // stands before the early exit below, so a write that only renames the
                // conversation still takes effect.
                if (write.retitle) {
                    SqliteStatement &title =
                        db.statement("UPDATE conversations SET title = ?2, settings = ?3 WHERE id = ?1");
                    title.bind(1, id);
                    title.bind(2, write.conversation.title);
                    title.bind(3, QString::fromStdString(write.conversation.settings.json().dump()));
                    title.run();
                }
                if (added.isEmpty() && deleted.isEmpty()) break;
                // The list is read from the row, not taken from write.conversation, so ids known
                // only on this device are kept. A missing or undecodable list counts as empty.
                SqliteStatement &read = db.statement("SELECT message_ids FROM conversations WHERE id = ?1");
                read.bind(1, id);
                QStringList ids;
                if (read.step()) {
                    if (const std::optional<QString> text = read.optText(0))
                        ids = DatabaseRows::decodeStringList(*text).value_or(QStringList());
                }
                read.reset();
                // Deleted ids go first, then new ones are added at the end unless already listed.
                // A stored [a, b, c] with b deleted and d added becomes [a, c, d].
                ids.removeIf([&deleted](const QString &messageId) { return deleted.contains(messageId); });
                for (const QString &messageId : std::as_const(added)) {
                    if (!ids.contains(messageId)) ids.append(messageId);
                }
                SqliteStatement &update = db.statement("UPDATE conversations SET message_ids = ?2 WHERE id = ?1");
                update.bind(1, id);
                update.bind(2, DatabaseRows::encodeStringList(ids));
                update.run();
                break;
            }
            }
        }
        for (const ChatFolder &folder : std::as_const(changes.folders)) {
            // REPLACE removes a stored folder with this id and inserts a new row, so a table
            // column left out of this statement would fall back to its default.
            SqliteStatement &stmt = db.statement("INSERT OR REPLACE INTO folders (id, name, color, created_at, "
                                                 "updated_at, conversation_ids, sort_order) VALUES (?1, ?2, ?3, ?4, "
                                                 "?5, ?6, ?7)");
            stmt.bind(1, folder.id);
            stmt.bind(2, folder.name);
            stmt.bind(3, folder.color);
            stmt.bind(4, folder.createdAt.millisecondsSinceEpoch());
            stmt.bind(5, folder.updatedAt.millisecondsSinceEpoch());
            stmt.bind(6, DatabaseRows::encodeStringList(folder.conversationIds));
            stmt.bind(7, folder.sortOrder);
            stmt.run();
        }
        // Called before the commit, so what it writes to db is kept or lost together with the
        // batch. An empty function is skipped.
        if (afterWrites) afterWrites(db);
        transaction.commit();
    }
    // Files go only once the rows are gone for good, and only those no row names.
    _removeUnreferencedImageFiles(db, imagePaths);
    _removeUnreferencedAttachmentCopies(db, attachmentCopies);
}
