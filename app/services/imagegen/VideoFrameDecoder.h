#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// Reads the pictures of a video file one after another through FFmpeg's
// demuxers and decoders, as RGB images. Not thread-safe: one thread uses it.
// Sound is not read. FFmpeg comes with the module libparvel-video.so, loaded
// by the first open(); without it open() fails with the loader's reason.
class VideoFrameDecoder
{
public:
    struct Frame {
        QImage image;
        qint64 ptsMs = 0; // from the start of the stream
    };

    VideoFrameDecoder();
    ~VideoFrameDecoder();
    VideoFrameDecoder(const VideoFrameDecoder &) = delete;
    VideoFrameDecoder &operator=(const VideoFrameDecoder &) = delete;

    // False with *error when the file has no video stream we can decode.
    bool open(const QString &path, QString *error);
    // The next picture; none at the end of the stream or on a decoding error
    // (then error() is not empty).
    std::optional<Frame> next();
    // Back to the first picture (false when the file cannot seek).
    bool seek(qint64 positionMs);

    QSize size() const;
    qint64 durationMs() const;
    QString error() const;

    // Pictures larger than this on either side are refused.
    static constexpr int kMaxSide = 8192;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
