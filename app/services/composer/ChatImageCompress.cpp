#include "services/composer/ChatImageCompress.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>

#include <cmath>

namespace
{

QImage decodeChatImage(const QString &urlOrPath)
{
    if (urlOrPath.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = urlOrPath.indexOf(QLatin1Char(','));
        if (comma < 0) return {};
        return QImage::fromData(QByteArray::fromBase64(urlOrPath.mid(comma + 1).toLatin1()));
    }
    if (urlOrPath.contains(QLatin1String("://"))) return {}; // web images are fetched by the server
    QFile file(urlOrPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QImage::fromData(file.readAll());
}

} // namespace

std::optional<QStringList> ChatImageCompress::shrinkUrlsToPhysicalBatch(const QStringList &urls)
{
    QStringList out;
    bool changed = false;
    for (const QString &url : urls) {
        const QImage image = decodeChatImage(url);
        const qint64 pixels = qint64(image.width()) * image.height();
        if (image.isNull() || pixels <= kPhysicalBatchPixels) {
            out.append(url);
            continue;
        }
        const int longest = std::max(image.width(), image.height());
        const int edge = std::max(1, int(std::floor(longest * std::sqrt(double(kPhysicalBatchPixels) / pixels))));
        const QImage scaled = image.width() >= image.height() ? image.scaledToWidth(edge, Qt::SmoothTransformation)
                                                              : image.scaledToHeight(edge, Qt::SmoothTransformation);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!scaled.save(&buffer, "JPEG", 85)) {
            out.append(url);
            continue;
        }
        out.append(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()));
        changed = true;
    }
    if (!changed) return std::nullopt;
    return out;
}
