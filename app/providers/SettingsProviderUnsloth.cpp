// Unsloth Studio holds one model in memory, loaded explicitly with a maximum
// sequence length: ensured before chats, loaded and unloaded on request, and
// reloaded on offer when the wanted context length changed.
#include "providers/SettingsProvider.h"

#include "models/ProviderKind.h"
#include "providers/ModelLoadPresenter.h"
#include "services/http/ClientLog.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/ErrorText.h"
#include "utils/UnslothLoad.h"

#include <QPointer>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// A blank key counts as no key. The trimmed copy serves only for that test; a real key is returned
// exactly as stored.
std::optional<QString> unslothProviderKey(const CloudApiProvider &provider)
{
    const QString key = provider.apiKey.trimmed();
    if (key.isEmpty()) return std::nullopt;
    return provider.apiKey;
}

} // namespace

// An explicit load length wins over the context window, even when it is 0: with no load length and
// a window of 8192 the result is 8192, with a load length of 0 it is nullopt. Callers take nullopt
// as "no particular length wanted".
std::optional<qint64> SettingsProvider::unslothWantedLength(const AppSettings &s)
{
    const qint64 length = s.loadContextLength.value_or(s.contextWindow);
    if (length <= 0) return std::nullopt;
    return length;
}

// Looks for a provider in order: the given one, the resolved one if it is of the Unsloth type,
// then the first Unsloth entry in the list. If none is found the client is still built, just
// without custom headers.
std::unique_ptr<LMStudioService> SettingsProvider::_unslothClient(const std::optional<CloudApiProvider> &given) const
{
    std::optional<CloudApiProvider> provider = given;
    if (!provider) {
        const auto resolved = resolveCloudProvider();
        if (resolved && resolved->type == CloudApiType::unsloth) provider = resolved;
    }
    if (!provider && m_services.cloud.cloudProviders) {
        for (const CloudApiProvider &p : m_services.cloud.cloudProviders()) {
            if (p.type == CloudApiType::unsloth) {
                provider = p;
                break;
            }
        }
    }
    auto client = std::make_unique<LMStudioService>();
    if (provider && provider->customHeadersEnabled) client->extraHeaders = provider->customHeaders;
    client->relayToken = m_lmStudioService->relayToken;
    client->relayUrl = m_lmStudioService->relayUrl;
    // The relay token and URL are copied in either case; the backend name is set only while the
    // remote connection is active.
    if (m_settings.isRemoteActive) client->relayBackend = u"unsloth"_s;
    return client;
}

// Makes sure the wanted model and length are loaded before a chat request goes out. Failures are
// logged, not thrown or shown, so the caller cannot tell from the result whether the load worked.
QCoro::Task<void> SettingsProvider::ensureUnslothLoadContext(AppSettings request, std::function<void()> onLoading)
{
    QPointer<SettingsProvider> self(this);
    if (ProviderKinds::fromName(request.activeProviderKind) != ProviderKind::unsloth) co_return;
    const QString modelId = request.selectedModel.value_or(QString()).trimmed();
    const std::optional<qint64> wanted = unslothWantedLength(request);
    if (modelId.isEmpty() || !wanted) co_return;
    const QString key = UnslothLoad::contextKey(modelId, *wanted);
    // One key stands for model and length together, so changing either one leads to a new check. A
    // reload the user declined for this pair is not forced on them here.
    if (key == m_unslothEnsuredKey || key == m_unslothDeclinedKey) co_return;

    const std::unique_ptr<LMStudioService> client = _unslothClient();
    std::optional<json> status;
    try {
        // If the status cannot be read, status stays empty and the code goes on to load the model.
        status = co_await client->fetchUnslothInferenceStatus(request.apiToken.value_or(QString()), request.serverUrl);
    } catch (const std::exception &error) {
        clientLog(u"Unsloth status: "_s + ErrorText::ofException(error));
    }
    if (!self) co_return;
    if (status && UnslothLoad::alreadyLoaded(*status, modelId, *wanted)) {
        m_unslothEnsuredKey = key;
        co_return;
    }
    // Called only when a load really starts, so a model that is already in place shows no loading
    // state.
    if (onLoading) onLoading();
    try {
        co_await client->loadUnslothModel(request.apiToken, request.serverUrl, int(*wanted), modelId);
    } catch (const std::exception &error) {
        // Not remembered: the next request with this model and length tries again.
        clientLog(u"Unsloth load: "_s + ErrorText::ofException(error));
        co_return;
    }
    if (!self) co_return;
    m_unslothEnsuredKey = key;
    // A successful load makes an earlier refusal obsolete.
    m_unslothDeclinedKey.reset();
}

// Loads a model the user picked and returns true if it is ready, including when nothing had to be
// done. Errors end up in m_connectionError.
QCoro::Task<bool> SettingsProvider::_loadUnslothFromSelection(QString modelId)
{
    QPointer<SettingsProvider> self(this);
    const std::optional<LMStudioModel> entry = resolveLmStudioModel(modelId);
    const QString id = entry ? entry->id : modelId.trimmed();
    if (id.isEmpty()) co_return false;
    const auto provider = resolveCloudProvider();
    if (!provider || provider->type != CloudApiType::unsloth) {
        m_connectionError = u"No Unsloth server configured"_s;
        notifyListeners();
        co_return false;
    }
    const std::optional<qint64> wanted = unslothWantedLength(m_settings);
    // A load is needed for an unknown or unloaded model, or for a different length: loaded with
    // 4096 while 8192 is wanted means a reload. An unreported length counts as -1 and so never
    // matches; with no wanted length, being loaded is enough.
    const bool needed =
        !entry || entry->state != u"loaded" || (wanted && entry->loadedContextLength.value_or(-1) != *wanted);
    if (!needed) co_return true;

    // Announced before the wait so that views can mark this model as loading; the mark is removed
    // below after success and failure alike.
    m_loadingModelId = id;
    notifyListeners();
    bool ok = true;
    try {
        const std::unique_ptr<LMStudioService> client = _unslothClient(provider);
        // A length of 0 is passed when none is wanted, and in that case no ensured key is
        // recorded.
        co_await client->loadUnslothModel(unslothProviderKey(*provider), provider->effectiveBaseUrl(),
                                          int(wanted.value_or(0)), id);
        if (!self) co_return false;
        if (wanted) {
            m_unslothEnsuredKey = UnslothLoad::contextKey(id, *wanted);
            m_unslothDeclinedKey.reset();
        }
    } catch (const std::exception &error) {
        if (!self) co_return false;
        m_connectionError = u"Failed to load model: "_s + ErrorText::ofException(error);
        ok = false;
    }
    // The list is read again while the loading mark is still set, so the mark goes only once the
    // new states are in.
    if (ok) co_await loadAvailableModels();
    if (!self) co_return false;
    m_loadingModelId.reset();
    notifyListeners();
    co_return ok;
}

QCoro::Task<bool> SettingsProvider::_unloadUnslothFromSelection(QString modelId)
{
    QPointer<SettingsProvider> self(this);
    const auto provider = resolveCloudProvider();
    if (!provider || provider->type != CloudApiType::unsloth) {
        m_connectionError = u"No Unsloth server configured"_s;
        notifyListeners();
        co_return false;
    }
    QString failure;
    try {
        const std::unique_ptr<LMStudioService> client = _unslothClient(provider);
        co_await client->unloadUnslothModel(unslothProviderKey(*provider), provider->effectiveBaseUrl(), modelId);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    // The error text was kept in a local, so nothing of the provider is touched before this test.
    if (!self) co_return false;
    if (!failure.isEmpty()) {
        m_connectionError = u"Failed to unload model: "_s + failure;
        notifyListeners();
        co_return false;
    }
    // The model is no longer in memory; with the key left in place, ensureUnslothLoadContext would
    // skip the load before the next chat.
    m_unslothEnsuredKey.reset();
    co_await loadAvailableModels();
    co_return true;
}

// Offers a reload when the selected model is loaded with another length than the settings want.
// The answer feeds the two keys that ensureUnslothLoadContext checks.
QCoro::Task<void> SettingsProvider::_promptUnslothContextReload(QPointer<ModelLoadPresenter> presenter)
{
    QPointer<SettingsProvider> self(this);
    const QString modelId = m_settings.selectedModel.value_or(QString()).trimmed();
    const std::optional<qint64> wanted = unslothWantedLength(m_settings);
    const auto provider = resolveCloudProvider();
    if (_reloadPromptActive || modelId.isEmpty() || !wanted || !provider || provider->type != CloudApiType::unsloth)
        co_return;
    _reloadPromptActive = true;
    // Lowers the flag on every way out of the coroutine, so an early return cannot block later
    // prompts. The QPointer covers a provider deleted during a wait.
    struct PromptDone {
        QPointer<SettingsProvider> owner;
        ~PromptDone()
        {
            if (owner) owner->_reloadPromptActive = false;
        }
    } done{self};

    const std::unique_ptr<LMStudioService> client = _unslothClient(provider);
    std::optional<json> status;
    try {
        status = co_await client->fetchUnslothInferenceStatus(provider->apiKey, provider->effectiveBaseUrl());
    } catch (const std::exception &error) {
        clientLog(u"Unsloth status: "_s + ErrorText::ofException(error));
        co_return;
    }
    if (!self || !status) co_return;
    const std::optional<qint64> loaded = UnslothLoad::loadedContextLength(*status);
    // Asks only if the server holds this very model with a known, different length: 4096 loaded
    // and 8192 wanted prompts, 8192 and 8192 does not.
    if (!loaded || *loaded == *wanted || !UnslothLoad::statusIsModel(*status, modelId) || !presenter) co_return;

    const std::optional<LMStudioModel> entry = _findModel(modelId);
    const QString label = entry ? LMStudioModel::friendlyLabel(entry->v1DisplayName.value_or(entry->id)) : modelId;
    const bool reload = co_await presenter->showReloadModelForContextDialog(label, *loaded, *wanted);
    if (!self) co_return;
    const QString key = UnslothLoad::contextKey(modelId, *wanted);
    if (!reload) {
        // Remembered for this model and length only; another length may prompt again.
        m_unslothDeclinedKey = key;
        co_return;
    }
    if (presenter) presenter->showBlockingProgress();
    QString failure;
    try {
        co_await client->loadUnslothModel(unslothProviderKey(*provider), provider->effectiveBaseUrl(), int(*wanted),
                                          modelId);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return;
    if (failure.isEmpty()) {
        m_unslothEnsuredKey = key;
        m_unslothDeclinedKey.reset();
    } else {
        m_connectionError = u"Failed to reload model: "_s + failure;
        notifyListeners();
    }
    // The presenter can vanish during the load, so it is tested again. The message is chosen by
    // the same failure text that decided the keys.
    if (presenter) {
        presenter->hideBlockingProgress();
        presenter->showSnackBar(failure.isEmpty() ? u"modelLoadedSuccess"_s : u"failedToLoadModel"_s);
    }
}
