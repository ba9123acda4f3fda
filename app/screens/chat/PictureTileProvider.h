#pragma once

#include <QQuickImageProvider>
#include <QString>

class QQmlEngine;

// Pictures under a message at the size their tile shows them
// ("image://parveltile/<file path in URL-safe Base64>"), decoded on the image
// loader's thread and kept small in the cache folder (PictureTiles).
class PictureTileProvider : public QQuickImageProvider
{
public:
    PictureTileProvider();

    static constexpr auto kProviderId = "parveltile";
    // Adds the provider to an engine once.
    static void installOn(QQmlEngine *engine);
    // The address of a local file's tile.
    static QString urlFor(const QString &path);

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
