// Frame time of a glass surface with blur on and off: an offscreen window with
// the app's backdrop and a row of glass surfaces, re-rendered each iteration.
#include "BenchMain.h"
#include "widgets/GlassEffects.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace
{

// Renders one offscreen QML scene repeatedly and times each frame, once with glass on and once
// with it off. Both cases share renderFrames, which builds its own engine, scene and window, so
// they differ only in the flag passed to GlassEffects. Setup and the first grab stay outside the
// timed loop.
const char *kScene = R"(
import QtQuick
import Parvel.App
Item {
    width: 1280; height: 800
    property real phase: 0
    AppBackdrop { id: backdrop; anchors.fill: parent; Component.onCompleted: GlassEffects.backdrop = backdrop }
    Repeater {
        model: 6
        GlassCircleIconButton { x: 60 + index * 70 + phase; y: 40; icon: "settings" }
    }
    GlassTitleTab { x: 80 + phase; y: 120; title: "Glass title" }
    Item {
        x: 200 + phase; y: 260; width: 600; height: 300
        GlassBlur { anchors.fill: parent; radius: 24; strength: 36 }
        Rectangle { anchors.fill: parent; radius: 24; color: Qt.rgba(1, 1, 1, 0.08); border.color: Qt.rgba(1, 1, 1, 0.2) }
    }
}
)";

void renderFrames(benchmark::State &state, bool glass)
{
    QQmlEngine engine;
    engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("file:///bench/Glass.qml")));
    // Set before the scene is created, so its bindings first evaluate with this case's setting.
    GlassEffects::instance().applySettings(glass, false);
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    QQuickWindow window;
    window.resize(1280, 800);
    // This sets only the visual parent; root keeps ownership, and the window, declared later, is
    // destroyed first.
    qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
    window.show();
    window.grabWindow(); // warm-up: scene graph and shaders
    double phase = 0;
    for (auto _ : state) {
        // Phase runs 1 to 21, then 0, so each frame differs from the last: 20 gives 21, and 21
        // gives 0. The glass items shift while the backdrop stays put.
        phase = phase > 20 ? 0 : phase + 1;
        root->setProperty("phase", phase);
        // The grab renders synchronously and reads the pixels back, so the measured time includes
        // that readback.
        QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.bits());
    }
    // The singleton outlives this run, so glass is switched back on after the off case.
    GlassEffects::instance().applySettings(true, false);
}

void BM_GlassFrameBlurOn(benchmark::State &state)
{
    renderFrames(state, true);
}
void BM_GlassFrameBlurOff(benchmark::State &state)
{
    renderFrames(state, false);
}
BENCHMARK(BM_GlassFrameBlurOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlassFrameBlurOff)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
