// run_code against the user's own code sandbox, an MCP server over HTTP: it
// is offered only when the address is set and the switch is on, the code goes
// to the sandbox's "run_code" tool, and a failed run reaches the model as a
// tool error.
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ToolLoopRules.h"
#include "support/FakeHttpServer.h"
#include "support/McpEverythingPeer.h"
#include "support/TestUtil.h"
#include "tools/ToolService.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Two fake servers stand on either side of the provider: `model` plays the chat endpoint and
// `sandbox` the MCP server. A test scripts the model's replies, sends one message with
// sandboxSettings(), then checks `calls` for what reached the sandbox and the recorded chat
// requests for what reached the model.
class ToolLoopSandboxTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // its servers.
        ASSERT_TRUE(model.listen());
        ASSERT_TRUE(sandbox.listen());
        // A sandbox that runs nothing: every run prints "4", and code that
        // raises is reported as a failed run.
        sandbox.route("POST", "/mcp", [this](const FakeHttpServer::Request &request) {
            const json rpc = json::parse(request.body.toStdString());
            // A JSON-RPC message without an id is a notification and gets no result. Returning
            // here also keeps the reply below from reading an id that is not there.
            if (!rpc.contains("id")) return FakeHttpServer::Response::withStatus(202);
            // Requests other than tools/call are answered with this empty result object.
            json result = json::object();
            if (rpc.value("method", std::string()) == "tools/call") {
                // The call is kept before its outcome is chosen, so failed runs are recorded too.
                calls.push_back(rpc["params"]);
                const bool fails =
                    rpc["params"]["arguments"].value("code", std::string()).find("raise") != std::string::npos;
                // The extra pair of braces makes "content" an array holding one object, the shape
                // of an MCP tool result.
                result = json{{"content", {{{"type", "text"}, {"text", fails ? "NameError: x" : "4"}}}}};
                // The failure is a flag inside a normal result, not a JSON-RPC error, so the
                // client has to look at isError to notice it.
                if (fails) result["isError"] = true;
            }
            return FakeHttpServer::Response::json(
                QByteArray::fromStdString(json{{"jsonrpc", "2.0"}, {"id", rpc["id"]}, {"result", result}}.dump()));
        });
    }

    // The address goes into the settings just as given, so a test can pass an empty, padded or
    // non-HTTP one.
    AppSettings sandboxSettings(const QString &address, bool on = true)
    {
        AppSettings settings =
            openAiCompatibleAt(model.baseUrlString(), QStringLiteral("m1"), CloudApiType::openaiCompatible);
        settings.enableToolUse = true;
        settings.enableWebSearch = false;
        settings.enableCodeSandbox = on;
        settings.codeSandboxUrl = address;
        return settings;
    }

    // Names of the tools in the chat request at a zero-based index. A body without "tools" gives
    // an empty list. The request must exist, so check chatRequestCount() first.
    QStringList offeredIn(int request) const
    {
        QStringList names;
        const json body = json::parse(chatRequests(model).at(request).body.toStdString());
        for (const json &tool : body.value("tools", json::array()))
            names.append(QString::fromStdString(tool["function"]["name"].get<std::string>()));
        return names;
    }

    // The newest message of the latest chat request. After a tool has run, that is the result
    // handed back to the model.
    json lastToolMessage() const
    {
        const json body = json::parse(chatRequests(model).last().body.toStdString());
        return body["messages"].back();
    }

    QString sandboxUrl() const { return sandbox.baseUrlString() + QStringLiteral("/mcp"); }

    FakeHttpServer model;
    FakeHttpServer sandbox;
    std::vector<json> calls;
};

TEST_F(ToolLoopSandboxTest, RunCodeIsOfferedOnlyWithAnAddressAndTheSwitchOn)
{
    struct Case {
        const char *name;
        QString address;
        bool on;
        bool offered;
    };
    // The address needs more than a non-empty value: the ftp case has the switch on and is still
    // not offered.
    const Case cases[] = {
        {"no address (the default)", QString(), true, false},
        {"switch off", sandboxUrl(), false, false},
        {"address and switch", sandboxUrl(), true, true},
        {"address with blanks around it", QStringLiteral("  ") + sandboxUrl() + QStringLiteral(" "), true, true},
        {"not a web address", QStringLiteral("ftp://127.0.0.1/mcp"), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count and index 0 below would still refer to the first case.
        model.clearRequests();
        model.route("POST", "/v1/chat/completions", sseReply("Hi."));
        sendInNewChat(sandboxSettings(c.address, c.on), QStringLiteral("2+2?"));
        ASSERT_EQ(chatRequestCount(model), 1);
        EXPECT_EQ(offeredIn(0).contains(QStringLiteral("run_code")), c.offered);
    }
    // Offering the tool must not run anything, and these replies contain no tool call.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ToolLoopSandboxTest, TheCodeRunsInTheSandboxAndItsOutputGoesBackToTheModel)
{
    // The first reply asks for the tool, the second answers once the result is back. The timeout
    // of 99 is above the limit on purpose and goes out as 20.
    model.routeSequence(
        "POST", "/v1/chat/completions",
        {sseToolCall("run_code", json{{"language", "python"}, {"code", "print(2+2)"}, {"timeout_sec", 99}}.dump()),
         sseReply("It is 4.")});
    const QString id = sendInNewChat(sandboxSettings(sandboxUrl()), QStringLiteral("2+2?"));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["name"], "run_code");
    // The timeout is held to the sandbox's range before it goes out.
    EXPECT_EQ(calls[0]["arguments"], (json{{"language", "python"}, {"code", "print(2+2)"}, {"timeout_sec", 20}}));
    ASSERT_EQ(chatRequestCount(model), 2);
    EXPECT_EQ(lastToolMessage()["role"], "tool");
    EXPECT_EQ(lastToolMessage()["content"], "4");
    EXPECT_EQ(storedMessages(id).last().content, QStringLiteral("It is 4."));
}

TEST_F(ToolLoopSandboxTest, AFailedRunReachesTheModelAsAToolError)
{
    model.routeSequence(
        "POST", "/v1/chat/completions",
        {sseToolCall("run_code", json{{"language", "python"}, {"code", "raise x"}}.dump()), sseReply("That failed.")});
    sendInNewChat(sandboxSettings(sandboxUrl()), QStringLiteral("Run it"));
    ASSERT_EQ(calls.size(), 1u);
    // The model gave no timeout, so the call goes out with the default of 12.
    EXPECT_EQ(calls[0]["arguments"]["timeout_sec"], 12);
    ASSERT_EQ(chatRequestCount(model), 2);
    // The sandbox's own text, here the fake's fixed "NameError: x", stays at the end behind the
    // app's prefixes.
    EXPECT_EQ(lastToolMessage()["content"],
              "Error executing tool \"run_code\": Exception: Sandbox error: NameError: x");
}

// Calls ToolService directly, with no model or loop in between, so the returned string is the
// tool's own result.
TEST_F(ToolLoopSandboxTest, ASandboxThatIsNotThereOrHasNoRunCodeGivesAToolError)
{
    ToolService::Context context;
    const json arguments{{"language", "python"}, {"code", "print(1)"}};
    // Nothing listens on this port any more.
    FakeHttpServer gone;
    // Listening first yields a real local address; it is read before close() leaves the port
    // without a listener.
    ASSERT_TRUE(gone.listen());
    context.codeSandboxUrl = gone.baseUrlString() + QStringLiteral("/mcp");
    gone.close();
    const QString unreachable =
        TestUtil::await(ToolService::executeTool(QStringLiteral("run_code"), arguments, context));
    // Just the prefix is compared, because the rest depends on the network error's wording.
    EXPECT_TRUE(unreachable.startsWith(QLatin1String("Error executing tool \"run_code\": Exception: ")))
        << unreachable.toStdString();

    // A real MCP server that offers no run_code tool answers with its own error.
    if (!McpEverythingPeer::isAvailable()) GTEST_SKIP() << McpEverythingPeer::unavailableReason().toStdString();
    // The skip stands after the first half, so the unreachable case is checked even where this
    // peer cannot run.
    McpEverythingPeer everything;
    ASSERT_TRUE(everything.start()) << everything.errorText().toStdString();
    context.codeSandboxUrl = everything.url().toString();
    const QString refused = TestUtil::await(ToolService::executeTool(QStringLiteral("run_code"), arguments, context));
    EXPECT_TRUE(refused.startsWith(QLatin1String("Error executing tool \"run_code\": Exception: ")))
        << refused.toStdString();
    // The wording belongs to the other server, so either naming the tool or calling it unknown
    // will do.
    EXPECT_TRUE(refused.contains(QLatin1String("run_code"), Qt::CaseInsensitive) ||
                refused.contains(QLatin1String("unknown"), Qt::CaseInsensitive))
        << refused.toStdString();
}

TEST(CodeSandboxAddress, OnlyAnHttpAddressWithAHostCounts)
{
    AppSettings settings;
    settings.enableCodeSandbox = true;
    // Each pair is the typed text and the address expected from it. Blanks are trimmed, while a
    // missing scheme, a scheme other than http or https, or an empty host gives an empty string.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"http://127.0.0.1:8080/mcp", "http://127.0.0.1:8080/mcp"},
        {" https://sandbox.example/mcp ", "https://sandbox.example/mcp"},
        {"sandbox.example/mcp", ""},
        {"file:///tmp/mcp", ""},
        {"http:///mcp", ""},
    };
    for (const auto &[typed, expected] : cases) {
        settings.codeSandboxUrl = QString::fromUtf8(typed);
        EXPECT_EQ(ToolLoopRules::codeSandboxUrl(settings), QString::fromUtf8(expected)) << typed;
    }
    // With useMcpToolsOnly set, even an address accepted above gives an empty string.
    settings.codeSandboxUrl = QStringLiteral("http://127.0.0.1:8080/mcp");
    settings.useMcpToolsOnly = true;
    EXPECT_EQ(ToolLoopRules::codeSandboxUrl(settings), QString());
}

} // namespace
