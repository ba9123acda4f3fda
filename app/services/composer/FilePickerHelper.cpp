/*
 * Turns a picked document into an attachment: the file is checked, copied into the app's
 * attachments folder, and its text is extracted from that copy by a reader chosen by extension.
 * attachFromNativePath runs these steps in that order; a failed check or copy ends it with an
 * error text or an empty result, while trouble in extraction still leaves a usable attachment.
 * Paths can arrive as raw bytes because a file name need not be valid UTF-8. The free functions at
 * the end tell media kinds by name or by leading bytes.
 */
#include "services/composer/FilePickerHelper.h"

#include "models/FileAttachment.h"
#include "services/composer/PdfTextReader.h"
#include "services/composer/SpreadsheetReader.h"
#include "services/storage/AppPaths.h"
#include "services/storage/FilePrivacy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

const QString kDocRuleLine = QString(40, QLatin1Char('-'));

// Enough bytes for `chars` UTF-16 units of UTF-8 text (at most 4 bytes each).
qint64 docBytesForChars(qint64 chars)
{
    // The one extra character lets readDocTextHead tell a text that just fills the cap from one
    // that goes past it. A cap of 1000 keeps 4004 bytes.
    return 4 * (chars + 1);
}

struct DocTextHead {
    QString text;     // at most the cap plus one character
    bool cut = false; // the file holds more than `text`
    qint64 lines = 0; // lines of the whole file (LF, CR LF or CR)
};

// Reads the start of a text file up to `capChars` characters, UTF-8 with a
// Latin-1 fallback, and counts the whole file's lines without keeping them.
DocTextHead readDocTextHead(const QString &path, qint64 capChars)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const qint64 keepBytes = docBytesForChars(capChars);
    QByteArray head;
    DocTextHead out;
    // Both flags live outside the read loop, so a CR LF pair split between two buffers still
    // counts as one line break. lastWasBreak starts as true so that an empty file has no lines.
    bool lastWasCr = false;
    bool lastWasBreak = true;
    qint64 total = 0;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0) throw std::runtime_error(file.errorString().toStdString());
        if (n == 0) break;
        total += n;
        for (qint64 i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                // The CR of a CR LF pair has already counted the line. "a\r\nb" gives one line at
                // the CR, none at the LF, and one more after the loop for the unterminated "b": 2
                // in all.
                if (!lastWasCr) ++out.lines;
                lastWasCr = false;
                lastWasBreak = true;
            } else if (c == '\r') {
                ++out.lines;
                lastWasCr = true;
                lastWasBreak = true;
            } else {
                lastWasCr = false;
                lastWasBreak = false;
            }
        }
        // Reading goes on to the end of the file for the line count, but memory stays bounded
        // because bytes past keepBytes are dropped.
        if (head.size() < keepBytes) head.append(buffer, std::min<qint64>(n, keepBytes - head.size()));
    }
    if (total > 0 && !lastWasBreak) ++out.lines;

    // The decoder keeps state, so a character cut in two by the byte limit waits for more input
    // and is not taken for an error. Without that, a long UTF-8 file could fall back to Latin-1
    // just because of where it was cut.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(head);
    // Latin-1 has one byte per character, so capChars + 1 bytes are enough to show that the cap
    // was passed.
    if (utf8.hasError()) text = QString::fromLatin1(head.left(capChars + 1));
    out.cut = total > head.size() || text.size() > capChars;
    // The text stays one character over the cap on purpose: _truncateText adds its note only when
    // it sees more than kMaxTextChars.
    out.text = text.left(capChars + 1);
    return out;
}

// Splits at the same breaks that readDocTextHead counts, and a final break adds no empty line:
// "a\r\nb\n" gives "a" and "b". The two have to agree, since _extractFromCsvFile compares the
// lines shown with the lines counted.
QStringList splitDocLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r') continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.append(text.mid(start));
    return lines;
}

QString docQuoted(const QString &name)
{
    return QStringLiteral("“") + name + QStringLiteral("”");
}

} // namespace

// Entries are lower case and have no dot; _isSupportedDocumentExtension brings its input to that
// form before looking it up. A kind added here that needs its own reader also needs a branch in
// _extractTextFromFile, or it is read as plain text.
const QStringList &FilePickerHelper::documentExtensions()
{
    static const QStringList extensions = {u"txt"_s, u"md"_s,   u"markdown"_s, u"pdf"_s, u"rtf"_s,  u"log"_s, u"csv"_s,
                                           u"tsv"_s, u"json"_s, u"jsonl"_s,    u"xml"_s, u"yaml"_s, u"yml"_s, u"xlsx"_s,
                                           u"ods"_s, u"html"_s, u"htm"_s,      u"py"_s,  u"js"_s,   u"ts"_s,  u"tsx"_s,
                                           u"jsx"_s, u"java"_s, u"kt"_s,       u"go"_s,  u"rs"_s,   u"c"_s,   u"cpp"_s,
                                           u"h"_s,   u"hpp"_s,  u"cs"_s,       u"rb"_s,  u"php"_s,  u"css"_s, u"scss"_s,
                                           u"sql"_s, u"sh"_s,   u"swift"_s,    u"dart"_s};
    return extensions;
}

// Takes the extension with or without its dot, in either case, and falls back to text for anything
// it does not know. Attached documents do not come out as images, because documentExtensions lists
// no image kind.
FileAttachmentType FilePickerHelper::typeForExtension(const QString &extension)
{
    QString ext = extension.toLower();
    if (!ext.startsWith(QLatin1Char('.'))) ext.prepend(QLatin1Char('.'));
    if (ext == u".pdf") return FileAttachmentType::pdf;
    if (ext == u".csv" || ext == u".tsv" || ext == u".xlsx" || ext == u".ods") return FileAttachmentType::csv;
    static const QStringList images = {u".png"_s, u".jpg"_s, u".jpeg"_s, u".gif"_s, u".webp"_s, u".heic"_s, u".bmp"_s};
    if (images.contains(ext)) return FileAttachmentType::image;
    return FileAttachmentType::text;
}

bool FilePickerHelper::_isSupportedDocumentExtension(const QString &extension)
{
    QString ext = extension;
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    return documentExtensions().contains(ext.toLower());
}

// The dot is required here, unlike in typeForExtension: "md" without it would get the general text
// label.
QString FilePickerHelper::_labelForExtension(const QString &extensionWithDot)
{
    const QString ext = extensionWithDot.toLower();
    if (ext == u".md" || ext == u".markdown") return QStringLiteral("Markdown");
    if (ext == u".json" || ext == u".jsonl") return QStringLiteral("JSON");
    if (ext == u".yaml" || ext == u".yml") return QStringLiteral("YAML");
    if (ext == u".xml") return QStringLiteral("XML");
    if (ext == u".html" || ext == u".htm") return QStringLiteral("HTML");
    return FileAttachment::kindName(FileAttachmentType::text);
}

QString FilePickerHelper::_truncateText(const QString &text)
{
    // The cap covers the content alone; the note is added on top, so a cut text ends up longer
    // than kMaxTextChars.
    if (text.size() <= kMaxTextChars) return text;
    return text.left(kMaxTextChars) +
           QStringLiteral("\n\n[…truncated — file continues beyond %1 characters]").arg(kMaxTextChars);
}

QString FilePickerHelper::_extractFromTextFile(const QString &path, const QString &label)
{
    DocTextHead head;
    try {
        head = readDocTextHead(path, kMaxTextChars);
    } catch (const std::exception &) {
        return label + QStringLiteral(" attached (unable to read content: encoding issue).");
    }
    // A file of nothing but whitespace counts as empty, unless it was cut: then there may be
    // content further on.
    if (head.text.trimmed().isEmpty() && !head.cut) return label + QStringLiteral(" attached (file is empty).");
    return label + QStringLiteral(" Content:\n") + kDocRuleLine + QLatin1Char('\n') + _truncateText(head.text);
}

// Splits one line at commas outside quotes; the quotes that open and close a cell are dropped. The
// line a,"b,""c""",d gives the cells a, then b,"c" and then d. Cells are trimmed, quoted ones
// included.
QStringList FilePickerHelper::_parseCsvLine(const QString &line)
{
    QStringList cells;
    QString current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            // RFC 4180: inside a quoted cell a doubled quote stands for one quote.
            if (inQuotes && i + 1 < line.size() && line[i + 1] == u'"') {
                current += c;
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (c == u',' && !inQuotes) {
            cells.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    // The last cell has no comma after it, so it is added here. A line ending in a comma thus gets
    // an empty last cell, and an empty line gives one empty cell.
    cells.append(current.trimmed());
    return cells;
}

// An unreadable file gives no text at all here, whereas _extractFromTextFile returns a notice in
// its place.
std::optional<QString> FilePickerHelper::_extractFromCsvFile(const QString &path, QChar delimiter)
{
    DocTextHead head;
    try {
        head = readDocTextHead(path, kMaxTextChars);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    QStringList lines = splitDocLines(head.text.left(kMaxTextChars));
    // A line cut by the character cap is left out rather than shown half.
    if (head.cut && !lines.isEmpty() && !head.text.left(kMaxTextChars).endsWith(QLatin1Char('\n'))) {
        lines.removeLast();
    }
    // Both conditions are needed. A single line longer than the cap was just removed from lines
    // but is still counted in head.lines, so it goes on to the truncation note instead of being
    // returned as raw text.
    if (lines.isEmpty() && head.lines == 0) return head.text;

    const bool tab = delimiter == u'\t';
    QString out =
        (tab ? QStringLiteral("TSV Data:\n") : QStringLiteral("CSV Data:\n")) + kDocRuleLine + QLatin1Char('\n');
    const qsizetype shown = std::min<qsizetype>(lines.size(), kMaxDelimitedLines);
    for (qsizetype i = 0; i < shown; ++i) {
        const QString trimmed = lines[i].trimmed();
        // Blank lines are skipped but keep their number, so "Row 5" is still the sixth line of the
        // file, with the header line as number 0.
        if (trimmed.isEmpty()) continue;
        const QStringList cells = tab ? trimmed.split(QLatin1Char('\t')) : _parseCsvLine(trimmed);
        if (i == 0) {
            out += QStringLiteral("Headers: ") + cells.join(QStringLiteral(" | ")) + QLatin1Char('\n') + kDocRuleLine +
                   QLatin1Char('\n');
        } else {
            out += QStringLiteral("Row %1: ").arg(i) + cells.join(QStringLiteral(" | ")) + QLatin1Char('\n');
        }
    }
    // head.lines covers the whole file, so one test catches both the row limit and rows lost to
    // the character cap. The header and blank lines are part of both numbers.
    if (head.lines > shown) {
        out += QStringLiteral("\n[…truncated — showing first %1 of %2 rows]\n").arg(shown).arg(head.lines);
    }
    return out;
}

QString FilePickerHelper::_extractFromSpreadsheetFile(const QString &path)
{
    constexpr int kShownSheets = 8;
    QList<SpreadsheetSheet> sheets;
    qsizetype sheetCount = 0;
    try {
        // The reader is given the row and sheet limits, and reports through sheetCount how many
        // sheets there are, which the closing note about omitted sheets relies on.
        sheets = SpreadsheetReader::read(path, kMaxDelimitedLines, kShownSheets, &sheetCount);
    } catch (const std::exception &) {
        return QStringLiteral("Spreadsheet attached (could not decode — try exporting as CSV). Legacy .xls is not "
                              "supported; use .xlsx or .ods.");
    }
    if (sheets.isEmpty()) return QStringLiteral("Spreadsheet attached (no sheets found).");
    QString out = QStringLiteral("Spreadsheet Content:\n") + kDocRuleLine + QLatin1Char('\n');
    // The text is cut at the cap in the end; building stops soon after it, so
    // a wide sheet's padding is never spelled out beyond what is kept.
    const auto full = [&out] { return out.size() > kMaxTextChars; };
    const QString separator = QStringLiteral(" | ");
    for (qsizetype s = 0; s < sheets.size() && !full(); ++s) {
        const SpreadsheetSheet &sheet = sheets[s];
        out += QStringLiteral("\n### Sheet: ") + sheet.name + QLatin1Char('\n');
        out += QStringLiteral("Rows: %1, Columns: %2\n").arg(sheet.rowCount).arg(sheet.columnCount);
        out += kDocRuleLine + QLatin1Char('\n');
        const int shown = std::min(sheet.rowCount, kMaxDelimitedLines);
        // rowCount may be larger than the number of rows held, so the list's own size bounds the
        // loop as well.
        for (int j = 0; j < shown && j < sheet.rows.size() && !full(); ++j) {
            const QStringList &cells = sheet.rows[j];
            const bool allEmpty =
                std::all_of(cells.cbegin(), cells.cend(), [](const QString &c) { return c.isEmpty(); });
            // A row without any cells also counts as empty. A skipped row keeps its number, and if
            // row 0 is skipped the sheet has no header line.
            if (allEmpty) continue;
            out += j == 0 ? QStringLiteral("Headers: ") : QStringLiteral("Row %1: ").arg(j);
            out += cells.join(separator);
            // Empty cells up to the sheet's width, as far as the cap leaves room.
            for (qsizetype c = cells.size(); c < sheet.columnCount && !full(); ++c)
                out += separator;
            out += QLatin1Char('\n');
            if (j == 0) out += kDocRuleLine + QLatin1Char('\n');
        }
        if (sheet.rowCount > kMaxDelimitedLines) {
            out += QStringLiteral("[…truncated — showing first %1 of %2 rows]\n")
                       .arg(kMaxDelimitedLines)
                       .arg(sheet.rowCount);
        }
    }
    if (sheetCount > kShownSheets) {
        out += QStringLiteral("\n[…truncated — %1 more sheet(s) omitted]\n").arg(sheetCount - kShownSheets);
    }
    // full() stops only once the text is past the cap, so a stopped build is still long enough to
    // get the truncation note here.
    return _truncateText(out);
}

bool FilePickerHelper::_looksLikePdf(const QByteArray &head)
{
    if (head.size() < 5) return false;
    // The mark may stand anywhere in the first 1024 bytes, so a PDF with some other bytes in front
    // of it is accepted.
    const qsizetype window = std::min<qsizetype>(head.size(), 1024);
    return head.left(window).contains(QByteArrayLiteral("%PDF"));
}

QString FilePickerHelper::_extractFromPdfFile(const QString &path)
{
    const QString failed =
        QStringLiteral("PDF file attached (text could not be extracted — open the file to view it).");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return failed;
    // The signature and the size are checked before the document is read whole.
    if (!_looksLikePdf(file.peek(1024))) {
        return QStringLiteral("PDF file attached (this file does not appear to be a valid PDF — it may be renamed or "
                              "corrupted).");
    }
    if (file.size() > kMaxPdfBytes) {
        return QStringLiteral("PDF file attached (file is too large to extract text in-app; open it externally to "
                              "view).");
    }
    // peek did not move the read position, so this gets the document from its first byte.
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return failed;
    // Whatever the reader throws ends in the fixed notice, including exceptions that
    // attachFromNativePath would not catch because they are not std::exception.
    try {
        // Capped like text files: a long document must not fill the model's context alone.
        return _truncateText(PdfTextReader::extract(bytes, kMaxTextChars));
    } catch (...) {
        return failed;
    }
}

// Chooses the reader by extension, which must come with its dot. A path without its own branch
// goes to the text reader. Of these readers, the one for CSV and TSV can return no text.
std::optional<QString> FilePickerHelper::_extractTextFromFile(const QString &path, const QString &extensionWithDot)
{
    const QString ext = extensionWithDot.toLower();
    if (ext == u".pdf") return _extractFromPdfFile(path);
    if (ext == u".csv") return _extractFromCsvFile(path, QLatin1Char(','));
    if (ext == u".tsv") return _extractFromCsvFile(path, QLatin1Char('\t'));
    if (ext == u".xlsx" || ext == u".ods") return _extractFromSpreadsheetFile(path);
    return _extractFromTextFile(path, _labelForExtension(ext));
}

// Tells a notice from real content by its opening words alone. Rewording a notice that is listed
// here means changing the list too, or the notice would be shown as if it were the document's
// text.
bool FilePickerHelper::isExtractedTextPreviewable(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty()) return false;
    const QString t = text->trimmed();
    for (const char *prefix : {"PDF file attached (", "Text file attached (", "Spreadsheet attached (",
                               "Markdown attached (", "File attached ("}) {
        if (t.startsWith(QLatin1String(prefix))) return false;
    }
    return true;
}

// Reduces a picked name to one usable as a single path component. Backslashes count as separators,
// so "C:\docs\a:b?.txt" first becomes "a:b?.txt" and then "a_b_.txt".
QString FilePickerHelper::_sanitizedFileName(const QString &pickedName)
{
    QString name = pickedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const bool unsafe = c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"/\\:*?\"<>|`$;&'").contains(c);
        out += unsafe ? QLatin1Char('_') : c;
    }
    out = out.trimmed();
    // Leading dots would make the file hidden. A name such as "..." has nothing left after this
    // and becomes "file".
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('-')))
        out.remove(0, 1);
    if (out.size() > 120) {
        const QString suffix = QFileInfo(out).suffix().left(16);
        // The suffix survives the cut, since later steps go by it. For "txt" this keeps 116
        // characters, the dot and 3 more: 120 in all.
        out = out.left(120 - suffix.size() - 1) + QLatin1Char('.') + suffix;
    }
    return out.isEmpty() ? QStringLiteral("file") : out;
}

QString FilePickerHelper::_copyIntoFolder(const QString &sourcePath, const QString &folder, const QString &fileName)
{
    if (!QDir().mkpath(folder)) return QString();
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // The number goes in front of the last suffix, so the names tried are "a.txt", "a_1.txt",
    // "a_2.txt" and so on, up to "a_999.txt".
    const QString stem = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size());
    for (int n = 0; n < 1000; ++n) {
        const QString candidate =
            folder + QLatin1Char('/') + (n == 0 ? fileName : stem + QStringLiteral("_%1").arg(n) + suffix);
        // QFile::copy never overwrites, so a taken name fails and the next is tried.
        // The copy takes the source's mode (a symlink's is 0777): the app's copies are the owner's alone.
        if (QFile::copy(sourcePath, candidate)) {
            FilePrivacy::makePrivateFile(candidate);
            return candidate;
        }
        // If the target does not exist, the copy failed for another reason than a taken name, and
        // trying more names would not help.
        if (!QFileInfo::exists(candidate)) return QString();
    }
    return QString();
}

// Gives the path as bytes, because a QString cannot carry a name that is not valid UTF-8: "%FF" in
// the URL becomes the single byte 0xFF. A URL that is not a local file gives an empty path, which
// isFileAt answers with false.
QByteArray FilePickerHelper::nativePathOf(const QUrl &url)
{
    if (!url.isLocalFile()) return {};
    // QUrl keeps escapes of bytes that are not UTF-8 as they are; decoding
    // them by hand gives the name's own bytes back.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

bool FilePickerHelper::isFileAt(const QByteArray &nativePath)
{
    struct stat st {
    };
    // stat follows symbolic links, so a link to a regular file passes, while folders and devices
    // do not.
    return !nativePath.isEmpty() && ::stat(nativePath.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace
{

// Copies the file at `source` (bytes) into `folder` under `fileName`, or a
// numbered variant when taken. Empty on failure; a half-written copy is removed.
QString docCopyNative(const QByteArray &source, const QString &folder, const QString &fileName)
{
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return QString();
    QFile input;
    // On success the QFile owns the descriptor and closes it on each return below; until then it
    // must be closed by hand.
    if (!input.open(in, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(in);
        return QString();
    }
    if (!QDir().mkpath(folder)) return QString();
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = suffix.isEmpty() ? fileName : fileName.left(fileName.size() - suffix.size());
    for (int n = 0; n < 1000; ++n) {
        const QString candidate =
            folder + QLatin1Char('/') + (n == 0 ? fileName : stem + QStringLiteral("_%1").arg(n) + suffix);
        QFile output(candidate);
        // NewOnly never replaces a file: a taken name fails and the next is tried.
        if (!output.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
            if (QFileInfo::exists(candidate)) continue;
            return QString();
        }
        char buffer[64 * 1024];
        // Reading starts only once a target has been created, and this loop leaves the function in
        // every case, so each attempt at a name finds the input still at its start.
        for (;;) {
            const qint64 got = input.read(buffer, sizeof buffer);
            if (got == 0) return candidate;
            if (got < 0 || output.write(buffer, got) != got) {
                output.remove();
                return QString();
            }
        }
    }
    return QString();
}

} // namespace

DocumentAttachResult FilePickerHelper::attachFromPath(const QString &sourcePath)
{
    return attachFromNativePath(QFile::encodeName(sourcePath));
}

// The result has three forms: an attachment, an error text to show, or neither when the kind is
// unsupported. The checks run before anything is copied, so a refused file leaves nothing in the
// attachments folder.
DocumentAttachResult FilePickerHelper::attachFromNativePath(const QByteArray &nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    // Shown as well as it decodes; the bytes themselves are what opens the file.
    const QString name = QFile::decodeName(slash < 0 ? nativePath : nativePath.mid(slash + 1));
    struct stat st {
    };
    if (nativePath.isEmpty() || ::stat(nativePath.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return {.error = docQuoted(name) + QStringLiteral(" could not be found. It may have been moved or deleted.")};
    }
    const QString ext = QFileInfo(name).suffix().toLower();
    // Unsupported kinds are skipped without a word, like the picker's filter does.
    if (!_isSupportedDocumentExtension(ext)) return {};
    const qint64 size = st.st_size;
    if (size == 0) return {.error = docQuoted(name) + QStringLiteral(" is empty; there is nothing to attach.")};
    if (size > kMaxDocumentBytes) {
        return {
            .error =
                docQuoted(name) +
                QStringLiteral(" is too large to attach (the limit is %1 MB).").arg(kMaxDocumentBytes / (1024 * 1024))};
    }
    // The time in front keeps copies of equally named files apart; should two fall in the same
    // millisecond, the copy step adds a number.
    const qint64 millis = QDateTime::currentMSecsSinceEpoch();
    const QString folder = AppPaths::documentsDir() + QStringLiteral("/attachments");
    const QString copyName = QString::number(millis) + QLatin1Char('_') + _sanitizedFileName(name);
    // A path a QString can name goes the usual way; only the others by bytes.
    const QString decoded = QFile::decodeName(nativePath);
    // A name survives the trip through QString only if encoding it again gives the same bytes. In
    // a UTF-8 locale a byte such as 0xFF does not come back, so that file is copied by its native
    // path.
    const QString copy = QFile::encodeName(decoded) == nativePath ? _copyIntoFolder(decoded, folder, copyName)
                                                                  : docCopyNative(nativePath, folder, copyName);
    if (copy.isEmpty()) {
        return {.error = docQuoted(name) +
                         QStringLiteral(" could not be copied. It may have been moved or deleted; pick it again.")};
    }
    std::optional<QString> text;
    try {
        // Text is read from the copy, so the source may move or vanish from here on. A failure
        // becomes the text of the attachment instead of undoing it.
        text = _extractTextFromFile(copy, QLatin1Char('.') + ext);
    } catch (const std::exception &e) {
        text = QStringLiteral("File attached (extraction failed: ") + QString::fromUtf8(e.what()) + QLatin1Char(')');
    }
    // Microseconds and a counter: attachments made in the same instant keep apart.
    static std::atomic<int> counter{0};
    const Timestamp now = Timestamp::now();
    return {.attachment = FileAttachment{.id = QString::number(now.microsecondsSinceEpoch()) + QLatin1Char('_') +
                                               QString::number(counter++),
                                         .fileName = name,
                                         .filePath = copy,
                                         .type = typeForExtension(ext),
                                         .fileSize = size,
                                         .extractedText = text,
                                         .createdAt = now}};
}

// Goes by the name alone. A dot in a folder name does no harm: for "/a.mp4/clip" the part after
// the last dot is "mp4/clip", which matches nothing.
bool isVideoFilePath(const QString &path)
{
    const QString lower = path.toLower();
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString ext = lower.mid(dot);
    return ext == u".mp4" || ext == u".webm" || ext == u".mov" || ext == u".m4v" || ext == u".mkv" || ext == u".avi";
}

QString mediaExtensionForBytes(const QByteArray &bytes)
{
    // The WEBP test below reads up to byte 12, so shorter data gets the same default as unknown
    // data.
    if (bytes.size() < 12) return QStringLiteral(".png");
    if (bytes.startsWith("\x89PNG")) return QStringLiteral(".png");
    if (bytes.startsWith("\xFF\xD8\xFF")) return QStringLiteral(".jpg");
    if (bytes.startsWith("GIF8")) return QStringLiteral(".gif");
    // RIFF is a container shared with other formats such as WAV, so the tag at offset 8 has to
    // match as well.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral(".webp");
    if (bytes.startsWith("\x1A\x45\xDF\xA3")) return QStringLiteral(".webm");
    // Here the mark follows a four-byte box size, hence offset 4. Other formats of the same
    // family, such as MOV, can match too and also get .mp4.
    if (bytes.mid(4, 4) == "ftyp") return QStringLiteral(".mp4");
    return QStringLiteral(".png");
}
