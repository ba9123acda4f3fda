/*
 * Turns microphone sound into text while the user speaks. Captured chunks go through a
 * voice-activity detector in this process; finished speech segments are decoded by a separate
 * worker process and delivered as finals, while a timer has the latest stretch of sound decoded
 * for interim texts. initialize() loads the library, then the detector, then the worker, and
 * startListening() calls it when one of them is not up. m_generation marks the listening period
 * and m_finals counts delivered finals, so a decode that returns late can be recognised as stale.
 */
#include "services/speech/WhisperSttService.h"

#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/SpeechWorkerClient.h"
#include "services/speech/VoiceCapturePermissions.h"
#include "services/speech/WhisperModelManager.h"
#include "services/speech/WhisperTranscriptStabilizer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
void whisperLog(const QString &line)
{
    qInfo().noquote() << QStringLiteral("🎤 ") + line;
}
} // namespace

WhisperSttService &WhisperSttService::instance()
{
    static WhisperSttService service;
    return service;
}

// The capture and the permission check are held as functions, so startListening() depends on no
// particular microphone class. The timers are only prepared here; they start with the capture.
WhisperSttService::WhisperSttService(QObject *parent) : QObject(parent)
{
    m_captureFactory = [] { return std::make_unique<MicrophoneCapture>(); };
    m_permission = [] { return VoiceCapturePermissions::ensureForVoiceInput(false); };
    m_interimTimer.setInterval(kInterimIntervalMs);
    connect(&m_interimTimer, &QTimer::timeout, this, [this] { emitInterim(); });
    m_captureCheckTimer.setInterval(kCaptureCheckMs);
    connect(&m_captureCheckTimer, &QTimer::timeout, this, &WhisperSttService::checkCapture);
}

// Capture stops first so that no further chunk can reach the detector, which is freed last.
WhisperSttService::~WhisperSttService()
{
    stopCapture();
    shutdownWorker();
    freeVad();
}

// Keeps only the part before the first "-" or "_", in lower case: "en-US" gives "en" and "PT_br"
// gives "pt". Empty input, or input that begins with a separator, gives "en".
QString WhisperSttService::normalizeLanguage(const QString &language)
{
    const QString trimmed = language.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("en");
    const qsizetype cut = trimmed.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    const QString head = (cut < 0 ? trimmed : trimmed.left(cut)).toLower();
    return head.isEmpty() ? QStringLiteral("en") : head;
}

int WhisperSttService::baseDecodeLimitMs(const QString &modelId)
{
    // Some ten times what 20 s of speech takes on an ordinary laptop.
    static const QHash<QString, int> limits{{QStringLiteral("tiny"), 15000},   {QStringLiteral("base"), 15000},
                                            {QStringLiteral("small"), 30000},  {QStringLiteral("turbo"), 45000},
                                            {QStringLiteral("medium"), 60000}, {QStringLiteral("large-v3"), 90000}};
    return limits.value(modelId, kDecodeTimeoutMs);
}

// Adapts the time limit to the computer. After a timeout it doubles, 15000 to 30000; after a reply
// it rises to six times the time taken if that is more, so 4000 ms turns 15000 into 24000, while
// 1000 ms leaves it. kDecodeTimeoutMs caps both, and the 64-bit arithmetic keeps the products from
// overflowing.
int WhisperSttService::nextDecodeLimitMs(int limitMs, bool timedOut, qint64 tookMs)
{
    if (timedOut) return int(qMin<qint64>(qint64(limitMs) * 2, kDecodeTimeoutMs));
    return int(qMin<qint64>(qMax<qint64>(limitMs, tookMs * 6), kDecodeTimeoutMs));
}

// Reads 16-bit little-endian samples and scales them to the range from -1.0 to just under 1.0;
// -32768 becomes exactly -1.0. An odd last byte is dropped by the division.
QVector<float> WhisperSttService::samplesFromPcm(const QByteArray &pcm)
{
    QVector<float> out(pcm.size() / 2);
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = float(qFromLittleEndian<qint16>(pcm.constData() + i * 2)) / 32768.0f;
    return out;
}

// Maps -45 dBFS and below to 0 and 0 dBFS to 1, so -22.5 gives 0.5. A level that is not finite,
// such as the logarithm of pure silence, counts as 0.
double WhisperSttService::levelFromDbfs(double dbfs)
{
    if (!std::isfinite(dbfs)) return 0.0;
    return std::clamp((dbfs + 45.0) / 45.0, 0.0, 1.0);
}

qint64 WhisperSttService::workerPid() const
{
    return m_worker ? m_worker->pid() : 0;
}

// Can be called again at any time: it does only the work that the current state calls for. After a
// failure m_initialized is true but m_ready is false, which makes the next startListening() try
// again.
QCoro::Task<bool> WhisperSttService::initialize(QString language)
{
    QPointer<WhisperSttService> self(this);
    const QString lang = normalizeLanguage(language);
    WhisperModelManager &models = WhisperModelManager::instance();
    // The engine already fits the selected model. A new language needs only a new worker, because
    // the language is one of the worker's start arguments; library and detector stay.
    if (m_initialized && m_ready && m_vad && m_loadedModelId == models.selectedModelId()) {
        if (lang == m_language) co_return true;
        m_language = lang;
        shutdownWorker();
        const bool spawned = co_await spawnWorker();
        if (!self) co_return false;
        m_ready = spawned;
        co_return spawned;
    }
    // The worker was started with another model's files, so everything is taken down, which also
    // ends a listening period that is still running.
    if (m_initialized && !m_loadedModelId.isEmpty() && m_loadedModelId != models.selectedModelId())
        co_await resetEngine();
    if (!self) co_return false;
    m_language = lang;
    // A missing model is reported by the result alone, without the error signal that the failures
    // further down emit.
    if (!models.isModelReady()) {
        m_initialized = true;
        m_ready = false;
        co_return false;
    }
    QString loadError;
    m_api = SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath(), &loadError);
    if (!m_api) {
        whisperLog(QStringLiteral("Whisper STT init failed: ") + loadError);
        m_initialized = true;
        m_ready = false;
        Q_EMIT error(loadError);
        co_return false;
    }
    // Must come after the library is loaded: ensureVadNow() creates the detector through m_api.
    const bool vad = co_await ensureVad();
    if (!self) co_return false;
    if (!vad) {
        m_initialized = true;
        m_ready = false;
        Q_EMIT error(QString::fromUtf8(kVadUnavailableMessage));
        co_return false;
    }
    const bool spawned = co_await spawnWorker();
    if (!self) co_return false;
    m_initialized = true;
    m_ready = spawned;
    if (spawned) whisperLog(QStringLiteral("Whisper STT initialized with VAD (language=%1)").arg(m_language));
    co_return spawned;
}

// May wait for a download of the detector's model, whereas ensureVadNow() works only with the file
// already on disk.
QCoro::Task<bool> WhisperSttService::ensureVad()
{
    if (m_vad) co_return true;
    QPointer<WhisperSttService> self(this);
    const bool downloaded = co_await WhisperModelManager::instance().ensureVadModel();
    if (!self || !downloaded) co_return false;
    co_return ensureVadNow();
}

bool WhisperSttService::ensureVadNow()
{
    if (m_vad) return true;
    const std::optional<QString> path = WhisperModelManager::instance().resolveVadModelPath();
    if (!path || !m_api) return false;
    // The configuration keeps a bare pointer to these bytes, so they need a variable that lives
    // until the detector has been created.
    const QByteArray model = path->toUtf8();
    sherpa::VadModelConfig config{};
    config.silero_vad.model = model.constData();
    config.silero_vad.threshold = 0.5f;
    // A pause of 0.8 s closes a segment, and speech shorter than 0.25 s does not count as one.
    config.silero_vad.min_silence_duration = 0.8f;
    config.silero_vad.min_speech_duration = 0.25f;
    // Must agree with the step in onAudioChunk(), which feeds the detector exactly this many
    // samples at a time.
    config.silero_vad.window_size = kWindow;
    config.silero_vad.max_speech_duration = 20.0f;
    config.sample_rate = AudioCapture::kSampleRate;
    config.num_threads = 1;
    config.provider = "cpu";
    config.debug = 0;
    // The detector's buffer holds 30 s of sound, more than the 20 s set above as the longest
    // stretch of speech.
    m_vad = m_api->CreateVoiceActivityDetector(&config, 30.0f);
    if (!m_vad) whisperLog(QStringLiteral("Whisper: the voice-activity model could not be loaded"));
    return m_vad != nullptr;
}

// Clearing the pointer makes a second call harmless and tells the other methods that there is no
// detector.
void WhisperSttService::freeVad()
{
    if (m_vad && m_api) m_api->DestroyVoiceActivityDetector(m_vad);
    m_vad = nullptr;
}

// Replaces the worker with one for the selected model and the current m_language. The model's
// files are looked up first, so a missing model leaves the running worker alone.
QCoro::Task<bool> WhisperSttService::spawnWorker()
{
    QPointer<WhisperSttService> self(this);
    WhisperModelManager &models = WhisperModelManager::instance();
    const std::optional<WhisperModelPaths> paths = models.resolveModelPaths();
    if (!paths) co_return false;
    shutdownWorker();
    // Eight hardware threads give 4 and four give 2, leaving some for the rest of the application.
    const int threads = QThread::idealThreadCount() > 4 ? 4 : 2;
    auto *raw = new SpeechWorkerClient(this);
    m_worker = raw;
    // Read before the wait, so a selection changed meanwhile does not label this worker with a
    // model it did not load.
    const QString modelId = models.selectedModelId();
    QStringList arguments;
    arguments << QStringLiteral("--role") << QStringLiteral("whisper") << QStringLiteral("--encoder") << paths->encoder
              << QStringLiteral("--decoder") << paths->decoder << QStringLiteral("--tokens") << paths->tokens
              << QStringLiteral("--threads") << QString::number(threads) << QStringLiteral("--language") << m_language;
    const bool started = co_await raw->start(arguments, 30000, m_workerProgram);
    // Another call may have replaced this worker or shut it down during the wait. In that case
    // shutdownWorker() has already arranged its deletion, and raw must not be used.
    if (!self || m_worker != raw) co_return false;
    if (!started) {
        whisperLog(QStringLiteral("Whisper STT init failed: ") + raw->lastError());
        Q_EMIT error(raw->lastError());
        m_worker = nullptr;
        raw->deleteLater();
        co_return false;
    }
    m_loadedModelId = modelId;
    // The learned limit survives a restart with the same model, so a slow computer does not go
    // through the same timeouts again.
    if (m_decodeLimitModel != modelId) {
        m_decodeLimitModel = modelId;
        m_decodeLimitMs = baseDecodeLimitMs(modelId);
    }
    // A worker that ends on its own (crash, kill) fails its waiting decodes at
    // once; the engine then needs a new start.
    connect(raw, &SpeechWorkerClient::ended, this, [this, raw] {
        if (m_worker != raw) return;
        m_ready = false;
        whisperLog(QStringLiteral("Whisper worker ended: ") + raw->lastError());
        Q_EMIT error(QString::fromLatin1(SpeechWorkerClient::kEndedMessage));
    });
    co_return true;
}

// Forgets the worker and cuts its signals before shutting it down, so an intended end is not
// reported as a crash by the handler that spawnWorker() connected. deleteLater() keeps the object
// valid for code still running on it.
void WhisperSttService::shutdownWorker()
{
    if (m_worker) {
        // Waiting decodes end empty when the worker goes.
        SpeechWorkerClient *worker = m_worker;
        m_worker = nullptr;
        worker->disconnect(this);
        worker->shutdown();
        worker->deleteLater();
    }
    m_loadedModelId.clear();
}

// Returns an empty text for a failure just as for silence; the difference shows only in the log.
QCoro::Task<QString> WhisperSttService::decodeInWorker(QVector<float> samples)
{
    if (!m_worker || samples.isEmpty()) co_return QString();
    QPointer<SpeechWorkerClient> worker(m_worker);
    QPointer<WhisperSttService> self(this);
    QElapsedTimer took;
    took.start();
    const SpeechWorkerReply reply = co_await worker->decode(std::move(samples), m_decodeLimitMs);
    if (!self) co_return QString();
    // A worker past its time is killed by its client; the next one gets longer.
    const bool timedOut = !reply.ok && reply.text == QLatin1String(SpeechWorkerClient::kTimeoutMessage);
    // Other errors say nothing about how fast the computer decodes, so they leave the limit
    // unchanged.
    if (reply.ok || timedOut) m_decodeLimitMs = nextDecodeLimitMs(m_decodeLimitMs, timedOut, took.elapsed());
    if (!reply.ok) {
        whisperLog(QStringLiteral("Whisper decode error: ") + reply.text);
        co_return QString();
    }
    co_return reply.text.trimmed();
}

// Prepares the engine if needed, ends a running period, asks for permission and only then changes
// any listening state. A refused permission therefore leaves the service idle, with no callback
// stored.
QCoro::Task<bool> WhisperSttService::startListening(QString language, ResultCallback onResult)
{
    QPointer<WhisperSttService> self(this);
    if (!m_initialized || !m_ready || !m_vad || !m_worker || !m_worker->isRunning()) {
        const bool ok = co_await initialize(language);
        if (!self || !ok) co_return false;
    }
    // Reached with a different language only when the engine was already up; initialize() then
    // swaps just the worker.
    if (normalizeLanguage(language) != m_language) {
        const bool ok = co_await initialize(language);
        if (!self || !ok) co_return false;
    }
    // The old period is stopped before the new callback is stored, so its last finals still go to
    // the callback they belong to.
    if (m_listening) {
        co_await stopListening();
        co_await QCoro::sleepFor(std::chrono::milliseconds(150));
        if (!self) co_return false;
    }
    const bool allowed = co_await m_permission();
    if (!self || !allowed) co_return false;
    m_onResult = std::move(onResult);
    resetBuffers();
    // From here on, unforced decodes begun in an earlier period no longer match and their texts
    // are dropped.
    ++m_generation;
    m_listening = true;
    m_announced = false;
    Q_EMIT status(QStringLiteral("starting"));
    m_capture = m_captureFactory();
    QString failure;
    connect(m_capture.get(), &AudioCapture::amplitude, this,
            [this](double dbfs) { Q_EMIT soundLevel(levelFromDbfs(dbfs)); });
    connect(m_capture.get(), &AudioCapture::chunk, this, &WhisperSttService::onCaptureChunk);
    // Set to zero before the start, since chunks may arrive as soon as the source runs.
    m_chunks = m_nonSilentChunks = m_peak = m_chunksSinceCheck = 0;
    if (!m_capture->start(&failure)) {
        whisperLog(QStringLiteral("Whisper startListening failed: ") + failure);
        Q_EMIT error(failure);
        m_listening = false;
        m_onResult = nullptr;
        m_capture.reset();
        co_return false;
    }
    m_interimTimer.start();
    m_captureCheckTimer.start();
    co_return true;
}

// Starts the existing capture object again, so its signal connections stay. The counters begin
// anew, which gives the restarted stream its own level check in onCaptureChunk().
void WhisperSttService::startCaptureStream()
{
    if (!m_capture) return;
    m_chunks = m_nonSilentChunks = m_peak = m_chunksSinceCheck = 0;
    QString failure;
    if (!m_capture->start(&failure)) whisperLog(QStringLiteral("Whisper capture restart failed: ") + failure);
}

void WhisperSttService::checkCapture()
{
    // A source that keeps delivering is left alone (a restart cuts words);
    // only one that went quiet for a whole check is started again.
    if (!m_listening || !m_capture) return;
    if (m_chunksSinceCheck == 0) {
        whisperLog(
            QStringLiteral("Whisper capture delivered nothing for %1 s — restarting it").arg(kCaptureCheckMs / 1000));
        m_capture->stop();
        startCaptureStream();
    }
    m_chunksSinceCheck = 0;
}

void WhisperSttService::onCaptureChunk(const QByteArray &bytes)
{
    // "listening" is announced with the first chunk rather than at the start, so the user is told
    // only once sound really arrives.
    if (m_listening && !m_announced) {
        m_announced = true;
        Q_EMIT status(QStringLiteral("listening"));
    }
    ++m_chunks;
    ++m_chunksSinceCheck;
    bool nonSilent = false;
    for (const char byte : bytes)
        if (byte != 0) {
            nonSilent = true;
            break;
        }
    if (nonSilent) ++m_nonSilentChunks;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        m_peak = std::max(m_peak, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + i))));
    // Judges the level once per start, at the fortieth chunk. A peak of 3277 gives 20 · log10(3277
    // / 32767), about -20 dBFS; a peak of 58 or less falls below -55. Zero gets -160 because its
    // logarithm is not finite.
    if (m_chunks == 40) {
        const double level = m_peak == 0 ? -160.0 : 20.0 * std::log10(double(m_peak) / 32767.0);
        whisperLog(QStringLiteral("Whisper capture: chunks=%1 nonSilent=%2 peak=%3 (%4 dBFS) sampleRate=16000")
                       .arg(m_chunks)
                       .arg(m_nonSilentChunks)
                       .arg(m_peak)
                       .arg(level, 0, 'f', 1));
        if (m_nonSilentChunks == 0) {
            whisperLog(
                QStringLiteral("Whisper capture is silent — check Mic permission for Parvel and that no other app "
                               "holds the mic exclusively"));
            Q_EMIT error(QString::fromUtf8(kSilentMicrophoneMessage));
        } else if (level < -55.0) {
            whisperLog(QStringLiteral("Whisper capture level very low (%1 dBFS) — VAD may never trigger.")
                           .arg(level, 0, 'f', 1));
        }
    }
    onAudioChunk(bytes);
}

// Splits the sound between two buffers: m_feed passes it to the detector in whole windows, and
// m_live keeps the most recent stretch for interim decodes.
void WhisperSttService::onAudioChunk(const QByteArray &bytes)
{
    if (!m_listening || !m_vad || bytes.size() < 2) return;
    const QVector<float> samples = samplesFromPcm(bytes);
    m_feed += samples;
    m_live += samples;
    if (m_live.size() > kLiveBufferSamples) m_live.remove(0, m_live.size() - kLiveBufferSamples);
    qsizetype used = 0;
    // A chunk of one and a half windows feeds one window and leaves half of one for the next
    // chunk. The used samples are removed together after the loop, which saves shifting the buffer
    // at every step.
    while (m_feed.size() - used >= kWindow) {
        m_api->VoiceActivityDetectorAcceptWaveform(m_vad, m_feed.constData() + used, kWindow);
        used += kWindow;
    }
    if (used > 0) m_feed.remove(0, used);
    const bool detected = m_api->VoiceActivityDetectorDetected(m_vad) != 0;
    if (detected != m_speech)
        whisperLog(detected ? QStringLiteral("VAD: speech detected")
                            : QStringLiteral("VAD: speech ended (segment pending)"));
    m_speech = detected;
    // Not awaited, so the chunk handler does not wait for the decode. If a drain is already
    // running, this call returns at once and the running loop picks up the new segment.
    if (m_onResult) drainSegments(false);
}

// Decodes the end of the live sound while the user is still speaking. Only one interim decode runs
// at a time, and none begins during a final, so finals do not have to queue behind a stream of
// interims.
QCoro::Task<void> WhisperSttService::emitInterim()
{
    if (!m_listening || !m_speech || m_interimDecoding || m_finalDecoding || m_live.size() < kInterimMinSamples ||
        !m_onResult)
        co_return;
    QPointer<WhisperSttService> self(this);
    m_interimDecoding = true;
    const quint64 generation = m_generation;
    const quint64 finals = m_finals;
    const QVector<float> tail =
        m_live.size() > kInterimTailSamples ? m_live.mid(m_live.size() - kInterimTailSamples) : m_live;
    const QString text = WhisperTranscriptStabilizer::collapseRepeats(co_await decodeInWorker(tail));
    if (!self) co_return;
    // Cleared before the result is judged; otherwise a stale result would block all later
    // interims.
    m_interimDecoding = false;
    // A final delivered during the wait already covers this sound, so showing the interim
    // afterwards would bring back words that are finished.
    if (generation != m_generation || finals != m_finals || !m_listening || text.isEmpty() || !m_onResult) co_return;
    if (WhisperTranscriptStabilizer::shouldAcceptInterimUpdate(m_lastInterim, text)) {
        m_lastInterim = text;
        m_onResult({text, false});
    }
}

// Decodes the detector's finished segments one after another in spoken order. m_draining keeps a
// second loop from starting, since the two could deliver out of order. force lets stopListening()
// collect the rest after m_listening has been cleared.
QCoro::Task<void> WhisperSttService::drainSegments(bool force)
{
    if (m_draining || !m_vad || !(m_listening || force)) co_return;
    QPointer<WhisperSttService> self(this);
    m_draining = true;
    const quint64 generation = m_generation;
    // The callback of this period: a forced drain on stop still delivers to it.
    const ResultCallback deliver = m_onResult;
    // The detector is checked in each round because it may be freed during a decode; segments that
    // finish meanwhile are taken by this same loop.
    while (m_vad && !m_api->VoiceActivityDetectorEmpty(m_vad)) {
        const sherpa::SpeechSegment *segment = m_api->VoiceActivityDetectorFront(m_vad);
        QVector<float> samples;
        // The samples belong to the segment, so they are copied before it is destroyed.
        if (segment && segment->n > 0) samples = QVector<float>(segment->samples, segment->samples + segment->n);
        if (segment) m_api->DestroySpeechSegment(segment);
        m_api->VoiceActivityDetectorPop(m_vad);
        if (samples.isEmpty()) continue;
        m_finalDecoding = true;
        QString text = co_await decodeInWorker(samples);
        if (!self) co_return;
        m_finalDecoding = false;
        text = text.trimmed();
        if (!text.isEmpty())
            text = WhisperTranscriptStabilizer::collapseRepeatedNgrams(
                WhisperTranscriptStabilizer::collapseDuplicateSentences(text));
        // Counts and seconds only: recognised words never reach the log.
        whisperLog(QStringLiteral("Whisper segment decoded: %1 samples (%2s) → %3 characters")
                       .arg(samples.size())
                       .arg(double(samples.size()) / AudioCapture::kSampleRate, 0, 'f', 1)
                       .arg(text.size()));
        // The period ended during the decode, so the text is dropped and the loop ends. A forced
        // drain goes on.
        if (generation != m_generation && !force) break;
        if (!text.isEmpty()) {
            // The final covers this sound; left in place, it would be decoded again into the next
            // interim.
            m_live.clear();
            m_lastInterim.clear();
            ++m_finals;
            if (deliver) deliver({text, true});
        }
    }
    m_draining = false;
}

// Ends the period without losing its last words. The flush turns speech that is still open into a
// segment, and the forced drain decodes it for the stored callback. The generation goes up only
// afterwards: raised earlier, it would make a drain already in progress throw away its text.
QCoro::Task<void> WhisperSttService::stopListening()
{
    if (!m_listening) co_return;
    QPointer<WhisperSttService> self(this);
    // Cleared before the first wait, so chunks that still arrive are ignored and a second call
    // returns at once.
    m_listening = false;
    m_interimTimer.stop();
    if (m_vad) m_api->VoiceActivityDetectorFlush(m_vad);
    // An earlier drain may be waiting on a decode; the forced one takes the rest after it.
    while (m_draining) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!self) co_return;
    }
    co_await drainSegments(true);
    if (!self) co_return;
    ++m_generation;
    m_onResult = nullptr;
    stopCapture();
    Q_EMIT status(QStringLiteral("notListening"));
}

// Unlike stopListening(), this discards what was said: the callback is dropped, queued segments
// are cleared, and the new generation makes a decode in progress end without delivering.
QCoro::Task<void> WhisperSttService::cancelListening()
{
    if (m_listening) {
        m_listening = false;
        ++m_generation;
        m_onResult = nullptr;
        resetBuffers();
        if (m_vad) m_api->VoiceActivityDetectorClear(m_vad);
        stopCapture();
        Q_EMIT status(QStringLiteral("notListening"));
    } else {
        stopCapture();
    }
    co_return;
}

// Lets go of the microphone without decoding the rest and without a status signal.
QCoro::Task<void> WhisperSttService::releaseCapture()
{
    m_onResult = nullptr;
    stopCapture();
    m_listening = false;
    co_return;
}

// Listening is stopped first because its last segments still need the worker and the detector. The
// library stays loaded.
QCoro::Task<void> WhisperSttService::resetEngine()
{
    QPointer<WhisperSttService> self(this);
    co_await stopListening();
    if (!self) co_return;
    shutdownWorker();
    freeVad();
    m_initialized = false;
    m_ready = false;
}

// Can be called with no capture running. The signals are cut before the stop, so a last chunk or
// level sent while stopping no longer reaches this service.
void WhisperSttService::stopCapture()
{
    m_announced = false;
    m_interimTimer.stop();
    m_captureCheckTimer.stop();
    if (m_capture) {
        m_capture->disconnect(this);
        m_capture->stop();
        m_capture.reset();
    }
}

// Resets the detector together with the buffers, so half-heard speech from one period does not run
// into the next.
void WhisperSttService::resetBuffers()
{
    m_feed.clear();
    m_live.clear();
    m_lastInterim.clear();
    m_speech = false;
    if (m_vad) m_api->VoiceActivityDetectorReset(m_vad);
}
