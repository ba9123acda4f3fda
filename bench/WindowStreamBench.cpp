// A long rich reply streaming into the main window as ./run starts it: the
// launcher on the xcb platform of an X display of desktop size (scripts/bench.sh
// gives it an Xvfb of 1600 x 1000), drawn by the default scene graph (on such a
// display Mesa's software renderer llvmpipe, with a thread per core), against
// the LM Studio-style server of bench/peers/ streaming its "long" reply (about
// 25 s of headings, lists, code, a table and math) at 30 chunks a second. The
// message is typed into the composer and sent with Enter.
//
// Figures, over 10 s from 3 s after the server began the reply: the frames the
// render thread drew and those the GUI thread prepared, per second (target:
// none drawn beyond those prepared, so nothing draws that did not change), the
// CPU of the GUI thread, the render thread and the renderer's threads, each
// from its own stat, and the whole process's (target: at most 100 % of one
// core), and the CPU per frame drawn; then 5 s from 2 s after the reply ended
// (target: no frame, no CPU). {0}: the default look; {1}: glass effects on.
// Each figure is the median of three runs; load_avg is the machine's load
// (1 minute) at the end of the streaming span.
//
// Needs an X display (scripts/bench.sh starts one), xdotool and python3. The
// app is found at ../bin/parvel beside this program, or where PARVEL_HOST_EXE
// points (to measure another build side by side).
#include "BenchMedian.h"
#include "BenchWindowApp.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace
{

using namespace BenchWindow;

constexpr int kChunksPerSecond = 30;
constexpr int kSpanMs = 10000;
constexpr int kRestMs = 5000;

// One run's figures by name; an error text when the run could not be made.
QString runOnce(bool glass, std::map<std::string, double> &figures)
{
    RichReplyServer server;
    QString error;
    if (!server.start(kChunksPerSecond, &error)) return error;
    QJsonObject settings;
    if (glass) settings.insert(QStringLiteral("glassEffectsEnabled"), true);
    WindowApp app(server.baseUrl(), settings);
    if (!app.start(&error)) return error;
    if (!app.waitFor(QStringLiteral("item: composerField"), 120000)) return QStringLiteral("no composer shown");
    // The start's own motion (the splash leaving) is over.
    runFor(2000);
    if (!app.clickShown(QStringLiteral("item: composerField")) || !app.type(QStringLiteral("long")) ||
        !app.key(QStringLiteral("Return")))
        return QStringLiteral("xdotool could not type into the window");
    runFor(30000, [&] { return server.repliesBegun() > 0; });
    if (server.repliesBegun() == 0) return QStringLiteral("the reply was not asked for");
    runFor(3000);
    const Span streaming = measure(app, kSpanMs);
    if (server.repliesDone() > 0) return QStringLiteral("the reply ended before the span did");
    runFor(90000, [&] { return server.repliesDone() > 0; });
    runFor(2000);
    const Span rest = measure(app, kRestMs);
    if (!app.running()) return QStringLiteral("the app ended early");

    const ThreadCpu &cpu = streaming.cpu;
    figures["rendered_per_s"] = streaming.renderedPerSecond();
    figures["prepared_per_s"] = streaming.preparedPerSecond();
    figures["gui_cpu_pct"] = streaming.percent(cpu.guiMs);
    figures["render_thread_cpu_pct"] = streaming.percent(cpu.renderMs);
    figures["renderer_cpu_pct"] = streaming.percent(cpu.rendererMs);
    figures["renderer_threads"] = cpu.rendererThreads;
    figures["process_cpu_pct"] = streaming.percent(cpu.totalMs());
    figures["cpu_ms_per_frame"] = streaming.rendered > 0 ? cpu.totalMs() / double(streaming.rendered) : 0;
    figures["rest_frames"] = double(rest.rendered);
    figures["rest_cpu_pct"] = rest.percent(rest.cpu.totalMs());
    figures["load_avg"] = streaming.load;
    return QString();
}

void BM_StreamIntoWindow(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    std::map<std::string, std::vector<double>> runs;
    for (auto _ : state) {
        std::map<std::string, double> figures;
        const QString error = runOnce(state.range(0) != 0, figures);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        for (const auto &[name, value] : figures)
            runs[name].push_back(value);
        state.SetIterationTime(1);
    }
    for (auto &[name, values] : runs)
        state.counters[name] = benchMedian(values);
}
BENCHMARK(BM_StreamIntoWindow)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
