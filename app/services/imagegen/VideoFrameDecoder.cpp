/*
 * Forwards each call to a source created by the lazily loaded video module, and gives neutral
 * answers while there is no source. open() has to succeed before next() can yield pictures.
 */
#include "services/imagegen/VideoFrameDecoder.h"

#include "services/imagegen/lazy/VideoDecodeModule.h"
#include "utils/LazyModule.h"

using namespace Qt::StringLiterals;

// FFmpeg is loaded with the module on the first open().
struct VideoFrameDecoder::Private {
    std::unique_ptr<VideoFrameSource> source;
    QString error;
};

// The private part exists from the start, so the other methods only need to test for a source.
VideoFrameDecoder::VideoFrameDecoder() : d(std::make_unique<Private>()) {}

VideoFrameDecoder::~VideoFrameDecoder() = default;

bool VideoFrameDecoder::open(const QString &path, QString *error)
{
    // Reopening drops the previous source with its position and error.
    d = std::make_unique<Private>();
    QString why;
    const auto *module = ModuleLoader::shared().interface<VideoDecodeModule>(&why);
    if (!module) {
        d->error = u"Cannot load the video decoder: "_s + why;
        if (error) *error = d->error;
        return false;
    }
    // The source is kept even when its open() fails, so error() can still give its reason.
    d->source = module->createSource();
    return d->source->open(path, error);
}

std::optional<VideoFrameDecoder::Frame> VideoFrameDecoder::next()
{
    return d->source ? d->source->next() : std::nullopt;
}

bool VideoFrameDecoder::seek(qint64 positionMs)
{
    return d->source && d->source->seek(positionMs);
}

QSize VideoFrameDecoder::size() const
{
    return d->source ? d->source->size() : QSize();
}

qint64 VideoFrameDecoder::durationMs() const
{
    return d->source ? d->source->durationMs() : 0;
}

QString VideoFrameDecoder::error() const
{
    return d->source ? d->source->error() : d->error;
}
