/*
 * Keeps transcription jobs as rows of one SQLite table and maps them to and from TranscriptionJob.
 * The operations are coroutines that first await the table, then the connection, and only then
 * take a statement, bind it and run it. Nothing is awaited between taking a statement and its last
 * use, so on one thread no other coroutine can get in between. bindRow and fromRow go by position,
 * so the column lists in the SQL and both functions have to change together.
 */
#include "services/transcription/TranscriptionRepository.h"

#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"

#include <QDebug>
#include <QTimeZone>

#include <sqlite3.h>

#include <cmath>

namespace
{
// IF NOT EXISTS lets this run before every operation, but it also means that editing the columns
// here does not alter a table that already exists.
constexpr const char *kCreateTranscriptions = "CREATE TABLE IF NOT EXISTS transcriptions ("
                                              "id TEXT PRIMARY KEY, "
                                              "title TEXT NOT NULL, "
                                              "source_audio_path TEXT NOT NULL, "
                                              "stored_audio_path TEXT, "
                                              "conversation_id TEXT, "
                                              "options_json TEXT NOT NULL, "
                                              "status TEXT NOT NULL, "
                                              "progress REAL NOT NULL DEFAULT 0, "
                                              "progress_label TEXT, "
                                              "plain_text TEXT, "
                                              "srt_text TEXT, "
                                              "segments_json TEXT, "
                                              "duration_ms INTEGER, "
                                              "error TEXT, "
                                              "created_at INTEGER NOT NULL, "
                                              "updated_at INTEGER NOT NULL)";

QDateTime transcriptionTimeColumn(const SqliteStatement &row, int column, const char *name)
{
    // SQLite lets text or a fraction sit in an INTEGER column. Read as an integer, a word would
    // turn into 0 and show up as a date in 1970, so the type is tested first.
    if (row.columnType(column) != SQLITE_INTEGER)
        throw TranscriptionRowError(std::string("transcriptions.") + name + " is not an integer");
    return QDateTime::fromMSecsSinceEpoch(row.int64(column));
}
} // namespace

TranscriptionRepository &TranscriptionRepository::instance()
{
    static TranscriptionRepository repository;
    return repository;
}

DatabaseService &TranscriptionRepository::database()
{
    // One service for the whole program, constructed on the first call.
    static DatabaseService service;
    return service;
}

QCoro::Task<void> TranscriptionRepository::ensureTable()
{
    SqliteDatabase *db = co_await database().database();
    db->exec(kCreateTranscriptions);
}

void TranscriptionRepository::bindRow(SqliteStatement &s, const TranscriptionJob &job)
{
    // Parameters count from 1, while the columns in fromRow count from 0: the status is parameter
    // 7 here and column 6 there.
    s.bind(1, job.id);
    s.bind(2, job.title);
    s.bind(3, job.sourceAudioPath);
    s.bind(4, job.storedAudioPath);
    s.bind(5, job.conversationId);
    s.bind(6, job.options.toJsonText());
    s.bind(7, TranscriptionJobStatuses::name(job.status));
    s.bind(8, job.progress);
    s.bind(9, job.progressLabel);
    s.bind(10, job.plainText);
    s.bind(11, job.srtText);
    // No segments are stored as "[]" and not as NULL; fromRow accepts both.
    s.bind(12, TranscriptionSegments::toJsonText(job.segments));
    s.bind(13, job.durationMs);
    s.bind(14, job.error);
    s.bind(15, job.createdAt.toMSecsSinceEpoch());
    s.bind(16, job.updatedAt.toMSecsSinceEpoch());
}

TranscriptionJob TranscriptionRepository::fromRow(const SqliteStatement &s)
{
    TranscriptionJob job;
    job.id = s.text(0);
    job.title = s.text(1);
    job.sourceAudioPath = s.text(2);
    job.storedAudioPath = s.optText(3);
    job.conversationId = s.optText(4);
    int length = 0;
    // Straight from SQLite's UTF-8: no detour through UTF-16 for the JSON columns.
    const char *options = s.isNull(5) ? nullptr : s.utf8Data(5, &length);
    // A NULL column arrives as a null pointer with length 0 and gives the default options. The
    // bytes belong to SQLite and are parsed at once, while the statement is still on this row.
    job.options = TranscriptionOptions::fromJsonUtf8(options, length);
    job.status = TranscriptionJobStatuses::fromName(s.text(6));
    job.progress = s.isNull(7) ? 0.0 : s.real(7);
    job.progressLabel = s.optText(8);
    job.plainText = s.optText(9);
    job.srtText = s.optText(10);
    const char *segments = s.isNull(11) ? nullptr : s.utf8Data(11, &length);
    // The length variable is shared with the options column and keeps that size when the segments
    // are NULL, hence the explicit 0.
    job.segments = TranscriptionSegments::fromJsonUtf8(segments, s.isNull(11) ? 0 : length);
    if (!s.isNull(12)) {
        // Read as a real because the column can hold a fraction: 1500.9 gives 1500. NULL or a
        // value that is not finite leaves the duration absent.
        const double duration = s.real(12);
        if (std::isfinite(duration)) job.durationMs = qint64(std::trunc(duration));
    }
    job.error = s.optText(13);
    // A bad time throws here, and the job filled in so far is lost with it; listAll and getById
    // handle that differently.
    job.createdAt = transcriptionTimeColumn(s, 14, "created_at");
    job.updatedAt = transcriptionTimeColumn(s, 15, "updated_at");
    return job;
}

// The job is taken by value because the coroutine may be suspended before bindRow reads it, and a
// reference could dangle by then.
QCoro::Task<void> TranscriptionRepository::upsert(TranscriptionJob job)
{
    co_await ensureTable();
    SqliteDatabase *db = co_await database().database();
    // REPLACE deletes the old row and inserts a new one, so a column left out of this list would
    // lose its stored value instead of keeping it.
    SqliteStatement &s =
        db->statement("INSERT OR REPLACE INTO transcriptions (id, title, source_audio_path, "
                      "stored_audio_path, conversation_id, options_json, status, progress, "
                      "progress_label, plain_text, srt_text, segments_json, duration_ms, error, "
                      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindRow(s, job);
    s.run();
}

QCoro::Task<QList<TranscriptionJob>> TranscriptionRepository::listAll()
{
    co_await ensureTable();
    SqliteDatabase *db = co_await database().database();
    // The order is the one fromRow indexes by, and getById repeats the same list.
    SqliteStatement &s = db->statement("SELECT id, title, source_audio_path, stored_audio_path, conversation_id, "
                                       "options_json, status, progress, progress_label, plain_text, srt_text, "
                                       "segments_json, duration_ms, error, created_at, updated_at "
                                       "FROM transcriptions ORDER BY created_at DESC");
    QList<TranscriptionJob> jobs;
    while (s.step()) {
        // The try sits inside the loop so that stepping goes on with the next row.
        try {
            jobs.append(fromRow(s));
        } catch (const TranscriptionRowError &error) {
            qWarning().noquote() << QStringLiteral("Skipping unreadable transcription row %1: %2")
                                        .arg(s.text(0), QString::fromUtf8(error.what()));
        }
    }
    s.reset();
    co_return jobs;
}

QCoro::Task<std::optional<TranscriptionJob>> TranscriptionRepository::getById(QString id)
{
    co_await ensureTable();
    SqliteDatabase *db = co_await database().database();
    SqliteStatement &s = db->statement("SELECT id, title, source_audio_path, stored_audio_path, conversation_id, "
                                       "options_json, status, progress, progress_label, plain_text, srt_text, "
                                       "segments_json, duration_ms, error, created_at, updated_at "
                                       "FROM transcriptions WHERE id = ?");
    s.bind(1, id);
    std::optional<TranscriptionJob> job;
    if (s.step()) {
        try {
            job = fromRow(s);
        } catch (...) {
            // The statement is held by reference and outlives this call, so it must not stay in
            // the middle of a read when the error leaves.
            s.reset();
            throw;
        }
    }
    // The id is the primary key, so one step is enough. That step leaves the SELECT active on its
    // row, and the reset ends the read.
    s.reset();
    co_return job;
}

QCoro::Task<void> TranscriptionRepository::remove(QString id)
{
    co_await ensureTable();
    SqliteDatabase *db = co_await database().database();
    SqliteStatement &s = db->statement("DELETE FROM transcriptions WHERE id = ?");
    s.bind(1, id);
    // An id without a row matches nothing, so removing it twice changes nothing more.
    s.run();
}
