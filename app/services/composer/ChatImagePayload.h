#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Image attachment helpers of the composer used by failure texts.
namespace ChatImagePayload
{

// Images of at least this many decoded bytes count as large.
inline constexpr qint64 kLargeImageBytes = 524288;

// The decoded size of one image: a data URL's base64 payload, a file's length;
// 0 for a web URL or a file that cannot be read.
qint64 decodedBytes(const QString &urlOrPath);

// The images' total decoded size when it is at least kLargeImageBytes, else none.
std::optional<qint64> largeBytesOrNull(const std::optional<QStringList> &urlsOrPaths);

} // namespace ChatImagePayload
