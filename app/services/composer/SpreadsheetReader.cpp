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

// Cells repeated more often than this (ODS pads sheets with a million empty
// rows and columns) are kept once: the padding holds nothing.
constexpr int kMaxSheetRepeat = 10000;

// The entries of a zip that `wanted` asks for, unpacked under the caps. Sizes in
// the headers are not trusted: bytes are counted as they come out.
QHash<QString, QByteArray> unpackWorkbook(const QString &path, const std::function<bool(const QString &)> &wanted)
{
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
        if (++count > SpreadsheetReader::kMaxEntries) throw SpreadsheetError("the archive holds too many entries");
        const QString name = QString::fromUtf8(archive_entry_pathname(entry));
        if (!wanted(name)) continue;
        QByteArray data;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(zip.get(), buffer, sizeof buffer);
            if (n < 0) throw SpreadsheetError("the archive is damaged or truncated");
            if (n == 0) break;
            total += n;
            if (data.size() + n > SpreadsheetReader::kMaxEntryBytes) {
                throw SpreadsheetError("an entry of the archive unpacks too large");
            }
            if (total > SpreadsheetReader::kMaxTotalBytes) throw SpreadsheetError("the archive unpacks too large");
            data.append(buffer, n);
        }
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
        column = column * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (column > 16384) return {-1, -1};
        ++i;
    }
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    if (i == 0 || !ok || row < 1) return {-1, -1};
    return {column - 1, row - 1};
}

// Places a cell, growing the kept rows as needed; cells of rows past the limit
// only count.
void placeSheetCell(SpreadsheetSheet &sheet, int row, int column, const QString &text, int rowLimit)
{
    if (text.isEmpty()) return;
    sheet.rowCount = std::max(sheet.rowCount, row + 1);
    sheet.columnCount = std::max(sheet.columnCount, column + 1);
    if (row >= rowLimit) return;
    while (sheet.rows.size() <= row)
        sheet.rows.append(QStringList());
    QStringList &cells = sheet.rows[row];
    while (cells.size() <= column)
        cells.append(QString());
    cells[column] = text;
}

void checkXml(const QXmlStreamReader &xml)
{
    if (xml.hasError()) throw SpreadsheetError("the workbook XML is damaged");
}

// ---- xlsx ----

QStringList xlsxSharedStrings(const QByteArray &data)
{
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
                inPhonetic = true;
            } else if (xml.name() == u"t" && inItem && !inPhonetic) {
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

void readXlsxSheet(const QByteArray &data, const QStringList &shared, SpreadsheetSheet &sheet, int rowLimit)
{
    QXmlStreamReader xml(data);
    int row = -1;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"row") {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            row = ok && r > 0 ? r - 1 : row + 1;
            nextColumn = 0;
        } else if (xml.name() == u"c") {
            auto [column, cellRow] = cellReference(xml.attributes().value(QLatin1String("r")));
            if (column < 0) {
                column = nextColumn;
                cellRow = std::max(row, 0);
            }
            nextColumn = column + 1;
            const QString type = xml.attributes().value(QLatin1String("t")).toString();
            QString value;
            bool haveValue = false;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"v" && !haveValue) {
                    value = xml.readElementText();
                    haveValue = true;
                } else if (xml.name() == u"is") {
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
                value = ok && index >= 0 && index < shared.size() ? shared[index] : QString();
            } else if (type == u"b") {
                value = value.trimmed() == u"1" ? QStringLiteral("true") : QStringLiteral("false");
            }
            placeSheetCell(sheet, cellRow, column, value.trimmed(), rowLimit);
        }
    }
    checkXml(xml);
}

QString xlsxTarget(const QString &target)
{
    // Targets are relative to xl/ unless absolute within the package.
    QString t = target;
    if (t.startsWith(QLatin1Char('/'))) return t.mid(1);
    while (t.startsWith(QLatin1String("./")))
        t = t.mid(2);
    return QStringLiteral("xl/") + t;
}

QList<SpreadsheetSheet> readXlsx(const QHash<QString, QByteArray> &entries, int rowLimit)
{
    const QByteArray workbook = entries.value(QStringLiteral("xl/workbook.xml"));
    if (workbook.isEmpty()) throw SpreadsheetError("the workbook has no xl/workbook.xml");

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
    QXmlStreamReader xml(workbook);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != u"sheet") continue;
        SpreadsheetSheet sheet;
        sheet.name = xml.attributes().value(QLatin1String("name")).toString();
        QString relId;
        for (const QXmlStreamAttribute &attribute : xml.attributes()) {
            if (attribute.name() == u"id") relId = attribute.value().toString();
        }
        const QString target = targets.value(relId);
        const auto data = entries.constFind(target);
        if (data == entries.cend()) throw SpreadsheetError("a sheet of the workbook is missing");
        readXlsxSheet(*data, shared, sheet, rowLimit);
        sheets.append(sheet);
    }
    checkXml(xml);
    return sheets;
}

// ---- ods ----

QString odsCellText(QXmlStreamReader &xml)
{
    // The displayed text: the paragraphs of the cell, one per line.
    QStringList paragraphs;
    int depth = 1;
    QString current;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == u"p")
                current.clear();
            else if (xml.name() == u"s")
                current += QString(std::max(1, xml.attributes().value(QLatin1String("c")).toInt()), u' ');
            else if (xml.name() == u"tab")
                current += QLatin1Char('\t');
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == u"p") paragraphs.append(current);
        } else if (xml.isCharacters()) {
            current += xml.text();
        }
    }
    return paragraphs.join(QLatin1Char('\n'));
}

QList<SpreadsheetSheet> readOds(const QHash<QString, QByteArray> &entries, int rowLimit)
{
    const auto content = entries.constFind(QStringLiteral("content.xml"));
    if (content == entries.cend()) throw SpreadsheetError("the workbook has no content.xml");
    QList<SpreadsheetSheet> sheets;
    QXmlStreamReader xml(*content);
    SpreadsheetSheet *sheet = nullptr;
    int row = 0;
    int column = 0;
    int rowRepeat = 1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"table" && xml.namespaceUri().contains(u"table")) {
                sheets.append(SpreadsheetSheet{.name = xml.attributes().value(QLatin1String("table:name")).toString()});
                sheet = &sheets.last();
                row = 0;
            } else if (sheet && xml.name() == u"table-row") {
                column = 0;
                rowRepeat = std::clamp(xml.attributes().value(QLatin1String("table:number-rows-repeated")).toInt(), 1,
                                       kMaxSheetRepeat);
            } else if (sheet && (xml.name() == u"table-cell" || xml.name() == u"covered-table-cell")) {
                const int repeat = std::clamp(
                    xml.attributes().value(QLatin1String("table:number-columns-repeated")).toInt(), 1, kMaxSheetRepeat);
                const QString text = odsCellText(xml).trimmed();
                if (!text.isEmpty()) {
                    for (int r = 0; r < rowRepeat; ++r) {
                        for (int c = 0; c < repeat; ++c)
                            placeSheetCell(*sheet, row + r, column + c, text, rowLimit);
                    }
                }
                column += repeat;
            }
        } else if (xml.isEndElement()) {
            if (sheet && xml.name() == u"table-row") {
                row += rowRepeat;
                rowRepeat = 1;
            } else if (xml.name() == u"table" && xml.namespaceUri().contains(u"table")) {
                sheet = nullptr;
            }
        }
    }
    checkXml(xml);
    return sheets;
}

} // namespace

QList<SpreadsheetSheet> SpreadsheetReader::read(const QString &path, int rowLimit)
{
    const QHash<QString, QByteArray> entries = unpackWorkbook(path, [](const QString &name) {
        return name == u"content.xml" || name == u"xl/workbook.xml" || name == u"xl/_rels/workbook.xml.rels" ||
               name == u"xl/sharedStrings.xml" || (name.startsWith(u"xl/worksheets/") && name.endsWith(u".xml"));
    });
    if (entries.contains(QStringLiteral("xl/workbook.xml"))) return readXlsx(entries, rowLimit);
    if (entries.contains(QStringLiteral("content.xml"))) return readOds(entries, rowLimit);
    throw SpreadsheetError("not an xlsx or ods workbook");
}
