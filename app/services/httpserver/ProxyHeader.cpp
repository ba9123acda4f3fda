/*
 * Recognises a proxy's header at the front of a connection and extracts the client's address and
 * port. parse() picks the binary or the text form by the first byte, and compares as much of the
 * fixed opening as has arrived, so a wrong start is refused early. No state is kept between calls:
 * the caller passes everything received so far each time. bytesWanted() runs the same parse and
 * turns an incomplete result into a read size.
 */
#include "services/httpserver/ProxyHeader.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace
{

using Result = ProxyHeader::Result;
using Status = ProxyHeader::Result::Status;

// Holds a zero byte in the middle, so it must be compared by length with memcmp; string functions
// would stop after four bytes.
constexpr char kV2Signature[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr qsizetype kV2SignatureBytes = 12;
constexpr qsizetype kV2HeadBytes = 16;
constexpr char kV1Prefix[] = "PROXY ";
constexpr qsizetype kV1PrefixBytes = 6;

Result proxyMalformed()
{
    Result result;
    result.status = Status::malformed;
    return result;
}

// High byte first: 0x01 0xBB gives 443. The quint8 casts prevent sign extension, and the caller
// must make sure that both bytes exist.
quint16 proxyBigEndian16(const QByteArray &bytes, qsizetype at)
{
    return quint16((quint16(quint8(bytes.at(at))) << 8) | quint8(bytes.at(at + 1)));
}

// Decimal digits only, no leading zero, 0 to 65535.
bool proxyPort(const QByteArray &text, quint16 *port)
{
    // Five digits at most also keep the sum below from overflowing. "0" passes, "080" does not.
    if (text.isEmpty() || text.size() > 5 || (text.size() > 1 && text.at(0) == '0')) return false;
    quint32 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + quint32(c - '0');
    }
    if (value > 65535) return false;
    *port = quint16(value);
    return true;
}

// Four decimal octets (the line's own form, not every form an IPv4 parser takes).
bool proxyIPv4(const QByteArray &text, QHostAddress *address)
{
    const QList<QByteArray> parts = text.split('.');
    // split() keeps empty parts, so "1..2.3" also yields four; the length check below refuses it.
    if (parts.size() != 4) return false;
    quint32 ip = 0;
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.at(0) == '0')) return false;
        quint32 octet = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
            octet = octet * 10 + quint32(c - '0');
        }
        if (octet > 255) return false;
        ip = (ip << 8) | octet;
    }
    *address = QHostAddress(ip);
    return true;
}

bool proxyIPv6(const QByteArray &text, QHostAddress *address)
{
    if (text.isEmpty() || text.size() > 45) return false;
    // Refuses characters before Qt's more lenient parser sees them, such as the '%' of a scope id.
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    QHostAddress parsed;
    if (!parsed.setAddress(QString::fromLatin1(text)) || parsed.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    *address = parsed;
    return true;
}

Result proxyParseV1(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n");
    // A line end found too late comes here too; the buffer then holds more than 107 bytes, so it
    // is malformed at once.
    if (end < 0 || end + 2 > ProxyHeader::kMaxV1Bytes) {
        // Still a line that may end well: printable and short enough.
        if (bytes.size() >= ProxyHeader::kMaxV1Bytes) return proxyMalformed();
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes.at(i);
            // A final CR may be the first half of the line end; anywhere else it is refused.
            if (c == '\r' && i == bytes.size() - 1) continue;
            if (c < 0x20 || c > 0x7e) return proxyMalformed();
        }
        return {};
    }
    const QByteArray line = bytes.left(end);
    for (const char c : line)
        if (c < 0x20 || c > 0x7e) return proxyMalformed();
    Result result;
    result.status = Status::complete;
    // Counts the CRLF, so the client's own bytes start exactly at this offset.
    result.length = end + 2;
    // "UNKNOWN" may carry anything after it; the connection's own address holds.
    if (line == "PROXY UNKNOWN" || line.startsWith("PROXY UNKNOWN ")) return result;
    const QList<QByteArray> parts = line.split(' ');
    // Single spaces only: a doubled one makes an empty seventh part.
    if (parts.size() != 6 || parts.at(0) != "PROXY") return proxyMalformed();
    QHostAddress client;
    QHostAddress server;
    if (parts.at(1) == "TCP4") {
        // The server's address must be valid too, though only the client's is kept.
        if (!proxyIPv4(parts.at(2), &client) || !proxyIPv4(parts.at(3), &server)) return proxyMalformed();
    } else if (parts.at(1) == "TCP6") {
        if (!proxyIPv6(parts.at(2), &client) || !proxyIPv6(parts.at(3), &server)) return proxyMalformed();
    } else {
        return proxyMalformed();
    }
    quint16 clientPort = 0;
    quint16 serverPort = 0;
    if (!proxyPort(parts.at(4), &clientPort) || !proxyPort(parts.at(5), &serverPort)) return proxyMalformed();
    result.client = client;
    result.clientPort = clientPort;
    return result;
}

Result proxyParseV2(const QByteArray &bytes)
{
    if (bytes.size() < kV2HeadBytes) return {};
    const quint8 versionCommand = quint8(bytes.at(12));
    const quint8 familyProtocol = quint8(bytes.at(13));
    const qsizetype total = kV2HeadBytes + proxyBigEndian16(bytes, 14);
    // Judged from the first 16 bytes, so an oversized block is refused without waiting for it to
    // arrive.
    if ((versionCommand >> 4) != 2 || total > ProxyHeader::kMaxBytes) return proxyMalformed();
    const quint8 command = versionCommand & 0x0f;
    if (command > 1) return proxyMalformed();
    if (bytes.size() < total) return {};
    Result result;
    result.status = Status::complete;
    // Covers the whole block including any extensions: a length field of 12 gives 28.
    result.length = total;
    // LOCAL: the proxy's own connection (a health check); addresses ignored.
    if (command == 0) return result;
    const quint8 family = familyProtocol >> 4;
    const quint8 protocol = familyProtocol & 0x0f;
    const qsizetype block = total - kV2HeadBytes;
    switch (family) {
    case 0: // unspecified: the connection's own address
        return result;
    case 1: { // IPv4
        // Two 4-byte addresses and two 2-byte ports make 12; a longer block carries extensions,
        // which are left unread.
        if (protocol != 1 || block < 12) return proxyMalformed();
        quint32 ip = 0;
        for (int i = 0; i < 4; ++i)
            ip = (ip << 8) | quint8(bytes.at(kV2HeadBytes + i));
        result.client = QHostAddress(ip);
        // The client's port follows both addresses, hence 8 here and 32 for IPv6.
        result.clientPort = proxyBigEndian16(bytes, kV2HeadBytes + 8);
        return result;
    }
    case 2: { // IPv6
        if (protocol != 1 || block < 36) return proxyMalformed();
        Q_IPV6ADDR ip;
        std::memcpy(ip.c, bytes.constData() + kV2HeadBytes, 16);
        result.client = QHostAddress(ip);
        result.clientPort = proxyBigEndian16(bytes, kV2HeadBytes + 32);
        return result;
    }
    case 3: // a Unix socket: no network address to go by
        // Two socket paths of 108 bytes each.
        if (protocol != 1 || block < 216) return proxyMalformed();
        return result;
    default:
        return proxyMalformed();
    }
}

} // namespace

namespace ProxyHeader
{

Result parse(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return {};
    if (bytes.at(0) == '\r') {
        const qsizetype compared = std::min(bytes.size(), kV2SignatureBytes);
        if (std::memcmp(bytes.constData(), kV2Signature, size_t(compared)) != 0) return proxyMalformed();
        return proxyParseV2(bytes);
    }
    const qsizetype compared = std::min(bytes.size(), kV1PrefixBytes);
    if (std::memcmp(bytes.constData(), kV1Prefix, size_t(compared)) != 0) return proxyMalformed();
    return proxyParseV1(bytes);
}

qsizetype bytesWanted(const QByteArray &bytes)
{
    // The first byte decides the form, so it is read alone.
    if (bytes.isEmpty()) return 1;
    const Result parsed = parse(bytes);
    if (parsed.status != Result::Status::incomplete) return 0;
    // Where a text line ends is unknown until its LF arrives, and a larger read could swallow the
    // client's bytes.
    if (bytes.at(0) != '\r') return 1;
    if (bytes.size() < kV2HeadBytes) return kV2HeadBytes - bytes.size();
    // Positive here, because parse() calls a header of 16 or more bytes incomplete only while its
    // block is short: with 20 bytes held and a length field of 12, 8 are wanted.
    return kV2HeadBytes + proxyBigEndian16(bytes, 14) - bytes.size();
}

} // namespace ProxyHeader
