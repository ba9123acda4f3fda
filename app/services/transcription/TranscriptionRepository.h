#pragma once

#include "services/transcription/TranscriptionJob.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class DatabaseService;
class SqliteStatement;

// A row of "transcriptions" that cannot be read (a time that is not an integer).
class TranscriptionRowError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The jobs' table "transcriptions" in the conversation database, on the shared
// connection. The table is created on first use and is not part of the
// database's schema versions. Database errors reach the caller as SqliteError.
class TranscriptionRepository
{
public:
    static TranscriptionRepository &instance();

    QCoro::Task<void> ensureTable();
    // Writes the whole row, replacing one with the same id.
    QCoro::Task<void> upsert(TranscriptionJob job);
    // Newest first. A row that cannot be read is logged and left out, so one
    // broken row never hides the others.
    QCoro::Task<QList<TranscriptionJob>> listAll();
    // Throws TranscriptionRowError for a row that cannot be read.
    QCoro::Task<std::optional<TranscriptionJob>> getById(QString id);
    // Only the row: the stored audio and the chat stay.
    QCoro::Task<void> remove(QString id);

    // The row mapping on a statement that selects the columns in table order.
    static void bindRow(SqliteStatement &statement, const TranscriptionJob &job);
    static TranscriptionJob fromRow(const SqliteStatement &statement);

private:
    DatabaseService &database();
};
