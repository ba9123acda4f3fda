#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct Http1HeadParseResult;

// The head of one HTTP/1.1 request as it came from outside, read strictly:
// anything a lenient reader and a strict one could frame differently (both
// Content-Length and chunked, differing lengths, folded lines, bare LF) is
// refused, so a body can never be taken for the next request.
struct Http1RequestHead {
    static constexpr int kMaxHeaders = 100;

    QByteArray method;
    QByteArray target; // as sent: path and query
    QString path;      // percent-decoded path
    QString query;     // raw query without "?"
    int minorVersion = 1;
    QList<std::pair<QByteArray, QByteArray>> headers; // names as sent
    std::optional<qint64> contentLength;
    bool chunked = false;
    bool keepAlive = true;
    bool expectContinue = false;

    // The values of a header (case ignored), joined with ",".
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;

    using ParseResult = Http1HeadParseResult;
    // The head without its closing empty line (request line and header lines,
    // each ended by CRLF).
    static ParseResult parse(const QByteArray &head);
};

struct Http1HeadParseResult {
    std::optional<Http1RequestHead> head;
    int status = 0; // the error status when there is no head (400, 431, 501, 505)
    QString error;
};
