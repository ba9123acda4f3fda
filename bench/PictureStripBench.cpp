// A strip of eight 2048 × 2048 pictures under a message: decoding at tile size
// against a full-size decode of the same files, and the longest stall of the UI
// thread while the strip's pictures appear (a 1 ms timer on the UI thread
// records the largest gap between its ticks). Run under Xvfb with
// QT_QPA_PLATFORM=xcb for a real window; offscreen works too.

#include "BenchEventLoop.h"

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
        gradient.setColorAt(1, QColor::fromHsv(i * 40 + 120, 160, 90));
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

void BM_DecodeFullSize(benchmark::State &state)
{
    writePictures();
    for (auto _ : state) {
        for (const QString &path : g_paths) {
            QImageReader reader(path);
            const QImage image = reader.read();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

void BM_DecodeAtTileSize(benchmark::State &state)
{
    writePictures();
    for (auto _ : state) {
        for (const QString &path : g_paths) {
            QImageReader reader(path);
            // What Image { sourceSize: 200 × 200 } asks of the reader.
            reader.setScaledSize(QSize(200, 200));
            const QImage image = reader.read();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}

void BM_StripAppearsStall(benchmark::State &state)
{
    writePictures();
    qint64 worstGapUs = 0;
    for (auto _ : state) {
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
        while (limit.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Every tile the strip has made (those in view and its cache) shows its picture.
            const QList<QQuickItem *> tiles = root->findChildren<QQuickItem *>(QStringLiteral("generatedPicture"));
            int ready = 0;
            for (QQuickItem *item : tiles)
                ready += item->property("status").toInt() == 1 ? 1 : 0;
            if (tiles.size() > 1 && ready == tiles.size()) break;
        }
        tick.stop();
        worstGapUs = std::max(worstGapUs, gap);
        state.counters["ui_stall_ms"] = double(worstGapUs) / 1000.0;
        // The pictures leave while the window still draws, so their textures go with them.
        display->setProperty("paths", QStringList());
        benchSpinEventLoop(100);
        if (auto *window = qobject_cast<QQuickWindow *>(root.get())) {
            window->grabWindow();
            window->hide();
        }
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchSpinEventLoop(50);
    }
}

BENCHMARK(BM_DecodeFullSize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeAtTileSize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StripAppearsStall)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Offscreen has no GPU here: the software renderer draws (and frees) the tiles.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_dir;
    return 0;
}
