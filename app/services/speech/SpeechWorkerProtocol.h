#pragma once

// Frames between the App and parvel-speech-worker over the worker's standard
// input and output: a 4-byte little-endian length of what follows, a 4-byte
// little-endian request id, one kind byte and the payload. Header-only: the
// worker program compiles it too.

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <optional>

namespace SpeechWorkerProtocol
{

// App to worker.
inline constexpr char kDecode = 'd';  // payload: 32-bit float samples, little-endian
inline constexpr char kDispose = 'x'; // no payload: free the engine and exit
// payload: synthesisRequest(); the worker answers with the whole WAV file,
// in the shared audio area (kAudioShared, then kAudioSharedDone) or in an
// audio frame (kAudio); nothing goes through the disk
inline constexpr char kSynthesize = 's';
// Worker to App.
inline constexpr char kReady = 'r';  // id 0, payload: the engine version; the worker takes requests
inline constexpr char kFailed = 'e'; // id 0, payload: why the worker could not start; it exits
inline constexpr char kOk = 'o';     // payload: the result text (UTF-8)
inline constexpr char kError = 'f';  // payload: the error text (UTF-8)
inline constexpr char kAudio = 'a';  // payload: a WAV file (the answer to kSynthesize)
// payload: 4-byte little-endian size of the WAV file that the worker is now
// writing into the shared audio area for this request (SpeechSharedAudio.h)
inline constexpr char kAudioShared = 'm';
// payload: the same size, once the whole file is in the area
inline constexpr char kAudioSharedDone = 'n';

// A frame longer than this is refused on both sides: a synthesised WAV of this
// size holds over 90 minutes of 24 kHz speech (30 s of audio to decode is under
// 2 MB), so a larger length means a broken stream.
inline constexpr quint32 kMaxFrameBytes = 256u * 1024u * 1024u;
inline constexpr int kHeaderBytes = 4 + 4 + 1;

struct Frame {
    quint32 id = 0;
    char kind = 0;
    QByteArray payload;
};

inline QByteArray encode(quint32 id, char kind, const QByteArray &payload = {})
{
    QByteArray out;
    const quint32 length = quint32(4 + 1 + payload.size());
    out.resize(4 + int(length));
    qToLittleEndian<quint32>(length, out.data());
    qToLittleEndian<quint32>(id, out.data() + 4);
    out[8] = kind;
    if (!payload.isEmpty()) memcpy(out.data() + kHeaderBytes, payload.constData(), size_t(payload.size()));
    return out;
}

// Takes bytes as they arrive and hands out whole frames.
class FrameReader
{
public:
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next whole frame, or none when more bytes are needed. Sets *broken
    // (and stops handing out frames) when the stream cannot be a frame stream.
    std::optional<Frame> next(bool *broken)
    {
        *broken = m_broken;
        if (m_broken || m_buffer.size() < 4) return std::nullopt;
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData());
        if (length < 5 || length > kMaxFrameBytes) {
            m_broken = true;
            *broken = true;
            return std::nullopt;
        }
        if (quint64(m_buffer.size()) < 4ull + length) return std::nullopt;
        Frame frame;
        frame.id = qFromLittleEndian<quint32>(m_buffer.constData() + 4);
        frame.kind = m_buffer.at(8);
        if (quint64(m_buffer.size()) == 4ull + length) {
            // The usual case, one whole answer read at once (a clip is some
            // 200 KB): the buffer becomes the payload without a copy.
            frame.payload = std::move(m_buffer);
            m_buffer = QByteArray();
            frame.payload.remove(0, kHeaderBytes);
            return frame;
        }
        frame.payload = m_buffer.mid(kHeaderBytes, int(length) - 5);
        m_buffer.remove(0, 4 + int(length));
        return frame;
    }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

// A synthesis request: speaker id (32-bit), speed (32-bit float), both
// little-endian, then the text in UTF-8. Cheaper than JSON on both sides of
// every sentence spoken.
struct SynthesisRequest {
    QString text;
    int speakerId = 0;
    float speed = 1.0f;
};

inline QByteArray synthesisRequest(const QString &text, int speakerId, double speed)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out(8 + utf8.size(), Qt::Uninitialized);
    qToLittleEndian<qint32>(speakerId, out.data());
    qToLittleEndian<float>(float(speed), out.data() + 4);
    memcpy(out.data() + 8, utf8.constData(), size_t(utf8.size()));
    return out;
}

// None when the payload is too short to be a request.
inline std::optional<SynthesisRequest> readSynthesisRequest(const QByteArray &payload)
{
    if (payload.size() < 8) return std::nullopt;
    SynthesisRequest request;
    request.speakerId = qFromLittleEndian<qint32>(payload.constData());
    request.speed = qFromLittleEndian<float>(payload.constData() + 4);
    request.text = QString::fromUtf8(payload.constData() + 8, payload.size() - 8);
    return request;
}

inline QByteArray samplesPayload(const float *samples, qsizetype count)
{
    QByteArray out;
    out.resize(count * 4);
    for (qsizetype i = 0; i < count; ++i)
        qToLittleEndian<float>(samples[i], out.data() + i * 4);
    return out;
}

} // namespace SpeechWorkerProtocol
