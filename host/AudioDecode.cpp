#include "AudioDecode.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <limits>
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

template <typename T> void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return AudioDecode::readerFailed;
    return QString::fromUtf8(text);
}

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
        if (!m_resampler) {
            if (!frame) return std::nullopt;
            if (auto failed = open(*frame)) return failed;
        }
        const int inSamples = frame ? frame->nb_samples : 0;
        const int room = swr_get_out_samples(m_resampler.get(), inSamples);
        if (room < 0) return ffmpegErrorText(room);
        if (room == 0) return std::nullopt;
        const qsizetype before = m_pcm.size();
        // Stop once the buffer holds more than the header can describe.
        if (quint64(before) > m_maxBytes) return AudioDecode::tooLongForWav;
        m_pcm.resize(before + qsizetype(room) * 2);
        auto *out = reinterpret_cast<uint8_t *>(m_pcm.data() + before);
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
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&frame.ch_layout) == 0)
            av_channel_layout_default(&in, frame.ch_layout.nb_channels > 0 ? frame.ch_layout.nb_channels : 1);
        else if (const int rc = av_channel_layout_copy(&in, &frame.ch_layout); rc < 0)
            return ffmpegErrorText(rc);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        SwrContext *raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, m_rate, &in,
                                     static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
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
        av_frame_unref(frame);
        if (failed) return failed;
    }
}

} // namespace

namespace AudioDecode
{

std::optional<QByteArray> wavHeader(quint64 dataSize, qint64 sampleRate, qint64 channels, qint64 bitsPerSample)
{
    constexpr quint64 max32 = std::numeric_limits<quint32>::max();
    constexpr qint64 max16 = std::numeric_limits<quint16>::max();
    if (dataSize > kMaxWavDataBytes || sampleRate < 1 || quint64(sampleRate) > max32 || channels < 1 ||
        channels > max16 || bitsPerSample < 1 || bitsPerSample > max16)
        return std::nullopt;
    const quint64 byteRate = quint64(sampleRate) * quint64(channels) * quint64(bitsPerSample) / 8;
    const qint64 blockAlign = channels * bitsPerSample / 8;
    if (byteRate > max32 || blockAlign > max16) return std::nullopt;

    QByteArray header;
    header.reserve(44);
    header.append("RIFF", 4);
    appendLittleEndian(header, quint32(36 + dataSize));
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendLittleEndian(header, quint32(16));
    appendLittleEndian(header, quint16(1));
    appendLittleEndian(header, quint16(channels));
    appendLittleEndian(header, quint32(sampleRate));
    appendLittleEndian(header, quint32(byteRate));
    appendLittleEndian(header, quint16(blockAlign));
    appendLittleEndian(header, quint16(bitsPerSample));
    header.append("data", 4);
    appendLittleEndian(header, quint32(dataSize));
    return header;
}

std::optional<QString> writeWavFile(const QByteArray &pcm, qint64 sampleRate, qint64 channels, qint64 bitsPerSample,
                                    const QString &path)
{
    const std::optional<QByteArray> header = wavHeader(quint64(pcm.size()), sampleRate, channels, bitsPerSample);
    if (!header) {
        return quint64(pcm.size()) > kMaxWavDataBytes ? tooLongForWav
                                                      : QStringLiteral("Unsupported WAV format (%1 Hz, %2 channels, "
                                                                       "%3 bits)")
                                                            .arg(sampleRate)
                                                            .arg(channels)
                                                            .arg(bitsPerSample);
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return QStringLiteral("Could not create the folder %1").arg(folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(*header + pcm) != header->size() + pcm.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    return std::nullopt;
}

std::optional<QString> convertAudioToWav(const QString &sourcePath, const QString &outputPath, qint64 sampleRate,
                                         quint64 maxDataBytes)
{
    if (sampleRate < 1 || sampleRate > std::numeric_limits<int>::max() / 2)
        return QStringLiteral("Unsupported sample rate %1").arg(sampleRate);

    AVFormatContext *rawFormat = nullptr;
    if (const int rc = avformat_open_input(&rawFormat, QFile::encodeName(sourcePath).constData(), nullptr, nullptr);
        rc < 0)
        return ffmpegErrorText(rc);
    const std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (const int rc = avformat_find_stream_info(format.get(), nullptr); rc < 0) return ffmpegErrorText(rc);

    int track = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            track = int(i);
            break;
        }
    }
    if (track < 0) return noAudioTrack;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != track) format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodecParameters *parameters = format->streams[track]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) return ffmpegErrorText(AVERROR_DECODER_NOT_FOUND);
    const std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec) return readerFailed;
    if (const int rc = avcodec_parameters_to_context(codec.get(), parameters); rc < 0) return ffmpegErrorText(rc);
    if (const int rc = avcodec_open2(codec.get(), decoder, nullptr); rc < 0) return ffmpegErrorText(rc);

    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return readerFailed;

    MonoPcmCollector collector{static_cast<int>(sampleRate), std::min(maxDataBytes, kMaxWavDataBytes)};
    bool ended = false;
    while (!ended) {
        const int rc = av_read_frame(format.get(), packet.get());
        if (rc < 0) {
            // End of file, or a read error part-way: flush what the decoder holds.
            avcodec_send_packet(codec.get(), nullptr);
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
    if (auto failed = collector.add(nullptr)) return failed;
    if (collector.pcm().isEmpty()) return emptyPcmOutput;
    return writeWavFile(collector.pcm(), sampleRate, 1, 16, outputPath);
}

} // namespace AudioDecode
