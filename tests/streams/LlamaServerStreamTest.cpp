// Real replies from llama.cpp's server (tiny random model) through our
// OpenAI chat-completions client.
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"
#include "models/ChatStreamChunk.h"
#include "services/lmstudio/ChatCompletionsStream.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace {

class LlamaServerStream : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!LlamaServerPeer::isAvailable()) {
            return;
        }
        s_peer = new LlamaServerPeer;
        if (!s_peer->start()) {
            s_startError = s_peer->errorText();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (!LlamaServerPeer::isAvailable()) {
            GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        }
        ASSERT_TRUE(s_peer && s_peer->isRunning()) << s_startError.toStdString();
    }

    ChatCompletionsStream::Hooks hooks()
    {
        ChatCompletionsStream::Hooks h;
        const QUrl url(s_peer->baseUrl().toString() + QStringLiteral("/v1/chat/completions"));
        h.send = [this, url](const QByteArray &body) {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            request.setRawHeader("Accept", "text/event-stream");
            return m_nam.post(request, body);
        };
        return h;
    }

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

    QNetworkAccessManager m_nam;
    static LlamaServerPeer *s_peer;
    static QString s_startError;
};

LlamaServerPeer *LlamaServerStream::s_peer = nullptr;
QString LlamaServerStream::s_startError;

QString joinedContent(const QList<ChatStreamChunk> &chunks)
{
    QString text;
    for (const auto &c : chunks) {
        if (c.has("content")) {
            text += c.text("content");
        }
    }
    return text;
}

} // namespace

TEST_F(LlamaServerStream, StreamsARealReply)
{
    ChatCompletionsStream::Request request{.body = body(24)};
    const auto chunks = TestUtil::await(collect(ChatCompletionsStream::run(request, hooks())));
    ASSERT_FALSE(chunks.isEmpty());
    for (const auto &c : chunks) {
        EXPECT_FALSE(c.isError()) << c.text("error").toStdString();
    }
    EXPECT_FALSE(joinedContent(chunks).isEmpty());
}

TEST_F(LlamaServerStream, ReadsTheUsageChunk)
{
    ChatCompletionsStream::Request request{.body = body(8, true)};
    const auto chunks = TestUtil::await(collect(ChatCompletionsStream::run(request, hooks())));
    ASSERT_FALSE(chunks.isEmpty());
    const auto &last = chunks.last();
    ASSERT_TRUE(last.usageIsTokenUsage()) << last.values().dump();
    const auto &usage = last.values()["usage"];
    EXPECT_GT(usage["prompt_tokens"].get<int>(), 0);
    EXPECT_GT(usage["completion_tokens"].get<int>(), 0);
    EXPECT_LE(usage["completion_tokens"].get<int>(), 8);
    EXPECT_EQ(usage["total_tokens"].get<int>(),
              usage["prompt_tokens"].get<int>() + usage["completion_tokens"].get<int>());
}

TEST_F(LlamaServerStream, LeavingTheStreamAbortsTheRequestAtOnce)
{
    QPointer<QNetworkReply> sent;
    auto h = hooks();
    const auto send = h.send;
    h.send = [&sent, send](const QByteArray &b) {
        QNetworkReply *reply = send(b);
        sent = reply;
        return reply;
    };
    bool aborted = false;
    h.finished = [&aborted](QNetworkReply *reply) { aborted = reply->error() == QNetworkReply::OperationCanceledError; };
    // 4000 tokens take the server seconds; a cut-off reply frees its slot at once.
    ChatCompletionsStream::Request request{.body = body(4000)};
    const auto chunks = TestUtil::await(collect(ChatCompletionsStream::run(request, h), 3));
    EXPECT_EQ(chunks.size(), 3);
    EXPECT_TRUE(aborted);

    QNetworkAccessManager nam;
    QElapsedTimer clock;
    clock.start();
    bool idle = false;
    while (!idle && clock.elapsed() < 1500) {
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(s_peer->baseUrl().toString() + "/slots"))));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const auto slots = json::parse(reply->readAll().toStdString(), nullptr, false);
        idle = slots.is_array() && std::none_of(slots.begin(), slots.end(), [](const json &s) {
                   return s.value("is_processing", false);
               });
        if (!idle) {
            QTest::qWait(50);
        }
    }
    EXPECT_TRUE(idle) << "the server kept generating after the stream was left; " << clock.elapsed() << " ms\n" << s_peer->output().right(3000).toStdString();
}
