// Reading request heads from outside strictly, so that a body can never be
// framed as the next request.
#include "services/httpserver/Http1RequestHead.h"

#include <gtest/gtest.h>

TEST(Http1RequestHead, ReadsAWellFormedHead)
{
    const auto parsed = Http1RequestHead::parse("POST /s/abc/v1/a%20b?x=1&y=2 HTTP/1.1\r\n"
                                                "Host: h\r\nX-Parvel-Token:  tok \r\nAccept: a\r\naccept: b\r\n"
                                                "Content-Length: 5\r\nExpect: 100-continue\r\n");
    ASSERT_TRUE(parsed.head) << parsed.error.toStdString();
    const Http1RequestHead &head = *parsed.head;
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/s/abc/v1/a%20b?x=1&y=2");
    EXPECT_EQ(head.path, QStringLiteral("/s/abc/v1/a b"));
    EXPECT_EQ(head.query, QStringLiteral("x=1&y=2"));
    EXPECT_EQ(head.header("x-parvel-token"), "tok");
    EXPECT_EQ(head.header("ACCEPT"), "a,b");
    EXPECT_EQ(head.contentLength, 5);
    EXPECT_TRUE(head.keepAlive);
    EXPECT_TRUE(head.expectContinue);
    EXPECT_FALSE(head.chunked);
}

TEST(Http1RequestHead, RefusesWhatCouldBeFramedTwoWays)
{
    const struct {
        const char *head;
        int status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 5, 6\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: -1\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 0x10\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n", 400},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n", 501},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 501},
        {"GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n", 400},
        {"GET / HTTP/1.1\r\nX : a\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\rb\r\n", 400},
        {"GET / HTTP/1.1\r\n: a\r\n", 400},
        {"GET / HTTP/1.1\nX: a\n", 400},
        {"GET /a b HTTP/1.1\r\n", 400},
        {"GET http://x/ HTTP/1.1\r\n", 400},
        {"GET / HTTP/2.0\r\n", 505},
        {"GET / FTP/1.0\r\n", 400},
        {"G@T / HTTP/1.1\r\n", 400},
        {"", 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        const auto parsed = Http1RequestHead::parse(c.head);
        EXPECT_FALSE(parsed.head);
        EXPECT_EQ(parsed.status, c.status);
    }
    EXPECT_TRUE(Http1RequestHead::parse("GET / HTTP/1.1\r\nContent-Length: 5, 5\r\n").head);
}

TEST(Http1RequestHead, ConnectionPersistence)
{
    const struct {
        const char *head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n", false},
        {"GET / HTTP/1.0\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n", true},
    };
    for (const auto &c : cases) {
        const auto parsed = Http1RequestHead::parse(c.head);
        ASSERT_TRUE(parsed.head) << c.head;
        EXPECT_EQ(parsed.head->keepAlive, c.keepAlive) << c.head;
    }
    Http1RequestHead::ParseResult many;
    QByteArray head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i <= Http1RequestHead::kMaxHeaders; ++i)
        head += "X: y\r\n";
    EXPECT_EQ(Http1RequestHead::parse(head).status, 431);
}
