/*
 * Keeps two snapshots for the screen, which models are ready and the list of jobs, and builds the
 * rows and texts from them on demand. refreshNow() replaces both snapshots together, while service
 * updates patch the active job into the list between refreshes. Downloads and deletions run as
 * coroutines that end with another refresh, so the screen shows what the model manager and
 * repository then report. Each coroutine holds a QPointer to this object and checks it after an
 * await before touching members. Exports and chat opening work on the jobs in the current
 * snapshot.
 */
#include "screens/transcription/TranscriptionSettingsModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/transcription/TranscriptionTexts.h"
#include "services/speech/WhisperModelManager.h"
#include "services/transcription/SrtFormatter.h"
#include "services/transcription/TranscriptionRepository.h"
#include "services/transcription/TranscriptionService.h"

#include "services/share/ShareHelpers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

// A language change only needs changed(), because the texts are built in the getters. Both service
// signals lead to the same slot, which reads the active job itself.
TranscriptionSettingsModel::TranscriptionSettingsModel(QObject *parent) : QObject(parent)
{
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this,
            &TranscriptionSettingsModel::changed);
    connect(&TranscriptionService::instance(), &TranscriptionService::changed, this,
            &TranscriptionSettingsModel::onServiceUpdate);
    connect(&TranscriptionService::instance(), &TranscriptionService::jobUpdated, this,
            &TranscriptionSettingsModel::onServiceUpdate);
    refresh();
}

TranscriptionSettingsModel::~TranscriptionSettingsModel()
{
    // Stops progress updates before the members they write to are destroyed; the QObject base
    // would drop the connection only after that.
    disconnect(m_progressConnection);
}

SettingsProvider *TranscriptionSettingsModel::settingsProvider() const
{
    return m_settings.data();
}

void TranscriptionSettingsModel::setSettingsProvider(SettingsProvider *settings)
{
    // Setting the same provider again does nothing, which avoids a second connection and a
    // needless refresh.
    if (m_settings == settings) return;
    if (m_settings) m_settings->disconnect(this);
    m_settings = settings;
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &TranscriptionSettingsModel::changed);
    refresh();
}

QObject *TranscriptionSettingsModel::chatProvider() const
{
    return m_chat.data();
}

void TranscriptionSettingsModel::setChatProvider(QObject *chat)
{
    m_chat = qobject_cast<ChatProvider *>(chat);
    Q_EMIT changed();
}

QString TranscriptionSettingsModel::selectedModelId() const
{
    // The saved setting decides when there is a provider; without one the model manager's own
    // choice is used.
    return m_settings ? m_settings->settings().whisperModelId : WhisperModelManager::instance().selectedModelId();
}

QString TranscriptionSettingsModel::statusTitle() const
{
    return selectedReady() ? QStringLiteral("Ready to transcribe") : QStringLiteral("Download a model");
}

QString TranscriptionSettingsModel::statusSubtitle() const
{
    if (!selectedReady()) return QStringLiteral("Pick a quality below, then download once.");
    const QString id = selectedModelId();
    const std::optional<WhisperModelSpec> model = WhisperModelManager::byId(id);
    return TranscriptionTexts::qualityLabel(id) + QStringLiteral(" · ") + (model ? model->sizeText : QString());
}

QVariantList TranscriptionSettingsModel::modelRows() const
{
    QVariantList rows;
    const QString selected = selectedModelId();
    for (const WhisperModelSpec &model : WhisperModelManager::catalogue()) {
        // Comes from the last finished refresh. Until the first one ends the table is empty and
        // every model reads as not downloaded.
        const bool downloaded = m_ready.value(model.id, false);
        QString subtitle = TranscriptionTexts::qualityHint(model.id) + QStringLiteral(" · ") + model.sizeText;
        if (downloaded) subtitle += QStringLiteral(" · Downloaded");
        rows.append(QVariantMap{{QStringLiteral("id"), model.id},
                                {QStringLiteral("label"), TranscriptionTexts::qualityLabel(model.id)},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("downloaded"), downloaded},
                                {QStringLiteral("selected"), model.id == selected},
                                {QStringLiteral("recommended"), model.id == QLatin1String("base")}});
    }
    return rows;
}

QString TranscriptionSettingsModel::downloadLine() const
{
    return TranscriptionTexts::downloadLine(m_progress);
}

QString TranscriptionSettingsModel::downloadButtonText() const
{
    const QString id = selectedModelId();
    // An id outside the catalogue is labelled as the default model, so the button names a real
    // quality.
    const QString shown =
        WhisperModelManager::byId(id) ? id : QString::fromLatin1(WhisperModelManager::kDefaultModelId);
    return QStringLiteral("Download ") + TranscriptionTexts::qualityLabel(shown);
}

QVariantList TranscriptionSettingsModel::jobsForQml() const
{
    QVariantList out;
    for (const TranscriptionJob &job : m_jobs) {
        // The canOpen test matches the one in openJob(). The hasSrt flag is also true for a job
        // with segments only, because srtText() can build the subtitles from them.
        out.append(QVariantMap{
            {QStringLiteral("id"), job.id},
            {QStringLiteral("title"), job.title},
            {QStringLiteral("status"), TranscriptionJobStatuses::name(job.status)},
            {QStringLiteral("statusLine"), TranscriptionTexts::jobStatusLine(job)},
            {QStringLiteral("progress"), std::clamp(job.progress, 0.0, 1.0)},
            {QStringLiteral("canOpen"), job.conversationId.has_value() && !job.conversationId->isEmpty()},
            {QStringLiteral("hasSrt"), job.srtText.has_value() || !job.segments.isEmpty()},
        });
    }
    return out;
}

// Returns a copy, so the result stays valid when m_jobs is changed or replaced, for example across
// an await in deleteNow().
std::optional<TranscriptionJob> TranscriptionSettingsModel::jobById(const QString &id) const
{
    for (const TranscriptionJob &job : m_jobs) {
        if (job.id == id) return job;
    }
    return std::nullopt;
}

QString TranscriptionSettingsModel::plainText(const QString &jobId) const
{
    const std::optional<TranscriptionJob> job = jobById(jobId);
    return job ? job->plainText.value_or(QString()) : QString();
}

QString TranscriptionSettingsModel::srtText(const QString &jobId) const
{
    const std::optional<TranscriptionJob> job = jobById(jobId);
    if (!job) return {};
    // Stored subtitles win; they are formatted from the segments only when none are stored.
    if (job->srtText) return *job->srtText;
    return job->segments.isEmpty() ? QString() : SrtFormatter::srt(job->segments);
}

QString TranscriptionSettingsModel::jobTitle(const QString &jobId) const
{
    const std::optional<TranscriptionJob> job = jobById(jobId);
    return job ? job->title : QString();
}

void TranscriptionSettingsModel::onServiceUpdate()
{
    const std::optional<TranscriptionJob> active = TranscriptionService::instance().activeJob();
    if (!active) return;
    bool replaced = false;
    for (TranscriptionJob &job : m_jobs) {
        // A known job is overwritten in place, so its row keeps its position while progress comes
        // in.
        if (job.id == active->id) {
            job = *active;
            replaced = true;
            break;
        }
    }
    // A job the list does not hold yet goes to the front, in keeping with the newest-first order.
    if (!replaced) m_jobs.prepend(*active);
    Q_EMIT changed();
}

void TranscriptionSettingsModel::refresh()
{
    refreshNow();
}

QCoro::Task<void> TranscriptionSettingsModel::refreshNow()
{
    QPointer<TranscriptionSettingsModel> self(this);
    WhisperModelManager &models = WhisperModelManager::instance();
    // Gives the manager the choice shown on screen, so the two agree before readiness is read.
    models.setSelectedModelId(selectedModelId());
    // Collected in a local and stored only after the await, so the getters never see new readiness
    // beside the old job list.
    QHash<QString, bool> ready;
    for (const WhisperModelSpec &model : WhisperModelManager::catalogue())
        ready.insert(model.id, models.isModelReady(model.id));
    QList<TranscriptionJob> jobs;
    // A failed read is logged and does not end the refresh: the readiness gathered above is still
    // applied.
    try {
        jobs = co_await TranscriptionRepository::instance().listAll();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Transcription jobs could not be read: ") +
                                    QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    m_ready = ready;
    m_jobs = jobs;
    Q_EMIT changed();
}

void TranscriptionSettingsModel::selectModel(const QString &id)
{
    // The choice cannot be changed from here while a download runs.
    if (m_downloading) return;
    if (m_settings) {
        m_settings->updateWhisperModelId(id);
    } else {
        WhisperModelManager::instance().setSelectedModelId(id);
    }
    refresh();
}

void TranscriptionSettingsModel::downloadWhisper(const QString &id)
{
    if (m_downloading) return;
    downloadNow(id);
}

QCoro::Task<void> TranscriptionSettingsModel::downloadNow(QString id)
{
    if (m_downloading) co_return;
    QPointer<TranscriptionSettingsModel> self(this);
    WhisperModelManager &models = WhisperModelManager::instance();
    if (m_settings) {
        // The choice is saved before the download begins, and the model may be gone by the time
        // that finishes.
        co_await m_settings->updateWhisperModelId(id);
        if (!self) co_return;
    } else {
        models.setSelectedModelId(id);
    }
    m_downloading = true;
    m_progress = 0;
    // Clears the error of an earlier attempt, so the screen does not show it beside the new
    // progress.
    m_error.reset();
    Q_EMIT changed();
    // Drops a connection left from an earlier download; otherwise each progress step would be
    // handled twice.
    disconnect(m_progressConnection);
    m_progressConnection = connect(&models, &WhisperModelManager::progressChanged, this, [this](double progress) {
        m_progress = progress;
        Q_EMIT changed();
    });
    // A returned false and an exception end the same way, with the error text set further down.
    bool ok = false;
    try {
        ok = co_await models.downloadModel(id);
    } catch (const std::exception &) {
        ok = false;
    }
    if (!self) co_return;
    // The voice detection model is fetched whatever the result above. Its failure is not reported
    // and leaves ok unchanged, and the screen stays in the downloading state until this step ends.
    try {
        co_await models.ensureVadModel();
    } catch (const std::exception &) {
    }
    if (!self) co_return;
    disconnect(m_progressConnection);
    m_downloading = false;
    // The manager's own error text is preferred; the fixed text covers a failure that left none.
    if (!ok) m_error = models.lastDownloadError().value_or(QStringLiteral("Download failed"));
    Q_EMIT changed();
    // Reads readiness again, which is what turns the row to "Downloaded" and hides the download
    // button.
    co_await refreshNow();
}

void TranscriptionSettingsModel::deleteJob(const QString &jobId)
{
    deleteNow(jobId);
}

QCoro::Task<void> TranscriptionSettingsModel::deleteNow(QString jobId)
{
    QPointer<TranscriptionSettingsModel> self(this);
    // Copied before the deletion, because the audio path is needed after the job's row is gone.
    const std::optional<TranscriptionJob> job = jobById(jobId);
    std::optional<QString> failure;
    try {
        // The service cancels the job first when it is queued or running.
        co_await TranscriptionService::instance().deleteJob(jobId);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        // The row stays, so its audio stays with it: the job can still be played and deleted again.
        qWarning().noquote() << QStringLiteral("Transcription job not deleted: ") + *failure;
        if (self) Q_EMIT message(QStringLiteral("Could not delete the transcript: ") + *failure, false);
        co_return;
    }
    // Runs before the check on self because it uses local copies only: the audio file is removed
    // even when the screen was closed during the deletion.
    if (job && job->storedAudioPath && QFile::exists(*job->storedAudioPath)) QFile::remove(*job->storedAudioPath);
    if (!self) co_return;
    // Takes the row out at once, so it does not linger until the repository has been read again.
    m_jobs.removeIf([&jobId](const TranscriptionJob &j) { return j.id == jobId; });
    Q_EMIT changed();
    co_await refreshNow();
}

QUrl TranscriptionSettingsModel::exportFolder() const
{
    return ShareHelpers::saveFolder(QStandardPaths::DocumentsLocation);
}

QString TranscriptionSettingsModel::exportFileName(const QString &jobId, const QString &kind) const
{
    // The title as a file name: no folder separators or characters file systems refuse.
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|\x00-\x1f]+)"));
    static const QRegularExpression dotsOnly(QStringLiteral(R"(^\.+$)"));
    // Each run of refused characters becomes a space, and the split then drops the empty pieces:
    // "Call: a/b?" gives "Call", "a", "b" and so "Call a b".
    QStringList words = jobTitle(jobId).replace(unsafe, QStringLiteral(" ")).split(u' ', Qt::SkipEmptyParts);
    // Words made of dots alone are dropped, so "Notes .. v2" becomes "Notes v2".
    words.removeIf([](const QString &w) { return dotsOnly.match(w).hasMatch(); });
    // Leading dots are cut, since they would hide the file on Unix systems: ".env notes" becomes
    // "env notes".
    QString name = words.join(u' ');
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty()) name = QStringLiteral("Transcript");
    return name + (kind == QLatin1String("srt") ? QStringLiteral(".srt") : QStringLiteral(".txt"));
}

bool TranscriptionSettingsModel::saveExport(const QString &jobId, const QString &kind, const QUrl &chosen)
{
    const bool subtitles = kind == QLatin1String("srt");
    const QString text = subtitles ? srtText(jobId) : plainText(jobId);
    // Checked before the target is worked out, so an empty export never creates or replaces a
    // file.
    if (text.isEmpty()) {
        Q_EMIT message(subtitles ? QStringLiteral("This transcript has no subtitles to save.")
                                 : QStringLiteral("This transcript has no text to save."),
                       false);
        return false;
    }
    const QString path = ShareHelpers::saveTargetPath(chosen, exportFileName(jobId, kind));
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file as it was. The chain below stops at the first failure and
    // keeps its reason.
    QSaveFile file(path);
    QString why;
    if (path.isEmpty())
        why = QStringLiteral("no file was chosen");
    else if (!file.open(QIODevice::WriteOnly))
        why = file.errorString();
    else if (file.write(text.toUtf8()) < 0 || !file.commit())
        why = file.errorString();
    if (!why.isEmpty()) {
        Q_EMIT message(QStringLiteral("Could not save ") + QDir::toNativeSeparators(path) + QStringLiteral(": ") + why,
                       false);
        return false;
    }
    Q_EMIT message((subtitles ? QStringLiteral("Subtitles saved to ") : QStringLiteral("Transcript saved to ")) +
                       QDir::toNativeSeparators(path),
                   true);
    return true;
}

bool TranscriptionSettingsModel::openJob(const QString &jobId)
{
    const std::optional<TranscriptionJob> job = jobById(jobId);
    // A job without a usable conversation id ends here, with no signal sent.
    if (!job || !job->conversationId || job->conversationId->isEmpty()) return false;
    if (m_chat) m_chat->selectConversation(*job->conversationId);
    Q_EMIT chatOpened(*job->conversationId);
    return true;
}
