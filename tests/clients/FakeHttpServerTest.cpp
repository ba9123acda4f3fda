/*
 * Drives a local HTTP server through a real QNetworkAccessManager to check the test double that
 * other client tests can build on. Each test listens first, registers its answers, then sends
 * requests and compares both what the client received and what the server recorded. Client and
 * server rely on the Qt event loop, so a test has to wait for a reply or a recorded request before
 * it reads results. The cases cover plain and computed answers, bodies sent in pieces, answers
 * that change per request, and clients that hang up early.
 */
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace
{

QNetworkReply *get(QNetworkAccessManager &nam, const QUrl &url, const QByteArray &auth = {})
{
    QNetworkRequest request(url);
    if (!auth.isEmpty()) {
        request.setRawHeader("Authorization", auth);
    }
    return nam.get(request);
}

bool waitFinished(QNetworkReply *reply, int ms = 5000)
{
    // A reply emits finished only once, so a spy attached after that would wait the full 5000 ms
    // and report failure.
    if (reply->isFinished()) {
        return true;
    }
    QSignalSpy spy(reply, &QNetworkReply::finished);
    return spy.wait(ms);
}

TEST(FakeHttpServer, RoutesAnswersAndRecordsRequests)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
    server.route("POST", "/echo",
                 [](const FakeHttpServer::Request &r) { return FakeHttpServer::Response::text("got " + r.body, 201); });

    QNetworkAccessManager nam;
    QNetworkReply *reply = get(nam, server.url(QStringLiteral("/v1/models?x=1")), "Bearer k");
    ASSERT_TRUE(waitFinished(reply));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), QByteArray(R"({"data":[]})"));
    EXPECT_EQ(server.lastRequest().path, QStringLiteral("/v1/models"));
    // The query is recorded apart from the path and without its question mark, so "/v1/models?x=1"
    // still matches the route "/v1/models".
    EXPECT_EQ(server.lastRequest().query, QStringLiteral("x=1"));
    // Sent as "Authorization" and looked up in capitals: header names are matched without regard
    // to case.
    EXPECT_EQ(server.lastRequest().header("AUTHORIZATION"), QByteArray("Bearer k"));
    reply->deleteLater();

    QNetworkRequest post(server.url(QStringLiteral("/echo")));
    post.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    reply = nam.post(post, QByteArray("hello"));
    ASSERT_TRUE(waitFinished(reply));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(reply->readAll(), QByteArray("got hello"));
    EXPECT_EQ(server.lastRequest().body, QByteArray("hello"));
    reply->deleteLater();

    reply = get(nam, server.url(QStringLiteral("/nothing")));
    ASSERT_TRUE(waitFinished(reply));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    // The unrouted request counts too: GET, POST and the 404 make 3, while the count for one path
    // stays at 1.
    EXPECT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requestCount(QStringLiteral("/echo")), 1);
    reply->deleteLater();
}

TEST(FakeHttpServer, StreamsPiecesApartAndSequencesAnswers)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/stream",
                 FakeHttpServer::Response::stream({"data: 1\n\n", "data: 2\n\n", "data: [DONE]\n\n"}, 30));
    auto raw = FakeHttpServer::Response::stream({"{\"a\":1}\n", "{\"a\":2}\n"}, 5, "application/x-ndjson");
    // Without chunked coding the client must still end up with the same joined bytes.
    raw.chunked = false;
    server.route("GET", "/raw", raw);
    server.routeSequence("GET", "/seq",
                         {FakeHttpServer::Response::withStatus(500), FakeHttpServer::Response::text("ok")});

    QNetworkAccessManager nam;
    QNetworkReply *reply = get(nam, server.url(QStringLiteral("/stream")));
    QList<QByteArray> reads;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { reads.append(reply->readAll()); });
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitFinished(reply));
    // Three pieces sent 30 ms apart have two gaps between them, hence at least 60 ms.
    EXPECT_GE(timer.elapsed(), 60);
    EXPECT_GE(reads.size(), 2); // arrived in more than one read
    EXPECT_EQ(reads.join(), QByteArray("data: 1\n\ndata: 2\n\ndata: [DONE]\n\n"));
    reply->deleteLater();

    reply = get(nam, server.url(QStringLiteral("/raw")));
    ASSERT_TRUE(waitFinished(reply));
    EXPECT_EQ(reply->readAll(), QByteArray("{\"a\":1}\n{\"a\":2}\n"));
    reply->deleteLater();

    // Two answers serve three requests: once the list is used up, its last answer repeats, giving
    // 500, 200, 200.
    for (int expected : {500, 200, 200}) {
        reply = get(nam, server.url(QStringLiteral("/seq")));
        ASSERT_TRUE(waitFinished(reply));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), expected);
        reply->deleteLater();
    }
}

TEST(FakeHttpServer, CountsStreamsTheClientAbandoned)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/long", FakeHttpServer::Response::stream({"a", "b", "c", "d"}, 200));
    QNetworkAccessManager nam;
    QNetworkReply *reply = get(nam, server.url(QStringLiteral("/long")));
    // Aborting before the request reached the server would leave no stream to count as abandoned.
    // With four pieces 200 ms apart, the stream is still running when the client hangs up.
    ASSERT_TRUE(server.waitForRequests(1));
    reply->abort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.abortedByClient() == 1; }, 3000));
    reply->deleteLater();
}

} // namespace
