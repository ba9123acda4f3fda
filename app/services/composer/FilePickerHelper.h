#pragma once

#include "models/FileAttachment.h"
#include "models/FileAttachmentType.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What attaching one document gave: the attachment, or the sentence that says
// why the file was refused.
struct DocumentAttachResult {
    std::optional<FileAttachment> attachment{};
    QString error{};
};

// Documents the user attaches: which files are accepted, their private copy
// and the plain text a model reads. Static; no state. The extraction functions
// block on file and archive reads, so callers run them on a worker thread.
class FilePickerHelper
{
public:
    FilePickerHelper() = delete;

    // Larger documents are refused before anything is read or copied.
    static constexpr qint64 kMaxDocumentBytes = 100LL * 1024 * 1024;
    // PDFs above 40 MiB are not parsed (exactly 40 MiB still is).
    static constexpr qint64 kMaxPdfBytes = 41943040;
    static constexpr int kMaxTextChars = 400000;
    static constexpr int kMaxDelimitedLines = 2500;

    // The accepted extensions, lower case without the dot, in the picker's order.
    static const QStringList &documentExtensions();
    static FileAttachmentType typeForExtension(const QString &extension);
    static bool _isSupportedDocumentExtension(const QString &extension);
    static QString _labelForExtension(const QString &extensionWithDot);

    // Copies `sourcePath` into the documents folder's "attachments" folder and
    // extracts its text. Refusals (missing, empty, too large, unsupported, a
    // failed copy) come back as a sentence naming the file.
    static DocumentAttachResult attachFromPath(const QString &sourcePath);
    // The same for a path given as the file system's bytes, so a file whose
    // name is not valid UTF-8 (which no QString path can name) is attached too.
    static DocumentAttachResult attachFromNativePath(const QByteArray &nativePath);
    // The path of a local file URL as the file system's bytes: percent-escapes
    // that are not UTF-8 stay the bytes they stand for. Empty for other URLs.
    static QByteArray nativePathOf(const QUrl &url);
    // Whether a regular file is at `nativePath`.
    static bool isFileAt(const QByteArray &nativePath);

    // The dispatch by extension (with its dot, any case); an exception's text
    // becomes the caller's placeholder.
    static std::optional<QString> _extractTextFromFile(const QString &path, const QString &extensionWithDot);
    static QString _extractFromTextFile(const QString &path, const QString &label);
    static std::optional<QString> _extractFromCsvFile(const QString &path, QChar delimiter);
    static QString _extractFromSpreadsheetFile(const QString &path);
    static QString _extractFromPdfFile(const QString &path);

    // RFC 4180 cells: a doubled quote inside a quoted cell is one quote.
    static QStringList _parseCsvLine(const QString &line);
    static QString _truncateText(const QString &text);
    static bool _looksLikePdf(const QByteArray &head);

    // False for none, blanks and the placeholders written when no text came out.
    static bool isExtractedTextPreviewable(const std::optional<QString> &text);

    // A file name safe to create in our folders: the last path segment of
    // `pickedName` with separators, control and shell-special characters
    // replaced, no leading dot, at most 120 characters; "file" when nothing is left.
    static QString _sanitizedFileName(const QString &pickedName);
    // Copies `sourcePath` into `folder` as `fileName`, or as "<stem>_<n><ext>"
    // when that name is taken, so two picks never share a file. Empty on failure.
    static QString _copyIntoFolder(const QString &sourcePath, const QString &folder, const QString &fileName);
};

// ".mp4", ".webm", ".mov", ".m4v", ".mkv" or ".avi", in any case.
bool isVideoFilePath(const QString &path);
// The extension of generated media from their first bytes.
QString mediaExtensionForBytes(const QByteArray &bytes);
