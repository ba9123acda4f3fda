// Page reading against hostile answers: names that resolve one way at the
// check and another at the connect, bodies that fail to decode. Every request
// goes to servers of the test on 127.0.0.1; a name's "public" address is only
// ever written in a request line to the test's own proxy.
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "tools/ToolHttpFetcher.h"
#include "tools/ToolService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>

using json = nlohmann::ordered_json;

namespace
{

QString readUrl(const QString &url, const ToolService::Context &context = {})
{
    return TestUtil::await(
        ToolService::executeTool(QStringLiteral("read_url"), json{{"url", url.toStdString()}}, context));
}

// Sends every request of the test through `proxy` and answers lookups from
// `answers` in turn (the last one repeats), until the end of the scope.
class RoutedThroughProxy
{
public:
    RoutedThroughProxy(const FakeHttpServer &proxy, QList<QList<QHostAddress>> answers)
    {
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        ToolHttpFetcher::setResolverForTesting([this, answers](const QString &) {
            const int n = lookups++;
            return answers.value(std::min<qsizetype>(n, answers.size() - 1));
        });
    }
    ~RoutedThroughProxy()
    {
        ToolHttpFetcher::setResolverForTesting({});
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    std::atomic<int> lookups{0};
};

} // namespace

TEST(PageReadingHostileTest, ANameIsResolvedOnceAndTheCheckedAddressIsConnected)
{
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.listen());
    proxy.route("*", "*",
                FakeHttpServer::Response::withStatus(200, "<html><p>public page</p></html>")
                    .header("Content-Type", "text/html"));
    const QHostAddress pub(QStringLiteral("203.0.113.7"));
    const QHostAddress pub6(QStringLiteral("2001:db8::7"));
    const QHostAddress loopback(QStringLiteral("127.0.0.1"));
    const struct {
        const char *name;
        QList<QList<QHostAddress>> answers;
        QString target; // the request line's target at the proxy; empty: nothing sent
        QString refusal;
    } cases[] = {
        {"public first, loopback after", {{pub}, {loopback}}, QStringLiteral("http://203.0.113.7:8080/page"), {}},
        {"IPv4 preferred", {{pub6, pub}}, QStringLiteral("http://203.0.113.7:8080/page"), {}},
        {"only IPv6", {{pub6}}, QStringLiteral("http://[2001:db8::7]:8080/page"), {}},
        {"loopback first", {{loopback}, {pub}}, {}, QStringLiteral("is on a local or private network")},
        {"one private among public",
         {{pub, QHostAddress(QStringLiteral("10.1.1.1"))}},
         {},
         QStringLiteral("is on a local or private network")},
        {"not found", {{}}, {}, QStringLiteral("could not be found")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        proxy.clearRequests();
        RoutedThroughProxy routed(proxy, c.answers);
        const QString result = readUrl(QStringLiteral("http://rebind.example:8080/page"));
        EXPECT_EQ(routed.lookups.load(), 1);
        if (c.target.isEmpty()) {
            EXPECT_EQ(proxy.requestCount(), 0);
            EXPECT_TRUE(result.startsWith(QLatin1String("Error: Refusing to read "))) << result.toStdString();
            EXPECT_TRUE(result.contains(c.refusal)) << result.toStdString();
            continue;
        }
        ASSERT_EQ(proxy.requestCount(), 1);
        EXPECT_EQ(proxy.lastRequest().path, c.target);
        // The server still learns the name it is asked for.
        EXPECT_EQ(proxy.lastRequest().header("host"), "rebind.example:8080");
        EXPECT_TRUE(result.contains(QLatin1String("public page"))) << result.toStdString();
    }
}

TEST(PageReadingHostileTest, EachRedirectHopIsResolvedAndPinnedAgain)
{
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.listen());
    proxy.route("*", "*", [](const FakeHttpServer::Request &request) {
        if (request.path.endsWith(QLatin1String("/first")))
            return FakeHttpServer::Response::withStatus(302).header("Location", "http://second.example/next");
        return FakeHttpServer::Response::text("arrived");
    });
    // The first name is public; the second resolves to loopback and is refused
    // before anything is sent to it.
    RoutedThroughProxy routed(
        proxy, {{QHostAddress(QStringLiteral("203.0.113.8"))}, {QHostAddress(QStringLiteral("127.0.0.1"))}});
    const QString result = readUrl(QStringLiteral("http://first.example/first"));
    EXPECT_EQ(routed.lookups.load(), 2);
    EXPECT_EQ(proxy.requestCount(), 1);
    EXPECT_TRUE(result.startsWith(QLatin1String("Error: Refusing to read "))) << result.toStdString();
}

TEST(PageReadingHostileTest, ABodyThatFailsToDecodeIsAnError)
{
    FakeHttpServer page;
    ASSERT_TRUE(page.listen());
    const QByteArray gzipHead("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    page.route("GET", "/broken",
               FakeHttpServer::Response::withStatus(200, gzipHead + QByteArray(75000, '\x55'))
                   .header("Content-Type", "text/html")
                   .header("Content-Encoding", "gzip"));
    ToolService::Context context;
    context.trustedOrigins = {page.baseUrl()};
    const QString url = page.url(QStringLiteral("/broken")).toString();
    EXPECT_EQ(readUrl(url, context),
              QStringLiteral("Could not fetch %1 (the compressed response could not be decoded). Do not retry "
                             "this URL. Answer the user using any earlier web_search results.")
                  .arg(url));
}

TEST(PageReadingHostileTest, AServerThatNeverFinishesItsHeadersEndsAtTheTimeLimit)
{
    // A status line and half a header, then nothing: the read ends at its
    // overall time limit with that reason, not when the server lets go.
    QTcpServer stalling;
    ASSERT_TRUE(stalling.listen(QHostAddress::LocalHost));
    QObject::connect(&stalling, &QTcpServer::newConnection, [&stalling] {
        QTcpSocket *socket = stalling.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/ht");
        });
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/page").arg(stalling.serverPort()));
    ToolHttpFetcher::Options options;
    options.timeoutMs = 1000;
    options.trustedOrigins = {url};
    const ToolHttpFetcher::Result result = TestUtil::await(ToolHttpFetcher::get(url, options));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, QStringLiteral("the request timed out after 1 seconds"));
}
