// The memory store while a window draws: an extraction that stores 10 facts
// (five new, five rewriting a stored memory) among 100 and 10,000 memories,
// with the Memories page open and listening; and typing a search into that
// page's field, one key every 30 ms. A spinner keeps the window drawing, so a
// stall of the UI thread shows as a gap between swapped frames (frameSwapped,
// as bench/ChatScreenBench). Targets at 10,000 memories: no frame gap over
// 50 ms, and the page's model is never reset while the search changes; the
// runs at 100 memories are the reference of the same run.
#include "BenchWait.h"
#include "providers/settings/SettingsProvider.h"
#include "services/memory/MemoryExtraction.h"
#include "services/memory/MemoryService.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace
{

QTemporaryDir *g_dir = nullptr;

const char *const kWords[] = {"likes",    "coffee",  "garden", "lives",   "berlin",   "works",
                              "teacher",  "plays",   "guitar", "cycling", "mountain", "sister",
                              "allergic", "peanuts", "travel", "japan",   "reads",    "novels",
                              "morning",  "running", "cooks",  "pasta",   "speaks",   "norwegian"};

QString storedContent(int i)
{
    constexpr int words = int(std::size(kWords));
    return QStringLiteral("User %1 %2 %3 number %4")
        .arg(QLatin1String(kWords[i % words]), QLatin1String(kWords[(i / 3) % words]),
             QLatin1String(kWords[(i / 7) % words]))
        .arg(i);
}

// Runs the event loop until the condition holds or the time is up, sleeping
// between events (woken each millisecond to test the condition).
void settleFor(int ms)
{
    benchWaitUntil([] { return false; }, ms);
}

// A memory.db of `count` memories in a folder of its own, installed as the
// app's store, with the settings the page reads its personas from.
struct FilledStore {
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<MemoryService> store;
    std::unique_ptr<PersonaMemoryService> personas;
    std::unique_ptr<SettingsProvider> settings;

    explicit FilledStore(int count)
    {
        static int round = 0;
        const QString folder = g_dir->filePath(QStringLiteral("store-%1").arg(++round));
        QDir().mkpath(folder);
        AppPaths::setRootForTesting(folder);
        preferences = std::make_unique<Preferences>(folder + QStringLiteral("/prefs.json"));
        store = std::make_unique<MemoryService>(folder + QStringLiteral("/memory.db"), preferences.get());
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int i = 0; i < count; ++i)
            rows.push_back({{"content", storedContent(i).toStdString()},
                            {"category", "general"},
                            {"created_at", i},
                            {"updated_at", i}});
        QCoro::waitFor(store->importItems(std::move(rows)));
        QCoro::waitFor(store->load());
        personas = std::make_unique<PersonaMemoryService>(preferences.get());
        QCoro::waitFor(personas->load());
        MemoryService::setInstanceForTests(store.get());
        PersonaMemoryService::setInstanceForTests(personas.get());
        auto services = SettingsProvider::defaultServices();
        services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
        services.store.writePreference = [](QString, QString) {};
        settings = std::make_unique<SettingsProvider>(services);
    }
    ~FilledStore()
    {
        settings.reset();
        PersonaMemoryService::setInstanceForTests(nullptr);
        MemoryService::setInstanceForTests(nullptr);
    }
};

// The Memories page as a page, beside a spinner that animates without end.
struct DrawingPage {
    QQuickView view;
    QQuickItem *root = nullptr;
    QQuickItem *page = nullptr;
    QAbstractItemModel *model = nullptr;
    QList<qint64> frames; // ns since the clock started, one per swapped frame
    QElapsedTimer clock;

    explicit DrawingPage(SettingsProvider *settings)
    {
        view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { frames.append(clock.nsecsElapsed()); });
        clock.start();
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Parvel.App\n"
                          "Item {\n"
                          "  property alias settingsProvider: page.settingsProvider\n"
                          "  MemoryScreen { id: page; objectName: \"benchPage\"; anchors.fill: parent; embedded: "
                          "false }\n"
                          "  Rectangle { width: 24; height: 24; color: \"red\"\n"
                          "    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: "
                          "Animation.Infinite }\n"
                          "  }\n"
                          "}\n",
                          QUrl(QStringLiteral("file:///bench/MemoryPage.qml")));
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(settings)}});
        if (!object) qFatal("%s", qPrintable(component.errorString()));
        root = qobject_cast<QQuickItem *>(object);
        view.setContent(component.url(), &component, object);
        view.resize(900, 1000);
        view.show();
        page = root->findChild<QQuickItem *>(QStringLiteral("benchPage"));
        model = qobject_cast<QAbstractItemModel *>(page->property("model").value<QObject *>());
        benchWaitUntil([this] { return model && !model->property("loading").toBool(); }, 60000);
        settleFor(300);
    }
};

// The longest, 99th-percentile and median gap between the swapped frames.
void reportFrames(benchmark::State &state, const QList<qint64> &frames)
{
    QList<qint64> gaps;
    for (qsizetype i = 1; i < frames.size(); ++i)
        gaps.append(frames[i] - frames[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    const auto gapAt = [&](double q) {
        return gaps.isEmpty() ? 0.0 : double(gaps[qsizetype(q * double(gaps.size() - 1))]) / 1e6;
    };
    state.counters["max_frame_gap_ms"] = gapAt(1.0);
    state.counters["p99_frame_gap_ms"] = gapAt(0.99);
    state.counters["median_frame_gap_ms"] = gapAt(0.5);
    state.counters["frames"] = double(frames.size());
}

// The model's answer: five new facts and five that rewrite a stored memory.
QString extractionAnswer(int count, int round)
{
    nlohmann::ordered_json facts = nlohmann::ordered_json::array();
    for (int i = 0; i < 5; ++i)
        facts.push_back(
            {{"fact",
              QStringLiteral("Collects vintage maps of harbour town %1 round %2").arg(i).arg(round).toStdString()},
             {"category", "lifestyle"}});
    for (int i = 0; i < 5; ++i) {
        const int stored = (count / 5) * i + round % std::max(1, count / 5);
        facts.push_back({{"fact", QString(storedContent(stored) + QStringLiteral(" since spring")).toStdString()},
                         {"category", "general"},
                         {"replaces", storedContent(stored).toStdString()}});
    }
    return QStringLiteral("```json\n") + QString::fromStdString(facts.dump(2)) + QStringLiteral("\n```");
}

// What the chat engine does around the request: the known memories for the
// prompt, then the answer read and its facts stored.
QCoro::Task<int> runExtraction(QString answer)
{
    const QString transcript =
        QStringLiteral("User: I started collecting old maps of harbour towns, and I still cycle every morning.");
    const QList<MemoryItem> known = MemoryService::instance().itemsForDedupPrompt(MemoryScope::global, {}, transcript);
    const QStringList system = MemoryExtraction::systemMessages(MemoryScope::global, std::nullopt, known);
    if (system.isEmpty()) co_return -1;
    const QList<MemoryEvent> events =
        co_await MemoryExtraction::storeFacts(MemoryExtraction::parseAnswer(answer), MemoryScope::global, {});
    co_return int(events.size());
}

void BM_ExtractionWhileDrawing(benchmark::State &state)
{
    const int count = int(state.range(0));
    FilledStore filled(count);
    DrawingPage page(filled.settings.get());
    int round = 0;
    int stored = 0;
    double worstMs = 0;
    for (auto _ : state) {
        const QString answer = extractionAnswer(count, ++round);
        page.frames.clear();
        settleFor(100);
        QElapsedTimer took;
        took.start();
        std::optional<int> events;
        auto task = runExtraction(answer).then([&](int n) { events = n; });
        benchWaitUntil([&] { return events.has_value(); }, 60000);
        const double ms = double(took.nsecsElapsed()) / 1e6;
        settleFor(100);
        stored = events.value_or(-1);
        worstMs = std::max(worstMs, ms);
        state.SetIterationTime(ms / 1000.0);
        reportFrames(state, page.frames);
    }
    state.counters["facts_stored"] = stored;
    state.counters["worst_extraction_ms"] = worstMs;
    state.counters["memories"] = double(filled.store->items().size());
}
BENCHMARK(BM_ExtractionWhileDrawing)
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_SearchTypingWhileDrawing(benchmark::State &state)
{
    const int count = int(state.range(0));
    FilledStore filled(count);
    DrawingPage page(filled.settings.get());
    QQuickItem *field = page.page->findChild<QQuickItem *>(QStringLiteral("memorySearchField"));
    if (!field) {
        state.SkipWithError("no search field");
        return;
    }
    int resets = 0;
    QObject::connect(page.model, &QAbstractItemModel::modelAboutToBeReset, page.model, [&] { ++resets; });
    page.view.requestActivate();
    field->forceActiveFocus();
    settleFor(200);
    const QString typed = QStringLiteral("cycling mountain");
    for (auto _ : state) {
        field->setProperty("text", QString());
        settleFor(100);
        page.frames.clear();
        QElapsedTimer took;
        took.start();
        for (const QChar c : typed) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&page.view, &press);
            QCoreApplication::sendEvent(&page.view, &release);
            settleFor(30);
        }
        // Then erased again, a key at a time.
        for (qsizetype i = 0; i < typed.size(); ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
            QCoreApplication::sendEvent(&page.view, &press);
            QCoreApplication::sendEvent(&page.view, &release);
            settleFor(30);
        }
        settleFor(100);
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        reportFrames(state, page.frames);
    }
    state.counters["model_resets"] = resets;
    state.counters["rows_after"] = page.model->rowCount();
    state.counters["memories"] = count;
}
BENCHMARK(BM_SearchTypingWhileDrawing)
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
