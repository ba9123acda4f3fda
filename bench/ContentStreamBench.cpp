// Cost of the message content renderer while a reply streams: the parse and
// block updates of MessageContentModel per chunk (must stay flat as the reply
// grows: 20,000 vs 1,000 chunks within a ratio of 1.2), and drawing a cached
// formula picture (under 1 ms).
#include "widgets/content/MathEngine.h"
#include "widgets/content/MathImageProvider.h"
#include "widgets/content/MessageContentModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace
{

// A reply of Markdown, code and math, cut into chunks of about 30 characters
// (2,000 tokens per second at two tokens per chunk arrives in ~33 chunks per frame).
QStringList replyChunks(int chunks)
{
    static const QString unit =
        QStringLiteral("## Part %1\n\nSome text with **bold**, `code` and $x_{%1}^2$ inline. It costs $5.\n\n"
                       "- item one with [a link](https://example.com/%1)\n- item two\n\n"
                       "```python\ndef f%1(x):\n    return x * %1\n```\n\n$$\\sum_{i=0}^{%1} i$$\n\n"
                       "| a | b |\n|---|---|\n| %1 | $y$ |\n\n");
    QString text;
    for (int i = 0; text.size() < chunks * 30; ++i)
        text += unit.arg(i);
    QStringList out;
    for (int i = 0; i < chunks; ++i)
        out.append(text.mid(qsizetype(i) * 30, 30));
    return out;
}

void BM_StreamChunks(benchmark::State &state)
{
    const int chunks = int(state.range(0));
    const QStringList parts = replyChunks(chunks);
    for (auto _ : state) {
        MessageContentModel model;
        model.setStreaming(true);
        QString text;
        // Only the model's work is timed: growing the caller's string copies
        // it whenever the model shares it, which is the caller's cost.
        qint64 spent = 0;
        QElapsedTimer timer;
        for (const QString &part : parts) {
            text += part;
            timer.start();
            model.setText(text);
            spent += timer.nsecsElapsed();
        }
        benchmark::DoNotOptimize(model.rowCount());
        state.SetIterationTime(double(spent) / 1e9);
    }
    state.counters["us_per_chunk"] =
        benchmark::Counter(double(chunks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}
BENCHMARK(BM_StreamChunks)->Arg(1000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CachedFormulaPicture(benchmark::State &state)
{
    const QString tex = QStringLiteral("\\int_0^1 x^2\\,dx = \\frac{1}{3}");
    MathEngine &engine = MathEngine::instance();
    QElapsedTimer first;
    first.start();
    while (engine.formula(tex, true).state == MathFormula::Pending)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    state.counters["first_formula_ms"] = double(first.elapsed());
    const MathFormula f = engine.formula(tex, true);
    const QString url =
        MathImageProvider::urlFor(tex, true, Qt::black, 17, f.ascentEm * 17, (f.ascentEm + f.descentEm) * 17);
    const QString id = url.mid(QStringLiteral("image://parvelmath/").size());
    MathImageProvider provider;
    for (auto _ : state) {
        QSize size;
        benchmark::DoNotOptimize(provider.requestImage(id, &size, QSize()));
    }
}
BENCHMARK(BM_CachedFormulaPicture)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
