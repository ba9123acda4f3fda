// A strip of eight 2048 × 2048 pictures under a message: decoding at tile size
// against a full-size decode of the same files, and the longest stall of the UI
// thread while the strip's pictures appear (a 1 ms timer on the UI thread
// records the largest gap between its ticks). Run under Xvfb with
// QT_QPA_PLATFORM=xcb for a real window; offscreen works too.

#include "BenchEventLoop.h"
#include "BenchMedian.h"
#include "services/storage/AppPaths.h"
#include "services/storage/PictureTiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

QTemporaryDir *g_dir = nullptr;
QStringList g_paths;

void writePictures()
{
    if (!g_paths.isEmpty()) return;
    g_dir = new QTemporaryDir;
    QRandomGenerator random(7);
    for (int i = 0; i < 8; ++i) {
        QImage image(2048, 2048, QImage::Format_RGB32);
        QPainter painter(&image);
        // Gradients and shapes: compresses like a picture, not like a flat fill.
        QLinearGradient gradient(0, 0, 2048, 2048);
        gradient.setColorAt(0, QColor::fromHsv(i * 40, 200, 220));
        gradient.setColorAt(1, QColor::fromHsv((i * 40 + 120) % 360, 160, 90));
        painter.fillRect(image.rect(), gradient);
        for (int s = 0; s < 400; ++s) {
            painter.setBrush(QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256), 120));
            painter.drawEllipse(QPointF(random.bounded(2048), random.bounded(2048)), random.bounded(10, 200),
                                random.bounded(10, 200));
        }
        painter.end();
        const QString path = g_dir->filePath(QStringLiteral("m1_%1.png").arg(i));
        image.save(path);
        g_paths.append(path);
    }
}

// Interleaved rounds of the same eight files: a full-size decode (the
// reference), the tile decode without a kept tile (a picture's first showing)
// and with one (every later showing); ratios of the medians of each round's total.
void BM_TileDecode_RatioOfMedians(benchmark::State &state)
{
    writePictures();
    const QSize box(200, 200);
    QDir(PictureTiles::folder()).removeRecursively();
    for (const QString &path : std::as_const(g_paths))
        benchmark::DoNotOptimize(PictureTiles::load(path, box).constBits());
    QList<qint64> full, first, kept;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            QElapsedTimer clock;
            clock.start();
            for (const QString &path : std::as_const(g_paths)) {
                QImageReader reader(path);
                const QImage image = reader.read();
                benchmark::DoNotOptimize(image.constBits());
            }
            full.append(clock.nsecsElapsed());
            clock.restart();
            for (const QString &path : std::as_const(g_paths))
                benchmark::DoNotOptimize(PictureTiles::decode(path, box).constBits());
            first.append(clock.nsecsElapsed());
            clock.restart();
            for (const QString &path : std::as_const(g_paths))
                benchmark::DoNotOptimize(PictureTiles::load(path, box).constBits());
            kept.append(clock.nsecsElapsed());
        }
        state.SetIterationTime(benchMedianMs(kept) / 1e3);
    }
    state.counters["full_median_ms"] = benchMedianMs(full);
    state.counters["first_median_ms"] = benchMedianMs(first);
    state.counters["kept_median_ms"] = benchMedianMs(kept);
    state.counters["first_ratio"] = benchMedianMs(first) / benchMedianMs(full);
    state.counters["kept_ratio"] = benchMedianMs(kept) / benchMedianMs(full);
}

// range(0): 0 = the pictures' first showing (no kept tiles), 1 = a later one.
// The strip's pictures as drawn (list rows are not QObject children); the single
// view's idle picture (no source) is left out.
void collectStripPictures(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item) return;
    if (item->objectName() == QStringLiteral("generatedPicture") && !item->property("source").toUrl().isEmpty())
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collectStripPictures(child, out);
}

void BM_StripAppearsStall(benchmark::State &state)
{
    writePictures();
    const bool kept = state.range(0) == 1;
    QDir(PictureTiles::folder()).removeRecursively();
    if (kept)
        for (const QString &path : std::as_const(g_paths))
            PictureTiles::load(path, QSize(200, 200));
    qint64 worstGapUs = 0;
    std::vector<double> gapsMs, appearMs;
    for (auto _ : state) {
        if (!kept) QDir(PictureTiles::folder()).removeRecursively();
        QQmlEngine engine;
        engine.addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
        QQmlComponent component(&engine);
        component.setData(R"QML(
            import QtQuick
            import Parvel.App
            Window {
                width: 900; height: 400; visible: true
                property alias display: display
                GeneratedImageDisplay { id: display; width: 880 }
            })QML",
                          QUrl(QStringLiteral("file:///bench/Strip.qml")));
        // The module's types load before the scene can be made.
        while (component.status() == QQmlComponent::Loading)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::unique_ptr<QObject> root(component.create());
        if (!root) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        benchSpinEventLoop(300);
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 gap = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed() / 1000;
            gap = std::max(gap, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        QObject *display = root->property("display").value<QObject *>();
        display->setProperty("paths", g_paths);
        // Until every tile's picture is ready.
        QElapsedTimer limit;
        limit.start();
        bool shown = false;
        while (!shown && limit.elapsed() < 20000) {
            // Sleeps until the next event, as the app's loop does (the 1 ms tick wakes
            // it): a loop that spins keeps the UI thread busy, and on a loaded machine
            // the scheduler then preempts it, which showed as stalls of its own.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            // Every tile the strip has made (those in view and its cache) shows its picture.
            QList<QQuickItem *> tiles;
            collectStripPictures(window->contentItem(), tiles);
            int ready = 0;
            for (QQuickItem *item : std::as_const(tiles))
                ready += item->property("status").toInt() == 1 ? 1 : 0;
            shown = tiles.size() > 1 && ready == tiles.size();
        }
        tick.stop();
        if (!shown) {
            state.SkipWithError("the strip's pictures never all showed");
            return;
        }
        appearMs.push_back(double(limit.nsecsElapsed()) / 1e6);
        state.counters["appear_median_ms"] = benchMedian(appearMs);
        worstGapUs = std::max(worstGapUs, gap);
        gapsMs.push_back(double(gap) / 1000.0);
        state.counters["ui_stall_ms"] = double(worstGapUs) / 1000.0;
        state.counters["ui_stall_median_ms"] = benchMedian(gapsMs);
        // The pictures leave while the window still draws, so their textures go with them.
        display->setProperty("paths", QStringList());
        benchSpinEventLoop(100);
        window->grabWindow();
        window->hide();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchSpinEventLoop(50);
    }
}

BENCHMARK(BM_TileDecode_RatioOfMedians)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_StripAppearsStall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Offscreen has no GPU here: the software renderer draws (and frees) the tiles.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The kept tiles go to a folder of this run.
    QTemporaryDir appRoot;
    AppPaths::setRootForTesting(appRoot.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_dir;
    return 0;
}
