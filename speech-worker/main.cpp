// parvel-speech-worker: runs the speech engine's native decoding in a process
// of its own, so a decode that hangs or crashes in native code costs the App
// only this process (killed by pid, its memory returned) and never its own
// threads. One role per process, chosen by --role; requests and replies are
// the frames of SpeechWorkerProtocol.h on standard input and output.
//
//   --role whisper --encoder F --decoder F --tokens F [--language L] [--threads N] [--debug]
//       builds a Whisper recogniser, answers "decode" with the trimmed text
//   --role file ...
//       transcription of recordings (FileRole.cpp)
//   --role tts ...
//       speech synthesis with one voice pack (TtsRole.cpp)
//   --role echo [--delay-ms N]
//       no engine: answers "decode" with the sample count after a delay (the
//       App's tests of time limits and worker deaths use it)

#include "WorkerPipe.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/SpeechWorkerProtocol.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

int runFileRole(const QStringList &args); // FileRole.cpp
int runTtsRole(const QStringList &args);  // TtsRole.cpp

namespace
{
namespace P = SpeechWorkerProtocol;

std::vector<float> samplesOf(const QByteArray &payload)
{
    std::vector<float> samples(size_t(payload.size() / 4));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<float>(payload.constData() + i * 4);
    return samples;
}

QString option(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size()) return fallback;
    return args.at(at + 1);
}

int failStart(const QString &why)
{
    WorkerPipe::writeAll(P::encode(0, P::kFailed, why.toUtf8()));
    return 2;
}

int runEcho(const QStringList &args)
{
    const int delayMs = option(args, QStringLiteral("--delay-ms"), QStringLiteral("0")).toInt();
    if (!WorkerPipe::writeAll(P::encode(0, P::kReady, QByteArrayLiteral("echo")))) return 1;
    while (const std::optional<P::Frame> frame = WorkerPipe::readFrame()) {
        if (frame->kind == P::kDispose) return 0;
        if (frame->kind != P::kDecode) {
            WorkerPipe::writeAll(P::encode(frame->id, P::kError, QByteArrayLiteral("unknown request")));
            continue;
        }
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const QByteArray text = QByteArray::number(frame->payload.size() / 4) + " samples";
        if (!WorkerPipe::writeAll(P::encode(frame->id, P::kOk, text))) return 1;
    }
    return 0;
}

int runWhisper(const QStringList &args)
{
    QString loadError;
    const sherpa::Api *api = SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath(), &loadError);
    if (!api) return failStart(loadError);

    const QByteArray encoder = option(args, QStringLiteral("--encoder")).toUtf8();
    const QByteArray decoder = option(args, QStringLiteral("--decoder")).toUtf8();
    const QByteArray tokens = option(args, QStringLiteral("--tokens")).toUtf8();
    const QByteArray language = option(args, QStringLiteral("--language"), QStringLiteral("en")).toUtf8();
    const int threads = qBound(1, option(args, QStringLiteral("--threads"), QStringLiteral("2")).toInt(), 16);
    if (encoder.isEmpty() || decoder.isEmpty() || tokens.isEmpty())
        return failStart(QStringLiteral("encoder, decoder and tokens are required"));

    sherpa::OfflineRecognizerConfig config{};
    config.feat_config.sample_rate = 16000;
    config.feat_config.feature_dim = 80;
    config.model_config.whisper.encoder = encoder.constData();
    config.model_config.whisper.decoder = decoder.constData();
    config.model_config.whisper.language = language.constData();
    config.model_config.whisper.task = "transcribe";
    config.model_config.whisper.tail_paddings = -1;
    config.model_config.tokens = tokens.constData();
    config.model_config.num_threads = threads;
    config.model_config.debug = args.contains(QStringLiteral("--debug")) ? 1 : 0;
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";
    config.max_active_paths = 4;
    const sherpa::OfflineRecognizer *recognizer = api->CreateOfflineRecognizer(&config);
    if (!recognizer) return failStart(QStringLiteral("the Whisper model could not be loaded"));
    if (!WorkerPipe::writeAll(P::encode(0, P::kReady, QByteArray(api->GetVersionStr())))) return 1;

    int rc = 0;
    while (const std::optional<P::Frame> frame = WorkerPipe::readFrame()) {
        if (frame->kind == P::kDispose) break;
        if (frame->kind != P::kDecode) {
            WorkerPipe::writeAll(P::encode(frame->id, P::kError, QByteArrayLiteral("unknown request")));
            continue;
        }
        const std::vector<float> samples = samplesOf(frame->payload);
        QByteArray text;
        if (!samples.empty()) {
            const sherpa::OfflineStream *stream = api->CreateOfflineStream(recognizer);
            if (!stream) {
                WorkerPipe::writeAll(P::encode(frame->id, P::kError, QByteArrayLiteral("no decoding stream")));
                continue;
            }
            api->AcceptWaveformOffline(stream, 16000, samples.data(), int32_t(samples.size()));
            api->DecodeOfflineStream(recognizer, stream);
            const char *json = api->GetOfflineStreamResultAsJson(stream);
            if (json) {
                const QJsonObject result = QJsonDocument::fromJson(QByteArray(json)).object();
                text = result.value(QStringLiteral("text")).toString().trimmed().toUtf8();
                api->DestroyOfflineStreamResultJson(json);
            }
            api->DestroyOfflineStream(stream);
        }
        if (!WorkerPipe::writeAll(P::encode(frame->id, P::kOk, text))) {
            rc = 1;
            break;
        }
    }
    api->DestroyOfflineRecognizer(recognizer);
    return rc;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString role = option(args, QStringLiteral("--role"));
    if (role == QLatin1String("whisper")) return runWhisper(args);
    if (role == QLatin1String("echo")) return runEcho(args);
    if (role == QLatin1String("file")) return runFileRole(args);
    if (role == QLatin1String("tts")) return runTtsRole(args);
    std::fprintf(stderr, "parvel-speech-worker: unknown role\n");
    return failStart(QStringLiteral("unknown role"));
}
