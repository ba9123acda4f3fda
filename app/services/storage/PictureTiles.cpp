#include "services/storage/PictureTiles.h"

#include "services/storage/AppPaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

// The part of a kept tile's name that names its picture.
QString tilePathKey(const QString &absolutePath)
{
    return QString::fromLatin1(QCryptographicHash::hash(absolutePath.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// A picture's tiles lie in a folder of their own, so they go with it in one step.
QString tileFileName(const QFileInfo &source, const QSize &box)
{
    return u"%1x%2_%3_%4.png"_s.arg(box.width())
        .arg(box.height())
        .arg(source.size())
        .arg(source.lastModified().toMSecsSinceEpoch());
}

// Formats whose reader decodes at a reduced size itself (JPEG scales in its
// transform); the others decode whole and would only scale afterwards.
bool tileFormatDecodesScaled(const QByteArray &format)
{
    return format == "jpeg" || format == "jpg";
}

// As decode(); `full` gets the picture's own size.
QImage decodeTile(const QString &path, const QSize &box, QString *error, QSize *full)
{
    QImageReader reader(path);
    // As the picture element reads files: no rotation by the picture's own tags.
    reader.setAutoTransform(false);
    const QSize stated = reader.size();
    const QSize target = PictureTiles::coverSize(stated, box);
    if (stated.isValid() && target != stated && tileFormatDecodesScaled(reader.format())) reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull()) {
        if (error) *error = reader.errorString();
        return image;
    }
    *full = stated.isValid() ? stated : image.size();
    const QSize wanted = PictureTiles::coverSize(*full, box);
    if (image.size() != wanted) image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

namespace PictureTiles
{

QSize coverSize(const QSize &full, const QSize &box)
{
    if (full.isEmpty()) return full;
    if (box.width() <= 0 && box.height() <= 0) return full;
    const double sx = box.width() > 0 ? double(box.width()) / full.width() : 0;
    const double sy = box.height() > 0 ? double(box.height()) / full.height() : 0;
    const double scale = std::max(sx, sy);
    if (scale >= 1) return full;
    return {std::max(1, int(std::lround(full.width() * scale))), std::max(1, int(std::lround(full.height() * scale)))};
}

QImage decode(const QString &path, const QSize &box, QString *error)
{
    QSize full;
    return decodeTile(path, box, error, &full);
}

QString folder()
{
    const QString dir = AppPaths::cacheDir() + u"/picture_tiles"_s;
    QDir().mkpath(dir);
    return dir;
}

QImage load(const QString &path, const QSize &box, QString *error)
{
    const QFileInfo source(path);
    if (!source.isFile()) {
        if (error) *error = u"File not found"_s;
        return {};
    }
    const QString tiles = folder() + u'/' + tilePathKey(source.absoluteFilePath());
    const QString kept = tiles + u'/' + tileFileName(source, box);
    if (QFileInfo::exists(kept)) {
        QImageReader reader(kept, "png");
        QImage image = reader.read();
        if (!image.isNull()) return image;
        // A damaged tile is made again below.
    }
    QSize full;
    QImage image = decodeTile(path, box, error, &full);
    if (image.isNull()) return image;
    // Only a reduced picture is worth keeping; a small one is read as fast as its tile.
    if (image.size() != full && QDir().mkpath(tiles)) {
        // A tile of this size made for an earlier state of the file is stale now.
        QDir folderOfTiles(tiles);
        const QString sizePrefix = u"%1x%2_"_s.arg(box.width()).arg(box.height());
        for (const QString &old : folderOfTiles.entryList({sizePrefix + u"*.png"_s}, QDir::Files))
            folderOfTiles.remove(old);
        QSaveFile file(kept);
        if (file.open(QIODevice::WriteOnly)) {
            QImageWriter writer(&file, "png");
            if (writer.write(image))
                file.commit();
            else
                file.cancelWriting();
        }
    }
    return image;
}

void forget(const QString &path)
{
    const QString key = tilePathKey(QFileInfo(path).absoluteFilePath());
    QDir(folder() + u'/' + key).removeRecursively();
}

} // namespace PictureTiles
