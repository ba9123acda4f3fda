/*
 * Sizes images by their decoded bytes without decoding them: base64 is measured by its length, a
 * file by its metadata. largeBytesOrNull adds the sizes up, so several small images can together
 * count as large.
 */
#include "services/composer/ChatImagePayload.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace ChatImagePayload
{

qint64 decodedBytes(const QString &urlOrPath)
{
    if (urlOrPath.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = urlOrPath.indexOf(QLatin1Char(','));
        if (comma < 0) return 0;
        qint64 length = 0;
        int padding = 0;
        for (qsizetype i = comma + 1; i < urlOrPath.size(); ++i) {
            const QChar c = urlOrPath.at(i);
            if (c.isSpace()) continue;
            ++length;
            padding = c == QLatin1Char('=') ? padding + 1 : 0;
        }
        // Four base64 characters carry three bytes, less one for each trailing '=': 8 characters
        // ending in "==" give 6 - 2 = 4. Whitespace is not counted, and the max keeps malformed
        // input from going below 0.
        return std::max<qint64>(0, length * 3 / 4 - std::min(padding, 2));
    }
    const QString lower = urlOrPath.left(8).toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) return 0;
    const QString path = lower.startsWith(QLatin1String("file:")) ? QUrl(urlOrPath).toLocalFile() : urlOrPath;
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() ? info.size() : 0;
}

std::optional<qint64> largeBytesOrNull(const std::optional<QStringList> &urlsOrPaths)
{
    if (!urlsOrPaths) return std::nullopt;
    qint64 total = 0;
    for (const QString &item : *urlsOrPaths)
        total += decodedBytes(item);
    if (total < kLargeImageBytes) return std::nullopt;
    return total;
}

} // namespace ChatImagePayload
