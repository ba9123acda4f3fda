// LM Studio model loading: which list entry a model id means, whether a loaded
// instance is reused or replaced, loads and unloads on request (one load per model
// at a time), and the offer to reload when the loaded context length is stale.
#include "SettingsProvider.h"

#include "models/ParamPresetKey.h"
#include "models/ParamPresetResolver.h"
#include "models/ProviderKind.h"
#include "providers/ModelLoadPresenter.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "utils/ErrorText.h"
#include "utils/NextSignal.h"

#include <QtDebug>
#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;

namespace
{

// "qwen/qwen3-8b" gives "qwen3-8b", and text without a slash comes back whole. Text ending in a
// slash gives an empty string, which is why the matching code tests segments for emptiness.
QString lastSegment(const QString &text)
{
    const qsizetype slash = text.lastIndexOf(u'/');
    return slash < 0 ? text : text.mid(slash + 1);
}

bool isLoaded(const LMStudioModel &model)
{
    return model.state == u"loaded";
}

QString labelOf(const LMStudioModel &model)
{
    return LMStudioModel::friendlyLabel(model.v1DisplayName.value_or(model.id));
}

// Puts the flag back on every way out of the reload offer, unless the owner is gone.
struct ReloadPromptGuard {
    // The flag is a member of the owner, and a suspended coroutine can outlive that owner. The
    // pointer is therefore tested before the flag is written.
    QPointer<SettingsProvider> owner;
    bool *flag;
    ~ReloadPromptGuard()
    {
        if (owner) *flag = false;
    }
};

} // namespace

// ---- Finding the entry a model id means ----

std::optional<LMStudioModel> SettingsProvider::_findModel(const QString &modelId) const
{
    // Compares exactly, including case. With several entries under one id, the first in list order
    // is returned.
    for (const LMStudioModel &m : m_availableModels)
        if (m.id == modelId) return m;
    return std::nullopt;
}

// Finds the entry in three passes, from strict to loose: the exact id, then equal labels or last
// segments, then partial matches. Each pass covers the whole list before a looser one starts, and
// within a pass the first entry in list order wins. A missing or empty id finds nothing.
std::optional<LMStudioModel> SettingsProvider::resolveLmStudioModel(const std::optional<QString> &modelId) const
{
    if (!modelId || modelId->isEmpty()) return std::nullopt;
    if (auto exact = _findModel(*modelId)) return exact;
    const QString s = modelId->toLower();
    const QString last = lastSegment(s);
    struct Keys {
        QString id, label, segment;
    };
    // Lowercased once, since both passes below read them. Keys are appended in list order, so
    // index i here is also index i in m_availableModels.
    QList<Keys> keys;
    keys.reserve(m_availableModels.size());
    for (const LMStudioModel &m : m_availableModels) {
        const QString id = m.id.toLower();
        keys.append({id, labelOf(m).toLower(), lastSegment(id)});
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Keys &k = keys[i];
        // Ignores a differing publisher: "lmstudio-community/Qwen3-8B" has the last segment
        // "qwen3-8b" and so finds the entry "qwen/qwen3-8b".
        if (k.label == s || k.segment == s || (!k.segment.isEmpty() && k.segment == last)) return m_availableModels[i];
    }
    // Looser matches; empty pieces never match everything.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Keys &k = keys[i];
        const bool hasSegment = !k.segment.isEmpty();
        // Accepts ids with something added: for "qwen3-8b@q4" the entry "qwen/qwen3-8b" matches,
        // because the requested text contains its segment "qwen3-8b". The text s cannot be empty
        // here, as the first check has returned by then.
        if (k.id.endsWith(s) || (hasSegment && s.endsWith(k.segment)) || (!last.isEmpty() && k.label.contains(last)) ||
            (hasSegment && last.contains(k.segment)))
            return m_availableModels[i];
    }
    return std::nullopt;
}

std::optional<QString> SettingsProvider::_resolvedModelId(const QString &modelId) const
{
    if (const auto entry = resolveLmStudioModel(modelId)) return entry->id;
    return std::nullopt;
}

std::optional<qint64> SettingsProvider::selectedModelLoadedContextLength() const
{
    if (!m_settings.selectedModel) return std::nullopt;
    // Uses the exact lookup, so a selection spelled differently from the list id gives no length,
    // even where resolveLmStudioModel would find the entry.
    if (const auto entry = _findModel(*m_settings.selectedModel); entry && entry->loadedContextLength)
        return *entry->loadedContextLength;
    return std::nullopt;
}

// ---- Load configuration ----

AppSettings SettingsProvider::settingsForModelLoad(const std::optional<QString> &modelId) const
{
    // The selected model stands in only when no id is passed. A blank id such as "  " is trimmed
    // and dropped, and the key is then built without a model instead of falling back to the
    // selection.
    std::optional<QString> id = modelId ? modelId : ParamPresetKey::selectedModelId(m_settings);
    if (id) {
        id = id->trimmed();
        if (id->isEmpty()) id.reset();
    }
    const std::optional<QString> key =
        ParamPresetKey::build(m_settings.activeProviderKind, id, _activeCloudProviderId());
    // The result is a separate record with the preset for this key laid over it; m_settings itself
    // is not changed.
    return ParamPresetResolver::overlay(m_settings, key);
}

nlohmann::ordered_json SettingsProvider::buildLoadConfig(const QString &modelId) const
{
    return ModelLoadConfigHelper::buildConfig(settingsForModelLoad(modelId));
}

bool SettingsProvider::shouldOmitLoadParamsInChat(const QString &modelId) const
{
    if (modelId.isEmpty()) return false;
    if (prefersLoadedParams(modelId)) return true;
    const auto entry = resolveLmStudioModel(modelId);
    if (!entry) return false;
    // The mark may be kept under the list's id rather than the one passed in, so both are asked. A
    // loaded instance is enough even without a mark.
    return prefersLoadedParams(entry->id) || isLoaded(*entry);
}

void SettingsProvider::_reconcileContextWindowWithLoad()
{
    AppSettings next = reconciledContextWindow(m_settings);
    // An unchanged record starts no save. Listeners are not told here in either case.
    if (next == m_settings) return;
    m_settings = std::move(next);
    _startSave();
}

AppSettings SettingsProvider::reconciledContextWindow(const AppSettings &s)
{
    // A positive load length wins, otherwise the context window is used, and both fields end up
    // equal. Load length 8192 with window 4096 gives 8192 for both; load length 0 or unset with
    // window 4096 gives 4096 for both.
    const qint64 length = s.loadContextLength && *s.loadContextLength > 0 ? *s.loadContextLength : s.contextWindow;
    if (s.contextWindow == length && s.loadContextLength == length) return s;
    return s.copyWith({.contextWindow = length, .loadContextLength = length});
}

// Empty ids are skipped, so callers may pass one for an entry that was not found. The list is
// persisted once at the end, and only if a mark was really removed.
void SettingsProvider::_forgetPreferLoaded(const QStringList &ids)
{
    bool removed = false;
    for (const QString &id : ids)
        if (!id.isEmpty() && m_preferLoadedModelIds.removeAll(id) > 0) removed = true;
    if (removed) _persistModelsPreferLoadedParams();
}

// ---- Before a model is used ----

// The loaded state is read from a fresh list; a failed fetch leaves the old one.
QCoro::Task<void> SettingsProvider::_refreshLmStudioList()
{
    if (m_settings.providerKind() != ProviderKind::lmStudio) co_return;
    try {
        co_await loadAvailableModels();
    } catch (const std::exception &) {
    }
}

// True lets the caller go on with the model, false stops it. A load happens here only as the
// user's answer to a conflict; a model that is not loaded is left for the chat request to bring
// in.
QCoro::Task<bool> SettingsProvider::prepareModelForLmStudioUse(QString modelId, QPointer<ModelLoadPresenter> presenter,
                                                               bool reuseLoadedWithoutPrompt)
{
    // The owner can be destroyed while this coroutine is suspended, so self is tested after a wait
    // before members are used again. The arguments are taken by value for the same reason:
    // references could dangle by then.
    QPointer<SettingsProvider> self(this);
    co_await _refreshLmStudioList();
    if (!self) co_return false;
    const std::optional<LMStudioModel> entry = resolveLmStudioModel(modelId);
    if (entry && isLoaded(*entry)) {
        if (reuseLoadedWithoutPrompt) {
            // Takes the instance as it is: the configurations are not compared and no dialog can
            // appear.
            preferLoadedParamsForChat(entry->id);
            co_return true;
        }
        // A mark under either spelling means the loaded parameters were already accepted, so the
        // user is not asked again.
        if (prefersLoadedParams(modelId) || prefersLoadedParams(entry->id)) co_return true;
        const ModelLoadConfigDiff diff =
            ModelLoadConfigHelper::diffLoadedVsDesired(*entry, settingsForModelLoad(entry->id));
        if (diff.hasMismatch()) {
            const auto action = co_await _promptLoadConfigConflict(presenter, diff, *entry);
            // An empty action means that the dialog was cancelled or that there was no presenter
            // to show it.
            if (!self || !action) co_return false;
            co_return co_await _applyChosenAction(*action, *entry);
        }
        // Nothing differs, so the mark is set and the next call returns before comparing.
        preferLoadedParamsForChat(entry->id);
        co_return true;
    }
    // Not held by LM Studio: it loads the model on the first chat request, with the
    // context length that request carries.
    _forgetPreferLoaded({modelId, entry ? entry->id : QString()});
    co_return true;
}

QCoro::Task<bool> SettingsProvider::loadSpecificModel(QString modelId, QPointer<ModelLoadPresenter> presenter)
{
    QPointer<SettingsProvider> self(this);
    // This kind has its own loading path, so neither the LM Studio list nor the conflict dialog is
    // involved.
    if (m_settings.providerKind() == ProviderKind::unsloth)
        co_return co_await m_unslothLoading->loadFromSelection(modelId);
    co_await _refreshLmStudioList();
    if (!self) co_return false;
    const std::optional<LMStudioModel> entry = resolveLmStudioModel(modelId);
    if (!entry) {
        m_connectionError =
            u"Model \""_s + modelId +
            u"\" was not found in LM Studio’s downloaded models. Open Model Management and pick a model that is "
            u"installed."_s;
        notifyListeners();
        co_return false;
    }
    // The selection used another spelling of the id, so it and the per-server memory are moved to
    // the list's own id; exact lookups such as _findModel then succeed. This happens before the
    // load and therefore stays even if the load fails.
    if (entry->id != modelId && m_settings.selectedModel == modelId) {
        m_settings = m_settings.copyWith({.selectedModel = entry->id});
        _rememberSelectedModel(entry->id, _modelSlotKey());
        _startSave();
    }
    if (!isLoaded(*entry)) co_return co_await _loadModelWithParvelConfig(entry->id);
    if (prefersLoadedParams(entry->id) || prefersLoadedParams(modelId)) co_return true;
    const ModelLoadConfigDiff diff =
        ModelLoadConfigHelper::diffLoadedVsDesired(*entry, settingsForModelLoad(entry->id));
    if (diff.hasMismatch()) {
        const auto action = co_await _promptLoadConfigConflict(presenter, diff, *entry);
        if (!self || !action) co_return false;
        co_return co_await _applyChosenAction(*action, *entry);
    }
    // The loaded instance already fits. Unlike prepareModelForLmStudioUse, this leaves no mark.
    co_return true;
}

// The user's answer to the conflict dialog, with a failed unload reported like a
// failed load instead of escaping to the screen.
QCoro::Task<bool> SettingsProvider::_applyChosenAction(ModelLoadConflictAction action, LMStudioModel model)
{
    QPointer<SettingsProvider> self(this);
    QString failure;
    try {
        // The wait has to be inside the try block: an exception from the inner task is rethrown
        // where it is awaited.
        co_return co_await _applyLoadConflictAction(action, model);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return false;
    m_connectionError = u"Failed to load model: "_s + failure;
    notifyListeners();
    co_return false;
}

QCoro::Task<bool> SettingsProvider::unloadSpecificModel(QString modelId)
{
    QPointer<SettingsProvider> self(this);
    if (m_settings.providerKind() == ProviderKind::unsloth)
        co_return co_await m_unslothLoading->unloadFromSelection(modelId);
    QString failure;
    try {
        _configureLmStudioClient();
        // The id goes to the server as given, without being matched against the list first.
        co_await m_lmStudioService->unloadModel(m_settings.apiToken.value_or(QString()), m_settings.serverUrl, modelId);
        if (!self) co_return false;
        // Fetched again so that later checks of the loaded state no longer see the unloaded model.
        co_await loadAvailableModels();
        co_return true;
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return false;
    m_connectionError = u"Failed to unload model: "_s + failure;
    notifyListeners();
    co_return false;
}

// ---- Loading with the application's parameters ----

QCoro::Task<bool> SettingsProvider::_loadModelWithParvelConfig(QString modelId, bool alongside)
{
    QPointer<SettingsProvider> self(this);
    // A second request for the same id joins the running load and takes over its result, whatever
    // its own alongside value is. The key is the id as passed, so two spellings count as two
    // loads.
    if (_inFlightLoads.contains(modelId)) {
        const quint64 token = _inFlightLoads.value(modelId);
        // The signal reports the end of every load, so the loop waits until its own token appears:
        // a waiter for token 7 ignores the end of token 8. If the owner goes away, the wait
        // resumes and the loop ends on self.
        while (self) {
            const auto [finished, result] =
                co_await NextSignal(this, &SettingsProvider::_inFlightLoadFinished, WhenSenderGone::Resume);
            if (finished == token) co_return result;
        }
        co_return false;
    }
    const quint64 token = ++m_nextLoadToken;
    // Entered before the first wait, so a request arriving while the load is suspended finds it.
    _inFlightLoads.insert(modelId, token);
    const bool result = co_await _loadModelWithParvelConfigImpl(modelId, alongside);
    if (!self) co_return result;
    // Removed before the signal is emitted, so a listener that asks for the model again starts a
    // new load instead of waiting for a token that has already finished.
    if (_inFlightLoads.value(modelId) == token) _inFlightLoads.remove(modelId);
    Q_EMIT _inFlightLoadFinished(token, result);
    co_return result;
}

QCoro::Task<bool> SettingsProvider::_loadModelWithParvelConfigImpl(QString modelId, bool alongside)
{
    QPointer<SettingsProvider> self(this);
    try {
        // The loaded state is judged on a fresh list. If the fetch throws, the list already held
        // is used.
        co_await loadAvailableModels();
    } catch (const std::exception &) {
    }
    if (!self) co_return false;
    // Something else may have loaded the model meanwhile, and that instance is then reused. With
    // alongside set this must be skipped, or the further instance would never be created.
    if (!alongside) {
        if (const auto entry = resolveLmStudioModel(modelId); entry && isLoaded(*entry)) {
            preferLoadedParamsForChat(entry->id);
            co_return true;
        }
    }
    // Set only once a load is really going to be issued. While it is set,
    // promptReloadIfLoadedContextStale makes no offer.
    m_loadingModelId = modelId;
    notifyListeners();

    bool ok = false;
    QString failure;
    try {
        _configureLmStudioClient();
        co_await m_lmStudioService->loadModel(m_settings.apiToken.value_or(QString()), m_settings.serverUrl,
                                              buildLoadConfig(modelId), modelId);
        ok = true;
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return ok;
    if (ok) {
        // The list has to show the new instance before the load is reported as finished;
        // loadingModelId stays set until then.
        co_await loadAvailableModels();
        if (!self) co_return ok;
        // The new instance carries the application's parameters.
        preferLoadedParamsForChat(modelId);
    } else {
        // The failure is told apart by its text alone. These three wordings lead to the advice to
        // download the model; any other text is shown as it came.
        if (failure.contains(u"model_not_found"_s) || failure.contains(u"not found in downloaded"_s) ||
            failure.contains(u"Failed to load model: 404"_s))
            m_connectionError =
                u"Model \""_s + modelId +
                u"\" is not downloaded in LM Studio. Download it there, or pick another model in Model Management."_s;
        else
            m_connectionError = u"Failed to load model: "_s + failure;
        notifyListeners();
    }
    // Cleared on success and failure alike, after the new list or the error text is in place.
    m_loadingModelId.reset();
    notifyListeners();
    co_return ok;
}

// ---- Conflicts ----

QCoro::Task<std::optional<ModelLoadConflictAction>>
SettingsProvider::_promptLoadConfigConflict(QPointer<ModelLoadPresenter> presenter, ModelLoadConfigDiff diff,
                                            LMStudioModel model)
{
    // No presenter counts as a cancelled dialog, so the callers return false and the loaded
    // instance stays untouched.
    if (!presenter) co_return std::nullopt;
    co_return co_await presenter->showModelLoadParamsConflictDialog(std::move(model), std::move(diff));
}

// Carries out one answer to a conflict. A failed unload leaves here as an exception, so callers
// have to catch it, as _applyChosenAction and promptReloadIfLoadedContextStale do; a failed load
// request comes back as false with connectionError() set.
QCoro::Task<bool> SettingsProvider::_applyLoadConflictAction(ModelLoadConflictAction action, LMStudioModel model)
{
    QPointer<SettingsProvider> self(this);
    switch (action) {
    case ModelLoadConflictAction::useExistingLoaded:
        // The record follows the loaded instance here, not the other way round, so the two no
        // longer disagree.
        m_settings = ModelLoadConfigHelper::syncSettingsFromLoadedModel(m_settings, model);
        if (!m_preferLoadedModelIds.contains(model.id)) m_preferLoadedModelIds.append(model.id);
        _persistModelsPreferLoadedParams();
        co_return true;
    case ModelLoadConflictAction::reloadWithParvelParams: {
        // The mark stood for the instance about to be unloaded. A successful load sets it again
        // for the new one.
        _forgetPreferLoaded({model.id});
        co_await _unloadLmStudioModel(model);
        if (!self) co_return false;
        // A second instance under the same id goes too.
        if (const auto again = _findModel(model.id); again && isLoaded(*again)) {
            co_await _unloadLmStudioModel(*again);
            if (!self) co_return false;
        }
        // This call reuses any loaded instance it finds in the list, so the unloads have to come
        // first for the application's parameters to take effect.
        co_return co_await _loadModelWithParvelConfig(model.id);
    }
    case ModelLoadConflictAction::loadParallelWithParvelParams:
        _forgetPreferLoaded({model.id});
        // True skips the reuse of the loaded instance, which stays in place beside the new one.
        co_return co_await _loadModelWithParvelConfig(model.id, true);
    }
    co_return false;
}

QCoro::Task<void> SettingsProvider::_unloadLmStudioModel(LMStudioModel model)
{
    QPointer<SettingsProvider> self(this);
    // The instance id names one particular instance; the model id serves when it is missing or
    // empty.
    const QString instance = model.instanceId && !model.instanceId->isEmpty() ? *model.instanceId : model.id;
    _configureLmStudioClient();
    co_await m_lmStudioService->unloadModel(m_settings.apiToken.value_or(QString()), m_settings.serverUrl, instance);
    // The reload path looks the model up again right after this call, so the list must already
    // reflect the unload.
    if (self) co_await loadAvailableModels();
}

// ---- Reload offer after a context-length change ----

QCoro::Task<void> SettingsProvider::promptReloadIfLoadedContextStale(QPointer<ModelLoadPresenter> presenter)
{
    // At most one offer is open at a time, and none is made while a load is running.
    if (_reloadPromptActive || m_loadingModelId) co_return;
    if (m_settings.providerKind() == ProviderKind::unsloth) {
        co_await m_unslothLoading->promptContextReload(presenter);
        co_return;
    }
    if (m_settings.providerKind() != ProviderKind::lmStudio) co_return;
    QPointer<SettingsProvider> self(this);
    // Set before the dialog is awaited, so a second call made meanwhile returns at the top. The
    // guard below clears it on each exit, including an exception.
    _reloadPromptActive = true;
    const ReloadPromptGuard guard{self, &_reloadPromptActive};

    const std::optional<QString> modelId = ParamPresetKey::selectedModelId(m_settings);
    const std::optional<LMStudioModel> entry = resolveLmStudioModel(modelId);
    // The preset is looked up under the list's id when the entry is known, so a differently
    // spelled selection still gets its own parameters.
    const AppSettings wantedSettings = settingsForModelLoad(entry ? std::optional<QString>(entry->id) : modelId);
    // With no load length set, the context window is what a load would ask for: unset and 8192
    // gives 8192.
    const qint64 wanted = wantedSettings.loadContextLength.value_or(wantedSettings.contextWindow);
    // The dialog below reads the entry and its loaded length, so it relies on this test having
    // turned down a model without them.
    if (!ModelLoadConfigHelper::shouldOfferContextReload(wanted, entry, ProviderKind::lmStudio) || !presenter)
        co_return;

    const bool reload =
        co_await presenter->showReloadModelForContextDialog(labelOf(*entry), *entry->loadedContextLength, wanted);
    if (!self || !reload) co_return;

    // The presenter can disappear while a dialog or the reload is awaited, so it is tested again
    // before each further use.
    if (presenter) presenter->showBlockingProgress();
    bool ok = false;
    QString failure;
    bool failed = false;
    try {
        // Caught here so that the blocking progress is still taken down after a failed unload.
        ok = co_await _applyLoadConflictAction(ModelLoadConflictAction::reloadWithParvelParams, *entry);
    } catch (const std::exception &error) {
        failed = true;
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return;
    // Only an exception needs its text set here. A plain false from a failed load has already left
    // its own message in connectionError().
    if (failed) {
        m_connectionError = u"Failed to reload model: "_s + failure;
        notifyListeners();
    }
    if (presenter) {
        presenter->hideBlockingProgress();
        presenter->showSnackBar(ok ? u"modelLoadedSuccess"_s : u"failedToLoadModel"_s);
    }
}
