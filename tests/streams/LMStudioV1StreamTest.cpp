// streamChatCompletionV1: the request it builds, recorded LM Studio event
// streams replayed from 127.0.0.1, refusals, the fallback to the OpenAI
// stream, failures and cancellation.
#include "EventStreamTestSupport.h"

#include "models/AppSettings.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/V1ChatRequest.h"
#include "services/lmstudio/V1ChatStreamDecoder.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace EventStreamTest;

namespace
{

// A complete OpenAI-style stream with one delta. The word "fallback" is in none of the native
// replies here, so it tells which endpoint answered.
const char *kFallbackReply = "data: {\"choices\":[{\"delta\":{\"content\":\"fallback\"}}]}\n\ndata: [DONE]\n\n";

// Keeps the iteration order, so IntegrationsAndBodyKeys compares the order of the body's keys
// along with their names.
std::vector<std::string> v1KeysOf(const json &object)
{
    std::vector<std::string> keys;
    for (const auto &[k, v] : object.items()) {
        keys.push_back(k);
    }
    return keys;
}

// Serves two endpoints: each test sets up the native chat route itself, while the OpenAI route is
// ready from the start. The client count and the silence override are static and outlive the
// fixture.
class LMStudioV1Stream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        useEmptyReasoningMarks();
        // Registered for every test, also where no fallback is expected. An unwanted fallback then
        // gets a proper answer and shows up as wrong chunks or a wrong count.
        server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream({kFallbackReply}, 0));
    }
    // Runs after failed tests too, so the 300 ms limit of the interruption test stays within it.
    void TearDown() override { LMStudioService::_eventStreamSilenceTimeoutOverrideMs = 0; }

    // Takes the conversation as JSON text, by default a single user turn. The load length of 8192
    // matters beyond the request body: it returns as "n_ctx" in the chunk for a stream closed
    // after chat.start.
    V1ChatRequest request(const char *messages = R"([{"role":"user","content":"Hi"}])")
    {
        V1ChatRequest r;
        r.baseUrl = server.baseUrlString();
        r.generation.selectedModel = QStringLiteral("qwen3-8b");
        r.generation.loadContextLength = 8192;
        r.formattedMessages = json::parse(messages);
        return r;
    }

    // Blocks until the stream ends or the consumer has taken limit chunks. What it returns may
    // come from either endpoint, so tests also look at the request counts below.
    Outcome stream(const V1ChatRequest &r, int limit = -1)
    {
        return TestUtil::await(collect(service.streamChatCompletionV1(r), limit));
    }

    // The two counters separate the requests by path, so a test can tell one native attempt from
    // an attempt followed by a fallback.
    int chatRequests() const { return server.requestCount(QStringLiteral("/api/v1/chat")); }
    int fallbackRequests() const { return server.requestCount(QStringLiteral("/v1/chat/completions")); }

    FakeHttpServer server;
    LMStudioService service;
};

} // namespace

// ---------------------------------------------------------------- request

TEST_F(LMStudioV1Stream, InputFoldingAndSystemPrompt)
{
    // Folded input is this header, the earlier turns separated by blank lines, the end marker and
    // then the last user turn with a newline.
    const QString header = QStringLiteral("[Previous conversation context — continue from here]\n\n");
    // The setup function changes the request after the messages are parsed, so one conversation
    // can be tried with different options.
    struct Case {
        const char *name;
        const char *messages;
        std::function<void(V1ChatRequest &)> setup;
        json input;
        json systemPrompt; // null: no "system_prompt" key
    };
    const auto none = [](V1ChatRequest &) {};
    // Shared by three cases so that only the option differs. Without one, everything is folded;
    // with a previous response id or skipped injection the input is just "How?".
    const char *threeTurns = R"([{"role":"system","content":"Be brief"},{"role":"user","content":"Hi"},
        {"role":"assistant","content":"Hello"},{"role":"user","content":"How?"}])";
    // The system message is not part of the folded text. "Be brief" travels in "system_prompt"
    // instead.
    const std::string folded =
        QString(header + QStringLiteral("User: Hi\n\nAssistant: Hello\n\n[End of previous context]\n\n"
                                        "User: How?\n"))
            .toStdString();
    // A previous response id drops the system prompt, while skipping injection keeps it. The three
    // ways of writing an image all become "data_url" parts in their original order. With images
    // only, the added text part ends in an empty "User: " line so the context has a place to go.
    // If the assistant spoke last, both turns stand before the end marker and nothing follows it.
    const Case cases[] = {
        {"earlier turns are folded into the input", threeTurns, none, folded, "Be brief"},
        {"one turn is sent as it is", R"([{"role":"user","content":"Hi"}])", none, "Hi", nullptr},
        {"a previous response id sends only the last turn and no system prompt", threeTurns,
         [](V1ChatRequest &r) { r.previousResponseId = QStringLiteral("resp_1"); }, "How?", nullptr},
        {"skipping injection sends only the last turn", threeTurns,
         [](V1ChatRequest &r) { r.skipContextInjection = true; }, "How?", "Be brief"},
        // Images in the last turn keep the conversation: it is folded into the text part.
        {"image parts in the last turn are converted and the context goes into the text part",
         R"([{"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},{"role":"user","content":[
            {"type":"input_text","text":"What?"},{"type":"input_image","image_url":"data:a"},
            {"type":"image_url","image_url":{"url":"data:b"}},{"type":"image","data_url":"data:c"}]}])",
         none,
         json::array({json{{"type", "text"},
                           {"content", QString(header + QStringLiteral("User: Hi\n\nAssistant: Hello\n\n"
                                                                       "[End of previous context]\n\nUser: What?\n"))
                                           .toStdString()}},
                      json{{"type", "image"}, {"data_url", "data:a"}}, json{{"type", "image"}, {"data_url", "data:b"}},
                      json{{"type", "image"}, {"data_url", "data:c"}}}),
         nullptr},
        {"a last turn of images only gets a text part for the context",
         R"([{"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},{"role":"user","content":[
            {"type":"image","data_url":"data:a"}]}])",
         none,
         json::array({json{{"type", "text"},
                           {"content", QString(header + QStringLiteral("User: Hi\n\nAssistant: Hello\n\n"
                                                                       "[End of previous context]\n\nUser: \n"))
                                           .toStdString()}},
                      json{{"type", "image"}, {"data_url", "data:a"}}}),
         nullptr},
        {"images with a previous response id send the turn alone",
         R"([{"role":"user","content":"Hi"},{"role":"assistant","content":"Hello"},{"role":"user","content":[
            {"type":"text","text":"What?"},{"type":"image","data_url":"data:a"}]}])",
         [](V1ChatRequest &r) { r.previousResponseId = QStringLiteral("resp_1"); },
         json::parse(R"([{"type":"text","content":"What?"},{"type":"image","data_url":"data:a"}])"), nullptr},
        // A last turn that is not the user's is folded too instead of being
        // dropped behind an empty "User: " line.
        {"a last assistant turn is kept in the folded context",
         R"([{"role":"user","content":"Hi"},{"role":"assistant","content":"Hel"}])", none,
         QString(header + QStringLiteral("User: Hi\n\nAssistant: Hel\n\n[End of previous context]\n")).toStdString(),
         nullptr},
        {"no turns send the empty input", R"([{"role":"system","content":"Only rules"}])", none, "", "Only rules"},
        {"the settings' system prompt and the memory are parts of the system prompt",
         R"([{"role":"user","content":"Hi"}])",
         [](V1ChatRequest &r) {
             // The two parts are joined by a blank line, "Be kind" and "Likes tea." giving "Be
             // kind\n\nLikes tea."; statefulChatBody joins them without a separator.
             r.setup.systemPrompt = QStringLiteral("Be kind");
             r.memoryContext = QStringLiteral("Likes tea.");
         },
         "Hi", "Be kind\n\nLikes tea."},
        {"a list turn's first text part is its folded text",
         R"([{"role":"user","content":[{"type":"image","data_url":"x"},{"type":"text","text":"Look"}]},
            {"role":"assistant","content":"A cat"},{"role":"user","content":"Why?"}])",
         none,
         QString(header + QStringLiteral("User: Look\n\nAssistant: A cat\n\n[End of previous context]\n\nUser: Why?\n"))
             .toStdString(),
         nullptr},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so an option set by one setup function does not reach the next
        // case.
        V1ChatRequest r = request(c.messages);
        c.setup(r);
        const json body = LMStudioService::v1ChatBody(r);
        EXPECT_EQ(body["input"], c.input) << c.name;
        // A null expectation asks for the key to be missing; a "system_prompt" sent as null would
        // fail.
        if (c.systemPrompt.is_null()) {
            EXPECT_FALSE(body.contains("system_prompt")) << c.name;
        } else {
            // The body is const, and indexing a const object with a missing key is undefined.
            // value() gives null instead, which turns a missing prompt into a plain test failure.
            EXPECT_EQ(body.value("system_prompt", json()), c.systemPrompt) << c.name;
        }
    }
}

TEST_F(LMStudioV1Stream, ChatMessagesAndImageGenerationInstructions)
{
    V1ChatRequest r = request();
    // request() fills the formatted messages; they are cleared so that the ChatMessage list
    // becomes the source of the input.
    r.formattedMessages.reset();
    r.messages =
        QList<ChatMessage>{ChatMessage{.content = QStringLiteral("Look"),
                                       .role = QStringLiteral("user"),
                                       .imageUrls = QStringList{QStringLiteral("data:image/png;base64,AA==")}}};
    r.setup.imageGenEnabled = true;
    const json body = LMStudioService::v1ChatBody(r);
    // Indexing a string with [0] would throw, so the test stops here if the image did not turn the
    // input into parts.
    ASSERT_TRUE(body["input"].is_array());
    const std::string text = body["input"][0]["content"].get<std::string>();
    // A single turn is not folded: the text part starts with "Look" itself, and the reminder
    // follows after a blank line.
    EXPECT_EQ(text.rfind("Look\n\n[IMAGE_GEN_INSTRUCTION] Use any tool", 0), 0u) << text;
    EXPECT_EQ(body["input"][1], json::parse(R"({"type":"image","data_url":"data:image/png;base64,AA=="})"));
    // With no system prompt the instruction stands alone, without leading blank lines.
    EXPECT_EQ(body["system_prompt"].get<std::string>().rfind("[IMAGE_GEN_INSTRUCTION] If you need a tool", 0), 0u);

    // An instruction already present is not added twice.
    r.setup.systemPrompt = QStringLiteral("Rules [IMAGE_GEN_INSTRUCTION] given");
    // Compares the whole prompt, so neither a second instruction nor a stray blank line may be
    // appended. The marker in the middle of the text is enough to be recognised.
    EXPECT_EQ(LMStudioService::v1ChatBody(r)["system_prompt"], "Rules [IMAGE_GEN_INSTRUCTION] given");
}

// Uses one set of tools three times: with a token, without one, and with tool use off. The labels
// overlap on purpose, since "fetch" is both a plug-in and a server.
TEST_F(LMStudioV1Stream, IntegrationsAndBodyKeys)
{
    V1ChatRequest r = request();
    r.apiToken = QStringLiteral("lm-token");
    // Starts from AppSettings rather than a filled setup, so the conversion by
    // LmStudioTurnSetup::of is tested along with the body.
    AppSettings tools;
    tools.enableToolUse = true;
    // Only the plug-ins switched on travel.
    tools.integratedMcps = QList<IntegratedMcpConfig>{
        {QStringLiteral("web_search"), true}, {QStringLiteral("fetch"), true}, {QStringLiteral("off"), false}};
    // "docs" carries both a token and an extra header; the body must merge them into one "headers"
    // object, with the token under "Authorization".
    tools.mcpServers = QList<McpServerConfig>{
        {QStringLiteral("fetch"), QStringLiteral("http://127.0.0.1:9/fetch"), std::nullopt, std::nullopt},
        {QStringLiteral("docs"), QStringLiteral("http://127.0.0.1:9/docs"), QStringLiteral("Bearer z"),
         TextMap{{QStringLiteral("X-Team"), QStringLiteral("a")}}}};
    r.setup = LmStudioTurnSetup::of(tools);
    // This entry is passed in ready-made and goes last in the list, after the plug-ins and the
    // configured servers.
    r.extraIntegrations = json::parse(R"([{"type":"ephemeral_mcp","server_label":"parvel-search"}])");
    r.previousResponseId = QStringLiteral("resp_1");

    // The second argument of v1ChatBody reports whether the body carries integrations. It may be
    // left out, as in the second call below.
    bool inUse = false;
    json body = LMStudioService::v1ChatBody(r, &inUse);
    EXPECT_TRUE(inUse);
    // Unlike the stateful body, this one keeps "max_output_tokens" beside integrations, and it has
    // no "store" key. The previous response id takes the place of a system prompt.
    EXPECT_EQ(v1KeysOf(body),
              (std::vector<std::string>{"model", "input", "stream", "previous_response_id", "temperature",
                                        "max_output_tokens", "top_p", "top_k", "min_p", "repeat_penalty",
                                        "context_length", "reasoning", "integrations"}));
    EXPECT_EQ(body["context_length"], 8192);
    // The hosted search replaces the "web_search" plug-in; a server labelled
    // like an integrated plug-in is not sent twice.
    EXPECT_EQ(body["integrations"], json::parse(R"([
        {"type":"plugin","id":"mcp/fetch"},
        {"type":"ephemeral_mcp","server_label":"docs","server_url":"http://127.0.0.1:9/docs",
         "headers":{"Authorization":"Bearer z","X-Team":"a"}},
        {"type":"ephemeral_mcp","server_label":"parvel-search"}])"));

    // Without a token the plug-ins are skipped and the "fetch" server goes instead.
    r.apiToken.reset();
    body = LMStudioService::v1ChatBody(r);
    // The three are the "fetch" server, the "docs" server and the extra entry. With no plug-in of
    // that name in the list, the "fetch" server is no longer a duplicate.
    ASSERT_EQ(body["integrations"].size(), 3u);
    EXPECT_EQ(body["integrations"][0]["server_label"], "fetch");

    // Extra integrations without tool use are not sent.
    r.setup.enableToolUse = false;
    r.omitLoadParams = true;
    body = LMStudioService::v1ChatBody(r, &inUse);
    // The variable was still true from the first call, so this also shows that v1ChatBody writes
    // false instead of leaving it alone.
    EXPECT_FALSE(inUse);
    EXPECT_FALSE(body.contains("integrations"));
    // The length of 8192 is still in the request and is held back by omitLoadParams; the output
    // limit does not count as a load parameter.
    EXPECT_FALSE(body.contains("context_length"));
    EXPECT_TRUE(body.contains("max_output_tokens"));
}

// The setting is text, and "true" and "false" are mapped to "low" and "off" while a named level
// passes through. For some models the presence of integrations overrides that level.
TEST_F(LMStudioV1Stream, ReasoningValue)
{
    struct Case {
        const char *model;
        const char *reasoning;
        bool integrations;
        std::optional<QString> expected;
    };
    // "high" for Qwen3.5-9B stays "high" alone but becomes "off" with integrations. "qwen-3.6-moe"
    // is treated the same in spite of its hyphen and lower case, whereas gemma-3 keeps "high".
    const Case cases[] = {
        {"qwen3-8b", "true", false, QStringLiteral("low")},      {"qwen3-8b", "false", false, QStringLiteral("off")},
        {"Qwen3.5-9B", "high", false, QStringLiteral("high")},   {"Qwen3.5-9B", "high", true, QStringLiteral("off")},
        {"qwen-3.6-moe", "medium", true, QStringLiteral("off")}, {"gemma-3", "high", true, QStringLiteral("high")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LMStudioService::reasoningApiValue(QString::fromLatin1(c.reasoning), QString::fromLatin1(c.model),
                                                     c.integrations),
                  c.expected)
            << c.model << " " << c.reasoning;
    }
}

// ---------------------------------------------------------------- replayed streams

TEST_F(LMStudioV1Stream, RecordedEventStreams)
{
    // The expected value is the whole list of chunks, so a case also fails if the stream goes on
    // after the point where it should end.
    struct Case {
        const char *name;
        QByteArray body;
        json expected;
    };
    // Errors split into two kinds. After a plug-in's error the reply continues with "Sorry.", but
    // an overflow or a stale id is the last chunk, so the delta "no" behind the stale id never
    // appears. One OpenAI-style delta with both fields gives two chunks, the reasoning first. The
    // overflow in plain text is no JSON at all and is still classified by its wording.
    const Case cases[] = {
        {"a full reply with loading, reasoning, server-side tools and statistics",
         TestUtil::fixture("streams/lmstudio_chat_full.sse"),
         json::parse(TestUtil::fixture("streams/lmstudio_chat_full.v1.json").toStdString())},
        {"a final chat.end without a trailing newline is still read",
         TestUtil::fixture("streams/lmstudio_chat_end_without_newline.sse"), json::parse(R"([
            {"type":"chat.start","response_id":"resp_9"},{"content":"Hi"},
            {"type":"chat.end","response_id":"resp_9","usage":{"input_tokens":3,"total_output_tokens":1}}])")},
        {"chat.start and reasoning.start alone end in the closed-after-start chunk",
         TestUtil::fixture("streams/lmstudio_chat_closed_after_start.sse"), json::parse(R"([
            {"type":"chat.start","response_id":null},{"type":"reasoning.start"},
            {"error":"LM Studio closed the stream after chat.start with no error body.",
             "error_type":"stream_closed_after_chat_start","type":"stream_closed_after_chat_start",
             "n_ctx":8192,"stream_closed_after_start":true}])")},
        {"a plug-in's error is passed on and the reply goes on",
         TestUtil::fixture("streams/lmstudio_chat_tool_error.sse"), json::parse(R"([
            {"type":"chat.start","response_id":null},
            {"error":"Tool fetch failed: 503","error_type":"plugin_error"},
            {"content":"Sorry."},
            {"type":"chat.end","response_id":"resp_3","usage":{"input_tokens":4}}])")},
        {"a context overflow ends the stream", TestUtil::fixture("streams/lmstudio_chat_overflow_error.sse"),
         json::parse(R"j([{"type":"chat.start","response_id":null},
            {"error":"The request (5000 tokens) exceeds the available context size (4096 tokens)",
             "error_type":"exceed_context_size_error"}])j")},
        {"[DONE] hands on the known response id",
         "event: chat.start\ndata: {\"type\":\"chat.start\",\"response_id\":\"r1\"}\n\ndata: [DONE]\n\n",
         json::parse(R"([{"type":"chat.start","response_id":"r1"},{"response_id":"r1"}])")},
        {"[DONE] without a known response id adds nothing",
         "event: chat.start\ndata: {\"type\":\"chat.start\"}\n\ndata: [DONE]\n\n",
         json::parse(R"([{"type":"chat.start","response_id":null}])")},
        {"data without the blank, OpenAI-style deltas and a tool_calls event",
         "event: message.delta\ndata:{\"content\":\"x\"}\n\n"
         "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"r\",\"content\":\"c\"}}]}\n\n"
         "event: tool_calls\ndata: {\"tool_calls\":[{\"id\":\"1\"}]}\n\n",
         json::parse(R"([{"content":"x"},{"reasoning":"r"},{"content":"c"},{"tool_calls":[{"id":"1"}]}])")},
        {"a stale previous response id ends the stream",
         "event: error\ndata: {\"error\":{\"message\":\"Could not find stored response for previous_response_id "
         "resp_x\"}}\n\nevent: message.delta\ndata: {\"content\":\"no\"}\n\n",
         json::parse(R"([{"error":"Could not find stored response for previous_response_id resp_x",
            "error_type":"stale_previous_response_id","stale_previous_response_id":true}])")},
        {"a bare error body after the events is read from the leftover",
         "event: chat.start\ndata: {\"type\":\"chat.start\"}\n\n{\"error\":{\"message\":\"Model crashed\","
         "\"type\":\"model_crash\"}}",
         json::parse(R"([{"type":"chat.start","response_id":null},
            {"error":"Model crashed","error_type":"model_crash"}])")},
        {"an overflow told in plain text ends the stream",
         "event: chat.start\ndata: {\"type\":\"chat.start\"}\n\ndata: context length of 4096 exceeded\n\n",
         json::parse(R"([{"type":"chat.start","response_id":null},
            {"error":"context length of 4096 exceeded","error_type":"exceed_context_size_error"}])")},
    };
    for (const Case &c : cases) {
        // Points the same path at this case's bytes, and must come before the request is sent.
        server.route("POST", "/api/v1/chat", replay(c.body));
        const Outcome out = stream(request());
        EXPECT_FALSE(out.failure) << c.name;
        EXPECT_EQ(out.values(), c.expected) << c.name << "\n" << out.values().dump(1);
    }
    // None of these streams may lead to a second request, not even the stale id, which arrives
    // without any chat.start before it.
    EXPECT_EQ(fallbackRequests(), 0);
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    // The request of the last case. All cases send the same turn, so one look at the header is
    // enough.
    const auto &sent = server.lastRequest();
    EXPECT_EQ(sent.header("accept"), "text/event-stream");
}

// ---------------------------------------------------------------- refusals and fallback

TEST_F(LMStudioV1Stream, RefusedRequests)
{
    // Here the server answers with an HTTP error instead of a stream, and the case says whether
    // that ends the turn or sends it to the other endpoint.
    struct Case {
        int status;
        QByteArray body;
        json expected; // null: the stream falls back to the OpenAI stream
    };
    // A refusal that explains itself is reported, whatever its status: the token, the missing
    // model, the stale id. Only the 404 without a JSON error and the 500 fall back. The stale id
    // is recognised here through "param", as the message does not name the field. For the missing
    // 'model' field the server's own words are replaced by proxyStrippedRequestText().
    const Case cases[] = {
        {401, R"({"error":"Invalid API token"})", json::parse(R"([{"error":"Invalid API token"}])")},
        {404, R"({"error":{"message":"Model 'ghost' not found","type":"model_not_found"}})",
         json::parse(R"([{"error":"Model 'ghost' not found","error_type":"model_not_found"}])")},
        {404, "Not Found", nullptr},
        {400, R"({"error":{"message":"Could not find stored response","param":"previous_response_id"}})",
         json::parse(R"([{"error":"Could not find stored response","error_type":"stale_previous_response_id",
            "stale_previous_response_id":true}])")},
        {400, R"({"error":{"message":"Model does not expose reasoning configuration."}})",
         json::parse(R"([{"error":"Model does not expose reasoning configuration.","reasoning_config_error":true}])")},
        {400, R"j({"error":"The request (5000 tokens) exceeds the available context size (4096 tokens)"})j",
         json::parse(R"j([{"error":"The request (5000 tokens) exceeds the available context size (4096 tokens)",
            "error_type":"exceed_context_size_error"}])j")},
        {400, R"({"error":{"message":"Missing required field 'model'"}})",
         json::array({{{"error", ChatCompletionsStream::proxyStrippedRequestText().toStdString()}}})},
        {500, R"({"error":"internal"})", nullptr},
    };
    for (const Case &c : cases) {
        // Sets the counts back, so the 0 or 1 expected below belongs to this case alone.
        server.clearRequests();
        server.route("POST", "/api/v1/chat", FakeHttpServer::Response::json(c.body, c.status));
        const Outcome out = stream(request());
        const std::string name = std::to_string(c.status) + " " + c.body.toStdString();
        EXPECT_FALSE(out.failure) << name;
        if (c.expected.is_null()) {
            // The refusal leaves no trace in the chunks: the consumer sees only the reply of the
            // second endpoint.
            EXPECT_EQ(out.values(), json::parse(R"([{"content":"fallback"}])")) << name;
            EXPECT_EQ(fallbackRequests(), 1) << name;
            // The fallback sends the conversation over the OpenAI protocol.
            const json sent = json::parse(server.lastRequest().body.toStdString());
            // The native request came first, so the last one recorded is the fallback.
            EXPECT_EQ(sent["messages"], json::parse(R"([{"role":"user","content":"Hi"}])")) << name;
        } else {
            EXPECT_EQ(out.values(), c.expected) << name << "\n" << out.values().dump(1);
            // An explained refusal must not be asked again elsewhere, where the reply or a second
            // error would cover the explanation.
            EXPECT_EQ(fallbackRequests(), 0) << name;
        }
    }
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

TEST_F(LMStudioV1Stream, NoModelSendsNothing)
{
    V1ChatRequest r = request();
    // Two blanks count as no model, just like an empty name would have to be caught before
    // sending.
    r.generation.selectedModel = QStringLiteral("  ");
    const Outcome out = stream(r);
    EXPECT_EQ(out.values(), json::parse(R"([{"error":"No model selected."}])"));
    // Counts requests on every path, so the fallback is ruled out as well.
    EXPECT_EQ(server.requestCount(), 0);
}

// ---------------------------------------------------------------- failures and cancellation

TEST_F(LMStudioV1Stream, FailureBeforeChatStartFallsBack)
{
    auto dropped = FakeHttpServer::Response::json("{}");
    // The connection ends before any event. Nothing has reached the consumer yet, so the turn can
    // start over on the other endpoint without repeating text.
    dropped.dropConnection = true;
    server.route("POST", "/api/v1/chat", dropped);
    const Outcome out = stream(request());
    // No error chunk comes before the fallback reply; the lost first attempt stays invisible.
    EXPECT_EQ(out.values(), json::parse(R"([{"content":"fallback"}])"));
    EXPECT_EQ(fallbackRequests(), 1);
}

// The counterpart of the test above: once chat.start has been seen, a failure is reported as
// "v1_stream_interrupted" and the turn is not sent again.
TEST_F(LMStudioV1Stream, FailuresAfterChatStartAreInterruptions)
{
    // Silence after chat.start: the text names the time-out in minutes, longer
    // while the server runs integrations.
    LMStudioService::_eventStreamSilenceTimeoutOverrideMs = 300;
    auto silent =
        FakeHttpServer::Response::stream({"event: chat.start\ndata: {\"type\":\"chat.start\"}\n\n", "late"}, 0);
    // Far longer than the 300 ms limit, so the silence is what ends the first two turns.
    silent.pieces[1].delayMs = 10000;
    server.route("POST", "/api/v1/chat", silent);
    Outcome out;
    // The wait is 300 ms in both rounds, yet the text says 2 or 15 minutes: it names the regular
    // limit and not the override.
    for (const bool integrations : {false, true}) {
        V1ChatRequest r = request();
        // The server list is filled in both rounds. Only this switch differs, so the longer limit
        // depends on integrations being in use, not merely configured.
        r.setup.enableToolUse = integrations;
        r.setup.mcpServers = QList<McpServerConfig>{
            {QStringLiteral("docs"), QStringLiteral("http://127.0.0.1:9/mcp"), std::nullopt, std::nullopt}};
        out = stream(r);
        // chat.start and the interruption. The assertion also protects the access to the second
        // chunk.
        ASSERT_EQ(out.chunks.size(), 2);
        // Compares the complete chunk, so it may hold nothing beyond the text and the type.
        EXPECT_EQ(
            out.chunks[1].values(),
            json({{"error", QStringLiteral("LM Studio stopped sending the reply for %1 minutes, so Parvel stopped "
                                           "waiting. LM Studio may still finish it on the computer.")
                                .arg(integrations ? 15 : 2)
                                .toStdString()},
                  {"error_type", "v1_stream_interrupted"}}));
    }

    // A client closed mid-reply (Stop); a dropped connection takes the same path.
    LMStudioService::_eventStreamSilenceTimeoutOverrideMs = 0;
    // The silent route is still in place. The delay gives chat.start time to arrive, because a
    // stop before it is a different case with a test of its own below.
    QTimer::singleShot(300, [] { LMStudioService::cancelAllActiveStreams(); });
    out = stream(request());
    ASSERT_EQ(out.chunks.size(), 2);
    EXPECT_EQ(out.chunks[1].text("error_type"), "v1_stream_interrupted");
    // Only the beginning is fixed; the text after the colon describes the underlying error and is
    // left open.
    EXPECT_TRUE(out.chunks[1].text("error").startsWith("The connection to LM Studio dropped mid-reply: "))
        << out.chunks[1].text("error").toStdString();
    // Covers all three turns. A fallback here would put a second reply behind one that had already
    // begun.
    EXPECT_EQ(fallbackRequests(), 0);
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

TEST_F(LMStudioV1Stream, StopBeforeChatStartSendsNoFreshRequest)
{
    auto hang = FakeHttpServer::Response::json("{}");
    // The server takes the request and does not answer, so the client is still waiting when the
    // stop comes. The stop is tied to the arrival of the request rather than to a timer, which
    // fixes the order.
    hang.hang = true;
    server.route("POST", "/api/v1/chat", hang);
    // Stop once the request is at the server, before any answer.
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server,
                     [] { LMStudioService::cancelAllActiveStreams(); });
    QElapsedTimer clock;
    clock.start();
    const Outcome out = stream(request());
    // Nothing else would end the wait soon, so a quick return shows that the stop reached the open
    // request.
    EXPECT_LT(clock.elapsed(), 3000);
    // No chat.start was received, so the interruption is the only chunk.
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_EQ(out.chunks[0].text("error_type"), "v1_stream_interrupted");
    EXPECT_EQ(chatRequests(), 1);
    // A connection lost at this same point does fall back. A stop must be told apart from it, or
    // the reply just cancelled would start again on the other endpoint.
    EXPECT_EQ(fallbackRequests(), 0);
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

// Leaving early is neither a failure nor an interruption: the consumer gets no error chunk, and no
// other endpoint is asked.
TEST_F(LMStudioV1Stream, ConsumerThatStopsListeningClosesTheConnection)
{
    auto slow = FakeHttpServer::Response::stream(
        {"event: chat.start\ndata: {\"type\":\"chat.start\"}\n\nevent: message.delta\ndata: {\"content\":\"a\"}\n\n",
         "event: message.delta\ndata: {\"content\":\"b\"}\n\n"},
        0);
    // The first piece already holds both events the consumer wants. The second is held back so
    // that the connection is still open when it leaves.
    slow.pieces[1].delayMs = 10000;
    server.route("POST", "/api/v1/chat", slow);
    const Outcome out = stream(request(), 2);
    EXPECT_EQ(out.values(), json::parse(R"([{"type":"chat.start","response_id":null},{"content":"a"}])"));
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    // The server learns of the closed connection with a delay, so the count is polled instead of
    // read once.
    EXPECT_TRUE(waitUntil([this] { return server.abortedByClient() == 1; }));
    EXPECT_EQ(chatRequests(), 1);
    EXPECT_EQ(fallbackRequests(), 0);
}

// ---------------------------------------------------------------- error chunks

TEST(LMStudioV1ErrorChunks, FromJsonAndWhetherTheyEndTheStream)
{
    // The type is the name of the event as it came with the data and may be missing. The last
    // field tells whether the stream has to stop at this error.
    struct Case {
        const char *value;
        std::optional<QString> type;
        json expected; // null: no error chunk
        bool aborts;
    };
    // The name of an event can stand in for a missing type: {"message":"quota"} under "error" gets
    // the type "error", while {"error":"boom"} without a name becomes "unknown". A type in the
    // JSON beats the name, as the last case shows. A plain string gives no chunk even under
    // "error". Tool and unknown errors let the stream go on; the missing model, the overflow and
    // the reasoning refusal stop it.
    const Case cases[] = {
        {R"({"type":"message.delta","content":"x"})", QStringLiteral("message.delta"), nullptr, false},
        {R"("text")", QStringLiteral("error"), nullptr, false},
        {R"({"message":"quota"})", QStringLiteral("error"), json({{"error", "quota"}, {"error_type", "error"}}), false},
        {R"({"error":"boom"})", std::nullopt, json({{"error", "boom"}, {"error_type", "unknown"}}), false},
        {R"({"type":"tool_error","error":{"message":"503"}})", std::nullopt,
         json({{"error", "503"}, {"error_type", "tool_error"}}), false},
        {R"({"error":{"type":"x","message":"Model does not expose reasoning configuration."}})", std::nullopt,
         json({{"error", "Model does not expose reasoning configuration."},
               {"error_type", "x"},
               {"reasoning_config_error", true}}),
         true},
        {R"({"error":{"message":"model 'ghost' does not exist"}})", std::nullopt,
         json({{"error", "model 'ghost' does not exist"}, {"error_type", "model_not_found"}}), true},
        {R"({"error":{"message":"too long","code":"n_ctx 4096"},"type":"exceed_context_size_error"})",
         QStringLiteral("error"), json({{"error", "too long"}, {"error_type", "exceed_context_size_error"}}), true},
    };
    for (const Case &c : cases) {
        const auto chunk = LMStudioService::errorChunkFromV1Json(json::parse(c.value), c.type);
        if (c.expected.is_null()) {
            EXPECT_FALSE(chunk) << c.value;
            // There is no chunk to look into, so the checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(chunk) << c.value;
        EXPECT_EQ(chunk->values(), c.expected) << c.value << " → " << chunk->values().dump();
        EXPECT_EQ(LMStudioService::_v1ErrorAbortsStream(*chunk), c.aborts) << c.value;
    }
    // A context length of 0 leaves "n_ctx" out, where the recorded stream with a length of 8192
    // reports it.
    const ChatStreamChunk closed = LMStudioService::streamClosedAfterChatStartChunk(0);
    EXPECT_FALSE(closed.has("n_ctx"));
    EXPECT_TRUE(LMStudioService::_v1ErrorAbortsStream(closed));
    // The chunk is recognised from its values alone, so the builder and this check have to agree
    // on the keys.
    EXPECT_TRUE(LMStudioService::isStreamClosedAfterStart(closed.values()));

    // A null delta gives no reasoning instead of an exception.
    EXPECT_EQ(V1ChatStreamDecoder::_reasoningFromDelta(json()), std::nullopt);
    // An empty "reasoning_content" does not count as an answer; the search moves on to "thinking"
    // and returns "t".
    EXPECT_EQ(V1ChatStreamDecoder::_reasoningFromDelta(json::parse(R"({"reasoning_content":"","thinking":"t"})")),
              QStringLiteral("t"));
}
