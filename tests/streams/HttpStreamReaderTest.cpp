// The one reader under every streamed reply: status line, error body, lines
// however the bytes are cut, silence and transport failures, and a consumer
// that stops reading. Served from 127.0.0.1.
#include "services/http/HttpStreamReader.h"
#include "services/http/ServerHttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcoroasyncgenerator.h>

using namespace Qt::StringLiterals;

namespace
{

using Response = FakeHttpServer::Response;
using Failure = HttpStreamReader::Failure;

// Everything a reader reported, copied out so that it can be checked after the reader is gone. A
// status of 0 means that no status line arrived.
struct ReadOut {
    int status = 0;
    QStringList lines;
    // Grows together with lines, so the same index refers to the same line in both.
    QList<bool> unterminated; // per line: it was the text after the last line end
    Failure failure = Failure::None;
    QString failureText;
    // Filled only for a status other than 0 and 200; otherwise it keeps its default value.
    HttpResponse refused;
};

// Follows the order the reader expects: the head first, then either the whole body for an error
// status or line after line for 200. A limit of 0 sets no time-out.
QCoro::Task<ReadOut> readAll(QNetworkReply *reply, int silenceMs, int headTimeoutMs = 0)
{
    ReadOut out;
    HttpStreamReader stream(reply, silenceMs);
    out.status = co_await stream.head(headTimeoutMs);
    if (out.status != 0 && out.status != 200) {
        out.refused = co_await stream.body();
    } else if (out.status == 200) {
        for (;;) {
            // An empty optional means that no more lines will come, after a normal end and after a
            // failure alike; an empty line is a value of its own. That is why the failure is read
            // after the loop.
            const std::optional<QString> line = co_await stream.nextLine();
            if (!line) {
                break;
            }
            out.lines.append(*line);
            // Has to be asked before the next line is fetched, because it speaks of the line
            // returned last.
            out.unterminated.append(stream.lastLineWasUnterminated());
        }
    }
    out.failure = stream.failure();
    out.failureText = stream.failureText();
    co_return out;
}

// What a producer looks like: a generator that owns the reader.
QCoro::AsyncGenerator<QString> linesOf(QNetworkReply *reply)
{
    // The reader lives in the generator's frame, so dropping the generator destroys the reader
    // even while it is halfway through a reply.
    HttpStreamReader stream(reply, 0);
    const int status = co_await stream.head();
    if (status != 200) {
        co_return;
    }
    for (;;) {
        std::optional<QString> line = co_await stream.nextLine();
        if (!line) {
            break;
        }
        co_yield *line;
    }
}

// Takes the generator by value, so it is destroyed together with this coroutine and not at some
// later time in the caller.
QCoro::Task<QStringList> firstLines(QCoro::AsyncGenerator<QString> lines, int count)
{
    QStringList out;
    auto it = co_await lines.begin();
    while (it != lines.end()) {
        out.append(*it);
        // Checked before advancing: once enough lines are there, waiting for another could block
        // for as long as the server stays silent.
        if (out.size() == count) {
            break; // the generator is dropped here, mid-stream
        }
        co_await ++it;
    }
    co_return out;
}

class HttpStreamReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Starts the request and returns at once; the reply makes progress only while the event loop
    // runs, as it does inside TestUtil::await.
    QNetworkReply *post() { return client.start("POST", server.url(u"/stream"_s), {}, "{}"); }
    ReadOut read(const Response &response, int silenceMs = 0, int headTimeoutMs = 0)
    {
        server.route("POST", "/stream", response);
        return TestUtil::await(readAll(post(), silenceMs, headTimeoutMs));
    }

    // Destroyed after the client, so that requests still open at the end of a test are dropped by
    // the client first.
    FakeHttpServer server;
    ServerHttpClient client;
};

// Pieces written 5 ms apart, so each usually arrives as a read of its own.
Response pieces(const QList<QByteArray> &parts, bool chunked = true)
{
    Response r = Response::stream(parts, 5, "application/x-ndjson");
    // With false, the body has no chunk framing and its end is the end of the connection.
    r.chunked = chunked;
    return r;
}

} // namespace

TEST_F(HttpStreamReaderTest, LinesHoweverTheBytesAreCut)
{
    // Four bytes in UTF-8, so a cut after two falls in the middle of the character.
    const QByteArray party = QStringLiteral("🎉").toUtf8();
    struct Case {
        const char *name;
        QList<QByteArray> parts;
        QStringList lines;
        bool lastUnterminated;
    };
    // A CR at the end of one read may be the first half of a CRLF, so the LF that follows must not
    // produce an extra empty line. A real blank line, as in the first case, does come out as an
    // empty string. A tail without a line end is returned and marked, unless it is blank.
    const Case cases[] = {
        {"lines split across reads",
         {"data: a\nda", "ta: b\n\nda", "ta: c\n"},
         {"data: a", "data: b", "", "data: c"},
         false},
        {"CRLF, and a CR and its LF in two reads", {"a\r\nb\r", "\nc\r\n"}, {"a", "b", "c"}, false},
        {"a lone CR ends a line", {"a\rb\n"}, {"a", "b"}, false},
        {"a character split across reads", {"x" + party.left(2), party.mid(2) + "y\n"}, {"x🎉y"}, false},
        {"no line end after the last line", {"a\n", "{\"done\":true}"}, {"a", "{\"done\":true}"}, true},
        {"a blank tail is no line", {"a\n", "  "}, {"a"}, false},
        {"an empty body", {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of ending a body must give the same lines, so each case runs with and without
        // chunked framing.
        for (const bool chunked : {true, false}) {
            const ReadOut out = read(pieces(c.parts, chunked));
            EXPECT_EQ(out.status, 200);
            EXPECT_EQ(out.failure, Failure::None) << out.failureText.toStdString();
            EXPECT_EQ(out.lines, c.lines);
            QList<bool> unterminated(c.lines.size(), false);
            if (c.lastUnterminated) {
                // Only the final line can lack its line end. The list is not empty here, because
                // the one case that sets the flag expects two lines.
                unterminated.last() = true;
            }
            EXPECT_EQ(out.unterminated, unterminated);
        }
    }
}

TEST_F(HttpStreamReaderTest, ErrorStatusGivesTheWholeBody)
{
    // Sent in two pieces to show that body() waits for the end and joins them, instead of
    // returning the first read.
    Response refused = Response::stream({"{\"error\":", "\"no such model\"}"}, 5, "application/json");
    refused.status = 404;
    const ReadOut out = read(refused);
    EXPECT_EQ(out.status, 404);
    // An error status is a complete answer from the server, so it does not count as a failure of
    // the transfer.
    EXPECT_EQ(out.failure, Failure::None);
    EXPECT_EQ(out.refused.status, 404);
    EXPECT_EQ(out.refused.body, "{\"error\":\"no such model\"}");
    EXPECT_EQ(out.refused.contentType, "application/json");
    EXPECT_EQ(out.refused.reasonPhrase, u"Not Found"_s);
}

TEST_F(HttpStreamReaderTest, FailuresEndTheLinesAfterWhatArrived)
{
    // Silence after a line: that line first, then the time-out.
    Response stalled = pieces({"a\n", "b\n"});
    // Far beyond the 200 ms of silence allowed below, so the second line cannot arrive in time.
    stalled.pieces[1].delayMs = 5000;
    ReadOut out = read(stalled, 200);
    EXPECT_EQ(out.lines, QStringList{"a"});
    EXPECT_EQ(out.failure, Failure::TimedOut);
    // The limit is printed in whole seconds, so 200 ms reads as 0 s.
    EXPECT_EQ(out.failureText, u"TimeoutException: no data received for 0 s"_s);

    // Bytes of an unfinished line count as a sign of life, but not as a line.
    Response trickle = pieces({"a", "b", "c", "d\n"});
    for (FakeHttpServer::Piece &p : trickle.pieces) {
        // Four pieces 200 ms apart take about 800 ms, more than the 600 ms limit as a whole, while
        // each gap stays below it. The read succeeds only if every arrival of bytes restarts the
        // clock.
        p.delayMs = 200;
    }
    out = read(trickle, 600);
    EXPECT_EQ(out.failure, Failure::None) << out.failureText.toStdString();
    EXPECT_EQ(out.lines, QStringList{"abcd"});

    // An error body that stalls keeps what arrived.
    Response stalledError = pieces({"{\"error\":", "\"late\"}"});
    stalledError.status = 500;
    stalledError.pieces[1].delayMs = 5000;
    out = read(stalledError, 200);
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.failure, Failure::TimedOut);
    EXPECT_EQ(out.refused.body, "{\"error\":");
    // The partial body is marked as well, so whoever receives only the response can see that it is
    // incomplete.
    EXPECT_TRUE(out.refused.timedOut);

    // Malformed UTF-8 after a good line, in pieces and in one read.
    for (const QList<QByteArray> &body :
         {QList<QByteArray>{"ok\n", "bad \xff\n", "never\n"}, QList<QByteArray>{"ok\nbad \xff\nnever\n"}}) {
        out = read(pieces(body));
        // The good line must come out even when it shares a read with the bad one, and nothing
        // after the bad line may follow. The printed size, 3 or 1, tells which way of cutting
        // failed.
        EXPECT_EQ(out.lines, QStringList{"ok"}) << body.size();
        EXPECT_EQ(out.failure, Failure::MalformedUtf8) << body.size();
    }

    // A character cut off by the end of the body.
    out = read(pieces({QByteArray("x\xe2\x82")}));
    // The two bytes begin a three-byte character. They are no error while more could follow, so it
    // takes the end of the body to reveal it.
    EXPECT_EQ(out.failure, Failure::MalformedUtf8);
}

TEST_F(HttpStreamReaderTest, ALineOverTheCapEndsTheBodyWithoutBeingHeld)
{
    // Lines before it come out; the long line and what follows never do, and
    // the reply is stopped rather than read to its end.
    const qsizetype cap = StreamLineSplitter::kDefaultMaxLineBytes;
    // The prefix and the two halves of cap / 2 together already exceed the cap before any line end
    // has been seen.
    Response longLine = pieces({"data: a\n", "data: " + QByteArray(cap / 2, 'x'), QByteArray(cap / 2, 'x'),
                                QByteArray(cap, 'x'), "\ndata: b\n"});
    // The line end is held back for 3 s, so the reader must stop on the bytes counted so far.
    longLine.pieces[4].delayMs = 3000;
    const ReadOut out = read(longLine);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.lines, QStringList{"data: a"});
    EXPECT_EQ(out.failure, Failure::LineTooLong);
    EXPECT_EQ(out.failureText, u"FormatException: a line of the reply is longer than 8 MB"_s);
    // The server notices the closed connection only when its own events run, so the test keeps the
    // event loop turning until the count is reached.
    EXPECT_TRUE(QTest::qWaitFor([this] { return server.abortedByClient() == 1; }, 5000));
}

TEST_F(HttpStreamReaderTest, AnErrorBodyIsKeptUpToItsCap)
{
    // The first piece fills the cap exactly, so every 'f' lies beyond it and must not be kept.
    Response huge =
        Response::stream({QByteArray(HttpStreamReader::kMaxBodyBytes, 'e'), QByteArray(1024, 'f')}, 5, "text/plain");
    huge.status = 500;
    huge.pieces[1].delayMs = 300;
    const ReadOut out = read(huge);
    EXPECT_EQ(out.status, 500);
    // Cutting the body at its cap is not a failure: the status and the start of the text are
    // enough to report the error.
    EXPECT_EQ(out.failure, Failure::None) << out.failureText.toStdString();
    EXPECT_EQ(out.refused.body.size(), HttpStreamReader::kMaxBodyBytes);
    EXPECT_FALSE(out.refused.body.contains('f'));
}

TEST_F(HttpStreamReaderTest, HeadFailures)
{
    Response hang;
    hang.hang = true;
    // The silence limit is 0 here, so only the separate limit for the head can end the wait.
    ReadOut out = read(hang, 0, 200);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.failure, Failure::TimedOut);

    Response drop;
    drop.dropConnection = true;
    out = read(drop);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.failure, Failure::Transport);
    EXPECT_FALSE(out.failureText.isEmpty());

    // A null reply is reported like a lost connection, so callers need no check of their own
    // before creating a reader.
    out = TestUtil::await(readAll(nullptr, 0));
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.failure, Failure::Transport);
}

TEST_F(HttpStreamReaderTest, ConnectionLostMidBodyIsATransportFailure)
{
    Response slow = pieces({"a\n", "b\n"});
    // Keeps the body unfinished for long enough that closing the server interrupts it, rather than
    // coming after its normal end.
    slow.pieces[1].delayMs = 10000;
    server.route("POST", "/stream", slow);
    const auto readUntilDropped = [this](QNetworkReply *reply) -> QCoro::Task<ReadOut> {
        ReadOut out;
        HttpStreamReader stream(reply, 0);
        out.status = co_await stream.head();
        for (;;) {
            const std::optional<QString> line = co_await stream.nextLine();
            if (!line) {
                break;
            }
            out.lines.append(*line);
            server.close(); // the connection drops before the rest arrives
        }
        out.failure = stream.failure();
        out.failureText = stream.failureText();
        co_return out;
    };
    // The first line survives the loss of the connection, and the failure tells this shortened
    // reply from a complete one.
    const ReadOut out = TestUtil::await(readUntilDropped(post()));
    EXPECT_EQ(out.lines, QStringList{"a"});
    EXPECT_EQ(out.failure, Failure::Transport);
    EXPECT_FALSE(out.failureText.isEmpty());
}

TEST_F(HttpStreamReaderTest, HeadArrivesBeforeAnyBodyByte)
{
    // A status line with no body bytes yet wakes the reader at once.
    Response late = pieces({"a\n"});
    // The status line goes out at once, but the body waits for 10 s, so a reader that waited for
    // body bytes would be held up here.
    late.pieces[0].delayMs = 10000;
    server.route("POST", "/stream", late);
    const auto headOnly = [](QNetworkReply *reply) -> QCoro::Task<std::pair<int, qint64>> {
        HttpStreamReader stream(reply, 0);
        const int status = co_await stream.head();
        // Read while the reader still exists, before the end of the coroutine destroys it and
        // gives up the reply.
        co_return std::pair{status, reply->bytesAvailable()};
    };
    const auto [status, bytes] = TestUtil::await(headOnly(post()));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(bytes, 0);
    // No one aborts explicitly: destroying the reader with its body unread is what closes the
    // connection.
    EXPECT_TRUE(QTest::qWaitFor([this] { return server.abortedByClient() == 1; }, 5000));
}

TEST_F(HttpStreamReaderTest, ConsumerThatStopsReadingClosesTheConnection)
{
    Response endless = pieces({"a\n", "b\n", "c\n"});
    // The third line stays away for 10 s, so the reply is certain to be unfinished when the
    // consumer stops after two.
    endless.pieces[2].delayMs = 10000;
    server.route("POST", "/stream", endless);
    const QStringList got = TestUtil::await(firstLines(linesOf(post()), 2));
    EXPECT_EQ(got, (QStringList{"a", "b"}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return server.abortedByClient() == 1; }, 5000));
    // The client must not go on counting a request whose consumer has left.
    EXPECT_EQ(client.openRequests(), 0);
}
