/*
 * Tests how preset keys are formed from provider kind, provider id and model, and how layers of
 * settings are merged. The key tests compare built strings, including pairs of ids that would
 * collide if they were simply joined. The overlay table sends one global settings record through a
 * model preset, a persona and a per-chat map, in that order, and reads back the merged copy. The
 * last test applies a single preset by itself and turns the result into a preset again.
 */
#include "models/ParamPresetKey.h"
#include "models/ParamPresetResolver.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(ParamPresetKey, BuildsKeysAsTheRulesSay)
{
    EXPECT_EQ(ParamPresetKey::build(u"lmStudio"_s, u"qwen3-8b"_s), u"lmStudio::qwen3-8b"_s);
    EXPECT_EQ(ParamPresetKey::build(u"cloud"_s, u"gpt-4o"_s, u"p1"_s), u"cloud::p1::gpt-4o"_s);
    EXPECT_EQ(ParamPresetKey::build(u" cloud "_s, u" gpt-4o "_s, u"  "_s), u"cloud::gpt-4o"_s);
    // The provider id p1 is dropped for lmStudio, while cloud and ollama place it between kind and
    // model.
    EXPECT_EQ(ParamPresetKey::build(u"lmStudio"_s, u"m"_s, u"p1"_s), u"lmStudio::m"_s);
    EXPECT_EQ(ParamPresetKey::build(u""_s, u"m"_s), u"lmStudio::m"_s);
    // A model that is blank after trimming gives no key, the same as an absent one.
    EXPECT_FALSE(ParamPresetKey::build(u"lmStudio"_s, u"  "_s).has_value());
    EXPECT_FALSE(ParamPresetKey::build(u"lmStudio"_s, std::nullopt).has_value());
    // Ordinary ids with single colons and slashes stay as they are.
    EXPECT_EQ(ParamPresetKey::build(u"ollama"_s, u"qwen3:8b"_s, u"o1"_s), u"ollama::o1::qwen3:8b"_s);
}

TEST(ParamPresetKey, SeparatorInsideAnIdCannotForgeAnotherProviderModelPair)
{
    // Joined without escaping, both calls would give cloud::p1::gpt-4o, and the two models would
    // share one preset.
    const auto forged = ParamPresetKey::build(u"cloud"_s, u"p1::gpt-4o"_s);
    const auto real = ParamPresetKey::build(u"cloud"_s, u"gpt-4o"_s, u"p1"_s);
    EXPECT_NE(forged, real);
    // A lone colon at the edge of an id matters too: joined raw, both sides would read
    // cloud::p:::b.
    EXPECT_NE(ParamPresetKey::build(u"cloud"_s, u"b"_s, u"p:"_s), ParamPresetKey::build(u"cloud"_s, u":b"_s, u"p"_s));
    // The escape text itself has to be escaped, or an id that already contains %3A%3A would meet
    // the one with real colons.
    EXPECT_NE(ParamPresetKey::build(u"lmStudio"_s, u"a%3A%3Ab"_s), ParamPresetKey::build(u"lmStudio"_s, u"a::b"_s));
}

TEST(ParamPresetKey, OnDeviceKindsUseTheLocalModel)
{
    AppSettings s;
    s.activeProviderKind = u"onDeviceMlx"_s;
    // Both model fields are filled, so the key shows which one was read.
    s.selectedModel = u"server-model"_s;
    s.selectedLocalModelId = u"local-model"_s;
    EXPECT_EQ(ParamPresetKey::fromSettings(s, std::nullopt), u"onDeviceMlx::local-model"_s);
}

namespace
{
ParamPreset presetWith(double temperature, qint64 maxTokens, const char *reasoning = "off")
{
    ParamPreset p;
    p.temperature = temperature;
    p.maxTokens = maxTokens;
    p.reasoning = QString::fromLatin1(reasoning);
    return p;
}

SystemPrompt personaWith(std::optional<ParamPreset> params, bool use)
{
    SystemPrompt p;
    p.id = u"p"_s;
    p.useCustomParams = use;
    p.customParams = std::move(params);
    return p;
}
} // namespace

struct LayerCase {
    const char *name;
    bool modelPreset;
    std::optional<SystemPrompt> persona;
    QVariantMap chat;
    double temperature;
    qint64 maxTokens;
    const char *reasoning;
};

class OverlayLayers : public ::testing::TestWithParam<LayerCase>
{
};

TEST_P(OverlayLayers, LaterLayersWin)
{
    const auto &c = GetParam();
    SCOPED_TRACE(c.name);
    AppSettings global;
    global.temperature = 0.5;
    global.maxTokens = 100;
    // The preset is stored under the very key handed to overlay below; with another key this layer
    // would not be found.
    if (c.modelPreset) global.modelParamPresets.insert(u"lmStudio::m"_s, presetWith(0.6, 200, "high"));
    const AppSettings out = ParamPresetResolver::overlay(global, u"lmStudio::m"_s, c.persona, c.chat);
    EXPECT_DOUBLE_EQ(out.temperature, c.temperature);
    EXPECT_EQ(out.maxTokens, c.maxTokens);
    EXPECT_EQ(out.reasoning, QString::fromLatin1(c.reasoning));
    EXPECT_EQ(out.modelParamPresets, global.modelParamPresets);
}

// Each row gives the expected temperature, token limit and reasoning. In "chat overrides" the
// chat's 0.1 beats the persona's 0.9, and 55.9 is cut to 55, not rounded. A null in the chat map
// depends on its field: a null temperature keeps 0.6 from the model preset, but a null
// reasoningEnabled turns reasoning on.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlayLayers,
    ::testing::Values(
        LayerCase{"global only", false, std::nullopt, {}, 0.5, 100, "off"},
        LayerCase{"model preset", true, std::nullopt, {}, 0.6, 200, "high"},
        LayerCase{"persona replaces all values", true, personaWith(presetWith(0.8, 2048), true), {}, 0.8, 2048, "off"},
        LayerCase{"persona switch off", true, personaWith(presetWith(0.9, 300), false), {}, 0.6, 200, "high"},
        LayerCase{"persona without params", true, personaWith(std::nullopt, true), {}, 0.6, 200, "high"},
        LayerCase{"chat overrides", true, personaWith(presetWith(0.9, 300), true),
                  QVariantMap{{u"temperature"_s, 0.1}, {u"maxTokens"_s, 55.9}, {u"reasoningEnabled"_s, true}}, 0.1, 55,
                  "on"},
        LayerCase{"chat null keeps lower layer", true, std::nullopt,
                  QVariantMap{{u"temperature"_s, QVariant()}, {u"reasoningEnabled"_s, false}}, 0.6, 200, "off"},
        LayerCase{"chat null reasoning means on", false, std::nullopt, QVariantMap{{u"reasoningEnabled"_s, QVariant()}},
                  0.5, 100, "on"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(ParamPresetApply, LoadLengthFollowsContextWindowAndOptionalsAreTakenAsTheyAre)
{
    AppSettings s;
    s.loadNumExperts = 8;
    ParamPreset p;
    p.contextWindow = 8192;
    // The unset load length is filled from the context window, 8192, whereas the unset expert
    // count clears the 8 already in the settings.
    p.loadContextLength = std::nullopt;
    p.loadNumExperts = std::nullopt;
    const AppSettings out = ParamPresetResolver::applyTo(p, s);
    EXPECT_EQ(out.loadContextLength, 8192);
    EXPECT_FALSE(out.loadNumExperts.has_value());
    EXPECT_EQ(ParamPresetResolver::fromSettings(out).contextWindow, 8192);
}
