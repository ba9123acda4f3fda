#include "services/backup/BackupDocumentWriter.h"

#include "services/backup/BackupCrypto.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"
#include "utils/JsonText.h"

#include <sqlite3.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

using json = nlohmann::ordered_json;

// The tables in the document's order, each under its own key.
constexpr std::array<const char *, 3> kBackupTables = {"conversations", "messages", "folders"};

// The document travels to the compressing thread in pieces of about this
// size, at most kBackupPiecesWaiting of them waiting, so memory stays bounded
// whatever the store's size.
constexpr std::size_t kBackupPieceBytes = 1 << 20;
constexpr std::size_t kBackupPiecesWaiting = 4;

// Pieces of the document from the thread that reads and encodes the rows to
// the one that compresses them (the two run at once), and their buffers back.
class BackupPiecePipe
{
public:
    // Waits while the compressor is behind; throws its failure once it has one.
    void put(std::string &&piece)
    {
        std::unique_lock lock(m_mutex);
        m_roomOrFailure.wait(lock, [this] { return m_failure || m_waiting.size() < kBackupPiecesWaiting; });
        if (m_failure) std::rethrow_exception(m_failure);
        m_waiting.push_back(std::move(piece));
        m_pieceOrEnd.notify_one();
    }
    // The next piece; none once the producer is done and every piece taken.
    std::optional<std::string> take()
    {
        std::unique_lock lock(m_mutex);
        m_pieceOrEnd.wait(lock, [this] { return m_ended || !m_waiting.empty(); });
        if (m_waiting.empty()) return std::nullopt;
        std::string piece = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_roomOrFailure.notify_one();
        return piece;
    }
    void end()
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        m_pieceOrEnd.notify_one();
    }
    void fail(std::exception_ptr failure)
    {
        const std::lock_guard lock(m_mutex);
        m_failure = std::move(failure);
        m_roomOrFailure.notify_one();
    }
    std::exception_ptr failure()
    {
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }
    void recycle(std::string &&buffer)
    {
        buffer.clear();
        const std::lock_guard lock(m_mutex);
        if (m_spare.size() < kBackupPiecesWaiting) m_spare.push_back(std::move(buffer));
    }
    std::string spare()
    {
        const std::lock_guard lock(m_mutex);
        if (m_spare.empty()) {
            std::string fresh;
            fresh.reserve(kBackupPieceBytes + (kBackupPieceBytes >> 2));
            return fresh;
        }
        std::string buffer = std::move(m_spare.back());
        m_spare.pop_back();
        return buffer;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_pieceOrEnd;
    std::condition_variable m_roomOrFailure;
    std::deque<std::string> m_waiting;
    std::vector<std::string> m_spare;
    std::exception_ptr m_failure;
    bool m_ended = false;
};

// The gzip member of everything put into the pipe, made on a thread of its
// own; ended and joined on every way out of the writer.
class BackupCompressor
{
public:
    explicit BackupCompressor(int level) : m_gzip(level), m_thread([this] { run(); }) {}
    ~BackupCompressor()
    {
        if (m_thread.joinable()) {
            m_pipe.end();
            m_thread.join();
        }
    }
    BackupCompressor(const BackupCompressor &) = delete;
    BackupCompressor &operator=(const BackupCompressor &) = delete;

    BackupPiecePipe &pipe() { return m_pipe; }
    QByteArray finish()
    {
        m_pipe.end();
        m_thread.join();
        if (const std::exception_ptr failure = m_pipe.failure()) std::rethrow_exception(failure);
        return std::move(m_result);
    }

private:
    void run()
    {
        try {
            while (std::optional<std::string> piece = m_pipe.take()) {
                m_gzip.append(piece->data(), qsizetype(piece->size()));
                m_pipe.recycle(std::move(*piece));
            }
            m_result = m_gzip.finish();
        } catch (...) {
            m_pipe.fail(std::current_exception());
            // Whatever is still sent is dropped, so the producer never waits.
            while (m_pipe.take()) {
            }
        }
    }

    BackupPiecePipe m_pipe;
    BackupCrypto::GzipWriter m_gzip;
    QByteArray m_result;
    std::thread m_thread;
};

// The document's text, written into pieces that go to the compressor.
class BackupTextOut
{
public:
    explicit BackupTextOut(BackupPiecePipe &pipe) : m_pipe(pipe), m_text(pipe.spare()) {}
    std::string &text() { return m_text; }
    void append(std::string_view text) { m_text.append(text); }
    // Hands the piece over once it is large enough.
    void mayHandOver()
    {
        if (m_text.size() >= kBackupPieceBytes) handOver();
    }
    void handOver()
    {
        if (m_text.empty()) return;
        m_pipe.put(std::move(m_text));
        m_text = m_pipe.spare();
    }

private:
    BackupPiecePipe &m_pipe;
    std::string m_text;
};

// A column as the store's export gives it (numbers as numbers, everything
// else as its text), in the text the library's dump would give.
void appendBackupColumn(std::string &out, const SqliteStatement &row, int column)
{
    switch (row.columnType(column)) {
    case SQLITE_NULL:
        out += "null";
        return;
    case SQLITE_INTEGER:
        JsonText::appendInteger(out, row.int64(column));
        return;
    case SQLITE_FLOAT:
        // Rare; the library's own number format.
        out += json(row.real(column)).dump();
        return;
    default: {
        int length = 0;
        const char *data = row.utf8Data(column, &length);
        const std::string_view text(data ? data : "", std::size_t(length));
        // Not UTF-8: the library's dump refuses it as it always did.
        if (!JsonText::appendString(out, text)) out += json(std::string(text)).dump();
    }
    }
}

// `"key":` as the tree's dump writes a member name.
std::string backupMemberName(const char *key)
{
    return json(key).dump() + ':';
}

qsizetype writeBackupTable(SqliteDatabase &db, const char *table, BackupTextOut &out)
{
    const std::unique_ptr<SqliteStatement> rows = db.prepare(QByteArray("SELECT * FROM ") + table);
    // Each member's opening, `{"name":` for the first and `,"name":` after.
    std::vector<std::string> openings;
    for (int i = 0; i < rows->columnCount(); ++i) {
        openings.push_back((i == 0 ? "{" : ",") + backupMemberName(rows->columnName(i).toUtf8().constData()));
    }
    qsizetype count = 0;
    out.append("[");
    while (rows->step()) {
        std::string &text = out.text();
        if (count++ > 0) text += ',';
        for (int i = 0; i < int(openings.size()); ++i) {
            text += openings[std::size_t(i)];
            appendBackupColumn(text, *rows, i);
        }
        text += openings.empty() ? "{}" : "}";
        out.mayHandOver();
    }
    out.append("]");
    return count;
}

} // namespace

BackupDocumentWriter::Written BackupDocumentWriter::write(SqliteDatabase &db, const json &header,
                                                          const json &memoryItems, const json &systemPrompts, int level)
{
    Written written;
    BackupCompressor compressor(level);
    BackupTextOut out(compressor.pipe());
    // The header's members, then the lists after them in the same object.
    std::string head = header.is_object() ? header.dump() : std::string("{}");
    head.pop_back();
    out.append(head);
    bool first = head.size() == 1;
    const auto member = [&out, &first](const char *key) {
        if (!first) out.append(",");
        first = false;
        out.append(backupMemberName(key));
    };
    {
        // One read transaction: a chat saved between the tables cannot make
        // them disagree.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Deferred);
        std::array<qsizetype, 3> counts{};
        for (std::size_t i = 0; i < kBackupTables.size(); ++i) {
            member(kBackupTables[i]);
            counts[i] = writeBackupTable(db, kBackupTables[i], out);
        }
        transaction.commit();
        written.conversationCount = counts[0];
        written.messageCount = counts[1];
        written.folderCount = counts[2];
    }
    const json memory = memoryItems.is_array() ? memoryItems : json::array();
    written.memoryItemCount = qsizetype(memory.size());
    member("memory_items");
    out.append(memory.dump());
    member("system_prompts");
    out.append(systemPrompts.is_array() ? systemPrompts.dump() : std::string("[]"));
    out.append("}");
    out.handOver();
    written.gzip = compressor.finish();
    return written;
}
