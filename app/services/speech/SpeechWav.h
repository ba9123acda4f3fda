#pragma once

// 16-bit mono PCM WAV files as the synthesis worker writes them: the 44-byte
// header, then the samples. Header-only: the worker program compiles it too.

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

// Little-endian 16-bit samples as toPcm16 makes them, into count * 2 bytes,
// one at a time.
inline void writePcm16Scalar(const float *samples, qsizetype count, char *out)
{
    for (qsizetype i = 0; i < count; ++i)
        qToLittleEndian<qint16>(toPcm16(samples[i]), out + 2 * i);
}

#if defined(__SSE2__)
// The same, four at a time (x86-64 always has SSE2).
inline void writePcm16Sse2(const float *samples, qsizetype count, char *out)
{
    qsizetype i = 0;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    const __m128d scale = _mm_set1_pd(32767.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; i + 4 <= count; i += 4) {
        // minps answers its second operand when the first is not a number:
        // not-a-number becomes 1, as in toPcm16.
        __m128 s = _mm_min_ps(_mm_loadu_ps(samples + i), one);
        s = _mm_max_ps(s, minusOne);
        __m128d lo = _mm_mul_pd(_mm_cvtps_pd(s), scale);
        __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(s, s)), scale);
        // Plus a half of the value's own sign, then truncation: half away from zero.
        lo = _mm_add_pd(lo, _mm_or_pd(_mm_and_pd(lo, sign), half));
        hi = _mm_add_pd(hi, _mm_or_pd(_mm_and_pd(hi, sign), half));
        const __m128i words = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 2 * i), _mm_packs_epi32(words, words));
    }
    writePcm16Scalar(samples + i, count - i, out + 2 * i);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define PARVEL_SPEECH_WAV_AVX2 1
// The same, eight at a time, on processors with AVX2 (checked by the caller):
// the conversion of a clip is the worker's last step before the App can
// play it, and this halves it.
__attribute__((target("avx2"))) inline void writePcm16Avx2(const float *samples, qsizetype count, char *out)
{
    qsizetype i = 0;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    const __m256d scale = _mm256_set1_pd(32767.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (; i + 8 <= count; i += 8) {
        // As in writePcm16Sse2, in lanes twice as wide.
        __m256 s = _mm256_min_ps(_mm256_loadu_ps(samples + i), one);
        s = _mm256_max_ps(s, minusOne);
        __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(s)), scale);
        __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(s, 1)), scale);
        lo = _mm256_add_pd(lo, _mm256_or_pd(_mm256_and_pd(lo, sign), half));
        hi = _mm256_add_pd(hi, _mm256_or_pd(_mm256_and_pd(hi, sign), half));
        const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(lo), _mm256_cvttpd_epi32(hi));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), words);
    }
    writePcm16Scalar(samples + i, count - i, out + 2 * i);
}

inline bool hasAvx2()
{
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
}
#endif

// The conversion a whole clip takes: the widest this processor has.
inline void writePcm16(const float *samples, qsizetype count, char *out)
{
#if defined(PARVEL_SPEECH_WAV_AVX2)
    if (hasAvx2()) return writePcm16Avx2(samples, count, out);
#endif
#if defined(__SSE2__)
    writePcm16Sse2(samples, count, out);
#else
    writePcm16Scalar(samples, count, out);
#endif
}

// The 44-byte header of a file of `count` samples at out.
inline void writeHeader(char *out, qsizetype count, int sampleRate)
{
    const quint32 dataBytes = quint32(count) * 2u;
    char *p = out;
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
}

// The whole file, header and samples, into kHeaderBytes + count * 2 bytes at out.
inline void encodeInto(char *out, const float *samples, qsizetype count, int sampleRate)
{
    writeHeader(out, count, sampleRate);
    writePcm16(samples, count, out + kHeaderBytes);
}

inline QByteArray encode(const float *samples, qsizetype count, int sampleRate)
{
    QByteArray out(kHeaderBytes + count * 2, Qt::Uninitialized);
    encodeInto(out.data(), samples, count, sampleRate);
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
