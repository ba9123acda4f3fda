// The repetition guard's cost per streamed delta as the reply grows: a reply of
// varied prose fed one 20-word delta at a time, measured once it already holds
// about 30,000, 300,000 and 3,000,000 characters, and the stateless check of a
// whitespace-free text of 200,000 and 2,000,000 characters. Target: the cost
// per delta does not grow with the reply (every check looks only at its end),
// so each row's time per iteration stays about the same as the smallest one's.
#include "utils/StreamRepetitionGuard.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace
{

// Appends the `i`-th delta: twenty words, a full stop and a line break every five.
void appendDelta(QString &text, int i)
{
    static const QStringList words = {QStringLiteral("alpha"), QStringLiteral("beta"),    QStringLiteral("gamma"),
                                      QStringLiteral("delta"), QStringLiteral("epsilon"), QStringLiteral("zeta"),
                                      QStringLiteral("eta")};
    for (int w = 0; w < 20; ++w) {
        text += words[(i * 7 + w * 3 + w * w) % words.size()];
        text += (w % 5 == 4) ? QStringLiteral(".\n") : QStringLiteral(" ");
    }
}

void BM_GuardUpdatePerDelta(benchmark::State &state)
{
    const qsizetype before = qsizetype(state.range(0));
    StreamRepetitionGuard guard;
    QString text;
    text.reserve(before + 4'000'000);
    int i = 0;
    // The reply so far, fed as it streamed (not timed).
    while (text.size() < before) {
        appendDelta(text, i++);
        guard.update(text);
    }
    bool stopped = false;
    for (auto _ : state) {
        appendDelta(text, i++);
        stopped = guard.update(text) || stopped;
    }
    if (stopped) state.SkipWithError("the guard stopped varied prose");
    state.counters["reply_chars"] = double(text.size());
}
BENCHMARK(BM_GuardUpdatePerDelta)->Arg(30'000)->Arg(300'000)->Arg(3'000'000)->Iterations(2000);

void BM_GuardCheckWithoutWhitespace(benchmark::State &state)
{
    QString blob(qsizetype(state.range(0)), QLatin1Char('x'));
    for (qsizetype i = 0; i < blob.size(); i += 7)
        blob[i] = QLatin1Char('y');
    int i = 0;
    for (auto _ : state) {
        blob += QStringLiteral("zq");
        blob[blob.size() - 1] = QChar(u'a' + (i++ % 20));
        benchmark::DoNotOptimize(StreamRepetitionGuard::shouldStop(blob));
    }
}
BENCHMARK(BM_GuardCheckWithoutWhitespace)->Arg(200'000)->Arg(2'000'000)->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
