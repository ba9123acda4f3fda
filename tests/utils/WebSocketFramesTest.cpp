// WebSocket framing: heads of each length form, masking, and the reader
// taking frames whole or byte by byte, joining fragments around control
// frames and stopping at each way of breaking the protocol with its code.
#include "utils/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <QList>

using namespace WebSocketFrames;

namespace
{

// The four bytes all differ, so using them in the wrong order or from the wrong offset changes the
// result.
const MaskKey kKey{char(0x37), char(0xfa), char(0x21), char(0x3d)};

// As 131 is odd, the bytes run through all 256 values before repeating: 7, 138, 13 and so on. A
// payload that is shifted or joined wrongly therefore does not compare equal.
QByteArray patterned(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 131 + 7) & 0xff);
    return out;
}

// A frame with every head bit and length given by hand.
QByteArray rawFrame(quint8 first, QByteArrayView payload, const std::optional<MaskKey> &key)
{
    // frame() fills in the length, key and masked payload; only the first byte is then replaced.
    // Its top bit marks the final fragment, the next three are reserved and the low four are the
    // opcode.
    QByteArray out = frame(Opcode::binary, payload, key);
    out[0] = char(first);
    return out;
}

// Feeds the bytes in pieces of the given step and gathers the messages of all calls in one list.
// The last piece may be shorter: ten bytes in steps of four go in as 4, 4 and 2. The check is an
// EXPECT because ASSERT macros cannot be used in a function that returns a value.
QList<Reader::Message> readAll(Reader &reader, const QByteArray &bytes, qsizetype step)
{
    QList<Reader::Message> out;
    for (qsizetype at = 0; at < bytes.size(); at += step)
        EXPECT_TRUE(reader.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)), out))
            << reader.failureText();
    return out;
}

} // namespace

TEST(WebSocketFrames, HeadsUseTheShortestLengthFormAndCarryTheKey)
{
    struct Case {
        qsizetype payload;
        QByteArray unmaskedHead;
    };
    // 0x81 is a final text frame. Up to 125 the second byte is the length itself; 0x7e announces
    // two length bytes and 0x7f eight, highest byte first. The last case needs more than 32 bits,
    // and costs no memory since only heads are written. The explicit sizes keep the zero bytes,
    // which would otherwise end the literals.
    const QList<Case> cases{
        {0, QByteArray("\x81\x00", 2)},
        {125, QByteArray("\x81\x7d", 2)},
        {126, QByteArray("\x81\x7e\x00\x7e", 4)},
        {65535, QByteArray("\x81\x7e\xff\xff", 4)},
        {65536, QByteArray("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {qsizetype(5) << 32, QByteArray("\x81\x7f\x00\x00\x00\x05\x00\x00\x00\x00", 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        // The longest head here takes 14 bytes: two fixed, eight of length and four of key.
        char head[kMaxHeadBytes];
        EXPECT_EQ(headSize(c.payload, false), c.unmaskedHead.size());
        EXPECT_EQ(writeHead(head, Opcode::text, c.payload, std::nullopt), c.unmaskedHead.size());
        EXPECT_EQ(QByteArray(head, c.unmaskedHead.size()), c.unmaskedHead);

        QByteArray masked = c.unmaskedHead;
        // The mask flag is the top bit of the length byte, so 0x7d becomes 0xfd and the length
        // form stays the same. The key follows the length.
        masked[1] = char(masked[1] | 0x80);
        masked.append(kKey.data(), 4);
        EXPECT_EQ(headSize(c.payload, true), masked.size());
        EXPECT_EQ(writeHead(head, Opcode::text, c.payload, kKey), masked.size());
        EXPECT_EQ(QByteArray(head, masked.size()), masked);
    }
}

TEST(WebSocketFrames, MaskingIsTheKeyRepeatedFromTheFirstByte)
{
    // Sizes 0 to 79 end at every position within the key and within wider blocks, so both whole
    // blocks and leftover bytes are covered if masking handles several bytes at a time.
    for (qsizetype size = 0; size < 80; ++size) {
        const QByteArray plain = patterned(size);
        QByteArray bytes = plain;
        mask(bytes.data(), size, kKey);
        for (qsizetype i = 0; i < size; ++i)
            ASSERT_EQ(char(bytes[i] ^ kKey[std::size_t(i % 4)]), plain[i]) << size << " at " << i;
        // XOR with the same key undoes itself, so one function both masks and unmasks.
        mask(bytes.data(), size, kKey);
        EXPECT_EQ(bytes, plain);
    }
}

TEST(WebSocketFrames, TheReaderTakesFramesWholeOrByteByByte)
{
    // Masked frames (what a server reads) and unmasked ones (a client), of
    // each length form, with a text that is not only ASCII.
    for (const bool masked : {true, false}) {
        QByteArray stream;
        QList<QByteArray> payloads;
        // The sizes sit on both sides of each change of length form: 125 and 126, then 65535 and
        // 65536.
        for (const qsizetype size : {0, 1, 125, 126, 65535, 65536, 200000}) {
            payloads << patterned(size);
            stream += frame(Opcode::binary, payloads.last(), masked ? std::optional(kKey) : std::nullopt);
        }
        const QByteArray text = "é€😀 \"x\"";
        stream += frame(Opcode::text, text, masked ? std::optional(kKey) : std::nullopt);
        // A step of 1 splits heads, keys and characters at every possible place; the full size
        // puts all frames into a single call.
        for (const qsizetype step : {qsizetype(1), qsizetype(7), qsizetype(4096), stream.size()}) {
            SCOPED_TRACE(testing::Message() << "masked " << masked << " step " << step);
            // The first argument says whether incoming frames have to be masked. The limit of
            // 1048576 bytes is well above the largest payload, so it plays no part here.
            Reader reader(masked, 1 << 20);
            const QList<Reader::Message> messages = readAll(reader, stream, step);
            ASSERT_EQ(messages.size(), payloads.size() + 1);
            for (qsizetype i = 0; i < payloads.size(); ++i) {
                EXPECT_EQ(messages[i].opcode, Opcode::binary);
                EXPECT_EQ(messages[i].payload, payloads[i]) << i;
            }
            EXPECT_EQ(messages.last().opcode, Opcode::text);
            EXPECT_EQ(messages.last().payload, text);
        }
    }
}

TEST(WebSocketFrames, FragmentsAreJoinedAndControlFramesBetweenThemComeFirst)
{
    // "hel" + ping + "lo" + close: the ping is handed over before the text it
    // interrupted; the close after it.
    QByteArray stream = rawFrame(0x01, "hel", kKey);
    stream += frame(Opcode::ping, "are you there", kKey);
    // 0x80 is the final bit with opcode zero, a continuation. It ends the text opened with 0x01,
    // where the final bit is clear.
    stream += rawFrame(0x80, "lo", kKey);
    stream += frame(Opcode::close, closePayload(4003, "taken"), kKey);
    for (const qsizetype step : {qsizetype(1), stream.size()}) {
        Reader reader(true, 1024);
        const QList<Reader::Message> messages = readAll(reader, stream, step);
        // Has to stop the test on a mismatch, as the lines below index three messages.
        ASSERT_EQ(messages.size(), 3);
        EXPECT_EQ(messages[0].opcode, Opcode::ping);
        EXPECT_EQ(messages[0].payload, "are you there");
        EXPECT_EQ(messages[1].opcode, Opcode::text);
        EXPECT_EQ(messages[1].payload, "hello");
        EXPECT_EQ(messages[2].opcode, Opcode::close);
        // The close code comes first, as two bytes with the high one in front: 4003 is 0x0fa3.
        // With the five letters of the reason that makes seven bytes.
        EXPECT_EQ(messages[2].payload, QByteArray("\x0f\xa3taken", 7));
    }
}

TEST(WebSocketFrames, BreakingTheProtocolStopsTheReaderWithItsCode)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        quint16 code;
    };
    // One byte more than a control frame may carry; frame() does not refuse to build it.
    QByteArray longControl = frame(Opcode::ping, QByteArray(126, 'p'), kKey);
    // The first bytes carry the faults: 0xc1 has a reserved bit set, 0x83 uses opcode 3, and 0x09
    // is a ping without the final bit. The bytes e2 82 begin a three-byte character, so the first
    // fragment is not wrong yet; the "x" that follows makes it so. Two fragments of 600 each fit
    // the limit of 1024, but their sum of 1200 does not.
    const QList<Case> cases{
        {"a reserved bit", rawFrame(0xc1, "x", kKey), kCloseProtocolError},
        {"an unknown opcode", rawFrame(0x83, "x", kKey), kCloseProtocolError},
        {"an unmasked frame to a server", frame(Opcode::text, "x", std::nullopt), kCloseProtocolError},
        {"a control frame over 125 bytes", longControl, kCloseProtocolError},
        {"a fragmented control frame", rawFrame(0x09, "x", kKey), kCloseProtocolError},
        {"a continuation without a message", rawFrame(0x80, "x", kKey), kCloseProtocolError},
        {"a new message inside a fragmented one", rawFrame(0x01, "a", kKey) + frame(Opcode::text, "b", kKey),
         kCloseProtocolError},
        {"a close frame of one byte", frame(Opcode::close, "x", kKey), kCloseProtocolError},
        {"a text that is not UTF-8", frame(Opcode::text, "ok \xff", kKey), kCloseBadData},
        {"a text split inside a character, then broken", rawFrame(0x01, "\xe2\x82", kKey) + rawFrame(0x80, "x", kKey),
         kCloseBadData},
        {"a message over the limit", frame(Opcode::binary, QByteArray(1025, 'b'), kKey), kCloseTooBig},
        {"fragments together over the limit",
         rawFrame(0x02, QByteArray(600, 'b'), kKey) + rawFrame(0x80, QByteArray(600, 'b'), kKey), kCloseTooBig},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A failed reader stays failed, so each case needs its own.
        Reader reader(true, 1024);
        QList<Reader::Message> out;
        EXPECT_FALSE(reader.feed(c.bytes, out));
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(reader.failureCode(), c.code);
        // Where a case has two frames, the first is an unfinished fragment, so no message was
        // complete before the fault.
        EXPECT_TRUE(out.isEmpty());
        // Nothing more is read after the fault.
        EXPECT_FALSE(reader.feed(frame(Opcode::text, "later", kKey), out));
        EXPECT_TRUE(out.isEmpty());
    }

    // A client refuses frames the server masked.
    Reader client(false, 1024);
    // The same masked frame would be valid for a server's reader; which side is reading decides.
    QList<Reader::Message> out;
    EXPECT_FALSE(client.feed(frame(Opcode::text, "x", kKey), out));
    EXPECT_EQ(client.failureCode(), kCloseProtocolError);
}

TEST(WebSocketFrames, AHugeLengthIsRefusedBeforeAnyOfItIsKept)
{
    // A head that claims 2^62 bytes, and one with the top bit set.
    Reader reader(false, qsizetype(1) << 30);
    QList<Reader::Message> out;
    // Only the ten bytes of the head are fed, so the refusal rests on the claimed length, compared
    // with a limit of 2^30, and not on payload received.
    EXPECT_FALSE(reader.feed(QByteArray("\x82\x7f\x40\x00\x00\x00\x00\x00\x00\x00", 10), out));
    EXPECT_EQ(reader.failureCode(), kCloseTooBig);
    Reader signedLength(false, qsizetype(1) << 30);
    // Read as a signed 64-bit number this length is negative and would pass a plain "greater than
    // the limit" check. It is reported as a protocol error, not as too big.
    EXPECT_FALSE(signedLength.feed(QByteArray("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x00", 10), out));
    EXPECT_EQ(signedLength.failureCode(), kCloseProtocolError);
}
