/*
 * Builds the provider chips, loads the chosen chip's models asynchronously and turns the pick into
 * the ids a participant stores. Opening selects a starting chip, then runs the Apple check and
 * load() side by side; load() gets its rows from fetchEntries(), settles the model choice and
 * reports by changed(). A chip's id has several meanings: none for LM Studio, one of two fixed
 * marks, a back-end kind name, or a configured provider's id. fetchEntries() and result() both
 * sort these cases and have to agree. Late answers are checked against m_session or
 * m_loadGeneration before they touch any state.
 */
#include "screens/groupchat/GroupModelPickerModel.h"

#include "l10n/L10nText.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "providers/chat/group/GroupParticipantBackend.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <algorithm>

namespace
{
// The kinds a paired home host serves through an OpenAI-style server of its own.
bool isHostLocalServerKind(const QString &kind)
{
    return ProviderKinds::isLocalOpenAiServer(ProviderKinds::fromName(kind));
}

// The same test as above, but starting from a configured provider's type instead of a kind name.
bool isLocalServerProvider(const CloudApiProvider &provider)
{
    return ProviderKinds::isLocalOpenAiServer(ProviderKinds::forCloudType(provider.type));
}

bool isHomeHostKind(const QString &kind)
{
    return ProviderKinds::fromName(kind) == ProviderKind::parvelDesktop;
}

// Returns a copy, so the answer stays usable after the searched list is gone; none when no
// provider has this id.
std::optional<CloudApiProvider> pickerProviderById(const QList<CloudApiProvider> &providers, const QString &id)
{
    for (const CloudApiProvider &p : providers)
        if (p.id == id) return p;
    return std::nullopt;
}

QCoro::Task<bool> appleIsAvailable()
{
    const AppleIntelligenceStatus status = co_await AppleIntelligenceEndpoint::status();
    co_return status == AppleIntelligenceStatus::available;
}
} // namespace

GroupModelPickerModel::GroupModelPickerModel(QObject *parent) : QObject(parent) {}

// Without a settings provider this gives default settings, so callers need no null check of their
// own.
AppSettings GroupModelPickerModel::currentSettings() const
{
    return m_settings ? m_settings->settings() : AppSettings{};
}

// A function set in m_remoteBackends takes precedence over the settings; with neither there are no
// back-ends to show.
QStringList GroupModelPickerModel::visibleRemoteBackends() const
{
    if (m_remoteBackends) return m_remoteBackends();
    return m_settings ? m_settings->remoteHost().visibleRemoteBackends() : QStringList{};
}

QList<GroupModelPickerModel::Choice> GroupModelPickerModel::providerChoices(const AppSettings &settings,
                                                                            const QStringList &visibleRemoteBackends,
                                                                            const QList<CloudApiProvider> &providers,
                                                                            bool appleAvailable,
                                                                            const std::optional<QString> &selected)
{
    QList<Choice> out;
    if (settings.isRemoteActive) {
        const RemoteHostSettings remote = RemoteHostSettings::of(settings);
        for (const QString &kind : visibleRemoteBackends) {
            // LM Studio on the host gets the same empty id as LM Studio without remote access, so
            // one selection value fits both modes. The visible kinds "lmStudio" and "x" give the
            // ids none and "x".
            const std::optional<QString> id =
                ProviderKinds::fromName(kind) == ProviderKind::lmStudio ? std::nullopt : std::optional<QString>(kind);
            out << Choice{id, RemoteHostBackends::remoteListLabel(kind, remote)};
        }
    } else {
        out << Choice{std::nullopt, QStringLiteral("LM Studio")};
    }
    out << Choice{kOnDevice, l10nText("voiceSttOnDevice")};
    // While the Apple check is still running appleAvailable is false, so a participant already on
    // Apple would lose its selected chip without the second condition.
    if (appleAvailable || selected == kApple) out << Choice{kApple, QStringLiteral("Apple Intelligence")};
    for (const CloudApiProvider &p : providers) {
        // The host's back-ends stand in for the local servers while remote access is on.
        if (settings.isRemoteActive && isLocalServerProvider(p)) continue;
        out << Choice{p.id, p.name};
    }
    return out;
}

// Turns a stored kind and provider id into a chip id. On-device kinds share one chip, the home
// host's kind serves as its own id, and a cloud kind needs a provider id. Anything else, a cloud
// kind with an empty id included, ends on none, which is the LM Studio chip.
std::optional<QString> GroupModelPickerModel::initialProvider(const QString &providerKind,
                                                              const QString &cloudProviderId)
{
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(providerKind);
    if (ProviderKinds::isOnDevice(kind)) return kOnDevice;
    if (kind == ProviderKind::appleIntelligence) return kApple;
    if (kind == ProviderKind::parvelDesktop) return providerKind;
    if (ProviderKinds::isCloudProviderKindName(providerKind))
        return cloudProviderId.isEmpty() ? std::nullopt : std::optional<QString>(cloudProviderId);
    return std::nullopt;
}

QList<GroupModelPickerModel::Entry> GroupModelPickerModel::cloudEntries(const QStringList &ids)
{
    QList<Entry> out;
    for (const QString &id : ids) {
        if (LMStudioModel::looksLikeEmbeddingModel(id)) continue;
        // Section -1 is the text after the last slash: "org/model-7b" is labelled "model-7b", and
        // an id without a slash is its own label. The full id stays in the entry for fetching and
        // storing.
        out << Entry{id, id.section(QLatin1Char('/'), -1)};
    }
    return out;
}

// Built anew on each call, so a change in the settings, the provider list or the Apple check shows
// without a cached list to refresh.
QList<GroupModelPickerModel::Choice> GroupModelPickerModel::choices() const
{
    return providerChoices(currentSettings(), visibleRemoteBackends(), CloudApiService::instance().providers(),
                           m_appleAvailable, m_selectedProvider);
}

QVariantList GroupModelPickerModel::providerRows() const
{
    QVariantList out;
    // Both sides of the selected test are optionals, and two empty ones are equal, so the LM
    // Studio chip is marked when no provider id is set.
    for (const Choice &c : choices())
        out << QVariantMap{{QStringLiteral("key"), c.id.value_or(QString())},
                           {QStringLiteral("label"), c.label},
                           {QStringLiteral("selected"), c.id == m_selectedProvider}};
    return out;
}

QVariantList GroupModelPickerModel::modelRows() const
{
    QVariantList out;
    for (const Entry &e : m_models)
        out << QVariantMap{{QStringLiteral("id"), e.id},
                           {QStringLiteral("label"), e.label},
                           {QStringLiteral("checked"), m_selectedModel == e.id}};
    return out;
}

std::optional<GroupModelPickerModel::Result> GroupModelPickerModel::result() const
{
    // Without a model there is no result, whichever chip is selected.
    if (!m_selectedModel) return std::nullopt;
    const QString model = *m_selectedModel;
    // Apple has one fixed model, so its name is written here and the selected model id is not
    // used.
    if (m_selectedProvider == kApple)
        return Result{std::nullopt, QStringLiteral("Apple Intelligence"), QStringLiteral("appleIntelligence")};
    if (m_selectedProvider == kOnDevice) {
        // The kind starts as GGUF and becomes MLX when the ready entry with this id runs on that
        // engine. A model no longer among the ready entries therefore still gets a kind.
        QString kind = QStringLiteral("onDeviceGguf");
        for (const LocalModelEntry &e : LocalModelDownloadService::instance().readyEntries())
            if (e.info.id == model) {
                if (e.info.engine == LocalEngine::mlx) kind = QStringLiteral("onDeviceMlx");
                break;
            }
        return Result{std::nullopt, model, kind};
    }
    if (!m_selectedProvider) return Result{std::nullopt, model, QStringLiteral("lmStudio")};
    const QString &id = *m_selectedProvider;
    // Here the chip id is itself a kind name. This test and the next come before the lookup by
    // provider id, which would treat such a name as an unknown provider and return it as
    // cloudProviderId.
    if (isHomeHostKind(id)) return Result{std::nullopt, model, id};
    const QList<CloudApiProvider> providers = CloudApiService::instance().providers();
    if (isHostLocalServerKind(id)) {
        // The chip names a kind, not a provider, so the first configured provider of that kind
        // lends its id. If none is configured, cloudProviderId stays empty and the kind alone says
        // where the model runs.
        std::optional<QString> cloudId;
        for (const CloudApiProvider &p : providers)
            if (GroupParticipantBackend::kindOfCloudType(p.type) == id) {
                cloudId = p.id;
                break;
            }
        return Result{cloudId, model, id};
    }
    const std::optional<CloudApiProvider> provider = pickerProviderById(providers, id);
    // A provider that has gone from the list keeps its id in the result, with the general kind
    // "cloud".
    return Result{id, model,
                  provider ? GroupParticipantBackend::kindOfCloudType(provider->type) : QStringLiteral("cloud")};
}

QVariantMap GroupModelPickerModel::resultMap() const
{
    const std::optional<Result> r = result();
    if (!r) return {};
    return {{QStringLiteral("cloudProviderId"), r->cloudProviderId.value_or(QString())},
            {QStringLiteral("modelId"), r->modelId},
            {QStringLiteral("providerKind"), r->providerKind}};
}

void GroupModelPickerModel::open(const QString &cloudProviderId, const QString &providerKind, const QString &modelId)
{
    // The task is let go here; QML follows the progress through changed() and the loading
    // property.
    openAwaited(cloudProviderId, providerKind, modelId);
}

// The strings are taken by value because the coroutine can outlast the caller's own strings.
QCoro::Task<void> GroupModelPickerModel::openAwaited(QString cloudProviderId, QString providerKind, QString modelId)
{
    // The new number makes a check begun by an earlier opening stale, even if it answers while the
    // sheet is open again.
    const int session = ++m_session;
    m_open = true;
    m_selectedProvider = initialProvider(providerKind, cloudProviderId);
    m_selectedModel = modelId.isEmpty() ? std::nullopt : std::optional<QString>(modelId);
    // Drops the rows of the participant shown before, so they can't appear under the new selection
    // while its list loads.
    m_models.clear();
    m_loading = true;
    m_appleAvailable = false;
    Q_EMIT changed();
    // Not awaited: the model list doesn't have to wait for the Apple check, and either may finish
    // first.
    checkApple(session);
    // A local-server participant moves to the host's own back-end while remote access is on.
    if (currentSettings().isRemoteActive && isHostLocalServerKind(providerKind)) m_selectedProvider = providerKind;
    // load() reads m_selectedProvider as it starts, so the move to the host's back-end has to be
    // made before this call.
    co_await load();
}

QCoro::Task<void> GroupModelPickerModel::checkApple(int session)
{
    // The model can be destroyed while the check is suspended; the guarded pointer, a local of the
    // coroutine, tells whether it still exists.
    QPointer<GroupModelPickerModel> self(this);
    bool available = false;
    try {
        if (m_appleCheck)
            available = co_await m_appleCheck();
        else
            available = co_await appleIsAvailable();
    } catch (...) {
        // A check that fails counts as not available.
    }
    // The pointer is tested first, because the other two conditions read members of an object that
    // may be gone.
    if (!self || !m_open || session != m_session) co_return;
    m_appleAvailable = available;
    Q_EMIT changed();
}

void GroupModelPickerModel::chooseProvider(int index)
{
    chooseProviderAwaited(index);
}

QCoro::Task<void> GroupModelPickerModel::chooseProviderAwaited(int index)
{
    // The index counts into the same choices() list that providerRows() shows, so both must keep
    // one order.
    const QList<Choice> list = choices();
    if (index < 0 || index >= list.size()) co_return;
    m_selectedProvider = list.at(index).id;
    // With no model selected, load() takes the first of the new list. Until then canConfirm() is
    // false, so the old model can't be confirmed with the new provider.
    m_selectedModel.reset();
    co_await load();
}

void GroupModelPickerModel::chooseModel(int index)
{
    if (index < 0 || index >= m_models.size()) return;
    m_selectedModel = m_models.at(index).id;
    Q_EMIT changed();
}

void GroupModelPickerModel::close()
{
    m_open = false;
    // One counter stops a pending Apple check and the other a pending load. The selected provider
    // and model are left alone, so resultMap() still answers after the close.
    ++m_session;
    ++m_loadGeneration;
    // A load cut off by the close never ends, so it must not leave the sheet busy.
    if (m_loading) {
        m_loading = false;
        Q_EMIT changed();
    }
}

// None and an empty list mean different things to load(): none clears the rows but keeps the
// selected model, while an empty list also clears the selection.
QCoro::Task<std::optional<QList<GroupModelPickerModel::Entry>>>
GroupModelPickerModel::fetchEntries(std::optional<QString> provider)
{
    QList<Entry> out;
    if (provider == kApple) {
        out << Entry{QStringLiteral("Apple Intelligence"), QStringLiteral("Apple Intelligence")};
        co_return out;
    }
    if (provider == kOnDevice) {
        LocalModelDownloadService &store = LocalModelDownloadService::instance();
        // The store is initialised when it lists nothing ready, and its entries are then read
        // again.
        if (store.readyEntries().isEmpty()) co_await store.init();
        for (const LocalModelEntry &e : store.readyEntries())
            out << Entry{e.info.id, e.info.displayName};
        co_return out;
    }
    // An empty id stands for LM Studio, so it needs a kind name before the settings provider can
    // be asked for its models.
    const QString kind = provider.value_or(QStringLiteral("lmStudio"));
    if (!provider || isHomeHostKind(kind) || isHostLocalServerKind(kind)) {
        if (!m_settings) co_return std::nullopt;
        const QList<LMStudioModel> models = co_await m_settings->fetchModelsForBackend(kind);
        for (const LMStudioModel &m : models)
            if (m.isLLM()) out << Entry{m.id, m.displayName()};
        co_return out;
    }
    const std::optional<CloudApiProvider> cloud = pickerProviderById(CloudApiService::instance().providers(), kind);
    // An unknown provider id gives an empty list, not none, so load() drops the selected model
    // too.
    if (!cloud) co_return out;
    const QStringList ids = co_await CloudApiService::instance().fetchModels(*cloud);
    co_return cloudEntries(ids);
}

QCoro::Task<void> GroupModelPickerModel::load()
{
    QPointer<GroupModelPickerModel> self(this);
    // The latest load wins. If load 5 is still waiting when another chip starts load 6, the answer
    // to 5 finds a different number and returns, leaving m_loading set for 6.
    const int generation = ++m_loadGeneration;
    m_loading = true;
    Q_EMIT changed();
    std::optional<QList<Entry>> entries;
    try {
        entries = co_await fetchEntries(m_selectedProvider);
    } catch (...) {
        // Shown as the empty list; the model already chosen stays.
    }
    // The sheet closed, or the user moved on to another chip meanwhile.
    if (!self || !m_open || generation != m_loadGeneration) co_return;
    if (entries) {
        m_models = *entries;
        // The selected model survives if the new list has it. With "b" selected, the list a, b
        // keeps "b", while the list c, d moves the selection to "c".
        const bool kept = m_selectedModel && std::any_of(m_models.begin(), m_models.end(),
                                                         [this](const Entry &e) { return e.id == *m_selectedModel; });
        if (!kept) m_selectedModel = m_models.isEmpty() ? std::nullopt : std::optional<QString>(m_models.first().id);
    } else {
        m_models.clear();
    }
    m_loading = false;
    Q_EMIT changed();
}
