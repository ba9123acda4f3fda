// Download throughput of the shared download engine from a 127.0.0.1 server,
// against a plain `curl` of the same file in the same run.

#include "BenchReplayServer.h"

#include "services/downloads/ModelDownloadService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <qcoro/qcorotask.h>

namespace
{

// Fetches one 128 MiB body from a server thread in this process, first through
// ModelDownloadService, then through a curl child process. main() owns the server and the
// temporary folder and lends them to the benchmarks through global pointers, which must be set
// before the benchmarks run. Each benchmark leaves its rate in a global, from which main() prints
// the comparison at the end.
constexpr qsizetype kFileBytes = 128LL * 1024 * 1024;
ServerThread *g_downloadServer = nullptr;
QTemporaryDir *g_downloadDir = nullptr;
// Zero means not measured, for example when a filter left the benchmark out.
double g_engineMiBps = 0;
double g_curlMiBps = 0;

double mebibytesPerSecond(qint64 bytes, double seconds)
{
    // 640 MiB in 2 s gives 320; a zero time gives 0 instead of a division by zero.
    return seconds > 0 ? double(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

// Each client writes a new file: an old one is removed before the clock starts.
bool engineDownload(const QString &url, const QString &dest)
{
    // waitFor() runs an event loop until the task ends, so asynchronous work on this thread goes
    // on meanwhile.
    return QCoro::waitFor(
        ModelDownloadService::instance().runSingleFile(QStringLiteral("bench"), QStringLiteral("Bench"), url, dest));
}

bool curlDownload(const QString &curl, const QString &url, const QString &dest)
{
    QProcess process;
    process.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), dest, url});
    // The server runs on its own thread, so this thread may block on curl.
    process.waitForFinished(-1);
    // Without its fail option curl exits with 0 on an HTTP error too, so the file size has to
    // confirm that the whole body arrived.
    return process.exitCode() == 0 && QFile(dest).size() == kFileBytes;
}

void BM_EngineDownload(benchmark::State &state)
{
    const QString dest = g_downloadDir->filePath(QStringLiteral("engine.bin"));
    const QString url = g_downloadServer->baseUrl() + QStringLiteral("/model.gguf");
    // One untimed run first, as for curl: the server's first answer pays for
    // faulting in its copy of the body, which is no part of either client.
    engineDownload(url, dest);
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        QFile::remove(dest);
        QElapsedTimer clock;
        clock.start();
        const bool ok = engineDownload(url, dest);
        // Read before the size check, which therefore stays out of the figure.
        const double used = double(clock.nsecsElapsed()) * 1e-9;
        if (!ok || QFile(dest).size() != kFileBytes) state.SkipWithError("download failed");
        state.SetIterationTime(used);
        seconds += used;
        ++runs;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    // Total bytes over total time, so a slow run weighs more than it would in a mean of the five
    // rates.
    g_engineMiBps = mebibytesPerSecond(qint64(kFileBytes) * runs, seconds);
}

void BM_CurlDownload(benchmark::State &state)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        // The curl rate then stays 0, and main() prints no comparison.
        state.SkipWithError("curl is not installed");
        return;
    }
    const QString dest = g_downloadDir->filePath(QStringLiteral("curl.bin"));
    const QString url = g_downloadServer->baseUrl() + QStringLiteral("/model.gguf");
    double seconds = 0;
    int runs = 0;
    curlDownload(curl, url, dest);
    for (auto _ : state) {
        QFile::remove(dest);
        QElapsedTimer clock;
        clock.start();
        // The timed span includes starting the curl process and waiting for it to exit.
        const bool ok = curlDownload(curl, url, dest);
        const double used = double(clock.nsecsElapsed()) * 1e-9;
        if (!ok) state.SkipWithError("curl failed");
        state.SetIterationTime(used);
        seconds += used;
        ++runs;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
    g_curlMiBps = mebibytesPerSecond(qint64(kFileBytes) * runs, seconds);
}

} // namespace

BENCHMARK(BM_EngineDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_downloadDir = &dir;
    AppPaths::setRootForTesting(dir.path());
    Preferences preferences(dir.filePath(QStringLiteral("prefs.json")));
    ModelDownloadService::instance().resetForTesting(&preferences);
    ServerThread server;
    // Left uninitialized because the loop below writes every byte.
    QByteArray body(kFileBytes, Qt::Uninitialized);
    // The pattern repeats every 251 bytes with values from 0 to 250; byte 9 is 279 % 251 = 28. The
    // product grows to about 4.2 billion, more than a 32-bit int holds, hence the qsizetype index.
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char(i * 31 % 251);
    server.setBody(body);
    g_downloadServer = &server;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both rates are needed, as the ratio divides by curl's.
    if (g_engineMiBps > 0 && g_curlMiBps > 0)
        std::printf("Download of %lld MiB from 127.0.0.1: engine %.0f MiB/s, curl %.0f MiB/s, ratio %.2f\n",
                    static_cast<long long>(kFileBytes / (1024 * 1024)), g_engineMiBps, g_curlMiBps,
                    g_engineMiBps / g_curlMiBps);
    // The service instance outlives the locals of main(), so the address of preferences is taken
    // back before they are destroyed.
    ModelDownloadService::instance().resetForTesting(nullptr);
    g_downloadServer = nullptr;
    return 0;
}
