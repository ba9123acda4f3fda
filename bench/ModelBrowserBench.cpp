// The model browser over the whole on-device catalogue plus 500 hub models:
// one filter keystroke (the view model's whole update: filter, rows and the
// list model's diff), and scrolling the drawn screen in a window, with the
// longest frame. Targets: a keystroke within 16 ms, no frame over 32 ms.
#include "BenchEventLoop.h"
#include "screens/models/ModelBrowserModel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/OnDeviceModelAdapter.h"
#include "services/storage/AppPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{

// Times setQuery() on a bare ModelBrowserModel, and the frames of a ModelBrowserScreen shown in a
// QQuickView. Both benchmarks take their rows from browserBenchRows(), so their figures refer to
// the same list. The keystroke benchmark needs no window and reports its own time; the scroll
// benchmark loads the screen from QML, looks up the list view inside it and moves it step by step,
// waiting for a frame after each. The platform plugin and the storage root have to be set in
// main() before either one runs.
constexpr int kHubModels = 500;

QList<PickableModel> browserBenchRows()
{
    QList<PickableModel> rows;
    const DeviceCapability capability{.ramGb = 16};
    for (const LocalModelSpec &info : LocalModelCatalog::models())
        rows.append(mapOnDeviceModel(std::nullopt, capability, DeviceCapabilityService::instance(), std::nullopt, false,
                                     false, false, info));
    // Seven families and five quantizations have no common factor, so all 35 pairs come up in
    // every 35 rows. Row 9 is a Gemma (9 % 7 = 2) in F16 (9 % 5 = 4).
    const char *const families[] = {"Qwen", "Llama", "Gemma", "Mistral", "Phi", "DeepSeek", "Granite"};
    const char *const quants[] = {"Q4_K_M", "Q8_0", "IQ4_XS", "Q5_K_S", "F16"};
    for (int i = 0; i < kHubModels; ++i) {
        PickableModel m;
        // The row number keeps each hub id distinct, while titles repeat every 70 rows: rows 0 and
        // 70 are both "Qwen 1B Instruct", under publisher0 and publisher33.
        m.id = QStringLiteral("publisher%1/%2-%3B-GGUF").arg(i % 37).arg(QLatin1String(families[i % 7])).arg(i);
        m.title = QStringLiteral("%1 %2B Instruct").arg(QLatin1String(families[i % 7])).arg(i % 70 + 1);
        m.statusText = i % 3 == 0 ? QStringLiteral("Downloaded") : QString();
        m.group = QString::fromLatin1(families[i % 7]);
        m.quantizationLabel = QString::fromLatin1(quants[i % 5]);
        m.formatLabel = QStringLiteral("GGUF");
        m.sizeLabel = QStringLiteral("%1.%2 GB").arg(i % 40).arg(i % 10);
        m.supportsVision = i % 4 == 0;
        m.supportsReasoning = i % 5 == 0;
        m.details = {{QStringLiteral("Publisher"), QStringLiteral("publisher%1").arg(i % 37)},
                     {QStringLiteral("Architecture"), QString::fromLatin1(families[i % 7]).toLower()}};
        m.availability = i % 2 ? QStringLiteral("downloaded") : QStringLiteral("catalog");
        rows.append(m);
    }
    return rows;
}

void BM_ModelBrowserFilterKeystroke(benchmark::State &state)
{
    ModelBrowserModel browser;
    browser.setAvailableWidth(state.range(0));
    browser.setGroupByFamily(state.range(1) != 0);
    // Width, grouping and rows are in place before the loop, so the first fill of the list is not
    // timed.
    browser.setModels(browserBenchRows());
    const QString typed = QStringLiteral("qwen 3");
    int i = 0;
    double worst = 0;
    for (auto _ : state) {
        // Lengths run 0 to 6 and start again: six steps each add a character, and the seventh
        // clears the whole query, which brings the full list back.
        const int length = i % (typed.size() + 1);
        const auto start = std::chrono::steady_clock::now();
        browser.setQuery(typed.left(length));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        ++i;
    }
    state.counters["models"] = browser.models().size();
    state.counters["max_ms"] = worst * 1000;
}
// 140 iterations are 20 full rounds of the seven query lengths, so each length weighs the same in
// the mean.
BENCHMARK(BM_ModelBrowserFilterKeystroke)
    ->ArgNames({"width", "grouped"})
    ->Args({500, 0})
    ->Args({1300, 0})
    ->Args({1300, 1})
    ->Args({500, 1})
    ->UseManualTime()
    ->Iterations(140)
    ->Unit(benchmark::kMillisecond);

// Scrolls the drawn browser from top to bottom in steps of 120 px, one frame
// per step; the figure is the longest time from a step to its frame.
void BM_ModelBrowserScroll(benchmark::State &state)
{
    QQuickView view;
    view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    // The component is compiled from this text; the URL only names it in errors and serves as the
    // base for relative paths.
    component.setData("import Parvel.App\nModelBrowserScreen { title: \"Models\" }\n",
                      QUrl(QStringLiteral("file:///bench/ModelBrowser.qml")));
    QObject *object = component.create();
    if (!object) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    object->setProperty("groupByFamily", state.range(1) != 0);
    view.setContent(component.url(), &component, object);
    view.resize(int(state.range(0)), 900);
    view.show();
    auto *browser = qobject_cast<ModelBrowserModel *>(object->property("viewModel").value<QObject *>());
    if (!browser) {
        state.SkipWithError("no view model");
        return;
    }
    // The rows go in after the screen is shown; the spin that follows gives the list time to lay
    // them out before its height is read.
    browser->setModels(browserBenchRows());
    benchSpinEventLoop(800);
    QQuickItem *list = nullptr;
    // Matched by class name, as QQuickListView has no public header. If several lists match, the
    // last one found is scrolled.
    for (QQuickItem *item : object->findChildren<QQuickItem *>())
        if (item->inherits("QQuickListView")) list = item;
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    double worst = 0;
    int frames = 0;
    int withoutFrame = 0;
    for (auto _ : state) {
        // The furthest contentY, read once per pass so that a changed height estimate cannot move
        // the end midway. With a content height of 3000 and a view height of 900 it is 2100, which
        // gives 17 steps, the last at 2040.
        const double end = list->property("contentHeight").toDouble() - list->height();
        for (double y = 120; y <= end; y += 120) {
            QElapsedTimer wall;
            wall.start();
            bool swapped = false;
            QEventLoop loop;
            // With loop as the context, the lambda runs on this thread even if a render thread
            // emits the signal, and the connection ends with the loop, before the locals it
            // captures are gone.
            QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, [&] {
                swapped = true;
                loop.quit();
            });
            // Ends the wait when no frame comes; without it such a step would hang the benchmark.
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            // Moved only after the connection and the timeout are set up, so the frame it causes
            // cannot be missed.
            list->setProperty("contentY", y);
            loop.exec();
            // A step that drew nothing new has no frame to time.
            if (!swapped) {
                ++withoutFrame;
                continue;
            }
            worst = std::max(worst, double(wall.nsecsElapsed()) / 1e6);
            ++frames;
        }
        // The way back to the top counts in the benchmark's own iteration time but not in
        // max_frame_ms.
        list->setProperty("contentY", 0);
        benchSpinEventLoop(50);
    }
    state.counters["steps_without_frame"] = withoutFrame;
    state.counters["frames"] = frames;
    state.counters["max_frame_ms"] = worst;
    // Deleted while the view and its engine still exist, since those go only when the function
    // returns.
    delete object;
}
BENCHMARK(BM_ModelBrowserScroll)
    ->ArgNames({"width", "grouped"})
    ->Args({1300, 0})
    ->Args({500, 0})
    ->Args({1300, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // QGuiApplication loads its platform plugin when constructed, so this must come first; a
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
