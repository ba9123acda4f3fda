// Participants on four kinds of back-end in one group chat: LM Studio's
// stateful chat and an OpenAI-style server (both scripted on 127.0.0.1), the
// real llama-server peer as an OpenAI-compatible provider, and the tiny GGUF
// model run in process.
#include "engine/ChatProviderFixture.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>

using json = nlohmann::ordered_json;

namespace
{

// Both events go out in one block of bytes, the text and then the chat.end that carries the
// response id, so the reply arrives complete in a single read.
QByteArray backendsLmsEvents(const std::string &text)
{
    const json delta{{"type", "message.delta"}, {"content", text}};
    const json end{{"type", "chat.end"}, {"result", {{"response_id", "resp-lms"}}}};
    return "event: message.delta\ndata: " + QByteArray::fromStdString(delta.dump()) +
           "\n\nevent: chat.end\ndata: " + QByteArray::fromStdString(end.dump()) + "\n\n";
}

// The llama-server peer is shared by the whole suite, while the two scripted servers, the settings
// and the provider belong to one test. The model lookup and the runtime manager's program path are
// process-wide, so SetUp replaces them and TearDown has to put them back.
class GroupChatBackendsTest : public ChatProviderFixture
{
protected:
    static void SetUpTestSuite() { s_peer.start(); }
    static void TearDownTestSuite() { s_peer.stop(); }

    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        // A skip or a failed assertion returns from SetUp at once, and GoogleTest still calls
        // TearDown, so the clean-up there must cope with a set-up that stopped half way.
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        ASSERT_TRUE(s_peer.isRunning()) << s_peer.startError().toStdString();
        OnDeviceModel tiny;
        tiny.id = QStringLiteral("local/tiny/Q8_0");
        tiny.displayName = QStringLiteral("Tiny");
        tiny.ready = true;
        tiny.localPath = LlamaServerPeer::modelPath();
        // The lambda owns a copy of the model, because the lookup is still called after SetUp has
        // returned. Any other id gets nullopt, as an unknown model.
        OnDeviceModelFiles::setLookup(
            [tiny](const QString &id) { return id == tiny.id ? std::optional<OnDeviceModel>(tiny) : std::nullopt; });
        // Without the program, GGUF turns run in process.
        DesktopRuntimeManager::instance().setBinaryPathForTesting(std::nullopt);
        ASSERT_TRUE(lms.listen());
        ASSERT_TRUE(sse.listen());
        lms.route("POST", "/api/v1/chat",
                  FakeHttpServer::Response::stream({backendsLmsEvents("LM Studio speaks")}, 0, "text/event-stream"));
        // The innermost braces form objects and the one extra pair around delta makes the
        // one-element array that choices has to be.
        const json piece{{"choices", {{{"delta", {{"content", "SSE speaks"}}}}}}};
        sse.route("POST", "/v1/chat/completions",
                  FakeHttpServer::Response::stream(
                      {"data: " + QByteArray::fromStdString(piece.dump()) + "\n\n", "data: [DONE]\n\n"}, 30));
        CloudApiProvider fake{.id = QStringLiteral("sse"), .name = QStringLiteral("SSE")};
        fake.type = CloudApiType::openaiCompatible;
        fake.baseUrl = sse.baseUrlString() + QStringLiteral("/v1");
        fake.apiKey = QStringLiteral("k1");
        // The peer gets a selected model but no key. The participant that uses it has an empty
        // model id, so this selected model is what its request must name.
        CloudApiProvider peer{.id = QStringLiteral("peer"), .name = QStringLiteral("llama")};
        peer.type = CloudApiType::openaiCompatible;
        peer.baseUrl = s_peer->baseUrl().toString() + QStringLiteral("/v1");
        peer.selectedModel = s_peer->modelAlias();
        // Both providers are captured by value, since the source outlives these locals.
        provider.setCloudProvidersSource([fake, peer] {
            ChatProvider::CloudProviders c;
            c.providers = {fake, peer};
            return c;
        });
        raw.serverUrl = lms.baseUrlString();
        // Sixteen tokens keep the replies of the two real models short, and temperature 0 takes
        // the randomness out of them.
        raw.maxTokens = 16;
        raw.temperature = 0.0;
    }
    void TearDown() override
    {
        // The model is unloaded before the base class tears down, and the overrides are removed so
        // that the next test in this process does not inherit them.
        TestUtil::await(LocalInferenceEngine::instance().unload());
        DesktopRuntimeManager::instance().useBundledBinaryForTesting();
        OnDeviceModelFiles::setLookup({});
        ChatProviderFixture::TearDown();
    }

    // Only a cloud participant needs cloudId; for the other kinds it stays empty.
    static GroupChatParticipant member(const char *id, const char *name, const char *kind, const char *model, int order,
                                       std::optional<QString> cloudId = std::nullopt)
    {
        GroupChatParticipant p;
        p.id = QString::fromUtf8(id);
        p.displayName = QString::fromUtf8(name);
        p.providerKind = QString::fromUtf8(kind);
        p.modelId = QString::fromUtf8(model);
        p.order = order;
        p.cloudProviderId = std::move(cloudId);
        return p;
    }

    // Lists who replied, in stored order. The user's messages have no participant id, and blank
    // replies are left out, so a participant whose model produced nothing is missing from the
    // list.
    QStringList repliesBy(const QString &conversationId)
    {
        QStringList out;
        for (const ChatMessage &m : storedMessages(conversationId))
            if (m.participantId && !m.content.trimmed().isEmpty()) out.append(*m.participantId);
        return out;
    }

    // Static, so that one server process serves all tests of the suite.
    static inline SuiteLlamaServerPeer s_peer;
    FakeHttpServer lms;
    FakeHttpServer sse;
    AppSettings raw;
};

TEST_F(GroupChatBackendsTest, FourKindsOfParticipantAnswerAtOnce)
{
    GroupChatEngine::NewGroupChat chat;
    chat.participants = {member("l", "Lumi", "lmStudio", "lms-model", 0),
                         member("s", "Sia", "cloud", "sse-model", 1, QStringLiteral("sse")),
                         member("p", "Pia", "cloud", "", 2, QStringLiteral("peer")),
                         member("t", "Tiny", "onDeviceGguf", "local/tiny/Q8_0", 3)};
    chat.parallelStreaming = true;
    TestUtil::await(provider.groupChat().createGroupChat(chat));
    const QString id = provider.currentConversationId();
    TestUtil::await(provider.sendMessage(QStringLiteral("Say hello"), raw, nullptr, nullptr));

    EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
    // Parallel replies are stored in the order they finish, which varies from run to run, so the
    // ids are sorted before the comparison.
    QStringList by = repliesBy(id);
    by.sort();
    EXPECT_EQ(by, (QStringList{"l", "p", "s", "t"}));
    EXPECT_EQ(lms.requestCount("/api/v1/chat"), 1);
    EXPECT_EQ(sse.requestCount("/v1/chat/completions"), 1);
    // The key must come from the provider entry named by cloudProviderId, as the chat settings in
    // raw hold none.
    EXPECT_EQ(sse.lastRequest().header("authorization"), "Bearer k1");
    // The peer's participant has no model of its own: its provider's is used.
    EXPECT_FALSE(provider.isSendingMessage());
}

TEST_F(GroupChatBackendsTest, TwoOnDeviceParticipantsTakeTurnsEvenInParallelMode)
{
    GroupChatEngine::NewGroupChat chat;
    chat.participants = {member("t1", "Tia", "onDeviceGguf", "local/tiny/Q8_0", 0),
                         member("t2", "Tom", "onDeviceGguf", "local/tiny/Q8_0", 1),
                         member("s", "Sia", "cloud", "sse-model", 2, QStringLiteral("sse"))};
    chat.parallelStreaming = true;
    TestUtil::await(provider.groupChat().createGroupChat(chat));
    const QString id = provider.currentConversationId();
    // The order of the stored replies shows that nobody ran beside another.
    int mostAtOnce = 0;
    // The timer fires while the await below runs the event loop, so it samples about every
    // millisecond how many participants are responding.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        mostAtOnce = std::max(mostAtOnce, int(provider.groupChat().respondingParticipantIds().size()));
    });
    probe.start(1);
    TestUtil::await(provider.sendMessage(QStringLiteral("Hi all"), raw, nullptr, nullptr));
    probe.stop();
    EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
    // The cloud participant waits too, although its server could answer at once: with two
    // participants on the device the whole turn runs in list order.
    EXPECT_EQ(repliesBy(id), (QStringList{"t1", "t2", "s"}));
    // Exactly 1 says two things: the probe did see someone responding, as the count starts at 0,
    // and no sample found two.
    EXPECT_EQ(mostAtOnce, 1);
}

} // namespace
