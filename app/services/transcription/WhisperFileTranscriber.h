#pragma once

#include "services/transcription/TranscriptionJob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class SpeechWorkerClient;
struct SpeechWorkerReply;

// Turns a whole recording (16 kHz mono) into segments with the offline Whisper
// recogniser, in a speech worker process of the role "file" that keeps the
// recogniser and the voice-activity detector loaded between jobs. The
// recogniser keeps only about 30 s of what it is given, so every decode gets a
// window of at most 28 s: speech stretches are capped at that length, and the
// whole-clip methods walk the clip window by window and join the results.
class WhisperFileTranscriber : public QObject
{
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(double progress, const QString &label)>;

    static constexpr const char *kNotReadyMessage = "Whisper model is not ready";
    static constexpr const char *kWorkerStoppedMessage = "Transcription worker stopped";
    static constexpr int kThreads = 2;

    struct DecodeResult {
        QString text;
        QStringList tokens;
        QList<double> times; // seconds
    };

    static WhisperFileTranscriber &instance();
    explicit WhisperFileTranscriber(QObject *parent = nullptr);
    ~WhisperFileTranscriber() override;

    // The samples from `begin` up to `end` of `samples`. Throws TranscriptionError
    // when the model is not ready or the worker stopped.
    QCoro::Task<QList<TranscriptionSegment>> transcribeSamples(QVector<float> samples, qsizetype begin, qsizetype end,
                                                               QString language, bool includeTimestamps,
                                                               QString timestampGranularity,
                                                               ProgressCallback onProgress);
    QCoro::Task<bool> ensureReady(QString language, bool wordTimestamps);
    // The next job starts a worker with the newly selected model.
    void disposeWorkerForModelChange();

    static QList<TranscriptionSegment> _tokensToWordSegments(const QStringList &tokens, const QList<double> &times);
    // The time a decode of that many samples may take before the worker counts as stalled.
    static int decodeTimeoutMs(qsizetype samples);

    // Tests: the worker's process id, how many workers were started, and a
    // fixed time limit for every request.
    qint64 workerPid() const;
    int workerStarts() const { return m_workerStarts; }
    void setTimeoutForTesting(std::optional<int> ms) { m_testTimeoutMs = ms; }

private:
    struct Clip {
        QVector<float> samples;
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype size() const { return end - begin; }
        Clip() = default;
        Clip(const Clip &) = delete;
        Clip &operator=(const Clip &) = delete;
        ~Clip();
    };
    QCoro::Task<bool> _spawnWorker(QString code, bool wordTimestamps);
    void _disposeWorker();
    QCoro::Task<DecodeResult> _decode(const Clip &clip, qsizetype from, qsizetype to);
    // Sends the voice-activity request for the samples from `at` on; the
    // reply is awaited by the caller, so the scan runs beside a decode.
    QCoro::Task<SpeechWorkerReply> _scanFrom(const Clip &clip, qsizetype at);
    // The speech stretches in a scan's reply, cut to window size.
    static QList<QPair<qsizetype, qsizetype>> _stretchesOf(const SpeechWorkerReply &reply, qsizetype total);
    QCoro::Task<QList<TranscriptionSegment>> _transcribeWithVad(const Clip &clip, ProgressCallback onProgress);
    QCoro::Task<QList<TranscriptionSegment>> _transcribeWithWordTimestamps(const Clip &clip,
                                                                           ProgressCallback onProgress);
    QCoro::Task<QList<TranscriptionSegment>> _transcribeWhole(const Clip &clip, ProgressCallback onProgress);
    QCoro::Task<QList<TranscriptionSegment>> _walkWindows(const Clip &clip);
    [[noreturn]] void _workerStopped(const QString &why);
    int timeoutFor(qsizetype samples) const;

    QPointer<SpeechWorkerClient> m_worker;
    std::optional<QString> m_language;
    bool m_wordTimestamps = false;
    QString m_modelId;
    int m_workerStarts = 0;
    std::optional<int> m_testTimeoutMs;
};
