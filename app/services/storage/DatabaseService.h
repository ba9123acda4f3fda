#pragma once

#include "services/storage/DeletedMessage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class SqliteDatabase;
class SqliteStatement;
class SqliteTransaction;
struct ChatConversation;
struct ChatFolder;
struct ChatMessage;
struct GeneratedImageLibraryItem;
struct SyncedDatabaseChanges;

// The way into "chat_app.db": conversations, messages and folders. It holds no
// state; every instance works on the one connection of the process, opened on
// first use and kept open. Operations are coroutines on the caller's thread;
// errors of SQLite reach the caller as SqliteError.
class DatabaseService
{
public:
    static constexpr int kSchemaVersion = 13;
    static constexpr const char *kFileName = "chat_app.db";

    DatabaseService() = default;

    // The shared connection; the first call opens (and creates or upgrades) the file.
    QCoro::Task<SqliteDatabase *> database();

    // Messages ----------------------------------------------------------------

    // Stores the whole row, replacing a row with the same id; returns the id.
    QCoro::Task<QString> insertMessage(ChatMessage message, QString conversationId);
    // Changes the message's content and reply data; role, time, response id,
    // participant and conversation stay. With touchConversation the conversation's
    // updated_at moves to now.
    QCoro::Task<void> updateMessage(ChatMessage message, bool touchConversation = true);
    // Deletes the row, then touches the conversation. Its generated image files
    // (its own and its alternatives') go too unless kept or still named by
    // another row (a branch shares its source's files).
    QCoro::Task<void> deleteMessage(QString messageId, bool keepImageFiles = false);
    QCoro::Task<std::optional<ChatMessage>> getMessage(QString messageId);
    // Oldest first.
    QCoro::Task<QList<ChatMessage>> getMessagesForConversation(QString conversationId);
    // Deletes the conversation's messages whose ids are not kept; the number deleted.
    QCoro::Task<int> deleteMessagesNotIn(QString conversationId, QSet<QString> keepIds);
    // Conversation id -> "n|t|c|g|a|ai|s" over its messages, from one query.
    QCoro::Task<QHash<QString, QString>> messageFingerprints();
    // The newest assistant reply as a one-line preview of at most 100 characters.
    QCoro::Task<std::optional<QString>> getLastAssistantPreview(QString conversationId);
    // The previews of several conversations, read together in one read
    // transaction (a list of conversations pays for the lock once). A
    // conversation whose read fails is left out; one with no reply maps to nothing.
    QCoro::Task<QHash<QString, std::optional<QString>>> getLastAssistantPreviews(QStringList conversationIds);
    QCoro::Task<void> updateMessageGeneratedImages(std::optional<QString> generatedImageInfo, QString messageId,
                                                   QStringList imagePaths);
    // Empty when the row is missing or its value cannot be read.
    QCoro::Task<QStringList> getGeneratedImagePaths(QString messageId);
    QCoro::Task<QList<GeneratedImageLibraryItem>> listGeneratedImageLibraryItems();

    // Conversations -----------------------------------------------------------

    // Most recently changed first.
    QCoro::Task<QList<ChatConversation>> getAllConversations();
    QCoro::Task<QString> insertConversation(ChatConversation conversation);
    // Inserts the conversation and its messages in one transaction: all or nothing.
    QCoro::Task<void> insertConversationWithMessages(ChatConversation conversation, QList<ChatMessage> messages);
    // Changes title, message ids, settings, folder and last response id; updated_at
    // never moves backwards. No row is created.
    QCoro::Task<void> updateConversation(ChatConversation conversation);
    // Writes every column, inserting or updating in place (the messages stay).
    QCoro::Task<void> upsertConversation(ChatConversation conversation);
    // Deletes the conversation with its messages and their generated image files.
    QCoro::Task<void> deleteConversation(QString conversationId);

    // Folders -----------------------------------------------------------------

    // By sort order, then name.
    QCoro::Task<QList<ChatFolder>> getAllFolders();
    QCoro::Task<QString> insertFolder(ChatFolder folder);
    QCoro::Task<void> updateFolder(ChatFolder folder);
    QCoro::Task<void> upsertFolder(ChatFolder folder);
    // Takes the folder's conversations out of it and deletes it, in one transaction.
    QCoro::Task<void> deleteFolder(QString folderId);
    // Deletes only the folder row (used after reassignConversationsToFolder).
    QCoro::Task<void> deleteFolderRow(QString folderId);
    QCoro::Task<void> reassignConversationsToFolder(QString fromFolderId, QString toFolderId);
    // All or nothing.
    QCoro::Task<void> updateFolderSortOrders(QList<ChatFolder> folders);

    // Applies what one home-sync application writes, in one transaction: all or
    // nothing. Files of deleted conversations go after the commit.
    QCoro::Task<void> applySyncedChanges(SyncedDatabaseChanges changes);

    // Whole database ----------------------------------------------------------

    // {"conversations", "messages", "folders"}: every row as stored, read in one
    // read transaction so the three lists agree.
    QCoro::Task<nlohmann::ordered_json> exportAllData();
    // Replaces all rows with the export map's, in one transaction: all or nothing.
    // Only the tables' known columns are taken; others are dropped and logged.
    // Before committing, every row is read back as the app reads it: a row
    // the readers refuse fails the import (std::invalid_argument naming it).
    QCoro::Task<void> importAllData(nlohmann::ordered_json data);
    QCoro::Task<void> clearAllData();

    // The same export and import on a connection of the caller's own, for a
    // worker thread that must keep a large store off the UI thread. The
    // connection comes from openWorkerConnection() after database() has made
    // the schema; the import is one transaction on it.
    static nlohmann::ordered_json exportTables(SqliteDatabase &db);
    static void importTables(SqliteDatabase &db, const nlohmann::ordered_json &data);
    static std::unique_ptr<SqliteDatabase> openWorkerConnection(const QString &path = databasePath());
    // The import a row at a time, for a caller that reads a large import as
    // it streams: the tables are emptied at the start, one transaction, and
    // nothing changes unless commit() is reached and succeeds (it reads every
    // row back first, as importAllData does).
    class TableImport
    {
    public:
        explicit TableImport(SqliteDatabase &db);
        ~TableImport();
        TableImport(const TableImport &) = delete;
        TableImport &operator=(const TableImport &) = delete;
        // Whether an export key names one of the tables.
        static bool isTable(const std::string &key);
        // A row for the table of export key `key`; std::invalid_argument when
        // it is not a map.
        void addRow(const std::string &key, const nlohmann::ordered_json &row);
        void commit();

    private:
        SqliteDatabase &m_db;
        std::unique_ptr<SqliteTransaction> m_transaction;
        QHash<QByteArray, std::shared_ptr<SqliteStatement>> m_statements;
        int m_droppedColumns = 0;
    };

    // The reads and the home-sync batch above on a connection of the caller's
    // own (see openWorkerConnection), for work kept off the UI thread.
    static QList<ChatConversation> readAllConversations(SqliteDatabase &db);
    static QList<ChatMessage> readMessagesForConversation(SqliteDatabase &db, const QString &conversationId);
    static QHash<QString, QString> readMessageFingerprints(SqliteDatabase &db);
    // One conversation's fingerprint; nothing when it has no messages.
    static std::optional<QString> readMessageFingerprint(SqliteDatabase &db, const QString &conversationId);
    // Messages per conversation, from the index alone.
    static QHash<QString, int> readMessageCounts(SqliteDatabase &db);
    // One conversation's, from the index alone; 0 when it has none.
    static int readMessageCount(SqliteDatabase &db, const QString &conversationId);
    // One conversation's row; nothing when there is none.
    static std::optional<ChatConversation> readConversation(SqliteDatabase &db, const QString &id);
    // Every conversation as readAllConversations orders them, each with an
    // empty message id list in place of the stored one: what tells whether a
    // conversation changed is the rest of the row, and the list is most of the
    // cost of reading one. For home sync's pass over unchanged conversations.
    static QList<ChatConversation> readAllConversationsWithoutMessageIds(SqliteDatabase &db);
    static QList<ChatFolder> readAllFolders(SqliteDatabase &db);
    // The records of a conversation's deleted messages, newest first: the
    // kMaxDeletedMessagesPerConversation latest are kept.
    static constexpr int kMaxDeletedMessagesPerConversation = 1000;
    static QList<DeletedMessage> readDeletedMessages(SqliteDatabase &db, const QString &conversationId);
    // The batch is planned inside its transaction from what `plan` reads on
    // `db`, so nothing written in between is overwritten unseen; `afterWrites`
    // reads the result inside the same transaction, before it commits.
    static void applySyncedChangesOn(SqliteDatabase &db,
                                     const std::function<SyncedDatabaseChanges(SqliteDatabase &)> &plan,
                                     const std::function<void(SqliteDatabase &)> &afterWrites = {});

    // Closes the shared connection so the next use opens the file again (tests).
    static void closeForTesting();
    // Where the file lies: the databases folder of AppPaths.
    static QString databasePath();

private:
    static SqliteDatabase *_initDatabase();
    static void _onCreate(SqliteDatabase &db, int version);
    static void _onUpgrade(SqliteDatabase &db, int oldVersion, int newVersion);
    static bool _columnExists(SqliteDatabase &db, const QString &table, const QString &column);
    // The indexes that the queries need; safe to run on every opening.
    static void createIndexes(SqliteDatabase &db);
    static std::optional<QString> _conversationIdOfMessage(SqliteDatabase &db, const QString &messageId);
    static std::optional<QString> _lastAssistantPreview(SqliteDatabase &db, const QString &conversationId);
    static void _touchConversation(SqliteDatabase &db, const std::optional<QString> &conversationId);
    // Writes the message into the conversation (replacing its earlier copy
    // there); false, writing nothing, when another conversation's message
    // has its id: a message is never moved or overwritten across chats.
    static bool _insertMessageRow(SqliteDatabase &db, const ChatMessage &message, const QString &conversationId);
    // Notes that a message of the conversation was deleted (at the later of
    // the times when noted before), keeping the conversation's latest records.
    static void _recordDeletedMessage(SqliteDatabase &db, const QString &conversationId, const DeletedMessage &deleted);
    // The side table of those records; safe to run on every opening.
    static void createSyncRecords(SqliteDatabase &db);
    static void _insertConversationRow(SqliteDatabase &db, const ChatConversation &conversation);
    // The generated image paths a stored row names, its alternatives' included.
    static QStringList _imagePathsOfRow(const std::optional<QString> &pathsText,
                                        const std::optional<QString> &alternativesText);
    // Deletes those of the files that no stored row names any more.
    static void _removeUnreferencedImageFiles(SqliteDatabase &db, const QStringList &paths);
    // The private copies a stored row's attached documents name.
    static QStringList _attachmentCopiesOfRow(const std::optional<QString> &fileAttachmentsText);
    // Deletes those copies (inside the attachments folder only) that no stored row names any more.
    static void _removeUnreferencedAttachmentCopies(SqliteDatabase &db, const QStringList &paths);
    // Deletes a conversation's row (its messages go with it) and adds the image
    // files and attachment copies its messages named, for the caller to remove
    // once the delete holds.
    static void _deleteConversationRow(SqliteDatabase &db, const QString &conversationId, QStringList &imagePaths,
                                       QStringList &attachmentCopies);
};
