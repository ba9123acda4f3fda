/*
 * Parses the JSON text kept with a generated picture and checks what comes out: provider, prompt,
 * summary chips, detail lines and number texts. A table of named inputs goes through one
 * parameterized body that makes the same three comparisons for each row, while plain tests cover
 * the fallback prompt and the list of stored keys. Blank text, text that is not JSON and a JSON
 * list are expected to give an ordinary result with the provider "unknown", not an error. The
 * tests work on strings in memory and share no state.
 */
#include "services/imagegen/GeneratedImageInfo.h"

#include <gtest/gtest.h>

#include <QString>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

// A prompt of std::nullopt demands that none is found, which is not the same as an empty one. The
// chips are compared as a list, so their order counts as much as their texts.
struct InfoCase {
    const char *name;
    const char *info;
    const char *provider;
    std::optional<QString> prompt;
    QList<QPair<QString, QString>> chips;
};

// GoogleTest prints the parameter of a failing case through this operator, found because it stands
// in InfoCase's own namespace.
std::ostream &operator<<(std::ostream &out, const InfoCase &c)
{
    return out << c.name;
}

class GeneratedInfoRead : public ::testing::TestWithParam<InfoCase>
{
};

} // namespace

TEST_P(GeneratedInfoRead, ProviderPromptAndChips)
{
    const InfoCase &c = GetParam();
    const ParsedGeneratedImageInfo parsed = parseGeneratedImageInfo(QString::fromUtf8(c.info));
    EXPECT_EQ(parsed.provider, QString::fromUtf8(c.provider));
    EXPECT_EQ(parsed.prompt, c.prompt);
    EXPECT_EQ(parsed.summaryChips(), c.chips);
}

// The first row shows the derived texts: " a fox " is trimmed, 512 and 768 join to "512×768", and
// 7.0 keeps its decimal. A size needs both sides, so the rows with only a width get no size chip.
// The last argument names the tests after the rows, so the names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratedInfoRead,
    ::testing::Values(
        InfoCase{
            "Comfy",
            R"({"provider":"ComfyUI","prompt_id":"p1","seed":12345,"prompt":" a fox ","steps":20,"cfg_scale":7.0,)"
            R"("width":512,"height":768,"sampler_name":"euler","scheduler":"normal","checkpoint":"sd15.safetensors",)"
            R"("workflow_path":"builtin:sd","lora_name":"detail","lora_weight":0.75,"workflow":{"1":{}}})",
            "comfyui",
            u"a fox"_s,
            {{u"model"_s, u"sd15.safetensors"_s},
             {u"lora"_s, u"detail @ 0.75"_s},
             {u"seed"_s, u"12345"_s},
             {u"steps"_s, u"20"_s},
             {u"cfg"_s, u"7.0"_s},
             {u"size"_s, u"512×768"_s},
             {u"sampler"_s, u"euler"_s},
             {u"scheduler"_s, u"normal"_s},
             {u"workflow"_s, u"builtin:sd"_s}}},
        // AUTOMATIC1111's info: the prompt from "infotexts", the model from sd_model_name,
        // the sampler from its fallback key.
        InfoCase{"A1111",
                 R"({"infotexts":["castle, dusk","x"],"sd_model_name":"dream","sampler":"DPM++","cfg":5,"width":64})",
                 "automatic1111",
                 u"castle, dusk"_s,
                 {{u"model"_s, u"dream"_s}, {u"cfg"_s, u"5"_s}, {u"sampler"_s, u"DPM++"_s}}},
        InfoCase{"OnDeviceFlag", R"({"seed":3,"on_device":true})", "onDevice", std::nullopt, {{u"seed"_s, u"3"_s}}},
        InfoCase{"ProviderNames", R"({"provider":"a1111","sd_model_hash":"x"})", "automatic1111", std::nullopt, {}},
        InfoCase{"OnDeviceName", R"({"provider":"on_device"})", "onDevice", std::nullopt, {}},
        // A blank cfg_scale hides the guidance scale: "cfg" stands in only for a missing one.
        InfoCase{"BlankCfgScale", R"({"cfg_scale":"  ","cfg":4})", "unknown", std::nullopt, {}},
        InfoCase{"NullCfgScale", R"({"cfg_scale":null,"cfg":4})", "unknown", std::nullopt, {{u"cfg"_s, u"4"_s}}},
        // Stored twice encoded: a JSON string holding the object.
        InfoCase{"TwiceEncoded",
                 R"("{\"provider\":\"comfyui\",\"seed\":1}")",
                 "comfyui",
                 std::nullopt,
                 {{u"seed"_s, u"1"_s}}},
        InfoCase{"NotJson", "seed=1, steps=2", "unknown", std::nullopt, {}},
        InfoCase{"JsonList", "[1,2]", "unknown", std::nullopt, {}},
        InfoCase{"Blank", "   ", "unknown", std::nullopt, {}},
        InfoCase{"WidthOnly", R"({"width":512,"lora_name":"x"})", "unknown", std::nullopt, {{u"lora"_s, u"x"_s}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GeneratedInfo, FallbackPromptAndNumberTexts)
{
    // The fallback is used as given, spaces included, but a blank one counts as no prompt.
    EXPECT_EQ(parseGeneratedImageInfo(u"{}"_s, u" moon "_s).prompt, u" moon "_s);
    EXPECT_EQ(parseGeneratedImageInfo(u"{}"_s, u"   "_s).prompt, std::nullopt);
    EXPECT_EQ(parseGeneratedImageInfo(std::nullopt, u"moon"_s).prompt, u"moon"_s);
    EXPECT_EQ(parseGeneratedImageInfo(u"{\"prompt\":\"own\"}"_s, u"moon"_s).prompt, u"own"_s);

    const auto text = [](const char *json) {
        return generatedInfoValueText(nlohmann::ordered_json::parse(json)).value_or(u"<none>"_s);
    };
    EXPECT_EQ(text("7.0"), u"7.0"_s);
    EXPECT_EQ(text("0.75"), u"0.75"_s);
    EXPECT_EQ(text("12345"), u"12345"_s);
    EXPECT_EQ(text("-3"), u"-3"_s);
    // This is 2^64 - 1, too large for a signed 64-bit integer, so it must be read as unsigned to
    // keep its digits.
    EXPECT_EQ(text("18446744073709551615"), u"18446744073709551615"_s);
    // The exponent makes this a floating-point value in the parser, hence the ".0" that 12345 does
    // not get.
    EXPECT_EQ(text("1e3"), u"1000.0"_s);
    EXPECT_EQ(text("true"), u"true"_s);
    EXPECT_EQ(text("null"), u"<none>"_s);

    EXPECT_TRUE(isComfyGeneratedImageInfo(u"{\"provider\":\"comfyui\"}"_s));
    EXPECT_FALSE(isComfyGeneratedImageInfo(u"{\"sd_model_name\":\"x\"}"_s));
    EXPECT_FALSE(isComfyGeneratedImageInfo(std::nullopt));
}

// The detail card lists every stored key in order but the submitted graph.
TEST(GeneratedInfo, DetailLinesLeaveOutTheWorkflow)
{
    const ParsedGeneratedImageInfo parsed =
        parseGeneratedImageInfo(uR"({"provider":"comfyui","seed":5,"workflow":{"3":{"inputs":{}}},"cfg_scale":7.0})"_s);
    // The workflow stood between seed and cfg_scale; it leaves no empty line behind.
    EXPECT_EQ(parsed.detailLines(), u"provider: comfyui\nseed: 5\ncfg_scale: 7.0"_s);
    EXPECT_TRUE(parseGeneratedImageInfo(u"not json"_s).rawIsEmpty());
    EXPECT_EQ(parseGeneratedImageInfo(u"not json"_s).detailLines(), QString());
}
