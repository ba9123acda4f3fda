#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// One sheet of a workbook: its name, its counts and the cells of its first rows.
struct SpreadsheetSheet {
    QString name{};
    int rowCount = 0;
    int columnCount = 0;
    // Up to the reader's row limit; each row holds the cells' text forms.
    QList<QStringList> rows{};
};

// A workbook that cannot be read: truncated, not a zip, over the unpacking caps.
class SpreadsheetError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads .xlsx and .ods workbooks with libarchive and QXmlStreamReader. Unpacking
// is capped (entry count, bytes of one entry, bytes in all) so a zip bomb is
// refused instead of filling memory. Blocking; run it off the UI thread.
class SpreadsheetReader
{
public:
    SpreadsheetReader() = delete;

    static constexpr int kMaxEntries = 5000;
    static constexpr qint64 kMaxEntryBytes = 50LL * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 200LL * 1024 * 1024;
    // The formats' own limits: a sheet has at most this many rows and columns.
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    // Cell slots (cells and the empty ones before them in a row) kept over the
    // whole workbook; cells past it are counted but not kept. More than the
    // shown text can hold, so nothing that would be shown is dropped.
    static constexpr qint64 kMaxKeptCells = 250000;
    // Characters kept of one cell, as spreadsheet programs allow.
    static constexpr int kMaxCellChars = 32767;

    // Sheets in workbook order, each with at most `rowLimit` rows kept. Only
    // the first `sheetLimit` sheets are read; `sheetCount`, when given, gets
    // how many the workbook names. Repeated rows and cells are counted, not
    // expanded, and a sheet named twice is read once. Throws SpreadsheetError.
    static QList<SpreadsheetSheet> read(const QString &path, int rowLimit, int sheetLimit = kMaxRows,
                                        qsizetype *sheetCount = nullptr);
    // The same over parts already unpacked (name in the archive -> bytes).
    static QList<SpreadsheetSheet> readParts(const QHash<QString, QByteArray> &parts, int rowLimit,
                                             int sheetLimit = kMaxRows, qsizetype *sheetCount = nullptr);
};
