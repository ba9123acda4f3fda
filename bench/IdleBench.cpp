// The idle app against an empty Qt Quick window in the same run: the host
// started on its home screen and on the welcome wizard, and this program
// itself showing an empty window and a window that draws a few shapes and
// two lines of text (the app's memory is also given over the latter). For
// each: the CPU time of the GUI thread and the scene graph's render thread
// over 10 s once the start is over (5-15 s after the process started), the
// frames drawn in that span and the resident memory 10 s after start, each
// the median of five runs, and the time to the first frame, the median of
// those runs and fifteen more starts of each in a shuffled order.
// (PARVEL_IDLE_SETTLE_MS moves the span later for a slow build.)
// Targets: CPU at most 1.1x the empty window's (each side given one clock
// tick, the resolution of the CPU times read), resident memory at most
// +60 MB, first frame at most 1.2x.
//
// BM_IdleWithTheComposerFocused: the home screen with a chat open and its
// composer holding the keyboard in a window that has the focus (given with
// xdotool, as a window manager gives it; the case is skipped without it). Its
// caret blinks while the user works and stops, showing, ten seconds after the
// last input: the figures are the frames and CPU of the ten seconds after
// focus (blinking) and of the ten seconds from 12 s after it (at rest), the
// latter near zero.
//
// Needs an X display with the default (OpenGL) scene graph, for example
//   xvfb-run -a -s "-screen 0 1280x900x24" taskset -c 0-3 build/bench/IdleBench
// The host is found at ../bin/parvel beside this program, or where
// PARVEL_HOST_EXE points.
#include "BenchHost.h"
#include "BenchMedian.h"
#include "BenchReplayServer.h"
#include "WindowSizing.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickView>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

constexpr int kSpanMs = 10000;
constexpr int kMemoryAtMs = 10000;

// When the measured span starts (ms after the start); PARVEL_IDLE_SETTLE_MS
// moves it later for slow builds (the sanitizers) or a loaded machine.
int spanStartMs()
{
    const int given = qEnvironmentVariableIntValue("PARVEL_IDLE_SETTLE_MS");
    return given > 0 ? given : 5000;
}

using BenchHost::hostExecutable;
using BenchHost::residentKb;

// CPU time (ms) of the process's main thread and its render thread(s).
double guiAndRenderCpuMs(qint64 pid)
{
    double total = 0;
    BenchHost::forEachThreadCpu(pid, [&](bool main, const QString &name, double ms) {
        if (main || name.startsWith(QLatin1String("QSGRenderThread"))) total += ms;
    });
    return total;
}

struct Run {
    double cpuMs = -1;
    int frames = -1;
    // The focused case's first ten seconds after focus, while the caret blinks.
    double blinkCpuMs = -1;
    int blinkFrames = -1;
    double rssMb = -1;
    double firstFrameMs = -1;
};

enum class Subject { EmptyWindow, DrawingWindow, Home, Wizard, HomeFocused };

// The app's top-level window, given the keyboard focus as a window manager
// gives it; an empty string on success.
QString focusWindowOf(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), QString::number(pid)});
    if (!search.waitForFinished(10000)) return QStringLiteral("xdotool is missing or hangs");
    const QStringList windows =
        QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (windows.isEmpty()) return QStringLiteral("no window of the app found");
    for (const QString &window : windows)
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    return QString();
}

// Runs one subject to the end of its measured span (or only to its first
// frame) and reads its figures; an empty string on success.
QString measure(Subject subject, Run &run, bool firstFrameOnly = false)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("PARVEL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    // The wizard's server scan then probes this machine only, never the network around it.
    env.insert(QStringLiteral("PARVEL_TEST"), QStringLiteral("1"));
    env.insert(QStringLiteral("PARVEL_REPORT_FRAMES"), QStringLiteral("1"));
    // The composer needs a chosen model; its server lists that model.
    ServerThread server;
    server.setBody(R"({"object":"list","data":[{"id":"bench-model","object":"model","type":"llm"}]})");
    if (subject == Subject::Home || subject == Subject::HomeFocused) {
        // A finished first run: the app opens on its home screen.
        const QString dataDir = home.filePath(QStringLiteral("data/Parvel/Parvel"));
        QDir().mkpath(dataDir);
        QJsonObject settings{{QStringLiteral("hasCompletedOnboarding"), true}};
        if (subject == Subject::HomeFocused) {
            settings.insert(QStringLiteral("serverUrl"), server.baseUrl());
            settings.insert(QStringLiteral("selectedModel"), QStringLiteral("bench-model"));
            settings.insert(QStringLiteral("fullWidthAssistantNudgeShown"), true);
        }
        QJsonObject prefs{{QStringLiteral("app_settings"),
                           QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))}};
        if (subject == Subject::HomeFocused) prefs.insert(QStringLiteral("first_chat_name_asked"), true);
        QFile file(dataDir + QStringLiteral("/preferences.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(prefs).toJson()) < 0)
            return QStringLiteral("could not write the preferences");
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    if (subject == Subject::EmptyWindow)
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--empty-window")});
    else if (subject == Subject::DrawingWindow)
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--drawing-window")});
    else
        process.start(hostExecutable(), {});
    if (!process.waitForStarted(30000)) return QStringLiteral("could not start the subject (build parvel)");
    const qint64 pid = process.processId();

    // The focused case: focus at 4 s, the caret's blinking span right after
    // it, the span at rest from 12 s after it.
    const bool focused = subject == Subject::HomeFocused;
    constexpr int kFocusAtMs = 4000;
    const int spanStart = focused ? kFocusAtMs + 12000 : spanStartMs();
    const int spanEnd = spanStart + kSpanMs;
    const int blinkStart = kFocusAtMs + 500;
    const int blinkEnd = blinkStart + kSpanMs;
    double cpuAtStart = -1;
    double cpuAtBlinkStart = -1;
    bool focusGiven = false;
    QByteArray output;
    while (clock.elapsed() < spanEnd) {
        output += process.readAllStandardOutput();
        if (firstFrameOnly && output.contains("first frame after") && output.endsWith('\n')) break;
        const qint64 now = clock.elapsed();
        if (focused && !focusGiven && now >= kFocusAtMs) {
            focusGiven = true;
            const QString error = focusWindowOf(pid);
            if (!error.isEmpty()) return error;
        }
        if (focused && cpuAtBlinkStart < 0 && now >= blinkStart) cpuAtBlinkStart = guiAndRenderCpuMs(pid);
        if (focused && run.blinkCpuMs < 0 && now >= blinkEnd) run.blinkCpuMs = guiAndRenderCpuMs(pid) - cpuAtBlinkStart;
        if (cpuAtStart < 0 && now >= spanStart) cpuAtStart = guiAndRenderCpuMs(pid);
        if (run.rssMb < 0 && now >= kMemoryAtMs) run.rssMb = double(residentKb(pid)) / 1024.0;
        process.waitForReadyRead(20);
        if (process.state() != QProcess::Running) return QStringLiteral("the subject ended early");
    }
    run.cpuMs = guiAndRenderCpuMs(pid) - cpuAtStart;
    process.terminate();
    process.waitForFinished(30000);

    static const QRegularExpression first(QStringLiteral(R"(first frame after (\d+) ms)"));
    static const QRegularExpression frame(QStringLiteral(R"(frame at (\d+) ms)"));
    const QString out = QString::fromUtf8(output + process.readAllStandardOutput());
    const auto f = first.match(out);
    if (!f.hasMatch()) return QStringLiteral("no first frame reported");
    run.firstFrameMs = f.captured(1).toDouble();
    run.frames = 0;
    run.blinkFrames = 0;
    for (auto it = frame.globalMatch(out); it.hasNext();) {
        const qint64 at = it.next().captured(1).toLongLong();
        if (at >= spanStart && at < spanEnd) ++run.frames;
        if (focused && at >= blinkStart && at < blinkEnd) ++run.blinkFrames;
    }
    return QString();
}

void BM_IdleAgainstEmptyWindow(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    const Subject subjects[] = {Subject::EmptyWindow, Subject::DrawingWindow, Subject::Home, Subject::Wizard};
    constexpr int kSubjects = 4;
    // Every run's figures: the counters are medians, as one run slowed by the
    // machine's load moves a mean of a few runs far.
    struct Runs {
        std::vector<double> cpuMs, rssMb, firstFrameMs, frames;
    } runs[kSubjects];
    for (auto _ : state) {
        // Alternating within each iteration, so all see the same load.
        for (int i = 0; i < kSubjects; ++i) {
            Run run;
            const QString error = measure(subjects[i], run);
            if (!error.isEmpty()) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
            runs[i].cpuMs.push_back(run.cpuMs);
            runs[i].rssMb.push_back(run.rssMb);
            runs[i].firstFrameMs.push_back(run.firstFrameMs);
            runs[i].frames.push_back(run.frames);
        }
        state.SetIterationTime(1);
    }
    // A first frame is about 100 ms, give or take 20 from start to start, and
    // a start right after the drawing window's is slower (its process and X
    // resources still going away): five starts in a fixed order are too few
    // for a ratio against 1.2. Fifteen more of each, in a shuffled order.
    std::mt19937 shuffler(1);
    for (int round = 0; round < 15; ++round) {
        int order[kSubjects] = {0, 1, 2, 3};
        std::shuffle(std::begin(order), std::end(order), shuffler);
        for (const int i : order) {
            Run run;
            const QString error = measure(subjects[i], run, true);
            if (!error.isEmpty()) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
            runs[i].firstFrameMs.push_back(run.firstFrameMs);
        }
    }
    const char *names[] = {"empty", "drawing", "home", "wizard"};
    double empty[4] = {};
    double drawingRssMb = 0;
    for (int i = 0; i < kSubjects; ++i) {
        const std::string name = names[i];
        const double cpuMs = benchMedian(runs[i].cpuMs);
        const double rssMb = benchMedian(runs[i].rssMb);
        const double firstFrameMs = benchMedian(runs[i].firstFrameMs);
        state.counters[name + "_cpu_ms"] = cpuMs;
        state.counters[name + "_frames"] = benchMedian(runs[i].frames);
        state.counters[name + "_rss_mb"] = rssMb;
        state.counters[name + "_first_frame_ms"] = firstFrameMs;
        if (i == 0) {
            empty[0] = cpuMs;
            empty[1] = rssMb;
            empty[2] = firstFrameMs;
            continue;
        }
        if (i == 1) drawingRssMb = rssMb;
        // /proc counts CPU time in clock ticks, and an empty window at rest
        // often spends none: both sides get one tick, so the ratio stays
        // defined and a difference below the clock's resolution reads 1.
        const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
        state.counters[name + "_cpu_ratio"] = (cpuMs + tick) / (empty[0] + tick);
        state.counters[name + "_rss_over_empty_mb"] = rssMb - empty[1];
        if (i > 1) state.counters[name + "_rss_over_drawing_mb"] = rssMb - drawingRssMb;
        state.counters[name + "_first_frame_ratio"] = empty[2] > 0 ? firstFrameMs / empty[2] : 0;
    }
}
BENCHMARK(BM_IdleAgainstEmptyWindow)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);

void BM_IdleWithTheComposerFocused(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs an X display (run under xvfb-run)");
        return;
    }
    double cpuMs = 0, frames = 0, blinkCpuMs = 0, blinkFrames = 0;
    for (auto _ : state) {
        Run run;
        const QString error = measure(Subject::HomeFocused, run);
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        cpuMs += run.cpuMs;
        frames += run.frames;
        blinkCpuMs += run.blinkCpuMs;
        blinkFrames += run.blinkFrames;
        state.SetIterationTime(1);
    }
    const double n = double(state.iterations());
    state.counters["blinking_frames"] = blinkFrames / n;
    state.counters["blinking_cpu_ms"] = blinkCpuMs / n;
    state.counters["at_rest_frames"] = frames / n;
    state.counters["at_rest_cpu_ms"] = cpuMs / n;
}
BENCHMARK(BM_IdleWithTheComposerFocused)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

// The comparison windows: an empty Qt Quick scene the size of the app's window.
// `drawing`: the window shows a few rounded rectangles, a gradient and two
// lines of text instead of nothing. Under a software OpenGL (Mesa's llvmpipe)
// the first shader a window draws with brings in the shader compiler: that
// cost any Qt Quick window that draws pays, beside what the app itself adds.
int runReferenceWindow(int argc, char **argv, bool drawing)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setColor(Qt::white);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    if (drawing) {
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\n"
                          "Rectangle {\n"
                          "    color: '#f6f6f8'\n"
                          "    Rectangle { x: 16; y: 16; width: 260; height: parent.height - 32; radius: 12;"
                          " color: 'white'; border.color: '#dddddd' }\n"
                          "    Text { x: 32; y: 32; text: 'Chats'; font.pixelSize: 20; font.bold: true }\n"
                          "    Text { x: 32; y: 72; text: 'A line of text in the window'; color: '#555555' }\n"
                          "    Rectangle { x: 300; y: parent.height - 64; width: parent.width - 320; height: 48;"
                          " radius: 24; gradient: Gradient { GradientStop { position: 0; color: '#eeeeff' }"
                          " GradientStop { position: 1; color: '#ddddff' } } }\n"
                          "}\n",
                          QUrl(QStringLiteral("file:///bench/Drawing.qml")));
        QObject *object = component.create();
        if (!object) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        view.setContent(component.url(), &component, object);
    }
    // The frame the app takes on its first start, so both draw the same pixels.
    std::optional<QRectF> visible;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) visible = QRectF(screen->availableGeometry());
    view.setGeometry(WindowSizing::defaultFrame(visible).toRect());
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&sinceStart] {
        static bool first = true;
        const long long ms = static_cast<long long>(sinceStart.elapsed());
        if (first) std::fprintf(stdout, "first frame after %lld ms\n", ms);
        std::fprintf(stdout, "frame at %lld ms\n", ms);
        std::fflush(stdout);
        first = false;
    });
    view.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--empty-window") == 0) return runReferenceWindow(argc, argv, false);
        if (qstrcmp(argv[i], "--drawing-window") == 0) return runReferenceWindow(argc, argv, true);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
