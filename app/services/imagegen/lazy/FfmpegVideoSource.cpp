/*
 * Decodes the video stream of a file with FFmpeg and converts its pictures to QImage. The module
 * entry hands out a factory, and each source it makes is opened once, then asked for pictures with
 * next() and moved with seek(). Packets flow from the demuxer into the decoder, decoded frames
 * through frameToImage() into images that own their pixels. An error or the end of the stream
 * stops next() until a seek succeeds.
 */
#include "services/imagegen/lazy/VideoDecodeModule.h"
#include "utils/ModuleEntry.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

// Converted values can leave the byte range: a limited-range y of 255 with neutral chroma gives
// 239 * 298 / 256 = 278, which becomes 255.
inline uchar clampByte(int v)
{
    return uchar(std::clamp(v, 0, 255));
}

// BT.601 YUV to RGB in fixed point; `full` for the JPEG (0-255) range.
inline QRgb yuvToRgb(int y, int u, int v, bool full)
{
    // Limited range puts black at 16, so y is shifted and stretched: 16 gives 0 and 235 gives 219
    // * 298 / 256 = 254. The factors are scaled by 256, which the divisions and the shifts by 8
    // take out again.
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
    // The shifts say how much coarser the colour planes are than the brightness plane. With both
    // at 1, the pixel at x 5, y 3 takes its colour from x 2, y 1; with both at 0 each pixel has
    // its own.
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
    // NV12 keeps both colour values in one plane, in turns, so it cannot use the three-plane loop
    // below.
    case AV_PIX_FMT_NV12: {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            // Rows are found by linesize and not by the width, because FFmpeg may pad them.
            const uchar *luma = frame->data[0] + qsizetype(y) * frame->linesize[0];
            const uchar *chroma = frame->data[1] + qsizetype(y / 2) * frame->linesize[1];
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            // Two neighbouring pixels share one colour pair: x 4 and x 5 both read bytes 4 and 5
            // of the row.
            for (int x = 0; x < w; ++x)
                out[x] = yuvToRgb(luma[x], chroma[(x / 2) * 2], chroma[(x / 2) * 2 + 1], false);
        }
        return image;
    }
    // For these packed formats QImage merely wraps the frame's buffer. The copy() is needed
    // because next() releases that buffer before the image is returned.
    case AV_PIX_FMT_RGB24:
        return QImage(frame->data[0], w, h, frame->linesize[0], QImage::Format_RGB888).copy();
    case AV_PIX_FMT_RGBA:
        return QImage(frame->data[0], w, h, frame->linesize[0], QImage::Format_RGBA8888).copy();
    case AV_PIX_FMT_GRAY8:
        return QImage(frame->data[0], w, h, frame->linesize[0], QImage::Format_Grayscale8).copy();
    // next() turns the null image into an error for the user.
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

using Frame = VideoFrameDecoder::Frame;
constexpr int kMaxSide = VideoFrameDecoder::kMaxSide;

// Owns the FFmpeg objects through raw pointers, from open() to the destructor. Copying is deleted
// because two owners would free the same objects twice.
class FfmpegVideoSource final : public VideoFrameSource
{
public:
    FfmpegVideoSource() = default;
    FfmpegVideoSource(const FfmpegVideoSource &) = delete;
    FfmpegVideoSource &operator=(const FfmpegVideoSource &) = delete;

    // The FFmpeg free functions accept pointers that are still null, so this also cleans up after
    // an open() that stopped halfway.
    ~FfmpegVideoSource() override
    {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    bool open(const QString &path, QString *error) override;
    std::optional<Frame> next() override;
    bool seek(qint64 positionMs) override;

    QSize size() const override { return m_codec ? QSize(m_codec->width, m_codec->height) : QSize(); }

    qint64 durationMs() const override
    {
        if (!m_format || m_format->duration == AV_NOPTS_VALUE || m_format->duration <= 0) return 0;
        // FFmpeg counts the duration in microseconds, so it is divided by 1000: 12345678 becomes
        // 12345 ms.
        return m_format->duration / (AV_TIME_BASE / 1000);
    }

    QString error() const override { return m_error; }

private:
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    // The unit of the stream's timestamps; open() replaces it with the stream's own.
    AVRational m_timeBase{1, 1000};
    // Set once the file has no more packets and the decoder is only giving up the pictures it
    // still holds.
    bool m_flushing = false;
    // Set at the end or on an error; next() then returns nothing until seek() clears it.
    bool m_finished = false;
    QString m_error;
};

// One source per open(): VideoFrameDecoder makes a new one each time.
bool FfmpegVideoSource::open(const QString &path, QString *error)
{
    // Releases nothing itself: what was already opened stays in the members for the destructor.
    const auto fail = [this, error](const QString &text) {
        m_error = text;
        if (error) *error = text;
        return false;
    };
    const QByteArray file = path.toLocal8Bit();
    int r = avformat_open_input(&m_format, file.constData(), nullptr, nullptr);
    if (r < 0) return fail(u"Cannot open the video: "_s + avErrorText(r));
    r = avformat_find_stream_info(m_format, nullptr);
    if (r < 0) return fail(u"Cannot read the video: "_s + avErrorText(r));
    const AVCodec *decoder = nullptr;
    // Picks the stream and its decoder in one step, so the index and the decoder belong together.
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder) return fail(u"The file holds no video we can play"_s);
    const AVStream *stream = m_format->streams[m_stream];
    // Refuses sizes before a decoder is set up. next() checks each frame again, since the size may
    // change within a stream.
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0 || stream->codecpar->width > kMaxSide ||
        stream->codecpar->height > kMaxSide)
        return fail(u"The video's size is not supported"_s);
    m_timeBase = stream->time_base;
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec) return fail(u"Out of memory"_s);
    // The decoder needs the stream's parameters before it is opened; if copying them fails,
    // opening is skipped and that error is reported.
    r = avcodec_parameters_to_context(m_codec, stream->codecpar);
    if (r >= 0) r = avcodec_open2(m_codec, decoder, nullptr);
    if (r < 0) return fail(u"Cannot decode the video: "_s + avErrorText(r));
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame) return fail(u"Out of memory"_s);
    return true;
}

std::optional<Frame> FfmpegVideoSource::next()
{
    if (!m_codec || m_finished) return std::nullopt;
    // Asks for a picture first and feeds a packet only when the decoder has none ready, because
    // one packet need not give exactly one picture.
    while (true) {
        const int received = avcodec_receive_frame(m_codec, m_frame);
        if (received == 0) {
            if (m_frame->width > kMaxSide || m_frame->height > kMaxSide) {
                m_error = u"The video's size is not supported"_s;
                m_finished = true;
                return std::nullopt;
            }
            Frame out;
            out.image = frameToImage(m_frame);
            const int64_t pts = m_frame->best_effort_timestamp;
            // Converts from stream units to milliseconds: with a time base of 1/90000, a timestamp
            // of 180000 becomes 2000. A frame without a timestamp gets 0.
            out.ptsMs = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, m_timeBase, AVRational{1, 1000});
            av_frame_unref(m_frame);
            if (out.image.isNull()) {
                m_error = u"The video's picture format is not supported"_s;
                m_finished = true;
                return std::nullopt;
            }
            return out;
        }
        if (received == AVERROR_EOF) {
            m_finished = true;
            return std::nullopt;
        }
        // EAGAIN merely means that more input is needed; other errors end the decoding.
        if (received != AVERROR(EAGAIN)) {
            m_error = u"Cannot decode the video: "_s + avErrorText(received);
            m_finished = true;
            return std::nullopt;
        }
        if (m_flushing) {
            m_finished = true;
            return std::nullopt;
        }
        // The decoder wants input: the next packet of our stream.
        const int read = av_read_frame(m_format, m_packet);
        if (read < 0) {
            m_flushing = true;
            // A null packet tells the decoder that no more input comes, so the loop can collect
            // the pictures it held back for reordering.
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        // Packets of other streams, such as sound, are read too and dropped here.
        if (m_packet->stream_index == m_stream) {
            const int sent = avcodec_send_packet(m_codec, m_packet);
            // A packet with damaged data is skipped, so one bad spot does not end the video.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(m_packet);
                m_error = u"Cannot decode the video: "_s + avErrorText(sent);
                m_finished = true;
                return std::nullopt;
            }
        }
        // Each packet read has to be released before the next read, whether it was sent or not.
        av_packet_unref(m_packet);
    }
}

bool FfmpegVideoSource::seek(qint64 positionMs)
{
    if (!m_format || !m_codec) return false;
    const int64_t target = av_rescale_q(std::max<qint64>(0, positionMs), AVRational{1, 1000}, m_timeBase);
    // Lands on a key frame at or before the target, since decoding can only start there. The next
    // picture may therefore be earlier than the position asked for.
    if (av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Drops pictures from the old position and lets a drained decoder take input again. Clearing
    // the flags below is what makes a replay after the end possible.
    avcodec_flush_buffers(m_codec);
    m_flushing = false;
    m_finished = false;
    m_error.clear();
    return true;
}

class FfmpegVideoModule final : public VideoDecodeModule
{
public:
    std::unique_ptr<VideoFrameSource> createSource() const override { return std::make_unique<FfmpegVideoSource>(); }
};

} // namespace

extern "C" PARVEL_MODULE_ENTRY const VideoDecodeModule *parvelVideoDecodeModule()
{
    // The caller gets a pointer to a static object and must not delete it; the sources it creates
    // belong to the caller.
    static const FfmpegVideoModule module;
    return &module;
}
