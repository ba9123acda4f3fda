/*
 * Turns taps and long presses on attachment chips into a preview sheet or an opened file. A
 * gesture looks the attachment up by its ids through the row model, asks FileAttachmentChips what
 * its kind does, and goes on to showPreview() or _openFile(). showPreview() keeps a copy in
 * m_shown, which the sheet's properties read, so the sheet does not follow later changes in the
 * rows. Opening goes through _resolveTarget() first, and a refusal or failure comes back as the
 * text of snackRequested.
 */
#include "screens/chat/FileAttachmentPreview.h"

#include "screens/chat/ChatMessageRows.h"
#include "screens/chat/FileAttachmentChips.h"
#include "services/composer/FilePickerHelper.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/files/FileOpener.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include <exception>

namespace
{

// Types the desktop would run rather than show.
bool attachmentMayRunAsProgram(const QString &path)
{
    // The execute permission alone is enough to refuse, so a PDF or text file marked executable is
    // not opened either.
    if (QFileInfo(path).isExecutable()) return true;
    // MatchContent goes by the bytes and ignores the extension, so a shell script named notes.txt
    // is still seen as a script.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    for (const char *name :
         {"application/x-executable", "application/x-sharedlib", "application/x-desktop", "application/x-shellscript",
          "application/x-ms-dos-executable", "application/x-msdownload"}) {
        // inherits() is true for the type itself and for types derived from it, so the list needs
        // the base types only.
        if (type.inherits(QLatin1String(name))) return true;
    }
    return false;
}

} // namespace

FileAttachmentPreview::FileAttachmentPreview(QObject *parent) : QObject(parent) {}

QString FileAttachmentPreview::fileName() const
{
    return m_shown ? m_shown->fileName : QString();
}

QString FileAttachmentPreview::icon() const
{
    return m_shown ? FileAttachmentChips::kindIcon(m_shown->type) : QString();
}

QString FileAttachmentPreview::detail() const
{
    return m_shown ? m_shown->shownTypeName() + QStringLiteral(" • ") + m_shown->fileSizeDisplay() : QString();
}

bool FileAttachmentPreview::isPdf() const
{
    return m_shown && m_shown->type == FileAttachmentType::pdf;
}

bool FileAttachmentPreview::canPreviewText() const
{
    return m_shown && FilePickerHelper::isExtractedTextPreviewable(m_shown->extractedText);
}

QString FileAttachmentPreview::text() const
{
    // The dereference relies on isExtractedTextPreviewable() turning down an absent text.
    return canPreviewText() ? *m_shown->extractedText : QString();
}

bool FileAttachmentPreview::monospace() const
{
    return m_shown && m_shown->type == FileAttachmentType::csv;
}

std::optional<FileAttachment> FileAttachmentPreview::find(const QString &messageId, const QString &attachmentId) const
{
    // m_rows is a QPointer and turns null when the row model is destroyed; lookups then find
    // nothing and the gestures do nothing.
    return m_rows ? m_rows->fileAttachment(messageId, attachmentId) : std::nullopt;
}

void FileAttachmentPreview::tap(const QString &messageId, const QString &attachmentId)
{
    const std::optional<FileAttachment> attachment = find(messageId, attachmentId);
    if (!attachment) return;
    const QString action = FileAttachmentChips::tapAction(attachment->type);
    // An empty action matches neither branch, so the tap is ignored.
    if (action == u"open")
        _openFile(*attachment);
    else if (action == u"preview")
        showPreview(messageId, attachmentId);
}

void FileAttachmentPreview::longPress(const QString &messageId, const QString &attachmentId)
{
    const std::optional<FileAttachment> attachment = find(messageId, attachmentId);
    if (attachment && FileAttachmentChips::longPressAction(attachment->type) == u"preview")
        showPreview(messageId, attachmentId);
}

bool FileAttachmentPreview::showPreview(const QString &messageId, const QString &attachmentId)
{
    std::optional<FileAttachment> attachment = find(messageId, attachmentId);
    if (!attachment) return false;
    // The copy is stored before the signals: shownChanged makes the sheet reread its values, and
    // previewRequested comes last so that it opens with them. A failed lookup leaves the earlier
    // attachment in place.
    m_shown = std::move(attachment);
    Q_EMIT shownChanged();
    Q_EMIT previewRequested();
    return true;
}

void FileAttachmentPreview::openFile(const QString &messageId, const QString &attachmentId)
{
    if (const std::optional<FileAttachment> attachment = find(messageId, attachmentId)) _openFile(*attachment);
}

void FileAttachmentPreview::openShown()
{
    // Works from the copy, so it does not need the message to be in the rows any more.
    if (m_shown) _openFile(*m_shown);
}

FileAttachmentPreview::Target FileAttachmentPreview::_resolveTarget(const FileAttachment &attachment)
{
    const std::optional<QString> resolved = ImagePickerHelper::resolveImagePath(attachment.filePath);
    if (!resolved) {
        // A path outside the documents folder is not followed, whether or not something is there.
        const QFileInfo outside(attachment.filePath);
        // This only picks the wording. An existing absolute path gets the folder message; a
        // relative one would be tested against the working directory, so it counts as not found.
        if (!attachment.filePath.isEmpty() && outside.isAbsolute() && outside.exists())
            return {.error = QStringLiteral("Could not open file: it is not in the app's documents folder")};
        return {.error = QStringLiteral("File not found")};
    }
    // The check runs on the resolved path, the one that is opened, and not on the stored one.
    if (attachmentMayRunAsProgram(*resolved))
        return {.error = QStringLiteral("Could not open file: files that could run as a program are not opened")};
    return {.path = *resolved};
}

void FileAttachmentPreview::_openFile(const FileAttachment &attachment)
{
    const Target target = _resolveTarget(attachment);
    // An empty path marks a refusal, and error then holds the reason.
    if (target.path.isEmpty()) {
        Q_EMIT snackRequested(target.error);
        return;
    }
    const QString mime = attachment.type == FileAttachmentType::pdf ? QStringLiteral("application/pdf") : QString();
    // An exception must not leave a method that QML calls through Qt's meta-object system, so it
    // ends here as a notice.
    try {
        const FileOpenResult result = FileOpener::instance().open(target.path, mime);
        if (!result.done)
            Q_EMIT snackRequested(result.message.isEmpty() ? QStringLiteral("Could not open file") : result.message);
    } catch (const std::exception &e) {
        Q_EMIT snackRequested(QStringLiteral("Could not open file: ") + QString::fromUtf8(e.what()));
    }
}
