// The sampler settings of an in-process reply reach llama.cpp, and a prompt kept
// from the reply before leaves nothing of it behind; with the tiny random-weight
// model, what it says does not matter, only which replies agree. Every compared
// reply follows a reply that read the same prompt, so the model reads its prompt
// the same way each time.
#include "services/ondevice/engine/LlamaReplyQueue.h"
#include "services/ondevice/engine/LlamaRuntime.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"
#include "utils/NextSignal.h"

#include <gtest/gtest.h>

#include <QString>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace
{

class LlamaSamplingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (LlamaServerPeer::modelPath().isEmpty()) GTEST_SKIP() << "the tiny model is missing (scripts/test-peers.sh)";
    }

    static LlamaRuntime::Request request(double temperature, std::optional<int> topK, quint32 seed)
    {
        LlamaRuntime::Request r;
        r.modelPath = LlamaServerPeer::modelPath();
        r.messages = {{QStringLiteral("system"), QStringLiteral("Be brief.")},
                      {QStringLiteral("user"), QStringLiteral("Tell me a story.")}};
        r.maxTokens = 16;
        r.temperature = temperature;
        r.topK = topK;
        r.seed = seed;
        return r;
    }

    // The whole reply's text.
    static QCoro::Task<QString> reply(LlamaRuntime::Request r)
    {
        LlamaReplyQueue queue(LlamaRuntime::instance().start(std::move(r)));
        QString text;
        for (;;) {
            if (queue.isEmpty()) co_await NextSignal(&queue, &LlamaReplyQueue::arrived);
            const LlamaReplyQueue::Event event = queue.take();
            text += event.text;
            if (!event.done) continue;
            if (!event.error.isEmpty()) throw std::runtime_error(event.error.toStdString());
            co_return text;
        }
    }
};

TEST_F(LlamaSamplingTest, ATopKOfOneAlwaysDrawsTheBestToken)
{
    TestUtil::await(reply(request(0, std::nullopt, 1)));
    const QString greedy = TestUtil::await(reply(request(0, std::nullopt, 1)));
    ASSERT_FALSE(greedy.isEmpty());
    // A hot temperature over random weights scatters every draw, unless only
    // the best candidate is left to draw from.
    for (const quint32 seed : {1u, 2u, 3u})
        EXPECT_EQ(TestUtil::await(reply(request(1.5, 1, seed))), greedy) << "seed " << seed;
}

TEST_F(LlamaSamplingTest, TheSameSeedDrawsTheSameReply)
{
    TestUtil::await(reply(request(0.8, std::nullopt, 7)));
    const QString first = TestUtil::await(reply(request(0.8, std::nullopt, 7)));
    EXPECT_EQ(TestUtil::await(reply(request(0.8, std::nullopt, 7))), first);
}

TEST_F(LlamaSamplingTest, AChatAfterALongerOneRepliesAsItDidBefore)
{
    const LlamaRuntime::Request shorter = request(0, std::nullopt, 1);
    LlamaRuntime::Request longer = shorter;
    longer.messages.append({QStringLiteral("assistant"), QStringLiteral("Once upon a time.")});
    longer.messages.append({QStringLiteral("user"), QStringLiteral("Go on, with a dragon.")});
    longer.maxTokens = 32;
    TestUtil::await(reply(shorter));
    const QString before = TestUtil::await(reply(shorter));
    ASSERT_FALSE(before.isEmpty());
    // The longer chat starts as the shorter one; its own turns and its reply
    // must not linger in what the shorter chat reads next.
    EXPECT_FALSE(TestUtil::await(reply(longer)).isEmpty());
    EXPECT_EQ(TestUtil::await(reply(shorter)), before);
}

} // namespace
