/*
 * Checks how model lists from several server formats become LMStudioModel values, and how those
 * values are labelled and written back to JSON. Whole lists go through parseListResponse, which
 * picks the format, while single entries go straight to fromV1Json to reach the edge cases. Some
 * inputs are fixture files and the rest are short JSON texts beside their checks. Much of it turns
 * on the difference between a value that is unknown and one known to be empty or false.
 */
#include "models/LMStudioModel.h"
#include "models/PickableModel.h"
#include "support/TestUtil.h"
#include "utils/JsonFormatError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

json fixtureJson(const QString &name)
{
    const QByteArray bytes = TestUtil::fixture(u"clients/"_s + name);
    // Parses exactly the bytes read, by start and end pointer, so the result doesn't depend on a
    // terminating zero.
    return json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

TEST(LMStudioModel, NativeListReadsEveryField)
{
    const QList<LMStudioModel> models = LMStudioModel::parseListResponse(fixtureJson(u"lmstudio_v1_models.json"_s));
    // An ASSERT, because the references below index into the list and would be invalid if it were
    // shorter.
    ASSERT_EQ(models.size(), 3);
    const LMStudioModel &qwen = models[0];
    EXPECT_EQ(qwen.id, u"qwen/qwen3-8b"_s);
    EXPECT_EQ(qwen.state, u"loaded"_s);
    EXPECT_EQ(qwen.instanceId, u"qwen/qwen3-8b:2"_s);
    EXPECT_EQ(qwen.loadedContextLength, 8192);
    EXPECT_EQ(qwen.parallel, 4); // truncated
    EXPECT_EQ(qwen.offloadKvCacheToGpu, true);
    EXPECT_EQ(qwen.reasoningOptions, (QStringList{u"off"_s, u"on"_s}));
    EXPECT_EQ(qwen.capabilities, (QStringList{u"tool_use"_s, u"thinking"_s}));
    EXPECT_EQ(qwen.visionCapability, false);
    // The label joins the quantisation name with its bits per weight.
    EXPECT_EQ(qwen.quantizationDisplay(), u"Q4_K_M (5bpw)"_s);
    EXPECT_TRUE(qwen.isLLM());
    EXPECT_TRUE(qwen.isReasoningModel());
    EXPECT_EQ(qwen.displayName(), u"Qwen3 8B"_s);

    const LMStudioModel &nomic = models[1];
    EXPECT_EQ(nomic.type, u"embedding"_s); // "llm" with "embed" in the id
    EXPECT_TRUE(nomic.isEmbedding());
    EXPECT_FALSE(nomic.isLLM());
    EXPECT_EQ(nomic.state, u"not-loaded"_s);

    const LMStudioModel &gemma = models[2];
    EXPECT_TRUE(gemma.isVLM());
    EXPECT_EQ(gemma.reasoningOptions, QStringList{}); // tool use listed, reasoning not: no reasoning settings
    EXPECT_FALSE(gemma.isReasoningModel());
    EXPECT_TRUE(LMStudioModel::isNativeLmStudioModelsPayload(fixtureJson(u"lmstudio_v1_models.json"_s)));
}

TEST(LMStudioModel, ListFormatPrecedence)
{
    // Keyed "models" wins over "data".
    const json both = json::parse(R"({"models":[{"key":"a","architecture":"x"}],"data":[{"id":"b"}]})");
    // Only "a" comes back: the two lists are not merged, and the entry "b" under "data" is
    // ignored.
    const auto native = LMStudioModel::parseListResponse(both);
    ASSERT_EQ(native.size(), 1);
    EXPECT_EQ(native[0].id, u"a"_s);

    // llama.cpp: "models" lends capabilities by name to "data".
    const json llama = fixtureJson(u"llamacpp_models.json"_s);
    const auto models = LMStudioModel::parseListResponse(llama);
    ASSERT_EQ(models.size(), 1);
    EXPECT_EQ(models[0].type, u"vlm"_s);
    EXPECT_EQ(models[0].visionCapability, true);
    EXPECT_EQ(models[0].maxContextLength, 8192);
    EXPECT_EQ(models[0].sizeBytes, 2489757856LL);
    EXPECT_EQ(models[0].instanceId, u"0"_s);
    EXPECT_EQ(models[0].state, u"loaded"_s);
    EXPECT_FALSE(LMStudioModel::isNativeLmStudioModelsPayload(llama));

    // A keyed list whose only publisher is llamacpp is not native.
    EXPECT_FALSE(LMStudioModel::isNativeLmStudioModelsPayload(
        json::parse(R"({"models":[{"key":"m","publisher":"LlamaCpp"}]})")));
    // A keyed entry from another owner still counts as native, so it is the llama.cpp publisher
    // that rules a list out, not the lack of a known one.
    EXPECT_TRUE(
        LMStudioModel::isNativeLmStudioModelsPayload(json::parse(R"({"models":[{"key":"m","owned_by":"someone"}]})")));

    // v0-style "data" list: read as OpenAI entries.
    const auto v0 = LMStudioModel::parseListResponse(fixtureJson(u"lmstudio_v0_models.json"_s));
    ASSERT_EQ(v0.size(), 2);
    EXPECT_EQ(v0[0].id, u"qwen2-vl-7b-instruct"_s);
    EXPECT_EQ(v0[0].compatibilityType, u"gguf"_s);
    EXPECT_TRUE(v0[1].isEmbedding());
}

TEST(LMStudioModel, CapabilityListIsLowerCasedAndEntriesWithoutKeyFail)
{
    // "Tools" is not just lower-cased but also renamed to "tool_use", the name the rest of the
    // model uses.
    const auto m = LMStudioModel::fromV1Json(json::parse(R"({"key":"k","capabilities":["Tools","Vision"]})"));
    EXPECT_EQ(m.capabilities, (QStringList{u"tool_use"_s, u"vision"_s}));
    EXPECT_THROW(LMStudioModel::fromV1Json(json::parse(R"({"type":"llm"})")), JsonFormatError);
    // A field of the wrong type is an error rather than being skipped, here a string where a list
    // of instances belongs and below where a quantisation object does.
    EXPECT_THROW(LMStudioModel::fromV1Json(json::parse(R"({"key":"k","loaded_instances":"x"})")), JsonFormatError);
    EXPECT_THROW(LMStudioModel::fromV1Json(json::parse(R"({"key":"k","quantization":"Q4"})")), JsonFormatError);
    try {
        // A display name can't stand in for the missing key or id. FAIL makes the test fail if
        // nothing is thrown, since the check in the handler would then never run.
        LMStudioModel::fromV1Json(json::parse(R"({"display_name":"x"})"));
        FAIL();
    } catch (const JsonFormatError &e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(u"Model JSON is missing key/id"_s), -1);
    }
}

TEST(LMStudioModel, ReasoningOptionsTable)
{
    struct Case {
        const char *caps;
        // No value means the server didn't say which settings exist, while an empty list means
        // there are none to offer.
        std::optional<QStringList> options;
        bool thinking;
    };
    // In the third case "MAX" and null are dropped and only "low" stays, which is still enough to
    // mark the model as thinking. A bare true marks it too but leaves the options unknown. A
    // default of "off" without a list of options doesn't mark it.
    const Case cases[] = {
        {R"({"trained_for_tool_use":true})", QStringList{}, false},
        {R"({"reasoning":{"allowed_options":["off","on"]}})", QStringList{u"off"_s, u"on"_s}, true},
        {R"({"reasoning":{"allowed_options":["low","MAX",null]}})", QStringList{u"low"_s}, true},
        {R"({"reasoning":true})", std::nullopt, true},
        {R"({"thinking":false})", QStringList{}, false},
        {R"({"vision":true})", std::nullopt, false},
        {R"({"reasoning":{"default":"off"}})", std::nullopt, false},
        {R"({"reasoning":{}})", std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caps);
        json entry = json::object();
        entry["key"] = "m";
        entry["capabilities"] = json::parse(c.caps);
        const LMStudioModel m = LMStudioModel::fromV1Json(entry);
        EXPECT_EQ(m.reasoningOptions, c.options);
        // Reading the optional directly relies on each case supplying a capabilities object.
        EXPECT_EQ(m.capabilities->contains(u"thinking"_s), c.thinking);
    }
}

TEST(LMStudioModel, EmbeddingNamesAndLabels)
{
    EXPECT_TRUE(LMStudioModel::looksLikeEmbeddingModel(u"nomic-embed-text"_s));
    // "bge" counts at the start of the name after the publisher, but not inside a word, as
    // "abge-x" shows below.
    EXPECT_TRUE(LMStudioModel::looksLikeEmbeddingModel(u"publisher/bge-small-en"_s));
    // The second text is searched as well, without regard to case, so a model with a plain id can
    // still be recognised.
    EXPECT_TRUE(LMStudioModel::looksLikeEmbeddingModel(u"x"_s, u"GTE_base model"_s));
    EXPECT_FALSE(LMStudioModel::looksLikeEmbeddingModel(u"abge-x"_s));
    EXPECT_FALSE(LMStudioModel::looksLikeEmbeddingModel(u"qwen3-8b"_s));
    EXPECT_EQ(LMStudioModel::chatModelIds({u"a"_s, u"bge-m3"_s, u"b"_s}), (QStringList{u"a"_s, u"b"_s}));

    EXPECT_EQ(LMStudioModel::friendlyLabel(u"models/qwen3-8b"_s), u"qwen3-8b"_s);
    EXPECT_EQ(LMStudioModel::friendlyLabel(u"C:\\models\\llama.gguf"_s), u"llama.gguf"_s);
    // There is no last part to cut out here, so the text is returned as it is instead of an empty
    // label.
    EXPECT_EQ(LMStudioModel::friendlyLabel(u"/"_s), u"/"_s);
    EXPECT_EQ(LMStudioModel::friendlyLabel(u" /home/u/m/x.gguf "_s), u"x.gguf"_s);
    // A publisher and model pair is not a file path and keeps both parts, unlike the "models/"
    // prefix and the paths above.
    EXPECT_EQ(LMStudioModel::friendlyLabel(u"org/model"_s), u"org/model"_s);

    LMStudioModel m;
    EXPECT_EQ(m.formattedSize(), u"Unknown"_s);
    // Units step by 1024 and the decimals depend on the unit: 1536 / 1024 gives "1.5 KB", 1024
    // cubed gives "1.00 GB" with two decimals, and 1023 stays in whole bytes.
    const std::pair<qint64, const char *> sizes[] = {
        {1023, "1023 B"}, {1536, "1.5 KB"}, {1073741824, "1.00 GB"}, {5 * 1024 * 1024, "5.0 MB"}};
    for (const auto &[bytes, text] : sizes) {
        m.sizeBytes = bytes;
        EXPECT_EQ(m.formattedSize(), QString::fromLatin1(text));
    }
    // A size of 0 bytes counts as not given, so the second argument, in megabytes, is used: 512 /
    // 1024 = 0.5 GB.
    EXPECT_EQ(friendlySizeLabel(0, 512), u"0.5 GB"_s);
    EXPECT_EQ(friendlySizeLabel(std::nullopt, 50), u"50 MB"_s);
    // 15 shifted left by 30 is exactly 15 GB, shown without decimals. The LL suffix is needed
    // because the result doesn't fit in 32 bits.
    EXPECT_EQ(friendlySizeLabel(15LL << 30), u"15 GB"_s);
    EXPECT_EQ(friendlySizeLabel(), QString());
    // The word "unknown" is shown as nothing rather than as if it were a quantisation name.
    m.quantization = u"unknown"_s;
    EXPECT_EQ(m.quantizationDisplay(), QString());
}

TEST(LMStudioModel, WithVisionAndProps)
{
    LMStudioModel m;
    m.id = u"x"_s;
    m.capabilities = QStringList{u"tool_use"_s};
    // Returns a changed copy in which type, capability list and vision flag move together. Turning
    // vision off again removes only "vision" and leaves "tool_use" in place.
    const LMStudioModel v = m.withVision(true);
    EXPECT_EQ(v.type, u"vlm"_s);
    EXPECT_EQ(v.capabilities, (QStringList{u"tool_use"_s, u"vision"_s}));
    EXPECT_EQ(v.visionCapability, true);
    const LMStudioModel back = v.withVision(false);
    EXPECT_EQ(back.type, u"llm"_s);
    EXPECT_EQ(back.capabilities, QStringList{u"tool_use"_s});
    EXPECT_EQ(m.withVision(false), m); // unchanged when it already agrees

    EXPECT_TRUE(LMStudioModel::visionFromProps(json::parse(R"({"modalities":{"vision":true}})")));
    // Only a real boolean true counts. The text "true", or a "modalities" value that isn't an
    // object, reads as no vision and doesn't throw.
    EXPECT_FALSE(LMStudioModel::visionFromProps(json::parse(R"({"modalities":{"vision":"true"}})")));
    EXPECT_FALSE(LMStudioModel::visionFromProps(json::parse(R"({"modalities":[]})")));
}

TEST(LMStudioModel, ToJsonKeysInOrder)
{
    const auto m = LMStudioModel::fromV1Json(json::parse(R"({"key":"k","display_name":"K"})"));
    const json j = m.toJson();
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so this catches a key that moved as well as one
    // that was added or lost.
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    // The entry supplies just a key and a display name, yet all of these keys are written, so
    // readers can expect them even for a sparse model.
    const std::vector<std::string> expected = {"id",
                                               "object",
                                               "type",
                                               "publisher",
                                               "arch",
                                               "compatibility_type",
                                               "quantization",
                                               "state",
                                               "max_context_length",
                                               "loaded_context_length",
                                               "size_bytes",
                                               "params_string",
                                               "capabilities",
                                               "v1DisplayName",
                                               "format",
                                               "description",
                                               "bitsPerWeight",
                                               "visionCapability",
                                               "toolUseCapability",
                                               "evalBatchSize",
                                               "flashAttention"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(j["v1DisplayName"], "K");
    // The text form includes the type name before the dot, not just the value.
    EXPECT_EQ(toString(ModelProviderKind::onDevice), u"ModelProviderKind.onDevice"_s);
}

} // namespace
