// The app's MCP client against the real MCP "everything" server and against
// recorded answers on 127.0.0.1.
#include "tools/McpHttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/McpEverythingPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Exercises an MCP client in three ways: against one live server process, against canned answers
// from a local HTTP server, and through its static helpers. The live peer is started once for the
// suite and shared through statics, while googletest builds a fresh fixture, and so a fresh
// client, for each test. A test that needs the peer calls requirePeer first and then has to check
// the outcome itself. Collected catalogs hold refs, and a ref is what a later tool call takes to
// find its server, tool and session.
class McpHttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Without the peer s_peer stays null and the suite goes on, so tests that use only the
        // fake server still run.
        if (!McpEverythingPeer::isAvailable()) return;
        s_peer = new McpEverythingPeer;
        // The failure is stored, not asserted here, so that it fails just the tests that ask for
        // the peer.
        if (!s_peer->start()) s_startError = s_peer->errorText();
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when the peer was never
        // created.
        delete s_peer;
        s_peer = nullptr;
    }
    void requirePeer()
    {
        // This has to come before the assertion: with no peer available s_peer is null, and the
        // test would fail instead of being skipped.
        if (!McpEverythingPeer::isAvailable()) GTEST_SKIP() << McpEverythingPeer::unavailableReason().toStdString();
        ASSERT_TRUE(s_peer && s_startError.isEmpty()) << s_startError.toStdString();
    }
    // The label matters to the results: it becomes part of the tool prefix ("Everything" gives
    // mcp_everything_) and of the error texts.
    static McpServerConfig server(const QString &label, const QString &url)
    {
        McpServerConfig config;
        config.label = label;
        config.url = url;
        return config;
    }

    McpHttpClient client;
    static inline McpEverythingPeer *s_peer = nullptr;
    static inline QString s_startError;
};

TEST_F(McpHttpClientTest, ListsAndCallsTheToolsOfARealServer)
{
    requirePeer();
    if (IsSkipped() || HasFatalFailure()) return; // a skip or failure in the helper does not end the test
    const McpServerConfig everything = server(QStringLiteral("Everything"), s_peer->url().toString());
    // A clash with a built-in tool name is renamed, never takes the built-in's calls.
    const McpToolCatalog catalog =
        TestUtil::await(client.collectTools({everything}, {QStringLiteral("echo"), QStringLiteral("read_url")}));
    ASSERT_TRUE(catalog.isNotEmpty());
    EXPECT_FALSE(catalog.refs.contains(QStringLiteral("echo")));
    ASSERT_TRUE(catalog.refs.contains(QStringLiteral("mcp_everything_echo")));
    const McpToolRef echo = catalog.refs.value(QStringLiteral("mcp_everything_echo"));
    // The ref keeps the server's own tool name, since the prefixed name exists only on this side.
    EXPECT_EQ(echo.toolName, QStringLiteral("echo"));
    EXPECT_TRUE(echo.sessionId);
    bool offered = false;
    // The model is offered catalog.tools while calls are looked up in catalog.refs, so the renamed
    // tool has to appear in both under one name.
    for (const json &tool : catalog.tools) {
        if (tool["function"]["name"] == "mcp_everything_echo") {
            offered = true;
            EXPECT_EQ(tool["function"]["parameters"]["type"], "object");
        }
    }
    EXPECT_TRUE(offered);

    EXPECT_EQ(TestUtil::await(client.callTool(json{{"message", "hi there"}}, echo)), QStringLiteral("Echo: hi there"));

    // A call the server rejects comes back as the server's error text, for the model to read.
    McpToolRef missing = echo;
    // Server and session stay valid in the copy, so the tool name alone causes the refusal, which
    // arrives as an ordinary result.
    missing.toolName = QStringLiteral("no-such-tool");
    const QString refused = TestUtil::await(client.callTool(json::object(), missing));
    EXPECT_TRUE(refused.contains(QLatin1String("no-such-tool"))) << refused.toStdString();

    // A session the server no longer knows is a failure with the server's text.
    McpToolRef stale = echo;
    // Here the HTTP request itself is refused, so the call fails and catchFailure is needed. The
    // status code is left open; just the prefix is checked.
    stale.sessionId = QStringLiteral("gone");
    const QString failure = TestUtil::await(TestUtil::catchFailure(client.callTool(json::object(), stale)));
    EXPECT_TRUE(failure.startsWith(QLatin1String("MCP HTTP "))) << failure.toStdString();
}

// Listing takes three POSTs: a request with id 1, a notification without an id, then a request
// with id 2 that returns the session id from the first answer.
TEST_F(McpHttpClientTest, RequestIdsCountUpAndNotificationsTakeNone)
{
    FakeHttpServer fake;
    ASSERT_TRUE(fake.listen());
    fake.route("POST", "/mcp",
               FakeHttpServer::Response::json(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})")
                   .header("Mcp-Session-Id", "s-1"));
    const McpToolCatalog catalog =
        TestUtil::await(client.collectTools({server(QStringLiteral("Fake"), fake.url("/mcp").toString())}));
    EXPECT_FALSE(catalog.isNotEmpty());
    const QList<FakeHttpServer::Request> requests = fake.requests();
    // Asserted because the lines below index the list up to 2.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(json::parse(requests[0].body.toStdString())["id"], 1);
    EXPECT_FALSE(json::parse(requests[1].body.toStdString()).contains("id"));
    EXPECT_FALSE(json::parse(requests[1].body.toStdString()).contains("params"));
    EXPECT_EQ(json::parse(requests[2].body.toStdString())["id"], 2);
    EXPECT_EQ(requests[2].header("Mcp-Session-Id"), "s-1");
}

// The same bad answer has two outcomes: callTool fails with a text naming the server's label,
// while collectTools returns an empty catalog.
TEST_F(McpHttpClientTest, AnHtmlAnswerOrAnHttpErrorIsAClearFailure)
{
    FakeHttpServer fake;
    ASSERT_TRUE(fake.listen());
    fake.route("POST", "/html",
               FakeHttpServer::Response::withStatus(200, "<html>login</html>").header("Content-Type", "text/html"));
    fake.route("POST", "/denied", FakeHttpServer::Response::text("no entry", 401));
    // Refs built by hand skip the listing, so the tool call is the first request to reach the
    // route.
    const McpToolRef html{.server = server(QStringLiteral("Html"), fake.url("/html").toString()),
                          .toolName = QStringLiteral("t")};
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(client.callTool(json::object(), html))),
              QStringLiteral("MCP error from Html: the server did not answer with JSON (text/html)"));
    const McpToolRef denied{.server = server(QStringLiteral("Locked"), fake.url("/denied").toString()),
                            .toolName = QStringLiteral("t")};
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(client.callTool(json::object(), denied))),
              QStringLiteral("MCP HTTP 401 from Locked: no entry"));
    EXPECT_FALSE(TestUtil::await(client.collectTools({html.server})).isNotEmpty());
}

TEST_F(McpHttpClientTest, ResultsAndEventStreamsBecomeText)
{
    // Text parts give their text, other parts their compact JSON, and the parts are joined by a
    // newline.
    EXPECT_EQ(McpHttpClient::_stringifyToolResult(
                  json{{"content", {{{"type", "text"}, {"text", "a"}}, {{"type", "image"}, {"data", "x"}}}}}),
              QStringLiteral("a\n{\"type\":\"image\",\"data\":\"x\"}"));
    // With isError set the whole result is dumped after the prefix, so even an empty content list
    // leaves something to read.
    EXPECT_EQ(McpHttpClient::_stringifyToolResult(json{{"content", json::array()}, {"isError", true}}),
              QStringLiteral("MCP tool error: {\"content\":[],\"isError\":true}"));
    const QString sse = QStringLiteral("data: {\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{\"p\":1}}\n"
                                       "data: {\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{\"ok\":true}}\n"
                                       "data: [DONE]\n");
    // The answer is picked by id: 4 passes over the line for 9, and 5 matches nothing and gives
    // null. The [DONE] line is not JSON and must not upset either search.
    EXPECT_EQ(McpHttpClient::_parseSseJsonRpc(sse, 4), json({{"ok", true}}));
    EXPECT_TRUE(McpHttpClient::_parseSseJsonRpc(sse, 5).is_null());
    // The label is lower-cased, and the space and "!" each become "_". With the separator, "My
    // Server!" therefore ends in two underscores.
    EXPECT_EQ(McpHttpClient::prefixedToolName(QStringLiteral("My Server!"), QStringLiteral("search")),
              QStringLiteral("mcp_my_server__search"));
}

TEST_F(McpHttpClientTest, CredentialsGoOnlyOverHttpsOrToThisMachine)
{
    const std::vector<std::pair<const char *, bool>> cases = {
        {"https://mcp.example/mcp", true},   {"HTTPS://mcp.example/mcp", true}, {"http://127.0.0.1:8080/mcp", true},
        {"http://localhost:8080/mcp", true}, {"http://[::1]:8080/mcp", true},   {"http://192.168.1.5:8080/mcp", false},
        {"http://mcp.example/mcp", false},
    };
    for (const auto &[url, allowed] : cases)
        EXPECT_EQ(McpHttpClient::mayCarryCredentials(QString::fromLatin1(url)), allowed) << url;

    FakeHttpServer fake;
    ASSERT_TRUE(fake.listen());
    fake.route("POST", "/mcp", FakeHttpServer::Response::json(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    McpServerConfig local = server(QStringLiteral("Local"), fake.url("/mcp").toString());
    local.authorization = QStringLiteral("Bearer k");
    TestUtil::await(client.collectTools({local}));
    EXPECT_EQ(fake.lastRequest().header("Authorization"), "Bearer k");
}

TEST_F(McpHttpClientTest, PlainHttpToAnotherMachineCarriesNoneOfTheUsersHeaders)
{
    struct Case {
        const char *url;
        bool credentials;
    };
    const Case cases[] = {
        {"https://mcp.example/mcp", true},
        {"http://127.0.0.1:8080/mcp", true},
        {"http://192.168.1.5:8080/mcp", false},
        {"http://mcp.example/mcp", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        McpServerConfig config = server(QStringLiteral("S"), QString::fromLatin1(c.url));
        config.authorization = QStringLiteral("Bearer k");
        // The lower-case key clashes with config.authorization on purpose, as HTTP header names
        // ignore case.
        config.headers = TextMap{{QStringLiteral("X-API-Key"), QStringLiteral("xk")},
                                 {QStringLiteral("Cookie"), QStringLiteral("session=1")},
                                 {QStringLiteral("authorization"), QStringLiteral("Bearer h")}};
        const auto headers = McpHttpClient::_requestHeaders(config, QStringLiteral("sid"));
        // Returns the first match, so a server Authorization left in front of the custom one would
        // show up as "Bearer k". A missing header reads as empty.
        auto valueOf = [&headers](const char *name) -> QByteArray {
            for (const auto &[key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
            return {};
        };
        // The session id belongs to the protocol, so it is expected for refused URLs too.
        EXPECT_EQ(valueOf("Mcp-Session-Id"), "sid");
        EXPECT_EQ(valueOf("Content-Type"), "application/json");
        if (c.credentials) {
            EXPECT_EQ(valueOf("X-API-Key"), "xk");
            EXPECT_EQ(valueOf("Cookie"), "session=1");
            // A custom Authorization header replaces the server's own.
            EXPECT_EQ(valueOf("Authorization"), "Bearer h");
        } else {
            // The count catches a leaked header under any name, which the three lookups below
            // could not.
            EXPECT_EQ(headers.size(), 3) << "only the protocol's own headers";
            EXPECT_TRUE(valueOf("X-API-Key").isEmpty());
            EXPECT_TRUE(valueOf("Cookie").isEmpty());
            EXPECT_TRUE(valueOf("Authorization").isEmpty());
        }
    }
}

} // namespace
