// The Whisper listening models of the voice settings screen: readiness,
// download with progress, selection, deletion and the model sheet's rows.
#include "screens/voicesettings/VoiceSettingsModel.h"

#include "screens/voicesettings/VoiceSettingsTexts.h"

#include "providers/settings/SettingsProvider.h"
#include "services/speech/WhisperModelManager.h"

#include <algorithm>
#include <cmath>

using namespace VoiceSettingsText;

// Asks the manager about each catalogue model and publishes the answers together. The other
// methods here call it after they save, download or delete, so the readiness shown comes from the
// manager and not from what they expected to happen.
QCoro::Task<void> VoiceSettingsModel::checkWhisperModel()
{
    WhisperModelManager &manager = WhisperModelManager::instance();
    const QString selected = current().whisperModelId;
    // The manager keeps a selected id of its own. It is brought in line with the settings here,
    // and whisperSelectionDownloading() compares the two.
    manager.setSelectedModelId(selected);
    QMap<QString, bool> ready;
    for (const WhisperModelSpec &model : WhisperModelManager::catalogue())
        ready.insert(model.id, manager.isModelReady(model.id));
    // The map and the selected model's flag come from the same pass, so they agree. A selected id
    // that is not in the catalogue counts as not ready.
    update([&] {
        m_whisperReadyByModel = ready;
        m_whisperReady = ready.value(selected, false);
        // Read from the manager, so a download that this object did not start is noticed too.
        m_whisperDownloading = manager.isDownloading();
    });
    co_return;
}

QCoro::Task<void> VoiceSettingsModel::downloadWhisperModel(std::optional<QString> id)
{
    // This object can be destroyed while the coroutine is suspended. After each co_await the
    // pointer is tested before a member is touched.
    QPointer<VoiceSettingsModel> self(this);
    if (m_whisperDownloading) co_return;
    const QString modelId = id.value_or(current().whisperModelId);
    // Downloading a model also selects it.
    if (m_settings) co_await m_settings->updateWhisperModelId(modelId);
    if (!self) co_return;
    WhisperModelManager &manager = WhisperModelManager::instance();
    update([&] {
        m_whisperDownloading = true;
        m_whisperProgress = 0;
        m_whisperError.reset();
    });
    // Drops the listener of an earlier run, so one progress signal is not handled twice.
    disconnect(m_whisperListener);
    m_whisperListener = connect(&manager, &WhisperModelManager::progressChanged, this,
                                [this](double value) { update([&] { m_whisperProgress = value; }); });
    const std::optional<QString> wanted = modelId;
    const bool ok = co_await manager.downloadModel(wanted);
    if (!self) co_return;
    // Runs whether or not the model itself arrived; `ok` keeps the result of the model's download
    // alone.
    co_await manager.ensureVadModel();
    if (!self) co_return;
    disconnect(m_whisperListener);
    update([&] {
        m_whisperDownloading = false;
        if (ok)
            m_whisperError.reset();
        else
            m_whisperError = manager.lastDownloadError().value_or(text("voiceDownloadFailed"));
    });
    // Also runs after a failure, so the rows show what is really on the disk. Only a successful
    // download goes on to start the listening engine.
    co_await checkWhisperModel();
    if (!self || !ok) co_return;
    // The language is passed on with an underscore: "en-US" becomes "en_US".
    QString locale = current().voiceSttLanguage;
    locale.replace(u'-', u'_');
    const QString engine = QStringLiteral("whisper");
    co_await m_services.initializeListening(locale, engine);
}

// A pick during a download is ignored, since it would move the selection away from the model whose
// progress is on show.
void VoiceSettingsModel::pickWhisperModel(const QString &id)
{
    if (m_whisperDownloading) return;
    selectWhisperModel(id);
}

// Takes the id by value because the coroutine can outlive the caller's string. An id unknown to
// the catalogue ends here, before the settings are touched.
QCoro::Task<void> VoiceSettingsModel::selectWhisperModel(QString id)
{
    QPointer<VoiceSettingsModel> self(this);
    if (!WhisperModelManager::byId(id)) co_return;
    if (m_settings) co_await m_settings->updateWhisperModelId(id);
    if (!self) co_return;
    co_await checkWhisperModel();
}

QCoro::Task<void> VoiceSettingsModel::deleteWhisperModel()
{
    QPointer<VoiceSettingsModel> self(this);
    // The engine's reset is awaited first, so the deletion starts only after it has finished.
    co_await m_services.resetWhisperEngine();
    if (!self) co_return;
    WhisperModelManager::instance().deleteModel(current().whisperModelId);
    co_await checkWhisperModel();
    if (!self) co_return;
    // Uses the map that checkWhisperModel() has just renewed. With two models ready, deleting one
    // keeps "whisper" as the engine; deleting the last one switches the setting to "system".
    const bool anyReady =
        std::any_of(m_whisperReadyByModel.cbegin(), m_whisperReadyByModel.cend(), [](bool ready) { return ready; });
    if (!anyReady && current().voiceSttProvider == u"whisper") {
        AppSettings::Changes c;
        c.voiceSttProvider = QStringLiteral("system");
        applySettings(c);
    }
}

bool VoiceSettingsModel::whisperSelectionDownloading() const
{
    return m_whisperDownloading && WhisperModelManager::instance().selectedModelId() == current().whisperModelId;
}

QString VoiceSettingsModel::whisperModelSubtitle() const
{
    const auto model = WhisperModelManager::byId(current().whisperModelId);
    if (!model) return text("voiceChooseListeningModel");
    const bool ready = m_whisperReadyByModel.value(model->id, false);
    return model->title + QStringLiteral(" · ") + model->sizeText + QStringLiteral(" · ") +
           (ready ? text("voiceDownloaded") : text("voiceNeedsDownload"));
}

QVariantList VoiceSettingsModel::whisperModelRows() const
{
    const QString selected = current().whisperModelId;
    const bool selectionDownloading = whisperSelectionDownloading();
    QVariantList rows;
    for (const WhisperModelSpec &model : WhisperModelManager::catalogue()) {
        const bool ready = m_whisperReadyByModel.value(model.id, false);
        const bool isSelected = model.id == selected;
        QStringList parts{model.sizeText, model.description};
        if (ready) parts << text("voiceDownloaded");
        // The error is stored without a model id, so it is shown on the selected row, and not once
        // that model is ready.
        if (m_whisperError && isSelected && !ready) parts << text("voiceDownloadFailed");
        // An empty description would otherwise leave a dangling separator between the parts.
        parts.removeAll(QString());
        QString trailing = QStringLiteral("check");
        // Progress wins over the other two marks. A ready model shows "check" even when it is not
        // selected; selection is told by its own key.
        if (selectionDownloading && isSelected)
            trailing = QStringLiteral("progress");
        else if (!ready)
            trailing = QStringLiteral("download");
        rows << QVariantMap{{QStringLiteral("id"), model.id},
                            {QStringLiteral("title"), model.title},
                            {QStringLiteral("subtitle"), parts.join(QStringLiteral(" · "))},
                            {QStringLiteral("selected"), isSelected},
                            {QStringLiteral("ready"), ready},
                            {QStringLiteral("trailing"), trailing}};
    }
    return rows;
}

VoiceWhisperView VoiceSettingsModel::whisper() const
{
    const auto model = WhisperModelManager::byId(current().whisperModelId);
    const bool selectionDownloading = whisperSelectionDownloading();
    VoiceWhisperView v;
    v.rowSubtitle = whisperModelSubtitle();
    v.downloading = m_whisperDownloading;
    v.progress = m_whisperProgress;
    v.selectionDownloading = selectionDownloading;
    // The last stretch has its own title: 0.84 still says downloading, 0.85 says finishing.
    v.progressTitle = m_whisperProgress >= 0.85 ? text("voiceFinishingSetup") : text("voiceDownloadingListeningModel");
    // Only exactly 0 shows the starting text: 0.004 already reads "0%", and 0.426 reads "43%".
    v.percentText =
        m_whisperProgress > 0 ? QString::number(qRound(m_whisperProgress * 100)) + u'%' : text("voiceStartingDownload");
    v.showDownloadButton = !selectionDownloading && !m_whisperReady;
    v.downloadButtonText = text("download") + u' ' + (model ? model->title : QStringLiteral("model"));
    v.error = m_whisperError.value_or(QString());
    v.ready = m_whisperReady;
    // Only a machine with a system recogniser has something to fall back to.
    v.systemFallback = !whisperOnly();
    return v;
}
