// The longest frame gap of a shown window with the voice panel open and
// listening (its orb pulse, waveform and live dot animate over the glass blur
// of the app's backdrop, fed a new sound level every 50 ms as a recogniser
// does), beside the same window with the panel closed (target: at most 50 ms).
// Both windows keep one small animation running so frames are drawn either
// way. Run under Xvfb:
//   xvfb-run -a build-rel/bench/VoicePanelFrameBench
#include "BenchMedian.h"
#include "VoiceLoopFakes.h"
#include "support/FakeSpeechEngine.h"

#include "providers/settings/SettingsProvider.h"
#include "screens/voice/VoiceInputPanelModel.h"
#include "support/SettingsProviderTestPeer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

// The panel sits in a Loader bound to panelOpen, so the closed window never builds it: item stays
// null and the height is 0. When open, the panel gets its implicit height up to 52% of the scene,
// 374.4 of 720. A Loader is synchronous by default, so the panel alias is set as soon as the scene
// has been created.
const char *kScene = R"(
import QtQuick
import Parvel.App
Rectangle {
    id: scene
    property bool panelOpen: false
    property QtObject settingsProvider: null
    readonly property alias panel: panelLoader.item
    width: 760; height: 720
    color: "#141218"
    // The app's backdrop, which the panel's frosted glass blurs (as in Main.qml).
    AppBackdrop {
        id: backdrop
        anchors.fill: parent
        Component.onCompleted: GlassEffects.backdrop = backdrop
        Component.onDestruction: if (GlassEffects.backdrop === backdrop) GlassEffects.backdrop = null
    }
    Column {
        x: 40; y: 40; spacing: 12
        Repeater {
            model: 8
            Rectangle { width: 600; height: 44; radius: 14; color: index % 2 ? "#2a2733" : "#3b3150" }
        }
    }
    // Frames are drawn in both windows, the panel's own animations aside.
    Rectangle {
        x: 700; y: 20; width: 12; height: 12; color: "#8a7fb3"
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
    Loader {
        id: panelLoader
        active: scene.panelOpen
        anchors.bottom: parent.bottom
        width: parent.width
        height: item ? Math.min(item.implicitHeight, parent.height * 0.52) : 0
        sourceComponent: VoiceInputPanel { settingsProvider: scene.settingsProvider }
    }
}
)";

// Gaps between successive frame swaps. frames counts the gaps, one less than the swaps seen, and
// stays 0 when the window could not be set up or fewer than two frames arrived.
struct FrameGaps {
    double longestMs = 0;
    double meanMs = 0;
    int frames = 0;
};

// Each call builds its own settings, fakes, QML engine and window, lets them settle, then times
// frame swaps for the given seconds. An early return leaves frames at 0, which the caller takes as
// a failed round.
FrameGaps measure(bool panelOpen, int seconds)
{
    auto services = SettingsProvider::defaultServices();
    // Saving settings, writing preferences and resuming downloads become no-ops before the
    // provider is built, so a run does no disk or network work through them while frames are
    // timed.
    services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
    services.store.writePreference = [](QString, QString) {};
    services.models.resumeInterruptedDownloads = []() -> QCoro::Task<void> { co_return; };
    SettingsProvider settings(services);
    SettingsProviderTestPeer::record(settings).voiceSttProvider = QStringLiteral("whisper");
    SettingsProviderTestPeer::record(settings).whisperModelId = QStringLiteral("tiny");
    SettingsProviderTestPeer::record(settings).useLegacyComposer = false;

    // The panel's model gets plain pointers to these fakes. Locals are destroyed in reverse order,
    // so declaring them ahead of the view and the root keeps them alive until the scene is gone,
    // on the early returns too. This clock only drives the panel's scheduler; frame times come
    // from QElapsedTimer.
    ManualScheduler clock;
    ScriptedRecognizer recognizer{clock};
    ScriptedChat chat;
    ScopedSpeechEngines engines;

    QQuickView view;
    view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
    QQmlComponent component(view.engine());
    component.setData(kScene, QUrl(QStringLiteral("file:///bench/VoicePanelFrame.qml")));
    // Initial properties are set before the scene's bindings are first evaluated, so the Loader
    // already knows whether to build the panel and the panel starts with its settings.
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{QStringLiteral("panelOpen"), panelOpen},
         {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(&settings)}}));
    // Null when the scene does not compile, for example when the Parvel.App import is not found
    // under the path added above.
    if (!root) return {};
    view.setContent(component.url(), &component, root.get());
    view.resize(760, 720);
    view.show();

    QTimer levels;
    if (panelOpen) {
        QObject *panel = root->property("panel").value<QObject *>();
        auto *model = panel ? panel->property("model").value<VoiceInputPanelModel *>() : nullptr;
        if (!model) return {};
        model->setChatForTesting(&chat);
        model->setRecognizerForTesting(&recognizer);
        model->setSchedulerForTesting(&clock);
        model->setSpeechEnginesForTesting(&SpeechEngines::instance());
        QElapsedTimer ready;
        ready.start();
        // Events must run here for any queued set-up work to finish; the wait ends after 5 s at
        // the latest.
        while (!model->initialized() && ready.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        model->orbTapped();
        recognizer.sendStatus(QStringLiteral("listening"));
        recognizer.hear(QStringLiteral("What is the weather like in Lisbon tomorrow"), false);
        int step = 0;
        QObject::connect(&levels, &QTimer::timeout, &levels,
                         [&recognizer, &step] { recognizer.sendLevel(double((step++ * 7) % 10)); });
        levels.start(50);
    }

    // Settle: first frames, shader compilation.
    QElapsedTimer clockTime;
    clockTime.start();
    while (clockTime.elapsed() < 700)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    FrameGaps gaps;
    qint64 last = -1;
    double total = 0;
    QElapsedTimer timer;
    timer.start();
    // Swaps at 10, 26 and 76 ms give gaps of 16 and 50: two frames, longest 50, mean 33. The first
    // swap only sets the starting point. With a threaded render loop the signal comes from the
    // render thread, but the view as context object brings the handler to this thread, inside
    // processEvents, so the locals need no lock.
    const QMetaObject::Connection swapped = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        const qint64 now = timer.nsecsElapsed();
        if (last >= 0) {
            const double gap = double(now - last) / 1e6;
            gaps.longestMs = std::max(gaps.longestMs, gap);
            total += gap;
            ++gaps.frames;
        }
        last = now;
    });
    while (timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The handler holds references to locals that die before the view does, so it must be cut off
    // before this function ends.
    QObject::disconnect(swapped);
    levels.stop();
    gaps.meanMs = gaps.frames ? total / gaps.frames : 0;
    root.reset();
    return gaps;
}

// Closed and open in turns (five rounds of each), as medians, so a loaded
// machine's swings fall on both sides alike.
void BM_VoicePanelFrameGaps(benchmark::State &state)
{
    std::vector<double> closedLongest, openLongest, closedMean, openMean;
    int openFrames = 0;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            const FrameGaps closed = measure(false, 3);
            const FrameGaps open = measure(true, 3);
            // One round without frames ends the whole benchmark, as its zeros would pull the
            // medians down.
            if (open.frames == 0 || closed.frames == 0) {
                state.SkipWithError("no frames were drawn (run under xvfb-run)");
                return;
            }
            closedLongest.push_back(closed.longestMs);
            openLongest.push_back(open.longestMs);
            closedMean.push_back(closed.meanMs);
            openMean.push_back(open.meanMs);
            openFrames += open.frames;
        }
        // Nominal measuring time: five rounds of 3 s closed and 3 s open. Set-up and settling are
        // left out.
        state.SetIterationTime(30);
    }
    state.counters["closed_longest_gap_ms"] = benchMedian(closedLongest);
    state.counters["closed_mean_gap_ms"] = benchMedian(closedMean);
    state.counters["open_longest_gap_ms"] = benchMedian(openLongest);
    state.counters["open_mean_gap_ms"] = benchMedian(openMean);
    // A sum over the five open rounds, not a median: at 60 frames a second, about 180 a round and
    // 900 in all.
    state.counters["open_frames"] = openFrames;
    // The single rounds are printed as well, since a median hides an outlier: 17, 17, 18, 17 and
    // 90 give 17.
    std::printf("longest gaps, closed:");
    for (const double v : closedLongest)
        std::printf(" %.1f", v);
    std::printf(" ms; open:");
    for (const double v : openLongest)
        std::printf(" %.1f", v);
    std::printf(" ms\n");
}
// One iteration is fixed because the rounds repeat inside it; otherwise the library would choose
// the count itself.
BENCHMARK(BM_VoicePanelFrameGaps)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

// The application object has to exist before a benchmark opens a window. It also takes Qt's own
// options out of argv before the benchmark library reads the rest.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
