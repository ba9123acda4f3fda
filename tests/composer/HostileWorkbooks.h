#pragma once

#include "composer/ComposerTestFiles.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Small workbooks that ask a reader for far more than their size: the cases
// the attachment tests and the attachment benchmark share. Each is a few
// kilobytes zipped.
namespace HostileWorkbooks
{

struct Workbook {
    QString fileName;
    QList<QPair<QString, QByteArray>> entries;
};

// content.xml of an ods around the given table XML.
inline QList<QPair<QString, QByteArray>> odsEntries(const QByteArray &tables)
{
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>" +
        tables + "</office:spreadsheet></office:body></office:document-content>";
    return {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
            {QStringLiteral("content.xml"), content}};
}

// An empty workbook: the baseline the benchmark compares against.
inline Workbook empty()
{
    return {QStringLiteral("empty.ods"), odsEntries("<table:table table:name=\"S\"/>")};
}

inline QList<Workbook> all()
{
    QList<Workbook> books;
    // Every row and cell repeated to the format's end, with text in them: by
    // expansion some 17 billion cells.
    books.append({QStringLiteral("repeat-everywhere.ods"),
                  odsEntries("<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"1048576\">"
                             "<table:table-cell table:number-columns-repeated=\"16384\"><text:p>x</text:p>"
                             "</table:table-cell></table:table-row></table:table>")});
    // Repeats that overflow a 32-bit row number, with text in the last rows.
    books.append(
        {QStringLiteral("repeat-overflow.ods"),
         odsEntries("<table:table table:name=\"S\">"
                    "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell/></table:table-row>"
                    "<table:table-row table:number-rows-repeated=\"2147483647\"><table:table-cell "
                    "table:number-columns-repeated=\"2\"><text:p>late</text:p></table:table-cell></table:table-row>"
                    "<table:table-row table:number-rows-repeated=\"2147483647\"><table:table-cell/></table:table-row>"
                    "<table:table-row table:number-rows-repeated=\"99999999999\"><table:table-cell><text:p>after"
                    "</text:p></table:table-cell></table:table-row></table:table>")});
    // Forty sheets: only the shown ones are read.
    QByteArray tables;
    for (int i = 0; i < 40; ++i) {
        tables += "<table:table table:name=\"T" + QByteArray::number(i) +
                  "\"><table:table-row><table:table-cell><text:p>t</text:p></table:table-cell></table:table-row>"
                  "</table:table>";
    }
    books.append({QStringLiteral("many-tables.ods"), odsEntries(tables)});
    // A run of three spaces written as <text:s text:c="3"/>.
    books.append({QStringLiteral("space-runs.ods"),
                  odsEntries("<table:table table:name=\"S\"><table:table-row><table:table-cell><text:p>a<text:s "
                             "text:c=\"3\"/>b</text:p></table:table-cell></table:table-row></table:table>")});
    // Space runs of two billion characters each.
    QByteArray runs;
    for (int i = 0; i < 20; ++i)
        runs += "<text:s text:c=\"2000000000\"/>y";
    books.append({QStringLiteral("space-bomb.ods"),
                  odsEntries("<table:table table:name=\"S\"><table:table-row><table:table-cell><text:p>x" + runs +
                             "</text:p></table:table-cell></table:table-row></table:table>")});
    // The last row, a row numbered at the top of int, then rows numbered after it.
    books.append({QStringLiteral("row-number-overflow.xlsx"),
                  ComposerTestFiles::xlsxEntries({{QStringLiteral("S"), "<row r=\"1048576\"><c><v>9</v></c></row>"
                                                                        "<row r=\"2147483647\"><c><v>1</v></c></row>"
                                                                        "<row><c><v>2</v></c></row>"
                                                                        "<row><c><v>3</v></c></row>"}})});
    // One row of 20,000 cells without references: columns stop at the last one.
    QByteArray wide = "<row r=\"1\">";
    for (int i = 0; i < 20000; ++i)
        wide += "<c><v>1</v></c>";
    wide += "</row>";
    books.append({QStringLiteral("wide-row.xlsx"), ComposerTestFiles::xlsxEntries({{QStringLiteral("S"), wide}})});
    // One sheet part named by 100,000 sheets.
    {
        QList<QPair<QString, QByteArray>> entries =
            ComposerTestFiles::xlsxEntries({{QStringLiteral("S"), "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}});
        QByteArray workbook =
            "<?xml version=\"1.0\"?><workbook "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
        for (int i = 0; i < 100000; ++i)
            workbook += "<sheet name=\"S" + QByteArray::number(i) + "\" r:id=\"rId1\"/>";
        workbook += "</sheets></workbook>";
        entries[0].second = workbook;
        books.append({QStringLiteral("one-sheet-named-often.xlsx"), entries});
    }
    return books;
}

} // namespace HostileWorkbooks
