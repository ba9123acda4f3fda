// streamStatefulChat: the request of one turn, recorded LM Studio event
// streams replayed from 127.0.0.1, refused turns, failures and cancellation.
#include "EventStreamTestSupport.h"

#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/StatefulChatRequest.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace EventStreamTest;

namespace
{

// Reads the keys in iteration order, so comparing the result with a list checks their order as
// well as their presence. The list in RequestBody is not alphabetical, so it matches only while
// json keeps insertion order.
std::vector<std::string> keysOf(const json &object)
{
    std::vector<std::string> keys;
    for (const auto &[k, v] : object.items()) {
        keys.push_back(k);
    }
    return keys;
}

// Google Test builds a new fixture for every test, so server and service start fresh each time.
// The silence override and the count of active clients are static and carry over from one test to
// the next.
class LMStudioStatefulStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no turn is tried without a listening
        // server.
        ASSERT_TRUE(server.listen());
        useEmptyReasoningMarks();
    }
    // TearDown also runs after a failed ASSERT, so a short time-out set by one test cannot reach
    // the next.
    void TearDown() override { LMStudioService::_eventStreamSilenceTimeoutOverrideMs = 0; }

    // The smallest turn the tests need. Each call returns a fresh value, so settings changed for
    // one check do not leak into the next turn.
    StatefulChatRequest request()
    {
        StatefulChatRequest r;
        r.baseUrl = server.baseUrlString();
        r.input = QStringLiteral("Hi");
        r.model = QStringLiteral("qwen3-8b");
        return r;
    }

    // Runs one turn and blocks until collect is done with it. A limit of 1 makes the consumer stop
    // after the first chunk; the default of -1 is for tests that read the stream to its end.
    Outcome stream(const StatefulChatRequest &r, int limit = -1)
    {
        return TestUtil::await(collect(service.streamStatefulChat(r), limit));
    }

    FakeHttpServer server;
    LMStudioService service;
};

} // namespace

// Works on statefulChatBody alone, so nothing is sent. The request is changed step by step between
// the bodies, and a setting stays in force until request() replaces it.
TEST_F(LMStudioStatefulStream, RequestBody)
{
    StatefulChatRequest r = request();
    r.setup.systemPrompt = QStringLiteral("Be kind.");
    r.memoryContext = QStringLiteral(" Likes tea.");
    r.generation.loadContextLength = 8192;
    json body = LMStudioService::statefulChatBody(r);
    // With one turn configured this far, neither "previous_response_id" nor "integrations" may
    // appear, not even as a null value.
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"model", "input", "store", "stream", "temperature", "top_p",
                                                      "top_k", "min_p", "repeat_penalty", "max_output_tokens",
                                                      "context_length", "reasoning", "system_prompt"}));
    EXPECT_EQ(body["system_prompt"], "Be kind. Likes tea."); // the memory is appended as it is
    EXPECT_EQ(body["context_length"], 8192);
    EXPECT_EQ(body["store"], true);

    // A previous response id: the server keeps the system prompt and the memory.
    r.previousResponseId = QStringLiteral("resp_1");
    r.store = false;
    // The load length of 8192 is still set in the request; this switch alone must keep it out of
    // the body, while the sampling values stay.
    r.omitLoadParams = true;
    body = LMStudioService::statefulChatBody(r);
    EXPECT_EQ(body["previous_response_id"], "resp_1");
    EXPECT_EQ(body["store"], false);
    // The prompt and the memory are still set from the first part, so it is the response id that
    // removes them.
    EXPECT_FALSE(body.contains("system_prompt"));
    EXPECT_FALSE(body.contains("context_length"));
    EXPECT_TRUE(body.contains("top_k") && body.contains("min_p") && body.contains("temperature"));

    // Images turn the input into parts; image generation adds its reminder to the text part.
    r = request();
    r.imageUrls = QStringList{QStringLiteral("data:a"), QStringLiteral("data:b")};
    r.setup.imageGenEnabled = true;
    body = LMStudioService::statefulChatBody(r);
    // One text part and two images make three. The text comes first and the images follow in their
    // given order, so "data:b" is at index 2.
    ASSERT_EQ(body["input"].size(), 3u);
    EXPECT_EQ(body["input"][0]["type"], "text");
    // Searching backwards from position 0 can match only at position 0, so a result of 0 means
    // "starts with".
    EXPECT_EQ(body["input"][0]["content"].get<std::string>().rfind("Hi\n\n[IMAGE_GEN_INSTRUCTION] ", 0), 0u);
    EXPECT_EQ(body["input"][2], json::parse(R"({"type":"image","data_url":"data:b"})"));
    // The instruction is appended to an empty prompt here and keeps its leading blank line;
    // v1ChatBody drops it in the same situation.
    EXPECT_EQ(body["system_prompt"].get<std::string>().rfind("\n\n[IMAGE_GEN_INSTRUCTION] If you need a tool", 0), 0u);

    // Integrations: plug-ins need the token; with any, "max_output_tokens" goes.
    r = request();
    r.setup.enableToolUse = true;
    // The plug-in is switched on but the request has no token yet, so the first body below lists
    // only the "docs" server.
    r.setup.integratedMcps = QList<IntegratedMcpConfig>{{QStringLiteral("web"), true}};
    r.setup.mcpServers = QList<McpServerConfig>{
        {QStringLiteral("docs"), QStringLiteral("http://127.0.0.1:9/mcp"), std::nullopt, std::nullopt}};
    body = LMStudioService::statefulChatBody(r);
    EXPECT_EQ(body["integrations"],
              json::parse(R"([{"type":"ephemeral_mcp","server_label":"docs","server_url":"http://127.0.0.1:9/mcp"}])"));
    EXPECT_FALSE(body.contains("max_output_tokens"));
    r.apiToken = QStringLiteral("k");
    body = LMStudioService::statefulChatBody(r);
    // The same settings with a token give two entries, the plug-in before the server.
    ASSERT_EQ(body["integrations"].size(), 2u);
    EXPECT_EQ(body["integrations"][0], json::parse(R"({"type":"plugin","id":"mcp/web"})"));
    // Both lists stay filled. Turning tool use off must be enough to remove them and to bring
    // "max_output_tokens" back.
    r.setup.enableToolUse = false;
    body = LMStudioService::statefulChatBody(r);
    EXPECT_FALSE(body.contains("integrations"));
    EXPECT_TRUE(body.contains("max_output_tokens"));
}

TEST_F(LMStudioStatefulStream, RecordedEventStreams)
{
    // The body holds the raw bytes of the event stream, and expected is the complete list of
    // chunks, so an extra or missing chunk fails the case too.
    struct Case {
        const char *name;
        QByteArray body;
        json expected;
    };
    // In the case with the event line without a blank, the second data line carries its own type
    // and becomes "reasoning.delta", not the "message.delta" of the ignored line. The third has
    // neither a type nor an event name and gives no chunk. In the last case the skipped chat.end
    // does not end the stream, so the next one is still read.
    const Case cases[] = {
        {"a full reply", TestUtil::fixture("streams/lmstudio_chat_full.sse"),
         json::parse(TestUtil::fixture("streams/lmstudio_chat_full.stateful.json").toStdString())},
        {"a final chat.end without a trailing newline is still read",
         TestUtil::fixture("streams/lmstudio_chat_end_without_newline.sse"), json::parse(R"([
            {"type":"chat.start","model_instance_id":"m"},{"type":"message.delta","content":"Hi"},
            {"type":"chat.end","response_id":"resp_9","model_instance_id":null,
             "stats":{"input_tokens":3,"total_output_tokens":1},"usage":{"input_tokens":3,"total_output_tokens":1},
             "output":null}])")},
        {"an error event does not end the stream", TestUtil::fixture("streams/lmstudio_chat_tool_error.sse"),
         json::parse(R"([{"type":"chat.start","model_instance_id":"m"},
            {"type":"error","error":{"type":"plugin_error","message":"Tool fetch failed: 503"}},
            {"type":"message.delta","content":"Sorry."},
            {"type":"chat.end","response_id":"resp_3","model_instance_id":null,"stats":{"input_tokens":4},
             "usage":{"input_tokens":4},"output":null}])")},
        {"a body that ends without chat.end just ends",
         TestUtil::fixture("streams/lmstudio_chat_closed_after_start.sse"),
         json::parse(R"([{"type":"chat.start","model_instance_id":"m"},{"type":"reasoning.start"}])")},
        {"a broken data line keeps the event name for the next one",
         "event: message.delta\ndata: {broken\ndata: {\"content\":\"x\"}\n\n",
         json::parse(R"([{"type":"message.delta","content":"x"}])")},
        {"a data line typed by itself, and an event line without the blank ignored",
         "data: {\"type\":\"message.delta\",\"content\":\"x\"}\n\nevent:message.delta\n"
         "data: {\"type\":\"reasoning.delta\",\"content\":\"y\"}\n\nid: 7\ndata: {\"content\":\"untyped\"}\n\n",
         json::parse(R"([{"type":"message.delta","content":"x"},{"type":"reasoning.delta","content":"y"}])")},
        {"chat.end statistics from the event's usage; bytes after chat.end are not read",
         "event: chat.end\ndata: {\"result\":{\"response_id\":\"r\",\"output\":[]},\"usage\":{\"a\":1}}\n\n"
         "event: message.delta\ndata: {\"content\":\"late\"}\n\n",
         json::parse(R"([{"type":"chat.end","response_id":"r","model_instance_id":null,"stats":{"a":1},
            "usage":{"a":1},"output":[]}])")},
        {"stale and missing-model error events are classified",
         "event: error\ndata: {\"error\":{\"message\":\"Could not find stored response for previous_response_id "
         "r\"}}\n\n"
         "event: error\ndata: {\"error\":\"Model 'ghost' not found\"}\n\nevent: unknown.event\ndata: {}\n\n",
         json::parse(R"([
            {"type":"error","error":{"message":"Could not find stored response for previous_response_id r"},
             "error_type":"stale_previous_response_id","stale_previous_response_id":true},
            {"type":"error","error":"Model 'ghost' not found","error_type":"model_not_found"}])")},
        {"a chat.end whose result is not a map is skipped",
         "event: chat.end\ndata: {\"result\":\"x\"}\n\nevent: chat.end\ndata: {\"result\":{\"response_id\":\"r\"}}\n\n",
         json::parse(R"([{"type":"chat.end","response_id":"r","model_instance_id":null,"stats":null,"usage":null,
            "output":null}])")},
    };
    for (const Case &c : cases) {
        server.route("POST", "/api/v1/chat", replay(c.body));
        const Outcome out = stream(request());
        // Errors told inside a stream must arrive as chunks. The failure of an outcome is a
        // separate result and stays unset even for the error events above.
        EXPECT_FALSE(out.failure) << c.name;
        EXPECT_EQ(out.values(), c.expected) << c.name << "\n" << out.values().dump(1);
    }
    // One request for each case: neither an error event nor a missing chat.end makes the service
    // ask again.
    EXPECT_EQ(server.requestCount(), int(std::size(cases)));
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    EXPECT_EQ(server.lastRequest().path, "/api/v1/chat");
}

// Here the HTTP status itself refuses the turn, before any event. The consumer still gets a normal
// stream, holding a single error chunk.
TEST_F(LMStudioStatefulStream, RefusedTurns)
{
    // Expected only for the 404 whose body is no JSON error. The other 404 carries a message about
    // the model, and that message is kept.
    const std::string noChatApi =
        "This server doesn't support LM Studio's chat API. If it's LM Studio, update it to the latest version. If it "
        "is "
        "another server (llama.cpp, vLLM, an agent…), add it as an OpenAI-compatible server instead.";
    struct Case {
        int status;
        QByteArray body;
        json expected;
    };
    // The classes come from the wording: the 'ghost' body has no type, yet the chunk says
    // "model_not_found". A refused stale id is flagged both inside "error" and beside it, while
    // the same error sent as an event is flagged only beside it. The reasoning refusal gets its
    // flag inside "error" and no "error_type".
    const Case cases[] = {
        {404, "Not Found", json{{"type", "error"}, {"error", {{"message", noChatApi}}}}},
        {404, R"({"error":"Model 'ghost' not found"})", json::parse(R"({"type":"error",
            "error":{"message":"Model 'ghost' not found","type":"model_not_found"},"error_type":"model_not_found"})")},
        {400, R"({"error":{"message":"Could not find stored response for previous_response_id r"}})",
         json::parse(R"({"type":"error","error":{"message":"Could not find stored response for previous_response_id r",
            "stale_previous_response_id":true},"error_type":"stale_previous_response_id",
            "stale_previous_response_id":true})")},
        {400, R"j({"error":"The request (5000 tokens) exceeds the available context size (4096 tokens)"})j",
         json::parse(R"j({"type":"error","error":{"message":
            "The request (5000 tokens) exceeds the available context size (4096 tokens)",
            "type":"exceed_context_size_error"},"error_type":"exceed_context_size_error"})j")},
        {400, R"({"error":{"message":"Model does not expose reasoning configuration."}})",
         json::parse(R"({"type":"error","error":{"message":"Model does not expose reasoning configuration.",
            "reasoning_config_error":true}})")},
    };
    for (const Case &c : cases) {
        server.route("POST", "/api/v1/chat", FakeHttpServer::Response::json(c.body, c.status));
        // The turn carries no previous response id even in the stale case, so the classification
        // rests on the reply alone.
        const Outcome out = stream(request());
        EXPECT_EQ(out.values(), json::array({c.expected})) << c.status << " " << c.body.toStdString() << "\n"
                                                           << out.values().dump(1);
    }
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

// Transport failures must also end in a chunk of type "error" rather than leave the consumer
// without an answer. The server is closed in the last step because the earlier ones need it.
TEST_F(LMStudioStatefulStream, FailuresAreErrorChunks)
{
    // Looks at the last chunk only, since events received before the failure may precede it. The
    // check for an empty list comes first because last() needs an element.
    const auto unknownError = [](const Outcome &out) {
        return !out.chunks.isEmpty() && out.chunks.last().text("type") == "error" &&
               out.chunks.last().values()["error"]["type"] == "unknown";
    };
    // Malformed UTF-8.
    server.route(
        "POST", "/api/v1/chat",
        FakeHttpServer::Response::stream({QByteArray("event: message.delta\ndata: {\"content\":\"\xff\"}\n\n")}, 0));
    Outcome out = stream(request());
    EXPECT_TRUE(unknownError(out)) << out.values().dump();
    // The byte 0xff cannot occur in UTF-8. One chunk means that no "message.delta" with damaged
    // text came out before the error.
    EXPECT_EQ(out.chunks.size(), 1);

    // Silence after the headers.
    LMStudioService::_eventStreamSilenceTimeoutOverrideMs = 300;
    auto silent = FakeHttpServer::Response::stream({"event: chat.start\ndata: {}\n\n", "late"}, 0);
    // The second piece is held back for 10 seconds, far beyond the 300 ms limit, so the time-out
    // fires first and the test stays short.
    silent.pieces[1].delayMs = 10000;
    server.route("POST", "/api/v1/chat", silent);
    out = stream(request());
    // The chat.start that did arrive is kept, and the error follows it.
    ASSERT_EQ(out.chunks.size(), 2);
    EXPECT_TRUE(unknownError(out)) << out.values().dump();

    // Stop closes the client; the consumer sees the "unknown" chunk.
    LMStudioService::_eventStreamSilenceTimeoutOverrideMs = 0;
    // The override had to go back to 0 first: with 300 ms still in force, the silence limit could
    // end the stream and hide a stop that does nothing.
    server.route("POST", "/api/v1/chat", silent);
    // Armed before stream() because that call blocks; the timer fires while it waits.
    QTimer::singleShot(200, [] { LMStudioService::cancelAllActiveStreams(); });
    QElapsedTimer clock;
    clock.start();
    out = stream(request());
    // The held piece would come after 10 seconds, so ending within 3 shows that the stop ended the
    // stream.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(unknownError(out)) << out.values().dump();

    // Nobody listening on the port.
    server.close();
    out = stream(request());
    EXPECT_TRUE(unknownError(out)) << out.values().dump();
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

TEST_F(LMStudioStatefulStream, ConsumerThatStopsListeningClosesTheConnection)
{
    auto slow = FakeHttpServer::Response::stream(
        {"event: chat.start\ndata: {\"model_instance_id\":\"m\"}\n\n", "event: message.delta\ndata: {}\n\n"}, 0);
    // Keeps the reply open after the first event, so the connection can end early only from the
    // client's side.
    slow.pieces[1].delayMs = 10000;
    server.route("POST", "/api/v1/chat", slow);
    const Outcome out = stream(request(), 1);
    EXPECT_EQ(out.values(), json::parse(R"([{"type":"chat.start","model_instance_id":"m"}])"));
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    // The server notices the closed connection a little later than the consumer stops, so this is
    // polled, unlike the client count above.
    EXPECT_TRUE(waitUntil([this] { return server.abortedByClient() == 1; }));
}

TEST(LMStudioStatefulEvents, IngestOnlyStream)
{
    // Loading events alone are not enough, nor is an empty list. A chat.start or a
    // prompt_processing event makes the answer true, and a message.delta beside chat.start makes
    // it false again.
    const std::pair<QStringList, bool> cases[] = {
        {{}, false},
        {{QStringLiteral("chat.start")}, true},
        {{QStringLiteral("chat.start"), QStringLiteral("prompt_processing.progress")}, true},
        {{QStringLiteral("model_load.start"), QStringLiteral("model_load.end")}, false},
        {{QStringLiteral("model_load.progress"), QStringLiteral("prompt_processing.end")}, true},
        {{QStringLiteral("chat.start"), QStringLiteral("message.delta")}, false},
    };
    for (const auto &[types, expected] : cases) {
        EXPECT_EQ(LMStudioService::isIngestOnlyStream(types), expected) << types.join(u',').toStdString();
    }
}
