#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <optional>

// The PROXY protocol header a TCP balancer (HAProxy and most others) sends
// before the client's bytes, naming the client: version 1 (one text line,
// "PROXY TCP4 <client> <server> <client port> <server port>\r\n", at most 107
// bytes) or version 2 (a 16-byte binary header and its address block). Read
// only from a proxy the operator trusts; anything else is malformed.
namespace ProxyHeader
{

// A version 1 line at most, and a version 2 header with a generous block of
// extensions (TLVs), which are skipped.
constexpr qsizetype kMaxV1Bytes = 107;
constexpr qsizetype kMaxBytes = 16 + 520;

struct Result {
    enum class Status { incomplete, malformed, complete };
    Status status = Status::incomplete;
    // Bytes the header took (complete only).
    qsizetype length = 0;
    // The client; none when the proxy speaks for itself (a health check,
    // "UNKNOWN", a local or non-IP connection): the connection's own address holds.
    std::optional<QHostAddress> client;
    quint16 clientPort = 0;
};

// Reads the header at the start of `bytes` (the first bytes of the connection).
Result parse(const QByteArray &bytes);

// How many more bytes to read at most without reading past the header:
// exact for version 2, one at a time for a version 1 line. 0 once complete
// or malformed.
qsizetype bytesWanted(const QByteArray &bytes);

} // namespace ProxyHeader
