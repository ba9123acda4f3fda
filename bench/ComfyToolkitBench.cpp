// Converting, patching and reading the controls of a large ComfyUI canvas save
// (400 nodes once the nested subgraphs are expanded), against a plain parse of
// the same text in the same run.

#include "utils/ComfyUiGraphConversion.h"
#include "utils/ComfyUiWorkflowPatching.h"
#include "utils/JsonInput.h"

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

using Json = nlohmann::ordered_json;

// The tests' hand-written canvas (two nested subgraphs), its top level repeated
// with fresh node and link ids until the expanded graph holds 400 nodes.
std::string bigCanvasText()
{
    QFile file(QStringLiteral(PARVEL_BENCH_FIXTURES "/comfyui/nested_subgraph_canvas.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const Json base = JsonInput::parse(file.readAll().toStdString());
    Json canvas = base;
    canvas["nodes"] = Json::array();
    canvas["links"] = Json::array();
    // Each copy expands to 7 prompt nodes (notes drop out): 58 copies make 406.
    for (int copy = 0; copy < 58; ++copy) {
        const int nodeOffset = copy * 100;
        const int linkOffset = copy * 100;
        for (Json node : base["nodes"]) {
            node["id"] = node["id"].get<int>() + nodeOffset;
            if (node.contains("inputs"))
                for (Json &input : node["inputs"])
                    if (input.contains("link") && input["link"].is_number())
                        input["link"] = input["link"].get<int>() + linkOffset;
            if (node.contains("outputs"))
                for (Json &output : node["outputs"])
                    for (Json &link : output["links"])
                        link = link.get<int>() + linkOffset;
            canvas["nodes"].push_back(node);
        }
        for (Json link : base["links"]) {
            link[0] = link[0].get<int>() + linkOffset;
            link[1] = link[1].get<int>() + nodeOffset;
            link[3] = link[3].get<int>() + nodeOffset;
            canvas["links"].push_back(link);
        }
    }
    return canvas.dump(2);
}

const std::string &canvasText()
{
    static const std::string text = bigCanvasText();
    return text;
}

void BM_PlainParse(benchmark::State &state)
{
    for (auto _ : state) {
        Json parsed = JsonInput::parse(canvasText());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(canvasText().size()));
}

void BM_ConvertPatchRead(benchmark::State &state)
{
    std::size_t nodes = 0;
    for (auto _ : state) {
        const std::optional<Json> graph = comfyGraphFromWorkflowText(QString::fromStdString(canvasText()));
        if (!graph) {
            state.SkipWithError("the canvas did not convert");
            return;
        }
        Json patched = *graph;
        applyComfyGenerationControls(patched, 1, 7.0, 768, QStringLiteral("euler"), QStringLiteral("normal"), 42, 20,
                                     512);
        const ComfyWorkflowControls controls = extractComfyWorkflowControls(patched);
        benchmark::DoNotOptimize(controls);
        nodes = patched.size();
    }
    state.counters["nodes"] = double(nodes);
}

BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPatchRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
