// From ComfyUI's history answer to the returned pictures: a whole generation
// against the fake server on 127.0.0.1 (prompt, one history answer naming four
// 2 MB PNGs, their downloads), timed from the moment the server answers the
// history request that names the pictures (the waits before it are ComfyUI's
// work, not ours), beside fetching the same four files with bare
// QNetworkAccessManager requests in the same run.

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

void BM_ComfyGenerationToPictures(benchmark::State &state)
{
    ComfyUIService service;
    qint64 bytes = 0;
    QElapsedTimer clock;
    clock.start();
    // With no polls before done, the first history request of a generation is answered with the pictures.
    std::optional<qint64> historyAnsweredNs;
    const QMetaObject::Connection watch = QObject::connect(
        &server().http, &FakeHttpServer::requestReceived, &server().http, [&](const FakeHttpServer::Request &request) {
            if (!historyAnsweredNs && request.path.startsWith(QStringLiteral("/history/")))
                historyAnsweredNs = clock.nsecsElapsed();
        });
    for (auto _ : state) {
        historyAnsweredNs.reset();
        const GeneratedImage image = QCoro::waitFor(generateOnce(service));
        const qint64 end = clock.nsecsElapsed();
        if (!historyAnsweredNs) {
            state.SkipWithError("the history was never asked for");
            break;
        }
        state.SetIterationTime(double(end - *historyAnsweredNs) / 1e9);
        bytes = 0;
        for (const QByteArray &picture : image.images)
            bytes += picture.size();
        if (image.images.size() != 4) state.SkipWithError("expected four pictures");
    }
    QObject::disconnect(watch);
    state.counters["mb"] = double(bytes) / 1e6;
}

void BM_BareFetchOfTheSameFiles(benchmark::State &state)
{
    QNetworkAccessManager network;
    for (auto _ : state) {
        int pending = 4;
        qint64 bytes = 0;
        for (int i = 0; i < 4; ++i) {
            QNetworkReply *reply = network.get(QNetworkRequest(QUrl(
                server().baseUrl() + QStringLiteral("/view?filename=parvel_%1.png&subfolder=&type=output").arg(i))));
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &pending, &bytes] {
                bytes += reply->readAll().size();
                --pending;
                reply->deleteLater();
            });
        }
        while (pending > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_ComfyGenerationToPictures)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFetchOfTheSameFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
