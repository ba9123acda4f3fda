#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QImage;

// Re-encoding of chat images for what a vision model takes in one physical batch.
namespace ChatImageCompress
{

// JPEG has no alpha: an image with transparency is drawn onto white first, so
// transparent parts do not turn black. Opaque images come back unchanged.
QImage flattenOntoWhite(const QImage &image);

// Pixels a local vision back-end takes in one physical batch, and the JPEG
// quality of an image shrunk to fit them.
inline constexpr qint64 kPhysicalBatchPixels = 645120;
inline constexpr int kPhysicalBatchJpegQuality = 70;

// Each image (data URL or file path) above the physical batch, scaled so its
// longest side is floor(longest × √(batch / pixels)) and re-encoded as a JPEG
// data URL; others stay as they are. None when no image changed.
std::optional<QStringList> shrinkUrlsToPhysicalBatch(const QStringList &urls);

// One compression pass: each image is scaled so its longest side is at most
// `maxEdge` and re-encoded as a JPEG data URL at `quality`. The result replaces
// the image when it is smaller in bytes, or when the image was large (at least
// ChatImagePayload::kLargeImageBytes decoded) and wider than `maxEdge`.
// Undecodable images stay. None when no image was replaced.
std::optional<QStringList> compressUrls(const QStringList &urls, int maxEdge = 1280, int quality = 70);

} // namespace ChatImageCompress
