/*
 * Checks how arena contestants, results and runs are written to JSON and read back, and what is
 * worked out from a model's name, size and provider kind. Two helpers build valid maps, one nested
 * in the other, and tests then change or erase a key to see how the reader reacts. The readers
 * forgive unknown words and many absent fields by using defaults, but throw JsonFormatError for a
 * missing id or a value of the wrong type. The tests share no state and need no event loop.
 */
#include "models/LMStudioModel.h"
#include "services/arena/ArenaContestant.h"
#include "services/arena/ArenaContestantResult.h"
#include "services/arena/ArenaPromptSet.h"
#include "services/arena/ArenaRun.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Returns a new map on each call, so a test can edit its copy freely. It has no reasoning flag,
// which lets tests see the default taken from the model name.
json contestantMap()
{
    return json{{"id", "c1"},
                {"displayName", "Qwen 3 8B"},
                {"modelId", "qwen3-8b"},
                {"providerKind", "lmStudio"},
                {"color", 4294901760u}};
}

// The metrics object is empty but has to be there: reading a result without it throws. Fit,
// samples and prompt count are left out so that their defaults can be checked.
json resultMap()
{
    return json{{"contestant", contestantMap()},
                {"sampleAnswer", "An answer"},
                {"status", "done"},
                {"metrics", json::object()}};
}

} // namespace

// Pairs names that should match with near misses, so a looser match would be caught.
TEST(ArenaClassifiers, ReasoningAndVisionFromTheModelName)
{
    struct Case {
        const char *id;
        std::optional<QString> name;
        bool reasoning;
    };
    // Markers have to stand as whole pieces: "qwen3-32b" matches but "qwen30" does not, and "o3"
    // matches while "o1x" does not. The Gemma row shows that the display name counts too, since
    // its id carries no version.
    const Case cases[] = {
        {"qwen3-32b", std::nullopt, true},
        {"qwen2.5-32b", std::nullopt, false},
        {"qwen30", std::nullopt, false},
        {"openai/o3", std::nullopt, true},
        {"llama-o1x", std::nullopt, false},
        {"google/gemma", QStringLiteral("Gemma 4"), true},
        {"deepseek-r1-distill", std::nullopt, true},
        {"llama-3.1-8b", QString(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ArenaContestant::looksLikeReasoningModel(QString::fromLatin1(c.id), c.name), c.reasoning) << c.id;
    }
    EXPECT_TRUE(ArenaContestant::looksLikeVisionModel(QStringLiteral("llama-3.2-11b-vision"), QString()));
    EXPECT_TRUE(ArenaContestant::looksLikeVisionModel(QStringLiteral("foo:vl"), QString()));
    // "vl" counts as a piece of its own, as in "foo:vl", but not as the start of a longer word.
    EXPECT_FALSE(ArenaContestant::looksLikeVisionModel(QStringLiteral("vlad-7b"), QString()));
}

// The size is the number attached to the "b", not the first number in the name: "qwen2.5-1.5b"
// gives 1.5 and "llama-3.1-70b-instruct" gives 70. Capitals and a space before the letter are
// accepted.
TEST(ArenaClassifiers, ParamsFromText)
{
    const std::pair<const char *, std::optional<double>> cases[] = {
        {"", std::nullopt}, {"phi", std::nullopt},        {"qwen3-8b", 8.0},     {"llama-3.1-70b-instruct", 70.0},
        {"gpt-4o", 4.0},    {"mistral-7B-instruct", 7.0}, {"qwen2.5-1.5b", 1.5}, {"model 13 B", 13.0},
    };
    for (const auto &[text, expected] : cases) {
        // Compares optionals, so a name without a size has to give no value at all; a 0 would
        // fail.
        EXPECT_EQ(ArenaContestant::parseParamsB(QString::fromLatin1(text)), expected) << text;
    }
}

// Covers a full round trip, the reasoning flag's default and two kinds of bad input.
TEST(ArenaContestantJson, RoundTripAndReasoningDefault)
{
    ArenaContestant c = ArenaContestant::cloud(QStringLiteral("p1"), QStringLiteral("openai/gpt-4o"),
                                               QStringLiteral("c2"), 0xFF336699u);
    const json map = c.toJson();
    EXPECT_EQ(map["cloudProviderId"], "p1");
    // Absent values are stored in two ways: a missing catalogue model leaves out its key, while a
    // missing quantization is written as null.
    EXPECT_FALSE(map.contains("catalogueModel"));
    EXPECT_TRUE(map["quant"].is_null());
    EXPECT_EQ(ArenaContestant::fromJson(map), c);

    json withoutFlag = contestantMap();
    EXPECT_TRUE(ArenaContestant::fromJson(withoutFlag).isReasoningModel); // qwen3 by its name
    // A stored flag wins over the name, so a saved "false" survives even for a model whose name
    // suggests reasoning.
    withoutFlag["isReasoningModel"] = false;
    EXPECT_FALSE(ArenaContestant::fromJson(withoutFlag).isReasoningModel);

    json badColor = contestantMap();
    badColor["color"] = "red";
    EXPECT_THROW(ArenaContestant::fromJson(badColor), JsonFormatError);
    json noId = contestantMap();
    noId.erase("id");
    EXPECT_THROW(ArenaContestant::fromJson(noId), JsonFormatError);
}

// Builds contestants from three sources and checks the fields each factory works out for itself.
TEST(ArenaContestantFactories, FromLmStudioLocalSpecAndProviders)
{
    LMStudioModel model;
    model.id = QStringLiteral("qwen/qwen3-4b");
    model.quantization = QStringLiteral("Q4_K_M");
    // 1048576 bytes make one MB here, so this is 2.5 x 1024 = 2560 MB, which the summary shows as
    // "2.5 GB".
    model.sizeBytes = qint64(2.5 * 1048576 * 1024);
    model.arch = QStringLiteral("qwen3");
    const ArenaContestant lm = ArenaContestant::fromLmStudio(model, QStringLiteral("a"), 1u);
    EXPECT_EQ(lm.providerKind, QStringLiteral("lmStudio"));
    // The model carries no parameter count of its own; the 4 is read from the "4b" in its id.
    EXPECT_EQ(lm.paramsB, 4.0);
    EXPECT_EQ(lm.sizeMb, 2560);
    EXPECT_EQ(lm.quant, QStringLiteral("Q4_K_M"));
    EXPECT_TRUE(lm.isReasoningModel);
    EXPECT_EQ(lm.modelSummary(), QStringLiteral("4B · Q4_K_M · 2.5 GB"));
    EXPECT_EQ(
        ArenaContestant::fromLmStudio(model, QStringLiteral("a"), 1u, QStringLiteral("parvelDesktop")).providerLabel(),
        QStringLiteral("Parvel Zudu"));

    LocalModelSpec catalogueModel;
    catalogueModel.id = QStringLiteral("tiny");
    catalogueModel.displayName = QStringLiteral("Tiny");
    catalogueModel.sizeMb = 300;
    catalogueModel.paramsB = 0.5;
    catalogueModel.quantization = QString();
    const ArenaContestant local = ArenaContestant::fromCatalogueModel(catalogueModel, QStringLiteral("b"), 2u);
    EXPECT_EQ(local.providerKind, QStringLiteral("onDeviceGguf"));
    EXPECT_TRUE(local.isOnDevice());
    EXPECT_EQ(local.quant, QStringLiteral("MLX"));
    EXPECT_EQ(local.catalogueModel, catalogueModel);
    // Stored under "catalogueModel" and read back the same.
    json written = local.toJson();
    // Asserted first because the next line looks the key up, and operator[] on a non-const map
    // would quietly add a missing one.
    ASSERT_TRUE(written.contains("catalogueModel"));
    EXPECT_EQ(LocalModelSpec::fromJson(written["catalogueModel"]), catalogueModel);
    EXPECT_EQ(ArenaContestant::fromJson(written).catalogueModel, catalogueModel);
    // A null catalogue model is none.
    written["catalogueModel"] = nullptr;
    EXPECT_FALSE(ArenaContestant::fromJson(written).catalogueModel.has_value());

    const ArenaContestant ollama = ArenaContestant::fromLocalServerProvider(
        QStringLiteral("o1"), QStringLiteral("library/llama3.2:3b"), QStringLiteral("ollama"), QStringLiteral("c"), 3u);
    // The "library/" prefix is dropped from the display name but the tag stays. The parameter
    // count comes from the tag "3b", not from the version 3.2.
    EXPECT_EQ(ollama.displayName, QStringLiteral("llama3.2:3b"));
    EXPECT_EQ(ollama.paramsB, 3.0);
    // Only the parameter count is known here, so the summary leaves out the other parts instead of
    // showing blanks.
    EXPECT_EQ(ollama.modelSummary(), QStringLiteral("3B"));
    EXPECT_EQ(ollama.providerLabel(), QStringLiteral("Ollama"));
}

// One contestant is changed step by step, so the order matters: later checks rely on the fields
// set before them.
TEST(ArenaContestantLabels, ProviderParamsAndSize)
{
    ArenaContestant c;
    const std::pair<const char *, const char *> kinds[] = {
        {"onDeviceGguf", "On-device · GGUF"},
        {"onDeviceMlx", "On-device · MLX"},
        {"omlx", "oMLX"},
        {"jan", "JAN AI"},
        {"unsloth", "Unsloth"},
        {"cloud", "Cloud"},
        {"lmStudio", "LM Studio"},
        {"vllm", "vllm"},
    };
    // The last entry, "vllm", has no label of its own and comes back unchanged, which is the
    // fallback for unknown kinds.
    for (const auto &[kind, label] : kinds) {
        c.providerKind = QString::fromLatin1(kind);
        // The labels contain a middle dot, which takes two bytes in UTF-8; reading them as Latin-1
        // would give a different string.
        EXPECT_EQ(c.providerLabel(), QString::fromUtf8(label));
    }
    // With no parameters, quantization or size set yet, the summary falls back to the provider
    // label of the last kind in the loop.
    EXPECT_EQ(c.modelSummary(), QStringLiteral("vllm"));
    c.paramsB = 7.0;
    EXPECT_EQ(c.paramsLabel(), QStringLiteral("7B"));
    // Whole numbers are shown without a decimal and others with one: 7.0 gives "7B", 7.24 gives
    // "7.2B".
    c.paramsB = 7.24;
    EXPECT_EQ(c.paramsLabel(), QStringLiteral("7.2B"));
    c.sizeMb = 1023;
    EXPECT_EQ(c.sizeLabel(), QStringLiteral("1023 MB"));
    // The unit changes exactly at 1024: one less is still shown in MB.
    c.sizeMb = 1024;
    EXPECT_EQ(c.sizeLabel(), QStringLiteral("1.0 GB"));
}

TEST(ArenaResultJson, ReadsSavedAnswerStatusAndFit)
{
    ArenaContestantResult read = ArenaContestantResult::fromJson(resultMap());
    // The saved sample also fills the content field, so a result read from storage displays like
    // one that has just streamed.
    EXPECT_EQ(read.content, QStringLiteral("An answer"));
    EXPECT_EQ(read.sampleAnswer, QStringLiteral("An answer"));
    EXPECT_TRUE(read.hasContent());
    EXPECT_FALSE(read.fit.has_value());
    EXPECT_EQ(read.promptCount, 1);

    // Unknown words do not reject a saved result: the status falls back to done and the fit to
    // runs.
    json odd = resultMap();
    odd["status"] = "paused";
    odd["fit"] = "roomy";
    read = ArenaContestantResult::fromJson(odd);
    EXPECT_EQ(read.status, ArenaContestantStatus::done);
    EXPECT_EQ(read.fit, ModelFit::runs);

    odd["fit"] = "tight";
    odd["status"] = "error";
    // Blanks alone do not count as content, the same rule the race applies to a live answer.
    odd["sampleAnswer"] = "   ";
    read = ArenaContestantResult::fromJson(odd);
    EXPECT_EQ(read.fit, ModelFit::tight);
    EXPECT_EQ(read.status, ArenaContestantStatus::error);
    EXPECT_FALSE(read.hasContent());

    // Missing metrics and samples of the wrong type both throw, unlike the unknown words above.
    json noMetrics = resultMap();
    noMetrics.erase("metrics");
    EXPECT_THROW(ArenaContestantResult::fromJson(noMetrics), JsonFormatError);
    json wrongSamples = resultMap();
    wrongSamples["samples"] = "many";
    EXPECT_THROW(ArenaContestantResult::fromJson(wrongSamples), JsonFormatError);
}

// Writes a run with its fields filled, reads it back, then reads sparse and broken ones.
TEST(ArenaRunJson, RoundTripsAndFillsDefaults)
{
    ArenaRun run;
    run.id = QStringLiteral("arena_1700000000000");
    run.createdAt = Timestamp::fromMillisecondsSinceEpoch(1700000000123);
    run.mode = ArenaMode::benchmark;
    run.promptLabel = QStringLiteral("Standard suite");
    run.promptSetId = QStringLiteral("standard");
    run.promptSetVersion = 1;
    ArenaContestantResult r = ArenaContestantResult::fromJson(resultMap());
    r.metrics =
        ArenaMetrics{.tokensPerSecond = 42.5, .ttftMs = 120, .outputTokens = 90, .stopReason = QStringLiteral("stop")};
    r.samples = {r.metrics};
    r.fit = ModelFit::blocked;
    run.results = {r};
    run.winnerId = QStringLiteral("c1");
    run.platform = ArenaRun::thisPlatform();
    run.deviceName = QStringLiteral("box");
    run.ramGb = 31.2;

    const json map = run.toJson();
    // The exact number of keys makes the test fail when a field is added to or dropped from the
    // stored form.
    ASSERT_EQ(map.size(), 15u);
    EXPECT_EQ(map["createdAt"], run.createdAt.toIso8601().toStdString());
    // The platform comes from thisPlatform(), so this expectation holds for a Linux build.
    EXPECT_EQ(map["platform"], "linux");
    EXPECT_EQ(map["results"][0]["fit"], "blocked");
    // The streamed content is not stored; the answer is saved once, as the sample.
    EXPECT_FALSE(map["results"][0].contains("content"));
    const ArenaRun back = ArenaRun::fromJson(map);
    // Compares the two written maps, which covers each stored field without needing equality on
    // the run type.
    EXPECT_EQ(back.toJson(), map);

    // The fallback time is passed in, so the default date can be compared exactly and does not
    // depend on the real clock.
    const Timestamp now = Timestamp::fromMillisecondsSinceEpoch(1800000000000);
    const json bare{{"id", "arena_1"}, {"createdAt", "not a date"}, {"mode", "sprint"}};
    const ArenaRun defaults = ArenaRun::fromJson(bare, now);
    // An unreadable date takes the fallback time, converted to local time. A missing date does the
    // same in the check further down.
    EXPECT_EQ(defaults.createdAt, now.toLocal());
    EXPECT_EQ(defaults.mode, ArenaMode::compare);
    EXPECT_EQ(defaults.platform, QStringLiteral("unknown"));
    EXPECT_EQ(defaults.deviceName, QStringLiteral("Unknown device"));
    EXPECT_EQ(defaults.ramGb, 0);
    EXPECT_TRUE(defaults.results.isEmpty());
    EXPECT_FALSE(defaults.winnerId.has_value());
    EXPECT_EQ(ArenaRun::fromJson(json{{"id", "arena_2"}}, now).createdAt, now.toLocal());

    EXPECT_THROW(ArenaRun::fromJson(json{{"createdAt", "2024-01-01T00:00:00.000"}}), JsonFormatError);
    // An error deep inside one result is not skipped: it makes the reading of the whole run fail.
    EXPECT_THROW(ArenaRun::fromJson(json{{"id", "x"}, {"results", {{{"contestant", 3}}}}}), JsonFormatError);
    EXPECT_THROW(ArenaRun::fromJson(json{{"id", "x"}, {"ramGb", "lots"}}), JsonFormatError);
    // A fractional version is cut, not rounded: 2.9 becomes 2.
    EXPECT_EQ(ArenaRun::fromJson(json{{"id", "x"}, {"promptSetVersion", 2.9}}).promptSetVersion, 2);
}

// Fixes the size of both prompt sets and the lookup by id, where an unknown id gives an empty
// optional instead of a default set.
TEST(ArenaPromptSets, TheTwoSets)
{
    EXPECT_EQ(ArenaPromptSet::quick().prompts.size(), 1);
    EXPECT_EQ(ArenaPromptSet::standard().prompts.size(), 3);
    EXPECT_EQ(ArenaPromptSet::byId(QStringLiteral("standard"))->title, QStringLiteral("Standard suite"));
    EXPECT_FALSE(ArenaPromptSet::byId(QStringLiteral("long")).has_value());
}
