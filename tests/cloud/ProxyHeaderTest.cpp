// The PROXY protocol header of a balancer, read strictly: both versions as
// HAProxy writes them, a header cut short waits for the rest, and anything
// else (a bad field, a header longer than the protocol allows, TLS bytes
// where a header belongs) is malformed. Reading never passes the header.
#include "cloud/ProxyHeaders.h"

#include "services/httpserver/ProxyHeader.h"

#include <gtest/gtest.h>

namespace
{

using Status = ProxyHeader::Result::Status;

// Builds version 2 headers that ProxyHeaders::v2 cannot: any command and family byte, any block,
// and a declared length that need not match the block.
QByteArray v2Raw(quint8 versionCommand, quint8 familyProtocol, const QByteArray &block, int declared = -1)
{
    // The size is given because the signature holds a NUL as its fifth byte; without it the array
    // would end after four.
    QByteArray header("\r\n\r\n\0\r\nQUIT\n", 12);
    header.append(char(versionCommand));
    header.append(char(familyProtocol));
    // Only a negative value means "use the real size", so 0 can be declared too.
    const int length = declared >= 0 ? declared : int(block.size());
    // High byte first: a block of 312 bytes (0x0138) is written as 01 38.
    header.append(char(length >> 8));
    header.append(char(length & 0xff));
    return header + block;
}

TEST(ProxyHeader, ReadsBothVersionsStrictly)
{
    // Only 11 bytes, fewer than the 12 of the version 2 signature, yet expected to be malformed at
    // once: the first byte already rules out both versions.
    const QByteArray tls = QByteArray::fromHex("16030100f4010000f00303");
    const QByteArray v4Block = QByteArray::fromHex("c00002010a000001c8220050");
    const struct {
        const char *name;
        QByteArray bytes;
        // Incomplete means more bytes could still make a header; malformed means none could. So 14
        // + 100 = 114 bytes of version 1 without a line end are malformed, being past 107 already,
        // while "PRO" is incomplete.
        Status status;
        const char *client; // "" for none
        quint16 port;
        // Where the client's own bytes begin, not the size of the input: the version 1 case with
        // TLS after it holds 39 + 11 bytes and expects 39. Version 2 counts 16 fixed bytes plus
        // the declared block, so 16 + 12 + 20 = 48 with extensions.
        qsizetype length;
    } cases[] = {
        {"v1 TCP4", "PROXY TCP4 192.0.2.1 198.51.100.2 51234 443\r\n", Status::complete, "192.0.2.1", 51234, 45},
        {"v1 TCP6", "PROXY TCP6 2001:db8::1 2001:db8::2 1 443\r\n", Status::complete, "2001:db8::1", 1, 42},
        {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", Status::complete, "", 0, 15},
        {"v1 UNKNOWN with fields", "PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n", Status::complete, "", 0, 35},
        {"v1 and the client's TLS after it", "PROXY TCP4 192.0.2.1 198.51.100.2 1 2\r\n" + tls, Status::complete,
         "192.0.2.1", 1, 39},
        {"v1 cut short", "PROXY TCP4 192.0", Status::incomplete, "", 0, 0},
        {"v1 cut before its line end", "PROXY UNKNOWN\r", Status::incomplete, "", 0, 0},
        {"the first bytes", "PRO", Status::incomplete, "", 0, 0},
        {"nothing yet", "", Status::incomplete, "", 0, 0},
        {"lower case", "proxy TCP4 192.0.2.1 198.51.100.2 1 2\r\n", Status::malformed, "", 0, 0},
        {"a field missing", "PROXY TCP4 192.0.2.1 198.51.100.2 51234\r\n", Status::malformed, "", 0, 0},
        {"a field more", "PROXY TCP4 192.0.2.1 198.51.100.2 1 2 3\r\n", Status::malformed, "", 0, 0},
        {"two spaces", "PROXY  TCP4 192.0.2.1 198.51.100.2 1 2\r\n", Status::malformed, "", 0, 0},
        {"an octet over 255", "PROXY TCP4 192.0.2.256 198.51.100.2 1 2\r\n", Status::malformed, "", 0, 0},
        {"three octets", "PROXY TCP4 192.0.2 198.51.100.2 1 2\r\n", Status::malformed, "", 0, 0},
        {"a leading zero", "PROXY TCP4 192.0.2.01 198.51.100.2 1 2\r\n", Status::malformed, "", 0, 0},
        {"IPv6 said to be TCP4", "PROXY TCP4 2001:db8::1 2001:db8::2 1 2\r\n", Status::malformed, "", 0, 0},
        {"IPv4 said to be TCP6", "PROXY TCP6 192.0.2.1 198.51.100.2 1 2\r\n", Status::malformed, "", 0, 0},
        {"a port over 65535", "PROXY TCP4 192.0.2.1 198.51.100.2 65536 2\r\n", Status::malformed, "", 0, 0},
        {"a port with a sign", "PROXY TCP4 192.0.2.1 198.51.100.2 +1 2\r\n", Status::malformed, "", 0, 0},
        {"an unknown protocol", "PROXY UDP4 192.0.2.1 198.51.100.2 1 2\r\n", Status::malformed, "", 0, 0},
        {"a bare line feed", "PROXY TCP4 192.0.2.1 198.51.100.2 1 2\n", Status::malformed, "", 0, 0},
        {"a line past 107 bytes", "PROXY UNKNOWN " + QByteArray(100, 'a'), Status::malformed, "", 0, 0},
        {"a line ending past 107 bytes", "PROXY UNKNOWN " + QByteArray(100, 'a') + "\r\n", Status::malformed, "", 0, 0},
        {"TLS where the header belongs", tls, Status::malformed, "", 0, 0},
        {"plain HTTP", "GET / HTTP/1.1\r\n\r\n", Status::malformed, "", 0, 0},
        {"v2 IPv4", ProxyHeaders::v2(QHostAddress(QStringLiteral("192.0.2.1")), 51234), Status::complete, "192.0.2.1",
         51234, 28},
        {"v2 IPv6", ProxyHeaders::v2(QHostAddress(QStringLiteral("2001:db8::7")), 7), Status::complete, "2001:db8::7",
         7, 52},
        {"v2 LOCAL (a health check)", ProxyHeaders::v2(QHostAddress(QStringLiteral("192.0.2.1")), 1, 443, true),
         Status::complete, "", 0, 28},
        {"v2 unspecified family", v2Raw(0x21, 0x00, {}), Status::complete, "", 0, 16},
        {"v2 with extensions after the addresses", v2Raw(0x21, 0x11, v4Block + QByteArray(20, '\x04')),
         Status::complete, "192.0.2.1", 51234, 48},
        {"v2 and the client's TLS after it", ProxyHeaders::v2(QHostAddress(QStringLiteral("192.0.2.1")), 1) + tls,
         Status::complete, "192.0.2.1", 1, 28},
        {"v2 cut in its signature", QByteArray("\r\n\r\n\0\r\n", 7), Status::incomplete, "", 0, 0},
        {"v2 cut in its addresses", v2Raw(0x21, 0x11, v4Block).left(20), Status::incomplete, "", 0, 0},
        {"v2 with a wrong signature", QByteArray("\r\n\r\n\0\r\nQUIX\n", 12), Status::malformed, "", 0, 0},
        {"v2 version 1", v2Raw(0x11, 0x11, v4Block), Status::malformed, "", 0, 0},
        {"v2 an unknown command", v2Raw(0x22, 0x11, v4Block), Status::malformed, "", 0, 0},
        {"v2 datagrams", v2Raw(0x21, 0x12, v4Block), Status::malformed, "", 0, 0},
        {"v2 an unknown family", v2Raw(0x21, 0x41, v4Block), Status::malformed, "", 0, 0},
        {"v2 addresses shorter than their family", v2Raw(0x21, 0x11, v4Block.left(8)), Status::malformed, "", 0, 0},
        // Refused as soon as the length is read, not once 64 KiB came.
        {"v2 longer than allowed", v2Raw(0x21, 0x11, {}, 0xffff), Status::malformed, "", 0, 0},
    };
    for (const auto &c : cases) {
        // All cases share the same checks, so a failure needs the case's name to be found.
        SCOPED_TRACE(c.name);
        const ProxyHeader::Result result = ProxyHeader::parse(c.bytes);
        EXPECT_EQ(result.status, c.status);
        // Client, port and length are checked for complete headers only; the zeros in the other
        // rows are fillers.
        if (c.status != Status::complete) continue;
        EXPECT_EQ(result.length, c.length);
        if (*c.client) {
            // ASSERT leaves the test here, before the next line would dereference an empty
            // optional.
            ASSERT_TRUE(result.client.has_value());
            // Compared as addresses, so the spelling of an IPv6 address does not matter.
            EXPECT_EQ(*result.client, QHostAddress(QString::fromLatin1(c.client)));
            EXPECT_EQ(result.clientPort, c.port);
        } else {
            EXPECT_FALSE(result.client.has_value());
        }
    }
}

// Read the way the door reads a socket, as many bytes at a time as it asks
// for: every header arrives whole and not a byte of what follows is taken.
TEST(ProxyHeader, AskingForBytesNeverReadsPastTheHeader)
{
    // The space also ends the \x01 escape; a hex digit in its place would be read as part of it.
    const QByteArray after = "\x16\x03\x01 the client's TLS";
    const QByteArray headers[] = {
        "PROXY TCP4 192.0.2.1 198.51.100.2 51234 443\r\n",
        "PROXY UNKNOWN\r\n",
        ProxyHeaders::v2(QHostAddress(QStringLiteral("2001:db8::7")), 7),
        v2Raw(0x21, 0x11, QByteArray::fromHex("c00002010a000001c8220050") + QByteArray(300, '\x04')),
    };
    for (const QByteArray &header : headers) {
        const QByteArray stream = header + after;
        QByteArray read;
        // Also varies the size of each read: at most 1, 2, 3, then 1 byte again, so headers get
        // cut at many different places.
        int reads = 0;
        // bytesWanted() is asked again after each read, since how much is still missing may only
        // show once the earlier bytes are in. Zero ends the loop.
        for (qsizetype wanted = ProxyHeader::bytesWanted(read); wanted > 0; wanted = ProxyHeader::bytesWanted(read)) {
            // A slow link hands over fewer bytes than asked for, too.
            read += stream.mid(read.size(), std::min<qsizetype>(wanted, 1 + reads % 3));
            // Once the stream is used up, mid() returns nothing, and a parser that still wanted
            // bytes would loop for ever. The longest header here is 16 + 312 = 328 bytes, so even
            // single-byte reads stay below the limit.
            ASSERT_LT(++reads, 1000);
        }
        // Fails both ways: on a byte taken from what follows and on a header left unfinished.
        EXPECT_EQ(read, header);
        EXPECT_EQ(ProxyHeader::parse(read).status, ProxyHeader::Result::Status::complete);
    }
    // Zero is the answer for a hopeless start as well as for a finished header, so a caller needs
    // parse() to tell them apart.
    EXPECT_EQ(ProxyHeader::bytesWanted("GET "), 0) << "nothing more is read of what is no header";
    // The header's 16 fixed bytes are enough to refuse it; none of the 65535 declared bytes is
    // asked for.
    EXPECT_EQ(ProxyHeader::bytesWanted(v2Raw(0x21, 0x11, {}, 0xffff)), 0);
}

} // namespace
