#pragma once

#include "services/imagegen/VideoFrameDecoder.h"

#include <QSize>
#include <QString>

#include <memory>
#include <optional>

// The FFmpeg side of VideoFrameDecoder, which lives in the module
// libparvel-video.so so that only a process that plays a video maps FFmpeg.
class VideoFrameSource
{
public:
    virtual ~VideoFrameSource() = default;
    virtual bool open(const QString &path, QString *error) = 0;
    virtual std::optional<VideoFrameDecoder::Frame> next() = 0;
    virtual bool seek(qint64 positionMs) = 0;
    virtual QSize size() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual QString error() const = 0;
};

class VideoDecodeModule
{
public:
    // The module's file (libparvel-video.so) and its entry,
    // extern "C" const VideoDecodeModule *parvelVideoDecodeModule();
    static constexpr char kModuleName[] = "parvel-video";
    static constexpr char kModuleEntry[] = "parvelVideoDecodeModule";

    virtual std::unique_ptr<VideoFrameSource> createSource() const = 0;

protected:
    ~VideoDecodeModule() = default;
};
