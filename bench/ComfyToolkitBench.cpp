// Converting, patching and reading the controls of a large ComfyUI canvas save
// (400 nodes once the nested subgraphs are expanded), against a plain parse of
// the same text in the same run.

#include "BenchMedian.h"
#include "utils/ComfyUiGraphConversion.h"
#include "utils/ComfyUiWorkflowPatching.h"
#include "utils/JsonInput.h"

#include <QElapsedTimer>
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

// The canvas converted to the prompt graph, patched and read back; its node count.
std::size_t convertPatchRead()
{
    const std::optional<Json> graph = comfyGraphFromWorkflowText(QString::fromStdString(canvasText()));
    if (!graph) return 0;
    Json patched = *graph;
    applyComfyGenerationControls(patched, 1, 7.0, 768, QStringLiteral("euler"), QStringLiteral("normal"), 42, 20, 512);
    const ComfyWorkflowControls controls = extractComfyWorkflowControls(patched);
    benchmark::DoNotOptimize(controls);
    return patched.size();
}

// Interleaved rounds of a plain parse of the text and the whole conversion; the ratio of the medians.
void BM_Toolkit_RatioOfMedians(benchmark::State &state)
{
    if (convertPatchRead() == 0) {
        state.SkipWithError("the canvas did not convert");
        return;
    }
    QList<qint64> parse, convert;
    std::size_t nodes = 0;
    for (auto _ : state) {
        for (int round = 0; round < 41; ++round) {
            QElapsedTimer clock;
            clock.start();
            Json parsed = JsonInput::parse(canvasText());
            benchmark::DoNotOptimize(parsed);
            parse.append(clock.nsecsElapsed());
            clock.restart();
            nodes = convertPatchRead();
            convert.append(clock.nsecsElapsed());
        }
        state.SetIterationTime(benchMedianMs(convert) / 1e3);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["bytes"] = double(canvasText().size());
    state.counters["parse_median_ms"] = benchMedianMs(parse);
    state.counters["convert_median_ms"] = benchMedianMs(convert);
    state.counters["ratio"] = benchMedianMs(convert) / benchMedianMs(parse);
}

BENCHMARK(BM_Toolkit_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
