// The on-device image assets page while an asset downloads: every progress
// notification of the asset store asks for a disk-use count, and the page
// keeps one count running with at most one queued behind it. A 200 MB asset
// (PARVEL_BENCH_ASSET_MB to change it) comes from a fake hub on 127.0.0.1
// while a ready asset of 400 small files sits beside it to be counted. The
// figures to read, from the same run: store notifications per second beside
// disk counts started per second (the counts should stay far fewer).
#include "support/FakeHttpServer.h"

#include "BenchMain.h"
#include "BenchWait.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/imagegen/LocalSdModelsModel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"
#include "services/ondevice/models/HuggingFaceHubService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

int assetMegabytes()
{
    bool ok = false;
    const int mb = qEnvironmentVariableIntValue("PARVEL_BENCH_ASSET_MB", &ok);
    return ok && mb > 0 ? mb : 200;
}

void writeBenchFile(const QString &path, int bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(bytes, 'w'));
}

void BM_LocalSdAssets_DiskCountsWhileDownloading(benchmark::State &state)
{
    QTemporaryDir dir;
    AppPaths::setRootForTesting(dir.path());
    Preferences preferences(dir.filePath(QStringLiteral("prefs.json")));
    ModelDownloadService::instance().resetForTesting(&preferences);
    LocalSdAssetDownloadService &store = LocalSdAssetDownloadService::instance();
    store.resetForTesting(&preferences);
    DeviceCapabilityService::instance().setCapabilityForTesting(DeviceCapability{});

    // A ready VAE of many small files, walked by every count.
    LocalSdAssetEntry ready;
    ready.sdAsset = *LocalSdAssetCatalog::findById(QStringLiteral("sd-vae-ft-mse"));
    ready.status = LocalSdAssetStatus::ready;
    ready.localPath = store.assetsRoot() + QStringLiteral("/sd-vae-ft-mse");
    for (int i = 0; i < 400; ++i)
        writeBenchFile(*ready.localPath + QStringLiteral("/part%1/w%2.bin").arg(i % 20).arg(i), 1024);
    store.setEntriesForTesting({ready});

    const QByteArray body(assetMegabytes() * 1024 * 1024, 'x');
    FakeHttpServer hub;
    if (!hub.listen()) {
        state.SkipWithError("the fake hub did not start");
        return;
    }
    HuggingFaceHubService::setHubOrigin(hub.baseUrl());
    hub.route("GET", QStringLiteral("/api/models/latent-consistency/lcm-lora-sdxl/tree/main"),
              FakeHttpServer::Response::json(R"([{"type":"file","path":"pytorch_lora_weights.safetensors","size":)" +
                                             QByteArray::number(body.size()) + "}]"));
    hub.route("*", QStringLiteral("/latent-consistency/lcm-lora-sdxl/resolve/main/pytorch_lora_weights.safetensors"),
              FakeHttpServer::Response::text(body));

    for (auto _ : state) {
        LocalSdModelsModel page;
        page.start();
        if (!benchWaitUntil([&] { return !page.loading(); }, 20000)) {
            state.SkipWithError("the page never loaded");
            break;
        }
        int notifications = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&store, &LocalSdAssetDownloadService::changed, [&] { ++notifications; });
        const int countsBefore = page.diskCountsStarted();
        QElapsedTimer clock;
        clock.start();
        page.download(QStringLiteral("lcm-lora-sdxl"));
        const auto finished = [&] {
            const std::optional<LocalSdAssetEntry> entry = store.entryById(QStringLiteral("lcm-lora-sdxl"));
            return entry && (entry->status == LocalSdAssetStatus::ready || entry->status == LocalSdAssetStatus::failed);
        };
        if (!benchWaitUntil(finished, 600000)) {
            state.SkipWithError("the download never ended");
            break;
        }
        benchWaitUntil([] { return false; }, 200); // the last queued count ends
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        QObject::disconnect(counting);
        if (store.entryById(QStringLiteral("lcm-lora-sdxl"))->status != LocalSdAssetStatus::ready)
            state.SkipWithError("the download failed");
        const int counts = page.diskCountsStarted() - countsBefore;
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["notifications"] = notifications;
        state.counters["diskCounts"] = counts;
        state.counters["notificationsPerSec"] = notifications / seconds;
        state.counters["diskCountsPerSec"] = counts / seconds;
        benchmark::DoNotOptimize(page.totalBytes());
        store.remove(QStringLiteral("lcm-lora-sdxl"));
    }
    store.resetForTesting(nullptr);
    ModelDownloadService::instance().resetForTesting(nullptr);
    AppPaths::setRootForTesting(QString());
}

} // namespace

BENCHMARK(BM_LocalSdAssets_DiskCountsWhileDownloading)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
