/*
 * Copies picked and pasted images into private storage, turns stored paths back into files and
 * encodes staged images for sending. Copies are named by the current time in milliseconds, and
 * what gets stored can be the path relative to the documents folder. Resolving goes the other way
 * through resolveWithin, which both public resolvers share; they differ only in where the folder
 * comes from. resolveImagePathSync reads a mutex-guarded cache that cacheDocsDir must have filled
 * first, while resolveImagePath asks AppPaths on each call.
 */
#include "services/composer/ImagePickerHelper.h"

#include "services/composer/ChatImageCompress.h"
#include "services/composer/FilePickerHelper.h"
#include "services/storage/AppPaths.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace
{

QMutex &pickerDocsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read or assign this only while holding pickerDocsMutex(), since the reference points at shared
// state. It stays empty until cacheDocsDir() runs.
QString &pickerCachedDocsDir()
{
    static QString dir;
    return dir;
}

QString pickerQuoted(const QString &path)
{
    return QStringLiteral("“") + QFileInfo(path).fileName() + QStringLiteral("”");
}

} // namespace

const QStringList &ImagePickerHelper::imageExtensions()
{
    static const QStringList extensions = {u"jpg"_s,  u"jpeg"_s, u"png"_s, u"gif"_s, u"webp"_s,
                                           u"heic"_s, u"heif"_s, u"bmp"_s, u"tiff"_s};
    return extensions;
}

bool ImagePickerHelper::isStageableImagePath(const QString &path)
{
    // Narrower than imageExtensions(): heif and tiff can be picked but are not staged as images.
    static const QStringList staged = {u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"webp"_s, u"heic"_s, u"bmp"_s};
    return staged.contains(QFileInfo(path).suffix().toLower());
}

std::optional<QString> ImagePickerHelper::_copyToPermanentLocation(const QString &sourcePath)
{
    const QString suffix = QFileInfo(sourcePath).suffix();
    // QFileInfo gives the suffix without its dot and in its own case, so "cat.PNG" becomes
    // "<ms>.PNG".
    const QString ext = suffix.isEmpty() ? QStringLiteral(".jpg") : QLatin1Char('.') + suffix;
    const QString copy =
        FilePickerHelper::_copyIntoFolder(sourcePath, AppPaths::documentsDir() + QStringLiteral("/images"),
                                          QString::number(QDateTime::currentMSecsSinceEpoch()) + ext);
    if (copy.isEmpty()) return std::nullopt;
    return copy;
}

std::optional<QString> ImagePickerHelper::copyToPermanentLocation(const QString &sourcePath)
{
    const std::optional<QString> copy = _copyToPermanentLocation(sourcePath);
    if (!copy) return std::nullopt;
    // The name is taken from the finished copy, not rebuilt from the clock, because a collision
    // may have added a counter to it.
    return QStringLiteral("images/") + QFileInfo(*copy).fileName();
}

std::optional<QString> ImagePickerHelper::savePastedImage(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    const QString folder = AppPaths::documentsDir() + QStringLiteral("/images");
    if (!QDir().mkpath(folder)) return std::nullopt;
    const QString stem = QString::number(QDateTime::currentMSecsSinceEpoch());
    for (int n = 0; n < 1000; ++n) {
        const QString path =
            folder + QLatin1Char('/') + stem + (n == 0 ? QString() : QStringLiteral("_%1").arg(n)) + u".png"_s;
        QFile file(path);
        // NewOnly makes opening fail when the name exists, so two pastes in one millisecond get
        // "<ms>.png" and "<ms>_1.png" and neither overwrites the other.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
        if (image.save(&file, "PNG")) return path;
        // A failed encode may leave a partial file behind, so it is removed before giving up.
        file.remove();
        return std::nullopt;
    }
    return std::nullopt;
}

void ImagePickerHelper::cacheDocsDir()
{
    // The folder is looked up before the lock is taken, so readers wait only for the assignment.
    const QString dir = AppPaths::documentsDir();
    QMutexLocker lock(&pickerDocsMutex());
    pickerCachedDocsDir() = dir;
}

std::optional<QString> ImagePickerHelper::resolveWithin(const QString &documentsDir, const QString &storedPath)
{
    if (documentsDir.isEmpty() || storedPath.trimmed().isEmpty()) return std::nullopt;
    // Both sides of the later prefix checks must be canonical, or a documents folder reached
    // through a link would never match its own files.
    const QString root = QFileInfo(documentsDir).canonicalFilePath();
    // A folder that does not exist has no canonical path. Going on with an empty root would reduce
    // the prefix to "/", which every absolute path matches.
    if (root.isEmpty()) return std::nullopt;
    QString relative = storedPath;
    if (QDir::isAbsolutePath(storedPath)) {
        const QString marker = QStringLiteral("/Documents/");
        const QString canonical = QFileInfo(storedPath).canonicalFilePath();
        // The slash after the root matters: with root "/data/docs", the path "/data/docs2/a.png"
        // must not count as inside.
        if (!canonical.isEmpty() && canonical.startsWith(root + QLatin1Char('/'))) return canonical;
        // An absolute path from another place is mapped by what follows the marker:
        // "/old/Documents/images/1.png" is looked up as "images/1.png" under the current root.
        const qsizetype at = storedPath.indexOf(marker);
        if (at < 0) return std::nullopt;
        relative = storedPath.mid(at + marker.size());
    }
    // Resolve links and "..", then insist the file is still inside the folder.
    const QString candidate = QFileInfo(root + QLatin1Char('/') + relative).canonicalFilePath();
    // The canonical path is also empty when nothing exists there, so a missing file gives none
    // here.
    if (candidate.isEmpty() || !candidate.startsWith(root + QLatin1Char('/'))) return std::nullopt;
    if (!QFileInfo(candidate).isFile()) return std::nullopt;
    return candidate;
}

std::optional<QString> ImagePickerHelper::resolveImagePathSync(const QString &storedPath)
{
    QString dir;
    {
        QMutexLocker lock(&pickerDocsMutex());
        dir = pickerCachedDocsDir();
    }
    // The lock is already released, so file system work never holds up other threads. An empty
    // cache makes resolveWithin return none.
    return resolveWithin(dir, storedPath);
}

std::optional<QString> ImagePickerHelper::resolveImagePath(const QString &storedPath)
{
    return resolveWithin(AppPaths::documentsDir(), storedPath);
}

QString ImagePickerHelper::toRelativePath(const QString &path)
{
    const QString marker = QStringLiteral("/Documents/");
    const qsizetype at = path.indexOf(marker);
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || at < 0) return path;
    return path.mid(at + marker.size());
}

bool ImagePickerHelper::isReadableImage(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

ImageDataUrlResult ImagePickerHelper::toDataUrl(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        return {.error = pickerQuoted(path) + QStringLiteral(" is gone. It may have been moved or deleted.")};
    }
    // The size is checked before opening, so an oversized file is never loaded into memory.
    if (file.size() > kMaxImageBytes) {
        return {.error =
                    pickerQuoted(path) +
                    QStringLiteral(" is too large to send (the limit is %1 MB).").arg(kMaxImageBytes / (1024 * 1024))};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return {.error = pickerQuoted(path) + QStringLiteral(" could not be read.")};
    }
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Only the format is asked for here; a format that passes through is never decoded.
    const QByteArray format = reader.format().toLower();
    static const QList<QPair<QByteArray, QString>> passThrough = {
        {"png", u"image/png"_s}, {"jpeg", u"image/jpeg"_s}, {"gif", u"image/gif"_s}, {"webp", u"image/webp"_s}};
    for (const auto &[name, mime] : passThrough) {
        if (format == name) {
            // The original bytes are sent, so nothing is lost to a second compression and an
            // animated GIF keeps its frames.
            return {.dataUrl = u"data:"_s + mime + u";base64,"_s + QString::fromLatin1(bytes.toBase64())};
        }
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return {.error = pickerQuoted(path) + QStringLiteral(" is not an image this app can read.")};
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the image is flattened before it is saved.
    if (!ChatImageCompress::flattenOntoWhite(image).save(&out, "JPEG", 90)) {
        return {.error = pickerQuoted(path) + QStringLiteral(" could not be converted for sending.")};
    }
    return {.dataUrl = u"data:image/jpeg;base64,"_s + QString::fromLatin1(jpeg.toBase64())};
}
