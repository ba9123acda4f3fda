#pragma once

#include "models/ChatMessage.h"
#include "services/transcription/TranscriptionJob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

// Runs transcription jobs one at a time: loads and trims the audio, has the
// file transcriber turn it into segments, formats the result, keeps the job's
// row current at every step and reports to the chat through the callbacks its
// caller gives. Later jobs wait in a queue as "pending", so a second start
// never disturbs the running one.
class TranscriptionService : public QObject
{
    Q_OBJECT
public:
    struct Callbacks {
        // The result map's keys in order: transcriptionPlainText, transcriptionSrtText,
        // transcriptionJobId, transcriptionTitle, transcriptionStatus,
        // transcriptionAudioPath, transcriptionOptions, transcriptionDurationMs.
        std::function<QCoro::Task<>(QString messageId, QString content, nlohmann::ordered_json result)> onResult;
        std::function<QCoro::Task<>(ChatMessage user, ChatMessage assistant)> onAppendMessages;
        std::function<QCoro::Task<>(QString messageId, QString content)> onUpdateMessage;
    };

    static constexpr const char *kModelMissingMessage =
        "Whisper model is not downloaded. Open Transcription settings to download it.";
    static constexpr const char *kInProgressText = "_Transcription in progress…_";
    static constexpr const char *kDeletedMessage = "Transcription deleted";

    static TranscriptionService &instance();
    explicit TranscriptionService(QObject *parent = nullptr);

    // Copies the file into transcription storage and stores a pending job.
    QCoro::Task<TranscriptionJob> createJob(TranscriptionOptions options, QString sourcePath);
    QCoro::Task<bool> ensureWhisperReady();
    // Queues the job and completes when it has ended (complete, failed or deleted).
    QCoro::Task<void> runJob(TranscriptionJob job, Callbacks callbacks);
    // Queues the job without waiting for it.
    void enqueue(TranscriptionJob job, Callbacks callbacks);
    // Cancels the job when it is queued or running, then deletes its row.
    QCoro::Task<void> deleteJob(QString id);

    // The job the last run started, in its latest form.
    std::optional<TranscriptionJob> activeJob() const { return m_activeJob; }
    bool isRunning() const { return m_running; }
    // Tests of the screens that follow a running job.
    void setActiveJobForTesting(std::optional<TranscriptionJob> job)
    {
        m_activeJob = std::move(job);
        Q_EMIT changed();
    }
    QStringList queuedJobIds() const;
    bool isQueuedOrRunning(const QString &id) const;

    // The display text of a finished job (Markdown).
    static QString displayText(const QString &title, std::optional<qint64> durationMs, const QString &srtText,
                               const QString &plainText);
    // The samples left by the options' trim: [begin, end) of `count`.
    static QPair<qsizetype, qsizetype> trimRange(const TranscriptionOptions &options, qsizetype count);

Q_SIGNALS:
    void changed();
    // Every stored change of a job (progress, status), for lists that show it.
    void jobUpdated(const TranscriptionJob &job);
    void jobRemoved(const QString &id);
    // A run ended (used by runJob's waiters).
    void jobFinished(const QString &id);

private:
    struct Entry {
        TranscriptionJob job;
        Callbacks callbacks;
    };
    QCoro::Task<void> drain();
    QCoro::Task<void> runOne(Entry entry);
    QCoro::Task<void> fail(Entry entry, QString messageId, QString errorText);
    void patch(const QString &label, double progress, std::optional<qint64> durationMs = std::nullopt);
    void setActive(TranscriptionJob job);
    QCoro::Task<void> store(TranscriptionJob job);
    void storeSoon(TranscriptionJob job);
    bool cancelled(const QString &id) const { return m_cancelled.contains(id); }

    std::optional<TranscriptionJob> m_activeJob;
    QList<Entry> m_queue;
    QSet<QString> m_cancelled;
    QString m_runningId;
    bool m_running = false;
};
