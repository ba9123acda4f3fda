// What the on-device models screen does: opening, activation with its memory
// warning, downloads, deletion, imports and the switch to the system model.
#include "l10n/AppLocalizations.h"
#include "models/ProviderKind.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/ScreenServices.h"
#include "screens/models/LocalModelsScreenModel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/engine/OnDeviceMlxEndpoint.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/ErrorText.h"

#include <QFileInfo>
#include <QUrl>

#include <exception>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace
{

// A picked file or folder as a local path: file: URLs are turned into paths.
QString localPickedPath(const QString &pathOrUrl)
{
    if (pathOrUrl.startsWith(u"file:")) return QUrl(pathOrUrl).toLocalFile();
    return pathOrUrl;
}

} // namespace

void LocalModelsScreenModel::start()
{
    // The request is recorded even if the store or the capability service is not there yet, in
    // which case nothing is started by this call.
    m_startRequested = true;
    if (m_started || !store() || !capabilityService()) return;
    _bootstrap();
}

QCoro::Task<void> LocalModelsScreenModel::_bootstrap()
{
    QPointer<LocalModelsScreenModel> self(this);
    // Set before the first wait, so that another start() during the loading does not run the whole
    // sequence twice.
    m_started = true;
    QPointer<LocalModelDownloadService> models = store();
    DeviceCapabilityService *capabilities = capabilityService();
    if (!models || !capabilities) co_return;
    co_await models->init();
    if (!self) co_return;
    const DeviceCapability capability = co_await capabilities->get();
    if (!self || !models) co_return;
    const qint64 bytes = co_await models->totalDiskBytes();
    if (!self) co_return;
    // The results are stored together once all three waits are over, so the screen leaves its
    // loading state with the capability and the disk use both known.
    m_capability = capability;
    m_diskBytes = bytes;
    m_loading = false;
    rebuildRows();
    Q_EMIT changed();
    // The MLX check comes after the first changed(), so the list is already usable while it runs;
    // the import offer then appears with a second changed().
    if (capability.isAppleSilicon) {
        const bool mlx = co_await OnDeviceMlxEndpoint::isPlatformSupported();
        if (!self) co_return;
        m_mlxImportOffered = mlx;
        Q_EMIT changed();
    }
    // A family page never asks for (or switches to) the system model.
    if (!m_family.isEmpty()) co_return;
    const AppleIntelligenceStatus status = co_await AppleIntelligenceEndpoint::status();
    if (!self) co_return;
    co_await _maybeAutoSelectApple(status);
}

QCoro::Task<void> LocalModelsScreenModel::_maybeAutoSelectApple(AppleIntelligenceStatus status)
{
    // The switch needs several conditions at once: the system model is available, it is not active
    // already, no configured server or cloud provider is in use, and the store has no ready model.
    // An on-device provider with one ready file is therefore kept, while one with no ready files
    // gives way.
    if (status != AppleIntelligenceStatus::available || !m_settings) co_return;
    const QString kind = m_settings->settings().activeProviderKind;
    if (ProviderKinds::fromName(kind) == ProviderKind::appleIntelligence) co_return;
    // A working server or cloud set-up is never replaced.
    const bool onDevice = ProviderKinds::isOnDevice(ProviderKinds::fromName(kind));
    if (!onDevice && m_settings->isProviderConfigured()) co_return;
    if (const LocalModelDownloadService *models = store(); !models || !models->readyEntries().isEmpty()) co_return;
    co_await _useAppleIntelligence();
}

QCoro::Task<void> LocalModelsScreenModel::_useAppleIntelligence()
{
    QPointer<LocalModelsScreenModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    if (!settings) co_return;
    // The notice follows the awaited activation, so an activation that throws is not announced as
    // done.
    co_await settings->cloudProfiles().activateAppleIntelligence();
    if (self) Q_EMIT notice(AppLocalizations::instance().text(u"appleIntelligenceNowUsing"_s), true);
}

QCoro::Task<void> LocalModelsScreenModel::refreshStorage()
{
    QPointer<LocalModelsScreenModel> self(this);
    QPointer<LocalModelDownloadService> models = store();
    if (!models) co_return;
    const qint64 bytes = co_await models->totalDiskBytes();
    // An unchanged total sends no signal, so repeated calls cause no needless updates of the
    // screen.
    if (!self || bytes == m_diskBytes) co_return;
    m_diskBytes = bytes;
    Q_EMIT changed();
}

void LocalModelsScreenModel::tapRow(const QString &id)
{
    const std::optional<LocalModelSpec> modelInfo = specFor(id);
    if (!modelInfo) return;
    const std::optional<LocalModelEntry> entry = entryFor(id);
    // A model the store has no entry for counts as not downloaded, so tapping it marks it as
    // pending, just like a failed one.
    const LocalModelStatus status = entry ? entry->status : LocalModelStatus::notDownloaded;
    switch (status) {
    case LocalModelStatus::ready:
        // Tapping a ready model withdraws the pending choice, as the two would otherwise compete.
        // If it is already the selected model, only the rows are refreshed and the engine is not
        // unloaded again.
        m_pending.reset();
        if (selectedLocalModelId() != id) {
            _activate(*modelInfo);
        } else {
            rebuildRows();
            Q_EMIT changed();
        }
        return;
    case LocalModelStatus::downloading:
        return;
    case LocalModelStatus::notDownloaded:
    case LocalModelStatus::failed:
        // The tap only marks the model; the download starts when downloadPending() is called.
        m_pending = modelInfo;
        rebuildRows();
        Q_EMIT changed();
        return;
    }
}

void LocalModelsScreenModel::menuAction(const QString &id, const QString &value)
{
    const std::optional<LocalModelSpec> modelInfo = specFor(id);
    if (!modelInfo) return;
    if (value == u"use") _activate(*modelInfo);
    if (value == u"download") _onDownload(*modelInfo);
    if (value == u"cancel" && store()) store()->cancel(id);
    // "delete" asks first: the screen shows deleteQuestion and calls deleteModel.
}

void LocalModelsScreenModel::downloadPending()
{
    // _onDownload() takes the spec by value, so a later tap that changes or clears m_pending does
    // not affect the download under way.
    if (m_pending && showDownloadButton()) _onDownload(*m_pending);
}

void LocalModelsScreenModel::setActivating(std::optional<QString> id)
{
    // The rows are rebuilt before the signal so that listeners find the activating mark already in
    // place; nullopt removes it.
    m_activatingId = std::move(id);
    rebuildRows();
    Q_EMIT changed();
}

// Returns true when the action may go ahead at once. Otherwise it stores the action, asks through
// riskyQuestion and returns false; the caller must stop, and answerRisky() later repeats the
// action with confirmed set.
bool LocalModelsScreenModel::_confirmRiskyModel(const LocalModelSpec &modelInfo, const QString &action)
{
    const DeviceCapabilityService *capabilities = capabilityService();
    // Without a known capability or its service no verdict is possible, and the model is treated
    // as one that runs, so no question is asked.
    const ModelFit fit = m_capability && capabilities ? capabilities->verdict(modelInfo, m_capability) : ModelFit::runs;
    if (fit == ModelFit::runs) return true;
    // The need is shown with one decimal and the memory with none: 6656 MB against 8 GB reads as
    // "6.5" and "8".
    const double neededGb = double(modelInfo.estimatedRuntimeMb()) / 1024.0;
    const double availableGb = m_capability ? m_capability->ramGb : 0.0;
    AppLocalizations &l10n = AppLocalizations::instance();
    const QString text =
        l10n.format(u"onDeviceModelMayCrashMessage"_s, {{u"modelName"_s, modelInfo.displayName},
                                                        {u"requiredGb"_s, QString::number(neededGb, 'f', 1)},
                                                        {u"availableGb"_s, QString::number(availableGb, 'f', 0)}});
    // The action waits for the answer; a new question replaces an unanswered one.
    m_risky = RiskyAction{action, modelInfo};
    Q_EMIT changed();
    Q_EMIT riskyQuestion(l10n.text(u"onDeviceModelMayCrashTitle"_s), text, l10n.text(u"onDeviceContinueLoading"_s));
    return false;
}

void LocalModelsScreenModel::answerRisky(bool proceed)
{
    if (!m_risky) return;
    // The stored action is taken out before anything else happens, so a second answer finds
    // nothing and cannot run it twice. A refusal thus drops it for good.
    const RiskyAction action = *std::exchange(m_risky, std::nullopt);
    Q_EMIT changed();
    if (!proceed) return;
    // Passing true skips the memory check; without it the same question would come up again and
    // the action would never start.
    if (action.action == u"use") _activate(action.modelInfo, true);
    if (action.action == u"download") _onDownload(action.modelInfo, true);
}

// Makes a model the active one: it unloads the engine, writes the settings, and for MLX loads the
// model ahead of use. The row carries the activating mark from the check until all of this has
// ended, and the result is false if the question is still open, a step threw or the screen model
// is gone.
QCoro::Task<bool> LocalModelsScreenModel::_activate(LocalModelSpec modelInfo, bool confirmed)
{
    QPointer<LocalModelsScreenModel> self(this);
    if (!confirmed && !_confirmRiskyModel(modelInfo, u"use"_s)) co_return false;
    setActivating(modelInfo.id);
    std::optional<QString> failure;
    try {
        OnDeviceLLMService *onDevice = engine();
        // Missing services are thrown rather than returned, so they take the same path as other
        // failures: the mark is removed and the reason is shown.
        if (!onDevice) throw std::runtime_error("No on-device engine to switch.");
        // Unloading comes before the settings change, so if it fails the previous selection
        // remains in the settings.
        co_await onDevice->unloadAll();
        if (!self) co_return false;
        QPointer<SettingsProvider> settings = m_settings;
        if (!settings) throw std::runtime_error("No settings to change.");
        const QString kind = modelInfo.engine == LocalEngine::mlx ? u"onDeviceMlx"_s : u"onDeviceGguf"_s;
        // Name, provider kind and model id go into one update, so the settings do not pair the new
        // model with the old engine between steps.
        AppSettings next = settings->settings().copyWith(
            {.selectedModel = modelInfo.displayName, .activeProviderKind = kind, .selectedLocalModelId = modelInfo.id});
        co_await settings->updateSettings(std::move(next));
        if (!self) co_return false;
        Q_EMIT notice(
            AppLocalizations::instance().format(u"onDeviceNowUsing"_s, {{u"modelName"_s, modelInfo.displayName}}),
            true);
        // _warmLoadMlx() handles its own failures, so a model that does not load gives a notice
        // but stays selected, and the activation still counts as successful.
        if (modelInfo.engine == LocalEngine::mlx) co_await _warmLoadMlx(modelInfo);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return false;
    setActivating(std::nullopt);
    // A failed switch says why, instead of leaving the row quietly unchanged.
    if (failure)
        Q_EMIT notice(
            AppLocalizations::instance().format(u"onDeviceActivateFailed"_s,
                                                {{u"modelName"_s, modelInfo.displayName}, {u"error"_s, *failure}}),
            false);
    co_return !failure;
}

QCoro::Task<void> LocalModelsScreenModel::_warmLoadMlx(LocalModelSpec modelInfo)
{
    QPointer<LocalModelsScreenModel> self(this);
    std::optional<QString> failure;
    try {
        const std::optional<OnDeviceModel> model = OnDeviceModelFiles::byId(modelInfo.id);
        if (!model) throw std::runtime_error("The model is not on this device.");
        // The endpoint lives in the coroutine's frame and so outlasts the awaited load; it is
        // destroyed when this block ends.
        OnDeviceMlxEndpoint endpoint(*model);
        co_await endpoint.load();
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (self && failure) Q_EMIT notice(u"MLX model failed to load: "_s + *failure, false);
}

QCoro::Task<void> LocalModelsScreenModel::_onDownload(LocalModelSpec modelInfo, bool confirmed)
{
    QPointer<LocalModelsScreenModel> self(this);
    if (!confirmed && !_confirmRiskyModel(modelInfo, u"download"_s)) co_return;
    std::optional<QString> failure;
    QPointer<LocalModelDownloadService> models = store();
    // Reached only after the memory question is settled; with no store there is nothing to do and
    // no notice is given.
    if (!models) co_return;
    try {
        co_await models->download(modelInfo);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    // The store records most failures on the entry instead of throwing; the
    // row then only reads "Download failed", so the reason is told here.
    if (!failure && models) {
        const std::optional<LocalModelEntry> entry = models->entryById(modelInfo.id);
        if (entry && entry->status == LocalModelStatus::failed && entry->errorMessage) failure = entry->errorMessage;
    }
    if (self && failure) Q_EMIT notice(u"Download failed: "_s + *failure, false);
}

QVariantMap LocalModelsScreenModel::deleteQuestion(const QString &id) const
{
    // An unknown id gives an empty map, which the caller can tell from a real question.
    const std::optional<LocalModelSpec> modelInfo = specFor(id);
    if (!modelInfo) return {};
    return {{u"title"_s, QString(u"Delete "_s + modelInfo->displayName + u"?"_s)},
            {u"text"_s, u"The model file will be removed from this device. You can redownload it at any time."_s}};
}

void LocalModelsScreenModel::deleteModel(const QString &id)
{
    // Deletes without asking again, so the answer to deleteQuestion() must be in before this is
    // called.
    if (LocalModelDownloadService *models = store()) models->deleteModel(id);
}

void LocalModelsScreenModel::setImporting(bool on)
{
    if (m_importing == on) return;
    m_importing = on;
    Q_EMIT changed();
}

void LocalModelsScreenModel::importGgufFile(const QString &pathOrUrl)
{
    importGgufTask(pathOrUrl);
}

QCoro::Task<void> LocalModelsScreenModel::importGgufTask(QString pathOrUrl)
{
    QPointer<LocalModelsScreenModel> self(this);
    // Switched on before the path is checked, so both refusals below also pass through
    // setImporting(false) at the end.
    setImporting(true);
    const QString path = localPickedPath(pathOrUrl);
    if (path.isEmpty()) {
        Q_EMIT notice(u"Could not read the selected file. Try again from Files."_s, false);
    } else if (!QFileInfo(path).fileName().toLower().endsWith(u".gguf")) {
        Q_EMIT notice(u"Please select a .gguf model file."_s, false);
    } else {
        std::optional<QString> failure;
        std::optional<LocalModelSpec> imported;
        QPointer<LocalModelDownloadService> models = store();
        try {
            // A missing store is thrown inside the try block and so ends in the same "Import
            // failed" notice as a failed copy.
            if (!models) throw std::runtime_error("No model store to import into.");
            imported = co_await models->importFromFile(path);
        } catch (const LocalModelStoreError &error) {
            // The store's own error already carries its message, which is shown as it is; other
            // exceptions go through ErrorText.
            failure = error.message();
        } catch (const std::exception &error) {
            failure = ErrorText::ofException(error);
        }
        if (!self) co_return;
        if (imported) Q_EMIT notice(u"Imported "_s + imported->displayName, true);
        if (failure) Q_EMIT notice(u"Import failed: "_s + *failure, false);
    }
    setImporting(false);
}

void LocalModelsScreenModel::importMlxFolder(const QString &pathOrUrl)
{
    importMlxTask(pathOrUrl);
}

QCoro::Task<void> LocalModelsScreenModel::importMlxTask(QString pathOrUrl)
{
    QPointer<LocalModelsScreenModel> self(this);
    const QString path = localPickedPath(pathOrUrl);
    if (path.isEmpty()) {
        // An empty path ends the import quietly, unlike the GGUF import, which shows a notice. The
        // flag is cleared in case it was set before this call.
        setImporting(false);
        co_return;
    }
    setImporting(true);
    std::optional<QString> failure;
    std::optional<LocalModelSpec> imported;
    QPointer<LocalModelDownloadService> models = store();
    try {
        if (!models) throw std::runtime_error("No model store to import into.");
        // No check of the folder is made here; whatever the store rejects comes back as an
        // exception and becomes the notice below.
        imported = co_await models->importMlxFromDirectory(path);
    } catch (const LocalModelStoreError &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return;
    if (imported) Q_EMIT notice(u"Imported MLX model "_s + imported->displayName, true);
    if (failure) Q_EMIT notice(u"MLX import failed: "_s + *failure, false);
    setImporting(false);
}

void LocalModelsScreenModel::addFromHub(const QString &onDeviceRef, bool rawInput)
{
    // Raw input and blank references are left alone, so only a proper reference reaches the store.
    if (rawInput || onDeviceRef.trimmed().isEmpty()) return;
    // The new entry lists itself in the installed group while it downloads.
    [](QPointer<LocalModelsScreenModel> self, QPointer<LocalModelDownloadService> models,
       QString reference) -> QCoro::Task<void> {
        try {
            if (!models) throw std::runtime_error("No model store to download into.");
            co_await models->addCustomFromHuggingFace(reference);
        } catch (const std::exception &error) {
            if (self) Q_EMIT self->notice(u"Download failed: "_s + ErrorText::ofException(error), false);
        }
    }(this, store(), onDeviceRef.trimmed());
}
