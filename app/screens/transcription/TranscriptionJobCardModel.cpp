/*
 * Gathers what a transcription card shows from three sources, in order of preference: the
 * service's active job, the repository's stored job and the entry in the chat settings. loadMeta()
 * fills the fields when the job id or the settings change, and onServiceUpdate() then keeps them
 * current while the job is active. The texts, the bar and the time line are computed from those
 * fields on each read, so a changed() signal is enough to refresh them. Playback runs on a player
 * of the card's own, held within the trimmed section by togglePlay() and onPosition().
 */
#include "screens/transcription/TranscriptionJobCardModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "screens/transcription/TranscriptionTexts.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/transcription/TranscriptionRepository.h"
#include "services/transcription/TranscriptionService.h"
#include "services/transcription/WhisperLanguage.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <cmath>
#include <nlohmann/json.hpp>

namespace
{
std::optional<QVariantMap> cardEntryFromSettings(const QVariantMap &settings, const QString &jobId)
{
    const QVariant list = settings.value(QStringLiteral("transcriptions"));
    // Settings without a proper list count as having no entry. List items that aren't maps turn
    // into empty maps and are passed over, and the first entry with the job's id wins.
    if (list.typeId() != QMetaType::QVariantList) return std::nullopt;
    for (const QVariant &item : list.toList()) {
        const QVariantMap entry = item.toMap();
        if (!entry.isEmpty() && entry.value(QStringLiteral("jobId")).toString() == jobId) return entry;
    }
    return std::nullopt;
}
} // namespace

TranscriptionJobCardModel::TranscriptionJobCardModel(QObject *parent) : QObject(parent)
{
    // Labels are looked up when read, so a language change needs only the signal and no reload.
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this,
            &TranscriptionJobCardModel::changed);
    connect(&TranscriptionService::instance(), &TranscriptionService::changed, this,
            &TranscriptionJobCardModel::onServiceUpdate);
}

TranscriptionJobCardModel::~TranscriptionJobCardModel()
{
    // Disconnected before stop(), so that no late signal reaches a card that is being destroyed.
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
    }
}

void TranscriptionJobCardModel::setJobId(const QString &id)
{
    if (m_jobId == id) return;
    m_jobId = id;
    // The id is announced at once; the details follow with a second changed() when loadMeta() is
    // done.
    Q_EMIT changed();
    reload();
}

void TranscriptionJobCardModel::setChatSettings(const QVariantMap &settings)
{
    if (settings == m_chatSettings) return;
    m_chatSettings = settings;
    Q_EMIT changed();
    // Another map may hold another entry for the job: the details are gathered again.
    reload();
}

void TranscriptionJobCardModel::reload()
{
    if (m_jobId.isEmpty()) return;
    loadMeta();
}

AudioClipPlayer *TranscriptionJobCardModel::player()
{
    if (m_player) return m_player.get();
    // Made on first use: a card that never plays opens no audio device.
    m_player = m_playerFactory ? m_playerFactory() : std::make_unique<MediaClipPlayer>();
    AudioClipPlayer *p = m_player.get();
    connect(p, &AudioClipPlayer::positionChanged, this, &TranscriptionJobCardModel::onPosition);
    connect(p, &AudioClipPlayer::durationChanged, this, [this](qint64 ms) {
        m_loadedDurationMs = ms;
        // The player's length only fills a gap: one taken from the job or the settings entry is
        // kept, and a report below 1 ms isn't taken as known.
        if (!m_knownDurationMs && ms >= 1) m_knownDurationMs = ms;
        Q_EMIT changed();
    });
    // togglePlay() sets m_playing itself, so this signal often has nothing left to change.
    connect(p, &AudioClipPlayer::started, this, [this] {
        if (m_playing) return;
        m_playing = true;
        Q_EMIT changed();
    });
    connect(p, &AudioClipPlayer::completed, this, [this] {
        m_playing = false;
        // With position 0 and playback off, shownPositionMs() goes back to the trim start, which
        // is also where the player is sent.
        m_positionMs = 0;
        if (m_player) m_player->seek(std::llround(m_options.trimStartMs));
        Q_EMIT changed();
    });
    connect(p, &AudioClipPlayer::failed, this, [this](const QString &) {
        m_playing = false;
        Q_EMIT changed();
    });
    return p;
}

QCoro::Task<void> TranscriptionJobCardModel::loadMeta()
{
    // The card can be destroyed, or given another job, while the repository answers. The pointer
    // and the generation number detect this after the wait, and the local copy of the id stays
    // valid throughout.
    QPointer<TranscriptionJobCardModel> self(this);
    const quint64 generation = ++m_loadGeneration;
    const QString jobId = m_jobId;
    std::optional<TranscriptionJob> live = TranscriptionService::instance().activeJob();
    if (live && live->id != jobId) live.reset();
    std::optional<TranscriptionJob> stored;
    try {
        // A failed read counts as no stored job, so the card still fills from the other sources.
        stored = co_await TranscriptionRepository::instance().getById(jobId);
    } catch (const std::exception &) {
        stored.reset();
    }
    // Nothing may touch a member before the pointer check. With two loads under way, the first
    // holds generation 1 while the member is already 2, so its late result is dropped.
    if (!self || generation != m_loadGeneration) co_return;
    const std::optional<QVariantMap> entry = cardEntryFromSettings(m_chatSettings, jobId);

    if (live) {
        m_options = live->options;
    } else if (stored) {
        m_options = stored->options;
    } else if (entry && entry->value(QStringLiteral("options")).typeId() == QMetaType::QVariantMap) {
        // The map goes through JSON text so that the same parser reads options from chat settings
        // as from any other JSON.
        const QJsonObject object = QJsonObject::fromVariantMap(entry->value(QStringLiteral("options")).toMap());
        m_options =
            TranscriptionOptions::fromJsonText(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } else {
        m_options = TranscriptionOptions();
    }
    if (live) {
        m_audioPath = live->audioPath();
    } else if (stored) {
        m_audioPath = stored->audioPath();
    } else {
        m_audioPath = entry ? entry->value(QStringLiteral("audioPath")).toString() : QString();
    }
    if (live) {
        m_title = live->title;
    } else if (stored) {
        m_title = stored->title;
    } else if (entry && !entry->value(QStringLiteral("title")).toString().isEmpty()) {
        m_title = entry->value(QStringLiteral("title")).toString();
    } else if (!m_audioPath.isEmpty()) {
        // The file name without its last suffix serves as the title: "talk.part1.wav" gives
        // "talk.part1".
        m_title = QFileInfo(m_audioPath).completeBaseName();
    } else {
        m_title = QStringLiteral("Audio");
    }
    if (live) {
        m_status = TranscriptionJobStatuses::name(live->status);
    } else if (stored) {
        m_status = TranscriptionJobStatuses::name(stored->status);
    } else if (entry && !entry->value(QStringLiteral("status")).toString().isEmpty()) {
        m_status = entry->value(QStringLiteral("status")).toString();
    } else {
        m_status = QStringLiteral("complete");
    }
    // Unlike the fields above, the length is optional in each source, so an active job without one
    // falls through to the stored job and then to the entry. A fractional 1534.9 in the entry is
    // cut to 1534.
    if (live && live->durationMs) {
        m_knownDurationMs = live->durationMs;
    } else if (stored && stored->durationMs) {
        m_knownDurationMs = stored->durationMs;
    } else if (entry && entry->value(QStringLiteral("durationMs")).canConvert<double>() &&
               entry->contains(QStringLiteral("durationMs"))) {
        m_knownDurationMs = qint64(std::trunc(entry->value(QStringLiteral("durationMs")).toDouble()));
    } else {
        m_knownDurationMs.reset();
    }
    m_loading = false;
    Q_EMIT changed();
}

bool TranscriptionJobCardModel::canPlay() const
{
    return !m_audioPath.isEmpty() && QFileInfo(m_audioPath).isFile();
}

QString TranscriptionJobCardModel::statusText() const
{
    // Any status other than these three, even an unknown word from the settings, reads as done.
    if (m_status == QLatin1String("running") || m_status == QLatin1String("pending"))
        return l10nText("transcriptionJobRunning");
    if (m_status == QLatin1String("failed")) return l10nText("transcriptionJobFailed");
    return l10nText("transcriptionJobDone");
}

double TranscriptionJobCardModel::_effectiveTrimEndMs() const
{
    // A trim end of 0 means no end was set, so the clip's length stands in, and 0 comes back while
    // no length is known either.
    if (m_options.trimEndMs > 0) return m_options.trimEndMs;
    if (m_knownDurationMs) return double(*m_knownDurationMs);
    return double(m_loadedDurationMs);
}

bool TranscriptionJobCardModel::_isTrimmed() const
{
    if (m_options.trimStartMs > 0) return true;
    // An end counts as a trim only when it falls before a known length: 30000 of 45000 ms does,
    // 45000 of 45000 doesn't.
    return m_options.trimEndMs > 0 && m_knownDurationMs && m_options.trimEndMs < double(*m_knownDurationMs);
}

double TranscriptionJobCardModel::shownPositionMs() const
{
    // Before playback a clip trimmed to start at 5000 ms shows 5000, not 0.
    if (m_playing || m_positionMs > 0) return double(m_positionMs);
    return m_options.trimStartMs;
}

double TranscriptionJobCardModel::endMs() const
{
    const double effective = _effectiveTrimEndMs();
    if (effective > 0) return effective;
    // Reached when the job's known length is itself 0, in which case a length loaded by the player
    // is preferred.
    if (m_loadedDurationMs >= 1) return double(m_loadedDurationMs);
    return m_knownDurationMs ? double(*m_knownDurationMs) : 0.0;
}

QString TranscriptionJobCardModel::timeLine() const
{
    return TranscriptionTexts::formatCardMs(shownPositionMs()) + QStringLiteral(" / ") +
           TranscriptionTexts::formatCardMs(endMs());
}

double TranscriptionJobCardModel::barValue() const
{
    const double start = m_options.trimStartMs;
    const double end = endMs();
    // Also keeps the division below from having a zero or negative divisor, as when no length is
    // known.
    if (end <= start) return 0;
    // The bar covers the trimmed section only: from 5000 to 15000 ms, position 7500 gives 0.25.
    // Positions outside the section are held at the ends.
    return std::clamp((shownPositionMs() - start) / (end - start), 0.0, 1.0);
}

QStringList TranscriptionJobCardModel::chips() const
{
    QStringList out;
    out << (m_options.includeTimestamps ? l10nText("transcriptionSubtitlesOn") : l10nText("transcriptionSubtitlesOff"));
    // Granularity has a meaning only with timestamps on, so its chip is left out otherwise.
    if (m_options.includeTimestamps)
        out << (m_options.timestampGranularity == QLatin1String("word") ? l10nText("wordsLabel")
                                                                        : l10nText("phrasesLabel"));
    if (_isTrimmed()) {
        out << TranscriptionTexts::formatCardMs(m_options.trimStartMs) + QStringLiteral(" – ") +
                   TranscriptionTexts::formatCardMs(_effectiveTrimEndMs());
    } else {
        out << l10nText("transcriptionFullClip");
    }
    out << WhisperLanguage::displayName(m_options.language);
    return out;
}

bool TranscriptionJobCardModel::showLiveProgress() const
{
    const std::optional<TranscriptionJob> active = TranscriptionService::instance().activeJob();
    // Only a running job shows progress; liveLabel() and liveProgress() answer for the active job
    // in any status.
    return active && active->id == m_jobId && active->status == TranscriptionJobStatus::running;
}

QString TranscriptionJobCardModel::liveLabel() const
{
    const std::optional<TranscriptionJob> active = TranscriptionService::instance().activeJob();
    if (!active || active->id != m_jobId) return QString();
    return active->progressLabel.value_or(l10nText("transcriptionJobRunning"));
}

double TranscriptionJobCardModel::liveProgress() const
{
    const std::optional<TranscriptionJob> active = TranscriptionService::instance().activeJob();
    if (!active || active->id != m_jobId) return 0;
    return std::clamp(active->progress, 0.0, 1.0);
}

void TranscriptionJobCardModel::onServiceUpdate()
{
    const std::optional<TranscriptionJob> active = TranscriptionService::instance().activeJob();
    // The service's signal concerns whichever job is active, so updates for other jobs are ignored
    // here.
    if (!active || active->id != m_jobId) return;
    m_status = TranscriptionJobStatuses::name(active->status);
    m_title = active->title;
    m_options = active->options;
    // A path already on the card is kept, and a job without a length doesn't clear a known one.
    if (m_audioPath.isEmpty()) m_audioPath = active->audioPath();
    if (active->durationMs) m_knownDurationMs = active->durationMs;
    Q_EMIT changed();
}

void TranscriptionJobCardModel::togglePlay()
{
    if (!canPlay()) return;
    AudioClipPlayer *p = player();
    if (m_playing) {
        p->pause();
        m_playing = false;
        Q_EMIT changed();
        return;
    }
    // Loading happens only while no length is known. Later presses skip it, so a paused clip goes
    // on from its position.
    if (p->durationMs() <= 0 && m_loadedDurationMs <= 0) {
        QString error;
        if (!p->load(m_audioPath, &error)) return;
        m_loadedDurationMs = p->durationMs();
    }
    const qint64 start = std::llround(m_options.trimStartMs);
    const qint64 end = std::llround(_effectiveTrimEndMs());
    const qint64 at = p->positionMs();
    // With a section from 5000 to 15000 ms, a player at 9000 resumes there, while one at 0 or
    // 15000 is sent to 5000. An end of 0 is unknown, and only the start is checked.
    if (at < start || (end > 0 && at >= end)) p->seek(start);
    p->play();
    m_playing = true;
    Q_EMIT changed();
}

void TranscriptionJobCardModel::onPosition(qint64 positionMs)
{
    m_positionMs = positionMs;
    if (m_playing && m_player) {
        const qint64 end = std::llround(_effectiveTrimEndMs());
        // The player knows nothing of the trim, so the end is enforced here: playback pauses at
        // the first report at or past it and rewinds to the start for the next press.
        if (end > 0 && positionMs >= end) {
            m_player->pause();
            m_player->seek(std::llround(m_options.trimStartMs));
            m_playing = false;
        }
    }
    Q_EMIT changed();
}
