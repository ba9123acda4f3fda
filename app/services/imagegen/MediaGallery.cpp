/*
 * Copies a picture or video file to a place the user chose and reports the result as an enum or as
 * the plain word QML works with. saveTo() turns the chosen URL into a target path, save() does the
 * copying, and outcomeMessage() takes the word saveTo() returned. Nothing is kept between calls.
 */
#include "services/imagegen/MediaGallery.h"

#include "l10n/AppLocalizations.h"
#include "services/composer/FilePickerHelper.h"
#include "services/share/ShareHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

MediaGallery::MediaGallery(QObject *parent) : QObject(parent) {}

MediaSaveOutcome MediaGallery::save(const QString &path, const std::optional<QString> &chosenPath)
{
    const QFileInfo source(path);
    // The source is checked before the choice, so a missing file gives failed even when nothing
    // was chosen.
    if (path.isEmpty() || !source.isFile()) return MediaSaveOutcome::failed;
    if (!chosenPath || chosenPath->isEmpty()) return MediaSaveOutcome::cancelled;
    const QFileInfo target(*chosenPath);
    // The second comparison resolves symbolic links, so a link to the source counts as the source.
    // A path that does not exist has no canonical form, hence the exists() test first.
    if (target.absoluteFilePath() == source.absoluteFilePath() ||
        (target.exists() && target.canonicalFilePath() == source.canonicalFilePath()))
        return MediaSaveOutcome::saved;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return MediaSaveOutcome::failed;
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a file
    // already at the target stays whole if the copy breaks off.
    QSaveFile out(*chosenPath);
    if (!out.open(QIODevice::WriteOnly)) return MediaSaveOutcome::failed;
    // Copying in pieces of 1 MiB keeps a long video out of memory.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // read() also returns an empty array on an error, so error() has to tell the two apart.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return MediaSaveOutcome::failed;
        }
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return MediaSaveOutcome::failed;
        }
    }
    return out.commit() ? MediaSaveOutcome::saved : MediaSaveOutcome::failed;
}

QString MediaGallery::saveTo(const QString &path, const QUrl &chosen) const
{
    std::optional<QString> target;
    // An empty URL leaves the target unset, which save() reports as cancelled.
    if (!chosen.isEmpty()) target = ShareHelpers::saveTargetPath(chosen, fileName(path));
    switch (save(path, target)) {
    case MediaSaveOutcome::saved:
        return u"saved"_s;
    case MediaSaveOutcome::cancelled:
        return u"cancelled"_s;
    case MediaSaveOutcome::failed:
        break;
    }
    return u"failed"_s;
}

bool MediaGallery::fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString MediaGallery::fileName(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString MediaGallery::outcomeMessage(const QString &outcome)
{
    if (outcome == u"saved"_s) return AppLocalizations::instance().text(u"saved"_s);
    // The same text in every language.
    if (outcome == u"failed"_s) return u"Could not save this file."_s;
    return {};
}

bool MediaGallery::isVideo(const QString &path)
{
    return isVideoFilePath(path);
}

QUrl MediaGallery::fileUrl(const QString &path)
{
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

QUrl MediaGallery::defaultFolder()
{
    return ShareHelpers::saveFolder(QStandardPaths::PicturesLocation);
}
