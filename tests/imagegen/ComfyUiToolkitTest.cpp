/*
 * Checks the ComfyUI helpers on small graphs: turning a saved canvas into the API graph, writing
 * prompts and settings into that graph or reading them back, parsing server replies, and handling
 * template texts and workflow names. Inputs are mostly JSON literals, with fixtures for the large
 * canvas and the stored templates. The json alias is ordered_json, which keeps keys in insertion
 * order, so comparing dumps checks node and input order as well as values. Helpers that may find
 * nothing return an optional, and it is asserted before it is read where a failure would otherwise
 * dereference an empty one.
 */
#include "utils/ComfyUiGraphConversion.h"
#include "utils/ComfyUiResponseParsing.h"
#include "utils/ComfyUiWorkflowNames.h"
#include "utils/ComfyUiWorkflowPatching.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// Parsing throws on malformed text, so a damaged fixture ends the test here and never reaches a
// comparison.
json parseFixture(const QString &name)
{
    return json::parse(TestUtil::fixture(u"comfyui/"_s + name).toStdString());
}

// Fills the placeholders of the stored checkpoint template so that it parses as JSON. The
// extraction test reads these same values back as numbers and strings, for example 20 for steps
// and 7.5 for cfg, so a change here has to be matched there.
QString substitutedSdTemplate()
{
    QString text = comfySdCheckpointTemplate();
    const std::pair<const char *, const char *> values[] = {{"%PROMPT%", "a fox"},
                                                            {"%NEGATIVE%", "blurry"},
                                                            {"%SEED%", "7"},
                                                            {"%STEPS%", "20"},
                                                            {"%CFG%", "7.5"},
                                                            {"%WIDTH%", "512"},
                                                            {"%HEIGHT%", "768"},
                                                            {"%BATCH%", "1"},
                                                            {"%SAMPLER%", "euler"},
                                                            {"%SCHEDULER%", "normal"},
                                                            {"%CHECKPOINT%", "sd15.safetensors"}};
    // Each replacement covers every occurrence of its key in the text.
    for (const auto &[key, value] : values)
        text.replace(QLatin1String(key), QLatin1String(value));
    return text;
}

} // namespace

// Node order, link pairs, integer-versus-real and the widget fed into a
// subgraph two levels down all survive the conversion.
TEST(ComfyUiConversion, NestedSubgraphCanvasMatchesGoldenApiGraph)
{
    const json canvas = parseFixture(u"nested_subgraph_canvas.json"_s);
    // A deep copy taken before the call, so that the last check can show whether the conversion
    // wrote into its argument.
    const json canvasBefore = canvas;
    const auto graph = convertComfyUiWorkflowToApi(canvas);
    ASSERT_TRUE(graph.has_value());
    // Dumps are compared because json's own equality treats 1 and 1.0 as the same number, while
    // their text differs. The indent of 2 only makes a mismatch easier to read.
    EXPECT_EQ(graph->dump(2), parseFixture(u"nested_subgraph_api.json"_s).dump(2));
    EXPECT_EQ(canvas.dump(), canvasBefore.dump()) << "the input must stay unchanged";

    // Through text too, and usable as a workflow while staying in canvas form.
    const QString text = QString::fromUtf8(TestUtil::fixture(u"comfyui/nested_subgraph_canvas.json"_s));
    EXPECT_EQ(comfyGraphFromWorkflowText(text)->dump(), graph->dump());
    // The usable text is the caller's own text with the outer whitespace trimmed, not the
    // converted graph, so a canvas stays editable as a canvas.
    EXPECT_EQ(comfyUsableWorkflowText(u"\n "_s + text + u"\n"_s), text.trimmed());
}

TEST(ComfyUiConversion, EdgeCases)
{
    struct Case {
        const char *name;
        const char *workflow;
        const char *expected; // "none" for no graph
    };
    // Widget values are matched by position: [1,"fixed",3] gives seed 1 and steps 3, because the
    // second entry has no API input, and widgets past the end of the list are left out. For a
    // class without a known widget list the 9 is dropped but the link is kept. Widgets given as a
    // map are ignored. Link entries read id, origin, origin slot, target, target slot; origin ids
    // end up as strings, while a slot becomes an integer, so "1" gives 1 and 1.9 gives 1.
    const Case cases[] = {
        {"no links key", R"({"nodes":[{"id":1,"type":"VAELoader","widgets_values":["a"]}]})", "none"},
        {"links null is enough", R"({"nodes":[{"id":1,"type":"VAELoader","widgets_values":["a"]}],"links":null})",
         R"({"1":{"class_type":"VAELoader","inputs":{"vae_name":"a"}}})"},
        {"only notes", R"({"nodes":[{"id":1,"type":"Note"},{"id":2,"type":"MarkdownNote"}],"links":[]})", "none"},
        {"negative origin falls back to the widget",
         R"({"nodes":[{"id":1,"type":"CLIPTextEncode","inputs":[{"name":"text","link":5}],"widgets_values":["w"]}],
             "links":[[5,-10,0,1,0]]})",
         R"({"1":{"class_type":"CLIPTextEncode","inputs":{"text":"w"}}})"},
        {"short widget list, unknown class, map widgets",
         R"({"nodes":[{"id":1,"type":"KSampler","widgets_values":[1,"fixed",3]},
                     {"id":2,"type":"KSamplerAdvanced","inputs":[{"name":"model","link":1}],"widgets_values":[9]},
                     {"id":3,"type":"VAELoader","widgets_values":{"vae_name":"x"}}],
             "links":[[1,"7","1",2,0]]})",
         R"({"1":{"class_type":"KSampler","inputs":{"seed":1,"steps":3}},
             "2":{"class_type":"KSamplerAdvanced","inputs":{"model":["7",1]}},
             "3":{"class_type":"VAELoader","inputs":{}}})"},
        {"linked input wins over the widget; slot as real is truncated",
         R"({"nodes":[{"id":"a","type":"VAELoader","inputs":[{"name":"vae_name","link":2}],"widgets_values":["w"]}],
             "links":[[2,4,1.9,"a",0]]})",
         R"({"a":{"class_type":"VAELoader","inputs":{"vae_name":["4",1]}}})"},
    };
    for (const Case &c : cases) {
        const auto graph = convertComfyUiWorkflowToApi(json::parse(c.workflow));
        // Wrapped in std::string so that the contents are compared and not two pointers.
        if (std::string(c.expected) == "none") {
            EXPECT_FALSE(graph.has_value()) << c.name;
        } else {
            // Must be an assertion, since the next check dereferences the optional. It also ends
            // the whole loop at the first case that fails this way.
            ASSERT_TRUE(graph.has_value()) << c.name;
            EXPECT_EQ(graph->dump(), json::parse(c.expected).dump()) << c.name;
        }
    }
}

TEST(ComfyUiConversion, SubgraphIdsLinksAndDepthLimit)
{
    // Instance 12 of a map-form definition: inner links renumbered above the
    // largest outer id, input 0 and output 0 redirected.
    const json workflow = json::parse(R"({
      "nodes": [
        {"id": 4, "type": "VAELoader", "widgets_values": ["ae"]},
        {"id": 12, "type": "sub", "inputs": [{"name": "vae", "link": 40}]},
        {"id": 20, "type": "SaveImage", "inputs": [{"name": "images", "link": 41}], "widgets_values": ["p"]}
      ],
      "links": [[40, 4, 0, 12, 0], [41, 12, 0, 20, 0]],
      "definitions": {"subgraphs": {"sub": {
        "inputs": [{"name": "vae"}],
        "nodes": [{"id": 1, "type": "VAEDecode", "inputs": [{"name": "vae", "link": 1}]},
                  {"id": 2, "type": "ImageInvert", "inputs": [{"name": "image", "link": 2}]}],
        "links": [[1, -10, 0, 1, 0], [2, 1, 0, 2, 0], [3, 2, 0, -20, 0]]}}}
    })");
    // Traced through: inner link 1 starts at -10 slot 0, which stands for the instance's input 0,
    // so it takes the origin of outer link 40 and 12_1 reads from ["4",0]. Inner link 3 ends at
    // -20 slot 0, so outer link 41, which came from instance 12, now comes from 12_2. Instance 12
    // itself disappears, and its nodes take its place between 4 and 20.
    const auto graph = convertComfyUiWorkflowToApi(workflow);
    ASSERT_TRUE(graph.has_value());
    // The expected text is parsed and dumped again only to remove its whitespace; the key order
    // survives.
    EXPECT_EQ(graph->dump(), json::parse(R"({
      "4": {"class_type": "VAELoader", "inputs": {"vae_name": "ae"}},
      "12_1": {"class_type": "VAEDecode", "inputs": {"vae": ["4", 0]}},
      "12_2": {"class_type": "ImageInvert", "inputs": {"image": ["12_1", 0]}},
      "20": {"class_type": "SaveImage", "inputs": {"images": ["12_2", 0], "filename_prefix": "p"}}
    })")
                                 .dump());

    // Five levels of nesting: four are expanded, the fifth stays an instance.
    json deep = json::parse(R"({"nodes":[{"id":1,"type":"s0"}],"links":[],"definitions":{"subgraphs":[]}})");
    // Builds s0 to s4, each holding one node of the next type, with s4 holding a plain VAELoader.
    // Every expansion adds "_1" to the id, so after s0, s1, s2 and s3 have been opened the id is
    // 1_1_1_1_1 and the remaining node still has type s4.
    for (int level = 0; level < 5; ++level) {
        const std::string inner = level < 4 ? "s" + std::to_string(level + 1) : "VAELoader";
        // json::array is spelled out because nlohmann turns a bare brace list of string-keyed
        // pairs into an object.
        deep["definitions"]["subgraphs"].push_back({{"id", "s" + std::to_string(level)},
                                                    {"nodes", json::array({{{"id", 1}, {"type", inner}}})},
                                                    {"links", {}}});
    }
    const auto deepGraph = convertComfyUiWorkflowToApi(deep);
    ASSERT_TRUE(deepGraph.has_value());
    EXPECT_EQ(deepGraph->dump(), R"({"1_1_1_1_1":{"class_type":"s4","inputs":{}}})");

    // Definitions without instances: unchanged, object links not indexed.
    const json plain = json::parse(R"({"nodes":[{"id":1,"type":"VAEDecode","inputs":[{"name":"vae","link":1}]}],
        "links":[{"id":1,"origin_id":2,"origin_slot":0,"target_id":1,"target_slot":0}],
        "definitions":{"subgraphs":[{"id":"unused","nodes":[]}]}})");
    // The vae input is left out altogether, not written as null, because its link id 1 finds no
    // entry.
    EXPECT_EQ(convertComfyUiWorkflowToApi(plain)->dump(), R"({"1":{"class_type":"VAEDecode","inputs":{}}})");
}

TEST(ComfyUiConversion, TextEntryPoints)
{
    // The two entry points differ in strictness. comfyGraphFromWorkflowText takes any JSON object,
    // even {"a":1}, but no array. comfyUsableWorkflowText also wants something that looks like a
    // workflow: a node with only "inputs" is refused, one with a class_type is accepted.
    EXPECT_FALSE(comfyGraphFromWorkflowText(u"not json"_s));
    EXPECT_FALSE(comfyGraphFromWorkflowText(u"[1,2]"_s));
    EXPECT_EQ(comfyGraphFromWorkflowText(u"{\"a\":1}"_s)->dump(), "{\"a\":1}");
    EXPECT_FALSE(comfyUsableWorkflowText(u"{\"a\":{\"inputs\":{}}}"_s));
    EXPECT_FALSE(comfyUsableWorkflowText(u"   "_s));
    EXPECT_EQ(comfyUsableWorkflowText(u" {\"1\":{\"class_type\":\"X\"}} "_s), u"{\"1\":{\"class_type\":\"X\"}}"_s);
    // The stored templates are not JSON until their placeholders are filled.
    EXPECT_FALSE(comfyUsableWorkflowText(comfySdCheckpointTemplate()));
    EXPECT_FALSE(comfyGraphFromWorkflowText(comfyZImageTurboTemplate()));
    EXPECT_TRUE(comfyUsableWorkflowText(substitutedSdTemplate()));
}

TEST(ComfyUiPatching, PromptsReachEncodersThroughCombinersAndLinks)
{
    // The graph holds the awkward shapes on purpose. Node 5 links to itself, so the walk has to
    // remember where it has been in order to end. Node 4 is reached from both prompts and is named
    // once by a number instead of a string. Node 8 is linked to but does not exist.
    json graph = json::parse(R"({
      "1": {"class_type": "KSampler", "inputs": {"positive": ["2", 0], "negative": ["5", 0], "seed": 1}},
      "2": {"class_type": "ConditioningCombine", "inputs": {"a": ["3", 0], "b": [4, 0]}},
      "3": {"class_type": "CLIPTextEncode", "inputs": {"text": ["9", 0], "clip": ["8", 1]}},
      "4": {"class_type": "CLIPTextEncodeSDXL", "inputs": {"text_g": "old", "text_l": "old", "width": 1024}},
      "5": {"class_type": "ConditioningConcat", "inputs": {"a": ["6", 0], "b": ["4", 0], "loop": ["5", 0]}},
      "6": {"class_type": "MyTextEncodeNode", "inputs": {"clip": ["8", 1]}},
      "9": {"class_type": "PrimitiveString", "inputs": {"value": "kept"}}
    })");
    // The negative node and text come before the positive ones. All four are strings, so swapped
    // arguments would still compile.
    applyComfyConditioningPrompts(graph, u"5"_s, QString(), u"2"_s, u"a fox"_s);
    EXPECT_EQ(graph["3"]["inputs"]["text"], "a fox") << "the link becomes a literal";
    EXPECT_EQ(graph["9"]["inputs"]["value"], "kept") << "the primitive behind it is not touched";
    EXPECT_EQ(graph["4"]["inputs"]["text_g"], "a fox");
    EXPECT_EQ(graph["4"]["inputs"]["text_l"], "a fox") << "shared with the negative branch: keeps the positive";
    // If the key were missing, operator[] on this non-const graph would insert null, which is not
    // equal to the empty string, so the check would still fail.
    EXPECT_EQ(graph["6"]["inputs"]["text"], "") << "an encoder without keys gets \"text\"; empty negative stays empty";
}

TEST(ComfyUiPatching, GenerationControlsAndSavedFields)
{
    json graph = json::parse(R"({
      "1": {"class_type": "KSamplerAdvanced", "inputs": {"noise_seed": 0, "steps": ["7", 0], "cfg": 8,
                                                        "sampler_name": "euler", "scheduler": "normal"}},
      "2": {"class_type": "BasicScheduler", "inputs": {"steps": 4, "scheduler": "simple", "denoise": 1.0}},
      "3": {"class_type": "CFGGuider", "inputs": {"cfg": 3.5}},
      "4": {"class_type": "EmptyLatentImage", "inputs": {"width": ["7", 0], "height": 512, "batch_size": 1}},
      "5": {"class_type": "LoraLoader", "inputs": {"strength_model": 1, "lora_name": "a.safetensors",
                                                   "model": ["1", 0]}}
    })");
    // The arguments run in alphabetical order: batch size, cfg, height, sampler, scheduler, seed,
    // steps, width. The sampler name is trimmed, and a blank scheduler counts as not given, so
    // "normal" and "simple" stay.
    applyComfyGenerationControls(graph, 2, 6.0, 768, u" dpmpp_2m "_s, u"  "_s, 99, 25, 640);
    // The steps input was a link to node 7 and is replaced by the literal 25. Key order does not
    // change, since existing keys are overwritten in place.
    EXPECT_EQ(graph["1"]["inputs"].dump(),
              R"({"noise_seed":99,"steps":25,"cfg":6.0,"sampler_name":"dpmpp_2m","scheduler":"normal"})");
    EXPECT_EQ(graph["2"]["inputs"].dump(), R"({"steps":25,"scheduler":"simple","denoise":1.0})");
    EXPECT_EQ(graph["3"]["inputs"].dump(), R"({"cfg":6.0})");
    // Unlike steps, a linked width is kept, so the 640 goes nowhere, while the literal height and
    // batch size are replaced.
    EXPECT_EQ(graph["4"]["inputs"].dump(), R"({"width":["7",0],"height":768,"batch_size":2})");

    // Runs on the graph already patched above, so the 6.0 checked next comes from the first call.
    applyComfyGenerationControls(graph, 1, std::nullopt, 1, std::nullopt, std::nullopt, 1, 1, 1);
    EXPECT_EQ(graph["3"]["inputs"]["cfg"], 6.0) << "a missing cfg leaves it";

    // Only the first entry takes effect, and its differing classType does not stop it. The others
    // are skipped in turn: the target is a link, the node does not exist, the value is a list, the
    // node id is empty, the value is missing.
    applyComfyWorkflowFields(graph, json::parse(R"([
      {"nodeId": "5", "classType": "Other", "name": "strength_model", "value": 0.5},
      {"nodeId": "5", "name": "model", "value": "x"},
      {"nodeId": "404", "name": "cfg", "value": 1},
      {"nodeId": "5", "name": "lora_name", "value": ["x"]},
      {"nodeId": "", "name": "lora_name", "value": "y"},
      {"nodeId": "5", "name": "lora_name"}
    ])"));
    EXPECT_EQ(graph["5"]["inputs"].dump(), R"({"strength_model":0.5,"lora_name":"a.safetensors","model":["1",0]})");
}

TEST(ComfyUiPatching, ExtractionOfTheBuiltInTemplateAndRounding)
{
    const auto graph = comfyGraphFromWorkflowText(substitutedSdTemplate());
    ASSERT_TRUE(graph.has_value());
    const ComfyWorkflowControls controls = extractComfyWorkflowControls(*graph);
    EXPECT_EQ(controls.steps, 20);
    EXPECT_EQ(controls.cfg, 7.5);
    EXPECT_EQ(controls.sampler, u"euler"_s);
    EXPECT_EQ(controls.scheduler, u"normal"_s);
    EXPECT_EQ(controls.seed, 7);
    EXPECT_EQ(controls.width, 512);
    EXPECT_EQ(controls.height, 768);
    EXPECT_EQ(controls.batchSize, 1);
    EXPECT_EQ(controls.model, u"sd15.safetensors"_s);
    // The settings already read into named controls are not repeated as fields; denoise is what
    // remains here. The size is asserted because the next check indexes the list.
    ASSERT_EQ(controls.fields.size(), 1);
    EXPECT_EQ(controls.fields[0].toJson().dump(),
              R"({"nodeId":"3","classType":"KSampler","name":"denoise","value":1})");

    const json other =
        json::parse(R"({"1":{"class_type":"KSampler","inputs":{"seed":12.7,"steps":"20"}},
        "2":{"class_type":"X","inputs":{"a":")" +
                    std::string(180, 'a') + R"(","b":")" + std::string(181, 'b') + R"(","c":null,"d":true}}})");
    // A real seed is rounded, 12.7 to 13, where link slots are truncated. Steps given as the
    // string "20" are neither read as a number nor listed as a field. Text of 180 characters is
    // still a field and 181 is too long; null is skipped and true is kept.
    const ComfyWorkflowControls read = extractComfyWorkflowControls(other);
    EXPECT_EQ(read.seed, 13);
    EXPECT_FALSE(read.steps.has_value());
    ASSERT_EQ(read.fields.size(), 2);
    EXPECT_EQ(read.fields[0].name, u"a"_s);
    EXPECT_EQ(read.fields[1].name, u"d"_s);
}

TEST(ComfyUiResponses, HistoryOrderInterruptAndLabels)
{
    const json history = json::parse(R"({
      "a": {"prompt": [5, "a", {"1": {"class_type": "CheckpointLoaderSimple", "inputs": {"ckpt_name": " five "}}}]},
      "b": {"prompt": [9, "b", {"1": {"class_type": "UNETLoader", "inputs": {"unet_name": "nine"}}}]},
      "c": {"prompt": ["x", "c"], "workflow": {"1": {"class_type": "UNETLoader", "inputs": {"unet_name": "zero"}}}},
      "d": {"prompt": [7, "d", {"1": {"class_type": "X", "inputs": {}}}]},
      "e": "junk"
    })");
    // Entries come back newest first by the number at the start of "prompt": 9, 7, 5, and then the
    // one whose number is not numeric. Entry c has no graph in its prompt array, so the graph is
    // taken from "workflow". Entry e is not an object and is dropped.
    const auto graphs = parseComfyHistory(history);
    ASSERT_EQ(graphs.size(), 4u);
    EXPECT_EQ(graphs[0].loaderLabel(), u"nine"_s);
    // An entry without a loader node keeps its place in the list and merely has no label.
    EXPECT_FALSE(graphs[1].loaderLabel().has_value());
    EXPECT_EQ(graphs[2].loaderLabel(), u"five"_s);
    EXPECT_EQ(graphs[3].loaderLabel(), u"zero"_s);
    EXPECT_TRUE(parseComfyHistory(json::array()).empty());

    // The interruption is recognised by its message inside status.messages. An error status alone
    // is not enough, as the next check shows.
    EXPECT_TRUE(comfyHistoryWasInterrupted(json::parse(
        R"({"status":{"status_str":"error","messages":[["execution_start",{}],["execution_interrupted",{}]]}})")));
    EXPECT_FALSE(comfyHistoryWasInterrupted(json::parse(R"({"status":{"status_str":"error","messages":[]}})")));
    EXPECT_FALSE(comfyHistoryWasInterrupted(json::parse(R"({"status_str":"error"})")));
}

TEST(ComfyUiResponses, ProgressMessages)
{
    // When none is set, no event is expected and the other two members are not looked at.
    // Otherwise an empty fraction means the event must carry no fraction.
    struct Case {
        QString message;
        std::optional<double> fraction;
        bool finished;
        bool none;
    };
    // 5 of 20 gives 0.25, and 30 of "20" is capped at 1.0, so numeric strings are accepted and a
    // missing prompt_id is not a mismatch. Steps with max 1 are ignored, also inside
    // progress_state: node a is left out and b gives 3/12 = 0.25, not 4/13. An executing message
    // with a null node marks the end of the prompt; one that names a node yields nothing.
    const Case cases[] = {
        {uR"({"type":"progress","data":{"value":5,"max":20,"prompt_id":"p"}})"_s, 0.25, false, false},
        {uR"({"type":"progress","data":{"value":30,"max":"20"}})"_s, 1.0, false, false},
        {uR"({"type":"progress","data":{"value":5,"max":20,"prompt_id":"other"}})"_s, {}, false, true},
        {uR"({"type":"progress","data":{"value":1,"max":1}})"_s, {}, false, true},
        {uR"({"type":"progress_state","data":{"nodes":{"a":{"value":1,"max":1},"b":{"value":3,"max":"12"}}}})"_s, 0.25,
         false, false},
        {uR"({"type":"progress_state","data":{"nodes":{"a":{"value":1,"max":1}}}})"_s, {}, false, true},
        {uR"({"type":"executing","data":{"node":null,"prompt_id":"p"}})"_s, {}, true, false},
        {uR"({"type":"executing","data":{"node":"3","prompt_id":"p"}})"_s, {}, false, true},
        {u"not json"_s, {}, false, true},
        {uR"({"type":"status","data":{}})"_s, {}, false, true},
    };
    for (const Case &c : cases) {
        // "p" is the prompt being followed; messages that carry another prompt_id yield no event.
        const auto event = parseComfyProgressEvent(c.message, u"p"_s);
        if (c.none) {
            EXPECT_FALSE(event.has_value()) << c.message.toStdString();
            continue;
        }
        ASSERT_TRUE(event.has_value()) << c.message.toStdString();
        EXPECT_EQ(event->finished, c.finished) << c.message.toStdString();
        if (c.fraction) {
            ASSERT_TRUE(event->fraction.has_value()) << c.message.toStdString();
            EXPECT_DOUBLE_EQ(*event->fraction, *c.fraction) << c.message.toStdString();
        } else {
            EXPECT_FALSE(event->fraction.has_value()) << c.message.toStdString();
        }
    }
    // The sampler's share is mapped onto 0.06 to 0.9 of the displayed bar: 0.06 + 0.84 * 0.25 =
    // 0.27. Input below 0 is clamped first, so -3 gives 0.06.
    EXPECT_DOUBLE_EQ(comfyDisplayProgressFromSampler(0.25), 0.27);
    EXPECT_DOUBLE_EQ(comfyDisplayProgressFromSampler(1.0), 0.9);
    EXPECT_DOUBLE_EQ(comfyDisplayProgressFromSampler(-3), 0.06);
}

TEST(ComfyUiResponses, CatalogueAndFolders)
{
    const json info = json::parse(R"({
      "CheckpointLoaderSimple": {"input": {"required": {"ckpt_name": [["a.safetensors", "b.ckpt"]]}}},
      "Other": {"input": {"required": {"ckpt_name": ["STRING"]},
                          "optional": {"ckpt_name": ["COMBO", {"options": ["b.ckpt", "c.gguf", ""]}]}}},
      "Map": {"input": {"optional": {"ckpt_name": {"choices": ["d"]}}}},
      "Broken": 5
    })");
    // Choices from all node classes are merged, so b.ckpt appears once although two classes offer
    // it, and the empty option is dropped. In "Other" the required entry holds only a type name,
    // which is not a choice, and the optional entry is still read. A class whose value is not an
    // object is passed over.
    EXPECT_EQ(scanComfyObjectInfoForInput(info, u"ckpt_name"_s),
              (QStringList{u"a.safetensors"_s, u"b.ckpt"_s, u"c.gguf"_s, u"d"_s}));
    // info is const, so operator[] cannot insert and the key has to exist.
    EXPECT_TRUE(extractComfyInputEnum(info["CheckpointLoaderSimple"], u"missing"_s).isEmpty());

    // Entries may be plain strings or objects with a name; names are trimmed and the number 3 is
    // skipped.
    EXPECT_EQ(parseComfyModelFolderResponse(json::parse(R"({"files":[{"name":"  x.safetensors "},"y.gguf",3]})")),
              (QStringList{u"x.safetensors"_s, u"y.gguf"_s}));
    // Without a recognised list key, the object's string values serve as names, leaving out the
    // number and the blank one.
    EXPECT_EQ(parseComfyModelFolderResponse(json::parse(R"({"a":" one ","b":2,"c":" "})")), QStringList{u"one"_s});
    // Here "text" is not picked up as a name, although plain string values are in the call above.
    EXPECT_TRUE(parseComfyModelFolderResponse(json::parse(R"({"models":null,"names":"text"})")).isEmpty());

    for (const auto &[name, weights] : std::initializer_list<std::pair<QString, bool>>{
             {u"dir/Model.SAFETENSORS"_s, true},
             {u"C:\\models\\q.gguf"_s, true},
             {u"config.json"_s, false},
             {u"readme.md"_s, false},
             {u"noext"_s, false},
             {u"x.yaml"_s, false},
         }) {
        // The extension is compared without regard to case, and directories with either kind of
        // slash may precede the name.
        EXPECT_EQ(isComfyWeightFilename(name), weights) << name.toStdString();
    }
}

TEST(ComfyUiWorkflowNames, TemplatesAreExactAndKeepNodeOrder)
{
    // Compared byte for byte, so even a change of whitespace in a template fails here.
    EXPECT_EQ(comfySdCheckpointTemplate().toUtf8(), TestUtil::fixture(u"comfyui/sd_checkpoint_template.txt"_s));
    EXPECT_EQ(comfyZImageTurboTemplate().toUtf8(), TestUtil::fixture(u"comfyui/z_image_turbo_template.txt"_s));
    EXPECT_TRUE(comfySdCheckpointTemplate().endsWith(u"}\n"_s));
    EXPECT_FALSE(comfySdCheckpointTemplate().endsWith(u"\n\n"_s));

    QString z = comfyZImageTurboTemplate();
    // Text placeholders become x and the numeric ones below become 1; these seven replacements are
    // enough for this template to parse.
    for (const char *key : {"%PROMPT%", "%NEGATIVE%", "%CHECKPOINT%"})
        z.replace(QLatin1String(key), u"x"_s);
    for (const char *key : {"%SEED%", "%WIDTH%", "%HEIGHT%", "%BATCH%"})
        z.replace(QLatin1String(key), u"1"_s);
    const auto graph = comfyGraphFromWorkflowText(z);
    ASSERT_TRUE(graph.has_value());
    std::string order;
    for (auto it = graph->begin(); it != graph->end(); ++it)
        order += it.key() + ",";
    // The order is that of the template text, not sorted: 71 comes before 68, and 9 is last. A
    // json type with sorted keys would break this.
    EXPECT_EQ(order, "62,63,66,67,71,68,69,70,65,9,");

    // The placeholders are still in place here, so a default template is recognised before it is
    // valid JSON, and blank lines around it do not matter.
    EXPECT_TRUE(isComfyDefaultWorkflowJson(u"\n\n"_s + comfyZImageTurboTemplate() + u"\n\n"_s));
    QString edited = comfySdCheckpointTemplate();
    // The search text has to match the template's spacing exactly; otherwise nothing is replaced
    // and the check below fails.
    edited.replace(u"\"denoise\": 1"_s, u"\"denoise\": 0.9"_s);
    EXPECT_FALSE(isComfyDefaultWorkflowJson(edited));
}

TEST(ComfyUiWorkflowNames, StemsPathsAndIds)
{
    // The colon and slash become spaces, runs of spaces shrink to one, and the extension is
    // removed whatever its case, along with the space before it.
    EXPECT_EQ(comfyWorkflowFileStem(u"  My:Flow / v2 .JSON "_s), u"My Flow v2"_s);
    for (const QString &bad : {u""_s, u" ** "_s, u"."_s, u".."_s, u".json"_s}) {
        // These names leave no usable stem: they are empty, lose everything in cleaning, or
        // consist only of dots or the extension.
        EXPECT_THROW(comfyWorkflowFileStem(bad), ComfyWorkflowNameError) << bad.toStdString();
    }
    const QStringList known = {u"__parvel_comfy_sd_checkpoint__"_s, u"user/default/workflows/My Flow.json"_s};
    // A known path whose stem matches, ignoring case, is returned as it is, with its own folder
    // and spelling. Otherwise a path under workflows/ is built, without doubling an extension
    // already given.
    EXPECT_EQ(comfyNamedWorkflowPath(u"my flow"_s, known), u"user/default/workflows/My Flow.json"_s);
    EXPECT_EQ(comfyNamedWorkflowPath(u"Other.json"_s, known), u"workflows/Other.json"_s);

    // Text counts as a bare name only if it ends in .json, ignoring case. Surrounding quotes and
    // spaces are removed, but the spelling is kept.
    EXPECT_EQ(comfyWorkflowNameOnly(u"\"workflows/a.json\""_s), u"workflows/a.json"_s);
    EXPECT_EQ(comfyWorkflowNameOnly(u" a.JSON "_s), u"a.JSON"_s);
    EXPECT_FALSE(comfyWorkflowNameOnly(u"{\"a\":1}"_s));
    EXPECT_FALSE(comfyWorkflowNameOnly(u"plain"_s));
    EXPECT_FALSE(comfyWorkflowNameOnly(std::nullopt));

    // A non-blank path wins over the JSON text. JSON without a path gets one shared key for custom
    // workflows, and if both are blank the key is empty.
    EXPECT_EQ(comfyWorkflowSettingsKey(std::nullopt, u" {} "_s), u"__parvel_comfy_custom_json__"_s);
    EXPECT_EQ(comfyWorkflowSettingsKey(u"  workflows/a.json "_s, u"{}"_s), u"workflows/a.json"_s);
    EXPECT_EQ(comfyWorkflowSettingsKey(u" "_s, u" "_s), QString());
    EXPECT_TRUE(isComfySdCheckpointWorkflowPath(u" __parvel_default_comfyui_workflow__"_s));
    // Only the part before the colon marks a last-run workflow; what follows differs per entry.
    EXPECT_TRUE(isComfyLastRunWorkflowPath(u"__parvel_comfy_history__:abc"_s));
    EXPECT_FALSE(isComfyZImageTurboWorkflowPath(std::nullopt));

    // For a path under workflows/ the name passed in is ignored, and the last path component
    // without its extension is shown.
    EXPECT_EQ(comfySavedWorkflowDisplayName(u"ignored"_s, u"workflows/sub/Fox.JSON"_s), u"Fox"_s);
    EXPECT_EQ(comfySavedWorkflowDisplayName(QString(), u"elsewhere/x.json"_s), u"x"_s);
    // The whole path is percent-encoded into a single file name, so the slash becomes %2F and
    // creates no subfolder.
    EXPECT_EQ(comfyLocalWorkflowFileName(u"workflows/My Flow.json"_s), u"workflows%2FMy%20Flow.json"_s);
    // Dots are not changed by percent-encoding, so this name would still mean the parent directory
    // and is refused.
    EXPECT_FALSE(comfyLocalWorkflowFileName(u".."_s));
}
