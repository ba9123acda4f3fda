/*
 * Builds small input files for tests, either raw bytes or a zip archive written through
 * libarchive. The workbook builder touches no disk: it returns name and content pairs, which a
 * caller may extend before handing them to the zip writer. The functions share no state, and the
 * two that write report failure as false, so a caller has to check the result before using the
 * file.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

// Small files the composer tests build on the spot.
namespace ComposerTestFiles
{

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The count written is compared with the count asked for, so an error, reported as -1, also
    // yields false.
    return file.write(bytes) == bytes.size();
}

// A zip archive (deflated) with the given entries, as xlsx and ods are.
inline bool writeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    archive *zip = archive_write_new();
    archive_write_set_format_zip(zip);
    const QByteArray local = path.toLocal8Bit();
    if (archive_write_open_filename(zip, local.constData()) != ARCHIVE_OK) {
        // The handle exists even when the file could not be opened, so it is freed on this path
        // too.
        archive_write_free(zip);
        return false;
    }
    bool ok = true;
    for (const auto &[name, data] : entries) {
        archive_entry *entry = archive_entry_new();
        const QByteArray entryName = name.toUtf8();
        archive_entry_set_pathname(entry, entryName.constData());
        archive_entry_set_size(entry, data.size());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // Once a step has failed, the short circuit skips the remaining writes, but the loop still
        // runs so that each entry it allocates is freed.
        ok = ok && archive_write_header(zip, entry) == ARCHIVE_OK;
        ok = ok && archive_write_data(zip, data.constData(), size_t(data.size())) == data.size();
        archive_entry_free(entry);
    }
    // The close stands first because it writes the zip's central directory; behind a false ok it
    // would be skipped.
    ok = archive_write_close(zip) == ARCHIVE_OK && ok;
    archive_write_free(zip);
    return ok;
}

// A minimal xlsx: sheets given as (name, sheet XML body of <row> elements).
inline QList<QPair<QString, QByteArray>> xlsxEntries(const QList<QPair<QString, QByteArray>> &sheets,
                                                     const QByteArray &sharedStrings = QByteArray())
{
    QByteArray workbook = "<?xml version=\"1.0\"?><workbook "
                          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    QByteArray rels = "<?xml version=\"1.0\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    QList<QPair<QString, QByteArray>> entries;
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        // Numbers start at 1: index 0 gives sheetId 1, rId1 and sheet1.xml. The relationship
        // target is relative to xl/, so it matches the entry name built below.
        const QByteArray n = QByteArray::number(i + 1);
        workbook += "<sheet name=\"" + sheets[i].first.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        entries.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                        "<?xml version=\"1.0\"?><worksheet "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                            sheets[i].second + "</sheetData></worksheet>"});
    }
    workbook += "</sheets></workbook>";
    rels += "</Relationships>";
    entries.prepend({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    entries.prepend({QStringLiteral("xl/workbook.xml"), workbook});
    // Without shared strings the part is left out, so cells of type "s" need this argument.
    if (!sharedStrings.isEmpty()) {
        entries.append({QStringLiteral("xl/sharedStrings.xml"),
                        "<?xml version=\"1.0\"?><sst "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                            sharedStrings + "</sst>"});
    }
    return entries;
}

} // namespace ComposerTestFiles
