/*
 * Turns times, model ids, download progress and job states into the short texts shown on screen.
 * Both time formats share one helper and differ in how they limit their input. The quality texts
 * come from a fixed table first and from the model catalogue when the table has no entry.
 */
#include "screens/transcription/TranscriptionTexts.h"

#include "l10n/L10nText.h"
#include "services/speech/WhisperModelManager.h"
#include "services/transcription/TranscriptionJob.h"

#include <cmath>

namespace
{
// Two digits are a minimum width, not a limit: 65 gives 01:05 and 6000 gives 100:00. Callers pass
// values of 0 or more.
QString minutesAndSeconds(qint64 wholeSeconds)
{
    return QStringLiteral("%1:%2")
        .arg(wholeSeconds / 60, 2, 10, QLatin1Char('0'))
        .arg(wholeSeconds % 60, 2, 10, QLatin1Char('0'));
}

struct QualityText {
    const char *id;
    const char *label;
    const char *hint;
};
// The texts hold non-ASCII dashes, so they are read with fromUtf8; the ids are plain ASCII and are
// compared as Latin-1.
constexpr QualityText kQualities[] = {
    {"tiny", "Fastest", "Quick results for short, clear audio"},
    {"base", "Balanced", "Good everyday pick — recommended"},
    {"small", "Accurate", "Better with accents, quiet audio, and longer clips"},
    {"medium", "Very accurate", "High accuracy — needs more storage"},
    {"turbo", "Best quality", "Top quality without the full Large download"},
    {"large-v3", "Maximum accuracy", "Highest accuracy — slowest and heaviest"},
};
} // namespace

QString TranscriptionTexts::formatDialogMs(double ms)
{
    if (!std::isfinite(ms) || ms < 0) ms = 0;
    // Rounds down, so 59,999 ms still reads 00:59.
    return minutesAndSeconds(qint64(std::floor(ms / 1000.0)));
}

QString TranscriptionTexts::formatCardMs(double ms)
{
    if (!std::isfinite(ms)) ms = 0;
    // The inner clamp comes before the cast because converting a double beyond the range of qint64
    // is undefined. The outer one then limits the seconds: -500 ms floors to -1 and reads 00:00,
    // and the largest result is 16666:39.
    const qint64 seconds = std::clamp<qint64>(qint64(std::floor(std::clamp(ms, -1e12, 1e12) / 1000.0)), 0, 999999);
    return minutesAndSeconds(seconds);
}

QString TranscriptionTexts::qualityLabel(const QString &modelId)
{
    for (const QualityText &q : kQualities) {
        if (modelId == QLatin1String(q.id)) return QString::fromUtf8(q.label);
    }
    const std::optional<WhisperModelSpec> model = WhisperModelManager::byId(modelId);
    // An id unknown to both table and catalogue is shown as it is, while qualityHint() returns an
    // empty text for it.
    return model ? model->title : modelId;
}

QString TranscriptionTexts::qualityHint(const QString &modelId)
{
    for (const QualityText &q : kQualities) {
        if (modelId == QLatin1String(q.id)) return QString::fromUtf8(q.hint);
    }
    const std::optional<WhisperModelSpec> model = WhisperModelManager::byId(modelId);
    return model ? model->description : QString();
}

QString TranscriptionTexts::downloadLine(double progress)
{
    const QString percent = QString::number(std::llround(progress * 100));
    // The higher limit must be tested first, since 0.85 is also above 0. It reads "Finishing up…
    // 85%", and 0.004 reads "Downloading… 0%".
    if (progress >= 0.85) return QStringLiteral("Finishing up… ") + percent + u'%';
    if (progress > 0) return QStringLiteral("Downloading… ") + percent + u'%';
    return QStringLiteral("Starting download…");
}

QString TranscriptionTexts::jobStatusLine(const TranscriptionJob &job)
{
    switch (job.status) {
    case TranscriptionJobStatus::pending:
        return QStringLiteral("Pending");
    case TranscriptionJobStatus::running:
        // The job's own progress label, when set, replaces the general running text.
        return job.progressLabel.value_or(l10nText("transcriptionJobRunning"));
    case TranscriptionJobStatus::complete:
        return QStringLiteral("Complete");
    case TranscriptionJobStatus::failed:
        return QStringLiteral("Failed");
    }
    // Reached only by a status value outside the four cases above.
    return QString();
}
