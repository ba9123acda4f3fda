/*
 * Maps the settings provider's models to rows of a shared browser model and works out from the
 * active provider which filters, actions and texts apply. A settings change first rebuilds the
 * rows and then emits changed; most getters compute their answer from the settings at each read.
 * Loads, unloads and pulls report their outcome through notice. A pull has its own state and
 * signal: startOllamaPull() launches pullTask(), progress arrives through a callback, and
 * cancelOllamaPull() sets the flag by which the task tells a cancelled pull from a failed one.
 */
#include "screens/models/ServerModelManagementModel.h"

#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"

#include "l10n/AppLocalizations.h"
#include "providers/ModelLoadPresenter.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/models/ModelBrowserModel.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/models/LmStudioModelAdapter.h"
#include "utils/ErrorText.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

ServerModelManagementModel::ServerModelManagementModel(QObject *parent)
    : QObject(parent), m_browser(new ModelBrowserModel(this)), m_presenter(new ChatModelLoadPresenter(this))
{
}

SettingsProvider *ServerModelManagementModel::settingsProvider() const
{
    return m_settings;
}

ServerModelManagementModel::~ServerModelManagementModel() = default;

void ServerModelManagementModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    QObject::disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider)
        m_settingsConnection = connect(provider, &SettingsProvider::changed, this, [this] {
            // The rows come first, because listeners of changed read them at once.
            rebuildRows();
            Q_EMIT changed();
        });
    rebuildRows();
    Q_EMIT changed();
    // Makes up for a requestModelsOnce() that came before there was a provider.
    if (provider && m_modelsWanted) requestModelsOnce();
}

const QList<PickableModel> &ServerModelManagementModel::allRows() const
{
    return m_browser->models();
}

QString ServerModelManagementModel::textOf(const QString &key) const
{
    return AppLocalizations::instance().text(key);
}

bool ServerModelManagementModel::isOnDevice() const
{
    if (!m_settings) return false;
    const QString kind = m_settings->settings().activeProviderKind;
    return ProviderKinds::isOnDevice(ProviderKinds::fromName(kind));
}

bool ServerModelManagementModel::isOllamaMode() const
{
    return m_settings && ProviderKinds::fromName(m_settings->settings().activeProviderKind) == ProviderKind::ollama;
}

bool ServerModelManagementModel::isUnslothMode() const
{
    return m_settings && ProviderKinds::fromName(m_settings->settings().activeProviderKind) == ProviderKind::unsloth;
}

// This depends on the enabled cloud profile and not on the active provider kind, so it can be true
// together with isOllamaMode() or isUnslothMode(). Callers that need one answer must decide which
// takes precedence.
bool ServerModelManagementModel::isCloudMode() const
{
    if (!m_settings) return false;
    const auto active = m_settings->cloudProfiles().activeProvider();
    return active && active->isEnabled;
}

// Unsloth counts as managed even with an enabled cloud profile. Without settings the mode tests
// are all false and the result is true, so callers must check m_settings themselves.
bool ServerModelManagementModel::isServerManaged() const
{
    return isUnslothMode() || (!isCloudMode() && !isOllamaMode());
}

// In cloud mode the profile's own model takes precedence; a profile without one falls back to the
// global selection.
std::optional<QString> ServerModelManagementModel::selectedModelId() const
{
    if (!m_settings) return std::nullopt;
    if (isCloudMode())
        if (const auto active = m_settings->cloudProfiles().activeProvider(); active && active->selectedModel)
            return active->selectedModel;
    return m_settings->settings().selectedModel;
}

void ServerModelManagementModel::rebuildRows()
{
    // On-device models are not listed here, so the rows are emptied rather than left over from the
    // previous provider.
    if (!m_settings || isOnDevice()) {
        m_browser->setModels({});
        return;
    }
    // Cloud is tested first, so an enabled cloud profile decides the kind even when the provider
    // kind is Ollama.
    const ModelProviderKind kind = isCloudMode()    ? ModelProviderKind::cloud
                                   : isOllamaMode() ? ModelProviderKind::ollama
                                                    : ModelProviderKind::lmStudio;
    const auto selected = selectedModelId();
    QList<PickableModel> rows;
    for (const LMStudioModel &model : m_settings->chatAvailableModels())
        rows.append(
            mapLmStudioModel(m_settings->isModelPinned(model.id), kind, m_settings->loadingModelId(), model, selected));
    // Pinned rows come first, then loaded ones, then titles without regard to case. A pinned but
    // unloaded Zeta therefore precedes a loaded Alpha, which precedes an unloaded Beta. Being
    // stable, the sort keeps the provider's order for rows that tie.
    std::stable_sort(rows.begin(), rows.end(), [](const PickableModel &a, const PickableModel &b) {
        if (a.isPinned != b.isPinned) return a.isPinned;
        if (a.isLoaded != b.isLoaded) return a.isLoaded;
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });
    m_browser->setModels(std::move(rows));
    // A mode change can take the chosen segment away.
    m_browser->setSelectedFilter(filterId());
}

// Gives the stored segment only while the current mode offers it. If "ready" was chosen and the
// mode changes to Ollama, this returns "all", but m_filterId is kept, so "ready" applies again
// once the mode offers it.
QString ServerModelManagementModel::filterId() const
{
    for (const QVariant &filter : filters())
        if (filter.toMap().value(u"value"_s).toString() == m_filterId) return m_filterId;
    return u"all"_s;
}

void ServerModelManagementModel::setFilterId(const QString &id)
{
    if (m_filterId == id) return;
    m_filterId = id;
    // The checked value is passed on, not `id`, so the browser never filters by a segment that is
    // not shown.
    m_browser->setSelectedFilter(filterId());
    Q_EMIT changed();
}

QString ServerModelManagementModel::searchText() const
{
    return m_browser->query();
}

void ServerModelManagementModel::setSearchText(const QString &text)
{
    const QString before = m_browser->query();
    m_browser->setQuery(text);
    // The browser's query is compared before and after, so a text that leaves it unchanged causes
    // no signal.
    if (m_browser->query() != before) Q_EMIT changed();
}

bool ServerModelManagementModel::rowActions() const
{
    // Unsloth keeps its row actions beside an enabled cloud profile; with any other kind such a
    // profile removes them.
    return !(isCloudMode() && !isUnslothMode()) && !isOllamaMode();
}

QVariantList ServerModelManagementModel::rowMenu(const QString &modelId) const
{
    if (!rowActions()) return {};
    const auto row = std::find_if(allRows().begin(), allRows().end(),
                                  [&](const PickableModel &model) { return model.id == modelId; });
    // The row may have left the list since the menu was asked for; an empty menu is the answer
    // then.
    if (row == allRows().end()) return {};
    auto entry = [](const QString &value, const QString &label, const QString &icon, bool enabled) {
        return QVariantMap{{u"value"_s, value}, {u"label"_s, label}, {u"icon"_s, icon}, {u"enabled"_s, enabled}};
    };
    // The first entry depends on whether the row is loaded. Only unloading is disabled while
    // m_busy is set, since unloadModelTask() would refuse it anyway.
    return {row->isLoaded ? entry(u"unload"_s, textOf(u"unload"_s), u"eject"_s, !m_busy)
                          : entry(u"load"_s, textOf(u"serverModelMenuLoad"_s), u"rocket_launch"_s, true),
            entry(u"pin"_s, textOf(row->isPinned ? u"serverModelMenuUnpin"_s : u"serverModelMenuPin"_s), u"push_pin"_s,
                  true)};
}

QString ServerModelManagementModel::loadedSummary() const
{
    const QStringList names = loadedModelNames();
    if (names.isEmpty()) return {};
    const QString joined = names.join(u", "_s);
    // One name uses the singular text; for A and B the other text receives the count 2 and "A, B".
    if (names.size() == 1)
        return AppLocalizations::instance().format(u"serverModelLoadedOne"_s, {{u"names"_s, joined}});
    return AppLocalizations::instance().format(u"serverModelLoadedMany"_s,
                                               {{u"count"_s, names.size()}, {u"names"_s, joined}});
}

QVariantList ServerModelManagementModel::filters() const
{
    auto segment = [this](const QString &value, const QString &key) {
        return QVariantMap{{u"value"_s, value}, {u"label"_s, textOf(key)}};
    };
    // "all" is present in every mode, which filterId() relies on as its fallback.
    QVariantList out{segment(u"all"_s, u"categoryAll"_s)};
    if (!isCloudMode() && !isOllamaMode() && !isUnslothMode()) {
        out.append(segment(u"ready"_s, u"serverModelFilterReady"_s));
        out.append(segment(u"downloaded"_s, u"serverModelFilterDownloaded"_s));
    }
    return out;
}

bool ServerModelManagementModel::isLoading() const
{
    // True only for the first fill of an empty list: a refresh over existing rows does not count,
    // nor does the loading of a single model.
    return m_settings && m_settings->isLoadingModels() && !m_settings->loadingModelId() && allRows().isEmpty();
}

QStringList ServerModelManagementModel::loadedModelNames() const
{
    QStringList names;
    if (!m_settings || !isServerManaged()) return names;
    for (const LMStudioModel &model : m_settings->chatAvailableModels())
        if (model.state == u"loaded") names.append(model.displayName());
    return names;
}

bool ServerModelManagementModel::showLoadButton() const
{
    // The button is withheld while any model is loading, so it cannot start a second load.
    if (!m_settings || !isServerManaged() || m_settings->loadingModelId()) return false;
    const auto selected = selectedModelId();
    if (!selected) return false;
    // A selected id that is not in the list gives no button, as its state is unknown.
    for (const LMStudioModel &model : m_settings->chatAvailableModels())
        if (model.id == *selected) return model.state != u"loaded";
    return false;
}

bool ServerModelManagementModel::showDownloadButton() const
{
    // Ollama offers the download even with an enabled cloud profile; other kinds lose it then.
    return !isOnDevice() && (!isCloudMode() || isOllamaMode());
}

QString ServerModelManagementModel::downloadTooltip() const
{
    return textOf(isOllamaMode() ? u"serverModelPullTooltip"_s : u"downloadNewModel"_s);
}

QString ServerModelManagementModel::emptyText() const
{
    return textOf(isOllamaMode() ? u"serverModelsEmptyOllama"_s : u"serverModelsEmpty"_s);
}

QString ServerModelManagementModel::listError() const
{
    // An error is given only when loading has ended and the list is empty; with models to show, a
    // connection error is not reported here.
    if (!m_settings || isOnDevice() || m_settings->isLoadingModels()) return {};
    if (!m_settings->chatAvailableModels().isEmpty()) return {};
    return m_settings->connectionError().value_or(QString());
}

QString ServerModelManagementModel::pullPercentText() const
{
    if (!m_pullFraction) return {};
    // The clamp keeps a fraction outside 0 to 1 from showing an impossible value: 0.456 becomes
    // 46%, and 1.2 becomes 100%.
    const double percent = std::clamp(*m_pullFraction * 100.0, 0.0, 100.0);
    return QString::number(std::lround(percent)) + u'%';
}

void ServerModelManagementModel::refresh()
{
    if (m_settings) m_settings->loadAvailableModels();
}

// Without a provider only the wish is stored, and setSettingsProvider() calls this again. After
// the first real request further calls do nothing, even with another provider.
void ServerModelManagementModel::requestModelsOnce()
{
    if (m_modelsRequested) return;
    if (!m_settings) {
        m_modelsWanted = true;
        return;
    }
    m_modelsRequested = true;
    // The request waits for the next turn of the event loop. `this` as context drops it if the
    // object is destroyed first, and the provider is tested again because it can change meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (m_settings) m_settings->loadAvailableModels(true);
    });
}

QObject *ServerModelManagementModel::chatProviderObject() const
{
    return m_chat.data();
}

void ServerModelManagementModel::setChatProviderObject(QObject *provider)
{
    // An object that is not a ChatProvider casts to null and so clears the current chat provider.
    auto *chat = qobject_cast<ChatProvider *>(provider);
    if (m_chat == chat) return;
    m_chat = chat;
    Q_EMIT changed();
}

void ServerModelManagementModel::selectModel(const QString &modelId)
{
    selectModelTask(modelId);
}

QCoro::Task<void> ServerModelManagementModel::selectModelTask(QString modelId)
{
    if (!m_settings) co_return;
    // The settings sync an active cloud provider's own selection as well.
    m_settings->updateSelectedModel(modelId);
    // An open chat with a model of its own follows the choice; one that
    // follows the global selection is left alone.
    QPointer<ChatProvider> chat = m_chat;
    if (!chat || !chat->currentConversation()) co_return;
    nlohmann::ordered_json chatSettings = chat->currentConversation()->settings.json();
    // The "model" key marks a chat with its own model; without it the global selection made above
    // is enough.
    if (!chatSettings.is_object() || !chatSettings.contains("model")) co_return;
    // Only this key is replaced in a copy of the chat's settings, so its other settings are sent
    // back unchanged.
    chatSettings["model"] = modelId.toStdString();
    try {
        co_await chat->updateChatSettings(std::move(chatSettings));
    } catch (const std::exception &error) {
        // The global selection has changed; the chat keeps its old model.
        qWarning().noquote() << "Per-chat model update failed: " + QString::fromUtf8(error.what());
    }
}

void ServerModelManagementModel::togglePin(const QString &modelId)
{
    if (m_settings) m_settings->togglePinnedModel(modelId);
}

void ServerModelManagementModel::loadModel(const QString &modelId)
{
    if (m_settings && isServerManaged()) m_settings->loadSpecificModel(modelId, m_presenter);
}

void ServerModelManagementModel::unloadModel(const QString &modelId)
{
    unloadModelTask(modelId);
}

QCoro::Task<bool> ServerModelManagementModel::unloadModelTask(QString modelId)
{
    QPointer<ServerModelManagementModel> self(this);
    // One unload at a time: a second request is refused with false and no notice.
    if (!m_settings || m_busy) co_return false;
    m_busy = true;
    Q_EMIT changed();
    const bool ok = co_await m_settings->unloadSpecificModel(modelId);
    // The result still reaches whoever awaits it, but the flag and the signals belong to an object
    // that is gone.
    if (!self) co_return ok;
    m_busy = false;
    Q_EMIT changed();
    Q_EMIT notice(textOf(ok ? u"modelUnloadedSuccess"_s : u"failedToUnloadModel"_s), ok);
    co_return ok;
}

bool ServerModelManagementModel::canOpenOllamaPull()
{
    const auto provider = m_settings ? m_settings->resolveCloudProvider() : std::nullopt;
    if (provider && !provider->effectiveBaseUrl().trimmed().isEmpty()) return true;
    Q_EMIT notice(textOf(u"serverModelPullNoServer"_s), false, 4000);
    return false;
}

// True means only that a pull was handed to pullTask(); its outcome arrives later as a notice. A
// blank tag or a running pull gives false.
bool ServerModelManagementModel::startOllamaPull(const QString &tag)
{
    if (tag.trimmed().isEmpty() || m_pullRunning) return false;
    pullTask(tag.trimmed());
    return true;
}

// Gives nothing on success, and otherwise the same text that the notice shows.
QCoro::Task<std::optional<QString>> ServerModelManagementModel::pullTask(QString tag)
{
    QPointer<ServerModelManagementModel> self(this);
    const auto provider = m_settings ? m_settings->resolveCloudProvider() : std::nullopt;
    const QString baseUrl = provider ? provider->effectiveBaseUrl().trimmed() : QString();
    if (baseUrl.isEmpty()) {
        const QString text = textOf(u"serverModelPullNoServer"_s);
        Q_EMIT notice(text, false);
        co_return text;
    }
    m_pullRunning = true;
    m_pullCancelled = false;
    m_pullTag = tag;
    // Cleared so that a new pull does not begin with the percentage of the last one.
    m_pullFraction.reset();
    m_pullStatus = textOf(u"serverModelPullStarting"_s);
    Q_EMIT pullChanged();
    std::optional<QString> failure;
    // Arguments are built before the await (GCC 12 frees temporaries of an awaited call early).
    const std::optional<QString> token =
        provider->apiKey.isEmpty() ? std::nullopt : std::optional<QString>(provider->apiKey);
    // Progress can arrive after the screen has closed, so the callback holds a QPointer and then
    // does nothing.
    const OllamaService::PullProgress onProgress = [self](std::optional<double> fraction, const QString &status) {
        if (!self) return;
        self->m_pullFraction = fraction;
        self->m_pullStatus = status;
        Q_EMIT self->pullChanged();
    };
    try {
        co_await OllamaService::instance().pullModel(token, baseUrl, tag, onProgress);
    } catch (const std::exception &error) {
        QString text = ErrorText::ofException(error);
        // The marker is 11 characters long, so "Exception: disk full" is shown as "disk full".
        if (const qsizetype at = text.indexOf(u"Exception: "_s); at >= 0) text.remove(at, 11);
        failure = text;
    }
    if (!self) co_return failure;
    m_pullRunning = false;
    Q_EMIT pullChanged();
    // A cancelled pull ends as a failure, and the flag replaces the error text with the cancel
    // message. If the pull completed before the cancel took effect, there is no failure and it
    // counts as a success.
    if (failure && m_pullCancelled) {
        const QString text = textOf(u"serverModelPullCancelled"_s);
        Q_EMIT notice(text, false);
        co_return text;
    }
    if (failure) {
        Q_EMIT notice(*failure, false);
        co_return failure;
    }
    // The reload is awaited first, so the success notice comes after the list has been asked for
    // again.
    if (m_settings) co_await m_settings->loadAvailableModels();
    if (!self) co_return std::nullopt;
    Q_EMIT notice(AppLocalizations::instance().format(u"serverModelPulled"_s, {{u"tag"_s, tag}}), true);
    co_return std::nullopt;
}

void ServerModelManagementModel::cancelOllamaPull()
{
    if (!m_pullRunning) return;
    // Set before the call, so the task finds the flag whenever the pull's failure arrives.
    m_pullCancelled = true;
    OllamaService::cancelAllPulls();
}

// A blank query gives the whole catalogue; otherwise an entry stays if any of four fields contains
// the query, in catalogue order. The query is trimmed and lower-cased, so " Code " searches for
// "code". Titles and descriptions are lower-cased too, but `model` and `category` are compared as
// they stand and match only where the catalogue has them in lower case.
QList<OllamaCatalogEntry> ServerModelManagementModel::visibleCatalog(const QList<OllamaCatalogEntry> &catalog,
                                                                     const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return catalog;
    QList<OllamaCatalogEntry> out;
    for (const OllamaCatalogEntry &entry : catalog) {
        if (entry.model.contains(q) || entry.title.toLower().contains(q) || entry.description.toLower().contains(q) ||
            entry.category.contains(q))
            out.append(entry);
    }
    return out;
}
