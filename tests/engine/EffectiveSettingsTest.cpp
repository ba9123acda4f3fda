/*
 * Checks how the settings used for a reply are put together from layers: the global settings, a
 * parameter preset stored per provider and model, the parameters of a persona, the open chat's own
 * map, transcripts and the expression instruction. Most tests open a chat with a given map, call
 * provider.effectiveSettings().apply(...) and look at the AppSettings it returns, which is
 * separate from the settings passed in. The fixture gives the layers different values, so a result
 * shows which layer won. The last tests call the helpers for expression tags, cloud providers and
 * the last used model directly.
 */
#include "ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatRules.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "support/TestUtil.h"
#include "utils/ExpressionTags.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

using json = nlohmann::ordered_json;

namespace
{

// Builds a persona with neither sprites nor custom parameters; tests that need those set them on
// the result. The id doubles as the name.
SystemPrompt persona(const QString &id, const QString &content)
{
    SystemPrompt p;
    p.id = id;
    p.name = id;
    p.content = content;
    return p;
}

// GoogleTest builds a new fixture object for each test, so a test may change global, db or
// provider without affecting the next one.
class EffectiveSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // directory that could not be created.
        ASSERT_TRUE(dir.isValid());
        // The storage root is moved to the temporary directory before any chat is created. Root
        // and database connection are reached through static calls, so they are not tied to this
        // object and TearDown has to deal with both again.
        AppPaths::setRootForTesting(dir.path());
        DatabaseService::closeForTesting();
        provider.setDatabaseService(&db);

        global.activeProviderKind = QStringLiteral("lmStudio");
        global.selectedModel = QStringLiteral("m1");
        global.selectedLocalModelId = QStringLiteral("local-1");
        // Three temperatures tell the layers apart: 0.8 is the global value, 0.3 comes from the
        // preset and 1.4 from persona p1.
        global.temperature = 0.8;
        global.systemPrompt = QStringLiteral("global prompt");
        ParamPreset preset;
        preset.temperature = 0.3;
        preset.maxTokens = 999;
        // The key is the provider kind, "::" and the model id. It matches the provider and model
        // selected above, so this preset applies until a chat picks another model.
        global.modelParamPresets.insert(QStringLiteral("lmStudio::m1"), preset);
        SystemPrompt tuned = persona(QStringLiteral("p1"), QStringLiteral("You are P1."));
        // Only p1 brings parameters of its own, and of these only the temperature is set. p2 below
        // has none, so it can change the prompt without touching the sampler values.
        tuned.useCustomParams = true;
        ParamPreset custom;
        custom.temperature = 1.4;
        tuned.customParams = custom;
        global.savedSystemPrompts =
            QList<SystemPrompt>{tuned, persona(QStringLiteral("p2"), QStringLiteral("You are P2."))};
        // Both plug-ins start enabled, so a case that switches one off shows a real change. The
        // order matters too: a case below reads them by index, 0 for search and 1 for code.
        global.integratedMcps = QList<IntegratedMcpConfig>{{.name = QStringLiteral("search"), .enabled = true},
                                                           {.name = QStringLiteral("code"), .enabled = true}};
    }
    void TearDown() override
    {
        // Closes the database while its directory still exists; the QTemporaryDir member removes
        // the directory only when the fixture object is destroyed, after TearDown.
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(QString());
    }

    // Opens a chat whose settings map is exactly the given one.
    void openChat(const json &map)
    {
        // A new conversation for every call keeps keys of an earlier case out of the next one. It
        // has to exist first, because updateChatSettings names no conversation and works on the
        // open one.
        TestUtil::await(provider.createNewConversation());
        TestUtil::await(provider.updateChatSettings(map));
    }

    // Members are destroyed in reverse order: provider first, then db, to which it holds a
    // pointer, and the directory last. Keep this order of declaration.
    QTemporaryDir dir;
    DatabaseService db;
    ChatProvider provider;
    AppSettings global;
};

// Without a chat there is no override map, yet the preset and the globally selected persona still
// count.
TEST_F(EffectiveSettingsTest, NoOpenChatStillGetsPresetAndPersonaParameters)
{
    AppSettings effective = provider.effectiveSettings().apply(global);
    EXPECT_EQ(effective.temperature, 0.3);
    EXPECT_EQ(effective.maxTokens, 999);

    global.selectedSystemPromptId = QStringLiteral("p1");
    effective = provider.effectiveSettings().apply(global);
    EXPECT_EQ(effective.temperature, 1.4); // the persona's own parameters come after the preset
    // A persona selected globally adds its parameters but not its text. Compare the chat-bound
    // case in LayerTable, where the prompt becomes "You are P1.".
    EXPECT_EQ(effective.systemPrompt, QStringLiteral("global prompt"));
}

// One chat map and a check of the outcome. The check is a function because each case looks at
// different fields.
struct LayerCase {
    const char *name;
    json chat;
    std::function<void(const AppSettings &)> check;
};

TEST_F(EffectiveSettingsTest, LayerTable)
{
    // In these braces a list of pairs that start with a string becomes a JSON object, and other
    // lists become arrays. {{"temperature", 0.1}} is thus an object with one key, while {"fs"} is
    // an array with one entry.
    const std::vector<LayerCase> cases = {
        {"customisation keys only skip the override layer",
         {{"chatBackground", "/bg.png"}},
         [](const AppSettings &s) {
             // 0.3 and not 0.8: a chat with a map but no override keys still gets the preset of
             // the global model.
             EXPECT_EQ(s.temperature, 0.3);
             EXPECT_EQ(s.systemPrompt, QStringLiteral("global prompt"));
         }},
        {"chat sampler overrides win over the preset",
         {{"temperature", 0.1}, {"maxTokens", 64.9}},
         [](const AppSettings &s) {
             EXPECT_EQ(s.temperature, 0.1);
             // A fractional count is cut, not rounded: 64.9 gives 64, which replaces the preset's
             // 999.
             EXPECT_EQ(s.maxTokens, 64);
         }},
        {"mistyped sampler values are ignored",
         {{"temperature", "hot"}, {"topK", true}},
         [](const AppSettings &s) { EXPECT_EQ(s.temperature, 0.3); }},
        {"reasoningEnabled null turns reasoning on",
         {{"reasoningEnabled", nullptr}},
         [](const AppSettings &s) { EXPECT_EQ(s.reasoning, QStringLiteral("on")); }},
        {"reasoningEnabled false turns it off",
         {{"reasoningEnabled", false}},
         [](const AppSettings &s) { EXPECT_EQ(s.reasoning, QStringLiteral("off")); }},
        {"on-device model goes to the local model id",
         {{"providerKind", "onDeviceMlx"}, {"model", "mlx-7b"}},
         [](const AppSettings &s) {
             EXPECT_EQ(s.activeProviderKind, QStringLiteral("onDeviceMlx"));
             // The provider kind decides which field takes the chat's "model" value. For an
             // on-device kind it is the local model id, and the selected network model stays m1.
             EXPECT_EQ(s.selectedLocalModelId, QStringLiteral("mlx-7b"));
             EXPECT_EQ(s.selectedModel, QStringLiteral("m1"));
         }},
        {"network model goes to the selected model",
         {{"providerKind", "lmStudio"}, {"model", "qwen"}},
         [](const AppSettings &s) {
             EXPECT_EQ(s.selectedModel, QStringLiteral("qwen"));
             EXPECT_EQ(s.selectedLocalModelId, QStringLiteral("local-1"));
             // The preset is looked up with the chat's model, not the global one. The key would be
             // lmStudio::qwen, so the 0.3 stored for m1 must not show and the global 0.8 remains.
             EXPECT_EQ(s.temperature, 0.8); // no preset stored for qwen
         }},
        {"own system prompt without persona",
         {{"systemPrompt", "Be brief."}},
         [](const AppSettings &s) {
             EXPECT_EQ(s.systemPrompt, QStringLiteral("Be brief."));
             // A prompt typed for the chat replaces the global prompt and leaves no persona
             // selected, so no persona parameters can follow from it.
             EXPECT_FALSE(s.selectedSystemPromptId);
             EXPECT_EQ(s.temperature, 0.3); // no persona parameters
         }},
        {"bound persona supplies the prompt and its parameters",
         {{"systemPromptId", "p1"}},
         [](const AppSettings &s) {
             EXPECT_EQ(s.systemPrompt, QStringLiteral("You are P1."));
             EXPECT_EQ(s.selectedSystemPromptId, QStringLiteral("p1"));
             // The persona's 1.4 wins over the preset's 0.3, as it does for a globally selected
             // persona, but here the persona's text replaces the global prompt as well.
             EXPECT_EQ(s.temperature, 1.4);
         }},
        {"unknown persona falls back to the chat's own prompt",
         {{"systemPromptId", "gone"}, {"systemPrompt", "Mine."}},
         [](const AppSettings &s) { EXPECT_EQ(s.systemPrompt, QStringLiteral("Mine.")); }},
        {"tool switches",
         {{"enableToolUse", true}, {"enableWebSearch", "yes"}, {"activeMcpServerLabels", {"fs"}}},
         [](const AppSettings &s) {
             EXPECT_TRUE(s.enableToolUse);
             EXPECT_EQ(s.activeMcpServerLabels, QStringList{QStringLiteral("fs")});
         }},
        {"activeIntegratedNames null disables every plug-in",
         {{"activeIntegratedNames", nullptr}},
         [](const AppSettings &s) {
             // The list is optional, so it is checked before it is dereferenced. ASSERT returns
             // from this lambda only, and the loop goes on with the next case.
             ASSERT_TRUE(s.integratedMcps);
             // The plug-ins stay in the list and are only marked as disabled.
             for (const IntegratedMcpConfig &c : *s.integratedMcps)
                 EXPECT_FALSE(c.enabled) << c.name.toStdString();
         }},
        {"activeIntegratedNames names the enabled ones",
         {{"activeIntegratedNames", {"code"}}},
         [](const AppSettings &s) {
             ASSERT_TRUE(s.integratedMcps);
             // "search" is not named in the chat's list, so it goes from enabled to disabled,
             // while "code" keeps its place and stays on.
             EXPECT_FALSE(s.integratedMcps->at(0).enabled);
             EXPECT_TRUE(s.integratedMcps->at(1).enabled);
         }},
        {"one transcript joins the system prompt",
         {{"transcriptions", {{{"jobId", "j"}, {"title", "Memo"}, {"plainText", "hello"}}}}},
         [](const AppSettings &s) {
             // The transcript is appended after a blank line and the prompt is kept. With a single
             // transcript the title "Memo" does not appear in the text.
             EXPECT_EQ(s.systemPrompt, QStringLiteral("global prompt\n\nThe user uploaded an audio file that was "
                                                      "transcribed on-device. Use the transcript below when answering "
                                                      "follow-up questions:\n\nhello"));
         }},
        {"two transcripts are numbered",
         {{"transcriptions", {{{"title", "A"}, {"plainText", "one"}}, {{"title", " "}, {"plainText", "two"}}}}},
         [](const AppSettings &s) {
             // From two transcripts on, the text gives their number and each gets a heading. The
             // title of the second is a blank, so its position supplies the name: "Transcript 2:
             // Transcript 2". Only the end is compared, since the global prompt stands before it.
             EXPECT_TRUE(s.systemPrompt.endsWith(
                 QStringLiteral("The user has 2 on-device audio transcriptions in this chat. Use all of them when "
                                "answering follow-up questions:\n\n--- Transcript 1: A ---\none\n\n--- Transcript 2: "
                                "Transcript 2 ---\ntwo\n")));
         }},
    };
    for (const LayerCase &c : cases) {
        SCOPED_TRACE(c.name);
        openChat(c.chat);
        // The map must be in place before this call, because effectiveSettings() takes the chat
        // from the provider and only the global settings are passed in.
        c.check(provider.effectiveSettings().apply(global));
    }
}

// The instruction a persona with sprites for joy and sadness adds to its prompt.
const QString kJoySadnessInstruction =
    QStringLiteral("\n\n[EXPRESSION_INSTRUCTION] Start each reply with a hidden tag [EXPRESSION: label] naming your "
                   "current facial expression, using exactly one of: joy, neutral, sadness. Then write the reply. "
                   "Never mention or explain the tag.");

// Unlike LayerCase, this compares the same two results each time, so expected values are enough.
struct ExpressionCase {
    const char *name;
    json chat;                                    // the open chat's map; null: no chat open
    std::function<void(AppSettings &)> setGlobal; // changes to the global settings
    // The expected labels; nullopt means that no expressions are offered at all, which is not the
    // same as a list holding only neutral.
    std::optional<QStringList> labels;
    QString systemPrompt;
};

// Follows a persona's sprites to the two places they affect: the labels in the settings and the
// instruction at the end of the prompt. Both must appear together, except where the prompt already
// carries the instruction.
TEST_F(EffectiveSettingsTest, ExpressionLabelLayer)
{
    SystemPrompt sprites = persona(QStringLiteral("p3"), QStringLiteral("You are P3."));
    // Keys in another order than the label list, one of them not a label.
    sprites.expressionSprites = SystemPrompt::SpriteMap{{QStringLiteral("sadness"), QStringLiteral("/s.png")},
                                                        {QStringLiteral("Joy2"), QStringLiteral("/x.png")},
                                                        {QStringLiteral("joy"), QStringLiteral("/j.png")}};
    // The map has an entry, but its key is no known label. That still yields neutral, whereas the
    // map of p5, present but empty, yields nothing.
    SystemPrompt oddKeys = persona(QStringLiteral("p4"), QStringLiteral("You are P4."));
    oddKeys.expressionSprites = SystemPrompt::SpriteMap{{QStringLiteral("custom"), QStringLiteral("/c.png")}};
    SystemPrompt emptySprites = persona(QStringLiteral("p5"), QStringLiteral("You are P5."));
    emptySprites.expressionSprites = SystemPrompt::SpriteMap{};
    // The persona's own text already contains the marker, so the labels are set but the prompt
    // must stay as it is.
    SystemPrompt marked = persona(QStringLiteral("p6"), QStringLiteral("x [EXPRESSION_INSTRUCTION]"));
    marked.expressionSprites = sprites.expressionSprites;
    *global.savedSystemPrompts << sprites << oddKeys << emptySprites << marked;
    // Neutral is expected although no sprite has that key, and "Joy2" is dropped. The order is
    // that of the label list, not the order in which the sprites were written.
    const QStringList joySadness{QStringLiteral("joy"), QStringLiteral("neutral"), QStringLiteral("sadness")};

    const std::vector<ExpressionCase> cases = {
        {"chat persona with sprites gets labels and the instruction",
         {{"systemPromptId", "p3"}},
         nullptr,
         joySadness,
         QStringLiteral("You are P3.") + kJoySadnessInstruction},
        {"global persona with sprites, no chat open", json(),
         [](AppSettings &g) { g.selectedSystemPromptId = QStringLiteral("p3"); }, joySadness,
         QStringLiteral("global prompt") + kJoySadnessInstruction},
        {"sprite mode off offers nothing",
         {{"systemPromptId", "p3"}},
         [](AppSettings &g) { g.expressionSpriteMode = QStringLiteral("off"); },
         std::nullopt,
         QStringLiteral("You are P3.")},
        {"sprites under no known label still offer neutral",
         {{"systemPromptId", "p4"}},
         nullptr,
         QStringList{QStringLiteral("neutral")},
         QStringLiteral("You are P4.\n\n[EXPRESSION_INSTRUCTION] Start each reply with a hidden tag [EXPRESSION: "
                        "label] naming your current facial expression, using exactly one of: neutral. Then write "
                        "the reply. Never mention or explain the tag.")},
        {"empty sprite map offers nothing",
         {{"systemPromptId", "p5"}},
         nullptr,
         std::nullopt,
         QStringLiteral("You are P5.")},
        {"persona without sprites clears labels left in the settings",
         {{"systemPromptId", "p2"}},
         [](AppSettings &g) { g.expressionLabels = QStringList{QStringLiteral("joy")}; },
         std::nullopt,
         QStringLiteral("You are P2.")},
        {"chat prompt without persona drops the global persona's labels",
         {{"systemPrompt", "Mine."}},
         [](AppSettings &g) { g.selectedSystemPromptId = QStringLiteral("p3"); },
         std::nullopt,
         QStringLiteral("Mine.")},
        {"a prompt that already carries the instruction is not extended",
         {{"systemPromptId", "p6"}},
         nullptr,
         joySadness,
         QStringLiteral("x [EXPRESSION_INSTRUCTION]")},
    };
    for (const ExpressionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so a persona or sprite mode set by one case cannot reach
        // the next.
        AppSettings g = global;
        // Cases without global changes hold nullptr here, and calling an empty std::function would
        // throw.
        if (c.setGlobal) c.setGlobal(g);
        // Closes the chat of the previous case. Otherwise the case without a chat would still see
        // the one bound to p3 and get "You are P3." in place of the global prompt.
        provider.openChat().setConversation(std::nullopt);
        if (!c.chat.is_null()) openChat(c.chat);
        const AppSettings effective = provider.effectiveSettings().apply(g);
        // The comparison covers nullopt as well, so labels already in the settings must be removed
        // when the persona in use has no sprites, not merely left alone.
        EXPECT_EQ(effective.expressionLabels, c.labels);
        EXPECT_EQ(effective.systemPrompt, c.systemPrompt);
    }
}

// Exercises the tag helpers without a chat: adding the instruction, adding it again, and turning
// sprites into labels.
TEST_F(EffectiveSettingsTest, ExpressionInstructionIsAddedOnce)
{
    const QStringList labels{QStringLiteral("joy"), QStringLiteral("neutral")};
    // The two leading line breaks belong to the instruction itself, so they are there even with no
    // prompt in front.
    const QString once = ExpressionTags::applyExpressionInstructionToSystem(QString(), labels);
    EXPECT_EQ(once,
              QStringLiteral("\n\n[EXPRESSION_INSTRUCTION] Start each reply with a hidden tag [EXPRESSION: label] "
                             "naming your current facial expression, using exactly one of: joy, neutral. Then "
                             "write the reply. Never mention or explain the tag."));
    // Applying the helper to its own result changes nothing, so a prompt that passes through twice
    // does not grow.
    EXPECT_EQ(ExpressionTags::applyExpressionInstructionToSystem(once, labels), once);
    EXPECT_EQ(ExpressionTags::applyExpressionInstructionToSystem(QStringLiteral("p"), QStringList()),
              QStringLiteral("p"));
    EXPECT_EQ(ExpressionTags::applyExpressionInstructionToSystem(QStringLiteral("p"), std::nullopt),
              QStringLiteral("p"));
    EXPECT_TRUE(ExpressionTags::expressionLabelsForSprites(std::nullopt).isEmpty());
    // Keys are matched by exact case: "Joy" is not "joy" and falls out. The other two match,
    // neutral joins them, and the result follows the label list.
    EXPECT_EQ(ExpressionTags::expressionLabelsForSprites(
                  SystemPrompt::SpriteMap{{QStringLiteral("Joy"), QStringLiteral("/j.png")},
                                          {QStringLiteral("surprise"), QStringLiteral("/s.png")},
                                          {QStringLiteral("admiration"), QStringLiteral("/a.png")}}),
              (QStringList{QStringLiteral("admiration"), QStringLiteral("neutral"), QStringLiteral("surprise")}));
    // Pins the size of the label list, so adding or removing a label fails here.
    EXPECT_EQ(ExpressionTags::labels().size(), 28);
}

TEST_F(EffectiveSettingsTest, EmptySystemPromptWithOneTranscriptStartsWithTwoLineBreaks)
{
    global.systemPrompt.clear();
    // A single transcript can also be stored under this key as plain text, and it gets the same
    // introduction as one in the "transcriptions" list.
    openChat({{"transcriptionPlainText", "words"}});
    // The blank line before the transcript is kept even when no prompt precedes it.
    EXPECT_TRUE(
        provider.effectiveSettings().apply(global).systemPrompt.startsWith(QStringLiteral("\n\nThe user uploaded")));
}

// The last argument of patchForCloudProvider decides whose model wins: true keeps the model
// already in the settings, false takes the provider's.
TEST_F(EffectiveSettingsTest, PerChatModelSurvivesCloudRouting)
{
    CloudApiProvider cloud;
    cloud.id = QStringLiteral("or");
    cloud.type = CloudApiType::openRouter;
    cloud.apiKey = QStringLiteral("  sk-123  ");
    cloud.selectedModel = QStringLiteral("provider-model");
    AppSettings base = global;
    base.selectedModel = QStringLiteral("chat-model");
    // Set only so that the patched copy can be seen to drop it.
    base.cfAccessClientId = QStringLiteral("cf");
    const AppSettings kept = ChatEffectiveSettings::patchForCloudProvider(base, cloud, true);
    EXPECT_EQ(kept.selectedModel, QStringLiteral("chat-model"));
    EXPECT_EQ(kept.activeProviderKind, QStringLiteral("cloud"));
    // The spaces around the stored key are trimmed before it becomes the token.
    EXPECT_EQ(kept.apiToken, QStringLiteral("sk-123"));
    EXPECT_FALSE(kept.cfAccessClientId);
    const AppSettings providers = ChatEffectiveSettings::patchForCloudProvider(base, cloud, false);
    EXPECT_EQ(providers.selectedModel, QStringLiteral("provider-model"));
    cloud.type = CloudApiType::ollama;
    cloud.apiKey.clear();
    const AppSettings local = ChatEffectiveSettings::patchForCloudProvider(base, cloud, false);
    // The type sets the provider kind: openRouter gives "cloud", while ollama has a kind of its
    // own. With the key cleared, the token stays unset.
    EXPECT_EQ(local.activeProviderKind, QStringLiteral("ollama"));
    EXPECT_FALSE(local.apiToken);
}

TEST_F(EffectiveSettingsTest, OverrideKeysAndLastUsedModel)
{
    const json map = {{"isDraft", true}};
    // Without a model name the map comes back as it was, with no "lastUsedModel" key added.
    EXPECT_EQ(ChatRules::withLastUsedModel(map, QString()), map);
    EXPECT_EQ(ChatRules::withLastUsedModel(map, QStringLiteral("m"))["lastUsedModel"], "m");
}

} // namespace
