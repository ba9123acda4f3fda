#pragma once

// 16-bit mono PCM WAV files as the synthesis worker writes them: the 44-byte
// header, then the samples. Header-only: the worker program compiles it too.

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <optional>

namespace SpeechWav
{
inline constexpr int kHeaderBytes = 44;

// One sample as a signed 16-bit value: limited to -1..1 (not-a-number counts
// as 1), scaled by 32767, rounded half away from zero.
inline qint16 toPcm16(float sample)
{
    float s = std::isnan(sample) ? 1.0f : sample;
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    // A float times 32767 needs at most 39 significant bits, so adding a half
    // is exact and truncation rounds halves away from zero (as lround, but
    // without a library call per sample).
    const double v = double(s) * 32767.0;
    return qint16(v < 0 ? v - 0.5 : v + 0.5);
}

inline QByteArray encode(const float *samples, qsizetype count, int sampleRate)
{
    const quint32 dataBytes = quint32(count) * 2u;
    QByteArray out(kHeaderBytes + int(dataBytes), Qt::Uninitialized);
    char *p = out.data();
    auto put32 = [&p](quint32 v) {
        qToLittleEndian<quint32>(v, p);
        p += 4;
    };
    auto put16 = [&p](quint16 v) {
        qToLittleEndian<quint16>(v, p);
        p += 2;
    };
    auto tag = [&p](const char *four) {
        memcpy(p, four, 4);
        p += 4;
    };
    tag("RIFF");
    put32(36u + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(quint32(sampleRate));
    put32(quint32(sampleRate) * 2u);
    put16(2);
    put16(16);
    tag("data");
    put32(dataBytes);
    for (qsizetype i = 0; i < count; ++i)
        qToLittleEndian<qint16>(toPcm16(samples[i]), p + 2 * i);
    return out;
}

struct Info {
    int sampleRate = 0;
    quint32 dataBytes = 0;
    qint64 durationMs() const { return sampleRate > 0 ? qRound64(double(dataBytes) / 2.0 / sampleRate * 1000.0) : 0; }
};

// The rate and data size of a file this module wrote (the first 44 bytes).
inline std::optional<Info> readHeader(const QByteArray &head)
{
    if (head.size() < kHeaderBytes || !head.startsWith("RIFF") || head.mid(8, 8) != "WAVEfmt " ||
        head.mid(36, 4) != "data")
        return std::nullopt;
    Info info;
    info.sampleRate = int(qFromLittleEndian<quint32>(head.constData() + 24));
    info.dataBytes = qFromLittleEndian<quint32>(head.constData() + 40);
    if (info.sampleRate <= 0) return std::nullopt;
    return info;
}
} // namespace SpeechWav
