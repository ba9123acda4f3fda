/*
 * Serves local pictures to Qt Quick, with the file path carried inside the image address. urlFor()
 * encodes the path and requestImage() reverses exactly that encoding, so the two must change
 * together.
 */
#include "screens/chat/PictureTileProvider.h"

#include "services/storage/PictureTiles.h"

#include <QQmlEngine>

PictureTileProvider::PictureTileProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{
}

void PictureTileProvider::installOn(QQmlEngine *engine)
{
    // The engine takes ownership of the provider, and a second call finds it by its id and adds
    // nothing.
    if (engine && !engine->imageProvider(QLatin1String(kProviderId)))
        engine->addImageProvider(QLatin1String(kProviderId), new PictureTileProvider);
}

QString PictureTileProvider::urlFor(const QString &path)
{
    // The URL-safe alphabet has no "/" or "+", so the path's own separators can't split the
    // address.
    return QStringLiteral("image://%1/%2")
        .arg(QLatin1String(kProviderId), QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                                    QByteArray::OmitTrailingEquals)));
}

QImage PictureTileProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString path = QString::fromUtf8(QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding));
    QImage image = PictureTiles::load(path, requestedSize);
    if (size) *size = image.size();
    return image;
}
