// The gap between consecutive clips of a streamed reply on the engines that
// fetch one file per chunk (the remote speech server here; the cloud voices
// share the same playback machine): a fake server on 127.0.0.1 answers each
// chunk after 300 ms with a clip that plays for 1 s, and seven sentences are
// fed at once (chunks of 1, 1, 3 and 2 sentences). Generation overlaps
// playback, so after the first clip the next one should start at once
// (target: at most 30 ms between the end of a clip and the start of the next).
#include "support/FakeHttpServer.h"

#include "BenchMain.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/SpeechWav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <vector>

namespace
{
// Each clip "plays" for one second of wall time.
class OneSecondClipPlayer : public AudioClipPlayer
{
public:
    OneSecondClipPlayer()
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(1000);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            ends.push_back(clock.nsecsElapsed());
            Q_EMIT completed();
        });
    }
    bool load(const QString &, QString *) override
    {
        starts.push_back(clock.nsecsElapsed());
        return true;
    }
    void play() override { m_timer.start(); }
    void pause() override { m_timer.stop(); }
    void seek(qint64) override {}
    void stop() override { m_timer.stop(); }
    bool isPlaying() const override { return m_timer.isActive(); }
    qint64 positionMs() const override { return 0; }
    qint64 durationMs() const override { return 1000; }

    QElapsedTimer clock;
    std::vector<qint64> starts;
    std::vector<qint64> ends;

private:
    QTimer m_timer;
};

void BM_GapBetweenClips(benchmark::State &state)
{
    FakeHttpServer server;
    if (!server.listen()) {
        state.SkipWithError("no port on 127.0.0.1");
        return;
    }
    const std::vector<float> second(24000, 0.1f);
    FakeHttpServer::Response clip =
        FakeHttpServer::Response::text(SpeechWav::encode(second.data(), qsizetype(second.size()), 24000));
    clip.header("Content-Type", "audio/wav");
    clip.delayMs = 300;
    server.route("GET", "/tts/health", FakeHttpServer::Response::json(R"({"status":"ok"})"));
    server.route("POST", "/tts/generate", clip);
    QTemporaryDir dir;
    auto *player = new OneSecondClipPlayer;
    RemoteKokoroTtsService engine(player, dir.path());
    if (!QCoro::waitFor(engine.initialize({.serverUrl = server.baseUrlString()}))) {
        state.SkipWithError("the fake server did not answer");
        return;
    }
    QString text;
    for (int i = 1; i <= 7; ++i)
        text += QStringLiteral("This is sentence number %1 of the reply. ").arg(i);
    double worst = 0;
    for (auto _ : state) {
        player->starts.clear();
        player->ends.clear();
        player->clock.start();
        bool done = false;
        const QMetaObject::Connection finished =
            QObject::connect(&engine, &SpeechEngine::completed, [&done](UtteranceToken) { done = true; });
        const UtteranceToken token = engine.startStreaming();
        engine.feedText(token, text);
        engine.finishStreaming(token);
        while (!done && player->clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QObject::disconnect(finished);
        double gap = 0;
        for (size_t i = 1; i < player->starts.size() && i - 1 < player->ends.size(); ++i)
            gap = std::max(gap, double(player->starts[i] - player->ends[i - 1]) / 1e9);
        worst = std::max(worst, gap);
        state.SetIterationTime(gap);
        state.counters["clips"] = double(player->starts.size());
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_GapBetweenClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
