// A chat turn on a model of this machine, through the chat engine's on-device
// route: the tiny model in process and through the llama-server child; the
// streamed reply is stored like any other.
#include "ChatProviderFixture.h"
#include "providers/ChatProvider.h"
#include "services/ondevice/LocalInferenceEngine.h"
#include "services/ondevice/OnDeviceModelFiles.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTest>

namespace
{

class OnDeviceRouteTest : public ChatProviderFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        OnDeviceModel tiny;
        tiny.id = QStringLiteral("local/tiny/Q8_0");
        tiny.displayName = QStringLiteral("Tiny");
        tiny.ready = true;
        tiny.localPath = LlamaServerPeer::modelPath();
        OnDeviceModelFiles::setLookup(
            [tiny](const QString &id) { return id == tiny.id ? std::optional<OnDeviceModel>(tiny) : std::nullopt; });
        DesktopRuntimeManager &runtime = DesktopRuntimeManager::instance();
        runtime.setPortRangeForTesting(LlamaServerPeer::freeLoopbackPort(), 1);
        // Without the program, GGUF turns run in process.
        if (!GetParam()) runtime.setBinaryPathForTesting(std::nullopt);
    }
    void TearDown() override
    {
        TestUtil::await(LocalInferenceEngine::instance().unload());
        DesktopRuntimeManager::instance().useBundledBinaryForTesting();
        OnDeviceModelFiles::setLookup({});
        ChatProviderFixture::TearDown();
    }
};

TEST_P(OnDeviceRouteTest, AStreamedReplyIsStored)
{
    const bool viaServer = GetParam();
    AppSettings settings;
    settings.activeProviderKind = QStringLiteral("onDeviceGguf");
    settings.selectedLocalModelId = QStringLiteral("local/tiny/Q8_0");
    settings.maxTokens = 24;
    // Greedy: the random test model's text is the same every run. Sampled, it
    // now and then forms what the llama-server child's output parser refuses.
    settings.temperature = 0.0;
    EXPECT_EQ(TestUtil::await(LocalInferenceEngine::instance().willUseSidecar(settings)), viaServer);

    TestUtil::await(provider.createNewConversation());
    const QString id = provider.currentConversationId();
    TestUtil::await(provider.sendMessage(QStringLiteral("Hello there"), settings, nullptr, nullptr));

    EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
    const QList<ChatMessage> rows = TestUtil::await(db.getMessagesForConversation(id));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].role, QStringLiteral("user"));
    EXPECT_EQ(rows[1].role, QStringLiteral("assistant"));
    EXPECT_FALSE(rows[1].content.trimmed().isEmpty());
    EXPECT_EQ(DesktopRuntimeManager::instance().isRunning(), viaServer);
}

INSTANTIATE_TEST_SUITE_P(Routes, OnDeviceRouteTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("LlamaServer") : std::string("InProcess");
                         });

} // namespace
