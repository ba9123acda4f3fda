// The race screen while contestants stream at 2,000 tokens/s each: the longest
// gap between swapped frames with four contestants beside one contestant
// alone (target: at most 50 ms, and at most 1.5x the one-contestant gap).
// Streams are scripted in process (two tokens per millisecond per contestant);
// the controller, results model, Markdown cards and screen are the app's own.
// Run under Xvfb for the GL scene graph: xvfb-run scripts/bench.sh ArenaRaceBench
#include "BenchMain.h"
#include "BenchWait.h"
#include "screens/arena/ArenaRaceModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace
{

constexpr int kTokensPerContestant = 4000;

QCoro::AsyncGenerator<ArenaStreamEvent> raceStream(ArenaContestant contestant)
{
    for (int i = 0; i < kTokensPerContestant; i += 2) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        ArenaStreamEvent delta =
            ArenaStreamEvent::delta(i % 120 == 0 ? QStringLiteral("\n\n**%1** step %2: ").arg(contestant.id).arg(i)
                                                 : QStringLiteral("word%1 more ").arg(i % 97));
        co_yield delta;
    }
    ArenaStreamEvent done = ArenaStreamEvent::done(
        ArenaMetrics{.tokensPerSecond = 2000.0, .ttftMs = 1, .outputTokens = kTokensPerContestant});
    co_yield done;
}

QCoro::Task<DeviceCapability> benchDevice()
{
    co_return DeviceCapability{};
}

// One race of `count` contestants on a shown race screen; the longest frame gap in ms.
double raceGapMs(int count, int *frameCount)
{
    ArenaRaceParams params;
    params.mode = ArenaMode::compare;
    params.prompts = {QStringLiteral("Explain how a bicycle stays upright.")};
    for (int i = 0; i < count; ++i) {
        ArenaContestant c;
        c.id = QString(QChar(u'a' + i));
        c.displayName = QStringLiteral("Model ") + c.id;
        c.modelId = c.id;
        c.providerKind = QStringLiteral("cloud");
        c.cloudProviderId = c.id;
        c.color = 0xFF6C5CE7u;
        params.contestants.append(c);
    }
    ArenaRaceHooks hooks;
    hooks.stream = [](const ArenaContestant &c, const AppSettings &, std::function<bool()>, const QString &) {
        return raceStream(c);
    };
    hooks.device = benchDevice;
    auto *race = new ArenaRaceModel(params, hooks);

    QQuickView view;
    view.engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QElapsedTimer clock;
    QList<qint64> frames;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { frames.append(clock.nsecsElapsed()); });
    QQmlComponent component(view.engine());
    component.setData("import Parvel.App\nArenaScreen {}\n", QUrl(QStringLiteral("file:///bench/Arena.qml")));
    QObject *object = component.create();
    if (!object) qFatal("%s", qPrintable(component.errorString()));
    race->setParent(object);
    object->setProperty("race", QVariant::fromValue(race));
    view.setContent(component.url(), &component, object);
    view.resize(1100, 800);
    view.show();
    benchWaitUntil([&] { return !frames.isEmpty(); }, 10000);
    clock.start();
    frames.clear();
    bool finished = false;
    QObject::connect(race->controller(), &ArenaController::changed, race,
                     [&] { finished = race->controller()->isFinished(); });
    race->begin();
    benchWaitUntil([&] { return finished; }, 60000);
    QList<qint64> gaps;
    for (qsizetype i = 1; i < frames.size(); ++i)
        gaps.append(frames[i] - frames[i - 1]);
    *frameCount = int(frames.size());
    return gaps.isEmpty() ? 0.0 : double(*std::max_element(gaps.begin(), gaps.end())) / 1e6;
}

void BM_RaceFrameGap(benchmark::State &state)
{
    double alone = 0;
    double four = 0;
    int framesAlone = 0;
    int framesFour = 0;
    for (auto _ : state) {
        alone = std::max(alone, raceGapMs(1, &framesAlone));
        four = std::max(four, raceGapMs(4, &framesFour));
    }
    state.counters["max_gap_one_ms"] = alone;
    state.counters["max_gap_four_ms"] = four;
    state.counters["ratio"] = alone > 0 ? four / alone : 0;
    state.counters["frames_four"] = framesFour;
}
BENCHMARK(BM_RaceFrameGap)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
