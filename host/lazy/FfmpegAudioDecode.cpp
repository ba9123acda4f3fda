/*
 * Turns the first audio track of a media file into 16-bit mono PCM, using FFmpeg to demux, decode
 * and resample. Packets go from the demuxer to the decoder, frames from drainDecoder to a
 * MonoPcmCollector, and the collected bytes reach the caller only at the end. Throughout, an empty
 * optional means success and a string is the failure's text. Damage met after decoding has begun
 * ends the reading quietly and keeps the audio so far, whereas setup, resampler and size failures
 * are reported. The host gets at all this through the one exported C function.
 */
#include "AudioDecode.h"
#include "lazy/AudioDecodeModule.h"
#include "utils/ModuleEntry.h"

#include <QFile>

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace
{

QString ffmpegErrorText(int code)
{
    // av_strerror answers a negative value for a code it has no description for, so the general
    // reader text stands in.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return AudioDecode::readerFailed;
    return QString::fromUtf8(text);
}

// FFmpeg's free functions take the address of a pointer and null it. In this deleter and the ones
// below, that pointer is the operator's own parameter.
struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct ResamplerFreer {
    void operator()(SwrContext *c) const { swr_free(&c); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

// Collects the decoded audio as 16-bit mono PCM at one rate.
class MonoPcmCollector
{
public:
    MonoPcmCollector(int sampleRate, quint64 maxBytes) : m_rate(sampleRate), m_maxBytes(maxBytes) {}

    // Converts one decoded frame (null: flush what the resampler still holds).
    std::optional<QString> add(const AVFrame *frame)
    {
        // The resampler is set up from the first frame, since the input format is read from the
        // frame itself. A flush before any frame has nothing to give out and succeeds.
        if (!m_resampler) {
            if (!frame) return std::nullopt;
            if (auto failed = open(*frame)) return failed;
        }
        const int inSamples = frame ? frame->nb_samples : 0;
        // An upper bound on the output, counting samples the resampler still holds from earlier
        // calls, so the buffer can be grown before converting and cut back afterwards.
        const int room = swr_get_out_samples(m_resampler.get(), inSamples);
        if (room < 0) return ffmpegErrorText(room);
        if (room == 0) return std::nullopt;
        const qsizetype before = m_pcm.size();
        // Stop once the buffer holds more than the header can describe.
        if (quint64(before) > m_maxBytes) return AudioDecode::tooLongForWav;
        // Two bytes per mono sample. With 3200 bytes held, room 1040 and got 1024, the buffer
        // grows to 5280 and is then trimmed to 5248.
        m_pcm.resize(before + qsizetype(room) * 2);
        auto *out = reinterpret_cast<uint8_t *>(m_pcm.data() + before);
        // A null input with a count of 0 makes swr_convert give out its delayed samples.
        const int got = swr_convert(m_resampler.get(), &out, room,
                                    frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inSamples);
        if (got < 0) {
            m_pcm.resize(before);
            return ffmpegErrorText(got);
        }
        m_pcm.resize(before + qsizetype(got) * 2);
        if (quint64(m_pcm.size()) > m_maxBytes) return AudioDecode::tooLongForWav;
        return std::nullopt;
    }

    QByteArray &pcm() { return m_pcm; }

private:
    std::optional<QString> open(const AVFrame &frame)
    {
        AVChannelLayout in{};
        // swr needs a definite layout. An unspecified or invalid one is replaced by the default
        // for its channel count: 2 channels become stereo, and a count of 0 is taken as mono.
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame.ch_layout) == 0)
            av_channel_layout_default(&in, frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 1);
        else if (const int rc = av_channel_layout_copy(&in, &frame.ch_layout); rc < 0)
            return ffmpegErrorText(rc);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext *raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, m_rate, &in,
                                     static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        // Ownership is taken before swr_init, so a context that fails to initialise is freed by
        // the reset below, and add() never finds it half set up.
        m_resampler.reset(raw);
        if (rc >= 0) rc = swr_init(raw);
        if (rc < 0) {
            m_resampler.reset();
            return ffmpegErrorText(rc);
        }
        return std::nullopt;
    }

    int m_rate;
    quint64 m_maxBytes;
    std::unique_ptr<SwrContext, ResamplerFreer> m_resampler;
    QByteArray m_pcm;
};

// Sends decoded frames of the codec to the collector until the codec wants input.
std::optional<QString> drainDecoder(AVCodecContext *codec, AVFrame *frame, MonoPcmCollector &collector, bool &ended)
{
    for (;;) {
        const int rc = avcodec_receive_frame(codec, frame);
        if (rc == AVERROR(EAGAIN)) return std::nullopt;
        if (rc == AVERROR_EOF) {
            ended = true;
            return std::nullopt;
        }
        if (rc < 0) {
            // A decoder that fails part-way ends the reading; what came before is kept.
            ended = true;
            return std::nullopt;
        }
        auto failed = collector.add(frame);
        // Unreferenced before the failure check, so the frame's buffers are released on both
        // paths.
        av_frame_unref(frame);
        if (failed) return failed;
    }
}

std::optional<QString> decode(const QString &sourcePath, int sampleRate, quint64 maxDataBytes, QByteArray *pcm)
{
    AVFormatContext *rawFormat = nullptr;
    if (const int rc = avformat_open_input(&rawFormat, QFile::encodeName(sourcePath).constData(), nullptr, nullptr);
        rc < 0)
        return ffmpegErrorText(rc);
    // Owned only from here on: avformat_open_input frees the context itself when it fails.
    const std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (const int rc = avformat_find_stream_info(format.get(), nullptr); rc < 0) return ffmpegErrorText(rc);

    int track = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            track = int(i);
            break;
        }
    }
    if (track < 0) return AudioDecode::noAudioTrack;
    // Lets the demuxer drop the other streams early; the loop below still checks each packet's
    // stream index.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != track) format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters *parameters = format->streams[track]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return ffmpegErrorText(AVERROR_DECODER_NOT_FOUND);
    const std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec) return AudioDecode::readerFailed;
    if (const int rc = avcodec_parameters_to_context(codec.get(), parameters); rc < 0) return ffmpegErrorText(rc);
    if (const int rc = avcodec_open2(codec.get(), decoder, nullptr); rc < 0) return ffmpegErrorText(rc);

    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return AudioDecode::readerFailed;

    // The caller's limit can only lower the WAV limit, never raise it.
    MonoPcmCollector collector{sampleRate, std::min(maxDataBytes, AudioDecode::kMaxWavDataBytes)};
    bool ended = false;
    while (!ended) {
        const int rc = av_read_frame(format.get(), packet.get());
        if (rc < 0) {
            // End of file, or a read error part-way: flush what the decoder holds.
            avcodec_send_packet(codec.get(), nullptr);
            // The null packet puts the decoder into draining, so this call hands over the frames
            // it was holding back.
            if (auto failed = drainDecoder(codec.get(), frame.get(), collector, ended)) return failed;
            break;
        }
        if (packet->stream_index == track) {
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is skipped; the decoder goes on with the next one.
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) break;
            if (auto failed = drainDecoder(codec.get(), frame.get(), collector, ended)) return failed;
        } else {
            av_packet_unref(packet.get());
        }
    }
    // The resampler is flushed last, once no more frames can come. If no frame was decoded, this
    // succeeds and the PCM is empty. *pcm is assigned only after this, so a failure leaves the
    // caller's buffer as it was.
    if (auto failed = collector.add(nullptr)) return failed;
    *pcm = std::move(collector.pcm());
    return std::nullopt;
}

class FfmpegAudioDecodeModule final : public AudioDecodeModule
{
public:
    std::optional<QString> decodeToMonoPcm(const QString &sourcePath, int sampleRate, quint64 maxDataBytes,
                                           QByteArray *pcm) const override
    {
        return decode(sourcePath, sampleRate, maxDataBytes, pcm);
    }
};

} // namespace

extern "C" PARVEL_MODULE_ENTRY const AudioDecodeModule *parvelAudioDecodeModule()
{
    // One stateless instance, built on the first call and owned by the module. Callers must not
    // delete it, which the interface's protected destructor enforces.
    static const FfmpegAudioDecodeModule module;
    return &module;
}
