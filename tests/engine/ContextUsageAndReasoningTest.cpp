// The context meter's token count and the chat's thinking switch.
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "models/ContextUsage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatReasoningToggle.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Both counts are set, as for a reply whose usage was reported; the text matters when the counts
// are unusable.
ContextUsageMessage counted(qint64 in, qint64 out, const QString &text = QString())
{
    return ContextUsageMessage{.text = text, .inputTokens = in, .outputTokens = out};
}

// Leaves both counts unset, so the message can be measured by its text alone.
ContextUsageMessage plain(const QString &text)
{
    return ContextUsageMessage{.text = text};
}

// A message with usable counts becomes the anchor: its input plus output stands for the
// conversation up to that point. Whatever follows without usable counts is estimated at four units
// per token and added, which marks the total as an estimate.
TEST(ContextUsageCount, ReportedCountsAnchorAndTheRestIsEstimated)
{
    struct Case {
        const char *name;
        std::optional<QString> summary;
        QString draft;
        QList<ContextUsageMessage> messages;
        // Adds to the total when no message has counts. After an anchor it adds nothing: the 400
        // units in the second row would be 100 tokens, but the total is 1200 + 11 + 1 = 1212.
        QString system;
        qint64 total;
        bool estimate;
    };
    // With no counts, 3, 8 and 10 units give 1+2+3 = 6. After 1000+200, an input of 1300 exceeds
    // the running 1200 and restarts at 1300+100. An input of 1100 lies within it, so its growth of
    // 100 and its output of 50 are added, giving 1350. An input of 500 is below the previous 1000
    // and restarts at 600. In the unusable-count row, the texts after the anchor add 1 and 2, and
    // the summary adds nothing.
    const QList<Case> cases = {
        {"no counts anywhere",
         std::nullopt,
         QString(),
         {plain(QStringLiteral("abc")), plain(QString(8, u'x'))},
         QString(10, u's'),
         6,
         true},
        {"one counted reply, a later message and a draft",
         std::nullopt,
         QStringLiteral("abcd"),
         {counted(1000, 200), plain(QString(41, u'x'))},
         QString(400, u's'),
         1212,
         true},
        {"a larger input restarts",
         std::nullopt,
         QString(),
         {counted(1000, 200), counted(1300, 100)},
         QString(),
         1400,
         false},
        {"an input within the running total adds the difference",
         std::nullopt,
         QString(),
         {counted(1000, 200), counted(1100, 50)},
         QString(),
         1350,
         false},
        {"a shrunk input restarts",
         std::nullopt,
         QString(),
         {counted(1000, 200), counted(500, 100)},
         QString(),
         600,
         false},
        {"a negative or half count is estimated after the anchor",
         QStringLiteral("summary!"),
         QString(),
         {counted(1000, 200), counted(-1, 5, QStringLiteral("abcd")),
          ContextUsageMessage{.text = QStringLiteral("abcde"), .inputTokens = 3}},
         QString(),
         1203,
         true},
        {"a summary without counts", QStringLiteral("  12345678  "), QStringLiteral("x"), {}, QString(), 3, true},
        {"a reasoning-only message counts its reasoning",
         std::nullopt,
         QString(),
         {plain(QStringLiteral("<think>abcdefgh</think>"))},
         QString(),
         2,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ContextUsageCount usage = ContextUsage::count(c.summary, c.draft, c.messages, c.system);
        EXPECT_EQ(usage.total(), c.total);
        EXPECT_EQ(usage.isEstimate(), c.estimate);
    }
    // The tags go, but the reasoning stays and is joined to the answer by a line break, so both
    // are counted.
    EXPECT_EQ(ContextUsage::countableText(QStringLiteral("<think>why</think>answer")), QStringLiteral("why\nanswer"));
    // The match is case-sensitive: a capitalised name is not taken as roll and ends up as off.
    EXPECT_EQ(ContextFit::modeFromSetting(QStringLiteral("Roll")), ContextFitMode::off);
}

TEST(ChatReasoningToggleRules, WhenTheSwitchShowsAndWhoMayChangeIt)
{
    // The name goes into both the cloud and the local model field, so a row need not care which of
    // them its provider kind reads.
    const auto settingsOf = [](const QString &kind, const QString &model) {
        AppSettings s;
        s.activeProviderKind = kind;
        s.selectedModel = model;
        s.selectedLocalModelId = model;
        return s;
    };
    CloudApiProvider mistral;
    mistral.id = QStringLiteral("m");
    mistral.type = CloudApiType::mistral;
    CloudApiProvider unsloth;
    unsloth.id = QStringLiteral("u");
    unsloth.type = CloudApiType::unsloth;
    // Mistral is the active provider, so cloud rows without a provider id are judged as Mistral,
    // and so is the row whose id matches neither entry.
    const ChatReasoningToggle::Providers providers{.providers = {mistral, unsloth}, .active = mistral};
    struct Case {
        const char *name;
        AppSettings settings;
        std::optional<QString> providerId;
        bool shows;
        bool controls;
    };
    // canControl is true in every row, including those where the switch is hidden: whether it
    // shows and whether it may be changed are separate answers.
    const QList<Case> cases = {
        {"on-device MLX never shows", settingsOf(QStringLiteral("onDeviceMlx"), QStringLiteral("qwen3-8b")),
         std::nullopt, false, true},
        {"no model, no switch", settingsOf(QStringLiteral("cloud"), QString()), std::nullopt, false, true},
        {"Mistral never shows, even for a reasoning model",
         settingsOf(QStringLiteral("cloud"), QStringLiteral("magistral-medium")), std::nullopt, false, true},
        {"Unsloth always shows", settingsOf(QStringLiteral("unsloth"), QStringLiteral("plain-model")), std::nullopt,
         true, true},
        {"a missing chat provider falls back to the active one",
         settingsOf(QStringLiteral("cloud"), QStringLiteral("magistral")), QStringLiteral("gone"), false, true},
        {"a GGUF model named like a reasoning model",
         settingsOf(QStringLiteral("onDeviceGguf"), QStringLiteral("QwQ-32B")), std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatReasoningToggle::shouldShow({}, c.providerId, {}, c.settings, providers), c.shows);
        EXPECT_EQ(ChatReasoningToggle::canControl(c.providerId, c.settings), c.controls);
    }
    const json chat = {{"x", 1}};
    // The last two flags differ here, so the value is written into the chat. In the next check
    // both are false, and the key is removed instead of being stored as false.
    EXPECT_EQ(ChatReasoningToggle::applyToChatSettings(chat, true, true, false).value("reasoningEnabled", false), true);
    EXPECT_FALSE(ChatReasoningToggle::applyToChatSettings({{"reasoningEnabled", true}}, true, false, false)
                     .contains("reasoningEnabled"));
    EXPECT_TRUE(ChatReasoningToggle::requestTypeSupportsNativeThink(CloudApiType::ollama));
    EXPECT_FALSE(ChatReasoningToggle::requestTypeSupportsThinkingUi(CloudApiType::gemini));
    EXPECT_TRUE(ChatReasoningToggle::requestTypeSupportsThinkingUi(CloudApiType::deepSeek));
}

// Adds nothing to the fixture; the subclass gives these tests a suite name of their own, since
// TEST_F takes it from the class.
class ChatContextUseTest : public ChatProviderFixture
{
protected:
};

TEST_F(ChatContextUseTest, TheSwitchStoresOnlyADifferenceFromTheGlobalDefault)
{
    // The switch is saved in the current chat, so one has to exist before the first toggle.
    TestUtil::await(provider.createNewConversation());
    AppSettings global;
    global.activeProviderKind = QStringLiteral("cloud");
    global.selectedModel = QStringLiteral("m1");
    global.reasoning = QStringLiteral("off");
    EXPECT_EQ(TestUtil::await(provider.reasoningToggle().toggle(global)), true);
    // Reads the row from the database on each call, so the checks see what was saved and not what
    // the provider holds in memory.
    const auto storedChat = [&] { return TestUtil::await(db.getAllConversations()).first().settings.json(); };
    EXPECT_EQ(storedChat().value("reasoningEnabled", false), true);
    // The chat's own value wins over the global "off" when the settings are merged.
    EXPECT_EQ(provider.effectiveSettings().apply(global).reasoning == QLatin1String("off"), false);
    // Toggling back makes the chat equal to the global default, so the key must disappear from the
    // stored settings.
    EXPECT_EQ(TestUtil::await(provider.reasoningToggle().toggle(global)), false);
    EXPECT_FALSE(storedChat().contains("reasoningEnabled"));
}

TEST_F(ChatContextUseTest, ATokenizerCountsWhatWouldOtherwiseBeEstimated)
{
    TestUtil::await(provider.createNewConversation());
    const QString id = provider.currentConversationId();
    TestUtil::await(provider.editing().appendMessagesToCurrent(
        {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Tell me about mountains"), 1),
         message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("They are tall and cold."), 2)}));
    // Makes sure both messages are stored before anything is counted.
    EXPECT_EQ(TestUtil::await(db.getMessagesForConversation(id)).size(), 2);

    // A server without a tokenizer: the estimate stays, marked.
    FakeHttpServer plainServer;
    ASSERT_TRUE(plainServer.listen());
    const ContextUsageCount guessed = TestUtil::await(provider.contextUsage().countWithTokenizer(
        QStringLiteral("draft"), routeToServer(plainServer.baseUrlString(), QStringLiteral("m"))));
    EXPECT_TRUE(guessed.isEstimate());
    // When the tokenizer cannot be used, the total must equal the plain estimate for the same
    // draft.
    EXPECT_EQ(guessed.total(), provider.contextUsage().count(QStringLiteral("draft"), AppSettings()).total());

    // Placed after the fallback checks, so those still run on a machine without a llama server.
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    const ContextUsageCount exact = TestUtil::await(provider.contextUsage().countWithTokenizer(
        QStringLiteral("draft"), routeToServer(peer.baseUrl().toString() + QStringLiteral("/v1"), peer.modelAlias())));
    EXPECT_FALSE(exact.isEstimate());
    // A result that is not an estimate could still be empty, so the counted part must be above
    // zero as well.
    EXPECT_GT(exact.counted, 0);
}

} // namespace
