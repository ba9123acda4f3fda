// The parts of an attached workbook. The first byte picks the format: even, an
// ods whose content.xml is the rest; odd, an xlsx whose workbook.xml, first
// sheet and shared strings are the rest's NUL-separated pieces (the sheet
// relation rId1 names the first sheet). However the parts repeat rows, cells
// or sheets, the reader keeps no more than its caps: it refuses the parts or
// gives bounded sheets.

#include "services/composer/SpreadsheetReader.h"
#include "support/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ensureApplication();
    if (size == 0) return 0;
    const QByteArray rest = Fuzz::bytes(data + 1, size - 1).toByteArray();
    QHash<QString, QByteArray> parts;
    if (data[0] % 2 == 0) {
        parts.insert(QStringLiteral("content.xml"), rest);
    } else {
        const QList<QByteArray> pieces = rest.split('\0');
        parts.insert(QStringLiteral("xl/workbook.xml"), pieces.value(0));
        parts.insert(QStringLiteral("xl/_rels/workbook.xml.rels"),
                     "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
        parts.insert(QStringLiteral("xl/worksheets/sheet1.xml"), pieces.value(1));
        parts.insert(QStringLiteral("xl/sharedStrings.xml"), pieces.value(2));
    }
    constexpr int kRowLimit = 50;
    constexpr int kSheetLimit = 4;
    try {
        qsizetype named = 0;
        const QList<SpreadsheetSheet> sheets = SpreadsheetReader::readParts(parts, kRowLimit, kSheetLimit, &named);
        if (sheets.size() > kSheetLimit || named < sheets.size()) std::abort();
        qint64 kept = 0;
        for (const SpreadsheetSheet &sheet : sheets) {
            if (sheet.rows.size() > kRowLimit || sheet.rowCount > SpreadsheetReader::kMaxRows ||
                sheet.columnCount > SpreadsheetReader::kMaxColumns || sheet.rowCount < 0 || sheet.columnCount < 0) {
                std::abort();
            }
            for (const QStringList &row : sheet.rows) {
                kept += row.size();
                if (row.size() > sheet.columnCount) std::abort();
                for (const QString &cell : row)
                    if (cell.size() > SpreadsheetReader::kMaxCellChars) std::abort();
            }
        }
        if (kept > SpreadsheetReader::kMaxKeptCells) std::abort();
    } catch (const SpreadsheetError &) {
    }
    return 0;
}
