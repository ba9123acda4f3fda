/*
 * Drives a dialog that edits one chat's settings on top of the app-wide ones. Opening captures the
 * chat's map and a snapshot of the global settings and cloud providers, loads an editable state
 * from them and keeps a second copy of that state as the baseline. The controls change the state
 * and then publish a complete new view for QML. Model lists arrive asynchronously, and a
 * generation counter drops those overtaken by a newer request. Saving builds one map from the
 * baseline and one from the current state, and hands only their difference to the chat provider.
 */
#include "screens/chatsettings/ChatSettingsDialogModel.h"

#include "l10n/AppLocalizations.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatReasoningToggle.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ChatSettingsPatch.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/chatsettings/ChatDialogTarget.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/lmstudio/ToolSupportResolver.h"
#include "services/memory/MemoryService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "tools/ToolService.h"
#include "utils/ErrorText.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

QString chatSettingsText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString chatSettingsGlobal(const QString &value)
{
    return QStringLiteral("Global: ") + value;
}

} // namespace

ChatSettingsDialogModel::ChatSettingsDialogModel(QObject *parent) : QObject(parent) {}

ChatSettingsDialogModel::~ChatSettingsDialogModel() = default;

void ChatSettingsDialogModel::open(const QString &conversationId)
{
    // Without both providers, or without a matching conversation, the dialog keeps whatever it
    // held before.
    if (!m_chat || !m_settings) return;
    const std::optional<ChatDialogTarget> target = ChatDialogTarget::of(*m_chat, conversationId);
    if (!target) return;
    m_conversationId = target->id;
    // Stays unchanged while the dialog works on this chat: it is the base of both maps built in
    // changes() and the record of what the chat held.
    m_openedMap = target->settings;
    // The globals and providers are copied, so both sides of the comparison in changes() see the
    // same ones even if the app's settings change while the dialog is open.
    m_context.global = m_settings->settings();
    m_context.providers = m_settings->cloudProfiles().providers();
    const std::optional<CloudApiProvider> resolved = m_settings->resolveCloudProvider();
    m_context.resolvedCloudProviderId = resolved ? std::optional<QString>(resolved->id) : std::nullopt;
    // Starting from a default state removes leftovers of the chat shown before, its model lists
    // included.
    m_state = ChatSettingsState{};
    m_state.load(*m_openedMap, m_context);
    // Taken after load(), so that values filled in there don't pass for edits by the user.
    m_initial = m_state;
    publish();
    // Runs on as a coroutine: the view published above shows first, and the lists follow with
    // another publish().
    loadModels();
}

// ---- Controls ----

void ChatSettingsDialogModel::setOverride(const QString &section, bool on)
{
    // Switching an override off leaves its value in the state, so switching it on again brings the
    // earlier value back; tool use is the exception.
    ChatSettingsState &s = m_state;
    if (section == u"model") {
        s.overrideModel = on;
    } else if (section == u"systemPrompt") {
        s.overrideSystemPrompt = on;
    } else if (section == u"temperature") {
        s.overrideTemperature = on;
    } else if (section == u"maxTokens") {
        s.overrideMaxTokens = on;
    } else if (section == u"topP") {
        s.overrideTopP = on;
    } else if (section == u"topK") {
        s.overrideTopK = on;
    } else if (section == u"minP") {
        s.overrideMinP = on;
    } else if (section == u"repeatPenalty") {
        s.overrideRepeatPenalty = on;
    } else if (section == u"contextLength") {
        s.overrideContextLength = on;
    } else if (section == u"memory") {
        s.overrideMemory = on;
    } else if (section == u"toolUse") {
        s.overrideToolUse = on;
        // Off and on again starts from the global switch.
        if (!on) s.enableToolUse = m_context.global.enableToolUse;
    } else {
        // An unknown name changes nothing, so no new view is published.
        return;
    }
    publish();
}

void ChatSettingsDialogModel::setNumber(const QString &field, double value)
{
    // Has to come before the cast below, since converting NaN or infinity to an integer is
    // undefined behaviour.
    if (!std::isfinite(value)) return;
    ChatSettingsState &s = m_state;
    // Integers take the slider's position truncated toward zero.
    const auto whole = static_cast<qint64>(std::trunc(value));
    if (field == u"temperature") {
        s.temperature = value;
    } else if (field == u"maxTokens") {
        // A slider at 2048.7 is stored as 2048.
        s.maxTokens = whole;
    } else if (field == u"topP") {
        s.topP = value;
    } else if (field == u"topK") {
        s.topK = whole;
    } else if (field == u"minP") {
        s.minP = value;
    } else if (field == u"repeatPenalty") {
        s.repeatPenalty = value;
    } else if (field == u"contextLength") {
        s.contextLength = whole;
    } else {
        return;
    }
    publish();
}

void ChatSettingsDialogModel::setSystemPromptMode(const QString &mode)
{
    // In a group chat the prompt is a scene shared by every participant, so there is no saved or
    // custom mode to switch between.
    if (!m_state.overrideSystemPrompt || m_state.isGroupChat) return;
    if (mode != u"saved" && mode != u"custom") return;
    m_state.systemPromptMode = mode;
    publish();
}

void ChatSettingsDialogModel::selectPersona(const QString &id)
{
    if (!m_state.overrideSystemPrompt) return;
    const AppSettings &g = m_context.global;
    if (!g.savedSystemPrompts) return;
    for (const SystemPrompt &p : *g.savedSystemPrompts) {
        if (p.id != id) continue;
        // The id and a copy of the text are both kept, so the prompt can be edited afterwards
        // without altering the saved persona.
        m_state.selectedPromptId = p.id;
        m_state.promptText = p.content;
        publish();
        return;
    }
}

void ChatSettingsDialogModel::setPromptText(const QString &text)
{
    // Equal text publishes nothing, so a text field that echoes the value it was just given
    // doesn't set off another round of changed().
    if (m_state.promptText == text) return;
    m_state.promptText = text;
    publish();
}

void ChatSettingsDialogModel::setUserName(const QString &text)
{
    if (m_state.userName == text) return;
    m_state.userName = text;
    publish();
}

void ChatSettingsDialogModel::selectProvider(const QString &chipId)
{
    if (!m_state.overrideModel) return;
    // An empty chip id stands for LM Studio, which the state holds as no provider at all.
    m_state.selectedProviderId = chipId.isEmpty() ? std::nullopt : std::optional<QString>(chipId);
    // A model id only means something within its provider, so the choice goes when the provider
    // does.
    m_state.selectedModel.reset();
    m_state.modelUnavailable = false;
    // Set before publishing, so the view shows that a load is under way; the load that is still
    // the latest when it ends clears the flag.
    m_state.isLoadingModels = true;
    publish();
    loadModels();
}

void ChatSettingsDialogModel::selectModel(const QString &modelId)
{
    if (!m_state.overrideModel || modelId.isEmpty()) return;
    m_state.selectedModel = modelId;
    m_state.modelUnavailable = false;
    publish();
}

void ChatSettingsDialogModel::setToolUseEnabled(bool on)
{
    // publish() shows the switch as off while tools are unsupported, so a change accepted then
    // would alter a value the user can't see.
    if (!m_state.overrideToolUse || !toolsSupported()) return;
    m_state.enableToolUse = on;
    publish();
}

void ChatSettingsDialogModel::setWebSearchEnabled(bool on)
{
    m_state.enableWebSearch = on;
    publish();
}

void ChatSettingsDialogModel::setReasoningEnabled(bool on)
{
    // Worked out afresh from the current state, because an earlier answer may have been for
    // another provider or model.
    if (!reasoningGate(m_state).canControl) return;
    m_state.reasoningEnabled = on;
    publish();
}

void ChatSettingsDialogModel::setTurnMode(const QString &mode)
{
    // Random needs autonomous mode; setGroupFlag() keeps the same rule from its side by falling
    // back to roundRobin when that mode is switched off.
    if (mode != u"roundRobin" && mode != u"manual" && !(mode == u"random" && m_state.autonomousMode)) return;
    m_state.turnMode = mode;
    publish();
}

void ChatSettingsDialogModel::setGroupFlag(const QString &flag, bool on)
{
    ChatSettingsState &s = m_state;
    if (flag == u"autonomousMode") {
        s.autonomousMode = on;
        if (!on && s.turnMode == u"random") s.turnMode = QStringLiteral("roundRobin");
    } else if (flag == u"respondToUserOnly") {
        s.respondToUserOnly = on;
    } else if (flag == u"parallelStreaming") {
        s.parallelStreaming = on;
    } else if (flag == u"autoLoadUnload") {
        s.autoLoadUnload = on;
    } else {
        return;
    }
    publish();
}

void ChatSettingsDialogModel::resetAll()
{
    // A copy, since clearAllOverrides() may change the provider and the comparison below needs the
    // old one.
    const std::optional<QString> providerBefore = m_state.selectedProviderId;
    m_state.clearAllOverrides(m_context);
    publish();
    // The lists belong to the provider they were loaded for.
    if (m_state.selectedProviderId != providerBefore) {
        m_state.isLoadingModels = true;
        publish();
        loadModels();
    }
}

void ChatSettingsDialogModel::save()
{
    // The returned task can be dropped: a QCoro coroutine starts at once and runs on without it,
    // and finished() reports the outcome of an attempted save.
    saveAsync();
}

// ---- Result ----

ChatReasoningGate ChatSettingsDialogModel::reasoningGate(const ChatSettingsState &state) const
{
    if (!m_settings) return {};
    // The state is a parameter because changes() needs the gate for the untouched baseline as well
    // as for the current edits.
    const AppSettings gate = state.reasoningGateSettings(m_context);
    const std::optional<QString> id = state.reasoningChatCloudProviderId();
    QPointer<SettingsProvider> settings = m_settings;
    // The resolver captures its own guarded pointer, so it returns no model, instead of reading
    // freed memory, if the provider is gone by the time it is called.
    const ChatReasoningToggle::ModelResolver resolver = [settings](const QString &modelId) {
        return settings ? settings->resolveLmStudioModel(modelId) : std::nullopt;
    };
    const ChatReasoningToggle::Providers providers{.providers = m_context.providers,
                                                   .active = m_settings->cloudProfiles().activeProvider()};
    return ChatReasoningGate{
        .offered = ChatReasoningToggle::shouldShow(state.serverModels, id, resolver, gate, providers),
        .canControl = ChatReasoningToggle::canControl(id, gate),
    };
}

bool ChatSettingsDialogModel::toolsSupported() const
{
    // Combines the models available now with the global settings as they were when the dialog
    // opened; without a provider the list is simply empty.
    const QList<LMStudioModel> models = m_settings ? m_settings->availableModels() : QList<LMStudioModel>{};
    return ToolSupportResolver::instance().currentModelSupportsTools(ToolSupportSettings::from(m_context.global),
                                                                     models);
}

// Gives the full map that the current edits lead to; saving never sends it whole, only its
// difference from the baseline's map.
json ChatSettingsDialogModel::resultMap() const
{
    if (!m_openedMap) return json::object();
    return m_state.buildSettingsOverrides(*m_openedMap, m_context, reasoningGate(m_state));
}

ChatSettingsPatch ChatSettingsDialogModel::changes() const
{
    if (!m_openedMap) return {};
    // What saving would have written had the user changed nothing, with the
    // lists as they are now (so a list that arrived late is no change).
    ChatSettingsState before = m_initial;
    before.serverModels = m_state.serverModels;
    before.cloudModels = m_state.cloudModels;
    before.localModels = m_state.localModels;
    json unchanged = before.buildSettingsOverrides(*m_openedMap, m_context, reasoningGate(before));
    const json result = resultMap();
    // Keys that only mean something together are written together: once one of
    // them changes, the others are compared with what the chat holds (a stale
    // provider id or an old prompt that became the scenario goes with it).
    static const std::string_view groups[][3] = {
        {ChatSettingsKeys::model, ChatSettingsKeys::providerKind, ChatSettingsKeys::cloudProviderId},
        {ChatSettingsKeys::systemPrompt, ChatSettingsKeys::systemPromptId, ChatSettingsKeys::scenario},
    };
    // Worked out before the loop alters the unchanged map, so that adjusting one group can't
    // affect whether the other counts as changed.
    const QStringList touched = ChatSettingsPatch::between(unchanged, result).keys();
    for (const auto &group : groups) {
        bool changed = false;
        for (std::string_view key : group)
            changed = changed || touched.contains(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
        if (!changed) continue;
        for (std::string_view key : group) {
            const std::string name(key);
            if (m_openedMap->contains(name)) {
                // Say the user changed only the model, and the chat holds an old provider id that
                // both built maps leave out. Putting the stored id back on this side lets the
                // final comparison see that it has to go.
                unchanged[name] = m_openedMap->at(name);
            } else {
                // A key the opened chat lacks must be missing on this side too; if the result has
                // it, it then counts as new and is written with its group.
                unchanged.erase(name);
            }
        }
    }
    return ChatSettingsPatch::between(unchanged, result);
}

QCoro::Task<bool> ChatSettingsDialogModel::saveAsync()
{
    // Only one save runs at a time: a second call during a pending one returns false and emits
    // nothing.
    if (!m_chat || m_conversationId.isEmpty() || m_saving) co_return false;
    // The dialog and the provider can both be destroyed while the coroutine is suspended, hence
    // the guarded pointers and the copied id.
    QPointer<ChatSettingsDialogModel> self(this);
    QPointer<ChatProvider> chat = m_chat;
    const QString id = m_conversationId;
    m_saving = true;
    const bool ok = co_await chat->applyChatSettingsPatch(id, changes());
    // Once the model is destroyed no member may be touched and no signal emitted, but the awaiting
    // caller still gets the outcome.
    if (!self) co_return ok;
    m_saving = false;
    QString message = chatSettingsText("chatSettingsSaveFailed");
    if (ok && chat) {
        const std::optional<ChatConversation> saved = chat->conversationById(id);
        const json &map = saved ? saved->settings.json() : *m_openedMap;
        // The wording depends on what the chat holds after the save: if at least one of these
        // eight keys is left, the message says updated, otherwise reset. The context length and
        // the memory and tool switches don't count here.
        bool overriding = false;
        for (std::string_view key : {ChatSettingsKeys::model, ChatSettingsKeys::systemPrompt,
                                     ChatSettingsKeys::temperature, ChatSettingsKeys::maxTokens, ChatSettingsKeys::topP,
                                     ChatSettingsKeys::topK, ChatSettingsKeys::minP, ChatSettingsKeys::repeatPenalty})
            overriding = overriding || ChatSettingsKeys::containsKey(map, key);
        message = chatSettingsText(overriding ? "chatSettingsUpdated" : "chatSettingsReset");
    }
    Q_EMIT finished(ok, message);
    co_return ok;
}

// ---- Model lists ----

QCoro::Task<> ChatSettingsDialogModel::loadModels()
{
    // The dialog may be destroyed during a fetch, so this is checked as soon as the fetching has
    // ended or failed, before any member is used again.
    QPointer<ChatSettingsDialogModel> self(this);
    QPointer<SettingsProvider> settings = m_settings;
    if (!settings) co_return;
    // A newer load (another chip) makes this one's list stale: it is dropped on arrival.
    const quint64 generation = ++m_loadGeneration;
    const std::optional<QString> provider = m_state.selectedProviderId;
    // The inputs are copied and the results gathered in locals, so nothing between here and those
    // checks depends on members that open() may have replaced meanwhile.
    const AppSettings g = m_context.global;
    const QList<CloudApiProvider> providers = m_context.providers;
    QList<LMStudioModel> server;
    QStringList cloud;
    QList<LocalModelEntry> local;
    try {
        if (provider == QLatin1String(ChatSettingsState::kOnDevice)) {
            local = LocalModelDownloadService::instance().readyEntries();
            // Sorted by name regardless of case; the stable sort keeps entries with equal names in
            // the order the service gave them.
            std::stable_sort(local.begin(), local.end(), [](const LocalModelEntry &a, const LocalModelEntry &b) {
                return a.info.displayName.toLower() < b.info.displayName.toLower();
            });
        } else if ((provider && ProviderKinds::fromName(*provider) == ProviderKind::parvelDesktop) ||
                   (provider && g.isRemoteActive && RemoteHostBackends::isLlmKind(*provider))) {
            // The parvelDesktop kind comes here whether or not a remote host is active. Other
            // backend kinds do so only while one is, and are otherwise looked up among the
            // configured cloud providers below.
            server = co_await settings->fetchModelsForBackend(*provider);
        } else if (!provider) {
            server = co_await settings->fetchModelsForBackend(QStringLiteral("lmStudio"));
        } else {
            std::optional<CloudApiProvider> configured;
            for (const CloudApiProvider &p : providers)
                if (p.id == *provider) configured = p;
            // An id that matches no configured provider is not an error: the load succeeds with an
            // empty list.
            if (configured) {
                const QStringList ids = co_await CloudApiService::instance().fetchModels(*configured);
                // Embedding models can't hold a chat. They are dropped here for cloud lists, while
                // modelEntries() skips them in server lists.
                for (const QString &modelId : ids)
                    if (!LMStudioModel::looksLikeEmbeddingModel(modelId)) cloud.append(modelId);
            }
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("⚠️ Error loading models in chat settings: ") + ErrorText::of(error);
        if (!self) co_return;
        // A failure of an overtaken load must not clear the flag, because the newer fetch may
        // still be running.
        if (generation == m_loadGeneration) {
            m_state.isLoadingModels = false;
            publish();
        }
        Q_EMIT modelsLoaded(false);
        co_return;
    }
    if (!self) co_return;
    // Suppose chip A starts load 1 and chip B then starts load 2. If A's list arrives last, it
    // still carries 1 while the counter stands at 2, so it is dropped and B's list stays.
    if (generation != m_loadGeneration) {
        // False therefore means either that the load failed or that a newer one overtook it.
        Q_EMIT modelsLoaded(false);
        co_return;
    }
    // All three lists are replaced although a load fills at most one of them, so no models of the
    // previous provider remain.
    m_state.serverModels = server;
    m_state.cloudModels = cloud;
    m_state.localModels = local;
    // The check takes no arguments and works from the state itself, so the new lists must already
    // be stored, and publishing has to wait until it has run.
    m_state.validateSelectedModel();
    m_state.isLoadingModels = false;
    publish();
    Q_EMIT modelsLoaded(true);
}

// ---- Texts ----

QString ChatSettingsDialogModel::truncate(const QString &text)
{
    // Length is counted in UTF-16 units: 40 pass unchanged, while 41 become the first 40 plus
    // three dots.
    return text.size() > 40 ? text.left(40) + QStringLiteral("...") : text;
}

QString ChatSettingsDialogModel::stripEmoji(const QString &text)
{
    // Besides flags, pictographs, symbols and dingbats, the set holds the zero-width joiner and
    // the variation selectors, which would otherwise stay behind unseen once their emoji are gone.
    static const QRegularExpression emoji(QStringLiteral(
        "[\\x{1F1E6}-\\x{1F1FF}\\x{1F300}-\\x{1F5FF}\\x{1F600}-\\x{1F64F}\\x{1F680}-\\x{1F6FF}\\x{1F700}-\\x{1F77F}"
        "\\x{1F780}-\\x{1F7FF}\\x{1F800}-\\x{1F8FF}\\x{1F900}-\\x{1F9FF}\\x{1FA00}-\\x{1FAFF}\\x{2600}-\\x{26FF}"
        "\\x{2700}-\\x{27BF}\\x{200D}\\x{FE0E}\\x{FE0F}]+"));
    static const QRegularExpression spaces(QStringLiteral("\\s{2,}"));
    QString out = text;
    // The order matters: removing an emoji from between two words leaves two spaces, which the
    // next step folds into one, and trimming then clears the ends.
    out.remove(emoji);
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

QString ChatSettingsDialogModel::contextLabel(qint64 tokens)
{
    if (tokens < 1024) return QString::number(tokens);
    // Rounds to the nearest K, with halves going up: 4096 gives 4K, 1536 gives 2K and 1500 gives
    // 1K.
    return QString::number(static_cast<qint64>(std::floor(static_cast<double>(tokens) / 1024.0 + 0.5))) +
           QStringLiteral("K");
}

QString ChatSettingsDialogModel::twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

QString ChatSettingsDialogModel::globalModelLabel(const AppSettings &global)
{
    const bool onDevice = ProviderKinds::isOnDevice(ProviderKinds::fromName(global.activeProviderKind));
    // Because emoji are stripped before the test for empty, an id made only of emoji also reads as
    // none selected.
    const QString value =
        stripEmoji((onDevice ? global.selectedLocalModelId : global.selectedModel).value_or(QString()));
    return value.isEmpty() ? chatSettingsText("noneSelected") : value;
}

// ---- View ----

QVariantList ChatSettingsDialogModel::providerChips() const
{
    QVariantList chips;
    const std::optional<QString> &selected = m_state.selectedProviderId;
    auto chip = [&chips](const QString &id, const QString &label, const QString &icon, bool isSelected) {
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("label"), label},
                                 {QStringLiteral("icon"), icon},
                                 {QStringLiteral("selected"), isSelected}});
    };
    const bool remote = m_context.global.isRemoteActive;
    // With a remote host active, its visible backends take the place of the single LM Studio chip.
    if (remote && m_settings) {
        const QString via = m_settings->remoteHost().remoteTransportLabel();
        for (const QString &kind : m_settings->remoteHost().visibleRemoteBackends()) {
            const QString label = ProviderKinds::fromName(kind) == ProviderKind::parvelDesktop
                                      ? RemoteHostBackends::displayName(kind)
                                      : RemoteHostBackends::displayName(kind) + QStringLiteral(" via ") + via;
            // LM Studio's chip has an empty id here as well, matching a state without a provider;
            // selectProvider() turns that id back into no value.
            const bool isLm = ProviderKinds::fromName(kind) == ProviderKind::lmStudio;
            chip(isLm ? QString() : kind, label, RemoteHostBackends::iconFor(kind),
                 isLm ? !selected : selected == kind);
        }
    } else {
        chip(QString(), QStringLiteral("LM Studio"), QStringLiteral("computer"), !selected);
    }
    chip(QString::fromLatin1(ChatSettingsState::kOnDevice), chatSettingsText("onDeviceProviderLabel"),
         QStringLiteral("phone_iphone"), m_state.isOnDeviceProvider());
    for (const CloudApiProvider &p : m_context.providers) {
        const bool local = CloudApiTypes::isFreeLocalServer(p.type);
        if (remote && local) continue;
        chip(p.id, stripEmoji(CloudApiTypes::displayName(p.type)),
             local ? QStringLiteral("dns") : QStringLiteral("cloud"), selected == p.id);
    }
    return chips;
}

QVariantList ChatSettingsDialogModel::modelEntries() const
{
    QVariantList rows;
    // With no model chosen this is empty, so no row with a real id is marked as selected.
    const QString chosen = m_state.selectedModel.value_or(QString());
    auto row = [&rows, &chosen](const QString &id, const QString &title, const QString &subtitle) {
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("selected"), id == chosen}});
    };
    const std::optional<QString> &provider = m_state.selectedProviderId;
    if (m_state.isOnDeviceProvider()) {
        for (const LocalModelEntry &e : m_state.localModels)
            row(e.info.id, stripEmoji(e.info.displayName),
                e.info.engine == LocalEngine::mlx ? QStringLiteral("MLX · On device")
                                                  : QStringLiteral("GGUF · On device"));
    } else if (!provider || ProviderKinds::fromName(*provider) == ProviderKind::parvelDesktop ||
               RemoteHostBackends::isLlmKind(*provider)) {
        for (const LMStudioModel &m : m_state.serverModels) {
            // The fetched server list is stored unfiltered, so embedding models have to be skipped
            // here.
            if (m.isEmbedding()) continue;
            const QString name = m.displayName().isEmpty() ? m.id : m.displayName();
            // Only the title is shortened to the part after the last slash; the row keeps the full
            // id, which selectModel() stores.
            row(m.id, stripEmoji(LMStudioModel::friendlyLabel(name).section(u'/', -1)),
                m.state == u"loaded" ? chatSettingsText("loaded") : QString());
        }
    } else {
        // An id such as "vendor/model-a" shows "model-a" as its title and the full id below;
        // without a slash the subtitle stays empty.
        for (const QString &id : m_state.cloudModels)
            row(id, stripEmoji(id.section(u'/', -1)), id.contains(u'/') ? stripEmoji(id) : QString());
    }
    return rows;
}

QVariantList ChatSettingsDialogModel::personas() const
{
    QVariantList out;
    const AppSettings &g = m_context.global;
    if (!g.savedSystemPrompts) return out;
    for (const SystemPrompt &p : *g.savedSystemPrompts) {
        const std::optional<QString> avatar =
            p.avatarPath ? ImagePickerHelper::resolveImagePathSync(*p.avatarPath) : std::nullopt;
        const QString initial = p.name.isEmpty() ? QStringLiteral("?") : p.name.left(1).toUpper();
        // Padding to eight digits keeps a small alpha in place: 0x0F112233 gives "#0f112233". The
        // cast maps a negative stored number to the same 32 bits.
        const QString color =
            p.color ? QStringLiteral("#%1").arg(static_cast<quint32>(*p.color), 8, 16, QLatin1Char('0')) : QString();
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("name"), p.name},
                               {QStringLiteral("initial"), initial},
                               {QStringLiteral("color"), color},
                               {QStringLiteral("avatar"), avatar ? QUrl::fromLocalFile(*avatar).toString() : QString()},
                               {QStringLiteral("selected"), m_state.selectedPromptId == p.id}});
    }
    return out;
}

// Builds the whole view anew on each call, so no field can keep a value from an earlier state, and
// emits changed() even if nothing differs.
void ChatSettingsDialogModel::publish()
{
    const ChatSettingsState &s = m_state;
    const AppSettings &g = m_context.global;
    ChatSettingsView v;
    v.isGroupChat = s.isGroupChat;
    v.overrideModel = s.overrideModel;
    v.overrideSystemPrompt = s.overrideSystemPrompt;
    v.overrideTemperature = s.overrideTemperature;
    v.overrideMaxTokens = s.overrideMaxTokens;
    v.overrideTopP = s.overrideTopP;
    v.overrideTopK = s.overrideTopK;
    v.overrideMinP = s.overrideMinP;
    v.overrideRepeatPenalty = s.overrideRepeatPenalty;
    v.overrideContextLength = s.overrideContextLength;
    v.overrideMemory = s.overrideMemory;
    v.overrideToolUse = s.overrideToolUse;
    v.systemPromptMode = s.systemPromptMode;
    v.promptText = s.promptText;
    v.userName = s.userName;
    v.temperature = s.temperature;
    // QML numbers are doubles, which hold whole numbers exactly up to 2^53; the texts below are
    // made from the original integers.
    v.maxTokens = static_cast<double>(s.maxTokens);
    v.topP = s.topP;
    v.topK = static_cast<double>(s.topK);
    v.minP = s.minP;
    v.repeatPenalty = s.repeatPenalty;
    v.contextLength = static_cast<double>(s.contextLength);
    v.temperatureText = twoDecimals(s.temperature);
    v.maxTokensText = QString::number(s.maxTokens);
    v.topPText = twoDecimals(s.topP);
    v.topKText = QString::number(s.topK);
    v.minPText = twoDecimals(s.minP);
    v.repeatPenaltyText = twoDecimals(s.repeatPenalty);
    v.contextLengthText = contextLabel(s.contextLength);
    v.enableWebSearch = s.enableWebSearch;
    v.turnMode = s.turnMode;
    v.autonomousMode = s.autonomousMode;
    v.parallelStreaming = s.parallelStreaming;
    v.autoLoadUnload = s.autoLoadUnload;
    v.respondToUserOnly = s.respondToUserOnly;
    v.isLoadingModels = s.isLoadingModels;
    // With the override off the chat follows the global model, so an unavailable selection here
    // needs no warning.
    v.modelUnavailable = s.modelUnavailable && s.overrideModel;

    // Sections and their global lines.
    const bool onDeviceGlobal = ProviderKinds::isOnDevice(ProviderKinds::fromName(g.activeProviderKind));
    const int memoryCount = static_cast<int>(MemoryService::instance().items().size());
    v.showModelSection = !s.isGroupChat;
    // Only while a search can run (a SearXNG address or the cloud's search), as
    // the Tools page and the request have it.
    v.showWebSearch = g.enableWebSearch && ToolService::webSearchHasSource(g.searxngUrl);
    // A missing experience level doesn't count as beginner, so the sampling controls are shown.
    v.showSampling = g.aiExperienceLevel.value_or(QString()) != u"beginner";
    v.showMinPAndContext = !onDeviceGlobal;
    // Nothing to switch off for this chat while memory is off for every chat.
    v.showMemory = memoryCount > 0 && MemoryService::instance().isEnabled();
    v.globalModel = chatSettingsGlobal(globalModelLabel(g));
    // No app-wide prompt is said in words: a pair of empty quotes read as a fault.
    v.globalPrompt = s.isGroupChat                        ? QStringLiteral("Shared scene/context for every participant")
                     : g.systemPrompt.trimmed().isEmpty() ? chatSettingsGlobal(chatSettingsText("noPromptSet"))
                                                          : chatSettingsGlobal(u'"' + truncate(g.systemPrompt) + u'"');
    v.globalTemperature = chatSettingsGlobal(twoDecimals(g.temperature));
    v.globalMaxTokens = chatSettingsGlobal(QString::number(g.maxTokens));
    v.globalTopP = chatSettingsGlobal(twoDecimals(g.topP));
    v.globalTopK = chatSettingsGlobal(QString::number(g.topK));
    v.globalMinP = chatSettingsGlobal(twoDecimals(g.minP));
    v.globalRepeatPenalty = chatSettingsGlobal(twoDecimals(g.repeatPenalty));
    v.globalContextLength =
        chatSettingsGlobal(g.loadContextLength ? QString::number(*g.loadContextLength) : chatSettingsText("auto"));
    v.memorySubtitle = AppLocalizations::instance().plural(QStringLiteral("memoriesActiveCount"), memoryCount);

    // Provider and model.
    v.providerChips = providerChips();
    v.modelEntries = modelEntries();
    v.emptyModelsText = s.isOnDeviceProvider()
                            ? QStringLiteral("No on-device models ready. Download one in Local Models.")
                        : !s.selectedProviderId ? QStringLiteral("No models found. Check LM Studio connection.")
                                                : QStringLiteral("No models found for this provider. Check API key.");

    // Personas.
    const QVariantList personaList = personas();
    // Looked up by id and not taken from promptText, which may have been edited since the persona
    // was picked.
    QString personaContent;
    if (g.savedSystemPrompts && s.selectedPromptId) {
        for (const SystemPrompt &p : *g.savedSystemPrompts)
            if (p.id == *s.selectedPromptId) personaContent = p.content;
    }
    const auto count = static_cast<int>(personaList.size());
    v.personas = personaList;
    // Four personas to a row, rounded up and held between 1 and 3: 5 give (5 + 3) / 4 = 2 rows and
    // none still gives 1. With 13 the sum says 4, so the rows stay at 3 and scrolling is switched
    // on.
    v.personaRows = std::clamp((count + 3) / 4, 1, 3);
    v.personaScrolls = count > 12;
    v.selectedPersonaContent = personaContent;

    // Web search and reasoning.
    v.webSearchSubtitle =
        s.enableWebSearch ? chatSettingsGlobal(chatSettingsText("on")) : chatSettingsText("webSearchOffForThisChat");
    const ChatReasoningGate gate = reasoningGate(s);
    // Any value but "off" counts as on, and the global line then shows that value itself.
    const bool globalReasoning = g.reasoning != u"off";
    const QString globalReasoningText = globalReasoning ? g.reasoning : chatSettingsText("off");
    const bool differs = gate.canControl && s.reasoningEnabled != globalReasoning;
    QString reasoningSubtitle;
    // The order of the cases matters: the last two are reached only when the model can be
    // controlled and the chat differs from the global setting.
    if (!gate.canControl) {
        reasoningSubtitle = chatSettingsText("reasoningNotExposedChatHint");
    } else if (!differs) {
        reasoningSubtitle = chatSettingsGlobal(globalReasoningText);
    } else if (s.reasoningEnabled) {
        reasoningSubtitle = chatSettingsText("on") + QStringLiteral(" · ") + chatSettingsText("reasoningDescOn");
    } else {
        reasoningSubtitle = chatSettingsText("webSearchOffForThisChat");
    }
    v.showReasoning = gate.offered;
    v.reasoningCanControl = gate.canControl;
    v.reasoningEnabled = s.reasoningEnabled;
    v.reasoningDiffers = differs;
    v.reasoningSubtitle = reasoningSubtitle;

    // Tool calling.
    const bool tools = toolsSupported();
    v.toolsSupported = tools;
    v.toolGlobalLine = tools ? chatSettingsGlobal(chatSettingsText(g.enableToolUse ? "on" : "off"))
                             : QStringLiteral("Selected model doesn’t support tool calling");
    // Only the view shows the switch as off; the state keeps the chat's choice, which appears
    // again once tools are supported.
    v.enableToolUse = tools && s.enableToolUse;
    v.toolTitle = !tools            ? QStringLiteral("Unavailable for this model")
                  : s.enableToolUse ? chatSettingsText("enabled")
                                    : chatSettingsText("disabled");
    v.toolSubtitle = !tools            ? QStringLiteral("Switch to a tools-capable model to enable.")
                     : s.enableToolUse ? chatSettingsText("aiCanUseTools")
                                       : QStringLiteral("Tools disabled for this chat");

    // Group chat.
    v.turnModeDescription =
        s.turnMode == u"roundRobin" ? QStringLiteral("Every participant replies to each of your messages, in order.")
        : s.turnMode == u"random"
            ? QStringLiteral("One AI is chosen at random each turn.")
            : QStringLiteral("Only @mentioned participants reply. If no one is mentioned, everyone replies.");
    // The view is in place before the signal goes out, because directly connected listeners read
    // it while changed() is being emitted.
    m_view = v;
    Q_EMIT changed();
}
