// The CPU a streaming reply costs the UI: the composed app, offscreen, with a
// chat open, first left idle for 8 s, then receiving one long rich reply (about
// 2,000 tokens of headings, steps, tables, code and math, as a real answer to
// "explain" runs) at 50 tokens per second. Figures: the UI thread's and render
// threads' CPU time as a share of one core in each span (target while
// streaming: at most 20 %), the whole process's share, and the frames drawn;
// the reply measured near its start and again once it is about 1,300 tokens
// long, where each chunk lands in a reply of many blocks; and the QML warnings
// the whole reply caused (a binding loop warns once per chunk or per row).
#include "BenchComposedApp.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

namespace
{

using BenchComposed::App;

constexpr int kTokensPerSecond = 50;
constexpr int kSpanMs = 8000;
constexpr int kReplyTokens = 2000;
// The late span starts this long after the first token.
constexpr int kLateFromMs = 26000;

// QML's warnings while installed (the handler before it still gets them).
struct WarningCount {
    static inline int count = 0;
    static inline QtMessageHandler previous = nullptr;
    WarningCount()
    {
        count = 0;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (type == QtWarningMsg && text.contains(QLatin1String(".qml:"))) ++count;
            if (previous) previous(type, context, text);
        });
    }
    ~WarningCount() { qInstallMessageHandler(previous); }
};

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
    for (auto _ : state) {
        App app(BenchComposed::richStreamedReply(kReplyTokens, 1000 / kTokensPerSecond), {{conversation, messages}});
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
        const WarningCount warnings;
        ChatScreenModel *model = app.screenModel();
        model->send(QStringLiteral("Explain how the scheduler picks the next task."));
        // From the first token on.
        benchWaitUntil(
            [&] {
                const QList<ChatMessage> now = app.chat()->currentMessages();
                return !now.isEmpty() && now.last().role == QLatin1String("assistant") &&
                       !now.last().content.isEmpty() && app.chat()->isSendingMessage();
            },
            10000);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        const Span early = measure(app, kSpanMs);
        App::settleFor(int(std::max<qint64>(0, kLateFromMs - sinceFirst.elapsed())));
        const qsizetype lateFromChars = app.chat()->currentMessages().last().content.size();
        const Span late = measure(app, kSpanMs);
        const bool streamedThroughout = app.chat()->isSendingMessage();
        benchWaitUntil([&] { return !app.chat()->isSendingMessage(); }, 60000);
        if (!streamedThroughout) state.SkipWithError("the reply ended before the late span did");
        state.counters["idle_ui_cpu_pct"] = idle.uiShare * 100;
        state.counters["idle_process_cpu_pct"] = idle.processShare * 100;
        state.counters["idle_frames"] = idle.frames;
        state.counters["streaming_ui_cpu_pct"] = early.uiShare * 100;
        state.counters["streaming_process_cpu_pct"] = early.processShare * 100;
        state.counters["streaming_frames"] = early.frames;
        state.counters["late_from_chars"] = double(lateFromChars);
        state.counters["late_ui_cpu_pct"] = late.uiShare * 100;
        state.counters["late_process_cpu_pct"] = late.processShare * 100;
        state.counters["late_frames"] = late.frames;
        state.counters["reply_chars"] = double(app.chat()->currentMessages().last().content.size());
        state.counters["qml_warnings"] = WarningCount::count;
    }
}
BENCHMARK(BM_CpuWhileStreaming)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return runGuiBenchmarks(argc, argv);
}
