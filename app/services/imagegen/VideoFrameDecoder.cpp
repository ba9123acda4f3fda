#include "services/imagegen/VideoFrameDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

inline uchar clampByte(int v)
{
    return uchar(std::clamp(v, 0, 255));
}

// BT.601 YUV to RGB in fixed point; `full` for the JPEG (0-255) range.
inline QRgb yuvToRgb(int y, int u, int v, bool full)
{
    const int c = full ? y : (y - 16) * 298 / 256;
    const int d = u - 128;
    const int e = v - 128;
    const int r = c + (full ? (359 * e) >> 8 : (409 * e) >> 8);
    const int g = c - (full ? (88 * d + 183 * e) >> 8 : (100 * d + 208 * e) >> 8);
    const int b = c + (full ? (454 * d) >> 8 : (516 * d) >> 8);
    return qRgb(clampByte(r), clampByte(g), clampByte(b));
}

// The frame as an RGB image; a null image for a pixel format we do not read.
QImage frameToImage(const AVFrame *frame)
{
    const int w = frame->width;
    const int h = frame->height;
    const auto format = AVPixelFormat(frame->format);
    int xShift = 0;
    int yShift = 0;
    bool full = false;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        full = true;
        [[fallthrough]];
    case AV_PIX_FMT_YUV420P:
        xShift = yShift = 1;
        break;
    case AV_PIX_FMT_YUVJ422P:
        full = true;
        [[fallthrough]];
    case AV_PIX_FMT_YUV422P:
        xShift = 1;
        break;
    case AV_PIX_FMT_YUVJ444P:
        full = true;
        [[fallthrough]];
    case AV_PIX_FMT_YUV444P:
        break;
    case AV_PIX_FMT_NV12: {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            const uchar *luma = frame->data[0] + qsizetype(y) * frame->linesize[0];
            const uchar *chroma = frame->data[1] + qsizetype(y / 2) * frame->linesize[1];
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = yuvToRgb(luma[x], chroma[(x / 2) * 2], chroma[(x / 2) * 2 + 1], false);
        }
        return image;
    }
    case AV_PIX_FMT_RGB24:
        return QImage(frame->data[0], w, h, frame->linesize[0], QImage::Format_RGB888).copy();
    case AV_PIX_FMT_RGBA:
        return QImage(frame->data[0], w, h, frame->linesize[0], QImage::Format_RGBA8888).copy();
    case AV_PIX_FMT_GRAY8:
        return QImage(frame->data[0], w, h, frame->linesize[0], QImage::Format_Grayscale8).copy();
    default:
        return {};
    }
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const uchar *luma = frame->data[0] + qsizetype(y) * frame->linesize[0];
        const uchar *cb = frame->data[1] + qsizetype(y >> yShift) * frame->linesize[1];
        const uchar *cr = frame->data[2] + qsizetype(y >> yShift) * frame->linesize[2];
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            out[x] = yuvToRgb(luma[x], cb[x >> xShift], cr[x >> xShift], full);
    }
    return image;
}

QString avErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

} // namespace

struct VideoFrameDecoder::Private {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1000};
    bool flushing = false;
    bool finished = false;
    QString error;

    ~Private()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoFrameDecoder::VideoFrameDecoder() : d(std::make_unique<Private>()) {}

VideoFrameDecoder::~VideoFrameDecoder() = default;

bool VideoFrameDecoder::open(const QString &path, QString *error)
{
    d = std::make_unique<Private>();
    const auto fail = [this, error](const QString &text) {
        d->error = text;
        if (error) *error = text;
        return false;
    };
    const QByteArray file = path.toLocal8Bit();
    int r = avformat_open_input(&d->format, file.constData(), nullptr, nullptr);
    if (r < 0) return fail(u"Cannot open the video: "_s + avErrorText(r));
    r = avformat_find_stream_info(d->format, nullptr);
    if (r < 0) return fail(u"Cannot read the video: "_s + avErrorText(r));
    const AVCodec *decoder = nullptr;
    d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d->stream < 0 || !decoder) return fail(u"The file holds no video we can play"_s);
    const AVStream *stream = d->format->streams[d->stream];
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0 || stream->codecpar->width > kMaxSide ||
        stream->codecpar->height > kMaxSide)
        return fail(u"The video's size is not supported"_s);
    d->timeBase = stream->time_base;
    d->codec = avcodec_alloc_context3(decoder);
    if (!d->codec) return fail(u"Out of memory"_s);
    r = avcodec_parameters_to_context(d->codec, stream->codecpar);
    if (r >= 0) r = avcodec_open2(d->codec, decoder, nullptr);
    if (r < 0) return fail(u"Cannot decode the video: "_s + avErrorText(r));
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->packet || !d->frame) return fail(u"Out of memory"_s);
    return true;
}

std::optional<VideoFrameDecoder::Frame> VideoFrameDecoder::next()
{
    if (!d->codec || d->finished) return std::nullopt;
    while (true) {
        const int received = avcodec_receive_frame(d->codec, d->frame);
        if (received == 0) {
            if (d->frame->width > kMaxSide || d->frame->height > kMaxSide) {
                d->error = u"The video's size is not supported"_s;
                d->finished = true;
                return std::nullopt;
            }
            Frame out;
            out.image = frameToImage(d->frame);
            const int64_t pts = d->frame->best_effort_timestamp;
            out.ptsMs = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, d->timeBase, AVRational{1, 1000});
            av_frame_unref(d->frame);
            if (out.image.isNull()) {
                d->error = u"The video's picture format is not supported"_s;
                d->finished = true;
                return std::nullopt;
            }
            return out;
        }
        if (received == AVERROR_EOF) {
            d->finished = true;
            return std::nullopt;
        }
        if (received != AVERROR(EAGAIN)) {
            d->error = u"Cannot decode the video: "_s + avErrorText(received);
            d->finished = true;
            return std::nullopt;
        }
        if (d->flushing) {
            d->finished = true;
            return std::nullopt;
        }
        // The decoder wants input: the next packet of our stream.
        const int read = av_read_frame(d->format, d->packet);
        if (read < 0) {
            d->flushing = true;
            avcodec_send_packet(d->codec, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->stream) {
            const int sent = avcodec_send_packet(d->codec, d->packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(d->packet);
                d->error = u"Cannot decode the video: "_s + avErrorText(sent);
                d->finished = true;
                return std::nullopt;
            }
        }
        av_packet_unref(d->packet);
    }
}

bool VideoFrameDecoder::seek(qint64 positionMs)
{
    if (!d->format || !d->codec) return false;
    const int64_t target = av_rescale_q(std::max<qint64>(0, positionMs), AVRational{1, 1000}, d->timeBase);
    if (av_seek_frame(d->format, d->stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(d->codec);
    d->flushing = false;
    d->finished = false;
    d->error.clear();
    return true;
}

QSize VideoFrameDecoder::size() const
{
    return d->codec ? QSize(d->codec->width, d->codec->height) : QSize();
}

qint64 VideoFrameDecoder::durationMs() const
{
    if (!d->format || d->format->duration == AV_NOPTS_VALUE || d->format->duration <= 0) return 0;
    return d->format->duration / (AV_TIME_BASE / 1000);
}

QString VideoFrameDecoder::error() const
{
    return d->error;
}
