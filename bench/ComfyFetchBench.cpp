// From ComfyUI's history answer to the returned pictures: a whole generation
// against the fake server on 127.0.0.1 (prompt, one history answer naming four
// 2 MB PNGs, their downloads), timed from the moment the server answers the
// history request that names the pictures (the waits before it are ComfyUI's
// work, not ours), beside fetching the same four files with bare
// QNetworkAccessManager requests in the same run.

#include "BenchMedian.h"
#include "services/imagegen/ComfyUIService.h"
#include "support/FakeComfyUi.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace
{

FakeComfyUi *g_server = nullptr;

// About 2 MB as PNG: noise does not compress.
QByteArray noisePng(unsigned seed)
{
    QImage image(820, 820, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeComfyUi &server()
{
    if (!g_server) {
        g_server = new FakeComfyUi;
        g_server->listen();
        g_server->pollsBeforeDone = 0;
        g_server->pictures.clear();
        for (unsigned i = 0; i < 4; ++i)
            g_server->pictures.append(noisePng(i + 1));
    }
    return *g_server;
}

QCoro::Task<GeneratedImage> generateOnce(ComfyUIService &service)
{
    Txt2ImgParams request{.prompt = QStringLiteral("a fox"), .negativePrompt = QString(), .seed = 1};
    return service.generateImage(server().baseUrl(), request, QStringLiteral("sd15.safetensors"),
                                 QStringLiteral("bench"), false, std::nullopt, {}, std::nullopt,
                                 nlohmann::ordered_json::array(), std::nullopt, std::nullopt);
}

// The four files fetched with bare requests, all at once; the bytes received.
qint64 bareFetch(QNetworkAccessManager &network)
{
    int pending = 4;
    qint64 bytes = 0;
    for (int i = 0; i < 4; ++i) {
        QNetworkReply *reply = network.get(QNetworkRequest(
            QUrl(server().baseUrl() + QStringLiteral("/view?filename=parvel_%1.png&subfolder=&type=output").arg(i))));
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &pending, &bytes] {
            bytes += reply->readAll().size();
            --pending;
            reply->deleteLater();
        });
    }
    while (pending > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return bytes;
}

// Interleaved rounds: a whole generation, timed from the history request that
// names the pictures to the returned GeneratedImage, then the bare fetch of
// the same files; the ratio of the medians.
void BM_ComfyFetch_RatioOfMedians(benchmark::State &state)
{
    ComfyUIService service;
    QNetworkAccessManager network;
    QElapsedTimer clock;
    clock.start();
    // With no polls before done, the first history request of a generation is answered with the pictures.
    std::optional<qint64> historyAnsweredNs;
    const QMetaObject::Connection watch = QObject::connect(
        &server().http, &FakeHttpServer::requestReceived, &server().http, [&](const FakeHttpServer::Request &request) {
            if (!historyAnsweredNs && request.path.startsWith(QStringLiteral("/history/")))
                historyAnsweredNs = clock.nsecsElapsed();
        });
    // Both clients' connections are open before the rounds.
    QCoro::waitFor(generateOnce(service));
    bareFetch(network);
    QList<qint64> generation, bare;
    qint64 bytes = 0;
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            historyAnsweredNs.reset();
            const GeneratedImage image = QCoro::waitFor(generateOnce(service));
            const qint64 end = clock.nsecsElapsed();
            if (!historyAnsweredNs) {
                state.SkipWithError("the history was never asked for");
                break;
            }
            if (image.images.size() != 4) {
                state.SkipWithError("expected four pictures");
                break;
            }
            generation.append(end - *historyAnsweredNs);
            bytes = 0;
            for (const QByteArray &picture : image.images)
                bytes += picture.size();
            QElapsedTimer bareClock;
            bareClock.start();
            const qint64 fetched = bareFetch(network);
            bare.append(bareClock.nsecsElapsed());
            if (fetched != bytes) state.SkipWithError("the bare fetch read other bytes");
        }
        state.SetIterationTime(benchMedianMs(generation) / 1e3);
    }
    QObject::disconnect(watch);
    state.counters["mb"] = double(bytes) / 1e6;
    state.counters["generation_median_ms"] = benchMedianMs(generation);
    state.counters["bare_median_ms"] = benchMedianMs(bare);
    state.counters["ratio"] = benchMedianMs(generation) / benchMedianMs(bare);
}

BENCHMARK(BM_ComfyFetch_RatioOfMedians)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_server;
    return 0;
}
