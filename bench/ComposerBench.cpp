// The composer while it attaches a large PDF: the text is extracted off the
// UI thread, so the event loop keeps turning. Reports the longest gap between
// two turns of the UI thread's event loop (target: at most 50 ms) and the
// wall time of the whole attach, for a PDF of about 20 MB.
//
// Also the cost of one keystroke in the composer's state (the draft, the
// sendable flag and the context meter), which must not depend on the chat's length.
#include "services/storage/AppPaths.h"
#include "widgets/composer/ComposerModel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{

QString g_pdfPath;

// Pages of text with an embedded picture each, until the file is about 20 MB.
void writeLargePdf(const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    QImage noise(600, 600, QImage::Format_RGB32);
    for (int page = 0; page < 400; ++page) {
        if (page > 0) writer.newPage();
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = qRgb((x * 7 + page) & 255, (y * 13 + x) & 255, (page * 31 + y) & 255);
        }
        painter.drawImage(QRect(40, 300, 300, 300), noise);
        for (int row = 0; row < 40; ++row)
            painter.drawText(40, 20 + row * 7,
                             QStringLiteral("Page %1 line %2 of the benchmark text").arg(page).arg(row));
    }
}

void BM_AttachLargePdf(benchmark::State &state)
{
    for (auto _ : state) {
        ComposerModel composer;
        qint64 longestGap = 0;
        QElapsedTimer wall;
        QElapsedTimer sinceTurn;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTurn.elapsed());
            sinceTurn.restart();
        });
        wall.start();
        sinceTurn.start();
        tick.start();
        composer.addDocuments({QUrl::fromLocalFile(g_pdfPath)});
        while (composer.attaching())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        tick.stop();
        state.SetIterationTime(double(wall.elapsed()) / 1000.0);
        state.counters["longest_gap_ms"] = double(longestGap);
        state.counters["attached"] = double(composer.files().size());
    }
    state.counters["pdf_mb"] = double(QFileInfo(g_pdfPath).size()) / (1024.0 * 1024.0);
}

void BM_Keystroke(benchmark::State &state)
{
    ComposerModel composer;
    QString draft;
    for (auto _ : state) {
        draft += QLatin1Char('x');
        if (draft.size() > 2000) draft.clear();
        composer.setDraftText(draft);
        benchmark::DoNotOptimize(composer.contextFraction());
        benchmark::DoNotOptimize(composer.hasSendableContent());
    }
}

} // namespace

BENCHMARK(BM_AttachLargePdf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    g_pdfPath = dir.filePath(QStringLiteral("large.pdf"));
    writeLargePdf(g_pdfPath);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
