// Attaching the small workbooks built to cost far more than their size
// (repeats to the format's end, huge row numbers, one sheet named 100,000
// times), each beside an empty workbook in the same run. Targets: each at
// most 1 s and at most 100 MB of peak memory more than the empty one.
// Reports per workbook the wall time (ms) and the peak memory growth (MB).
#include "BenchMemory.h"
#include "composer/ComposerTestFiles.h"
#include "composer/HostileWorkbooks.h"
#include "services/composer/FilePickerHelper.h"
#include "services/storage/AppPaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

QTemporaryDir *g_dir = nullptr;
QList<HostileWorkbooks::Workbook> g_books;

void BM_AttachWorkbook(benchmark::State &state)
{
    const HostileWorkbooks::Workbook &book = g_books[state.range(0)];
    state.SetLabel(book.fileName.toStdString());
    const QString path = g_dir->filePath(book.fileName);
    double peak = 0;
    for (auto _ : state) {
        const BenchMemory::PeakGrowth growth;
        QElapsedTimer clock;
        clock.start();
        const DocumentAttachResult result = FilePickerHelper::attachFromPath(path);
        state.SetIterationTime(clock.nsecsElapsed() * 1e-9);
        peak = std::max(peak, growth.mb());
        if (!result.attachment) {
            state.SkipWithError("not attached");
            return;
        }
        benchmark::DoNotOptimize(result.attachment->extractedText);
    }
    state.counters["peak_mb"] = peak;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    AppPaths::setRootForTesting(dir.path());
    g_books = HostileWorkbooks::all();
    g_books.prepend(HostileWorkbooks::empty());
    for (const HostileWorkbooks::Workbook &book : std::as_const(g_books)) {
        if (!ComposerTestFiles::writeZip(dir.filePath(book.fileName), book.entries)) return 1;
    }
    for (qsizetype i = 0; i < g_books.size(); ++i) {
        benchmark::RegisterBenchmark("BM_AttachWorkbook", BM_AttachWorkbook)
            ->Arg(int(i))
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
