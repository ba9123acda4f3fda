#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <cstdint>
#include <optional>

// The framing of the WebSocket protocol (version 13): frame heads, masking
// and an incremental reader. Pure: the socket that carries the bytes is the
// caller's.
namespace WebSocketFrames
{

enum class Opcode : quint8 { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

using MaskKey = std::array<char, 4>;

// The longest head: two bytes, a 64-bit length and a masking key.
constexpr qsizetype kMaxHeadBytes = 14;
// Close codes this side sends when the peer breaks the protocol.
constexpr quint16 kCloseNormal = 1000;
constexpr quint16 kCloseProtocolError = 1002;
constexpr quint16 kCloseAbnormal = 1006;
constexpr quint16 kCloseBadData = 1007;
constexpr quint16 kCloseTooBig = 1009;

// The size of the head of a final frame of `payloadBytes`, masked or not.
qsizetype headSize(qsizetype payloadBytes, bool masked);
// Writes that head at `out` (headSize bytes) and returns its size.
qsizetype writeHead(char *out, Opcode opcode, qsizetype payloadBytes, const std::optional<MaskKey> &key);
// XORs `bytes` with the key, the key's first byte on the first byte.
void mask(char *bytes, qsizetype size, const MaskKey &key);
// One whole final frame (the payload masked when a key is given).
QByteArray frame(Opcode opcode, QByteArrayView payload, const std::optional<MaskKey> &key);
// The payload of a close frame: the code (network order) and the reason.
QByteArray closePayload(quint16 code, QByteArrayView reason);

// Reads frames off a byte stream as they come, joins the fragments of a
// message and unmasks. Control frames (ping, pong, close) may come between
// the fragments of a message and are handed over on their own. A violation
// of the protocol stops the reader with the close code to send.
class Reader
{
public:
    struct Message {
        Opcode opcode; // text, binary, close, ping or pong
        QByteArray payload;
    };

    // `masked`: what the peer must send (a server reads masked frames, a
    // client unmasked ones). `maxMessageBytes`: the longest message taken.
    Reader(bool masked, qsizetype maxMessageBytes);

    // Reads `bytes`; complete messages are appended to `out`. False once the
    // stream broke the protocol (then failureCode and failureText say how).
    bool feed(QByteArrayView bytes, QList<Message> &out);
    bool failed() const { return m_failureCode != 0; }
    quint16 failureCode() const { return m_failureCode; }
    const char *failureText() const { return m_failureText; }

private:
    bool _fail(quint16 code, const char *text);
    bool _headComplete();
    void _payloadComplete(QList<Message> &out);

    const bool m_masked;
    const qsizetype m_maxMessageBytes;
    // The head being read.
    std::array<unsigned char, kMaxHeadBytes> m_head{};
    qsizetype m_headBytes = 0;
    // The frame whose payload is being read.
    bool m_final = false;
    Opcode m_opcode = Opcode::continuation;
    MaskKey m_key{};
    qint64 m_payloadLeft = 0;
    qint64 m_payloadRead = 0;
    bool m_inPayload = false;
    // A fragmented message (text or binary) under way, and a control frame.
    std::optional<Opcode> m_messageOpcode;
    QByteArray m_message;
    QByteArray m_control;
    quint16 m_failureCode = 0;
    const char *m_failureText = "";
};

} // namespace WebSocketFrames
