// The home list over 1,000 stored conversations: one filter keystroke (the
// model's whole update on the UI thread: filter, branch nesting, row texts and
// the list model's diff) and a tab switch. Target: a keystroke within 16 ms.
// The same keystroke on the home screen drawn in a window: from the typed
// letter to the frame that shows the filtered list, and the UI thread's CPU
// time for it (the list's delegates included).
#include "BenchEventLoop.h"
#include "desktop/AppBootstrap.h"
#include "models/ChatConversation.h"
#include "providers/FolderProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/home/HomeScreenModel.h"
#include "services/homesync/HomeSyncService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "utils/Timestamp.h"

#include <QCoreApplication>
#include <QDateTime>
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
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace
{

// Fills a database with 1,000 conversations, loads them through the chat provider and times the
// home list's model on them, first by itself and then behind a screen drawn in a QQuickView.
// main() builds one shared world before the benchmarks run, and each benchmark reaches it through
// the same global pointer. The on-screen benchmark creates its own HomeScreen from QML, hands it
// the world's providers and drives the model found in that screen's viewModel property. Both
// keystroke benchmarks report their own iteration times, while the tab switch is timed by the
// library.
constexpr int kChats = 1000;

// Member order matters: destruction runs in reverse, so home goes before the providers it was
// given, folders before homeSync, homeSync before prefs, and chat before the db it points to. The
// providers behind empty pointers are made in fillHomeBench, since preferences need a path first.
struct HomeBenchWorld {
    DatabaseService db;
    ChatProvider chat;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<HomeSyncService> homeSync;
    std::unique_ptr<FolderProvider> folders;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<ScreenServices> services{AppBootstrap::composeScreenServices(nullptr)};
    HomeScreenModel home;
};
HomeBenchWorld *g_world = nullptr;

const char *const kWords[] = {"pasta", "rome", "tax", "garden", "rust", "speech", "quantum", "budget", "trip", "code"};

// Needs the application object and the storage root set up beforehand. The world it allocates
// stays in g_world until main() deletes it.
void fillHomeBench(const QString &root)
{
    auto *w = new HomeBenchWorld;
    g_world = w;
    w->chat.setDatabaseService(&w->db);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kChats; ++i) {
        nlohmann::ordered_json settings = nlohmann::ordered_json::object();
        if (i % 10 == 0) settings["isGroupChat"] = true;
        // Chats lie one hour apart, c0 the newest. The cast keeps the product in 64 bits: 999 *
        // 3,600,000 is 3,596,400,000, more than a 32-bit int holds.
        const Timestamp at = Timestamp::fromMillisecondsSinceEpoch(now - qint64(i) * 3'600'000);
        ChatConversation c{.id = QStringLiteral("c%1").arg(i),
                           .title = QStringLiteral("%1 notes number %2").arg(QLatin1String(kWords[i % 10])).arg(i),
                           .createdAt = at,
                           .updatedAt = at,
                           .settings = JsonObject(settings)};
        // Branches are c3, c10, c17 and so on, each under the chat inserted just before it. A
        // parent is never a branch itself, so nesting is one level deep. Parent and branch have
        // different title words: c66 is a "quantum" chat under c65, a "speech" chat.
        if (i % 7 == 3) c.parentConversationId = QStringLiteral("c%1").arg(i - 1);
        QCoro::waitFor(w->db.insertConversation(c));
    }
    w->prefs = std::make_unique<Preferences>(root + QStringLiteral("/bench-prefs.json"));
    w->homeSync = std::make_unique<HomeSyncService>(*w->prefs);
    w->folders = std::make_unique<FolderProvider>(*w->homeSync);
    auto services = SettingsProvider::defaultServices();
    // These two callbacks are replaced so that they store nothing; the save still returns a task
    // that completes, for callers that await it.
    services.store.saveSettings = [](AppSettings) -> QCoro::Task<void> { co_return; };
    services.store.writePreference = [](QString, QString) {};
    w->settings = std::make_unique<SettingsProvider>(services);
    // Runs after the inserts, so the provider has the stored chats before the home model receives
    // it.
    QCoro::waitFor(w->chat.loadConversations(true));
    w->home.setWindowWidth(400);
    w->home.setWindowHeight(800);
    w->home.setServices(w->services.get());
    w->home.setChatProvider(&w->chat);
    w->home.setSettingsProvider(w->settings.get());
    w->home.setFolderProvider(w->folders.get());
}

void BM_HomeFilterKeystroke(benchmark::State &state)
{
    HomeScreenModel &home = g_world->home;
    // Only "quantum" among the title words has a q, so the same 100 titles contain the typed text
    // from the first letter to the last.
    const QString typed = QStringLiteral("quantum");
    int i = 0;
    for (auto _ : state) {
        // Type one letter more, or start again after the whole word.
        const int length = i % (typed.size() + 1);
        const auto start = std::chrono::steady_clock::now();
        home.setSearchText(typed.left(length));
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ++i;
    }
    state.counters["rows"] = home.visibleCount();
}
// Lengths cycle through 0 to 7, so 400 iterations make 50 whole cycles and end on the full word,
// which is the filter the rows counter reports.
BENCHMARK(BM_HomeFilterKeystroke)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_HomeTabSwitch(benchmark::State &state)
{
    HomeScreenModel &home = g_world->home;
    // Clears the text a keystroke run leaves behind, so that switching works on the unfiltered
    // list.
    home.setSearchText(QString());
    int i = 0;
    for (auto _ : state)
        home.setTab(++i % 2);
}
BENCHMARK(BM_HomeTabSwitch)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_HomeFilterKeystrokeOnScreen(benchmark::State &state)
{
    QQuickView view;
    view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    int framesSwapped = 0;
    // With the view as context the slot runs on the view's thread, even when a render thread emits
    // the signal, so a plain int is enough.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { ++framesSwapped; });
    QQmlComponent component(view.engine());
    component.setData("import Parvel.App\nHomeScreen {}\n", QUrl(QStringLiteral("file:///bench/Home.qml")));
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&g_world->chat)},
         {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(g_world->settings.get())},
         {QStringLiteral("folderProvider"), QVariant::fromValue<QObject *>(g_world->folders.get())}});
    if (!object) {
        state.SkipWithError(component.errorString().toStdString().c_str());
        return;
    }
    view.setContent(component.url(), &component, object);
    view.resize(420, 860);
    view.show();
    auto *home = qobject_cast<HomeScreenModel *>(object->property("viewModel").value<QObject *>());
    benchSpinEventLoop(1000);
    if (!home) {
        state.SkipWithError("no home view model");
        return;
    }
    // Typing goes to the search field: without it open the list does not change.
    home->openSearch();
    benchSpinEventLoop(200);
    const QString typed = QStringLiteral("quantum");
    int i = 0;
    int missed = 0;
    int worstLength = -1;
    qint64 worstCpuNs = 0;
    qint64 worstWallNs = 0;
    for (auto _ : state) {
        const int length = i % (typed.size() + 1);
        // Read before the text changes, so a frame swapped during the call itself also counts and
        // the wait below is skipped.
        const int before = framesSwapped;
        QElapsedTimer wall;
        wall.start();
        const qint64 cpuStart = benchThreadCpuNs();
        home->setSearchText(typed.left(length));
        const qint64 setNs = benchThreadCpuNs() - cpuStart;
        // Sleep in the event loop until the frame: a busy wait would count as UI-thread work.
        if (framesSwapped == before) {
            QEventLoop loop;
            // The counting slot was connected earlier and so runs first: when this quit ends the
            // loop, the frame is already counted. If the 2-second timer ends it instead, the count
            // is unchanged and the key is recorded as missed.
            QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (framesSwapped == before) ++missed;
        const qint64 wallNs = wall.nsecsElapsed();
        const qint64 cpuNs = benchThreadCpuNs() - cpuStart;
        // HOME_BENCH_TRACE=1 prints every keystroke, with the time the filter itself
        // took and a monotonic stamp to window a profile with.
        if (qEnvironmentVariableIsSet("HOME_BENCH_TRACE")) {
            // steady_clock is the monotonic clock perf stamps samples with (-k CLOCK_MONOTONIC).
            const long long nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count();
            fprintf(stderr, "key %d len %d cpu %.2f ms set %.2f end %lld.%09lld\n", i, length, cpuNs / 1e6, setNs / 1e6,
                    nowNs / 1000000000LL, nowNs % 1000000000LL);
        }
        // Must precede the next line: once the maximum is raised, this comparison could no longer
        // be true.
        if (cpuNs > worstCpuNs) worstLength = length;
        worstCpuNs = std::max(worstCpuNs, cpuNs);
        worstWallNs = std::max(worstWallNs, wallNs);
        state.SetIterationTime(double(cpuNs) / 1e9);
        ++i;
        // Lets leftover work run outside the measured span, so it is not charged to the next key.
        benchSpinEventLoop(20);
    }
    state.counters["max_cpu_to_frame_ms"] = double(worstCpuNs) / 1e6;
    state.counters["max_wall_to_frame_ms"] = double(worstWallNs) / 1e6;
    state.counters["rows"] = home->visibleCount();
    state.counters["keys_without_frame"] = missed;
    state.counters["worst_query_length"] = worstLength;
    home->setSearchText(QString());
    // The screen's engine belongs to the view, so the screen is deleted while both still exist.
    delete object;
}
BENCHMARK(BM_HomeFilterKeystrokeOnScreen)->UseManualTime()->Iterations(80)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QGuiApplication is constructed, which picks the platform plugin. A value
    // already in the environment is kept, so the run can use a real window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    fillHomeBench(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The world goes before the database is closed, while the application and the temporary
    // directory still exist.
    delete g_world;
    DatabaseService::closeForTesting();
    return 0;
}
