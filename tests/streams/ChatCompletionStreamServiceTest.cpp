// streamChatCompletion and getChatCompletion against recorded replies served
// from 127.0.0.1.
#include "models/ChatStreamChunk.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/ChatCompletionsStream.h"
#include "streams/CompletionOutcome.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;

namespace
{

// Each test gets its own server and service, so routes and recorded requests do not carry over.
// The count of active stream clients is static, however, and is shared by all tests in the
// process.
class ChatCompletionStreamService : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    ChatCompletionRequest request(const QString &model = QStringLiteral("qwen2.5-7b"))
    {
        ChatCompletionRequest r;
        r.baseUrl = server.baseUrlString();
        r.settings.selectedModel = model;
        r.formattedMessages = json::parse(R"([{"role":"user","content":"Hi"}])");
        return r;
    }

    // Blocks until the stream has ended. A ChatCompletionsStream::Error becomes the outcome's
    // failure text, next to the chunks read before it; an exception of another type is not caught
    // on the way.
    CompletionOutcome stream(const ChatCompletionRequest &r)
    {
        return TestUtil::await(readCompletionStream(service.streamChatCompletion(r)));
    }

    // Declared before the service so that it is destroyed after it: the service never outlives the
    // server it talks to.
    FakeHttpServer server;
    LMStudioService service;
};

} // namespace

TEST_F(ChatCompletionStreamService, ReadsTheLastLineEvenWithoutTrailingNewline)
{
    const QByteArray body = TestUtil::fixture("streams/reply_without_final_newline.sse");
    // Cutting after 40 bytes makes the reply arrive in two writes 5 ms apart, so the reader has to
    // join text across reads as well as handle the missing newline.
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream({body.left(40), body.mid(40)}, 5));
    const auto out = stream(request());
    ASSERT_FALSE(out.failure) << out.failure->toStdString();
    ASSERT_EQ(out.chunks.size(), 4);
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::reasoning("Plan."));
    EXPECT_EQ(out.chunks[1], ChatStreamChunk::content("Hel"));
    EXPECT_EQ(out.chunks[2], ChatStreamChunk::content("lo"));
    EXPECT_EQ(out.chunks[3], ChatStreamChunk::tokenUsage(4, 2, 6)); // the unterminated last line
    // A stream that has ended must have given up its client, or a later cancelAllActiveStreams
    // would still count it.
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

TEST_F(ChatCompletionStreamService, SendsTheBodyAndHeadersOfTheProtocol)
{
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream({"data: [DONE]\n\n"}, 0));
    // The spaces are deliberate: the body must carry the trimmed name, "local-model".
    auto r = request(QStringLiteral(" local-model "));
    r.memoryContext = QStringLiteral("Likes tea.");
    r.settings.autoUnloadTtlMinutes = 5;
    r.tools = json::parse(R"([{"type":"function","function":{"name":"now"}}])");
    r.extraHeaders = HttpHeaders{{QStringLiteral("accept"), QStringLiteral("text/plain")}};
    const auto out = stream(r);
    ASSERT_FALSE(out.failure);
    const auto sent = server.lastRequest();
    const json body = json::parse(sent.body.toStdString());
    std::vector<std::string> keys;
    // The ordered JSON type keeps the keys as they were sent, so the comparison below covers their
    // order as well as their presence.
    for (const auto &[k, v] : body.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "temperature", "max_tokens", "top_p", "stream",
                                              "repeat_penalty", "ttl", "tools", "tool_choice"}));
    EXPECT_EQ(body["model"], "local-model");
    // The setting is in minutes and the field in seconds: 5 * 60 = 300.
    EXPECT_EQ(body["ttl"], 300);
    // The request had no system message, so the memory text becomes one of its own, placed ahead
    // of the user's message.
    EXPECT_EQ(body["messages"][0], json::parse(R"({"role":"system","content":"Likes tea."})"));
    // The caller's header replaces the standard one whatever its case.
    EXPECT_EQ(sent.header("accept"), "text/plain");
}

TEST_F(ChatCompletionStreamService, NoModelOrNoMessagesSendNothing)
{
    // A name made only of spaces counts as no model.
    auto noModel = request(QStringLiteral("  "));
    auto out = stream(noModel);
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::error("No model selected."));
    auto noMessages = request();
    noMessages.formattedMessages = json::array();
    out = stream(noMessages);
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::error("No messages to send."));
    // Both refusals happen before any network use and arrive as an error chunk, not as a failure
    // of the stream.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ChatCompletionStreamService, ToolCallReplyEndsWithFinishChunk)
{
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::stream({TestUtil::fixture("streams/tool_call_reply.sse")}, 0));
    const auto out = stream(request());
    ASSERT_EQ(out.chunks.size(), 2);
    // The call is handed over as one chunk with its complete arguments, and the finish chunk comes
    // after it, so a consumer has the call before it is told to act.
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::toolCall("get_weather", "{\"city\":\"Oslo\"}"));
    EXPECT_EQ(out.chunks[1], ChatStreamChunk::finishToolCalls());
}

TEST_F(ChatCompletionStreamService, RetriesOnceWithoutRejectedThinkingFields)
{
    // The first request gets the 400 and the second the stream. The error text has to name the
    // field, since that is what sets this case apart from the next test, where a 400 is not
    // retried.
    server.routeSequence("POST", "/v1/chat/completions",
                         {FakeHttpServer::Response::json(R"({"error":"unknown field chat_template_kwargs"})", 400),
                          FakeHttpServer::Response::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n"
                                                            "data: [DONE]\n\n"},
                                                           0)});
    const auto out = stream(request(QStringLiteral("qwq-32b")));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(json::parse(server.requests()[0].body.toStdString()).contains("chat_template_kwargs"));
    EXPECT_FALSE(json::parse(server.requests()[1].body.toStdString()).contains("chat_template_kwargs"));
    // The refused first attempt leaves no trace for the consumer: only the text of the second
    // reply comes out.
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::content("ok"));
}

TEST_F(ChatCompletionStreamService, ErrorStatusWithoutThinkingFieldIsOneErrorChunk)
{
    server.route("POST", "/v1/chat/completions",
                 FakeHttpServer::Response::json(R"({"error":{"message":"bad temperature"}})", 400));
    const auto out = stream(request(QStringLiteral("qwq-32b")));
    // The same model sends the thinking field here too, but the error does not mention it, so
    // repeating the request without it would be pointless.
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_TRUE(out.chunks[0].isError());
    EXPECT_TRUE(out.chunks[0].text("error").contains("bad temperature")) << out.chunks[0].values().dump();
}

TEST_F(ChatCompletionStreamService, TransportFailuresFailTheStream)
{
    const struct {
        FakeHttpServer::Response response;
        const char *name;
    } cases[] = {
        {[] {
             auto r =
                 FakeHttpServer::Response::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n"}, 0);
             // Without chunked framing the end of the body is marked only by the closing
             // connection, so the reader sees neither a last chunk nor [DONE].
             r.chunked = false;
             return r;
         }(),
         "connection closed without [DONE] is a normal end"},
        {FakeHttpServer::Response::stream({QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n\n")},
                                          0),
         "malformed UTF-8"},
    };
    // Registering the same method and path again replaces the reply, which lets one server play
    // the cases in turn.
    server.route("POST", "/v1/chat/completions", cases[0].response);
    auto out = stream(request());
    EXPECT_FALSE(out.failure) << cases[0].name;
    server.route("POST", "/v1/chat/completions", cases[1].response);
    out = stream(request());
    // The byte 0xff cannot occur in valid UTF-8, so the reply fails as a whole rather than
    // yielding a chunk with a replacement character.
    ASSERT_TRUE(out.failure) << cases[1].name;
    EXPECT_TRUE(out.failure->startsWith("Error during chat completion: "));

    // With nobody listening any more the connection itself fails, and that failure carries the
    // same prefix as a bad body.
    server.close();
    out = stream(request());
    ASSERT_TRUE(out.failure);
    EXPECT_TRUE(out.failure->startsWith("Error during chat completion: "));
    // Failed streams must release their clients just as completed ones do.
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
}

// A fast server can hand over a whole reply in one read. Every buffered event
// passes through the chain of generators without waiting on the network; the
// reader must not nest one stack frame per event (a long reply overflowed the
// stack that way).
TEST_F(ChatCompletionStreamService, AReplyBufferedWholeIsReadWithoutDeepeningTheStack)
{
    // Large enough that even a small stack frame per event would exhaust a usual stack: at 100
    // bytes each, 200000 nested frames would already take 20 MB.
    constexpr int kEvents = 200000;
    QByteArray body;
    // One event is 47 bytes long, so 48 per event leaves room for the closing [DONE] line and the
    // buffer never has to grow.
    body.reserve(kEvents * 48);
    for (int i = 0; i < kEvents; ++i)
        body += "data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n";
    body += "data: [DONE]\n\n";
    // A single piece without delay keeps the reader supplied from its buffer, which is the
    // situation that could nest.
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream({body}, 0));
    const auto out = stream(request());
    ASSERT_FALSE(out.failure) << out.failure->toStdString();
    EXPECT_EQ(out.chunks.size(), kEvents);
}

TEST_F(ChatCompletionStreamService, CancelAllActiveStreamsEndsAStreamThatWaits)
{
    auto r = FakeHttpServer::Response::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\n", "late"}, 0);
    // Holds back the second piece far longer than the test is willing to wait, so only the
    // cancellation can end the stream in time.
    r.pieces[1].delayMs = 10000;
    server.route("POST", "/v1/chat/completions", r);
    // Stop shortly after the first chunk, while the stream waits for the next bytes.
    const auto readUntilStopped = [this]() -> QCoro::Task<CompletionOutcome> {
        CompletionOutcome out;
        auto chunks = service.streamChatCompletion(request());
        try {
            auto it = co_await chunks.begin();
            while (it != chunks.end()) {
                out.chunks.append(*it);
                // The timer can fire only once the coroutine is suspended in the next step and the
                // event loop runs. The call is static and captures nothing, so a timer that fires
                // after the coroutine has ended touches no dead object.
                QTimer::singleShot(50, [] { LMStudioService::cancelAllActiveStreams(); });
                co_await ++it;
            }
        } catch (const ChatCompletionsStream::Error &e) {
            out.failure = e.message();
        }
        co_return out;
    };
    QElapsedTimer clock;
    clock.start();
    // The lambda has a name and outlives this call, which its coroutine needs: it reaches the
    // fixture through the closure while it is suspended.
    const auto out = TestUtil::await(readUntilStopped());
    // Well below the 10 s delay of the second piece, yet with ample room for a slow machine.
    EXPECT_LT(clock.elapsed(), 5000);
    // Cancelling shows up as a failure, so a consumer can tell a stopped reply from a complete
    // one, and the chunk already read is kept.
    ASSERT_TRUE(out.failure);
    EXPECT_EQ(out.chunks.size(), 1);
}

TEST_F(ChatCompletionStreamService, OneShotCompletion)
{
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(R"({"choices":[{"message":{
        "content":"Title","reasoning_content":"  why  "},"finish_reason":"stop"}],
        "usage":{"prompt_tokens":5,"completion_tokens":1,"total_tokens":6}})"));
    ChatCompletionSettings settings;
    settings.selectedModel = QStringLiteral("m");
    const auto result = TestUtil::await(service.getChatCompletion(
        server.baseUrlString(), {ChatMessage{.content = QStringLiteral("Hi"), .role = QStringLiteral("user")}},
        settings));
    EXPECT_EQ(result.content, "Title");
    // Reasoning text is passed on unchanged, with its surrounding spaces.
    EXPECT_EQ(result.reasoning, QStringLiteral("  why  "));
    EXPECT_EQ(result.usage, (TokenUsage{5, 1, 6}));
    EXPECT_EQ(result.finishReason, QStringLiteral("stop"));
    const json body = json::parse(server.lastRequest().body.toStdString());
    EXPECT_EQ(body["stream"], false);
}

TEST_F(ChatCompletionStreamService, OneShotFailuresAndTimeOut)
{
    ChatCompletionSettings settings;
    settings.selectedModel = QStringLiteral("m");
    // Failures are caught inside the coroutine: an exception must not escape TestUtil::await.
    const auto attempt = [&](int timeoutMs) -> QCoro::Task<QString> {
        try {
            // The empty message list is not refused in advance here; the errors expected below
            // come from what the server answers.
            co_await service.getChatCompletion(server.baseUrlString(), {}, settings, std::nullopt, timeoutMs);
        } catch (const ChatCompletionsStream::Error &e) {
            co_return e.message();
        }
        // An empty text stands for success, so a call that unexpectedly succeeds fails the
        // comparisons below.
        co_return QString();
    };
    const auto failureOf = [&](int timeoutMs = LMStudioService::kOneShotTimeoutMs) {
        return TestUtil::await(attempt(timeoutMs));
    };
    // Status 200 alone is not enough: a reply without choices has nothing to return and counts as
    // a failure.
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::json(R"({"choices":[]})"));
    EXPECT_EQ(failureOf(), "Error during chat completion: Exception: No response from model");
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::withStatus(500, "x"));
    EXPECT_EQ(failureOf(), "Error during chat completion: Exception: Failed to get chat completion: 500");
    auto hang = FakeHttpServer::Response::json("{}");
    // The request is accepted but never answered, so only the caller's time-out can end it.
    hang.hang = true;
    server.route("POST", "/v1/chat/completions", hang);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(failureOf(300).startsWith("Error during chat completion: "));
    // Ten times the 300 ms limit, which tolerates a busy machine but still shows that the given
    // limit was used.
    EXPECT_LT(clock.elapsed(), 3000);
}
