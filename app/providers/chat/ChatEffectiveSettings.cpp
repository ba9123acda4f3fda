// Effective settings: the global settings overlaid with the model's preset, the
// persona's parameters, the chat's own overrides, the transcripts, the cloud
// routing and the persona's expression labels.
#include "providers/chat/ChatEffectiveSettings.h"

#include "providers/chat/ChatRules.h"
#include "providers/chat/OpenChat.h"

#include "models/CloudApiProvider.h"
#include "models/HttpHeaders.h"
#include "models/ParamPresetKey.h"
#include "models/ParamPresetResolver.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "utils/ExpressionTags.h"
#include "utils/JsonSupport.h"

#include <QVariantMap>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{

// The chat's provider kind; absent, empty or mistyped means the settings' own.
QString chatProviderKind(const json &chat, const AppSettings &settings)
{
    return K::nonEmptyString(chat, K::providerKind).value_or(settings.activeProviderKind);
}

// The sampler overrides in the form the parameter layering reads; only values
// of the right type pass (a mistyped value from an import is ignored).
QVariantMap samplerOverrides(const json &chat)
{
    // Each key ends in one of three states: absent adds no entry, null adds an empty QVariant, and
    // a readable value adds that value. A chat holding a numeric temperature, a null topP and a
    // text minP yields two entries, with minP left out as if it had never been set.
    QVariantMap out;
    auto number = [&](std::string_view key) {
        if (!K::containsKey(chat, key)) return;
        const QString name = QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
        if (const std::optional<double> v = K::numberValue(chat, key)) {
            out.insert(name, *v);
        } else if (chat.find(std::string(key))->is_null()) {
            out.insert(name, QVariant()); // present with null: keeps the current value
        }
    };
    // The same three states for whole numbers. The value goes in as a qint64, so the map keeps
    // counts such as maxTokens apart from the doubles that number() stores.
    auto integer = [&](std::string_view key) {
        if (!K::containsKey(chat, key)) return;
        const QString name = QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
        if (const std::optional<qint64> v = K::intValue(chat, key)) {
            out.insert(name, *v);
        } else if (chat.find(std::string(key))->is_null()) {
            out.insert(name, QVariant());
        }
    };
    number(K::temperature);
    integer(K::maxTokens);
    number(K::topP);
    integer(K::topK);
    number(K::minP);
    number(K::repeatPenalty);
    // The one boolean is handled by hand, since both lambdas above read numbers. It follows the
    // same rule: a boolean passes, null becomes an empty entry, and another type is dropped.
    if (K::containsKey(chat, K::reasoningEnabled)) {
        const json &v = *chat.find(std::string(K::reasoningEnabled));
        if (v.is_boolean()) {
            out.insert(QStringLiteral("reasoningEnabled"), v.get<bool>());
        } else if (v.is_null()) {
            out.insert(QStringLiteral("reasoningEnabled"), QVariant());
        }
    }
    return out;
}

} // namespace

// Kinds that are never sent through a cloud provider by kind or by the active choice.
// applyCloudRouting and resolveCloudProvider both ask this, so a change here moves both.
bool ChatRules::isNonRoutedKind(const QString &kind)
{
    const std::optional<ProviderKind> known = ProviderKinds::fromName(kind);
    return ProviderKinds::usesLmStudioHttp(known) || ProviderKinds::needsNoServer(known);
}

// The result shares the open chat's reference and copies both sources, but reads the given
// conversation. Passing nullopt still sets m_fixed, so the layers then see no chat at all and do
// not fall back to the open one.
ChatEffectiveSettings ChatEffectiveSettings::forChat(std::optional<ChatConversation> conversation) const
{
    ChatEffectiveSettings layers(m_open, m_transcripts, m_cloudProviders);
    layers.m_fixed = std::make_shared<const std::optional<ChatConversation>>(std::move(conversation));
    return layers;
}

// The test is on the pointer, not on the optional it holds, which is what keeps a fixed "no chat"
// apart from "use the open chat". The returned reference points into one of the two, so don't hold
// it across a change of the open chat.
const std::optional<ChatConversation> &ChatEffectiveSettings::conversation() const
{
    return m_fixed ? *m_fixed : m_open.conversation();
}

// Without a conversation the lookups run on an empty object, so the callers need no separate path
// for a missing chat.
const json &ChatEffectiveSettings::chatSettings() const
{
    return conversation() ? conversation()->settings.json() : Json::emptyObject();
}

// Returns a copy of the first prompt with this id; a later duplicate is not reached. An empty id
// or no saved list gives nullopt.
std::optional<SystemPrompt> ChatEffectiveSettings::systemPromptById(const AppSettings &settings, const QString &id)
{
    if (id.isEmpty() || !settings.savedSystemPrompts) return std::nullopt;
    for (const SystemPrompt &p : *settings.savedSystemPrompts) {
        if (p.id == id) return p;
    }
    return std::nullopt;
}

// The labels come last because their instruction is worked into the system prompt, which must
// already be settled by base().
AppSettings ChatEffectiveSettings::apply(const AppSettings &global) const
{
    return withExpressionLabels(base(global), global);
}

// Runs layers 1 to 6, each on the result of the one before, so a later layer wins where two set
// the same field. The persona is looked up in the global settings, not in the layered copy.
AppSettings ChatEffectiveSettings::base(const AppSettings &global) const
{
    const json &chat = chatSettings();

    // Layers 1 to 3: preset, persona parameters, chat sampler overrides.
    AppSettings settings = withParamPresets(global, chat);

    // Layer 4: identity and tool overrides, only when the chat sets one of them.
    bool overrides = false;
    // One identity key is enough to open the block below. A chat that holds just other keys skips
    // it and keeps the persona and model chosen globally.
    if (conversation() && !chat.empty()) {
        for (std::string_view key : K::identityOverrideKeys()) {
            if (K::containsKey(chat, key)) {
                overrides = true;
                break;
            }
        }
    }
    if (overrides) {
        std::optional<QString> systemPrompt = settings.systemPrompt;
        std::optional<QString> personaId = settings.selectedSystemPromptId;
        std::optional<SystemPrompt> persona;
        // The persona's saved text wins over text stored in the chat, and the stored text is the
        // fallback when the id finds no saved prompt. With id "p9" not in the list and the stored
        // text "Be brief", the prompt becomes "Be brief" while "p9" stays the selected id.
        if (K::containsKey(chat, K::systemPromptId)) {
            personaId = K::stringValue(chat, K::systemPromptId);
            if (personaId) persona = systemPromptById(global, *personaId);
            if (persona) {
                systemPrompt = persona->content;
            } else if (const std::optional<QString> own = K::stringValue(chat, K::systemPrompt)) {
                systemPrompt = own;
            }
        } else if (K::containsKey(chat, K::systemPrompt)) {
            // Text without a persona id means the chat wrote its own prompt, so the globally
            // selected persona is dropped with it. If the text can't be read as a string, the
            // prompt stays as it was.
            if (const std::optional<QString> own = K::stringValue(chat, K::systemPrompt)) systemPrompt = own;
            personaId.reset();
        }
        settings.systemPrompt = systemPrompt.value_or(settings.systemPrompt);
        settings.selectedSystemPromptId = personaId;

        // Set just when the chat's own id was found. A persona selected globally does not bring
        // its workflow or seed in here.
        if (persona) {
            // A persona's workflow path wins; else its workflow JSON without a path.
            const QString path = persona->comfyUiWorkflowPath.value_or(QString());
            const QString workflow = persona->comfyUiWorkflowJson.value_or(QString());
            if (!path.trimmed().isEmpty()) {
                settings.comfyUiWorkflowPath = path;
            } else if (!workflow.trimmed().isEmpty()) {
                settings.comfyUiWorkflowJson = workflow;
                // A path left over from the global settings would otherwise stand beside the
                // persona's JSON.
                settings.comfyUiWorkflowPath.reset();
            }
            if (persona->imageGenSeed) settings.imageGenSeed = *persona->imageGenSeed;
        }

        // Uses the same rules as the preset lookup, so the preset is chosen for the provider kind
        // and model the turn ends up with. Three fields are taken over; the rest of the copy is
        // discarded.
        const AppSettings identity = identitySettingsForPresets(settings, chat);
        settings.activeProviderKind = identity.activeProviderKind;
        settings.selectedModel = identity.selectedModel;
        settings.selectedLocalModelId = identity.selectedLocalModelId;

        // Each test asks whether the chat has a value, not whether it is true, so a stored false
        // turns off a tool that is on globally.
        if (auto v = K::boolValue(chat, K::enableToolUse)) settings.enableToolUse = *v;
        if (auto v = K::boolValue(chat, K::enableWebSearch)) settings.enableWebSearch = *v;
        if (auto v = K::boolValue(chat, K::preferSearxng)) settings.preferSearxng = *v;
        if (auto v = K::boolValue(chat, K::enableCodeSandbox)) settings.enableCodeSandbox = *v;
        if (auto labels = K::stringListValue(chat, K::activeMcpServerLabels)) settings.activeMcpServerLabels = labels;
        // The list replaces the enabled flags instead of adding to them: with servers a, b and c
        // and the names ["b"], a and c go off and b goes on. A key whose value is not a readable
        // list counts as empty and turns them all off.
        if (K::containsKey(chat, K::activeIntegratedNames) && settings.integratedMcps) {
            const QStringList names = K::stringListValue(chat, K::activeIntegratedNames).value_or(QStringList());
            QList<IntegratedMcpConfig> configs = *settings.integratedMcps;
            for (IntegratedMcpConfig &c : configs)
                c.enabled = names.contains(c.name);
            settings.integratedMcps = configs;
        }
    }

    // Layer 5: the transcripts of the chat.
    if (m_transcripts) settings = m_transcripts(settings, chat);
    // Layer 6: cloud routing.
    return applyCloudRouting(settings);
}

// The kind is set before the model because it decides which field takes the model:
// selectedLocalModelId for an on-device kind, selectedModel otherwise. The other field keeps its
// earlier value.
AppSettings ChatEffectiveSettings::identitySettingsForPresets(const AppSettings &settings, const json &chat) const
{
    AppSettings identity = settings;
    identity.activeProviderKind = chatProviderKind(chat, settings);
    if (const std::optional<QString> model = K::stringValue(chat, K::model)) {
        if (ProviderKinds::isOnDevice(identity.providerKind())) {
            identity.selectedLocalModelId = model;
        } else {
            identity.selectedModel = model;
        }
    }
    return identity;
}

// The chat's own provider id is used as it stands, without looking it up in the configured list.
// Otherwise the id comes from the provider that routing would pick, and other kinds have none.
std::optional<QString> ChatEffectiveSettings::presetCloudProviderId(const AppSettings &settings, const json &chat) const
{
    if (!ProviderKinds::isCloudProviderKind(settings.providerKind())) return std::nullopt;
    if (const std::optional<QString> id = K::nonEmptyString(chat, K::cloudProviderId, true)) return id;
    if (const std::optional<CloudApiProvider> provider = resolveCloudProvider(settings)) return provider->id;
    return std::nullopt;
}

// A chat with its own prompt text and no persona id has left the global persona, so that persona's
// parameters must not apply either.
std::optional<SystemPrompt> ChatEffectiveSettings::personaForParamOverlay(const AppSettings &settings,
                                                                          const json &chat) const
{
    if (K::containsKey(chat, K::systemPrompt) && !K::containsKey(chat, K::systemPromptId)) return std::nullopt;
    const QString id =
        K::nonEmptyString(chat, K::systemPromptId).value_or(settings.selectedSystemPromptId.value_or(QString()));
    return systemPromptById(settings, id);
}

// Routing is done on a copy just to find the preset key. The overlay goes onto the unrouted
// settings, so no provider address or token slips in before layer 6.
AppSettings ChatEffectiveSettings::withParamPresets(const AppSettings &settings, const json &chat) const
{
    const AppSettings routed = applyCloudRouting(identitySettingsForPresets(settings, chat));
    const std::optional<QString> presetKey = ParamPresetKey::fromSettings(routed, presetCloudProviderId(routed, chat));
    return ParamPresetResolver::overlay(settings, presetKey, personaForParamOverlay(settings, chat),
                                        samplerOverrides(chat));
}

AppSettings ChatEffectiveSettings::applyCloudRouting(const AppSettings &settings) const
{
    const json &chat = chatSettings();
    // Reads the kind from the chat first, so the result is right even for settings that don't
    // carry the chat's identity overrides yet.
    const QString kind = chatProviderKind(chat, settings);
    if (ChatRules::isNonRoutedKind(kind)) return settings;
    const std::optional<CloudApiProvider> provider = resolveCloudProvider(settings);
    if (!provider) return settings;
    return patchForCloudProvider(settings, *provider);
}

std::optional<CloudApiProvider> ChatEffectiveSettings::resolveCloudProvider(const AppSettings &settings) const
{
    const ChatCloudProviders cloud = m_cloudProviders ? m_cloudProviders() : ChatCloudProviders{};
    const json &chat = chatSettings();
    // The chat's own provider comes before the kind check and is taken whether or not it is
    // enabled. An id that matches no configured provider falls through to the choices below.
    if (const std::optional<QString> id = K::nonEmptyString(chat, K::cloudProviderId)) {
        for (const CloudApiProvider &p : cloud.providers) {
            if (p.id == *id) return p;
        }
    }
    if (ChatRules::isNonRoutedKind(settings.activeProviderKind)) return std::nullopt;
    // The active provider is taken without comparing its kind with the settings';
    // patchForCloudProvider then sets the kind to the provider's own.
    if (cloud.active && cloud.active->isEnabled) return cloud.active;
    return ChatRules::resolveCloudProviderByKind(settings.activeProviderKind, cloud.providers);
}

std::optional<CloudApiProvider> ChatRules::resolveCloudProviderByKind(const QString &kind,
                                                                      const QList<CloudApiProvider> &providers)
{
    return CloudApiProvider::firstServing(ProviderKinds::fromName(kind), providers);
}

AppSettings ChatEffectiveSettings::patchForCloudProvider(const AppSettings &settings,
                                                         const CloudApiProvider &provider) const
{
    const json &chat = chatSettings();
    // Having the key is what counts here, whatever its value.
    return patchForCloudProvider(settings, provider, K::containsKey(chat, K::model));
}

// Whatever described the previous server is replaced or cleared, so its token and headers are not
// sent to the provider's address.
AppSettings ChatEffectiveSettings::patchForCloudProvider(const AppSettings &settings, const CloudApiProvider &provider,
                                                         bool chatHasModel)
{
    AppSettings out = settings;
    out.activeProviderKind = ProviderKinds::name(CloudApiTypes::providerKind(provider.type));
    out.serverUrl = provider.effectiveBaseUrl();
    const QString key = provider.apiKey.trimmed();
    // A key of blanks trims to nothing and clears the token instead of leaving the old one.
    out.apiToken = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    // Headers need the switch on and at least one entry; otherwise the earlier ones are removed
    // and the flag goes off with them.
    if (provider.customHeadersEnabled && provider.customHeaders && !provider.customHeaders->isEmpty()) {
        out.customRequestHeaders = provider.customHeaders->toTextMap();
        out.customHeadersEnabled = true;
    } else {
        out.customRequestHeaders.reset();
        out.customHeadersEnabled = false;
    }
    out.cfAccessClientId.reset();
    out.cfAccessClientSecret.reset();
    // The chat's own model (already put into the settings) survives routing.
    if (!chatHasModel) {
        // A provider without a model of its own leaves the settings' model standing.
        if (provider.selectedModel && !provider.selectedModel->isEmpty()) out.selectedModel = provider.selectedModel;
    }
    return out;
}

// The sprites are read from the global settings' saved persona, while the labels and the
// instruction go into the layered settings. No id, an unknown id or the mode "off" all lead to an
// empty label list.
AppSettings ChatEffectiveSettings::withExpressionLabels(const AppSettings &settings, const AppSettings &global,
                                                        const std::optional<QString> &personaId) const
{
    const std::optional<QString> id = personaId ? personaId : settings.selectedSystemPromptId;
    std::optional<SystemPrompt> persona;
    if (global.expressionSpriteMode != QLatin1String("off") && id) persona = systemPromptById(global, *id);
    const QStringList labels =
        persona ? ExpressionTags::expressionLabelsForSprites(persona->expressionSprites) : QStringList();
    if (labels.isEmpty()) {
        // Labels from an earlier persona must not outlive it, so they are cleared here; the copy
        // is skipped when there are none. The prompt is left alone.
        if (!settings.expressionLabels) return settings;
        AppSettings out = settings;
        out.expressionLabels.reset();
        return out;
    }
    AppSettings out = settings;
    out.expressionLabels = labels;
    out.systemPrompt = ExpressionTags::applyExpressionInstructionToSystem(settings.systemPrompt, labels);
    return out;
}
