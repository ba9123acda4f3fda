/*
 * Builds WebSocket frames and takes them apart again. For sending, frame() reserves room by
 * headSize(), lets writeHead() fill the head, then copies and masks the payload. For receiving,
 * Reader::feed() switches between gathering a head and gathering a payload, and its state survives
 * between calls, so input may be split at any byte. _headComplete() checks a head and opens its
 * payload; _payloadComplete() checks the content and hands it over. After a failure feed() refuses
 * further input.
 */
#include "utils/WebSocketFrames.h"

#include <QUtf8StringView>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace WebSocketFrames
{

namespace
{

bool isControl(Opcode opcode)
{
    return quint8(opcode) >= 8;
}

bool isKnown(quint8 opcode)
{
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

// The key as the bytes from position `phase` of the payload on see it.
MaskKey rotated(const MaskKey &key, qint64 phase)
{
    // With phase 5 the result holds key bytes 1, 2, 3, 0.
    MaskKey out;
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = key[std::size_t((i + phase) & 3)];
    return out;
}

// The head's size from its second byte.
qsizetype fullHeadSize(unsigned char second)
{
    // The low seven bits are the length itself or, as 126 and 127, announce a longer field. A
    // masked frame with 126 has a head of 2 + 2 + 4 = 8 bytes.
    const unsigned char length = second & 0x7f;
    return 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + ((second & 0x80) ? 4 : 0);
}

// A large frame's buffer grows as its bytes come, not by what its head claims.
constexpr qsizetype kMaxReserveBytes = qsizetype(8) * 1024 * 1024;

} // namespace

// Must choose the same length form as writeHead(), since frame() sizes its buffer by this: 125
// bytes need no extra field, 126 need two bytes, 65536 need eight.
qsizetype headSize(qsizetype payloadBytes, bool masked)
{
    const qsizetype length = payloadBytes < 126 ? 0 : payloadBytes <= 0xffff ? 2 : 8;
    return 2 + length + (masked ? 4 : 0);
}

qsizetype writeHead(char *out, Opcode opcode, qsizetype payloadBytes, const std::optional<MaskKey> &key)
{
    auto *head = reinterpret_cast<unsigned char *>(out);
    // The top bit marks the frame as final; the low four bits are the opcode.
    head[0] = 0x80 | quint8(opcode);
    const unsigned char maskBit = key ? 0x80 : 0;
    qsizetype at = 2;
    if (payloadBytes < 126) {
        head[1] = maskBit | quint8(payloadBytes);
    } else if (payloadBytes <= 0xffff) {
        // 300 bytes are written as 126, then 0x01 0x2c.
        head[1] = maskBit | 126;
        qToBigEndian<quint16>(quint16(payloadBytes), head + 2);
        at = 4;
    } else {
        head[1] = maskBit | 127;
        qToBigEndian<quint64>(quint64(payloadBytes), head + 2);
        at = 10;
    }
    if (key) {
        std::memcpy(out + at, key->data(), 4);
        at += 4;
    }
    return at;
}

void mask(char *bytes, qsizetype size, const MaskKey &key)
{
    // Eight bytes at a time: a frame of an image is hundreds of kilobytes.
    unsigned char twice[8];
    // Key and data are both moved by memcpy, so the result does not depend on the machine's byte
    // order and `bytes` needs no alignment.
    std::memcpy(twice, key.data(), 4);
    std::memcpy(twice + 4, key.data(), 4);
    quint64 wide;
    std::memcpy(&wide, twice, 8);
    qsizetype i = 0;
    // Steps of 32 and 8 are multiples of the key's four bytes, so each step starts on key byte 0.
    // For 45 bytes: one step of 32, one of 8, then five single bytes.
    for (; i + 32 <= size; i += 32) {
        quint64 words[4];
        std::memcpy(words, bytes + i, 32);
        words[0] ^= wide;
        words[1] ^= wide;
        words[2] ^= wide;
        words[3] ^= wide;
        std::memcpy(bytes + i, words, 32);
    }
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        word ^= wide;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < size; ++i)
        bytes[i] = char(bytes[i] ^ key[std::size_t(i & 3)]);
}

QByteArray frame(Opcode opcode, QByteArrayView payload, const std::optional<MaskKey> &key)
{
    QByteArray out(headSize(payload.size(), key.has_value()) + payload.size(), Qt::Uninitialized);
    const qsizetype head = writeHead(out.data(), opcode, payload.size(), key);
    // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!payload.isEmpty()) std::memcpy(out.data() + head, payload.data(), std::size_t(payload.size()));
    // Masks the copy, so the caller's payload stays as it was.
    if (key) mask(out.data() + head, payload.size(), *key);
    return out;
}

QByteArray closePayload(quint16 code, QByteArrayView reason)
{
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian<quint16>(code, out.data());
    // A control frame holds at most 125 bytes.
    out.append(reason.first(std::min<qsizetype>(reason.size(), 123)));
    return out;
}

Reader::Reader(bool masked, qsizetype maxMessageBytes) : m_masked(masked), m_maxMessageBytes(maxMessageBytes) {}

// Drops what was gathered and returns false, so that callers can return its result directly. The
// non-zero code is what failed() goes by, and nothing resets it.
bool Reader::_fail(quint16 code, const char *text)
{
    m_failureCode = code;
    m_failureText = text;
    m_message = QByteArray();
    m_control = QByteArray();
    return false;
}

bool Reader::feed(QByteArrayView bytes, QList<Message> &out)
{
    if (failed()) return false;
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    // The second condition finishes a frame with an empty payload, such as a bare ping, when its
    // head was the last of the input.
    while (left > 0 || (m_inPayload && m_payloadLeft == 0)) {
        if (!m_inPayload) {
            // The head: its first two bytes tell how long the rest of it is.
            const qsizetype need = m_headBytes < 2 ? 2 : fullHeadSize(m_head[1]);
            // Takes no more than the head still needs: two bytes first, then the rest once the
            // second byte has told the size.
            const qsizetype take = std::min(left, need - m_headBytes);
            std::memcpy(m_head.data() + m_headBytes, at, std::size_t(take));
            m_headBytes += take;
            at += take;
            left -= take;
            if (m_headBytes < 2 || m_headBytes < fullHeadSize(m_head[1])) continue;
            if (!_headComplete()) return false;
            continue;
        }
        // Control payloads have their own buffer, so a ping between two fragments leaves the
        // half-built message alone.
        QByteArray &target = isControl(m_opcode) ? m_control : m_message;
        const qsizetype take = qsizetype(std::min<qint64>(left, m_payloadLeft));
        if (take > 0) {
            const qsizetype from = target.size();
            target.append(at, take);
            // Only the new bytes are unmasked. If five bytes of the payload came earlier, these
            // start on key byte 1.
            if (m_masked) mask(target.data() + from, take, rotated(m_key, m_payloadRead));
            at += take;
            left -= take;
            m_payloadRead += take;
            m_payloadLeft -= take;
        }
        if (m_payloadLeft == 0) {
            _payloadComplete(out);
            if (failed()) return false;
        }
    }
    return true;
}

bool Reader::_headComplete()
{
    const unsigned char first = m_head[0];
    const unsigned char second = m_head[1];
    // Reset here so that the next frame's head starts at the front of m_head; the bytes of this
    // one stay readable below.
    m_headBytes = 0;
    if (first & 0x70) return _fail(kCloseProtocolError, "reserved bits set");
    const quint8 code = first & 0x0f;
    if (!isKnown(code)) return _fail(kCloseProtocolError, "unknown opcode");
    const bool maskedFrame = second & 0x80;
    if (maskedFrame != m_masked)
        return _fail(kCloseProtocolError, m_masked ? "frame not masked" : "frame masked by the server");
    m_final = first & 0x80;
    m_opcode = Opcode(code);
    quint64 length = second & 0x7f;
    qsizetype at = 2;
    if (length == 126) {
        length = qFromBigEndian<quint16>(m_head.data() + 2);
        at = 4;
    } else if (length == 127) {
        length = qFromBigEndian<quint64>(m_head.data() + 2);
        at = 10;
        // With the top bit excluded, the length fits the signed m_payloadLeft.
        if (length >> 63) return _fail(kCloseProtocolError, "length out of range");
    }
    if (maskedFrame) std::memcpy(m_key.data(), m_head.data() + at, 4);
    if (isControl(m_opcode)) {
        if (!m_final || length > 125) return _fail(kCloseProtocolError, "control frame fragmented or too long");
        m_control.clear();
    } else if (m_opcode == Opcode::continuation) {
        // m_messageOpcode is set from a message's first frame to its final one, so it tells
        // whether a continuation or a new message is allowed.
        if (!m_messageOpcode) return _fail(kCloseProtocolError, "continuation without a message");
    } else {
        if (m_messageOpcode) return _fail(kCloseProtocolError, "new message inside a fragmented one");
        m_messageOpcode = m_opcode;
        m_message = QByteArray();
    }
    if (!isControl(m_opcode)) {
        // The limit covers the joined message, not one frame: with 1000 allowed and 600 held, 400
        // more pass and 401 fail. Subtracting avoids a sum that could overflow.
        if (length > quint64(m_maxMessageBytes - m_message.size())) return _fail(kCloseTooBig, "message too big");
        m_message.reserve(m_message.size() + qsizetype(std::min<quint64>(length, quint64(kMaxReserveBytes))));
    }
    m_payloadLeft = qint64(length);
    m_payloadRead = 0;
    m_inPayload = true;
    return true;
}

void Reader::_payloadComplete(QList<Message> &out)
{
    m_inPayload = false;
    if (isControl(m_opcode)) {
        if (m_opcode == Opcode::close) {
            // A close payload is empty or starts with a two-byte code, so a single byte cannot be
            // valid.
            if (m_control.size() == 1) {
                _fail(kCloseProtocolError, "close frame of one byte");
                return;
            }
            if (m_control.size() > 2 &&
                !QUtf8StringView(m_control.constData() + 2, m_control.size() - 2).isValidUtf8()) {
                _fail(kCloseBadData, "close reason is not UTF-8");
                return;
            }
        }
        out.append(Message{m_opcode, std::exchange(m_control, QByteArray())});
        return;
    }
    // The bytes stay in m_message and the opcode stays set until the final fragment comes.
    if (!m_final) return;
    // The final fragment's own opcode may be continuation; the message's kind was noted at its
    // first frame.
    const Opcode opcode = *m_messageOpcode;
    m_messageOpcode.reset();
    // Checked on the joined text, because a character's bytes may be split between two fragments.
    if (opcode == Opcode::text && !QUtf8StringView(m_message).isValidUtf8()) {
        _fail(kCloseBadData, "text message is not UTF-8");
        return;
    }
    out.append(Message{opcode, std::exchange(m_message, QByteArray())});
}

} // namespace WebSocketFrames
