/*
 * Encodes generated frames to MPEG-4 and muxes them into an .mp4 file, all in one function. Setup,
 * header, frames, flush and trailer must run in that order; a failing step breaks out of the
 * single-pass loop to the shared cleanup. The result is true only when the trailer was written,
 * and a failure can leave a partial file behind.
 */
#pragma once

// Writes short MPEG-4 videos for the tests with FFmpeg's own encoder (no
// external tools): a few coloured frames in an .mp4 container.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <QString>

inline bool writeTestMpeg4Video(const QString &path, int width = 64, int height = 48, int frames = 10)
{
    const QByteArray file = path.toLocal8Bit();
    AVFormatContext *format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", file.constData()) < 0 || !format) return false;
    bool ok = false;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = av_packet_alloc();
    bool opened = false;
    do {
        const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!encoder) break;
        AVStream *stream = avformat_new_stream(format, nullptr);
        if (!stream) break;
        codec = avcodec_alloc_context3(encoder);
        if (!codec) break;
        codec->width = width;
        codec->height = height;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, 10};
        codec->framerate = AVRational{10, 1};
        codec->gop_size = 5;
        codec->bit_rate = 200000;
        // MP4 keeps the codec headers in the container, not in the packets; the flag must be set
        // before the encoder is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec, encoder, nullptr) < 0) break;
        if (avcodec_parameters_from_context(stream->codecpar, codec) < 0) break;
        stream->time_base = codec->time_base;
        if (avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE) < 0) break;
        opened = true;
        if (avformat_write_header(format, nullptr) < 0) break;
        frame = av_frame_alloc();
        if (!frame) break;
        frame->format = codec->pix_fmt;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 0) < 0) break;
        bool failed = false;
        // Takes every packet the encoder has ready. EAGAIN means it wants another frame and EOF
        // that it is fully flushed, so neither is a failure.
        const auto drain = [&]() {
            while (true) {
                const int r = avcodec_receive_packet(codec, packet);
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
                if (r < 0) {
                    failed = true;
                    return;
                }
                // Writing the header may change the stream's time base, so timestamps are
                // converted: with 1/10240, pts 3 in tenths becomes 3072.
                av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
                packet->stream_index = stream->index;
                if (av_interleaved_write_frame(format, packet) < 0) failed = true;
            }
        };
        for (int i = 0; i < frames && !failed; ++i) {
            // The encoder may still hold the previous frame's buffer; this copies it if so.
            if (av_frame_make_writable(frame) < 0) {
                failed = true;
                break;
            }
            // Rows are linesize bytes apart, which can exceed the width. Values wrap at 256: x =
            // 63 in frame 9 gives 189 + 180 = 369, stored as 113.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = uint8_t(x * 3 + i * 20);
            // In 4:2:0 the colour planes have half the size each way, 32x24 for 64x48.
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x) {
                    frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + i * 8);
                    frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + y * 2);
                }
            frame->pts = i;
            if (avcodec_send_frame(codec, frame) < 0) failed = true;
            drain();
        }
        if (failed) break;
        // A null frame starts the flush, so that delayed packets come out before the trailer.
        avcodec_send_frame(codec, nullptr);
        drain();
        if (failed) break;
        ok = av_write_trailer(format) == 0;
    } while (false);
    // The free calls accept null, so any exit can land here. The file is closed before the context
    // that holds its pointer is freed.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (opened) avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}
