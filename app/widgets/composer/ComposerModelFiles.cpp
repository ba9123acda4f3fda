// Files reaching the composer: dropped on it, chosen in the pickers, pasted.
#include "widgets/composer/ComposerModel.h"

#include "l10n/L10nText.h"
#include "services/composer/FilePickerHelper.h"
#include "services/composer/ImagePickerHelper.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

namespace
{

// Shows the file name without its folders: "/home/u/a.png" becomes “a.png”.
QString composerQuoted(const QString &path)
{
    return QStringLiteral("“") + QFileInfo(path).fileName() + QStringLiteral("”");
}

// A missing clipboard and one without text both give an empty string, which pasteAt takes as the
// cue to look for an image or files.
QString clipboardPlainText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace

namespace
{

QString composerNameFilter(const QString &title, const QStringList &extensions)
{
    QStringList globs;
    for (const QString &ext : extensions)
        globs.append(QStringLiteral("*.") + ext);
    return title + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

QStringList ComposerModel::documentNameFilters()
{
    return {composerNameFilter(l10nText("attachDocuments"), FilePickerHelper::documentExtensions())};
}

QStringList ComposerModel::imageNameFilters()
{
    return {composerNameFilter(l10nText("imagesLabel"), ImagePickerHelper::imageExtensions())};
}

void ComposerModel::dropUrls(const QList<QUrl> &urls)
{
    enqueue(urls, QueuedKind::Dropped);
}

// Paths become local file URLs so that they pass through the same checks in enqueue as a URL drop.
// A blank path turns into an empty URL, which is not local and is left out there.
void ComposerModel::dropPaths(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path.trimmed()));
    enqueue(urls, QueuedKind::Dropped);
}

void ComposerModel::addDocuments(const QList<QUrl> &urls)
{
    enqueue(urls, QueuedKind::PickedDocument);
}

void ComposerModel::addImageFiles(const QList<QUrl> &urls)
{
    enqueue(urls, QueuedKind::PickedImage);
}

// The entry point for drops and both pickers. The kind stays with each entry, because processQueue
// checks and converts dropped files, picked documents and picked images differently. Calling this
// while a file is being prepared is fine: new entries join the end of the queue.
void ComposerModel::enqueue(const QList<QUrl> &urls, QueuedKind kind)
{
    for (const QUrl &url : urls) {
        // Only local files are taken; a web link dropped on the window is not fetched.
        const QString path = url.isLocalFile() ? url.toLocalFile().trimmed() : QString();
        if (!path.isEmpty()) m_queue.append({path, kind, FilePickerHelper::nativePathOf(url)});
    }
    Q_EMIT busyChanged();
    processQueue();
}

// True tells processQueue that the drop is settled, and that includes a refusal with a notice;
// otherwise the image would go on to be attached as a document. An accepted image is staged under
// its own path, whereas a picked image is staged as a copy.
bool ComposerModel::stageDroppedImage(const QString &path)
{
    // Images go to a vision model only; for others they are skipped quietly.
    if (!visionModelSelected()) return true;
    // A file of exactly the limit still passes. The size is checked before the image is read, so
    // an oversized file is turned away without being opened for decoding.
    if (QFileInfo(path).size() > ImagePickerHelper::kMaxImageBytes) {
        setNotice(composerQuoted(path) + QStringLiteral(" is too large to send (the limit is %1 MB).")
                                             .arg(ImagePickerHelper::kMaxImageBytes / (1024 * 1024)));
        return true;
    }
    if (!ImagePickerHelper::isReadableImage(path)) {
        setNotice(composerQuoted(path) + QStringLiteral(" is not an image this app can read."));
        return true;
    }
    m_images.append(path);
    Q_EMIT stagedChanged();
    return true;
}

// Starts at most one background job per call and returns; the job's finished handler calls this
// again for the next file. Dropped images are settled inside the loop without a job, so several of
// them can be staged in one pass.
void ComposerModel::processQueue()
{
    // One file at a time, in order: the next is looked at only once the
    // previous one's copy and text extraction have finished.
    while (!m_attachBusy && !m_queue.isEmpty()) {
        const QueuedFile item = m_queue.takeFirst();
        if (item.kind == QueuedKind::Dropped) {
            // A drop that is a file by neither of its two paths, such as a folder, is passed over
            // without a notice.
            if (!QFileInfo(item.path).isFile() && !FilePickerHelper::isFileAt(item.nativePath)) continue;
            if (ImagePickerHelper::isStageableImagePath(item.path) && stageDroppedImage(item.path)) continue;
        }
        setBusy(m_preparing, true);
        // The watcher is a child of the composer and the composer is also the connection's
        // context, so the handler cannot run after the composer is destroyed. The connection is
        // made before setFuture, so that even a job that ends at once is noticed.
        auto *watcher = new QFutureWatcher<QueuedResult>(this);
        connect(watcher, &QFutureWatcher<QueuedResult>::finished, this, [this, watcher] {
            const QueuedResult result = watcher->result();
            watcher->deleteLater();
            // The flag is lowered before the queue resumes. Done after processQueue, it would
            // clear the flag that the next file had just raised.
            setBusy(m_preparing, false);
            finishQueued(result);
            processQueue();
        });
        // Runs on a pool thread, so it captures the entry by value and never touches the composer;
        // everything it finds out travels back in the QueuedResult.
        watcher->setFuture(QtConcurrent::run([item]() -> QueuedResult {
            // Picked documents and dropped files that were not taken as images become attachments.
            // The native path is used whenever there is one, the plain path otherwise.
            if (item.kind != QueuedKind::PickedImage) {
                const DocumentAttachResult r = item.nativePath.isEmpty()
                                                   ? FilePickerHelper::attachFromPath(item.path)
                                                   : FilePickerHelper::attachFromNativePath(item.nativePath);
                return {.attachment = r.attachment, .error = r.error};
            }
            if (!QFileInfo(item.path).isFile()) {
                return {.error = composerQuoted(item.path) +
                                 QStringLiteral(" could not be found. It may have been moved or deleted.")};
            }
            if (!ImagePickerHelper::isReadableImage(item.path)) {
                return {.error = composerQuoted(item.path) + QStringLiteral(" is not an image this app can read.")};
            }
            // The staged path is that of the copy, so the picked original may be moved or deleted
            // afterwards.
            const std::optional<QString> copy = ImagePickerHelper::_copyToPermanentLocation(item.path);
            if (!copy) {
                return {.error = composerQuoted(item.path) +
                                 QStringLiteral(" could not be copied. It may have been moved or deleted; pick it "
                                                "again.")};
            }
            return {.imagePath = *copy};
        }));
        return;
    }
    // Reached only when this call started no job, so listeners also hear of the queue running
    // empty.
    Q_EMIT busyChanged();
}

// Runs in the composer's thread, from the watcher's handler. A result with only an error changes
// the notice and leaves the staged lists alone, so stagedChanged is emitted only when something
// was appended.
void ComposerModel::finishQueued(const QueuedResult &result)
{
    if (!result.error.isEmpty()) setNotice(result.error);
    if (result.attachment) m_files.append(*result.attachment);
    if (!result.imagePath.isEmpty()) m_images.append(result.imagePath);
    if (result.attachment || !result.imagePath.isEmpty()) Q_EMIT stagedChanged();
}

// Text wins over images and files when the clipboard holds several forms. The result says whether
// the paste was dealt with here.
bool ComposerModel::pasteAt(int selectionStart, int selectionEnd)
{
    const QString clip = clipboardPlainText();
    if (clip.isEmpty()) return pasteImage();
    // The ends may come in either order and may lie outside the text. With "hello", a selection
    // from 4 to 1 and "XY" on the clipboard, start is 1 and end is 4: the text becomes "hXYo" with
    // the caret at 3.
    const int start = std::clamp(std::min(selectionStart, selectionEnd), 0, int(m_text.size()));
    const int end = std::clamp(std::max(selectionStart, selectionEnd), start, int(m_text.size()));
    // In at the caret, replacing only the selection: what was typed stays.
    replaceText(m_text.left(start) + clip + m_text.mid(end), start + int(clip.size()));
    return true;
}

// Image data is preferred to URLs. False means that the clipboard held nothing usable here.
bool ComposerModel::pasteImage()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime) return false;
    if (mime->hasImage()) return stagePastedImage(qvariant_cast<QImage>(mime->imageData()));
    // Files copied in a file manager arrive as URLs: staged like a drop.
    if (mime->hasUrls()) {
        dropUrls(mime->urls());
        return true;
    }
    return false;
}

// False is kept for a null image. A refused or unsaved image returns true, since the notice has
// already answered the paste.
bool ComposerModel::stagePastedImage(const QImage &image)
{
    if (image.isNull()) return false;
    if (!visionModelSelected()) {
        setNotice(QStringLiteral("The selected model does not read images; pick a vision model to send pictures."));
        return true;
    }
    const std::optional<QString> path = ImagePickerHelper::savePastedImage(image);
    if (!path) {
        setNotice(QStringLiteral("The pasted image could not be saved."));
        return true;
    }
    m_images.append(*path);
    Q_EMIT stagedChanged();
    return true;
}

void ComposerModel::insertTranslatePromptFromClipboard()
{
    setText(QStringLiteral("Translate the following and preserve the tone and formatting:\n\n") +
            clipboardPlainText().trimmed());
}
