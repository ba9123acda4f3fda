// The "tts" role of parvel-speech-worker: speech synthesis with one voice pack
// (Kokoro or Piper VITS). The model is loaded once and serves every request
// of its language group; each request is answered with one WAV file's bytes.
//
//   --role tts --engine kokoro|vits --model F --tokens F [--voices F]
//              [--data-dir D] [--lexicon L,L] [--lang L] [--rule-fsts F,F] [--threads N]

#include "WorkerPipe.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/SpeechWav.h"
#include "services/speech/SpeechWorkerProtocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>

#include <optional>

namespace
{
namespace P = SpeechWorkerProtocol;

QString ttsOption(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size()) return {};
    return args.at(at + 1);
}

int ttsFailStart(const QString &why)
{
    WorkerPipe::writeAll(P::encode(0, P::kFailed, why.toUtf8()));
    return 2;
}

// One request: the WAV file's bytes, or the reason there are none.
QByteArray synthesizeOne(const sherpa::Api *api, const sherpa::OfflineTts *tts, const QByteArray &payload, bool *ok)
{
    *ok = false;
    const QJsonObject request = QJsonDocument::fromJson(payload).object();
    const QString text = request.value(QStringLiteral("text")).toString();
    if (text.trimmed().isEmpty()) return QByteArrayLiteral("Empty text");
    const QByteArray utf8 = text.toUtf8();
    const int speakerId = request.value(QStringLiteral("speakerId")).toInt();
    const float speed = float(request.value(QStringLiteral("speed")).toDouble(1.0));
    const sherpa::GeneratedAudio *audio = api->OfflineTtsGenerate(tts, utf8.constData(), speakerId, speed);
    if (!audio || audio->n <= 0 || !audio->samples) {
        if (audio) api->DestroyOfflineTtsGeneratedAudio(audio);
        return "Empty audio (chars=" + QByteArray::number(text.size()) + ')';
    }
    const qint64 bytes = qint64(SpeechWav::kHeaderBytes) + qint64(audio->n) * 2;
    if (bytes + P::kHeaderBytes > qint64(P::kMaxFrameBytes)) {
        api->DestroyOfflineTtsGeneratedAudio(audio);
        return "Audio too long (chars=" + QByteArray::number(text.size()) + ')';
    }
    QByteArray wav = SpeechWav::encode(audio->samples, audio->n, audio->sample_rate);
    api->DestroyOfflineTtsGeneratedAudio(audio);
    *ok = true;
    return wav;
}
} // namespace

int runTtsRole(const QStringList &args)
{
    QString loadError;
    const sherpa::Api *api = SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath(), &loadError);
    if (!api) return ttsFailStart(loadError);

    const bool vits = ttsOption(args, QStringLiteral("--engine")) == QLatin1String("vits");
    const QByteArray model = ttsOption(args, QStringLiteral("--model")).toUtf8();
    const QByteArray voices = ttsOption(args, QStringLiteral("--voices")).toUtf8();
    const QByteArray tokens = ttsOption(args, QStringLiteral("--tokens")).toUtf8();
    const QByteArray dataDir = ttsOption(args, QStringLiteral("--data-dir")).toUtf8();
    const QByteArray lexicon = ttsOption(args, QStringLiteral("--lexicon")).toUtf8();
    const QByteArray lang = ttsOption(args, QStringLiteral("--lang")).toUtf8();
    const QByteArray ruleFsts = ttsOption(args, QStringLiteral("--rule-fsts")).toUtf8();
    const int threads = qBound(1, ttsOption(args, QStringLiteral("--threads")).toInt(), 16);
    if (model.isEmpty() || tokens.isEmpty()) return ttsFailStart(QStringLiteral("model and tokens are required"));

    sherpa::OfflineTtsConfig config{};
    if (vits) {
        config.model.vits = {
            model.constData(), lexicon.constData(), tokens.constData(), dataDir.constData(), 0.667f, 0.8f, 1.0f, ""};
    } else {
        config.model.kokoro = {
            model.constData(),   voices.constData(), tokens.constData(), dataDir.constData(), 1.0f, "",
            lexicon.constData(), lang.constData()};
    }
    config.model.num_threads = threads;
    config.model.debug = 0;
    config.model.provider = "cpu";
    config.rule_fsts = ruleFsts.constData();
    config.max_num_sentences = 1;
    config.rule_fars = "";
    config.silence_scale = 0.2f;
    const sherpa::OfflineTts *tts = api->CreateOfflineTts(&config);
    if (!tts) return ttsFailStart(QStringLiteral("the voice pack could not be loaded"));
    // A clip of a few seconds then fits the pipe whole: one wake-up of the App
    // instead of one per 64 KiB.
    WorkerPipe::widenOutput(1 << 20);
    if (!WorkerPipe::writeAll(P::encode(0, P::kReady, QByteArray(api->GetVersionStr())))) return 1;

    int rc = 0;
    while (const std::optional<P::Frame> frame = WorkerPipe::readFrame()) {
        if (frame->kind == P::kDispose) break;
        if (frame->kind != P::kSynthesize) {
            WorkerPipe::writeAll(P::encode(frame->id, P::kError, QByteArrayLiteral("unknown request")));
            continue;
        }
        bool ok = false;
        const QByteArray answer = synthesizeOne(api, tts, frame->payload, &ok);
        if (!WorkerPipe::writeFrame(frame->id, ok ? P::kAudio : P::kError, answer)) {
            rc = 1;
            break;
        }
    }
    api->DestroyOfflineTts(tts);
    return rc;
}
