#pragma once

#include "services/speech/AudioCapture.h"
#include "services/speech/SherpaOnnxApi.h"
#include "services/speech/SttRecognitionResult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class SpeechWorkerClient;

// On-device live recognition: microphone audio is cut into phrases by the
// Silero voice-activity detector (in this process, on 512-sample windows);
// each finished phrase is decoded by a Whisper recogniser in the speech worker
// process, and the phrase still being spoken is decoded every 700 ms for
// provisional text. Results go to the listening period's callback.
class WhisperSttService : public QObject
{
    Q_OBJECT
public:
    using ResultCallback = std::function<void(const SttRecognitionResult &)>;
    using CaptureFactory = std::function<std::unique_ptr<AudioCapture>()>;
    using PermissionCheck = std::function<QCoro::Task<bool>()>;

    static constexpr int kWindow = 512;
    static constexpr int kLiveBufferSamples = 480000;  // 30 s
    static constexpr int kInterimTailSamples = 320000; // 20 s
    static constexpr int kInterimMinSamples = 8000;    // 0.5 s
    static constexpr int kInterimIntervalMs = 700;
    static constexpr int kCaptureCheckMs = 15000;
    // The most a live decode is ever given before its worker counts as hung.
    static constexpr int kDecodeTimeoutMs = 120000;
    static constexpr const char *kSilentMicrophoneMessage =
        "Microphone is open but no audio is arriving. Quit other apps using the mic, check that the microphone is "
        "not muted in your desktop's sound settings, then try again.";
    static constexpr const char *kVadUnavailableMessage = "Voice detector model unavailable";

    static WhisperSttService &instance();
    explicit WhisperSttService(QObject *parent = nullptr);
    ~WhisperSttService() override;

    // Tests: where audio comes from, and the microphone permission.
    void setCaptureFactory(CaptureFactory factory) { m_captureFactory = std::move(factory); }
    void setPermissionCheck(PermissionCheck check) { m_permission = std::move(check); }

    QCoro::Task<bool> initialize(QString language);
    QCoro::Task<bool> startListening(QString language, ResultCallback onResult);
    QCoro::Task<void> stopListening();
    QCoro::Task<void> cancelListening();
    QCoro::Task<void> releaseCapture();
    QCoro::Task<void> resetEngine();

    bool isReady() const { return m_ready; }
    bool isListening() const { return m_listening; }
    bool isInitialized() const { return m_initialized; }
    QString language() const { return m_language; }
    // The worker's process id (tests end it to check what a dead worker does).
    qint64 workerPid() const;

    // Trimmed empty gives "en"; otherwise the part before "-" or "_", lower-cased.
    static QString normalizeLanguage(const QString &language);
    // How long a live decode (at most 20 s of audio) may take with this model
    // at first: a hung worker is let go after it, not after two minutes.
    static int baseDecodeLimitMs(const QString &modelId);
    // The limit after a decode: one that ran out of time doubles it (a slow
    // machine, not a hung worker, then gets its text from the next worker),
    // one that finished keeps it at six times its time or more; never above
    // kDecodeTimeoutMs.
    static int nextDecodeLimitMs(int limitMs, bool timedOut, qint64 tookMs);
    int decodeLimitMs() const { return m_decodeLimitMs; }
    // Tests: another worker program in place of parvel-speech-worker (empty restores it).
    void setWorkerProgramForTesting(const QString &program) { m_workerProgram = program; }
    // Whole 16-bit little-endian pairs as reals in -1..1 (a trailing odd byte is ignored).
    static QVector<float> samplesFromPcm(const QByteArray &pcm);
    // (dB + 45) / 45 limited to 0..1.
    static double levelFromDbfs(double dbfs);

Q_SIGNALS:
    void status(const QString &status); // "starting", "listening", "notListening"
    void soundLevel(double level);
    void error(const QString &message);

private:
    bool ensureVadNow();
    QCoro::Task<bool> ensureVad();
    QCoro::Task<bool> spawnWorker();
    void shutdownWorker();
    QCoro::Task<QString> decodeInWorker(QVector<float> samples);
    void startCaptureStream();
    void stopCapture();
    void onAudioChunk(const QByteArray &bytes);
    void onCaptureChunk(const QByteArray &bytes);
    QCoro::Task<void> emitInterim();
    QCoro::Task<void> drainSegments(bool force = false);
    void checkCapture();
    void resetBuffers();
    void freeVad();

    CaptureFactory m_captureFactory;
    PermissionCheck m_permission;
    std::unique_ptr<AudioCapture> m_capture;
    // A child, let go with deleteLater: it may be let go inside its own signals.
    QPointer<SpeechWorkerClient> m_worker;
    QString m_loadedModelId;
    QString m_workerProgram;
    // The live decode's time limit, for the model it was learnt with.
    int m_decodeLimitMs = kDecodeTimeoutMs;
    QString m_decodeLimitModel;
    const sherpa::Api *m_api = nullptr;
    const sherpa::VoiceActivityDetector *m_vad = nullptr;
    bool m_initialized = false;
    bool m_listening = false;
    bool m_ready = false;
    bool m_announced = false;
    QString m_language = QStringLiteral("en");
    QTimer m_interimTimer;
    QTimer m_captureCheckTimer;
    ResultCallback m_onResult;
    QVector<float> m_feed;
    QVector<float> m_live;
    QString m_lastInterim;
    bool m_speech = false;
    bool m_draining = false;
    bool m_interimDecoding = false;
    bool m_finalDecoding = false;
    quint64 m_generation = 0;
    // Raised by every delivered phrase: a provisional decode that started
    // before it covers words already final and is dropped.
    quint64 m_finals = 0;
    // Per capture run.
    int m_chunks = 0;
    int m_nonSilentChunks = 0;
    int m_peak = 0;
    int m_chunksSinceCheck = 0;
};
