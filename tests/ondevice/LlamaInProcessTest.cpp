// llama.cpp inside the process with the tiny random-weight model: a reply
// streams to its token limit, a cancel stops it mid-reply, and the model can be
// unloaded and loaded again.
#include "models/ChatStreamChunk.h"
#include "services/ondevice/engine/LlamaRuntime.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceFllamaEndpoint.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "support/ChunkText.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcoroasyncgenerator.h>

namespace
{

class LlamaInProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (LlamaServerPeer::modelPath().isEmpty()) GTEST_SKIP() << "the tiny model is missing (scripts/test-peers.sh)";
        model.id = QStringLiteral("tiny");
        model.displayName = QStringLiteral("Tiny");
        model.ready = true;
        model.localPath = LlamaServerPeer::modelPath();
    }

    static OnDeviceFllamaEndpoint::Params params(int maxTokens)
    {
        OnDeviceFllamaEndpoint::Params p;
        p.maxTokens = maxTokens;
        p.messages = {{QStringLiteral("Be brief."), QStringLiteral("system")},
                      {QStringLiteral("Tell me a story."), QStringLiteral("user")}};
        p.temperature = 0.8;
        return p;
    }

    // Reads the reply; `stopAfter` pieces in, the endpoint is cancelled.
    static QCoro::Task<QStringList> read(OnDeviceFllamaEndpoint &endpoint, OnDeviceFllamaEndpoint::Params p,
                                         int stopAfter = -1)
    {
        QStringList pieces;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = endpoint.streamChat(std::move(p));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            pieces.append((*it).text("content"));
            if (pieces.size() == stopAfter) endpoint.cancel();
            co_await ++it;
        }
        co_return pieces;
    }

    static QCoro::Task<bool> readOneAndLeave(OnDeviceFllamaEndpoint &endpoint, OnDeviceFllamaEndpoint::Params p)
    {
        QCoro::AsyncGenerator<ChatStreamChunk> stream = endpoint.streamChat(std::move(p));
        auto it = co_await stream.begin();
        co_return it != stream.end();
    }

    OnDeviceModel model;
};

TEST_F(LlamaInProcessTest, StreamsCancelsUnloadsAndLoadsAgain)
{
    OnDeviceFllamaEndpoint first(model);
    EXPECT_EQ(first.id(), QStringLiteral("fllama:tiny"));
    const QStringList reply = TestUtil::await(read(first, params(24)));
    // Random weights: what it says does not matter, only that it streams and
    // stops at the limit (one piece per token at most).
    ASSERT_FALSE(reply.isEmpty());
    EXPECT_LE(reply.size(), 24);
    EXPECT_TRUE(LlamaRuntime::instance().isLoaded());
    first.cancel(); // nothing runs: nothing happens
    first.cancel();

    // A cancel three pieces in ends the reply there.
    OnDeviceFllamaEndpoint second(model);
    const QStringList stopped = TestUtil::await(read(second, params(400), 3));
    EXPECT_EQ(stopped.size(), 3);

    TestUtil::await(LlamaRuntime::instance().unload());
    EXPECT_FALSE(LlamaRuntime::instance().isLoaded());

    OnDeviceFllamaEndpoint third(model);
    const QStringList again = TestUtil::await(read(third, params(8)));
    EXPECT_FALSE(again.isEmpty());
    EXPECT_TRUE(LlamaRuntime::instance().isLoaded());
}

TEST_F(LlamaInProcessTest, AReaderThatStopsListeningStopsTheGeneration)
{
    OnDeviceFllamaEndpoint endpoint(model);
    // A reply of 100000 tokens left after its first piece.
    EXPECT_TRUE(TestUtil::await(readOneAndLeave(endpoint, params(100000))));
    // The worker is free again: the next reply starts and ends.
    OnDeviceFllamaEndpoint next(model);
    EXPECT_FALSE(TestUtil::await(read(next, params(4))).isEmpty());
}

TEST_F(LlamaInProcessTest, MissingModelsFailWithASentence)
{
    const struct {
        std::optional<QString> path;
        QString error;
    } cases[] = {
        {std::nullopt, QStringLiteral("On-device model \"Tiny\" is not downloaded.")},
        {QStringLiteral("/nonexistent/tiny.gguf"),
         QStringLiteral("Model file missing on disk: /nonexistent/tiny.gguf")},
    };
    for (const auto &c : cases) {
        OnDeviceModel m = model;
        m.localPath = c.path;
        OnDeviceFllamaEndpoint endpoint(m);
        const QString failure = TestUtil::await(TestUtil::catchFailure(read(endpoint, params(4))));
        EXPECT_EQ(failure, c.error);
    }
}

TEST_F(LlamaInProcessTest, TheTemplateOfAFileIsReadOnce)
{
    const int before = OnDeviceFllamaEndpoint::templateReadsForTesting();
    for (int i = 0; i < 2; ++i) {
        OnDeviceFllamaEndpoint endpoint(model);
        TestUtil::await(read(endpoint, params(2)));
    }
    EXPECT_LE(OnDeviceFllamaEndpoint::templateReadsForTesting() - before, 1);
}

// The tiny model's own template, run by the Jinja engine, writes the ChatML
// prompt llama.cpp wrote for it.
TEST_F(LlamaInProcessTest, TheModelsTemplateIsRunAsJinja)
{
    const QString own = LlamaRuntime::readChatTemplate(*model.localPath);
    ASSERT_TRUE(own.contains(QLatin1String("{%")));
    const QList<LlamaRuntime::Message> chat = {{QStringLiteral("system"), QStringLiteral("Be brief.")},
                                               {QStringLiteral("user"), QStringLiteral("Hi")},
                                               {QStringLiteral("assistant"), QStringLiteral("Hello!")},
                                               {QStringLiteral("user"), QStringLiteral("Tell me a story.")}};
    const QString chatMl = QStringLiteral("<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nHi<|im_end|>\n"
                                          "<|im_start|>assistant\nHello!<|im_end|>\n<|im_start|>user\nTell me a "
                                          "story.<|im_end|>\n<|im_start|>assistant\n");
    EXPECT_EQ(LlamaRuntime::renderChatTemplate(own, chat, QStringLiteral("<s>"), QStringLiteral("</s>")), chatMl);
    // What the engine cannot run, and a bare family name, are left to llama.cpp.
    EXPECT_FALSE(LlamaRuntime::renderChatTemplate(QStringLiteral("{% for m in messages %}{{ m.role "), chat, {}, {}));
    EXPECT_FALSE(LlamaRuntime::renderChatTemplate(QStringLiteral("chatml"), chat, {}, {}));

    OnDeviceFllamaEndpoint endpoint(model);
    ASSERT_FALSE(TestUtil::await(read(endpoint, params(2))).isEmpty());
    EXPECT_EQ(LlamaRuntime::instance().lastPromptForTesting(),
              QStringLiteral("<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nTell me a "
                             "story.<|im_end|>\n<|im_start|>assistant\n"));
}

// Thinking switched off reaches the prompt: the tiny model's template with the
// switch that reasoning models' templates carry writes an empty think block
// when the chat's reasoning is off, and none when it is on.
TEST_F(LlamaInProcessTest, ThinkingOffTakesEffectInTheTemplate)
{
    QString switchable = LlamaRuntime::readChatTemplate(*model.localPath);
    const QString opening = QStringLiteral("{{ '<|im_start|>assistant\\n' }}");
    ASSERT_TRUE(switchable.contains(opening)) << switchable.toStdString();
    switchable.replace(opening, opening + QStringLiteral("{% if enable_thinking is defined and enable_thinking is "
                                                         "false %}{{ '<think>\\n\\n</think>\\n\\n' }}{% endif %}"));
    // Its own file path, so no other test meets the changed template.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("switchable.gguf"));
    ASSERT_TRUE(QFile::link(*model.localPath, path));
    OnDeviceFllamaEndpoint::setTemplateForTesting(path, switchable);
    OnDeviceModel thinker = model;
    thinker.id = QStringLiteral("tiny-thinker");
    thinker.localPath = path;
    OnDeviceModelFiles::setLookup([thinker](const QString &) { return std::optional<OnDeviceModel>(thinker); });
    struct ResetLookup {
        ~ResetLookup() { OnDeviceModelFiles::setLookup({}); }
    } resetLookup;

    const auto promptWith = [&](const QString &reasoning) {
        AppSettings settings;
        settings.activeProviderKind = QStringLiteral("onDeviceGguf");
        settings.selectedLocalModelId = thinker.id;
        settings.maxTokens = 2;
        settings.reasoning = reasoning;
        TestUtil::await(contentTextOf(OnDeviceLLMService::instance().streamChat(
            {}, OnDeviceChatSettings::of(settings), std::nullopt, QStringLiteral("Tell me a story."), std::nullopt)));
        return LlamaRuntime::instance().lastPromptForTesting();
    };
    const QString off = promptWith(QStringLiteral("off"));
    EXPECT_TRUE(off.endsWith(QStringLiteral("<|im_start|>user\nTell me a story.<|im_end|>\n<|im_start|>assistant\n"
                                            "<think>\n\n</think>\n\n")))
        << off.toStdString();
    const QString on = promptWith(QStringLiteral("on"));
    EXPECT_TRUE(on.endsWith(QStringLiteral("<|im_start|>user\nTell me a story.<|im_end|>\n<|im_start|>assistant\n")))
        << on.toStdString();
}

} // namespace
