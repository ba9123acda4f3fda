// The user's own request headers, the CF-Access pair and a paired host's relay
// token go with every request of a chat: the reply, the chat's title and a
// compaction summary. A server behind a header-checking proxy answers them all.
#include "ChatProviderFixture.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using json = nlohmann::ordered_json;

// A complete LM Studio reply as two server-sent events: one piece of text, then the closing event
// with the response id and token counts. The blank line after each event is what ends it in this
// format.
QByteArray headerTestLmsEvents()
{
    const json delta{{"type", "message.delta"}, {"content", "The borrow checker tracks lifetimes."}};
    const json end{{"type", "chat.end"},
                   {"result",
                    {{"response_id", "resp_h1"},
                     {"stats", {{"input_tokens", 20}, {"total_output_tokens", 6}}},
                     {"output", json::array()}}}};
    return "event: message.delta\ndata: " + QByteArray::fromStdString(delta.dump()) +
           "\n\nevent: chat.end\ndata: " + QByteArray::fromStdString(end.dump()) + "\n\n";
}

// One answer for every chat-completions request: streamed when asked for.
FakeHttpServer::Response headerTestCompletion(const FakeHttpServer::Request &request)
{
    // The last argument turns off exceptions, so a body that is not JSON becomes a discarded
    // value. That is not an object, and the request gets the unstreamed answer.
    const json body = json::parse(request.body.toStdString(), nullptr, false);
    const std::string text = "Rust borrow checking";
    // A request that leaves out "stream" counts as one that wants a whole answer.
    if (body.is_object() && body.value("stream", false)) {
        // The extra level of braces makes "choices" an array with one object, as in
        // {"choices":[{"delta":{"content":"Rust borrow checking"}}]}.
        const json piece{{"choices", {{{"delta", {{"content", text}}}}}}};
        return FakeHttpServer::Response::stream(
            {"data: " + QByteArray::fromStdString(piece.dump()) + "\n\n", "data: [DONE]\n\n"}, 0, "text/event-stream");
    }
    const json whole{
        {"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}}};
    return FakeHttpServer::Response::json(QByteArray::fromStdString(whole.dump()));
}

// Serves both protocols from one server, so that a reply, its title and its summary are recorded
// together whichever path each takes. The tests then check the headers of the whole record.
class RequestHeadersTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        ASSERT_TRUE(server.listen());
        server.route("POST", "/api/v1/chat",
                     FakeHttpServer::Response::stream({headerTestLmsEvents()}, 0, "text/event-stream"));
        // A function, not a fixed answer, because requests to this path may or may not ask for a
        // stream.
        server.route("POST", "/v1/chat/completions",
                     [](const FakeHttpServer::Request &r) { return headerTestCompletion(r); });
    }

    // A reply, then its title (asked for in the background), then a compaction.
    void chatTitleAndCompaction(const AppSettings &settings)
    {
        sendInNewChat(settings, QStringLiteral("How does Rust's borrow checker decide lifetimes?"));
        ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
        // The title is requested after the reply has ended, so the background work must be idle
        // before counting. A late title request could otherwise pass for the compaction's.
        ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 10000));
        // The count before compaction. It has to rise, or the header checks would run without a
        // summary request among them.
        const int beforeCompaction = server.requestCount();
        TestUtil::await(provider.compaction().compactCurrentConversation(settings, nullptr, nullptr));
        ASSERT_GT(server.requestCount(), beforeCompaction) << "no compaction request";
    }

    FakeHttpServer server;
};

} // namespace

TEST_F(RequestHeadersTest, CustomAndAccessHeadersGoWithTheReplyTheTitleAndTheCompaction)
{
    struct Case {
        const char *name;
        // A function, called only when its case runs. The second one also installs a cloud
        // provider in the chat provider, which must not happen while the first case is running.
        std::function<AppSettings()> settings;
        QByteArray chatPath; // where the reply itself goes
    };
    const QList<Case> cases = {
        {"LM Studio with the global headers",
         [this] {
             AppSettings s = routedTo(server.baseUrlString(), QStringLiteral("lmStudio"), std::nullopt);
             // Here the headers belong to the global settings, with the access pair in fields of
             // its own. In the next case the same three headers all belong to the provider entry.
             s.customHeadersEnabled = true;
             s.customRequestHeaders = TextMap{{QStringLiteral("X-Proxy-Key"), QStringLiteral("gate-7")}};
             s.cfAccessClientId = QStringLiteral("client-id.access");
             s.cfAccessClientSecret = QStringLiteral("client-secret");
             return s;
         },
         "/api/v1/chat"},
        {"a local OpenAI-style server with its own headers",
         [this] {
             CloudApiProvider jan;
             jan.id = QStringLiteral("jan");
             jan.name = QStringLiteral("JAN AI");
             jan.type = CloudApiType::jan;
             jan.baseUrl = server.baseUrlString();
             jan.selectedModel = QStringLiteral("m1");
             jan.isEnabled = true;
             jan.customHeadersEnabled = true;
             jan.customHeaders = HttpHeaders::fromTextMap(
                 TextMap{{QStringLiteral("X-Proxy-Key"), QStringLiteral("gate-7")},
                         {QStringLiteral("CF-Access-Client-Id"), QStringLiteral("client-id.access")},
                         {QStringLiteral("CF-Access-Client-Secret"), QStringLiteral("client-secret")}});
             // The source function is kept and called after this lambda has returned, so it
             // captures the provider entry by value. A reference to the local would dangle.
             provider.setCloudProvidersSource([jan] {
                 ChatProvider::CloudProviders cloud;
                 cloud.providers = {jan};
                 cloud.active = jan;
                 return cloud;
             });
             AppSettings s;
             // The settings carry no custom headers in this case, so those the server sees can
             // only come from the provider entry.
             s.activeProviderKind = QStringLiteral("cloud");
             s.serverUrl = server.baseUrlString();
             s.selectedModel = QStringLiteral("m1");
             return s;
         },
         "/v1/chat/completions"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the case before, so the counts and headers below belong to this
        // one.
        server.clearRequests();
        chatTitleAndCompaction(c.settings());
        // The reply, the title and the summary: at least three requests.
        ASSERT_GE(server.requestCount(), 3);
        // Shows that the reply took the protocol the case is about. The total alone would not
        // tell, since the title and the summary are counted in it too.
        EXPECT_GE(server.requestCount(QString::fromLatin1(c.chatPath)), 1);
        // Goes over every recorded request, so a single one without a header fails, and the trace
        // names its path.
        for (const FakeHttpServer::Request &r : server.requests()) {
            SCOPED_TRACE(r.path.toStdString());
            EXPECT_EQ(r.header("X-Proxy-Key"), "gate-7");
            EXPECT_EQ(r.header("CF-Access-Client-Id"), "client-id.access");
            EXPECT_EQ(r.header("CF-Access-Client-Secret"), "client-secret");
        }
    }
}

// The same three kinds of request through a paired host. Besides the token, each must name the
// back-end the host should pass it to.
TEST_F(RequestHeadersTest, APairedHostsRelayTokenGoesWithTheReplyTheTitleAndTheCompaction)
{
    AppSettings settings = routedTo(server.baseUrlString(), QStringLiteral("lmStudio"), std::nullopt);
    settings.isRemoteActive = true;
    // The remote address is the same test server, so the requests land in the record whichever of
    // the two addresses is used.
    settings.remoteServerUrl = server.baseUrlString();
    settings.remoteAuthToken = QStringLiteral("relay-token-1");
    chatTitleAndCompaction(settings);
    ASSERT_GE(server.requestCount(), 3);
    for (const FakeHttpServer::Request &r : server.requests()) {
        SCOPED_TRACE(r.path.toStdString());
        EXPECT_EQ(r.header("X-Parvel-Token"), "relay-token-1");
        EXPECT_EQ(r.header("X-Parvel-Backend"), "lmStudio");
    }
}
