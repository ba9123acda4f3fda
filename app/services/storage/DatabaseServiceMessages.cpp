// Message operations of DatabaseService.
#include "services/storage/DatabaseService.h"

#include "models/ChatMessage.h"
#include "models/GeneratedImageLibrary.h"
#include "services/storage/DatabaseRows.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"
#include "utils/JsonSupport.h"

#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "models/ChatTitle.h"
#include "utils/ResponseParser.h"
#include "utils/TextCut.h"

Q_DECLARE_LOGGING_CATEGORY(lcDatabase)

namespace
{

// An absent record becomes no value, not the JSON text "null", so that SQL tests such as IS NOT
// NULL and COALESCE treat the column as empty.
template <typename Record> std::optional<QString> jsonText(const std::optional<Record> &record)
{
    if (!record) return std::nullopt;
    return QString::fromStdString(record->toJson().dump());
}

// Keeps an absent list apart from an empty one: only the absent one gives no value, the empty one
// is still encoded as a list.
std::optional<QString> stringListText(const std::optional<QStringList> &list)
{
    if (!list) return std::nullopt;
    return DatabaseRows::encodeStringList(*list);
}

// Here an empty list counts as absent, unlike in stringListText, so a message without attachments
// stores no text in either case.
std::optional<QString> attachmentsText(const ChatMessage &message)
{
    if (!message.fileAttachments || message.fileAttachments->isEmpty()) return std::nullopt;
    return QString::fromStdString(
        Json::fromOptionalList(message.fileAttachments, [](const FileAttachment &a) { return a.toJson(); }).dump());
}

// Stores the message's whole set of generated paths in the one column, or no value when there are
// none. The image queries rely on that, as they pick rows by generated_image_paths IS NOT NULL.
std::optional<QString> generatedPathsText(const ChatMessage &message)
{
    const QStringList paths = message.allGeneratedImagePaths();
    if (paths.isEmpty()) return std::nullopt;
    return DatabaseRows::encodeStringList(paths);
}

std::optional<QString> alternativesText(const ChatMessage &message)
{
    if (!message.alternatives) return std::nullopt;
    return QString::fromStdString(
        Json::fromOptionalList(message.alternatives, [](const ChatMessage &m) { return m.toJson(); }).dump());
}

// Binds the columns that insertMessage and updateMessage share, at ?1 to ?14:
// content, model, stats, model_info, runtime_info, usage, image_urls,
// file_attachments, image_prompt, generated_image_paths, generated_image_info,
// expression, alternatives, alternative_index.
void bindReplyColumns(SqliteStatement &stmt, const ChatMessage &message)
{
    // The numbers must agree with the SQL of both callers, which put their own parameters from ?15
    // on. A field without a value is bound as well, so an update clears the stored column instead
    // of keeping its old content.
    stmt.bind(1, message.content);
    stmt.bind(2, message.model);
    stmt.bind(3, jsonText(message.stats));
    stmt.bind(4, jsonText(message.modelInfo));
    stmt.bind(5, jsonText(message.runtimeInfo));
    stmt.bind(6, jsonText(message.usage));
    stmt.bind(7, stringListText(message.imageUrls));
    stmt.bind(8, attachmentsText(message));
    stmt.bind(9, message.imagePrompt);
    stmt.bind(10, generatedPathsText(message));
    stmt.bind(11, message.generatedImageInfo);
    stmt.bind(12, message.expression);
    stmt.bind(13, alternativesText(message));
    stmt.bind(14, message.alternativeIndex);
}

// The reply is cut down to its answer before the label is made, so the label is built from the
// answer alone.
QString reducedPreview(const QString &content)
{
    return ChatTitle::displayLabel(ResponseParser::answerOnly(content));
}

} // namespace

// Gives nothing when no message has the id. A caller that deletes the message has to ask first,
// because the row is the only source read here.
std::optional<QString> DatabaseService::_conversationIdOfMessage(SqliteDatabase &db, const QString &messageId)
{
    SqliteStatement &stmt = db.statement("SELECT conversation_id FROM messages WHERE id = ?1");
    stmt.bind(1, messageId);
    std::optional<QString> id;
    if (stmt.step()) id = stmt.optText(0);
    stmt.reset();
    return id;
}

// Does nothing without a conversation id, so the result of _conversationIdOfMessage can be passed
// on unchecked. COALESCE is needed because SQLite's two-argument MAX gives NULL as soon as one
// argument is NULL. With 2000 stored and a clock at 1500 the row keeps 2000; with NULL stored it
// gets 1500.
void DatabaseService::_touchConversation(SqliteDatabase &db, const std::optional<QString> &conversationId)
{
    if (!conversationId || conversationId->isEmpty()) return;
    // Never backwards: a conversation synced with a later time keeps it.
    SqliteStatement &stmt =
        db.statement("UPDATE conversations SET updated_at = MAX(COALESCE(updated_at, 0), ?1) WHERE id = ?2");
    stmt.bind(1, Timestamp::now().millisecondsSinceEpoch());
    stmt.bind(2, *conversationId);
    stmt.run();
}

// Inserts the message, or overwrites the stored one with the same id in the same conversation.
// When the id belongs to another conversation, the WHERE of the upsert turns the update into
// nothing and the result is false. The conversation's message_ids and updated_at are left to the
// caller.
bool DatabaseService::_insertMessageRow(SqliteDatabase &db, const ChatMessage &message, const QString &conversationId)
{
    // In place, and only within the same conversation: ids are made on each
    // device, so another chat's message may carry the same one.
    SqliteStatement &stmt = db.statement(
        "INSERT INTO messages (content, model, stats, model_info, runtime_info, usage, image_urls, "
        "file_attachments, image_prompt, generated_image_paths, generated_image_info, expression, alternatives, "
        "alternative_index, id, role, timestamp, response_id, participant_id, conversation_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) "
        "ON CONFLICT (id) DO UPDATE SET content = excluded.content, model = excluded.model, stats = excluded.stats, "
        "model_info = excluded.model_info, runtime_info = excluded.runtime_info, usage = excluded.usage, "
        "image_urls = excluded.image_urls, file_attachments = excluded.file_attachments, "
        "image_prompt = excluded.image_prompt, generated_image_paths = excluded.generated_image_paths, "
        "generated_image_info = excluded.generated_image_info, expression = excluded.expression, "
        "alternatives = excluded.alternatives, alternative_index = excluded.alternative_index, "
        "role = excluded.role, timestamp = excluded.timestamp, response_id = excluded.response_id, "
        "participant_id = excluded.participant_id WHERE messages.conversation_id = excluded.conversation_id");
    bindReplyColumns(stmt, message);
    stmt.bind(15, message.id);
    stmt.bind(16, message.role);
    stmt.bind(17, message.timestamp.millisecondsSinceEpoch());
    stmt.bind(18, message.responseId);
    stmt.bind(19, message.participantId);
    stmt.bind(20, conversationId);
    stmt.run();
    // Read straight after the run, since the next write on this connection replaces the count. It
    // is 1 for an insert or an update in place and 0 when the id was held by another conversation.
    return db.changes() > 0;
}

// Notes a deletion and then trims the conversation's notes to the limit. The callers here run it
// inside the transaction that deletes the message, so the note and the deletion are committed
// together. Noting an id again keeps the later time: 500 stored and 300 arriving leaves 500.
void DatabaseService::_recordDeletedMessage(SqliteDatabase &db, const QString &conversationId,
                                            const DeletedMessage &deleted)
{
    SqliteStatement &note = db.statement(
        "INSERT INTO deleted_messages (id, conversation_id, deleted_at) VALUES (?1, ?2, ?3) ON CONFLICT (id) DO "
        "UPDATE SET conversation_id = excluded.conversation_id, deleted_at = MAX(deleted_at, excluded.deleted_at)");
    note.bind(1, deleted.id);
    note.bind(2, conversationId);
    // Deletion times are kept in microseconds, while message and conversation times are
    // milliseconds. readDeletedMessages reads the same unit back, so both places have to change
    // together.
    note.bind(3, deleted.deletedAt.microsecondsSinceEpoch());
    note.run();
    // The conversation's latest records stay; older deletions are forgotten.
    SqliteStatement &trim = db.statement(
        "DELETE FROM deleted_messages WHERE conversation_id = ?1 AND id NOT IN (SELECT id FROM deleted_messages "
        "WHERE conversation_id = ?1 ORDER BY deleted_at DESC LIMIT ?2)");
    // The trim runs after the insert, so the new note competes by its time like the others. One
    // that arrives late with an old time can be dropped at once when the conversation is already
    // at its limit.
    trim.bind(1, conversationId);
    trim.bind(2, qint64(kMaxDeletedMessagesPerConversation));
    trim.run();
}

// Newest deletions first; the id settles equal times, so the order is the same on every read.
// Notes of one batch do share a time, as deleteMessagesNotIn stamps all of its own with one.
QList<DeletedMessage> DatabaseService::readDeletedMessages(SqliteDatabase &db, const QString &conversationId)
{
    SqliteStatement &stmt = db.statement(
        "SELECT id, deleted_at FROM deleted_messages WHERE conversation_id = ?1 ORDER BY deleted_at DESC, id");
    stmt.bind(1, conversationId);
    QList<DeletedMessage> out;
    while (stmt.step())
        out.append(DeletedMessage{stmt.text(0), Timestamp::fromMicrosecondsSinceEpoch(stmt.int64(1), true)});
    stmt.reset();
    return out;
}

// The parameters are taken by value because the coroutine can suspend while it waits for the
// database, and a reference could outlive what it points to. Storing a message again in its own
// conversation updates it; only an id held by another conversation throws.
QCoro::Task<QString> DatabaseService::insertMessage(ChatMessage message, QString conversationId)
{
    SqliteDatabase &db = *co_await database();
    if (!_insertMessageRow(db, message, conversationId))
        throw std::runtime_error("Another chat's message has the id " + message.id.toStdString() + ".");
    co_return message.id;
}

// Writes the reply columns only: role, timestamp, response_id, participant_id and the conversation
// stay as stored. An unknown id changes no row and raises no error here, and touching then finds
// no conversation and does nothing either.
QCoro::Task<void> DatabaseService::updateMessage(ChatMessage message, bool touchConversation)
{
    SqliteDatabase &db = *co_await database();
    SqliteStatement &stmt = db.statement(
        "UPDATE messages SET content = ?1, model = ?2, stats = ?3, model_info = ?4, runtime_info = ?5, usage = ?6, "
        "image_urls = ?7, file_attachments = ?8, image_prompt = ?9, generated_image_paths = ?10, "
        "generated_image_info = ?11, expression = ?12, alternatives = ?13, alternative_index = ?14 WHERE id = ?15");
    bindReplyColumns(stmt, message);
    stmt.bind(15, message.id);
    stmt.run();
    if (touchConversation) _touchConversation(db, _conversationIdOfMessage(db, message.id));
}

// Works in three stages: read what the row names, delete it and note the deletion in one
// transaction, then clean up files. keepImageFiles spares the attachment copies as well as the
// images. An unknown id leaves no note, has no files to check and touches no conversation.
QCoro::Task<void> DatabaseService::deleteMessage(QString messageId, bool keepImageFiles)
{
    SqliteDatabase &db = *co_await database();
    // Has to come before the delete: afterwards no row is left to tell which conversation the note
    // and the new updated_at belong to.
    const std::optional<QString> conversationId = _conversationIdOfMessage(db, messageId);

    QStringList paths;
    QStringList copies;
    SqliteStatement &read =
        db.statement("SELECT generated_image_paths, alternatives, file_attachments FROM messages WHERE id = ?1");
    read.bind(1, messageId);
    if (read.step()) {
        const std::optional<QString> pathsText = read.optText(0);
        const std::optional<QString> alternatives = read.optText(1);
        const std::optional<QString> attachments = read.optText(2);
        // The three texts are held in local strings by now, so the statement is released before
        // they are decoded. The reset further down serves the case where no row was found.
        read.reset();
        paths = _imagePathsOfRow(pathsText, alternatives);
        copies = _attachmentCopiesOfRow(attachments);
    }
    read.reset();

    SqliteTransaction transaction(db);
    SqliteStatement &remove = db.statement("DELETE FROM messages WHERE id = ?1");
    remove.bind(1, messageId);
    remove.run();
    // Other devices learn of the deletion through home sync.
    if (conversationId && db.changes() > 0)
        _recordDeletedMessage(db, *conversationId, DeletedMessage{messageId, Timestamp::now()});
    transaction.commit();
    // Files go only once the row is gone, so a failed delete loses nothing.
    if (!keepImageFiles) {
        // Both calls look through the remaining rows, so a file that another message still names
        // survives this delete.
        _removeUnreferencedImageFiles(db, paths);
        _removeUnreferencedAttachmentCopies(db, copies);
    }
    _touchConversation(db, conversationId);
}

// Gives nothing for an unknown id, but throws when the row exists and cannot be turned into a
// message, so the caller can tell the two apart.
QCoro::Task<std::optional<ChatMessage>> DatabaseService::getMessage(QString messageId)
{
    SqliteDatabase &db = *co_await database();
    static const QByteArray sql =
        QByteArray("SELECT ") + DatabaseRows::kMessageColumns + " FROM messages WHERE id = ?1";
    SqliteStatement &stmt = db.statement(sql.constData());
    stmt.bind(1, messageId);
    std::optional<ChatMessage> message;
    if (stmt.step()) {
        try {
            message = DatabaseRows::messageFromRow(stmt);
        } catch (...) {
            // The statement belongs to db and outlives this call. Left standing on a row, it would
            // keep SQLite's read open, so it is reset before the exception goes on.
            stmt.reset();
            throw;
        }
    }
    stmt.reset();
    co_return message;
}

QCoro::Task<QList<ChatMessage>> DatabaseService::getMessagesForConversation(QString conversationId)
{
    SqliteDatabase &db = *co_await database();
    co_return readMessagesForConversation(db, conversationId);
}

// Reads the messages oldest first. One unreadable row makes the whole call throw, so the caller
// gets no list with a gap it could mistake for the full conversation.
QList<ChatMessage> DatabaseService::readMessagesForConversation(SqliteDatabase &db, const QString &conversationId)
{
    static const QByteArray sql = QByteArray("SELECT ") + DatabaseRows::kMessageColumns +
                                  " FROM messages WHERE conversation_id = ?1 ORDER BY timestamp ASC";
    // The list is allocated once at its final size: grown row by row it moved
    // every record at each doubling and touched twice the memory, fresh pages
    // each time a chat opened (the blocks go back to the system when freed).
    // Counting the rows is one walk of the (conversation_id, timestamp) index.
    SqliteStatement &count = db.statement("SELECT COUNT(*) FROM messages WHERE conversation_id = ?1");
    count.bind(1, conversationId);
    const qint64 rows = count.step() ? count.int64(0) : 0;
    count.reset();
    SqliteStatement &stmt = db.statement(sql.constData());
    stmt.bind(1, conversationId);
    QList<ChatMessage> messages;
    // The count only sizes the buffer; the loop below takes as many rows as the query really
    // gives.
    messages.reserve(qsizetype(rows));
    try {
        while (stmt.step())
            messages.emplaceBack(DatabaseRows::messageFromRow(stmt));
    } catch (...) {
        stmt.reset();
        throw;
    }
    stmt.reset();
    return messages;
}

// Deletes the conversation's messages whose ids are not in keepIds and returns how many rows
// really went. An empty keepIds deletes all of them. With a, b and c stored and b kept, a and c
// are deleted and noted, and the result is 2.
QCoro::Task<int> DatabaseService::deleteMessagesNotIn(QString conversationId, QSet<QString> keepIds)
{
    SqliteDatabase &db = *co_await database();
    QStringList doomed;
    SqliteStatement &ids = db.statement("SELECT id FROM messages WHERE conversation_id = ?1");
    ids.bind(1, conversationId);
    while (ids.step()) {
        const QString id = ids.text(0);
        if (!keepIds.contains(id)) doomed.append(id);
    }
    // The ids are gathered and the query closed before the first delete, since SQLite does not
    // define what a running SELECT sees of rows changed under it.
    ids.reset();
    int deleted = 0;
    SqliteTransaction transaction(db);
    // One time for the whole batch, so its notes rank equally when older ones are trimmed.
    const Timestamp now = Timestamp::now();
    SqliteStatement &remove = db.statement("DELETE FROM messages WHERE id = ?1");
    for (const QString &id : std::as_const(doomed)) {
        // SQLite accepts new bindings only on a statement that was reset. The same reference
        // serves the whole loop, although _recordDeletedMessage asks db for other statements in
        // between.
        remove.reset();
        remove.bind(1, id);
        remove.run();
        // A row already gone is neither counted nor noted, so the result and the notes agree with
        // what this call removed.
        if (db.changes() == 0) continue;
        ++deleted;
        _recordDeletedMessage(db, conversationId, DeletedMessage{id, now});
    }
    transaction.commit();
    co_return deleted;
}

QCoro::Task<QHash<QString, QString>> DatabaseService::messageFingerprints()
{
    SqliteDatabase &db = *co_await database();
    co_return readMessageFingerprints(db);
}

namespace
{

// The fingerprint columns after the conversation id: count, latest time and the
// summed lengths that change when a message is edited.
const char *const kFingerprintColumns =
    "COUNT(*) AS n, MAX(timestamp) AS t, SUM(LENGTH(content)) AS c, "
    "SUM(LENGTH(COALESCE(generated_image_paths, ''))) AS g, SUM(LENGTH(COALESCE(alternatives, ''))) AS a, "
    "SUM(COALESCE(alternative_index, 0)) AS ai, SUM(LENGTH(COALESCE(stats, ''))) AS s";

// The seven fingerprint numbers, joined by "|".
using FingerprintSums = std::array<qint64, 7>;

// Both ways of summing end here, so the table scan and the grouped query give the same text for
// the same numbers. Two messages at times 100 and 200, with 5 and 7 characters and nothing else
// set, give "2|200|12|0|0|0|0".
QString fingerprintText(const FingerprintSums &sums)
{
    QString text;
    text.reserve(48);
    for (std::size_t i = 0; i < sums.size(); ++i) {
        if (i > 0) text += u'|';
        text += QString::number(sums[i]);
    }
    return text;
}

// Column 0 is the conversation id, so the seven numbers start at column 1 and move down by one
// into the array.
QString fingerprintFromRow(const SqliteStatement &row)
{
    FingerprintSums sums{};
    for (int i = 1; i <= 7; ++i)
        sums[std::size_t(i - 1)] = row.int64(i);
    return fingerprintText(sums);
}

// With is_transparent here and std::equal_to<> in the map, find accepts a string_view. The lookup
// for a row then builds no std::string; only a new conversation does.
struct FingerprintKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// The fingerprints summed here over one walk of the table in storage order:
// the grouped query walks the conversation index and looks every row up in
// the table, about three times the work. Nothing when a row holds what the
// grouped query would read otherwise (a conversation id that is no text, a
// time or an alternative index that is no integer) or a sum leaves 64 bits;
// the grouped query then answers.
std::optional<QHash<QString, QString>> scannedFingerprints(SqliteDatabase &db)
{
    // NOT INDEXED keeps SQLite from walking an index instead of the table. The selected columns
    // stand at the positions of their sums: column 1 feeds sums[1] and so on up to 6, while
    // sums[0] counts rows in place of the id. A new fingerprint column has to be added in the same
    // place here and in kFingerprintColumns.
    SqliteStatement &stmt = db.statement("SELECT conversation_id, timestamp, LENGTH(content), "
                                         "LENGTH(generated_image_paths), LENGTH(alternatives), alternative_index, "
                                         "LENGTH(stats) FROM messages NOT INDEXED");
    std::unordered_map<std::string, FingerprintSums, FingerprintKeyHash, std::equal_to<>> byConversation;
    // A conversation's messages mostly lie together: the last one found is tried first.
    FingerprintSums *last = nullptr;
    std::string_view lastKey;
    bool plain = true;
    while (plain && stmt.step()) {
        // The types are checked before any value is read, because SQLite's reading calls may
        // convert a value and its reported type is no longer reliable then. NULL is allowed only
        // for the alternative index, where it adds 0.
        const int chosenType = stmt.columnType(5);
        if (stmt.columnType(0) != SQLITE_TEXT || stmt.columnType(1) != SQLITE_INTEGER ||
            (chosenType != SQLITE_INTEGER && chosenType != SQLITE_NULL)) {
            plain = false;
            break;
        }
        int length = 0;
        const char *data = stmt.utf8Data(0, &length);
        // This view points into SQLite's row buffer and is good only until the next step.
        const std::string_view key(data, std::size_t(length));
        // The test of last matters for an empty conversation id: lastKey starts empty too, so
        // comparing keys alone would match on the first row and use a null pointer.
        if (!last || key != lastKey) {
            auto it = byConversation.find(key);
            if (it == byConversation.end())
                it = byConversation
                         .emplace(std::string(key),
                                  FingerprintSums{0, std::numeric_limits<qint64>::min(), 0, 0, 0, 0, 0})
                         .first;
            last = &it->second;
            // Takes the map's own copy of the key, not the row's, which is gone at the next step.
            // Elements of an unordered_map stay where they are when it grows, so last and lastKey
            // remain valid as conversations are added.
            lastKey = it->first;
        }
        FingerprintSums &sums = *last;
        sums[0] += 1;
        // The latest time starts from the smallest qint64, not 0, so a conversation with only
        // negative times (before 1970) still gets its true maximum.
        sums[1] = std::max(sums[1], stmt.int64(1));
        // A NULL column reads as 0, as SUM leaves it out.
        for (int column = 2; column <= 6; ++column) {
            // On overflow the wrapped sum is stored, but plain ends the scan and every sum is
            // thrown away, so no wrapped number reaches a fingerprint.
            if (__builtin_add_overflow(sums[std::size_t(column)], stmt.int64(column), &sums[std::size_t(column)]))
                plain = false;
        }
    }
    stmt.reset();
    if (!plain) return std::nullopt;
    QHash<QString, QString> fingerprints;
    fingerprints.reserve(qsizetype(byConversation.size()));
    for (const auto &[id, sums] : byConversation) {
        const QString text = QString::fromUtf8(id.data(), qsizetype(id.size()));
        // Two ids that read as one text (bytes that are no UTF-8): which one the
        // grouped query keeps is its own affair.
        if (fingerprints.contains(text)) return std::nullopt;
        fingerprints.insert(text, fingerprintText(sums));
    }
    return fingerprints;
}

} // namespace

// Tries the table scan first and runs the grouped query only when the scan declines. A
// conversation without messages has no entry either way.
QHash<QString, QString> DatabaseService::readMessageFingerprints(SqliteDatabase &db)
{
    if (std::optional<QHash<QString, QString>> scanned = scannedFingerprints(db)) return std::move(*scanned);
    static const QByteArray sql =
        QByteArray("SELECT conversation_id AS cid, ") + kFingerprintColumns + " FROM messages GROUP BY conversation_id";
    SqliteStatement &stmt = db.statement(sql.constData());
    QHash<QString, QString> fingerprints;
    while (stmt.step())
        fingerprints.insert(stmt.text(0), fingerprintFromRow(stmt));
    stmt.reset();
    return fingerprints;
}

// GROUP BY matters even for a single conversation: without it the aggregate would return a row for
// no messages at all, with count 0. With it there is no row, and the result is nothing.
std::optional<QString> DatabaseService::readMessageFingerprint(SqliteDatabase &db, const QString &conversationId)
{
    static const QByteArray sql = QByteArray("SELECT conversation_id AS cid, ") + kFingerprintColumns +
                                  " FROM messages WHERE conversation_id = ?1 GROUP BY conversation_id";
    SqliteStatement &stmt = db.statement(sql.constData());
    stmt.bind(1, conversationId);
    std::optional<QString> fingerprint;
    if (stmt.step()) fingerprint = fingerprintFromRow(stmt);
    stmt.reset();
    return fingerprint;
}

// Conversations without messages are missing from the result, so a caller has to read a missing id
// as 0.
QHash<QString, int> DatabaseService::readMessageCounts(SqliteDatabase &db)
{
    // The (conversation, time) index covers this: no message row is read.
    SqliteStatement &stmt = db.statement("SELECT conversation_id, COUNT(*) FROM messages GROUP BY conversation_id");
    QHash<QString, int> counts;
    while (stmt.step())
        counts.insert(stmt.text(0), int(stmt.int64(1)));
    stmt.reset();
    return counts;
}

// Looks only at the newest assistant message. When that one is blank or its label comes out empty
// there is no preview; older replies are not tried.
std::optional<QString> DatabaseService::_lastAssistantPreview(SqliteDatabase &db, const QString &conversationId)
{
    SqliteStatement &stmt = db.statement("SELECT content FROM messages WHERE conversation_id = ?1 AND role = "
                                         "'assistant' ORDER BY timestamp DESC LIMIT 1");
    stmt.bind(1, conversationId);
    if (!stmt.step()) {
        stmt.reset();
        return std::nullopt;
    }
    const QString content = stmt.text(0).trimmed();
    stmt.reset();
    if (content.isEmpty()) return std::nullopt;
    const QString label = reducedPreview(content);
    if (label.isEmpty()) return std::nullopt;
    if (label.size() <= 100) return label;
    // A label of up to 100 UTF-16 units is returned whole. A longer one is cut to that limit,
    // loses the spaces at the cut and gets an ellipsis, so the result is at most 101 units long.
    QString cut = cutUtf16Safe(label, 100);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + QChar(0x2026);
}

QCoro::Task<std::optional<QString>> DatabaseService::getLastAssistantPreview(QString conversationId)
{
    SqliteDatabase &db = *co_await database();
    co_return _lastAssistantPreview(db, conversationId);
}

// An id with no preview is in the result with an empty value, while an id whose read failed is
// missing from it. One failure is logged and the others are still read.
QCoro::Task<QHash<QString, std::optional<QString>>>
DatabaseService::getLastAssistantPreviews(QStringList conversationIds)
{
    SqliteDatabase &db = *co_await database();
    QHash<QString, std::optional<QString>> previews;
    previews.reserve(conversationIds.size());
    // Only reads: the transaction just keeps one snapshot and one lock for all.
    SqliteTransaction snapshot(db, SqliteTransaction::Mode::Deferred);
    for (const QString &id : conversationIds) {
        try {
            previews.insert(id, _lastAssistantPreview(db, id));
        } catch (const std::exception &e) {
            qCWarning(lcDatabase) << "Preview of" << id << "not read:" << e.what();
        }
    }
    snapshot.commit();
    co_return previews;
}

// Replaces both columns together, so passing no info clears the stored info. An empty path list is
// stored as NULL, not "[]", which keeps the row out of the queries that look for images.
QCoro::Task<void> DatabaseService::updateMessageGeneratedImages(std::optional<QString> generatedImageInfo,
                                                                QString messageId, QStringList imagePaths)
{
    SqliteDatabase &db = *co_await database();
    SqliteStatement &stmt =
        db.statement("UPDATE messages SET generated_image_paths = ?1, generated_image_info = ?2 WHERE id = ?3");
    stmt.bind(1,
              imagePaths.isEmpty() ? std::nullopt : std::optional<QString>(DatabaseRows::encodeStringList(imagePaths)));
    stmt.bind(2, generatedImageInfo);
    stmt.bind(3, messageId);
    stmt.run();
}

// Reads the message's own column and not its alternatives. An unknown message, an empty text and a
// list that cannot be decoded all give an empty list.
QCoro::Task<QStringList> DatabaseService::getGeneratedImagePaths(QString messageId)
{
    SqliteDatabase &db = *co_await database();
    SqliteStatement &stmt = db.statement("SELECT generated_image_paths FROM messages WHERE id = ?1");
    stmt.bind(1, messageId);
    QString text;
    if (stmt.step()) text = stmt.text(0);
    stmt.reset();
    if (text.isEmpty()) co_return QStringList();
    co_return DatabaseRows::decodeStringList(text).value_or(QStringList());
}

// Lists the images of all conversations, newest message first. The LEFT JOIN keeps a message whose
// conversation row is missing, only without a title. Messages with images in their alternatives
// alone are found by the key name in the JSON text.
QCoro::Task<QList<GeneratedImageLibraryItem>> DatabaseService::listGeneratedImageLibraryItems()
{
    SqliteDatabase &db = *co_await database();
    static const QByteArray sql =
        QByteArray("SELECT m.id, m.content, m.role, m.timestamp, m.model, m.stats, m.model_info, m.runtime_info, "
                   "m.usage, m.image_urls, m.file_attachments, m.response_id, m.image_prompt, "
                   "m.generated_image_paths, m.generated_image_info, m.participant_id, m.expression, "
                   "m.alternatives, m.alternative_index, m.conversation_id, c.title AS conversation_title "
                   "FROM messages m LEFT JOIN conversations c ON c.id = m.conversation_id "
                   "WHERE (m.generated_image_paths IS NOT NULL AND TRIM(m.generated_image_paths) != '' "
                   "AND m.generated_image_paths != '[]') "
                   "OR (m.alternatives IS NOT NULL AND m.alternatives LIKE '%generatedImagePath%') "
                   "ORDER BY m.timestamp DESC");
    SqliteStatement &stmt = db.statement(sql.constData());
    QList<GeneratedImageLibraryItem> items;
    while (stmt.step()) {
        try {
            const ChatMessage message = DatabaseRows::messageFromRow(stmt);
            // The message's own columns take positions 0 to 18, so the conversation id is 19 and
            // the title 20. A column added to the message part of the query moves both.
            const QString conversationId = stmt.text(19);
            items.append(libraryItemsFromMessage(conversationId, stmt.optText(20), message));
        } catch (const std::exception &error) {
            qCWarning(lcDatabase) << "Skipping an unreadable message in the image library:" << error.what();
        }
    }
    stmt.reset();
    co_return items;
}
