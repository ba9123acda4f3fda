/*
 * Reads the cells of xlsx and ods workbooks as plain text. The zip is unpacked into a map of entry
 * names to bytes, and readParts picks the format by which main entry the map holds. Both format
 * readers send their cells through placeSheetCells, which enforces the size limits and the one
 * SheetPlacement shared by all sheets of a workbook. Failures are thrown as SpreadsheetError, so
 * no partly read list is returned.
 */
#include "services/composer/SpreadsheetReader.h"

#include <QByteArray>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <functional>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

namespace
{

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The entries of a zip that `wanted` asks for, unpacked under the caps. Sizes in
// the headers are not trusted: bytes are counted as they come out.
QHash<QString, QByteArray> unpackWorkbook(const QString &path, const std::function<bool(const QString &)> &wanted)
{
    // The owning pointer frees the archive on every way out, including the throws below.
    ArchivePtr zip(archive_read_new(), &archive_read_free);
    archive_read_support_format_zip(zip.get());
    const QByteArray localPath = path.toLocal8Bit();
    if (archive_read_open_filename(zip.get(), localPath.constData(), 64 * 1024) != ARCHIVE_OK) {
        throw SpreadsheetError(archive_error_string(zip.get()) ? archive_error_string(zip.get()) : "not an archive");
    }
    QHash<QString, QByteArray> entries;
    qint64 total = 0;
    int count = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(zip.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) throw SpreadsheetError("the archive is damaged or truncated");
        // Every header counts, wanted or not, so an archive of countless unrelated entries is
        // stopped as well.
        if (++count > SpreadsheetReader::kMaxEntries) throw SpreadsheetError("the archive holds too many entries");
        const QString name = QString::fromUtf8(archive_entry_pathname(entry));
        // No data is read for a skipped entry; the next header call moves past it.
        if (!wanted(name)) continue;
        QByteArray data;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(zip.get(), buffer, sizeof buffer);
            if (n < 0) throw SpreadsheetError("the archive is damaged or truncated");
            if (n == 0) break;
            // The total runs across all wanted entries, while the check below it concerns this
            // entry alone. Both come before the append, so data over a cap is never stored.
            total += n;
            if (data.size() + n > SpreadsheetReader::kMaxEntryBytes) {
                throw SpreadsheetError("an entry of the archive unpacks too large");
            }
            if (total > SpreadsheetReader::kMaxTotalBytes) throw SpreadsheetError("the archive unpacks too large");
            data.append(buffer, n);
        }
        // If two entries share a name, the later one replaces the earlier, though both have
        // counted towards the total.
        entries.insert(name, data);
    }
    return entries;
}

// "BC12" → column 54 (0-based 54 for "BC"), row 11; -1 when not a reference.
std::pair<int, int> cellReference(QStringView ref)
{
    int column = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        // Letters are digits in base 26 running from A = 1 to Z = 26, with no zero: "BC" is 2 * 26
        // + 3 = 55, made 0-based at the end.
        column = column * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Checked on each letter, so a long run of letters stops before the int can overflow.
        // "XFD" gives exactly 16384 and still passes.
        if (column > 16384) return {-1, -1};
        ++i;
    }
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    // Letters alone, digits alone and a row of 0 are all refused; callers see this as a negative
    // column.
    if (i == 0 || !ok || row < 1 || row > SpreadsheetReader::kMaxRows) return {-1, -1};
    return {column - 1, row - 1};
}

// Where cells go while one workbook is read: what the caller keeps and how
// many cell slots were kept so far.
struct SheetPlacement {
    // Rows from this 0-based index on add to a sheet's size but their text is not stored.
    int rowLimit = 0;
    // Padding cells count too, and the sum carries on from sheet to sheet.
    qint64 keptCells = 0;
};

// Places `text` into the cells of rows [row, row + rows) and columns
// [column, column + columns), clamped to the format's size. Every covered cell
// counts towards the sheet's size; only the cells of kept rows are stored, and
// no more than the workbook's cap of slots.
void placeSheetCells(SpreadsheetSheet &sheet, SheetPlacement &placement, qint64 row, qint64 rows, qint64 column,
                     qint64 columns, const QString &text)
{
    // Empty text leaves the size untouched, so long runs of blank formatted cells at a sheet's end
    // do not inflate its row and column counts.
    if (text.isEmpty() || rows < 1 || columns < 1) return;
    if (row < 0 || row >= SpreadsheetReader::kMaxRows || column < 0 || column >= SpreadsheetReader::kMaxColumns) {
        return;
    }
    // The ends are exclusive. The sums are done in 64 bits, so a large repeat is clamped before it
    // is narrowed to int.
    const qint64 rowEnd = std::min<qint64>(row + rows, SpreadsheetReader::kMaxRows);
    const qint64 columnEnd = std::min<qint64>(column + columns, SpreadsheetReader::kMaxColumns);
    sheet.rowCount = int(std::max<qint64>(sheet.rowCount, rowEnd));
    sheet.columnCount = int(std::max<qint64>(sheet.columnCount, columnEnd));
    // With a rowLimit of 50, a cell repeated over rows 48 to 59 raises rowCount to 60 but is
    // stored only in rows 48 and 49.
    const qint64 keptRowEnd = std::min<qint64>(rowEnd, placement.rowLimit);
    for (qint64 r = row; r < keptRowEnd; ++r) {
        while (sheet.rows.size() <= r)
            sheet.rows.append(QStringList());
        QStringList &cells = sheet.rows[r];
        // Only slots this row still lacks are charged: text in column 4 of an empty row costs 5,
        // and later text in column 2 of that row costs nothing.
        const qint64 grow = std::max<qint64>(0, columnEnd - cells.size());
        // The size was already updated above, so rowCount and columnCount go on covering cells
        // whose text no longer fits under the cap.
        if (placement.keptCells + grow > SpreadsheetReader::kMaxKeptCells) return;
        placement.keptCells += grow;
        while (cells.size() < columnEnd)
            cells.append(QString());
        for (qint64 c = column; c < columnEnd; ++c)
            cells[c] = text;
    }
}

// To be called after each parsing loop: atEnd() is also true once the reader has hit an error, so
// the loop alone cannot tell a damaged document from a finished one.
void checkXml(const QXmlStreamReader &xml)
{
    if (xml.hasError()) throw SpreadsheetError("the workbook XML is damaged");
}

// ---- xlsx ----

QStringList xlsxSharedStrings(const QByteArray &data)
{
    // Cells refer to these strings by position, so the list must keep the file's order and its
    // empty items. The early return for empty data is needed because the XML reader reports an
    // empty document as an error.
    QStringList strings;
    // Workbooks of numbers only carry no shared strings.
    if (data.isEmpty()) return strings;
    QXmlStreamReader xml(data);
    QString current;
    bool inItem = false;
    bool inPhonetic = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"si") {
                inItem = true;
                current.clear();
            } else if (xml.name() == u"rPh") {
                // Phonetic runs hold a reading aid for the text, not the text itself. Their "t"
                // elements must be left out or the reading would be glued to the cell's value.
                inPhonetic = true;
            } else if (xml.name() == u"t" && inItem && !inPhonetic) {
                // Appended rather than assigned, since a formatted string is split into several
                // runs with a "t" each.
                current += xml.readElementText();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == u"si") {
                strings.append(current);
                inItem = false;
            } else if (xml.name() == u"rPh") {
                inPhonetic = false;
            }
        }
    }
    checkXml(xml);
    return strings;
}

void readXlsxSheet(const QByteArray &data, const QStringList &shared, SpreadsheetSheet &sheet,
                   SheetPlacement &placement)
{
    QXmlStreamReader xml(data);
    // Starts before the first row, so a first row without a number becomes row 0.
    qint64 row = -1;
    qint64 nextColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const qint64 r = xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
            // Past the last row numbers stop growing: nothing there is kept.
            row = ok && r > 0 ? std::min<qint64>(r - 1, SpreadsheetReader::kMaxRows)
                              : std::min<qint64>(row + 1, SpreadsheetReader::kMaxRows);
            nextColumn = 0;
        } else if (xml.name() == u"c") {
            // The cell's own reference decides its place, even over the number of the row around
            // it. The row number serves only cells without a usable reference.
            const auto [refColumn, refRow] = cellReference(xml.attributes().value(QLatin1String("r")));
            qint64 column = refColumn;
            qint64 cellRow = refRow;
            if (column < 0) {
                column = nextColumn;
                cellRow = std::max<qint64>(row, 0);
            }
            // Follows the cell just placed: after a cell at "D2", one without a reference goes to
            // column 4, which is E.
            nextColumn = std::min<qint64>(column + 1, SpreadsheetReader::kMaxColumns);
            const QString type = xml.attributes().value(QLatin1String("t")).toString();
            QString value;
            bool haveValue = false;
            // Walks the direct children of the cell and stops at its end tag. Each branch must
            // consume its child whole, or the walk would end up inside it. A formula is skipped
            // here, so the cell shows its stored result.
            while (xml.readNextStartElement()) {
                if (xml.name() == u"v" && !haveValue) {
                    value = xml.readElementText();
                    haveValue = true;
                } else if (xml.name() == u"is") {
                    // Inline text is either a plain "t" or a series of "r" runs with a "t" in
                    // each; both are joined in order, and other children are skipped.
                    while (xml.readNextStartElement()) {
                        if (xml.name() == u"t") {
                            value += xml.readElementText();
                        } else if (xml.name() == u"r") {
                            while (xml.readNextStartElement()) {
                                if (xml.name() == u"t")
                                    value += xml.readElementText();
                                else
                                    xml.skipCurrentElement();
                            }
                        } else {
                            xml.skipCurrentElement();
                        }
                    }
                    haveValue = true;
                } else {
                    xml.skipCurrentElement();
                }
            }
            if (type == u"s") {
                bool ok = false;
                const int index = value.toInt(&ok);
                // For type "s" the value is an index: "3" stands for the fourth shared string. An
                // index that is not a number or is out of range gives empty text, so the cell is
                // not placed.
                value = ok && index >= 0 && index < shared.size() ? shared[index] : QString();
            } else if (type == u"b") {
                value = value.trimmed() == u"1" ? QStringLiteral("true") : QStringLiteral("false");
            }
            placeSheetCells(sheet, placement, cellRow, 1, column, 1,
                            value.trimmed().left(SpreadsheetReader::kMaxCellChars));
        }
    }
    checkXml(xml);
}

// Turns a relationship target into the entry name used as key in the unpacked map:
// "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" both give "xl/worksheets/sheet1.xml".
QString xlsxTarget(const QString &target)
{
    // Targets are relative to xl/ unless absolute within the package.
    QString t = target;
    if (t.startsWith(QLatin1Char('/'))) return t.mid(1);
    while (t.startsWith(QLatin1String("./")))
        t = t.mid(2);
    return QStringLiteral("xl/") + t;
}

QList<SpreadsheetSheet> readXlsx(const QHash<QString, QByteArray> &entries, SheetPlacement &placement, int sheetLimit,
                                 qsizetype &sheetCount)
{
    const QByteArray workbook = entries.value(QStringLiteral("xl/workbook.xml"));
    if (workbook.isEmpty()) throw SpreadsheetError("the workbook has no xl/workbook.xml");

    // Sheets are found in two steps: the workbook gives a sheet's name and relationship id, and
    // this map leads from the id to the entry with its cells. It must be complete before the
    // sheets are walked.
    QHash<QString, QString> targets;
    QXmlStreamReader rels(entries.value(QStringLiteral("xl/_rels/workbook.xml.rels")));
    while (!rels.atEnd()) {
        rels.readNext();
        if (rels.isStartElement() && rels.name() == u"Relationship") {
            targets.insert(rels.attributes().value(QLatin1String("Id")).toString(),
                           xlsxTarget(rels.attributes().value(QLatin1String("Target")).toString()));
        }
    }
    checkXml(rels);
    const QStringList shared = xlsxSharedStrings(entries.value(QStringLiteral("xl/sharedStrings.xml")));

    QList<SpreadsheetSheet> sheets;
    // A part that several sheets name is read once.
    QHash<QString, SpreadsheetSheet> readParts;
    QXmlStreamReader xml(workbook);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != u"sheet") continue;
        // Sheets past the shown ones are only counted.
        if (++sheetCount > sheetLimit) continue;
        SpreadsheetSheet sheet;
        sheet.name = xml.attributes().value(QLatin1String("name")).toString();
        QString relId;
        for (const QXmlStreamAttribute &attribute : xml.attributes()) {
            // Matched by local name, so the namespace and prefix of the relationship id do not
            // matter. The "sheetId" attribute is a different name and is not picked up.
            if (attribute.name() == u"id") relId = attribute.value().toString();
        }
        const QString target = targets.value(relId);
        if (const auto known = readParts.constFind(target); known != readParts.cend()) {
            // The copy takes over rows and size under its own name and uses none of the workbook's
            // cell slots again.
            SpreadsheetSheet again = *known;
            again.name = sheet.name;
            sheets.append(again);
            continue;
        }
        const auto data = entries.constFind(target);
        // An unknown relationship id gives an empty target, which is no entry either, so it ends
        // here too.
        if (data == entries.cend()) throw SpreadsheetError("a sheet of the workbook is missing");
        readXlsxSheet(*data, shared, sheet, placement);
        readParts.insert(target, sheet);
        sheets.append(sheet);
    }
    checkXml(xml);
    return sheets;
}

// ---- ods ----

constexpr QLatin1StringView kOdsTextNamespace("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
// Elements and attributes are matched by namespace address, because a file is free to choose its
// own prefixes.
constexpr QLatin1StringView kOdsTableNamespace("urn:oasis:names:tc:opendocument:xmlns:table:1.0");

// A repeat count of ODS: 1 when absent or not a positive number; a repeat
// past the format's size only reaches its end.
qint64 odsRepeat(const QXmlStreamReader &xml, QLatin1StringView name)
{
    bool ok = false;
    const qint64 n = xml.attributes().value(kOdsTableNamespace, name).toLongLong(&ok);
    return ok && n > 0 ? std::min<qint64>(n, SpreadsheetReader::kMaxRows) : 1;
}

// Expects the reader on the cell's start tag and leaves it on the matching end tag. The caller's
// loop therefore never sees that end tag.
QString odsCellText(QXmlStreamReader &xml)
{
    // The displayed text: the paragraphs of the cell, one per line, no longer
    // than a cell may be (space runs and text both count).
    constexpr qsizetype kMax = SpreadsheetReader::kMaxCellChars;
    QStringList paragraphs;
    qsizetype kept = 0;
    int depth = 1;
    QString current;
    const auto add = [&](QStringView text) {
        // What is left after the finished paragraphs and the current one; text beyond it is
        // dropped while reading goes on to the cell's end.
        const qsizetype room = std::max<qsizetype>(0, kMax - kept - current.size());
        current += text.left(room);
    };
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == u"p") {
                // Drops whatever stood between paragraphs, such as line breaks used to indent the
                // XML.
                current.clear();
            } else if (xml.name() == u"s") {
                bool ok = false;
                const qint64 n = xml.attributes().value(kOdsTextNamespace, QLatin1StringView("c")).toLongLong(&ok);
                const qsizetype room = std::max<qsizetype>(0, kMax - kept - current.size());
                // ODS writes a run of spaces as one element with a count: 3 gives three spaces,
                // and a missing count gives one. Limiting it to the room left keeps a huge count
                // from allocating a huge string.
                current += QString(qsizetype(std::min<qint64>(ok && n > 0 ? n : 1, room)), u' ');
            } else if (xml.name() == u"tab") {
                add(u"\t");
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == u"p") {
                // The extra one stands for the line break that join() puts between paragraphs.
                kept += current.size() + 1;
                paragraphs.append(current);
            }
        } else if (xml.isCharacters()) {
            add(xml.text());
        }
    }
    return paragraphs.join(QLatin1Char('\n')).left(kMax);
}

QList<SpreadsheetSheet> readOds(const QHash<QString, QByteArray> &entries, SheetPlacement &placement, int sheetLimit,
                                qsizetype &sheetCount)
{
    const auto content = entries.constFind(QStringLiteral("content.xml"));
    if (content == entries.cend()) throw SpreadsheetError("the workbook has no content.xml");
    QList<SpreadsheetSheet> sheets;
    QXmlStreamReader xml(*content);
    // Points into the list above, so it holds only until the next append and is set again right
    // after each one. Null means the reader is outside a sheet, and rows and cells are then
    // ignored.
    SpreadsheetSheet *sheet = nullptr;
    // Rows and columns as counted, repeats included; wider than int, as a
    // file may repeat past any limit.
    qint64 row = 0;
    qint64 column = 0;
    qint64 rowRepeat = 1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"table" && xml.namespaceUri() == kOdsTableNamespace) {
                if (++sheetCount > sheetLimit) {
                    // Past the shown sheets: counted, not read.
                    xml.skipCurrentElement();
                    continue;
                }
                sheets.append(SpreadsheetSheet{
                    .name = xml.attributes().value(kOdsTableNamespace, QLatin1StringView("name")).toString()});
                sheet = &sheets.last();
                row = 0;
            } else if (sheet && xml.name() == u"table-row") {
                column = 0;
                // Kept until the row's end tag, because both the placing of its cells and the step
                // to the next row need it.
                rowRepeat = odsRepeat(xml, QLatin1StringView("number-rows-repeated"));
            } else if (sheet && (xml.name() == u"table-cell" || xml.name() == u"covered-table-cell")) {
                const qint64 repeat = odsRepeat(xml, QLatin1StringView("number-columns-repeated"));
                const QString text = odsCellText(xml).trimmed();
                // One call covers the whole repeated block: at row 4 with 3 row repeats and column
                // 1 with 2 column repeats, the text lands in rows 4 to 6 and columns 1 and 2.
                placeSheetCells(*sheet, placement, row, rowRepeat, column, repeat, text);
                // Blank cells advance the column as well, since they hold the place of the cells
                // after them.
                column = std::min<qint64>(column + repeat, SpreadsheetReader::kMaxColumns);
            }
        } else if (xml.isEndElement()) {
            if (sheet && xml.name() == u"table-row") {
                // The step is taken at the row's end, so all its cells share one start row. A row
                // 4 repeated 3 times is followed by row 7.
                row = std::min<qint64>(row + rowRepeat, SpreadsheetReader::kMaxRows);
                rowRepeat = 1;
            } else if (xml.name() == u"table" && xml.namespaceUri() == kOdsTableNamespace) {
                sheet = nullptr;
            }
        }
    }
    checkXml(xml);
    return sheets;
}

} // namespace

QList<SpreadsheetSheet> SpreadsheetReader::read(const QString &path, int rowLimit, int sheetLimit,
                                                qsizetype *sheetCount)
{
    // The entries of both formats are collected in one pass, as the format is not known until the
    // names have been seen.
    const QHash<QString, QByteArray> entries = unpackWorkbook(path, [](const QString &name) {
        return name == u"content.xml" || name == u"xl/workbook.xml" || name == u"xl/_rels/workbook.xml.rels" ||
               name == u"xl/sharedStrings.xml" || (name.startsWith(u"xl/worksheets/") && name.endsWith(u".xml"));
    });
    return readParts(entries, rowLimit, sheetLimit, sheetCount);
}

QList<SpreadsheetSheet> SpreadsheetReader::readParts(const QHash<QString, QByteArray> &parts, int rowLimit,
                                                     int sheetLimit, qsizetype *sheetCount)
{
    // One placement for the whole workbook, so the cap on kept cells is shared by its sheets while
    // the row limit applies to each sheet.
    SheetPlacement placement{.rowLimit = rowLimit};
    qsizetype count = 0;
    qsizetype &counted = sheetCount ? *sheetCount : count;
    // Reset first because the format readers only increment it, and the caller's variable may hold
    // an old count.
    counted = 0;
    // A map holding both main entries is read as xlsx.
    if (parts.contains(QStringLiteral("xl/workbook.xml"))) return readXlsx(parts, placement, sheetLimit, counted);
    if (parts.contains(QStringLiteral("content.xml"))) return readOds(parts, placement, sheetLimit, counted);
    throw SpreadsheetError("not an xlsx or ods workbook");
}
