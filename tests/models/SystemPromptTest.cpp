/*
 * Covers reading, writing, classifying and copying system prompts. A helper adds one key to a
 * minimal valid object, so each case isolates one reader. Many optional fields are read leniently:
 * a value of the wrong type leaves the field empty or at its default instead of raising an error.
 * Whether a prompt counts as a persona then follows from which optional fields are present. The
 * copy test works on a prompt built directly, so that it can set related avatar fields together.
 */
#include "models/SystemPrompt.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// Holds just the keys a prompt cannot do without; the tests for defaults and for persona status
// rely on nothing optional being added here.
Json required()
{
    return Json::parse(R"({"id": "p", "name": "n", "content": "c",
                          "createdAt": "2024-01-01T00:00:00.000", "updatedAt": "2024-01-01T00:00:00.000"})");
}

// Passing null stores the key with a null value, which is a different input from leaving the key
// out.
SystemPrompt readWith(const char *key, const Json &value)
{
    Json json = required();
    json[key] = value;
    return SystemPrompt::fromJson(json);
}

TEST(SystemPrompt, RequiredKeysAloneGiveAPlainPrompt)
{
    const SystemPrompt p = SystemPrompt::fromJson(required());
    EXPECT_TRUE(p.shareMemories);
    EXPECT_EQ(p.memoryWriteScope, MemoryScope::global);
    EXPECT_FALSE(p.useCustomParams);
    EXPECT_FALSE(p.isPersona());
    EXPECT_EQ(p.boundModelsDisplay(), u"All models");
    const Json written = p.toJson();
    // The keys are collected in document order, so the comparison fails on a moved key as well as
    // on a missing or extra one.
    std::vector<std::string> keys;
    for (const auto &item : written.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "content", "boundModelIds", "createdAt", "updatedAt",
                                              "shareMemories", "memoryWriteScope", "useCustomParams"}));
    // Unlike the other absent optional fields, the model list is written as an explicit null.
    EXPECT_TRUE(written["boundModelIds"].is_null());
    EXPECT_EQ(written["memoryWriteScope"], "global");
}

TEST(SystemPrompt, ColourReader)
{
    // Each input is JSON text, so the inner quotes decide whether the reader sees a string or a
    // number. Strings may carry outer blanks, a sign and a 0x prefix in either case: "-0x10" gives
    // -16. Blanks between digits, a prefix without digits, other types and 1e30, which is beyond
    // 64 bits, all give no colour and do not throw.
    const std::pair<const char *, std::optional<qint64>> cases[] = {
        {"4294901760", 4294901760},
        {"-12.9", -12},
        {R"("  0xFF00FF00 ")", 0xFF00FF00},
        {R"("0XFF")", 255},
        {R"("-0x10")", -16},
        {R"("+42")", 42},
        {R"("4278190335")", 4278190335},
        {R"("red")", std::nullopt},
        {R"("12 34")", std::nullopt},
        {R"("0x")", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[1]", std::nullopt},
        {"1e30", std::nullopt},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(readWith("color", Json::parse(value)).color, expected) << value;
}

TEST(SystemPrompt, TrimmedTextReaders)
{
    // Trimming comes before the check for emptiness, so a text of blanks counts as absent.
    EXPECT_FALSE(readWith("greeting", "   ").greeting);
    EXPECT_EQ(readWith("greeting", "  Ahoy!\n").greeting, u"Ahoy!");
    EXPECT_FALSE(readWith("greeting", 5).greeting);
    EXPECT_FALSE(readWith("elevenLabsVoiceId", Json::array()).elevenLabsVoiceId);
    EXPECT_EQ(readWith("comfyUiWorkflowPath", " /w.json ").comfyUiWorkflowPath, u"/w.json");
    // Texts read strictly keep their blanks.
    EXPECT_EQ(readWith("avatarPath", " /a.png").avatarPath, u" /a.png");
}

TEST(SystemPrompt, SpritesReader)
{
    // The three entries fail for different reasons: a blank name, a null path and a blank path.
    // With nothing left the field is absent, not an empty map, and so does not make the prompt a
    // persona.
    const SystemPrompt blanks =
        readWith("expressionSprites", Json::parse(R"({" ": "/a.png", "joy": null, "sad": "  "})"));
    EXPECT_FALSE(blanks.expressionSprites);
    EXPECT_FALSE(blanks.hasExpressionSprites());
    EXPECT_FALSE(blanks.isPersona());

    // Names are trimmed, so "joy" and " joy " become the same key and the later entry wins, giving
    // /j2.png. The number 7 is kept as the text "7".
    const SystemPrompt p =
        readWith("expressionSprites", Json::parse(R"({"joy": "/j1.png", "neutral": 7, " joy ": " /j2.png "})"));
    const SystemPrompt::SpriteMap expected{{u"joy"_qs, u"/j2.png"_qs}, {u"neutral"_qs, u"7"_qs}};
    EXPECT_EQ(p.expressionSprites, expected);
    EXPECT_TRUE(p.isPersona());
    EXPECT_FALSE(readWith("expressionSprites", "joy").expressionSprites);
}

TEST(SystemPrompt, AlternateGreetingsKeepNonBlankEntriesUntrimmed)
{
    // Blanks are used only to decide whether an entry is dropped; a kept entry is stored
    // untrimmed. Unlike a sprite path, a null here becomes the text "null".
    const SystemPrompt p = readWith("alternateGreetings", Json::parse(R"(["  hi  ", " ", 3, null])"));
    EXPECT_EQ(p.alternateGreetings, (QStringList{u"  hi  "_qs, u"3"_qs, u"null"_qs}));
    EXPECT_EQ(readWith("alternateGreetings", Json::array()).alternateGreetings, QStringList{});
    // An empty list is left out when writing, so reading and writing back does not keep the empty
    // array.
    EXPECT_FALSE(readWith("alternateGreetings", Json::array()).toJson().contains("alternateGreetings"));
}

TEST(SystemPrompt, MemoryScopeAndCustomParamsReaders)
{
    // Names are matched exactly, and anything else falls back to global, including "Private" with
    // a capital letter.
    const std::pair<Json, MemoryScope> scopes[] = {
        {"private", MemoryScope::private_}, {"lore", MemoryScope::lore}, {"Private", MemoryScope::global},
        {nullptr, MemoryScope::global},     {1, MemoryScope::global},
    };
    for (const auto &[wire, scope] : scopes)
        EXPECT_EQ(readWith("memoryWriteScope", wire).memoryWriteScope, scope) << wire.dump();

    EXPECT_FALSE(readWith("customParams", "fast").customParams);
    EXPECT_FALSE(readWith("customParams", Json::array()).customParams);
    // An empty object is still a preset, one with all defaults, whereas a text or an array gives
    // none.
    EXPECT_EQ(readWith("customParams", Json::object()).customParams, ParamPreset{});
}

TEST(SystemPrompt, WhatMakesAPersona)
{
    // Presence is what counts, not content: even an empty avatarPath makes a persona. Each case
    // adds a single key to a prompt that is not a persona by itself.
    const std::pair<const char *, Json> persona[] = {
        {"greeting", "Hi"}, {"avatarPath", ""}, {"color", 1}, {"kokoroSpeed", 1.0}, {"grokVoiceId", "ara"},
    };
    for (const auto &[key, value] : persona)
        EXPECT_TRUE(readWith(key, value).isPersona()) << key;
    // These fields can be set without turning a prompt into a persona, including the palette
    // colour, although color does so above.
    const std::pair<const char *, Json> notPersona[] = {
        {"palettePrimary", 1}, {"defaultCloudProviderId", "x"},       {"alternateGreetings", Json::array({"hi"})},
        {"imageGenSeed", 7},   {"boundModelIds", Json::array({"m"})},
    };
    for (const auto &[key, value] : notPersona)
        EXPECT_FALSE(readWith(key, value).isPersona()) << key;
}

TEST(SystemPrompt, BoundModelsDisplay)
{
    // A single model is shown by the part after its last slash, several by their count, and an
    // empty list reads the same as no list.
    EXPECT_EQ(readWith("boundModelIds", Json::array({"org/family/model-7b"})).boundModelsDisplay(), u"model-7b");
    EXPECT_EQ(readWith("boundModelIds", Json::array({"plain"})).boundModelsDisplay(), u"plain");
    EXPECT_EQ(readWith("boundModelIds", Json::array({"a", "b", "c"})).boundModelsDisplay(), u"3 models");
    EXPECT_EQ(readWith("boundModelIds", Json::array()).boundModelsDisplay(), u"All models");
}

TEST(SystemPrompt, CopyWithClearFlagsAndTime)
{
    // The avatar, focus and palette fields are all filled, so that a clear flag which misses one
    // of them is noticed.
    const SystemPrompt full = SystemPrompt{.id = u"p"_qs,
                                           .name = u"n"_qs,
                                           .content = u"c"_qs,
                                           .avatarPath = u"/a.png"_qs,
                                           .avatarFocusX = 0.1,
                                           .avatarFocusY = 0.2,
                                           .avatarFocusScale = 1.5,
                                           .palettePrimary = 1,
                                           .paletteSecondary = 2,
                                           .color = 3,
                                           .customParams = ParamPreset{}};

    // The clear flag beats the new path given in the same call and also removes the focus and
    // palette values that belong to the picture. The prompt's own colour is separate and stays.
    const SystemPrompt noAvatar = full.copyWith({.avatarPath = u"/b.png"_qs, .clearAvatar = true});
    EXPECT_FALSE(noAvatar.avatarPath || noAvatar.avatarFocusX || noAvatar.avatarFocusY || noAvatar.avatarFocusScale ||
                 noAvatar.palettePrimary || noAvatar.paletteSecondary);
    EXPECT_EQ(noAvatar.color, 3);

    // Clearing the focus is the narrower operation: the picture and its palette remain.
    const SystemPrompt noFocus = full.copyWith({.clearAvatarFocus = true});
    EXPECT_FALSE(noFocus.avatarFocusX || noFocus.avatarFocusY || noFocus.avatarFocusScale);
    EXPECT_EQ(noFocus.avatarPath, u"/a.png");
    EXPECT_EQ(noFocus.palettePrimary, 1);

    // customParams: left out keeps, an explicit empty value removes, a clear flag wins.
    EXPECT_TRUE(full.copyWith({}).customParams);
    EXPECT_FALSE(full.copyWith({.customParams = std::optional<ParamPreset>()}).customParams);
    EXPECT_FALSE(full.copyWith({.customParams = ParamPreset{}, .clearCustomParams = true}).customParams);

    // Taken before the copy, so the new update time can be compared without knowing its exact
    // value. A copy stamps the current time unless one is passed in, and the creation time is
    // carried over.
    const Timestamp before = Timestamp::now();
    const SystemPrompt touched = full.copyWith({.name = u"m"_qs});
    EXPECT_GE(touched.updatedAt, before);
    EXPECT_EQ(touched.createdAt, full.createdAt);
    const Timestamp given = Timestamp::fromMillisecondsSinceEpoch(42);
    EXPECT_EQ(full.copyWith({.updatedAt = given}).updatedAt, given);
}

} // namespace
