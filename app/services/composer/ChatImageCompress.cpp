/*
 * Re-encodes chat images as JPEG data URLs by two routes: compressUrls limits the longest side and
 * compares bytes, while shrinkUrlsToPhysicalBatch limits the pixel count. Both walk the list in
 * order and put out one entry per entry taken in, so positions still match. An image that cannot
 * be decoded or encoded keeps its original string, and an empty optional tells the caller to go on
 * with its own list.
 */
#include "services/composer/ChatImageCompress.h"

#include "services/composer/ChatImagePayload.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>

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

QString jpegDataUrl(const QImage &image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // An empty string reports a failed encode; both callers then keep the original entry.
    if (!image.save(&buffer, "JPEG", quality)) return QString();
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

} // namespace

QImage ChatImageCompress::flattenOntoWhite(const QImage &image)
{
    if (image.isNull() || !image.hasAlphaChannel()) return image;
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

std::optional<QStringList> ChatImageCompress::compressUrls(const QStringList &urls, int maxEdge, int quality)
{
    QStringList out;
    bool changed = false;
    for (const QString &url : urls) {
        const QImage image = decodeChatImage(url);
        if (image.isNull()) {
            out.append(url);
            continue;
        }
        const int longest = std::max(image.width(), image.height());
        // Fitting the longer side brings the shorter one under the limit too: 4000×3000 with
        // maxEdge 1280 becomes 1280×960. Smaller images are not enlarged.
        const QImage scaled = longest <= maxEdge ? image
                              : image.width() >= image.height()
                                  ? image.scaledToWidth(maxEdge, Qt::SmoothTransformation)
                                  : image.scaledToHeight(maxEdge, Qt::SmoothTransformation);
        const QImage opaque = ChatImageCompress::flattenOntoWhite(scaled);
        const QString encoded = jpegDataUrl(opaque, quality);
        const qint64 before = ChatImagePayload::decodedBytes(url);
        const bool smaller = !encoded.isEmpty() && ChatImagePayload::decodedBytes(encoded) < before;
        // A large image over maxEdge is replaced even when its JPEG is not smaller in bytes,
        // because it still loses pixels.
        const bool oversized = before >= ChatImagePayload::kLargeImageBytes && longest > maxEdge;
        if (!encoded.isEmpty() && (smaller || oversized)) {
            out.append(encoded);
            changed = true;
        } else {
            out.append(url);
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

std::optional<QStringList> ChatImageCompress::shrinkUrlsToPhysicalBatch(const QStringList &urls)
{
    QStringList out;
    bool changed = false;
    for (const QString &url : urls) {
        const QImage image = decodeChatImage(url);
        // Widening before the multiplication avoids an int overflow. A null image gives 0 pixels.
        const qint64 pixels = qint64(image.width()) * image.height();
        if (image.isNull() || pixels <= kPhysicalBatchPixels) {
            out.append(url);
            continue;
        }
        const int longest = std::max(image.width(), image.height());
        // Pixels grow with the square of the side, hence the root. For 4000×3000, 645120 /
        // 12000000 is 0.05376, its root about 0.2319, and 4000 times that is floored to 927.
        const int edge = std::max(1, int(std::floor(longest * std::sqrt(double(kPhysicalBatchPixels) / pixels))));
        const QImage scaled = image.width() >= image.height() ? image.scaledToWidth(edge, Qt::SmoothTransformation)
                                                              : image.scaledToHeight(edge, Qt::SmoothTransformation);
        const QString encoded = jpegDataUrl(ChatImageCompress::flattenOntoWhite(scaled), kPhysicalBatchJpegQuality);
        if (encoded.isEmpty()) {
            out.append(url);
            continue;
        }
        out.append(encoded);
        changed = true;
    }
    if (!changed) return std::nullopt;
    return out;
}
