// The "file" role of parvel-speech-worker: transcription of whole recordings.
// It holds one Whisper recogniser (token times on or off) and the Silero
// voice-activity detector, so a long file is scanned here and never on the
// App's UI thread. Decodes and voice-activity scans run on two threads of
// their own, so the App can have the next stretch of a recording scanned
// while the last one found is decoded.
//
//   --role file --encoder F --decoder F --tokens F --vad F [--language L]
//               [--threads N] [--token-timestamps 0|1]

#include "WorkerPipe.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/SpeechWorkerProtocol.h"
#include "services/transcription/FileWorkerProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
namespace P = SpeechWorkerProtocol;
namespace F = FileWorkerProtocol;

// Reads little-endian 32-bit floats from `offset` to the end. The division drops a trailing
// partial sample: 2054 bytes at offset 4 leave 2050, which gives 512 samples and ignores 2 bytes.
// An offset past the end gives an empty vector.
std::vector<float> fileRoleSamples(const QByteArray &payload, qsizetype offset)
{
    const qsizetype count = (payload.size() - offset) / 4;
    std::vector<float> samples(size_t(count > 0 ? count : 0));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<float>(payload.constData() + offset + qsizetype(i) * 4);
    return samples;
}

// The value after `name`, which may be empty (an empty language lets Whisper detect it).
QString fileRoleOption(const QStringList &args, const QString &name, const QString &fallback = {})
{
    const qsizetype at = args.indexOf(name);
    // The first match wins, and the argument after it is taken as it stands, even if it is another
    // option's name. A name at the very end of the list counts as missing.
    if (at < 0 || at + 1 >= args.size()) return fallback;
    return args.at(at + 1);
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Empty bytes mean failure, and the lane turns them into an error reply. Audio without speech must
// therefore still yield a JSON object, with empty text and arrays.
QByteArray decodeSamples(const sherpa::Api *api, const sherpa::OfflineRecognizer *recognizer,
                         const std::vector<float> &samples)
{
    QJsonObject answer{{QStringLiteral("text"), QString()},
                       {QStringLiteral("tokens"), QJsonArray()},
                       {QStringLiteral("timestamps"), QJsonArray()}};
    if (samples.empty()) return compactJson(answer);
    // Each request gets a stream of its own, so no audio carries over from one decode to the next,
    // while the loaded recogniser is shared by them all.
    const sherpa::OfflineStream *stream = api->CreateOfflineStream(recognizer);
    if (!stream) return {};
    api->AcceptWaveformOffline(stream, 16000, samples.data(), int32_t(samples.size()));
    api->DecodeOfflineStream(recognizer, stream);
    if (const char *json = api->GetOfflineStreamResultAsJson(stream)) {
        // QByteArray copies the string, so the parsed values stay valid once the library's buffer
        // is released below. Text that doesn't parse gives an empty object, and the three fields
        // fall back to empty values.
        const QJsonObject result = QJsonDocument::fromJson(QByteArray(json)).object();
        answer.insert(QStringLiteral("text"), result.value(QStringLiteral("text")).toString().trimmed());
        answer.insert(QStringLiteral("tokens"), result.value(QStringLiteral("tokens")).toArray());
        answer.insert(QStringLiteral("timestamps"), result.value(QStringLiteral("timestamps")).toArray());
        api->DestroyOfflineStreamResultJson(json);
    }
    api->DestroyOfflineStream(stream);
    return compactJson(answer);
}

// Feeds 512-sample windows and takes every finished stretch as it appears, so
// the detector's buffer never has to hold more than one stretch.
QByteArray scanVoiceActivity(const sherpa::Api *api, const sherpa::VoiceActivityDetector *vad,
                             const QByteArray &payload)
{
    // The first four bytes hold the flags. A shorter payload is answered as a failed request;
    // exactly four bytes is valid and can reset or flush without adding audio.
    if (payload.size() < 4) return {};
    const quint32 flags = qFromLittleEndian<quint32>(payload.constData());
    // Without this flag the detector goes on from where the previous request left it, so one
    // recording can be spread over several requests. This relies on scans running in the order
    // they were posted.
    if (flags & F::kVadReset) api->VoiceActivityDetectorReset(vad);
    const std::vector<float> samples = fileRoleSamples(payload, 4);
    QJsonArray segments;
    // Empties the detector's queue. A segment is released and then popped; the pop also happens
    // for a null or zero-length segment, as otherwise the loop would see the same front entry
    // forever.
    const auto take = [&] {
        while (!api->VoiceActivityDetectorEmpty(vad)) {
            const sherpa::SpeechSegment *segment = api->VoiceActivityDetectorFront(vad);
            if (segment) {
                if (segment->n > 0) segments.append(QJsonArray{segment->start, segment->n});
                api->DestroySpeechSegment(segment);
            }
            api->VoiceActivityDetectorPop(vad);
        }
    };
    for (size_t at = 0; at < samples.size(); at += 512) {
        // The last window may be short: 1300 samples go in as 512, 512 and 276.
        const size_t n = std::min<size_t>(512, samples.size() - at);
        api->VoiceActivityDetectorAcceptWaveform(vad, samples.data() + at, int32_t(n));
        take();
    }
    // Flushing closes speech that is still open when the audio ends, which can queue one more
    // segment, hence the second take().
    if (flags & F::kVadFlush) {
        api->VoiceActivityDetectorFlush(vad);
        take();
    }
    return compactJson(QJsonObject{{QStringLiteral("segments"), segments}});
}
// Answers go out whole from either lane's thread.
class FileRoleOutput
{
public:
    bool send(quint32 id, char kind, const QByteArray &payload)
    {
        const QByteArray frame = P::encode(id, kind, payload);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) return false;
        // A failed write may have left part of a frame in the pipe, after which the reader could
        // not find the next frame's start. The flag therefore stays set and every later send is
        // refused.
        if (!WorkerPipe::writeAll(frame)) m_broken = true;
        return !m_broken;
    }
    bool broken()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_broken;
    }

private:
    std::mutex m_mutex;
    bool m_broken = false;
};

// One thread that serves its kind of request in the order they came.
class FileRoleLane
{
public:
    using Handler = std::function<QByteArray(const QByteArray &payload)>;

    FileRoleLane(FileRoleOutput &output, Handler handler)
        : m_output(output), m_handler(std::move(handler)), m_thread([this] { run(); })
    {
    }
    ~FileRoleLane() { stop(); }
    FileRoleLane(const FileRoleLane &) = delete;
    FileRoleLane &operator=(const FileRoleLane &) = delete;

    void post(P::Frame frame)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(std::move(frame));
        }
        m_wake.notify_one();
    }
    // Requests not started yet are dropped: the App has let go of them.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the mutex, so the change cannot fall between the lane's check of its
            // condition and its going to sleep, where the wake-up would be lost.
            m_stopping = true;
            m_frames.clear();
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void run()
    {
        for (;;) {
            P::Frame frame;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The condition also covers a frame posted before the thread began to wait, and
                // spurious wake-ups.
                m_wake.wait(lock, [this] { return m_stopping || !m_frames.empty(); });
                if (m_stopping) return;
                frame = std::move(m_frames.front());
                m_frames.pop_front();
            }
            // Runs with the mutex released, so post() does not wait for a long decode or scan.
            const QByteArray answer = m_handler(frame.payload);
            const bool sent = answer.isEmpty() ? m_output.send(frame.id, P::kError, QByteArrayLiteral("request failed"))
                                               : m_output.send(frame.id, P::kOk, answer);
            if (!sent) return;
        }
    }

    FileRoleOutput &m_output;
    Handler m_handler;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<P::Frame> m_frames;
    bool m_stopping = false;
    // Declared last because members are initialised in this order: run() starts at once and uses
    // the mutex, the queue and the flag above.
    std::thread m_thread;
};
} // namespace

// Returns 2 when start-up fails, after a failure frame with id 0, 1 when writing to the App fails,
// and 0 after a dispose request or the end of input.
int runFileRole(const QStringList &args)
{
    const auto fail = [](const QString &why) {
        WorkerPipe::writeAll(P::encode(0, P::kFailed, why.toUtf8()));
        return 2;
    };
    QString loadError;
    const sherpa::Api *api = SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath(), &loadError);
    if (!api) return fail(loadError);

    // These byte arrays must outlive the calls that create the engines, since the configurations
    // hold bare pointers into them.
    const QByteArray encoder = fileRoleOption(args, QStringLiteral("--encoder")).toUtf8();
    const QByteArray decoder = fileRoleOption(args, QStringLiteral("--decoder")).toUtf8();
    const QByteArray tokens = fileRoleOption(args, QStringLiteral("--tokens")).toUtf8();
    const QByteArray vadModel = fileRoleOption(args, QStringLiteral("--vad")).toUtf8();
    const QByteArray language = fileRoleOption(args, QStringLiteral("--language")).toUtf8();
    // A missing option gives 2 threads, text that is no number becomes 0 and is raised to 1, and
    // 40 is cut to 16.
    const int threads = qBound(1, fileRoleOption(args, QStringLiteral("--threads"), QStringLiteral("2")).toInt(), 16);
    const bool tokenTimes = fileRoleOption(args, QStringLiteral("--token-timestamps")) == QLatin1String("1");
    if (encoder.isEmpty() || decoder.isEmpty() || tokens.isEmpty() || vadModel.isEmpty())
        return fail(QStringLiteral("encoder, decoder, tokens and vad are required"));

    sherpa::OfflineRecognizerConfig config{};
    config.feat_config.sample_rate = 16000;
    config.feat_config.feature_dim = 80;
    config.model_config.whisper.encoder = encoder.constData();
    config.model_config.whisper.decoder = decoder.constData();
    config.model_config.whisper.language = language.constData();
    config.model_config.whisper.task = "transcribe";
    config.model_config.whisper.tail_paddings = -1;
    config.model_config.whisper.enable_token_timestamps = tokenTimes ? 1 : 0;
    config.model_config.whisper.enable_segment_timestamps = 0;
    config.model_config.tokens = tokens.constData();
    config.model_config.num_threads = threads;
    config.model_config.debug = 0;
    config.model_config.provider = "cpu";
    config.decoding_method = "greedy_search";
    const sherpa::OfflineRecognizer *recognizer = api->CreateOfflineRecognizer(&config);
    if (!recognizer) return fail(QStringLiteral("the Whisper model could not be loaded"));

    sherpa::VadModelConfig vadConfig{};
    vadConfig.silero_vad.model = vadModel.constData();
    vadConfig.silero_vad.threshold = 0.5f;
    vadConfig.silero_vad.min_silence_duration = 0.5f;
    vadConfig.silero_vad.min_speech_duration = 0.25f;
    // Matches the step in scanVoiceActivity; change both together. At 16 kHz a window lasts 32 ms,
    // and the 0.5 s of silence above is 8000 samples.
    vadConfig.silero_vad.window_size = 512;
    vadConfig.silero_vad.max_speech_duration = F::kMaxSpeechSeconds;
    vadConfig.sample_rate = 16000;
    vadConfig.num_threads = 1;
    vadConfig.provider = "cpu";
    vadConfig.debug = 0;
    const sherpa::VoiceActivityDetector *vad = api->CreateVoiceActivityDetector(&vadConfig, 120.0f);
    if (!vad) {
        api->DestroyOfflineRecognizer(recognizer);
        return fail(QStringLiteral("the voice-activity model could not be loaded"));
    }
    // Sent before the lanes exist, so it precedes every answer and needs no lock.
    if (!WorkerPipe::writeAll(P::encode(0, P::kReady, QByteArray(api->GetVersionStr())))) return 1;

    int rc = 0;
    {
        // Declared before the lanes, which keep a reference to it, so it is destroyed after their
        // threads have been joined.
        FileRoleOutput output;
        // Only this lane's thread uses the recogniser and only the other lane's uses the detector,
        // so neither engine needs a lock.
        FileRoleLane decodes(output, [api, recognizer](const QByteArray &payload) {
            return decodeSamples(api, recognizer, fileRoleSamples(payload, 0));
        });
        FileRoleLane scans(output,
                           [api, vad](const QByteArray &payload) { return scanVoiceActivity(api, vad, payload); });
        while (std::optional<P::Frame> frame = WorkerPipe::readFrame()) {
            if (frame->kind == P::kDispose) break;
            if (frame->kind == P::kDecode) {
                decodes.post(std::move(*frame));
            } else if (frame->kind == F::kVoiceActivity) {
                scans.post(std::move(*frame));
            } else if (!output.send(frame->id, P::kError, QByteArrayLiteral("unknown request"))) {
                break;
            }
            // Catches a write that failed on a lane's thread, which this loop has no other way to
            // learn of.
            if (output.broken()) break;
        }
        if (output.broken()) rc = 1;
        // The lanes finish the request they are on and end before the engines go.
    }
    api->DestroyVoiceActivityDetector(vad);
    api->DestroyOfflineRecognizer(recognizer);
    return rc;
}
