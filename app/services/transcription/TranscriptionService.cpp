/*
 * Takes picked audio files through to a stored transcript, one run at a time. createJob copies the
 * file and writes a pending row; enqueue adds the job to a queue that drain empties in order, and
 * runOne loads, trims and transcribes it, handing failures inside its try block to fail. The steps
 * of a run share m_activeJob, the current job's latest form, which setActive replaces and
 * announces. Deleting a running job marks its id in m_cancelled: store then skips its writes, and
 * the next progress report throws to end the run. drain emits jobFinished after a run, which wakes
 * callers waiting in runJob.
 */
#include "services/transcription/TranscriptionService.h"

#include "l10n/L10nText.h"
#include "services/speech/WhisperModelManager.h"
#include "services/transcription/AudioFileLoader.h"
#include "services/transcription/SrtFormatter.h"
#include "services/transcription/TranscriptionRepository.h"
#include "services/transcription/WhisperFileTranscriber.h"
#include "utils/ErrorText.h"
#include "utils/NextSignal.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{
// Thrown out of a run whose job was deleted meanwhile.
class TranscriptionCancelled : public std::runtime_error
{
public:
    // runOne catches this like any other std::exception and passes on only its text; fail
    // recognises a deletion by the id in m_cancelled, not by this type.
    TranscriptionCancelled() : std::runtime_error(TranscriptionService::kDeletedMessage) {}
};

QDateTime transcriptionNow()
{
    return QDateTime::currentDateTime();
}
} // namespace

TranscriptionService &TranscriptionService::instance()
{
    static TranscriptionService *service = new TranscriptionService();
    return *service;
}

namespace
{
struct TranscriptionStoredCopy {
    QString path;
    QString error;
};

// The private copy of a picked file, made on a pool thread; its failure is
// carried back as text (a pool thread hands no exception to the awaiting task).
TranscriptionStoredCopy storeTranscriptionCopy(const QString &sourcePath)
{
    TranscriptionStoredCopy copy;
    try {
        copy.path = AudioFileLoader::instance().copyToTranscriptionStorage(sourcePath);
    } catch (const TranscriptionError &error) {
        copy.error = QString::fromUtf8(error.what());
    }
    return copy;
}
} // namespace

TranscriptionService::TranscriptionService(QObject *parent) : QObject(parent) {}

QStringList TranscriptionService::queuedJobIds() const
{
    QStringList ids;
    for (const Entry &entry : m_queue)
        ids << entry.job.id;
    return ids;
}

// runJob loops on this, so a job must not drop out between the two states: drain takes the entry
// off the queue and sets m_runningId without suspending in between.
bool TranscriptionService::isQueuedOrRunning(const QString &id) const
{
    return (m_running && m_runningId == id) || queuedJobIds().contains(id);
}

QCoro::Task<TranscriptionJob> TranscriptionService::createJob(TranscriptionOptions options, QString sourcePath)
{
    // A recording can be tens of megabytes: it is copied off the UI thread.
    QFuture<TranscriptionStoredCopy> copying = QtConcurrent::run(storeTranscriptionCopy, sourcePath);
    const TranscriptionStoredCopy copied = co_await copying;
    if (!copied.error.isEmpty()) throw TranscriptionError(copied.error);
    const QString stored = copied.path;
    const QDateTime now = transcriptionNow();
    TranscriptionJob job;
    job.id = QString::number(now.toMSecsSinceEpoch());
    job.title = QFileInfo(sourcePath).completeBaseName();
    job.sourceAudioPath = sourcePath;
    job.storedAudioPath = stored;
    job.options = options;
    job.status = TranscriptionJobStatus::pending;
    job.progress = 0;
    job.createdAt = now;
    job.updatedAt = now;
    // Ids are creation milliseconds: two jobs made in the same millisecond must not share a row.
    for (;;) {
        const std::optional<TranscriptionJob> clash = co_await TranscriptionRepository::instance().getById(job.id);
        if (!clash) break;
        // If 1700000000000 is taken, 1700000000001 is tried next, until getById finds no row.
        job.id = QString::number(job.id.toLongLong() + 1);
    }
    co_await TranscriptionRepository::instance().upsert(job);
    Q_EMIT jobUpdated(job);
    co_return job;
}

// An absent Whisper model gives false at once; otherwise the answer is that of ensureVadModel.
// runOne turns false into kModelMissingMessage.
QCoro::Task<bool> TranscriptionService::ensureWhisperReady()
{
    WhisperModelManager &models = WhisperModelManager::instance();
    if (!models.isModelReady()) co_return false;
    co_return co_await models.ensureVadModel();
}

void TranscriptionService::enqueue(TranscriptionJob job, Callbacks callbacks)
{
    // A mark still held for this id would make patch throw at the first progress report and end
    // the new run.
    m_cancelled.remove(job.id);
    m_queue.append({std::move(job), std::move(callbacks)});
    Q_EMIT changed();
    // Not awaited: a QCoro task starts at once, so drain runs to its first suspension before
    // enqueue returns. A drain already active picks up the new entry in its own loop.
    if (!m_running) drain();
}

QCoro::Task<void> TranscriptionService::runJob(TranscriptionJob job, Callbacks callbacks)
{
    const QString id = job.id;
    enqueue(std::move(job), std::move(callbacks));
    // jobFinished fires for other jobs too. With two jobs ahead, the loop wakes for both, finds
    // this id still waiting and goes back to sleep.
    while (isQueuedOrRunning(id)) {
        co_await NextSignal(this, &TranscriptionService::jobFinished);
    }
}

QCoro::Task<void> TranscriptionService::deleteJob(QString id)
{
    const qsizetype before = m_queue.size();
    m_queue.removeIf([&id](const Entry &entry) { return entry.job.id == id; });
    const bool wasQueued = m_queue.size() != before;
    // drain has already taken a running job off the queue, so it is marked instead. The mark is
    // set before the row is removed, so writes asked for during the removal are already skipped.
    if (m_running && m_runningId == id) m_cancelled.insert(id);
    co_await TranscriptionRepository::instance().remove(id);
    Q_EMIT jobRemoved(id);
    // A job taken from the queue does not reach drain, so its runJob waiters are woken here. For a
    // running job, drain emits the signals once the run has unwound.
    if (wasQueued) {
        Q_EMIT changed();
        Q_EMIT jobFinished(id);
    }
}

QCoro::Task<void> TranscriptionService::drain()
{
    if (m_running) co_return;
    // Set before the first suspension, so an enqueue arriving during a run does not start a second
    // loop.
    m_running = true;
    while (!m_queue.isEmpty()) {
        Entry entry = m_queue.takeFirst();
        m_runningId = entry.job.id;
        const QString id = entry.job.id;
        try {
            co_await runOne(std::move(entry));
        } catch (const std::exception &error) {
            // Reached when runOne fails outside its own try block, such as in the first store or
            // in onAppendMessages, or when fail itself throws. The loop goes on with the next
            // entry.
            qWarning().noquote() << QStringLiteral("TranscriptionService: job %1 could not run: %2")
                                        .arg(id, QString::fromUtf8(error.what()));
        }
        // Cleared before jobFinished goes out: a runJob waiter checks isQueuedOrRunning on waking
        // and would otherwise wait again, with no further signal for this run.
        m_runningId.clear();
        m_cancelled.remove(id);
        Q_EMIT changed();
        Q_EMIT jobFinished(id);
    }
    m_running = false;
    Q_EMIT changed();
}

void TranscriptionService::setActive(TranscriptionJob job)
{
    // Assigned before the signals, so slots that read activeJob() see the new form. Only memory
    // changes here; callers write the row through store or storeSoon.
    m_activeJob = std::move(job);
    Q_EMIT changed();
    Q_EMIT jobUpdated(*m_activeJob);
}

QCoro::Task<void> TranscriptionService::store(TranscriptionJob job)
{
    // A deleted job's writes would bring its row back.
    if (cancelled(job.id)) co_return;
    co_await TranscriptionRepository::instance().upsert(job);
}

// Starts a write without waiting for it, for patch, which is not a coroutine. Nothing awaits the
// task, so a failed write is caught inside it and the run carries on.
void TranscriptionService::storeSoon(TranscriptionJob job)
{
    // self and j are parameters, not captures: parameters are kept in the coroutine frame, while
    // captures would stay in the temporary lambda, which is gone once this statement ends.
    [](TranscriptionService *self, TranscriptionJob j) -> QCoro::Task<void> {
        try {
            co_await self->store(j);
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("TranscriptionService: progress not stored: ") +
                                        QString::fromUtf8(error.what());
        }
    }(this, std::move(job));
}

void TranscriptionService::patch(const QString &label, double progress, std::optional<qint64> durationMs)
{
    if (!m_activeJob) return;
    // This is where a deletion stops a run: progress callbacks come through here, and the
    // exception travels up through the awaited transcriber into runOne's catch block.
    if (cancelled(m_activeJob->id)) throw TranscriptionCancelled();
    TranscriptionJob job = m_activeJob->copyWith(
        {.durationMs = durationMs, .progress = progress, .progressLabel = label, .updatedAt = transcriptionNow()});
    storeSoon(job);
    setActive(std::move(job));
}

QPair<qsizetype, qsizetype> TranscriptionService::trimRange(const TranscriptionOptions &options, qsizetype count)
{
    // At 16 kHz a millisecond is 16 samples. A trim from 1500 to 4000 ms on 160000 samples gives
    // {24000, 64000}, which is 2.5 seconds.
    qsizetype start = qsizetype(std::llround(options.trimStartMs * 16.0));
    qsizetype end = options.trimEndMs <= 0 ? count : qsizetype(std::llround(options.trimEndMs * 16.0));
    if (start > 0 || end < count) {
        start = std::clamp<qsizetype>(start, 0, count);
        // The lower bound is start, so the range can't run backwards: a start of 80000 with an end
        // of 32000 gives {80000, 80000}, an empty range.
        end = std::clamp<qsizetype>(end, start, count);
        return {start, end};
    }
    return {0, count};
}

QString TranscriptionService::displayText(const QString &title, std::optional<qint64> durationMs,
                                          const QString &srtText, const QString &plainText)
{
    QStringList lines;
    lines << QStringLiteral("## Transcription: ") + title;
    if (durationMs)
        lines << QStringLiteral("_Duration: ") + QString::number(double(*durationMs) / 1000.0, 'f', 1) +
                     QStringLiteral("s_");
    lines << QString();
    // An empty SRT text falls back to the plain text; if that is empty too, trimmed() removes the
    // blank lines left at the end.
    if (!srtText.isEmpty()) {
        lines << QStringLiteral("```srt") << srtText << QStringLiteral("```");
    } else {
        lines << plainText;
    }
    return lines.join(u'\n').trimmed();
}

QCoro::Task<void> TranscriptionService::runOne(Entry entry)
{
    QPointer<TranscriptionService> self(this);
    const QDateTime started = transcriptionNow();
    // Steps 1 and 2: failures here leave the job as it was.
    setActive(entry.job.copyWith({.progress = 0.02,
                                  .progressLabel = QStringLiteral("Loading audio…"),
                                  .status = TranscriptionJobStatus::running,
                                  .updatedAt = started}));
    co_await store(*m_activeJob);
    // A fixed copy for the rest of the run: patch replaces m_activeJob with each report, while
    // title, options and path are read from here.
    const TranscriptionJob job = *m_activeJob;
    const ChatMessage user{.id = job.id + QStringLiteral("_user"),
                           .content = QStringLiteral("Audio: ") + job.title,
                           .role = QStringLiteral("user"),
                           .timestamp = Timestamp::fromDateTime(started)};
    const ChatMessage assistant{.id = job.id + QStringLiteral("_assistant"),
                                .content = QString::fromUtf8(kInProgressText),
                                .role = QStringLiteral("assistant"),
                                .timestamp = Timestamp::fromDateTime(started)};
    if (entry.callbacks.onAppendMessages) co_await entry.callbacks.onAppendMessages(user, assistant);

    QString errorText;
    try {
        const bool ready = co_await ensureWhisperReady();
        if (!ready) throw TranscriptionError(QString::fromLatin1(kModelMissingMessage));
        patch(QStringLiteral("Decoding audio…"), 0.08);
        const QString audioPath = job.audioPath();
        // The speech worker starts and loads its model while the audio is
        // converted and read; transcribing finds it ready.
        const bool words = job.options.includeTimestamps && job.options.timestampGranularity == QLatin1String("word");
        // The task already runs while the audio loads. Language and word flag have to match what
        // transcribeSamples passes to ensureReady, or this worker would be disposed of and another
        // started.
        QCoro::Task<bool> warming = WhisperFileTranscriber::instance().ensureReady(job.options.language, words);
        QVector<float> samples;
        std::exception_ptr loadFailure;
        try {
            samples = co_await AudioFileLoader::instance().load16kMono(audioPath);
        } catch (...) {
            // Held until warming has been awaited, since co_await is not allowed inside a catch
            // handler.
            loadFailure = std::current_exception();
        }
        // Never two starts of the worker at once: the next job would otherwise race this one.
        co_await warming;
        // The answer of warming is not used: transcribeSamples asks ensureReady again and throws
        // when it is false.
        if (loadFailure) std::rethrow_exception(loadFailure);
        const QPair<qsizetype, qsizetype> range = trimRange(job.options, samples.size());
        const qsizetype begin = range.first;
        const qsizetype end = range.second;
        const qint64 durationMs = std::llround(double(end - begin) / 16.0);
        patch(l10nText("transcriptionJobRunning"), 0.15, durationMs);
        const QString jobId = job.id;
        const WhisperFileTranscriber::ProgressCallback onProgress = [this, jobId](double progress,
                                                                                  const QString &label) {
            if (!m_activeJob || m_activeJob->id != jobId) return;
            // Maps the transcriber's 0 to 1 onto 0.15 to 0.95, so 0.5 shows as 0.55, and 1.0 is
            // shown only after the finished job went through store.
            patch(label, 0.15 + 0.8 * progress);
        };
        const QList<TranscriptionSegment> segments = co_await WhisperFileTranscriber::instance().transcribeSamples(
            std::move(samples), begin, end, job.options.language, job.options.includeTimestamps,
            job.options.timestampGranularity, onProgress);
        // patch notices a deletion only when progress is reported; this check stands between the
        // last report and marking the job complete.
        if (cancelled(job.id)) throw TranscriptionCancelled();
        const QString plain = SrtFormatter::plainText(segments);
        std::optional<QString> srt;
        if (job.options.includeTimestamps) srt = SrtFormatter::srt(segments);
        const QString display = displayText(job.title, durationMs, srt.value_or(QString()), plain);

        TranscriptionJob done = m_activeJob->copyWith({.durationMs = durationMs,
                                                       .plainText = plain,
                                                       .progress = 1.0,
                                                       .progressLabel = QStringLiteral("Complete"),
                                                       .segments = segments,
                                                       .srtText = srt,
                                                       .status = TranscriptionJobStatus::complete,
                                                       .updatedAt = transcriptionNow()});
        co_await store(done);
        setActive(done);
        if (entry.callbacks.onUpdateMessage) co_await entry.callbacks.onUpdateMessage(assistant.id, display);
        // ordered_json keeps keys in the order of insertion, and onResult documents that order.
        // The SRT key is left out without timestamps, the duration key when it is 0.
        json result = json::object();
        result["transcriptionPlainText"] = plain.toStdString();
        if (srt) result["transcriptionSrtText"] = srt->toStdString();
        result["transcriptionJobId"] = done.id.toStdString();
        result["transcriptionTitle"] = done.title.toStdString();
        result["transcriptionStatus"] = "complete";
        result["transcriptionAudioPath"] = done.audioPath().toStdString();
        result["transcriptionOptions"] = done.options.toJson();
        if (durationMs > 0) result["transcriptionDurationMs"] = durationMs;
        if (entry.callbacks.onResult) co_await entry.callbacks.onResult(assistant.id, display, result);
        co_return;
    } catch (const std::exception &error) {
        errorText = ErrorText::ofException(error);
    }
    if (!self) co_return;
    co_await fail(std::move(entry), assistant.id, errorText);
}

QCoro::Task<void> TranscriptionService::fail(Entry entry, QString messageId, QString errorText)
{
    qDebug().noquote() << QStringLiteral("TranscriptionService failed: ") + errorText;
    // For a deleted job no failed status is stored or announced. The callbacks still run, so the
    // chat message does not stay at the in-progress text.
    const bool deleted = m_activeJob && cancelled(m_activeJob->id);
    if (m_activeJob && !deleted) {
        TranscriptionJob failed = m_activeJob->copyWith({.error = errorText,
                                                         .progress = 0.0,
                                                         .status = TranscriptionJobStatus::failed,
                                                         .updatedAt = transcriptionNow()});
        co_await store(failed);
        setActive(failed);
    }
    const QString text = QStringLiteral("**Transcription failed:** ") + errorText;
    if (entry.callbacks.onUpdateMessage) co_await entry.callbacks.onUpdateMessage(messageId, text);
    const TranscriptionJob &job = m_activeJob ? *m_activeJob : entry.job;
    // Carries the same identifying keys as a successful result but no text or duration;
    // transcriptionStatus tells the two apart.
    json result = json::object();
    result["transcriptionJobId"] = job.id.toStdString();
    result["transcriptionTitle"] = job.title.toStdString();
    result["transcriptionStatus"] = "failed";
    result["transcriptionAudioPath"] = job.audioPath().toStdString();
    result["transcriptionOptions"] = job.options.toJson();
    if (entry.callbacks.onResult) co_await entry.callbacks.onResult(messageId, text, result);
}
