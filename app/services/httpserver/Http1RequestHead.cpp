/*
 * Turns the raw bytes of one request head into a checked Http1RequestHead, or into an HTTP status
 * with a short error text. parse() works in order: request line, header lines, then the headers
 * that decide how the body is framed and whether the connection stays open. The first rule broken
 * ends it, so a caller gets either a complete head or none. It keeps no state between calls, and
 * reads the Connection and Expect values through header(), which merges repeated lines.
 */
#include "services/httpserver/Http1RequestHead.h"

#include <QUrl>

namespace
{

bool isHttpTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

// An empty text is no token, so an empty method is refused here.
bool isHttpToken(const QByteArray &text)
{
    if (text.isEmpty()) return false;
    for (const char c : text)
        if (!isHttpTokenChar(c)) return false;
    return true;
}

Http1RequestHead::ParseResult headFailure(int status, const char *error)
{
    return {std::nullopt, status, QString::fromLatin1(error)};
}

} // namespace

// Joins the values of repeated lines with a bare comma, in order of arrival: "a" and "b" give
// "a,b". The result is empty both for an absent header and for one without a value; hasHeader()
// tells them apart.
QByteArray Http1RequestHead::header(const QByteArray &name) const
{
    QByteArray out;
    bool first = true;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (!first) out += ',';
        out += value;
        first = false;
    }
    return out;
}

bool Http1RequestHead::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Expects the head without its closing blank line: each line, the last included, ends in CRLF, and
// an empty line is an error.
Http1RequestHead::ParseResult Http1RequestHead::parse(const QByteArray &head)
{
    Http1RequestHead out;
    qsizetype lineEnd = head.indexOf("\r\n");
    if (lineEnd < 0) return headFailure(400, "no request line");
    const QByteArray requestLine = head.left(lineEnd);
    // Two spaces in a row yield an empty extra part, so the count of three also enforces single
    // spaces.
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3) return headFailure(400, "malformed request line");
    if (!isHttpToken(parts.at(0))) return headFailure(400, "malformed method");
    out.method = parts.at(0);
    const QByteArray &target = parts.at(1);
    if (target.isEmpty() || target.at(0) != '/') return headFailure(400, "malformed request target");
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and fall
    // under the 0x20 bound.
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '#')
            return headFailure(400, "malformed request target");
    out.target = target;
    const QByteArray &version = parts.at(2);
    if (version == "HTTP/1.1")
        out.minorVersion = 1;
    else if (version == "HTTP/1.0")
        out.minorVersion = 0;
    else if (version.startsWith("HTTP/"))
        return headFailure(505, "unsupported HTTP version");
    else
        return headFailure(400, "malformed request line");
    // Split before decoding, so an escaped question mark stays in the path: "/a%3Fb?x=1" gives
    // path "/a?b" and query "x=1". The query is kept percent-encoded.
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question >= 0 ? target.left(question) : target;
    out.path = QUrl::fromPercentEncoding(rawPath);
    out.query = question >= 0 ? QString::fromLatin1(target.mid(question + 1)) : QString();

    qsizetype at = lineEnd + 2;
    while (at < head.size()) {
        lineEnd = head.indexOf("\r\n", at);
        if (lineEnd < 0) return headFailure(400, "header line without CRLF");
        const QByteArray line = head.mid(at, lineEnd - at);
        at = lineEnd + 2;
        if (line.isEmpty()) return headFailure(400, "empty header line");
        if (line.at(0) == ' ' || line.at(0) == '\t') return headFailure(400, "folded header line");
        const qsizetype colon = line.indexOf(':');
        // Covers both a missing colon (-1) and an empty name (0).
        if (colon <= 0) return headFailure(400, "malformed header line");
        const QByteArray name = line.left(colon);
        // A space before the colon fails here too, as a space is no token character.
        if (!isHttpToken(name)) return headFailure(400, "malformed header name");
        const QByteArray value = line.mid(colon + 1).trimmed();
        for (const char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return headFailure(400, "control character in a header value");
        if (out.headers.size() >= kMaxHeaders) return headFailure(431, "too many header lines");
        out.headers.append({name, value});
    }

    for (const auto &[name, value] : out.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            // A list of equal values counts once.
            for (const QByteArray &piece : value.split(',')) {
                const QByteArray digits = piece.trimmed();
                // 18 digits always fit in a qint64, so toLongLong() below cannot overflow.
                if (digits.isEmpty() || digits.size() > 18) return headFailure(400, "malformed Content-Length");
                for (const char c : digits)
                    if (c < '0' || c > '9') return headFailure(400, "malformed Content-Length");
                const qint64 length = digits.toLongLong();
                // Compares across list items and repeated lines alike: "5, 5" is taken as 5, "5,
                // 6" is refused.
                if (out.contentLength && *out.contentLength != length)
                    return headFailure(400, "conflicting Content-Length");
                out.contentLength = length;
            }
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            // Only a single plain "chunked" passes; "gzip, chunked" or a second such line gets
            // 501.
            if (value.trimmed().toLower() != "chunked" || out.chunked)
                return headFailure(501, "unsupported Transfer-Encoding");
            out.chunked = true;
        }
    }
    // Checked after the loop, since the two headers may come in either order. Past this point at
    // most one of them sets the body's length.
    if (out.chunked && out.contentLength) return headFailure(400, "both Content-Length and chunked");
    if (out.chunked && out.minorVersion == 0) return headFailure(400, "chunked body in HTTP/1.0");

    const QByteArray connection = out.header("connection").toLower();
    bool close = false, keep = false;
    for (const QByteArray &token : connection.split(',')) {
        if (token.trimmed() == "close") close = true;
        if (token.trimmed() == "keep-alive") keep = true;
    }
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless asked to stay; "close" wins
    // when both tokens are present.
    out.keepAlive = out.minorVersion == 1 ? !close : (keep && !close);
    out.expectContinue = out.minorVersion == 1 && out.header("expect").trimmed().toLower() == "100-continue";
    ParseResult result;
    result.head = std::move(out);
    return result;
}
