// The account's bearer token (carried by the hosted-tool integrations) never
// reaches a server in clear text over the network: the rule, the V1 request
// body it shapes, and what actually goes over the wire.
#include "EventStreamTestSupport.h"

#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/V1ChatRequest.h"
#include "support/TestUtil.h"
#include "utils/AccountTokenTransport.h"

#include <QNetworkProxy>

#include <gtest/gtest.h>

using namespace EventStreamTest;

namespace
{

// Two entries carry the account's token in their headers, once under "Authorization" and once
// under "authorization". The third has no headers and an "id" in place of a "server_label", so a
// test can tell what was filtered from what was kept.
const char *kHostedTools = R"([
    {"type":"ephemeral_mcp","server_label":"parvel-search","server_url":"https://tools.example/mcp",
     "headers":{"Authorization":"Bearer account-secret"},"allowed_tools":["web_search","read_url"]},
    {"type":"ephemeral_mcp","server_label":"parvel-sandbox","server_url":"https://tools.example/run",
     "headers":{"authorization":"Bearer account-secret"},"allowed_tools":["run_code"]},
    {"type":"plugin","id":"mcp/untouched"}])";

// Only the address differs between callers, so a difference in the resulting body comes from the
// address alone. The user message is needed for a realistic body; the integrations are parsed
// afresh, so a test may alter its own copy.
V1ChatRequest hostedToolsRequest(const QString &baseUrl)
{
    V1ChatRequest r;
    r.baseUrl = baseUrl;
    r.generation.selectedModel = QStringLiteral("qwen3-8b");
    r.setup.enableToolUse = true;
    r.formattedMessages = json::parse(R"([{"role":"user","content":"Find it"}])");
    r.extraIntegrations = json::parse(kHostedTools);
    return r;
}

// Routes every request of the process through the fake server on 127.0.0.1,
// so a LAN address can be named without a packet leaving this machine.
class ProxyThroughFakeServer
{
public:
    // The application proxy is global to the process, so the service under test needs no knowledge
    // of it. Keep the object in a narrow scope, since it also redirects requests meant to go out
    // directly.
    explicit ProxyThroughFakeServer(quint16 port)
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    }
    // Goes back to no proxy at all, not to the proxy that was set before, so nesting two of these
    // would end the outer one early.
    ~ProxyThroughFakeServer() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }
};

} // namespace

TEST(AccountTokenTransport, OnlyTlsOrThisMachine)
{
    struct Case {
        const char *url;
        bool mayCarry;
    };
    const Case cases[] = {
        {"https://192.168.1.20:1234", true},
        {"HTTPS://lmstudio.example", true},
        {"wss://relay.example", true},
        {"http://127.0.0.1:1234", true},
        {"localhost:1234", true},
        {"http://[::1]:1234", true},
        {"http://192.168.1.20:1234", false},
        {"192.168.1.20:1234", false},
        {"http://10.0.0.5", false},
        {"http://studio.local:1234", false},
        {"http://100.101.102.103", false},
        {"http://lmstudio.example", false},
        {"", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AccountTokenTransport::mayCarry(QString::fromUtf8(c.url)), c.mayCarry) << c.url;
    }
}

TEST(AccountTokenTransport, PlainHttpLanBodyLeavesTheHostedToolsOut)
{
    struct Case {
        const char *baseUrl;
        std::vector<std::string> labels; // "server_label", else "id", of the integrations sent
    };
    const Case cases[] = {
        {"http://192.168.1.20:1234", {"mcp/untouched"}},
        {"http://studio.local:1234", {"mcp/untouched"}},
        {"https://192.168.1.20:1234", {"parvel-search", "parvel-sandbox", "mcp/untouched"}},
        {"http://127.0.0.1:1234", {"parvel-search", "parvel-sandbox", "mcp/untouched"}},
    };
    for (const Case &c : cases) {
        const json body = LMStudioService::v1ChatBody(hostedToolsRequest(QString::fromUtf8(c.baseUrl)));
        std::vector<std::string> labels;
        // The empty default lets a body without "integrations" fail the label comparison instead
        // of throwing.
        for (const json &entry : body.value("integrations", json::array())) {
            labels.push_back(entry.value("server_label", entry.value("id", std::string())));
        }
        EXPECT_EQ(labels, c.labels) << c.baseUrl;
        // The secret belongs in the body exactly when hosted tools were kept: one expected label
        // means only the plug-in is left and no secret, three labels mean both tools and their
        // headers are present.
        EXPECT_EQ(body.dump().find("account-secret") != std::string::npos, c.labels.size() > 1) << c.baseUrl;
    }

    // With the hosted tools gone, LM Studio's own search plug-in is no longer displaced.
    V1ChatRequest r = hostedToolsRequest(QStringLiteral("http://192.168.1.20:1234"));
    r.apiToken = QStringLiteral("lm-token");
    r.setup.integratedMcps = QList<IntegratedMcpConfig>{{QStringLiteral("web_search"), true}};
    // Index 2 is the plug-in entry. Removing it leaves just the two hosted tools, which this
    // address filters out, so the single entry expected below can only come from integratedMcps.
    r.extraIntegrations->erase(2);
    const json body = LMStudioService::v1ChatBody(r);
    EXPECT_EQ(body.value("integrations", json()), json::parse(R"([{"type":"plugin","id":"mcp/web_search"}])"));
}

TEST(AccountTokenTransport, WireRequestToPlainHttpLanServerCarriesNoAccountToken)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // Matches every method and path, because a request that comes through the proxy names the full
    // URL rather than a plain path.
    server.route(
        "*", "*",
        FakeHttpServer::Response::stream({"event: chat.start\ndata: {\"response_id\":\"r1\"}\n\n",
                                          "event: message.delta\ndata: {\"content\":\"ok\"}\n\n", "data: [DONE]\n\n"},
                                         0));
    LMStudioService service;
    {
        // The inner block ends the proxy before the second request below, which has to reach the
        // server directly.
        const ProxyThroughFakeServer proxy(server.port());
        const Outcome out =
            TestUtil::await(collect(service.streamChatCompletionV1(hostedToolsRequest("http://192.168.1.20:1234"))));
        ASSERT_FALSE(out.failure);
    }
    ASSERT_EQ(server.requestCount(), 1);
    const FakeHttpServer::Request sent = server.lastRequest();
    // An HTTP proxy receives the absolute URL in the request line, which proves that the request
    // was really addressed to the LAN host.
    EXPECT_TRUE(sent.path.endsWith(QStringLiteral("192.168.1.20:1234/api/v1/chat"))) << sent.path.toStdString();
    EXPECT_FALSE(sent.body.contains("account-secret"));
    for (const FakeHttpServer::Header &h : sent.headers) {
        EXPECT_FALSE(h.value.contains("account-secret")) << h.name.toStdString();
    }
    // Shows that the integrations were sent at all; without this, an empty list would also satisfy
    // the checks for the secret.
    EXPECT_TRUE(sent.body.contains("mcp/untouched"));

    // The same request to this machine does carry them: the filter is the address, not a blanket drop.
    server.clearRequests();
    const Outcome local =
        TestUtil::await(collect(service.streamChatCompletionV1(hostedToolsRequest(server.baseUrlString()))));
    ASSERT_FALSE(local.failure);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.lastRequest().body.contains("parvel-search"));
}
