// The "tts" role of parvel-speech-worker: speech synthesis with one voice pack
// (Kokoro or Piper VITS). The model is loaded once and serves every request
// of its language group; each request is answered with one WAV file's bytes,
// written into the App's shared audio area when it has room, else sent in
// the reply frame.
//
//   --role tts --engine kokoro|vits --model F --tokens F [--voices F]
//              [--data-dir D] [--lexicon L,L] [--lang L] [--rule-fsts F,F] [--threads N]
//              [--shared-audio-fd FD]

#include "WorkerPipe.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/SpeechSharedAudio.h"
#include "services/speech/SpeechWav.h"
#include "services/speech/SpeechWorkerProtocol.h"

#include <QStringList>
#include <QtEndian>

#include <memory>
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

struct GeneratedAudioDeleter {
    const sherpa::Api *api;
    void operator()(const sherpa::GeneratedAudio *audio) const { api->DestroyOfflineTtsGeneratedAudio(audio); }
};

// Answers one request: its WAV file in the shared area or in the frame, or
// the reason there is none. False when the pipe to the App is gone.
bool answerOne(const sherpa::Api *api, const sherpa::OfflineTts *tts, SpeechSharedAudio *shared, const P::Frame &frame)
{
    const std::optional<P::SynthesisRequest> request = P::readSynthesisRequest(frame.payload);
    if (!request) return WorkerPipe::writeFrame(frame.id, P::kError, QByteArrayLiteral("bad request"));
    if (request->text.trimmed().isEmpty())
        return WorkerPipe::writeFrame(frame.id, P::kError, QByteArrayLiteral("Empty text"));
    const QByteArray utf8 = request->text.toUtf8();
    const std::unique_ptr<const sherpa::GeneratedAudio, GeneratedAudioDeleter> audio(
        api->OfflineTtsGenerate(tts, utf8.constData(), request->speakerId, request->speed), GeneratedAudioDeleter{api});
    const QByteArray chars = QByteArray::number(request->text.size());
    if (!audio || audio->n <= 0 || !audio->samples)
        return WorkerPipe::writeFrame(frame.id, P::kError, "Empty audio (chars=" + chars + ')');
    const qint64 bytes = qint64(SpeechWav::kHeaderBytes) + qint64(audio->n) * 2;
    if (bytes + P::kHeaderBytes > qint64(P::kMaxFrameBytes))
        return WorkerPipe::writeFrame(frame.id, P::kError, "Audio too long (chars=" + chars + ')');
    if (char *into = shared ? shared->begin(frame.id, bytes) : nullptr) {
        char size[4];
        qToLittleEndian<quint32>(quint32(bytes), size);
        const QByteArray sizePayload = QByteArray::fromRawData(size, 4);
        // The App wakes while the samples are converted, and copies each
        // part as it is done.
        if (!WorkerPipe::writeFrame(frame.id, P::kAudioShared, sizePayload)) return false;
        SpeechWav::writeHeader(into, audio->n, audio->sample_rate);
        shared->advance(SpeechWav::kHeaderBytes);
        constexpr qsizetype kPart = 8192;
        for (qsizetype done = 0; done < audio->n; done += kPart) {
            const qsizetype part = qMin<qsizetype>(kPart, audio->n - done);
            SpeechWav::writePcm16(audio->samples + done, part, into + SpeechWav::kHeaderBytes + done * 2);
            shared->advance(SpeechWav::kHeaderBytes + (done + part) * 2);
        }
        return WorkerPipe::writeFrame(frame.id, P::kAudioSharedDone, sizePayload);
    }
    return WorkerPipe::writeFrame(frame.id, P::kAudio, SpeechWav::encode(audio->samples, audio->n, audio->sample_rate));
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
    // Without an area (none given, or not one the App made) every clip goes
    // through the pipe.
    const QString sharedFd = ttsOption(args, QStringLiteral("--shared-audio-fd"));
    const std::unique_ptr<SpeechSharedAudio> shared =
        sharedFd.isEmpty() ? nullptr : SpeechSharedAudio::attach(sharedFd.toInt());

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
    // A clip of a few seconds that goes through the pipe then fits it whole:
    // one wake-up of the App instead of one per 64 KiB.
    WorkerPipe::widenOutput(1 << 20);
    if (!WorkerPipe::writeAll(P::encode(0, P::kReady, QByteArray(api->GetVersionStr())))) return 1;

    int rc = 0;
    while (const std::optional<P::Frame> frame = WorkerPipe::readFrame()) {
        if (frame->kind == P::kDispose) break;
        if (frame->kind != P::kSynthesize) {
            WorkerPipe::writeAll(P::encode(frame->id, P::kError, QByteArrayLiteral("unknown request")));
            continue;
        }
        if (!answerOne(api, tts, shared.get(), *frame)) {
            rc = 1;
            break;
        }
    }
    api->DestroyOfflineTts(tts);
    return rc;
}
