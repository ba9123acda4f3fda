/*
 * Translates between a chat's JSON map and the fields a settings dialog edits, in both directions.
 * Loading sets an override flag when the chat holds a readable value and takes the global value
 * otherwise; building writes the key back while the flag is on and removes it when off, so the
 * chat follows the global settings again. Provider choice hangs on selectedProviderId, which is
 * unset for LM Studio and otherwise holds the on-device marker, a provider kind name or a
 * configured provider's id, so the order of the branches that read it matters. The model lists are
 * only read here and must be filled before MLX detection or model validation can give a useful
 * answer.
 */
#include "screens/chatsettings/ChatSettingsState.h"

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "remote/RemoteHostBackends.h"

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

// The first provider with the id decides. A local OpenAI-style server answers with its own kind
// name; every other type, and an id that is not in the list, answers "cloud".
QString ChatSettingsState::cloudKindOf(const QString &providerId, const QList<CloudApiProvider> &providers)
{
    for (const CloudApiProvider &p : providers) {
        if (p.id != providerId) continue;
        const ProviderKind kind = CloudApiTypes::providerKind(p.type);
        return ProviderKinds::isLocalOpenAiServer(kind) ? ProviderKinds::name(kind) : QStringLiteral("cloud");
    }
    return QStringLiteral("cloud");
}

// Looks the chosen model up in localModels, so the answer is false while that list is empty or
// lacks the model. Callers then settle on "onDeviceGguf".
bool ChatSettingsState::selectedLocalIsMlx() const
{
    for (const LocalModelEntry &e : localModels)
        if (selectedModel && e.info.id == *selectedModel) return e.info.engine == LocalEngine::mlx;
    return false;
}

// The order inside matters: the group flag picks how the prompt is read, and the provider must be
// settled before the model fallback. The model lists and modelUnavailable are left as they were.
void ChatSettingsState::load(const json &chat, const ChatSettingsContext &context)
{
    const AppSettings &g = context.global;
    isGroupChat = K::isTrue(chat, K::isGroupChat);
    const std::optional<QString> model = K::stringValue(chat, K::model);
    overrideModel = model.has_value();
    overrideTemperature = K::numberValue(chat, K::temperature).has_value();

    const QString globalPrompt = g.systemPrompt;
    if (isGroupChat) {
        const QString scenario = K::nonEmptyString(chat, K::scenario, true).value_or(QString());
        const QString old = K::nonEmptyString(chat, K::systemPrompt, true).value_or(QString());
        // An old group prompt equal to the trimmed global one is no override. With a global prompt
        // of "Be brief. " and a stored "Be brief.", the override stays off and the text is empty.
        const bool oldCounts = !old.isEmpty() && old != globalPrompt.trimmed();
        overrideSystemPrompt = !scenario.isEmpty() || oldCounts;
        systemPromptMode = QStringLiteral("custom");
        selectedPromptId.reset();
        // The scenario wins over the older systemPrompt key when the group chat has both.
        promptText = !scenario.isEmpty() ? scenario : (oldCounts ? old : QString());
    } else {
        const std::optional<QString> promptId = K::stringValue(chat, K::systemPromptId);
        const std::optional<QString> prompt = K::stringValue(chat, K::systemPrompt);
        overrideSystemPrompt = promptId || prompt;
        if (promptId) {
            systemPromptMode = QStringLiteral("saved");
            selectedPromptId = promptId;
            // The chat keeps a copy of the saved prompt's text beside its id; the global prompt
            // fills in when only the id is stored.
            promptText = prompt.value_or(globalPrompt);
        } else if (prompt) {
            systemPromptMode = QStringLiteral("custom");
            promptText = *prompt;
        } else {
            promptText = globalPrompt;
        }
    }

    overrideMaxTokens = K::intValue(chat, K::maxTokens).has_value();
    overrideTopP = K::numberValue(chat, K::topP).has_value();
    overrideTopK = K::intValue(chat, K::topK).has_value();
    overrideMinP = K::numberValue(chat, K::minP).has_value();
    overrideRepeatPenalty = K::numberValue(chat, K::repeatPenalty).has_value();
    overrideContextLength = K::intValue(chat, K::contextLength).has_value();
    // Only a stored false switches memory off; true (or anything else) is memory on.
    overrideMemory = K::boolValue(chat, K::memoryEnabled) == false;
    overrideToolUse = K::boolValue(chat, K::enableToolUse).has_value();

    if (overrideModel) {
        const QString kind = K::stringValue(chat, K::providerKind).value_or(QString());
        const std::optional<QString> cloudId = K::nonEmptyString(chat, K::cloudProviderId);
        if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) {
            selectedProviderId = QString::fromLatin1(kOnDevice);
        } else if (ProviderKinds::fromName(kind) == ProviderKind::lmStudio) {
            selectedProviderId.reset();
        } else if (ProviderKinds::fromName(kind) == ProviderKind::parvelDesktop) {
            selectedProviderId = kind;
        } else if (ProviderKinds::isLocalOpenAiServer(ProviderKinds::fromName(kind))) {
            // Without an active remote host the stored id names the exact configured server. With
            // one, or with no id, the kind name itself becomes the selection.
            selectedProviderId = (!g.isRemoteActive && cloudId) ? *cloudId : kind;
        } else if (ProviderKinds::fromName(kind) == ProviderKind::cloud || cloudId) {
            // Also catches a chat that has a provider id but no kind handled above.
            selectedProviderId = cloudId;
        } else {
            selectedProviderId.reset();
        }
    } else {
        const QString kind = g.activeProviderKind;
        if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) {
            selectedProviderId = QString::fromLatin1(kOnDevice);
        } else if (ProviderKinds::fromName(kind) == ProviderKind::parvelDesktop) {
            // LM Studio is excluded because it is represented by an unset selection, which the
            // last branch produces.
            selectedProviderId = kind;
        } else if (g.isRemoteActive && RemoteHostBackends::isLlmKind(kind) &&
                   ProviderKinds::fromName(kind) != ProviderKind::lmStudio) {
            selectedProviderId = kind;
        } else if (ProviderKinds::isCloudProviderKind(ProviderKinds::fromName(kind))) {
            selectedProviderId = context.resolvedCloudProviderId;
        } else {
            selectedProviderId.reset();
        }
    }
    if (model) {
        selectedModel = model;
    } else {
        // Depends on selectedProviderId being set just above: on-device and server models have
        // separate global choices.
        selectedModel = isOnDeviceProvider() ? g.selectedLocalModelId : g.selectedModel;
    }

    temperature = K::numberValue(chat, K::temperature).value_or(g.temperature);
    maxTokens = K::intValue(chat, K::maxTokens).value_or(g.maxTokens);
    topP = K::numberValue(chat, K::topP).value_or(g.topP);
    topK = K::intValue(chat, K::topK).value_or(g.topK);
    minP = K::numberValue(chat, K::minP).value_or(g.minP);
    repeatPenalty = K::numberValue(chat, K::repeatPenalty).value_or(g.repeatPenalty);
    // Three steps of fallback: with no value in the chat, a global loadContextLength of 8192 beats
    // a contextWindow of 4096, which counts only when the former is unset.
    contextLength = K::intValue(chat, K::contextLength).value_or(g.loadContextLength.value_or(g.contextWindow));
    enableToolUse = K::boolValue(chat, K::enableToolUse).value_or(g.enableToolUse);
    enableWebSearch = K::boolValue(chat, K::enableWebSearch).value_or(g.enableWebSearch);
    const auto reasoningIt = chat.is_object() ? chat.find(std::string(K::reasoningEnabled)) : chat.end();
    // A key stored as null means on, whatever the global setting says. A missing key follows the
    // global setting instead.
    if (chat.is_object() && reasoningIt != chat.end() && reasoningIt->is_null()) {
        reasoningEnabled = true;
    } else {
        reasoningEnabled = K::boolValue(chat, K::reasoningEnabled).value_or(g.reasoning != u"off");
    }

    const QString mode = K::stringValue(chat, K::turnMode).value_or(QString());
    // Any other text, including a missing key, becomes "roundRobin", so turnMode holds one of
    // three known values after loading.
    turnMode = (mode == u"manual" || mode == u"random") ? mode : QStringLiteral("roundRobin");
    autonomousMode = K::isTrue(chat, K::autonomousMode);
    parallelStreaming = K::isTrue(chat, K::parallelStreaming);
    autoLoadUnload = K::isTrue(chat, K::autoLoadUnload);
    respondToUserOnly = K::isTrue(chat, K::respondToUserOnly);
    userName = K::stringValue(chat, K::userName).value_or(QString());
}

// Kind names must be recognised before cloudKindOf() is reached, since that takes a provider id
// and would answer "cloud" for a name it cannot find.
QString ChatSettingsState::effectiveProviderKind(const ChatSettingsContext &context) const
{
    if (!overrideModel) return context.global.activeProviderKind;
    if (isOnDeviceProvider())
        return selectedLocalIsMlx() ? QStringLiteral("onDeviceMlx") : QStringLiteral("onDeviceGguf");
    if (!selectedProviderId) return QStringLiteral("lmStudio");
    if (ProviderKinds::fromName(*selectedProviderId) == ProviderKind::parvelDesktop) return *selectedProviderId;
    if (RemoteHostBackends::isLlmKind(*selectedProviderId)) return *selectedProviderId;
    return cloudKindOf(*selectedProviderId, context.providers);
}

// Returns an empty string when neither the chat nor the global settings name a model. For
// on-device, the local choice is tried before the general one.
QString ChatSettingsState::effectiveModelId(const AppSettings &global) const
{
    if (overrideModel && selectedModel) return *selectedModel;
    if (isOnDeviceProvider()) return global.selectedLocalModelId.value_or(global.selectedModel.value_or(QString()));
    return global.selectedModel.value_or(QString());
}

// LM Studio gives none as well, because its selection is unset. The result can be a kind name
// instead of a configured id, as selectedProviderId carries both.
std::optional<QString> ChatSettingsState::reasoningChatCloudProviderId() const
{
    if (isOnDeviceProvider() ||
        (selectedProviderId && ProviderKinds::fromName(*selectedProviderId) == ProviderKind::parvelDesktop))
        return std::nullopt;
    return selectedProviderId;
}

// Works on a copy of the global settings with just the model and provider kind replaced, so the
// context stays unchanged.
AppSettings ChatSettingsState::reasoningGateSettings(const ChatSettingsContext &context) const
{
    AppSettings gate = context.global;
    gate.selectedModel = effectiveModelId(context.global);
    gate.activeProviderKind = effectiveProviderKind(context);
    return gate;
}

// Web search and reasoning have no override flag; setting them to the global values is what resets
// them. The group options, user name and model lists are not touched.
void ChatSettingsState::clearAllOverrides(const ChatSettingsContext &context)
{
    const AppSettings &g = context.global;
    overrideModel = overrideSystemPrompt = overrideTemperature = overrideMaxTokens = overrideTopP = overrideTopK =
        overrideMinP = overrideRepeatPenalty = overrideContextLength = overrideMemory = overrideToolUse = false;
    systemPromptMode = QStringLiteral("saved");
    selectedPromptId.reset();
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(g.activeProviderKind))) {
        selectedProviderId = QString::fromLatin1(kOnDevice);
        selectedModel = g.selectedLocalModelId;
    } else if (ProviderKinds::isCloudProviderKind(ProviderKinds::fromName(g.activeProviderKind))) {
        selectedProviderId = context.resolvedCloudProviderId;
        selectedModel = g.selectedModel;
    } else {
        selectedProviderId.reset();
        selectedModel = g.selectedModel;
    }
    modelUnavailable = false;
    promptText = g.systemPrompt;
    temperature = g.temperature;
    maxTokens = g.maxTokens;
    topP = g.topP;
    topK = g.topK;
    minP = g.minP;
    repeatPenalty = g.repeatPenalty;
    contextLength = g.loadContextLength.value_or(g.contextWindow);
    enableToolUse = g.enableToolUse;
    enableWebSearch = g.enableWebSearch;
    reasoningEnabled = g.reasoning != u"off";
}

// Starts from a copy of the chat's map so that unrelated keys survive; a chat that is not an
// object starts as an empty one.
json ChatSettingsState::buildSettingsOverrides(const json &chat, const ChatSettingsContext &context,
                                               const ChatReasoningGate &reasoning) const
{
    const AppSettings &g = context.global;
    json m = chat.is_object() ? chat : json::object();
    auto put = [&m](std::string_view key, json value) { m[std::string(key)] = std::move(value); };
    // Erasing a key that is absent does nothing, so callers need not check first.
    auto drop = [&m](std::string_view key) { m.erase(std::string(key)); };
    auto str = [](const QString &text) { return json(text.toStdString()); };

    // The three model keys stand or fall together. An override switched on without a chosen model
    // counts as off.
    if (!overrideModel || !selectedModel) {
        drop(K::model);
        drop(K::cloudProviderId);
        drop(K::providerKind);
    } else {
        put(K::model, str(*selectedModel));
        if (isOnDeviceProvider()) {
            put(K::providerKind, selectedLocalIsMlx() ? "onDeviceMlx" : "onDeviceGguf");
            drop(K::cloudProviderId);
        } else if ((selectedProviderId &&
                    ProviderKinds::fromName(*selectedProviderId) == ProviderKind::parvelDesktop)) {
            put(K::providerKind, "parvelDesktop");
            drop(K::cloudProviderId);
        } else if (!selectedProviderId) {
            put(K::providerKind, "lmStudio");
            drop(K::cloudProviderId);
        } else if (ProviderKinds::isLocalOpenAiServer(ProviderKinds::fromName(*selectedProviderId))) {
            put(K::providerKind, str(*selectedProviderId));
            // A kind name is tied to the first configured provider of that kind: if the second and
            // third entries both match, the second one's id is stored.
            std::optional<QString> first;
            for (const CloudApiProvider &p : context.providers) {
                if (CloudApiTypes::providerKind(p.type) == ProviderKinds::fromName(*selectedProviderId)) {
                    first = p.id;
                    break;
                }
            }
            if (first) {
                put(K::cloudProviderId, str(*first));
            } else {
                // A leftover id would otherwise be preferred over the kind name by load() when no
                // remote host is active.
                drop(K::cloudProviderId);
            }
        } else {
            put(K::cloudProviderId, str(*selectedProviderId));
            put(K::providerKind, str(cloudKindOf(*selectedProviderId, context.providers)));
        }
    }

    if (isGroupChat) {
        // Group prompts are stored trimmed under scenario, and the two systemPrompt keys go. An
        // old prompt that load() accepted thus moves to scenario on the next build. Blank text
        // removes the key.
        const QString scenario = promptText.trimmed();
        if (overrideSystemPrompt && !scenario.isEmpty()) {
            put(K::scenario, str(scenario));
        } else {
            drop(K::scenario);
        }
        drop(K::systemPrompt);
        drop(K::systemPromptId);
        const QString name = userName.trimmed();
        if (!name.isEmpty()) {
            put(K::userName, str(name));
        } else {
            drop(K::userName);
        }
    } else if (overrideSystemPrompt) {
        if (systemPromptMode == u"saved" && selectedPromptId) {
            put(K::systemPromptId, str(*selectedPromptId));
            // Refreshes the copied text from the saved list. If the id is no longer there, the
            // systemPrompt already in the chat's map stays.
            if (g.savedSystemPrompts) {
                for (const SystemPrompt &p : *g.savedSystemPrompts) {
                    if (p.id == *selectedPromptId) {
                        put(K::systemPrompt, str(p.content));
                        break;
                    }
                }
            }
        } else {
            // Unlike a group scenario, this text is stored untrimmed, and even when empty.
            put(K::systemPrompt, str(promptText));
            drop(K::systemPromptId);
        }
    } else {
        drop(K::systemPrompt);
        drop(K::systemPromptId);
    }

    auto number = [&](bool on, std::string_view key, double value) {
        if (on) {
            put(key, value);
        } else {
            drop(key);
        }
    };
    // Kept apart from number() so that whole values stay JSON integers: a topK of 40 is written as
    // 40, not 40.0.
    auto integer = [&](bool on, std::string_view key, qint64 value) {
        if (on) {
            put(key, value);
        } else {
            drop(key);
        }
    };
    number(overrideTemperature, K::temperature, temperature);
    integer(overrideMaxTokens, K::maxTokens, maxTokens);
    number(overrideTopP, K::topP, topP);
    integer(overrideTopK, K::topK, topK);
    // This override means memory is off, so false is the one value written.
    if (overrideMemory) {
        put(K::memoryEnabled, false);
    } else {
        drop(K::memoryEnabled);
    }
    number(overrideMinP, K::minP, minP);
    number(overrideRepeatPenalty, K::repeatPenalty, repeatPenalty);
    integer(overrideContextLength, K::contextLength, contextLength);
    if (overrideToolUse) {
        put(K::enableToolUse, enableToolUse);
    } else {
        drop(K::enableToolUse);
    }
    // Only a switch-off against an enabled global setting is stored. While the global setting is
    // off, the key stays as the chat had it.
    if (g.enableWebSearch) {
        if (enableWebSearch) {
            drop(K::enableWebSearch);
        } else {
            put(K::enableWebSearch, false);
        }
    }
    const bool globalReasoning = g.reasoning != u"off";
    // Stored only as a difference the user can control: with the global value "off", switching on
    // writes true, and switching back removes the key. Any global value but "off" counts as on.
    if (reasoning.offered && reasoning.canControl && reasoningEnabled != globalReasoning) {
        put(K::reasoningEnabled, reasoningEnabled);
    } else {
        drop(K::reasoningEnabled);
    }
    // These are written for groups even at their defaults.
    if (isGroupChat) {
        put(K::turnMode, str(turnMode));
        put(K::autonomousMode, autonomousMode);
        put(K::parallelStreaming, parallelStreaming);
        put(K::autoLoadUnload, autoLoadUnload);
        put(K::respondToUserOnly, respondToUserOnly);
    }
    return m;
}

// Run it after the list for the selected provider is filled: an empty list marks any overriding
// model as unavailable. Without an override there is nothing to check, and the mark is cleared.
void ChatSettingsState::validateSelectedModel()
{
    if (!overrideModel || !selectedModel) {
        modelUnavailable = false;
        return;
    }
    bool found = false;
    if (isOnDeviceProvider()) {
        // Each kind of provider is checked against its own list: localModels on-device,
        // serverModels for LM Studio, the desktop host and remote LLM kinds, and cloudModels for
        // whatever remains.
        for (const LocalModelEntry &e : localModels)
            found = found || e.info.id == *selectedModel;
    } else if (!selectedProviderId || ProviderKinds::fromName(*selectedProviderId) == ProviderKind::parvelDesktop ||
               RemoteHostBackends::isLlmKind(*selectedProviderId)) {
        for (const LMStudioModel &m : serverModels)
            found = found || m.id == *selectedModel;
    } else {
        found = cloudModels.contains(*selectedModel);
    }
    modelUnavailable = !found;
}
