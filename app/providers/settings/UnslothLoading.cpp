/*
 * Makes the Unsloth server hold the selected model at the wanted context length, before a chat,
 * from a selection or after asking the user. Each path builds a short-lived client through
 * _client, awaits the server and then records the result as a key made of model and length. The
 * ensured key spares later chats the status request, and the declined key keeps a chat from
 * forcing a reload the user refused. Since the object can be destroyed during an await, each
 * coroutine holds a QPointer to itself and checks it before touching members again.
 */
#include "providers/settings/UnslothLoading.h"

#include "models/ProviderKind.h"
#include "providers/ModelLoadPresenter.h"
#include "services/http/ClientLog.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/ErrorText.h"
#include "utils/UnslothLoad.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Trimming only decides whether the key is blank; a key with content is returned as stored, spaces
// included.
std::optional<QString> unslothProviderKey(const CloudApiProvider &provider)
{
    const QString key = provider.apiKey.trimmed();
    if (key.isEmpty()) return std::nullopt;
    return provider.apiKey;
}

} // namespace

UnslothLoading::UnslothLoading(Owner owner, QObject *parent) : QObject(parent), m_owner(std::move(owner)) {}

UnslothLoading::~UnslothLoading() = default;

// A set loadContextLength wins even when it is 0: with 0 set and a contextWindow of 4096 the
// result is nullopt, not 4096.
std::optional<qint64> UnslothLoading::wantedLength(const AppSettings &s)
{
    const qint64 length = s.loadContextLength.value_or(s.contextWindow);
    if (length <= 0) return std::nullopt;
    return length;
}

// Looks for a provider in order: the one given, the resolved one if it is of type unsloth, then
// the first unsloth entry in the registry. It only supplies custom headers here; server address
// and key are passed with each call, so a client without a provider still works.
std::unique_ptr<LMStudioService> UnslothLoading::_client(const std::optional<CloudApiProvider> &given) const
{
    std::optional<CloudApiProvider> provider = given;
    if (!provider) {
        const auto resolved = m_owner.resolveCloudProvider();
        if (resolved && resolved->type == CloudApiType::unsloth) provider = resolved;
    }
    if (!provider) {
        for (const CloudApiProvider &p : m_owner.cloudProviders()) {
            if (p.type == CloudApiType::unsloth) {
                provider = p;
                break;
            }
        }
    }
    auto client = std::make_unique<LMStudioService>();
    if (provider && provider->customHeadersEnabled) client->extraHeaders = provider->customHeaders;
    const LMStudioService &ownerClient = m_owner.ownerClient();
    client->relayToken = ownerClient.relayToken;
    client->relayUrl = ownerClient.relayUrl;
    if (m_owner.settings().isRemoteActive) client->relayBackend = u"unsloth"_s;
    return client;
}

// The settings are taken by value, so edits made while this waits on the server do not change the
// model or length being loaded.
QCoro::Task<void> UnslothLoading::ensureLoadContext(AppSettings request, std::function<void()> onLoading)
{
    QPointer<UnslothLoading> self(this);
    if (ProviderKinds::fromName(request.activeProviderKind) != ProviderKind::unsloth) co_return;
    const QString modelId = request.selectedModel.value_or(QString()).trimmed();
    const std::optional<qint64> wanted = wantedLength(request);
    if (modelId.isEmpty() || !wanted) co_return;
    const QString key = UnslothLoad::contextKey(modelId, *wanted);
    // Either key ends the call without contacting the server. Another model or another length
    // gives a different key and is checked afresh.
    if (key == m_ensuredKey || key == m_declinedKey) co_return;

    const std::unique_ptr<LMStudioService> client = _client();
    std::optional<json> status;
    try {
        status = co_await client->fetchUnslothInferenceStatus(request.apiToken.value_or(QString()), request.serverUrl);
    } catch (const std::exception &error) {
        // A failed status request leaves status empty, and the load below is tried anyway.
        clientLog(u"Unsloth status: "_s + ErrorText::ofException(error));
    }
    if (!self) co_return;
    if (status && UnslothLoad::alreadyLoaded(*status, modelId, *wanted)) {
        m_ensuredKey = key;
        co_return;
    }
    if (onLoading) onLoading();
    try {
        co_await client->loadUnslothModel(request.apiToken, request.serverUrl, int(*wanted), modelId);
    } catch (const std::exception &error) {
        // Not remembered: the next request with this model and length tries again.
        clientLog(u"Unsloth load: "_s + ErrorText::ofException(error));
        co_return;
    }
    if (!self) co_return;
    m_ensuredKey = key;
    // A successful load makes an earlier refusal obsolete.
    m_declinedKey.reset();
}

QCoro::Task<bool> UnslothLoading::loadFromSelection(QString modelId)
{
    QPointer<UnslothLoading> self(this);
    const std::optional<LMStudioModel> entry = m_owner.resolveModel(modelId);
    // A model the owner cannot resolve is still tried under its trimmed id.
    const QString id = entry ? entry->id : modelId.trimmed();
    if (id.isEmpty()) co_return false;
    const auto provider = m_owner.resolveCloudProvider();
    if (!provider || provider->type != CloudApiType::unsloth) {
        m_owner.setConnectionError(u"No Unsloth server configured"_s);
        m_owner.notify();
        co_return false;
    }
    const std::optional<qint64> wanted = wantedLength(m_owner.settings());
    // An unknown entry, one not loaded or one with another length needs a load. A missing loaded
    // length becomes -1, which can't equal a wanted length because those are above 0. Without a
    // wanted length, being loaded is enough.
    const bool needed =
        !entry || entry->state != u"loaded" || (wanted && entry->loadedContextLength.value_or(-1) != *wanted);
    if (!needed) co_return true;

    m_owner.setLoadingModelId(id);
    m_owner.notify();
    bool ok = true;
    try {
        const std::unique_ptr<LMStudioService> client = _client(provider);
        co_await client->loadUnslothModel(unslothProviderKey(*provider), provider->effectiveBaseUrl(),
                                          int(wanted.value_or(0)), id);
        if (!self) co_return false;
        // Without a wanted length there is no key to record, so the next chat that wants one
        // checks the server itself.
        if (wanted) {
            m_ensuredKey = UnslothLoad::contextKey(id, *wanted);
            m_declinedKey.reset();
        }
    } catch (const std::exception &error) {
        if (!self) co_return false;
        m_owner.setConnectionError(u"Failed to load model: "_s + ErrorText::ofException(error));
        ok = false;
    }
    // The model list is refreshed while the loading id is still set; the id is cleared afterwards
    // on success and failure alike.
    if (ok) co_await m_owner.loadModels();
    if (!self) co_return false;
    m_owner.setLoadingModelId(std::nullopt);
    m_owner.notify();
    co_return ok;
}

QCoro::Task<bool> UnslothLoading::unloadFromSelection(QString modelId)
{
    QPointer<UnslothLoading> self(this);
    const auto provider = m_owner.resolveCloudProvider();
    if (!provider || provider->type != CloudApiType::unsloth) {
        m_owner.setConnectionError(u"No Unsloth server configured"_s);
        m_owner.notify();
        co_return false;
    }
    QString failure;
    try {
        const std::unique_ptr<LMStudioService> client = _client(provider);
        co_await client->unloadUnslothModel(unslothProviderKey(*provider), provider->effectiveBaseUrl(), modelId);
    } catch (const std::exception &error) {
        failure = ErrorText::ofException(error);
    }
    if (!self) co_return false;
    if (!failure.isEmpty()) {
        m_owner.setConnectionError(u"Failed to unload model: "_s + failure);
        m_owner.notify();
        co_return false;
    }
    // Forgets the ensured key, otherwise the next chat would skip its check and assume the model
    // is still there.
    m_ensuredKey.reset();
    co_await m_owner.loadModels();
    co_return true;
}

QCoro::Task<void> UnslothLoading::promptContextReload(QPointer<ModelLoadPresenter> presenter)
{
    QPointer<UnslothLoading> self(this);
    const QString modelId = m_owner.settings().selectedModel.value_or(QString()).trimmed();
    const std::optional<qint64> wanted = wantedLength(m_owner.settings());
    const auto provider = m_owner.resolveCloudProvider();
    // Checked before the flag is set, so a call that finds another offer open leaves that offer's
    // flag alone.
    if (m_owner.isReloadPromptActive() || modelId.isEmpty() || !wanted || !provider ||
        provider->type != CloudApiType::unsloth)
        co_return;
    m_owner.setReloadPromptActive(true);
    // Clears the flag on every way out below, exceptions included. It holds a QPointer because the
    // object may be gone when the coroutine frame is destroyed.
    struct PromptDone {
        QPointer<UnslothLoading> loading;
        ~PromptDone()
        {
            if (loading) loading->m_owner.setReloadPromptActive(false);
        }
    } done{self};

    const std::unique_ptr<LMStudioService> client = _client(provider);
    std::optional<json> status;
    try {
        status = co_await client->fetchUnslothInferenceStatus(provider->apiKey, provider->effectiveBaseUrl());
    } catch (const std::exception &error) {
        clientLog(u"Unsloth status: "_s + ErrorText::ofException(error));
        co_return;
    }
    if (!self || !status) co_return;
    const std::optional<qint64> loaded = UnslothLoad::loadedContextLength(*status);
    // Asks only when the server holds this very model at a different length; a different model or
    // an unknown length is left to the load before a chat.
    if (!loaded || *loaded == *wanted || !UnslothLoad::statusIsModel(*status, modelId) || !presenter) co_return;

    const std::optional<LMStudioModel> entry = m_owner.findModel(modelId);
    const QString label = entry ? LMStudioModel::friendlyLabel(entry->v1DisplayName.value_or(entry->id)) : modelId;
    const bool reload = co_await presenter->showReloadModelForContextDialog(label, *loaded, *wanted);
    if (!self) co_return;
    const QString key = UnslothLoad::contextKey(modelId, *wanted);
    if (!reload) {
        // Makes ensureLoadContext skip this model and length, so the next chat uses the model as
        // it is loaded.
        m_declinedKey = key;
        co_return;
    }
    // The presenter is checked again after each await, since it can vanish while the dialog is
    // open or the model loads.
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
        m_ensuredKey = key;
        m_declinedKey.reset();
    } else {
        m_owner.setConnectionError(u"Failed to reload model: "_s + failure);
        m_owner.notify();
    }
    if (presenter) {
        presenter->hideBlockingProgress();
        presenter->showSnackBar(failure.isEmpty() ? u"modelLoadedSuccess"_s : u"failedToLoadModel"_s);
    }
}
