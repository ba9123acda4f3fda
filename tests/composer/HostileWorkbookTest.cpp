// Workbooks built to cost far more than their size: repeats, huge indexes,
// sheets named over and over. Each must read quickly into a bounded text.
#include "composer/ComposerTestFiles.h"
#include "composer/HostileWorkbooks.h"
#include "services/composer/FilePickerHelper.h"
#include "services/composer/SpreadsheetReader.h"
#include "services/storage/AppPaths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>

namespace
{

// Gives each test its own directory, with the application root pointing into it until TearDown.
// The workbooks come from a shared list as names and zip entries, and each test writes the ones it
// needs to disk.
class HostileWorkbookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
    }
    void TearDown() override { AppPaths::setRootForTesting(QString()); }

    QTemporaryDir dir;
};

TEST_F(HostileWorkbookTest, CraftedWorkbooksReadIntoBoundedSheets)
{
    // Each row pairs a workbook with the counts the reader must report. Sheets read and sheets
    // named differ once the limit of eight applies: many-tables.ods names 40 and yields 8. Row and
    // column counts that would run past the format's limits are expected to stop at kMaxRows and
    // kMaxColumns instead of wrapping round.
    const struct {
        const char *name;
        int sheets;         // sheets read
        qsizetype named;    // sheets the workbook names
        int rowCount;       // of the first sheet
        int columnCount;    // of the first sheet
        // A null string means the first row's cells are not compared for that workbook.
        QString firstCells; // of the first kept row, joined by "|"
    } cases[] = {
        {"repeat-everywhere.ods", 1, 1, SpreadsheetReader::kMaxRows, SpreadsheetReader::kMaxColumns, QString()},
        {"repeat-overflow.ods", 1, 1, SpreadsheetReader::kMaxRows, 2, QString()},
        {"many-tables.ods", 8, 40, 1, 1, QStringLiteral("t")},
        {"space-runs.ods", 1, 1, 1, 1, QStringLiteral("a   b")},
        {"space-bomb.ods", 1, 1, 1, 1, QString()},
        {"row-number-overflow.xlsx", 1, 1, SpreadsheetReader::kMaxRows, 1, QString()},
        {"wide-row.xlsx", 1, 1, 1, SpreadsheetReader::kMaxColumns, QString()},
        {"one-sheet-named-often.xlsx", 8, 100000, 1, 1, QStringLiteral("1")},
    };
    const QList<HostileWorkbooks::Workbook> books = HostileWorkbooks::all();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto book = std::find_if(books.cbegin(), books.cend(),
                                       [&](const HostileWorkbooks::Workbook &b) { return b.fileName == c.name; });
        // Stops here if the name is missing from the list, since the iterator is dereferenced
        // next.
        ASSERT_NE(book, books.cend());
        const QString path = dir.filePath(book->fileName);
        ASSERT_TRUE(ComposerTestFiles::writeZip(path, book->entries));
        qsizetype named = 0;
        // Keeps at most 2500 rows per sheet and reads at most 8 sheets, while the last argument
        // receives how many the workbook names.
        const QList<SpreadsheetSheet> sheets = SpreadsheetReader::read(path, 2500, 8, &named);
        // Fatal, because the first sheet is indexed below.
        ASSERT_EQ(sheets.size(), c.sheets);
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(sheets[0].rowCount, c.rowCount);
        EXPECT_EQ(sheets[0].columnCount, c.columnCount);
        // Sums the cells over all sheets read. The row limit alone would still allow 2500 rows of
        // 16384 columns, nearly 41 million cells in one sheet, so the total has a limit of its
        // own. The reported row count may be far larger than the rows kept.
        qint64 kept = 0;
        for (const SpreadsheetSheet &sheet : sheets) {
            EXPECT_LE(sheet.rows.size(), 2500);
            for (const QStringList &row : sheet.rows)
                kept += row.size();
        }
        EXPECT_LE(kept, SpreadsheetReader::kMaxKeptCells);
        if (!c.firstCells.isNull()) {
            ASSERT_FALSE(sheets[0].rows.isEmpty());
            EXPECT_EQ(sheets[0].rows[0].join(u'|'), c.firstCells);
        }
        const QString text = FilePickerHelper::_extractFromSpreadsheetFile(path);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Spreadsheet Content:\n")));
        // The 100 characters on top leave room for the note that follows the cut.
        EXPECT_LE(text.size(), FilePickerHelper::kMaxTextChars + 100);
    }
}

TEST_F(HostileWorkbookTest, ASpaceRunIsCappedAtTheCellLimit)
{
    const QList<HostileWorkbooks::Workbook> books = HostileWorkbooks::all();
    const auto book = std::find_if(books.cbegin(), books.cend(),
                                   [](const HostileWorkbooks::Workbook &b) { return b.fileName == "space-bomb.ods"; });
    ASSERT_NE(book, books.cend());
    const QString path = dir.filePath(book->fileName);
    ASSERT_TRUE(ComposerTestFiles::writeZip(path, book->entries));
    const QList<SpreadsheetSheet> sheets = SpreadsheetReader::read(path, 10);
    ASSERT_EQ(sheets.size(), 1);
    // Both sizes are asserted first so that the indexing below stays in range.
    ASSERT_EQ(sheets[0].rows.size(), 1);
    // "x", then spaces up to the cell's limit and nothing after; the spaces
    // are trimmed off.
    EXPECT_EQ(sheets[0].rows[0][0], QStringLiteral("x"));
}

TEST_F(HostileWorkbookTest, ShownTextNamesTheSheetsLeftOutAndTheRowsCounted)
{
    const QList<HostileWorkbooks::Workbook> books = HostileWorkbooks::all();
    // Returns a copy of the workbook. The name must be one from the list, because the iterator is
    // dereferenced at once.
    const auto find = [&](const char *name) {
        return *std::find_if(books.cbegin(), books.cend(),
                             [&](const HostileWorkbooks::Workbook &b) { return b.fileName == name; });
    };
    const HostileWorkbooks::Workbook often = find("one-sheet-named-often.xlsx");
    const QString oftenPath = dir.filePath(often.fileName);
    ASSERT_TRUE(ComposerTestFiles::writeZip(oftenPath, often.entries));
    const QString oftenText = FilePickerHelper::_extractFromSpreadsheetFile(oftenPath);
    EXPECT_EQ(oftenText.count(QStringLiteral("### Sheet: ")), 8);
    // Of 100000 sheets named, eight are shown, which leaves 99992 for the note.
    EXPECT_TRUE(oftenText.endsWith(QStringLiteral("\n[…truncated — 99992 more sheet(s) omitted]\n")));

    const HostileWorkbooks::Workbook everywhere = find("repeat-everywhere.ods");
    const QString everywherePath = dir.filePath(everywhere.fileName);
    ASSERT_TRUE(ComposerTestFiles::writeZip(everywherePath, everywhere.entries));
    const QString everywhereText = FilePickerHelper::_extractFromSpreadsheetFile(everywherePath);
    // The full counts are printed even though the text holds a small part of the cells.
    EXPECT_TRUE(everywhereText.contains(QStringLiteral("Rows: 1048576, Columns: 16384\n")));
    EXPECT_TRUE(everywhereText.contains(QStringLiteral("Headers: x | x | x")));
    // A full row of 16384 one-letter cells joined by " | " takes about 65,500 characters, so seven
    // such rows are enough to pass the cap.
    EXPECT_TRUE(everywhereText.endsWith(QStringLiteral("\n\n[…truncated — file continues beyond 400000 characters]")));
}

} // namespace
