/*
 * Pins the default values of a parameter preset, how partial JSON falls back to them, and how
 * copies, equality and hashing behave. Reading fills whatever is absent or null from the defaults,
 * so an empty object equals a default-built preset. Copies change only what is named, apart from
 * one linked pair of context fields.
 */
#include "models/ParamPreset.h"

#include <QSet>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QHash>

namespace
{

using Json = nlohmann::ordered_json;

TEST(ParamPreset, EmptyObjectGivesTheDefaultsAndFractionsAreCut)
{
    const ParamPreset p = ParamPreset::fromJson(Json::object());
    EXPECT_EQ(p, ParamPreset{});
    EXPECT_DOUBLE_EQ(p.temperature, 0.8);
    EXPECT_EQ(p.maxTokens, 2048);
    EXPECT_EQ(p.contextWindow, 4096);
    EXPECT_DOUBLE_EQ(p.topP, 0.9);
    EXPECT_EQ(p.topK, 40);
    EXPECT_DOUBLE_EQ(p.minP, 0.05);
    EXPECT_DOUBLE_EQ(p.repeatPenalty, 1.1);
    EXPECT_EQ(p.frequencyPenalty, 0);
    EXPECT_EQ(p.presencePenalty, 0);
    EXPECT_EQ(p.reasoning, u"off");
    EXPECT_EQ(p.verbosity, u"medium");
    EXPECT_EQ(p.contextFitMode, u"off");
    EXPECT_TRUE(p.loadFlashAttention && p.loadOffloadKvCache && p.resizeImageForPhysicalBatch);
    EXPECT_FALSE(p.loadContextLength || p.loadEvalBatchSize || p.loadNumExperts);

    const ParamPreset read =
        ParamPreset::fromJson(Json::parse(R"({"maxTokens": 1000.7, "temperature": 1, "topK": null, "extra": "x"})"));
    // The fraction is dropped, not rounded: 1000.7 gives 1000, where rounding would give 1001.
    EXPECT_EQ(read.maxTokens, 1000);
    EXPECT_EQ(read.temperature, 1.0);
    EXPECT_EQ(read.topK, 40);
}

TEST(ParamPreset, CopyWithRules)
{
    const ParamPreset base{.loadEvalBatchSize = 256, .loadFlashAttention = false, .loadNumExperts = 2};
    const ParamPreset wider = base.copyWith({.contextWindow = 8192});
    EXPECT_EQ(wider.contextWindow, 8192);
    // Setting the context window also sets the load length to the same value, although base has
    // none.
    EXPECT_EQ(wider.loadContextLength, 8192);
    EXPECT_FALSE(base.copyWith({.temperature = 0.1}).loadContextLength);

    // An explicit empty value removes the setting, whereas leaving the field out keeps the 256.
    EXPECT_FALSE(base.copyWith({.loadEvalBatchSize = std::optional<int>()}).loadEvalBatchSize);
    EXPECT_EQ(base.copyWith({}).loadEvalBatchSize, 256);
    EXPECT_FALSE(base.copyWith({.loadNumExperts = std::optional<int>()}).loadNumExperts);
    EXPECT_EQ(base.copyWith({.loadNumExperts = 8}).loadNumExperts, 8);
    // For this flag nullopt means keep: base holds false, and falling back to the default would
    // give true.
    EXPECT_FALSE(base.copyWith({.loadFlashAttention = std::nullopt}).loadFlashAttention);
    EXPECT_EQ(base.copyWith({}), base);
}

TEST(ParamPreset, EqualityAndHashFollowEveryField)
{
    const ParamPreset a;
    const ParamPreset b = a.copyWith({.repeatPenalty = 1.2});
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ParamPreset::fromJson(a.toJson()));
    EXPECT_EQ(qHash(a), qHash(ParamPreset::fromJson(a.toJson())));
    EXPECT_NE(qHash(a), qHash(b));
    // A present 0 must hash differently from an absent value.
    EXPECT_NE(qHash(a), qHash(a.copyWith({.loadNumExperts = 0})));
    QSet<ParamPreset> set{a, b, ParamPreset{}};
    // The default-built preset equals a and collapses into it, leaving a and b.
    EXPECT_EQ(set.size(), 2);
}

} // namespace
