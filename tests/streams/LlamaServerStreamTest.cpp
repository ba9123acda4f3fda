// Real replies from llama.cpp's server (tiny random model) through our
// OpenAI chat-completions client.
#include "models/ChatStreamChunk.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/ChatCompletionsStream.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;

namespace
{

// The two tests that break off a long reply depend on both numbers. The full reply has to outlast
// the wait, or a server that went on generating would also turn idle in time and the tests would
// prove nothing.
constexpr qint64 kLongReplyTokens = 8000;
constexpr int kIdleWithinMs = 5000;

// The suite shares one server, because starting it is slow work, while gtest builds a fresh
// fixture object, and so a fresh network manager and service, for each test.
class LlamaServerStream : public ::testing::Test
{
protected:
    // A failed start is not reported here. SetUp looks at it before each test body runs.
    static void SetUpTestSuite() { s_peer.start(); }
    static void TearDownTestSuite() { s_peer.stop(); }
    void SetUp() override
    {
        // The skip comes first, so a machine without the server skips these tests instead of
        // failing on the assertion below.
        if (!LlamaServerPeer::isAvailable()) {
            GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        }
        ASSERT_TRUE(s_peer.isRunning()) << s_peer.startError().toStdString();
    }

    ChatCompletionsStream::Hooks hooks()
    {
        ChatCompletionsStream::Hooks h;
        const QUrl url(s_peer->baseUrl().toString() + QStringLiteral("/v1/chat/completions"));
        // The url is captured by value because it is a local of hooks(). The reply is posted
        // through m_nam of this fixture, so the stream must not outlive the test.
        h.send = [this, url](const QByteArray &body) {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            request.setRawHeader("Accept", "text/event-stream");
            return m_nam.post(request, body);
        };
        return h;
    }

    // Builds the request by hand, so that a test can ask for usage, and passes through hooks()
    // without the service.
    static QByteArray body(int maxTokens, bool withUsage = false)
    {
        json b{{"model", s_peer->modelAlias().toStdString()},
               {"messages", json::array({json{{"role", "user"}, {"content", "Say something."}}})},
               {"temperature", 0.7},
               {"max_tokens", maxTokens},
               {"top_p", 0.9},
               {"stream", true},
               {"repeat_penalty", 1.1}};
        if (withUsage) {
            b["stream_options"] = json{{"include_usage", true}};
        }
        return QByteArray::fromStdString(b.dump());
    }

    // Takes the generator by value, so the coroutine owns it and lets go of the stream when it is
    // destroyed. The default limit of -1 only moves away from 0, which means reading to the end.
    // With a limit of 3 the iterator still advances after the third append, so a fourth chunk is
    // awaited and then dropped.
    static QCoro::Task<QList<ChatStreamChunk>> collect(QCoro::AsyncGenerator<ChatStreamChunk> stream, int limit = -1)
    {
        QList<ChatStreamChunk> out;
        auto it = co_await stream.begin();
        while (it != stream.end() && limit != 0) {
            out.append(*it);
            --limit;
            co_await ++it;
        }
        co_return out;
    }

    static ChatCompletionRequest serviceRequest(const LlamaServerPeer &peer, qint64 maxTokens, const QString &model)
    {
        ChatCompletionRequest r;
        r.baseUrl = peer.baseUrl().toString();
        r.settings.selectedModel = model;
        r.settings.maxTokens = maxTokens;
        r.messages = QList<ChatMessage>{
            ChatMessage{.content = QStringLiteral("Say something."), .role = QStringLiteral("user")}};
        return r;
    }

    // Asks the server itself whether it is still generating, as the client's own state cannot show
    // that.
    static bool waitUntilSlotsIdle(const LlamaServerPeer &peer, int timeoutMs)
    {
        QNetworkAccessManager nam;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(peer.baseUrl().toString() + "/slots"))));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            // Exceptions are off, so a reply that is not JSON gives a discarded value, fails
            // is_array() and leads to another poll. An empty array counts as idle.
            const auto slots = json::parse(reply->readAll().toStdString(), nullptr, false);
            if (slots.is_array() && std::none_of(slots.begin(), slots.end(),
                                                 [](const json &slot) { return slot.value("is_processing", false); })) {
                return true;
            }
            // qWait keeps the event loop running, so pending network work, such as an abort, goes
            // on between polls.
            QTest::qWait(20);
        }
        return false;
    }

    QNetworkAccessManager m_nam;
    LMStudioService m_service;
    static inline SuiteLlamaServerPeer s_peer;
};

QString joinedContent(const QList<ChatStreamChunk> &chunks)
{
    QString text;
    for (const auto &c : chunks) {
        // Chunks may lack content, the usage chunk for one, and these are passed over.
        if (c.has("content")) {
            text += c.text("content");
        }
    }
    return text;
}

} // namespace

TEST_F(LlamaServerStream, PlainCompletionWithUsage)
{
    ChatCompletionSettings settings;
    settings.selectedModel = s_peer->modelAlias();
    settings.maxTokens = 6;
    const auto result = TestUtil::await(m_service.getChatCompletion(
        s_peer->baseUrl().toString(), {ChatMessage{.content = QStringLiteral("Hi"), .role = QStringLiteral("user")}},
        settings));
    EXPECT_FALSE(result.content.isEmpty());
    // "length" says the token limit ended the reply, so the completion count below must be exactly
    // the 6 that were asked for.
    EXPECT_EQ(result.finishReason, QStringLiteral("length"));
    ASSERT_TRUE(result.usage);
    EXPECT_EQ(result.usage->completion_tokens, 6);
    EXPECT_GT(result.usage->prompt_tokens, 0);
}

TEST_F(LlamaServerStream, StreamsARealReply)
{
    const auto chunks =
        TestUtil::await(collect(m_service.streamChatCompletion(serviceRequest(*s_peer, 24, s_peer->modelAlias()))));
    ASSERT_FALSE(chunks.isEmpty());
    for (const auto &c : chunks) {
        // A failure can arrive as an ordinary chunk instead of an exception, so each one is
        // checked.
        EXPECT_FALSE(c.isError()) << c.text("error").toStdString();
    }
    EXPECT_FALSE(joinedContent(chunks).isEmpty());
}

// Our request leaves "stream_options" out, so usage in a stream is read here
// from a request that asks for it.
TEST_F(LlamaServerStream, ReadsTheUsageChunk)
{
    ChatCompletionsStream::Request request{.body = body(8, true)};
    const auto chunks = TestUtil::await(collect(ChatCompletionsStream::run(request, hooks())));
    ASSERT_FALSE(chunks.isEmpty());
    const auto &last = chunks.last();
    // This has to stop the test on failure, since the lines below index into "usage".
    ASSERT_TRUE(last.usageIsTokenUsage()) << last.values().dump();
    const auto &usage = last.values()["usage"];
    EXPECT_GT(usage["prompt_tokens"].get<int>(), 0);
    EXPECT_GT(usage["completion_tokens"].get<int>(), 0);
    // The model may end its reply before the limit, hence at most 8 and not exactly 8.
    EXPECT_LE(usage["completion_tokens"].get<int>(), 8);
    EXPECT_EQ(usage["total_tokens"].get<int>(),
              usage["prompt_tokens"].get<int>() + usage["completion_tokens"].get<int>());
}

TEST_F(LlamaServerStream, LeavingTheStreamAbortsTheRequestAtOnce)
{
    // A full reply of kLongReplyTokens keeps the server busy for far longer than
    // kIdleWithinMs, even on an idle machine; a reply cut short frees its slot
    // well within it, even on a loaded one.
    const auto chunks = TestUtil::await(
        collect(m_service.streamChatCompletion(serviceRequest(*s_peer, kLongReplyTokens, s_peer->modelAlias())), 3));
    EXPECT_EQ(chunks.size(), 3);
    // Checked before any polling, so the client side must already be gone when the await returns.
    EXPECT_EQ(LMStudioService::activeStreamClientCount(), 0);
    EXPECT_TRUE(waitUntilSlotsIdle(*s_peer, kIdleWithinMs)) << "the server kept generating after the stream was left\n"
                                                            << s_peer->output().right(2000).toStdString();
}

TEST_F(LlamaServerStream, CancelAllActiveStreamsStopsTheReply)
{
    // The timer can fire only once await() below runs the event loop, which places the cancel in
    // the middle of the reply.
    QTimer::singleShot(150, [] { LMStudioService::cancelAllActiveStreams(); });
    std::optional<QString> failure;
    int received = 0;
    // The coroutine reads its captures through this lambda object, so it is a named local that
    // outlives the await.
    const auto consume = [&]() -> QCoro::Task<> {
        auto stream = m_service.streamChatCompletion(serviceRequest(*s_peer, kLongReplyTokens, s_peer->modelAlias()));
        try {
            auto it = co_await stream.begin();
            while (it != stream.end()) {
                ++received;
                co_await ++it;
            }
        } catch (const ChatCompletionsStream::Error &e) {
            failure = e.message();
        }
    };
    TestUtil::await(consume());
    // Cancelling reaches the consumer as an exception, unlike leaving the stream early. An empty
    // failure means the reply ran to its end, and it must not be dereferenced below.
    ASSERT_TRUE(failure) << "the stream ended normally after " << received << " chunks";
    EXPECT_TRUE(failure->startsWith("Error during chat completion: "));
    EXPECT_TRUE(waitUntilSlotsIdle(*s_peer, kIdleWithinMs));
}

// In router mode llama-server knows its models by name and refuses others.
TEST(LlamaServerRouter, UnknownModelNameIsAnErrorChunk)
{
    // This test has no fixture, so it repeats the skip and starts a peer of its own in router
    // mode.
    if (!LlamaServerPeer::isAvailable()) {
        GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    }
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.startRouter()) << peer.errorText().toStdString();
    LMStudioService service;
    ChatCompletionRequest r;
    r.baseUrl = peer.baseUrl().toString();
    r.settings.selectedModel = QStringLiteral("no-such-model");
    r.formattedMessages = json::parse(R"([{"role":"user","content":"Hi"}])");
    QList<ChatStreamChunk> chunks;
    const auto consume = [&]() -> QCoro::Task<> {
        auto stream = service.streamChatCompletion(r);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            chunks.append(*it);
            co_await ++it;
        }
    };
    TestUtil::await(consume());
    // The refusal comes as one error chunk, after which the stream ends normally. No exception is
    // expected, so consume() has no try block.
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_TRUE(chunks[0].isError());
    EXPECT_TRUE(chunks[0].text("error").contains("no-such-model")) << chunks[0].values().dump();
}
