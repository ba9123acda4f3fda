// Conversation and folder operations of DatabaseService.
#include "services/storage/DatabaseService.h"

#include "models/ChatConversation.h"
#include "models/ChatFolder.h"
#include "models/ChatMessage.h"
#include "services/storage/DatabaseRows.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace
{

// dump() without arguments gives compact JSON on a single line. bindConversation and
// updateConversation both store the settings through here, so the column holds one form whichever
// path wrote it.
QString settingsText(const ChatConversation &conversation)
{
    return QString::fromStdString(conversation.settings.json().dump());
}

// ?1 id, ?2 title, ?3 created_at, ?4 updated_at, ?5 message_ids, ?6 settings,
// ?7 folder_id, ?8 last_response_id, ?9 parent_conversation_id
void bindConversation(SqliteStatement &stmt, const ChatConversation &conversation)
{
    // The indexes follow the numbered placeholders, not the order of columns in the SQL.
    // _insertConversationRow and upsertConversation share this binding, so a changed number has to
    // change in both statements.
    stmt.bind(1, conversation.id);
    stmt.bind(2, conversation.title);
    stmt.bind(3, conversation.createdAt.millisecondsSinceEpoch());
    stmt.bind(4, conversation.updatedAt.millisecondsSinceEpoch());
    stmt.bind(5, DatabaseRows::encodeStringList(conversation.messageIds));
    stmt.bind(6, settingsText(conversation));
    stmt.bind(7, conversation.folderId);
    stmt.bind(8, conversation.lastResponseId);
    stmt.bind(9, conversation.parentConversationId);
}

// ?1 id, ?2 name, ?3 color, ?4 created_at, ?5 updated_at, ?6 conversation_ids, ?7 sort_order
void bindFolder(SqliteStatement &stmt, const ChatFolder &folder)
{
    // Shared by insertFolder and upsertFolder, whose statements number their placeholders alike.
    // updateFolder binds for itself because its SQL has no ?4.
    stmt.bind(1, folder.id);
    stmt.bind(2, folder.name);
    stmt.bind(3, folder.color);
    stmt.bind(4, folder.createdAt.millisecondsSinceEpoch());
    stmt.bind(5, folder.updatedAt.millisecondsSinceEpoch());
    stmt.bind(6, DatabaseRows::encodeStringList(folder.conversationIds));
    stmt.bind(7, folder.sortOrder);
}

// Steps the statement to its end and turns each row into a Record with map. An exception from
// step() or map discards the records gathered so far, so a caller gets the whole list or none of
// it; no rows give an empty list.
template <typename Record, typename Map> QList<Record> readAll(SqliteStatement &stmt, Map map)
{
    QList<Record> records;
    try {
        while (stmt.step())
            records.append(map(stmt));
    } catch (...) {
        // A SELECT left in the middle of its rows keeps its read open, and SQLite refuses new
        // bindings on it. The statement belongs to the database object and outlives this call, so
        // it is reset on the failing path too.
        stmt.reset();
        throw;
    }
    stmt.reset();
    return records;
}

} // namespace

QCoro::Task<QList<ChatConversation>> DatabaseService::getAllConversations()
{
    SqliteDatabase &db = *co_await database();
    co_return readAllConversations(db);
}

// Works only on the connection passed in, so it also serves a caller that holds a connection of
// its own.
QList<ChatConversation> DatabaseService::readAllConversations(SqliteDatabase &db)
{
    // The column list and conversationFromRow belong together: the row is read by position, so the
    // order of the columns matters. Being static, the text is built once and the pointer handed to
    // statement() stays valid.
    static const QByteArray sql =
        QByteArray("SELECT ") + DatabaseRows::kConversationColumns + " FROM conversations ORDER BY updated_at DESC";
    return readAll<ChatConversation>(db.statement(sql.constData()), &DatabaseRows::conversationFromRow);
}

// A plain INSERT: an id that is already stored breaks the uniqueness of id and the row is refused.
// upsertConversation is the way to overwrite.
void DatabaseService::_insertConversationRow(SqliteDatabase &db, const ChatConversation &conversation)
{
    SqliteStatement &stmt =
        db.statement("INSERT INTO conversations (id, title, created_at, updated_at, message_ids, settings, folder_id, "
                     "last_response_id, parent_conversation_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    bindConversation(stmt, conversation);
    stmt.run();
}

// The record is taken by value because a coroutine can suspend at co_await; a reference to a
// caller's temporary could dangle by the time the insert runs.
QCoro::Task<QString> DatabaseService::insertConversation(ChatConversation conversation)
{
    SqliteDatabase &db = *co_await database();
    _insertConversationRow(db, conversation);
    co_return conversation.id;
}

// Stores the conversation and its messages as one unit. Nothing is awaited once the transaction is
// open, so no other coroutine on this thread can slip its statements into it.
QCoro::Task<void> DatabaseService::insertConversationWithMessages(ChatConversation conversation,
                                                                  QList<ChatMessage> messages)
{
    SqliteDatabase &db = *co_await database();
    SqliteTransaction transaction(db);
    // The conversation goes in first because message rows refer to it through a foreign key.
    _insertConversationRow(db, conversation);
    for (const ChatMessage &message : std::as_const(messages)) {
        // A false result means the id is taken by a message of another conversation. Throwing
        // leaves before commit(), so a chat is not stored with some of its messages missing.
        if (!_insertMessageRow(db, message, conversation.id))
            throw std::runtime_error("Another chat's message has the id " + message.id.toStdString() + ".");
    }
    transaction.commit();
}

// Leaves created_at and parent_conversation_id as stored, which is why ?3 and ?9 are absent. An id
// with no row changes nothing and creates nothing.
QCoro::Task<void> DatabaseService::updateConversation(ChatConversation conversation)
{
    SqliteDatabase &db = *co_await database();
    // One statement: the comparison with the stored time and the write cannot be
    // separated by another operation.
    SqliteStatement &stmt = db.statement(
        "UPDATE conversations SET title = ?2, message_ids = ?5, settings = ?6, folder_id = ?7, last_response_id = ?8, "
        "updated_at = MAX(COALESCE(updated_at, 0), ?4) WHERE id = ?1");
    stmt.bind(1, conversation.id);
    stmt.bind(2, conversation.title);
    // updated_at never moves backwards: with 2000 stored, a given 1500 leaves 2000 and a given
    // 2500 becomes 2500. A stored NULL counts as 0. The other columns are written in either case.
    stmt.bind(4, conversation.updatedAt.millisecondsSinceEpoch());
    stmt.bind(5, DatabaseRows::encodeStringList(conversation.messageIds));
    stmt.bind(6, settingsText(conversation));
    stmt.bind(7, conversation.folderId);
    stmt.bind(8, conversation.lastResponseId);
    stmt.run();
}

// Unlike updateConversation, this takes the given times as they are: with updated_at 2000 stored,
// a given 1500 is written. It also overwrites created_at and the parent.
QCoro::Task<void> DatabaseService::upsertConversation(ChatConversation conversation)
{
    SqliteDatabase &db = *co_await database();
    // An update in place: INSERT OR REPLACE would delete the row first and take
    // the conversation's messages with it through the foreign key.
    SqliteStatement &stmt = db.statement(
        "INSERT INTO conversations (id, title, created_at, updated_at, message_ids, settings, folder_id, "
        "last_response_id, parent_conversation_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (id) DO UPDATE SET title = excluded.title, created_at = excluded.created_at, "
        "updated_at = excluded.updated_at, message_ids = excluded.message_ids, settings = excluded.settings, "
        "folder_id = excluded.folder_id, last_response_id = excluded.last_response_id, "
        "parent_conversation_id = excluded.parent_conversation_id");
    bindConversation(stmt, conversation);
    stmt.run();
}

// Deletes rows only and leaves files alone. The paths are appended to the caller's lists, which
// may name a file twice when several messages share it.
void DatabaseService::_deleteConversationRow(SqliteDatabase &db, const QString &conversationId, QStringList &imagePaths,
                                             QStringList &attachmentCopies)
{
    // Read before the delete, since the message rows that name the files disappear with the
    // conversation. Messages with none of the three columns set are skipped.
    SqliteStatement &read = db.statement(
        "SELECT generated_image_paths, alternatives, file_attachments FROM messages WHERE conversation_id = ?1 AND "
        "(generated_image_paths IS NOT NULL OR alternatives IS NOT NULL OR file_attachments IS NOT NULL)");
    read.bind(1, conversationId);
    while (read.step()) {
        imagePaths += _imagePathsOfRow(read.optText(0), read.optText(1));
        attachmentCopies += _attachmentCopiesOfRow(read.optText(2));
    }
    // Ends the read on messages before the delete below changes that table.
    read.reset();
    SqliteStatement &remove = db.statement("DELETE FROM conversations WHERE id = ?1");
    remove.bind(1, conversationId);
    remove.run();
    // The conversation's own deletion marker covers its messages.
    SqliteStatement &forget = db.statement("DELETE FROM deleted_messages WHERE conversation_id = ?1");
    forget.bind(1, conversationId);
    forget.run();
}

QCoro::Task<void> DatabaseService::deleteConversation(QString conversationId)
{
    SqliteDatabase &db = *co_await database();
    QStringList paths;
    QStringList copies;
    _deleteConversationRow(db, conversationId, paths, copies);
    // The message rows went with the conversation; their files go only now that
    // the delete has succeeded, and only those no other conversation shows.
    _removeUnreferencedImageFiles(db, paths);
    // The check behind this searches the messages still stored. Run before the delete, it would
    // find this conversation's own rows and keep every copy.
    _removeUnreferencedAttachmentCopies(db, copies);
}

QCoro::Task<QList<ChatFolder>> DatabaseService::getAllFolders()
{
    SqliteDatabase &db = *co_await database();
    co_return readAllFolders(db);
}

QList<ChatFolder> DatabaseService::readAllFolders(SqliteDatabase &db)
{
    // Folders with the same sort_order fall back to their names: (1, "C"), (0, "B"), (1, "A") come
    // out as B, A, C.
    static const QByteArray sql =
        QByteArray("SELECT ") + DatabaseRows::kFolderColumns + " FROM folders ORDER BY sort_order ASC, name ASC";
    return readAll<ChatFolder>(db.statement(sql.constData()), &DatabaseRows::folderFromRow);
}

QCoro::Task<QString> DatabaseService::insertFolder(ChatFolder folder)
{
    SqliteDatabase &db = *co_await database();
    SqliteStatement &stmt = db.statement("INSERT INTO folders (id, name, color, created_at, updated_at, "
                                         "conversation_ids, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    bindFolder(stmt, folder);
    stmt.run();
    co_return folder.id;
}

// created_at keeps its stored value, and an unknown id updates no row.
QCoro::Task<void> DatabaseService::updateFolder(ChatFolder folder)
{
    SqliteDatabase &db = *co_await database();
    SqliteStatement &stmt = db.statement("UPDATE folders SET name = ?2, color = ?3, updated_at = ?5, "
                                         "conversation_ids = ?6, sort_order = ?7 WHERE id = ?1");
    stmt.bind(1, folder.id);
    stmt.bind(2, folder.name);
    stmt.bind(3, folder.color);
    stmt.bind(5, folder.updatedAt.millisecondsSinceEpoch());
    stmt.bind(6, DatabaseRows::encodeStringList(folder.conversationIds));
    stmt.bind(7, folder.sortOrder);
    stmt.run();
}

QCoro::Task<void> DatabaseService::upsertFolder(ChatFolder folder)
{
    SqliteDatabase &db = *co_await database();
    // Folders have no dependent rows, so replacing the row whole is safe here.
    SqliteStatement &stmt = db.statement("INSERT OR REPLACE INTO folders (id, name, color, created_at, updated_at, "
                                         "conversation_ids, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    bindFolder(stmt, folder);
    stmt.run();
}

// The conversations survive and end up in no folder. Both statements share a transaction, so no
// conversation is left naming a folder that is gone.
QCoro::Task<void> DatabaseService::deleteFolder(QString folderId)
{
    SqliteDatabase &db = *co_await database();
    SqliteTransaction transaction(db);
    SqliteStatement &clear = db.statement("UPDATE conversations SET folder_id = NULL WHERE folder_id = ?1");
    clear.bind(1, folderId);
    clear.run();
    SqliteStatement &remove = db.statement("DELETE FROM folders WHERE id = ?1");
    remove.bind(1, folderId);
    remove.run();
    transaction.commit();
}

// Removes the folder alone; conversations keep their folder_id. reassignConversationsToFolder can
// move them, as it matches that value without looking at the folders table.
QCoro::Task<void> DatabaseService::deleteFolderRow(QString folderId)
{
    SqliteDatabase &db = *co_await database();
    SqliteStatement &remove = db.statement("DELETE FROM folders WHERE id = ?1");
    remove.bind(1, folderId);
    remove.run();
}

// Changes folder_id only: updated_at and the conversation_ids lists of both folders stay as they
// were. Conversations without a folder are never matched, because NULL equals nothing in SQL.
QCoro::Task<void> DatabaseService::reassignConversationsToFolder(QString fromFolderId, QString toFolderId)
{
    SqliteDatabase &db = *co_await database();
    SqliteStatement &stmt = db.statement("UPDATE conversations SET folder_id = ?2 WHERE folder_id = ?1");
    stmt.bind(1, fromFolderId);
    stmt.bind(2, toFolderId);
    stmt.run();
}

// Only id and sortOrder of each folder are used, so names, colours and times in the list have no
// effect. The transaction keeps a half-applied order from being stored.
QCoro::Task<void> DatabaseService::updateFolderSortOrders(QList<ChatFolder> folders)
{
    SqliteDatabase &db = *co_await database();
    SqliteTransaction transaction(db);
    SqliteStatement &stmt = db.statement("UPDATE folders SET sort_order = ?1 WHERE id = ?2");
    for (const ChatFolder &folder : std::as_const(folders)) {
        // The same statement runs once per folder, and SQLite accepts new bindings only after a
        // reset.
        stmt.reset();
        // Here ?1 is the order and ?2 the id, the reverse of the other folder statements, where
        // the id comes first.
        stmt.bind(1, folder.sortOrder);
        stmt.bind(2, folder.id);
        stmt.run();
    }
    transaction.commit();
}
