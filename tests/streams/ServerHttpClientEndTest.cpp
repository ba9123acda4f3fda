// A request still waiting when its client goes away: the waiter ends with the
// request canceled, instead of staying suspended with everything it holds.
#include "services/http/ServerHttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace
{

TEST(ServerHttpClientEnd, AWaitingRequestEndsWhenItsClientIsGone)
{
    const struct {
        const char *name;
        bool abortFirst; // the reply ends, then its client goes before the next turn of the loop
    } cases[] = {{"client gone", false}, {"aborted, then client gone", true}};
    for (const auto &c : cases) {
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        FakeHttpServer::Response hang;
        hang.hang = true;
        server.route("GET", u"/slow"_s, hang);
        auto client = std::make_unique<ServerHttpClient>(ServerHttpClient::kServerConnectTimeoutMs);
        QNetworkReply *reply = client->start("GET", server.url(u"/slow"_s), {}, {});
        QCoro::Task<HttpResponse> waiting = ServerHttpClient::collect(reply);
        ASSERT_TRUE(server.waitForRequests(1)) << c.name;
        if (c.abortFirst) reply->abort();
        client.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isReady(); }, 5000)) << c.name;
        const HttpResponse response = TestUtil::await(std::move(waiting));
        EXPECT_EQ(response.status, 0) << c.name;
        EXPECT_EQ(response.errorString, u"Operation canceled"_s) << c.name;
    }
}

} // namespace
