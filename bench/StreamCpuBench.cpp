// The CPU a streaming reply costs the UI: the composed app, offscreen, with a
// chat open, first left idle for 8 s, then receiving one reply at 50 tokens
// per second for 8 s. Figures: the UI thread's and render threads' CPU time as
// a share of one core in each span (target while streaming: at most 20 %),
// the whole process's share, and the frames drawn.
#include "BenchComposedApp.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

namespace
{

using BenchComposed::App;

constexpr int kTokensPerSecond = 50;
constexpr int kSpanMs = 8000;

struct Span {
    double uiShare = 0;
    double processShare = 0;
    double frames = 0;
};

// Runs the event loop for the span and reads what it cost. A plain event loop
// that wakes only for the app's own events: polling would add its own CPU.
Span measure(App &app, int spanMs)
{
    QElapsedTimer clock;
    const double ui = BenchComposed::uiAndRenderCpuMs();
    const double process = BenchComposed::processCpuMs();
    const qint64 frames = app.frames();
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(spanMs, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = double(clock.elapsed());
    return {(BenchComposed::uiAndRenderCpuMs() - ui) / wall, (BenchComposed::processCpuMs() - process) / wall,
            double(app.frames() - frames)};
}

void BM_CpuWhileStreaming(benchmark::State &state)
{
    ChatConversation conversation{.id = QStringLiteral("cpu"), .title = QStringLiteral("Streaming")};
    QList<ChatMessage> messages;
    for (int i = 0; i < 20; ++i) {
        const bool user = i % 2 == 0;
        messages.append(ChatMessage{
            .id = QStringLiteral("cpu_%1").arg(i),
            .content = user ? QStringLiteral("What does step %1 do?").arg(i)
                            : QStringLiteral("Step %1 sorts the items and keeps the first few of them.").arg(i),
            .role = user ? QStringLiteral("user") : QStringLiteral("assistant"),
            .timestamp = Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000 + i * 1000)});
        conversation.messageIds.append(messages.last().id);
    }
    // Long enough to outlast the measured span.
    const int tokens = kTokensPerSecond * (kSpanMs / 1000 + 4);
    for (auto _ : state) {
        App app(tokens, 1000 / kTokensPerSecond, {{conversation, messages}});
        if (!app.error().isEmpty()) {
            state.SkipWithError(app.error().toStdString().c_str());
            return;
        }
        if (app.openChat(conversation.id, int(messages.size())) < 0) {
            state.SkipWithError("the chat did not open");
            return;
        }
        App::settleFor(2000);
        const Span idle = measure(app, kSpanMs);
        ChatScreenModel *model = app.screenModel();
        model->send(QStringLiteral("Tell me about the next step."));
        // From the first token on.
        benchWaitUntil(
            [&] {
                const QList<ChatMessage> now = app.chat()->currentMessages();
                return !now.isEmpty() && now.last().role == QLatin1String("assistant") &&
                       !now.last().content.isEmpty() && app.chat()->isSendingMessage();
            },
            10000);
        const Span streaming = measure(app, kSpanMs);
        const bool streamedThroughout = app.chat()->isSendingMessage();
        benchWaitUntil([&] { return !app.chat()->isSendingMessage(); }, 30000);
        if (!streamedThroughout) state.SkipWithError("the reply ended before the span did");
        state.counters["idle_ui_cpu_pct"] = idle.uiShare * 100;
        state.counters["idle_process_cpu_pct"] = idle.processShare * 100;
        state.counters["idle_frames"] = idle.frames;
        state.counters["streaming_ui_cpu_pct"] = streaming.uiShare * 100;
        state.counters["streaming_process_cpu_pct"] = streaming.processShare * 100;
        state.counters["streaming_frames"] = streaming.frames;
    }
}
BENCHMARK(BM_CpuWhileStreaming)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
