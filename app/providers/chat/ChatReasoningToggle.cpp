/*
 * Works out from the provider kind, the cloud provider's type and the model's name whether a chat
 * offers a thinking switch, and flips it. A flip goes through canToggle, which lays the chat's
 * settings over the global ones and asks canControl; toggle then builds the new chat settings with
 * applyToChatSettings and has the conversation list store them. shouldShow is a separate path that
 * ends, for many kinds, in the name matching of modelLooksLikeReasoning. Nothing is cached between
 * calls, so each answer reflects the settings and providers of that moment.
 */
#include "providers/chat/ChatReasoningToggle.h"

#include "models/AppSettings.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "utils/ModelNameTraits.h"

#include <nlohmann/json.hpp>

namespace
{

// "org/qwen" gives "qwen"; an id without a slash comes back whole.
QString toggleModelBase(const QString &id)
{
    return id.section(QLatin1Char('/'), -1);
}

} // namespace

QString ChatReasoningToggle::modelIdFor(const AppSettings &settings)
{
    if (ProviderKinds::isOnDevice(settings.providerKind())) return settings.selectedLocalModelId.value_or(QString());
    return settings.selectedModel.value_or(QString());
}

bool ChatReasoningToggle::canControl(const std::optional<QString> &cloudProviderId, const AppSettings &settings)
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    // For these kinds, and for a chat bound to a cloud provider of its own, the model is not
    // consulted. For the rest the model has to expose a reasoning setting, though an empty model
    // id also passes.
    if (ProviderKinds::needsNoServer(kind) || kind == ProviderKind::parvelDesktop ||
        ProviderKinds::isCloudProviderKind(kind) || (cloudProviderId && !cloudProviderId->isEmpty())) {
        return true;
    }
    const QString model = modelIdFor(settings);
    return model.isEmpty() || ReasoningSupportService::instance().exposesReasoningApiSync(model);
}

bool ChatReasoningToggle::shouldShow(const QList<LMStudioModel> &models, const std::optional<QString> &cloudProviderId,
                                     const ModelResolver &resolver, const AppSettings &settings,
                                     const Providers &providers)
{
    const std::optional<ProviderKind> kind = settings.providerKind();
    // The order of these tests matters: kinds that never show the switch come first, then a
    // missing model, and only then the rules that look at the name.
    if (kind == ProviderKind::onDeviceMlx || kind == ProviderKind::appleIntelligence) return false;
    const QString model = modelIdFor(settings);
    if (model.isEmpty()) return false;
    if (kind == ProviderKind::onDeviceGguf) return modelLooksLikeReasoning(model, models, resolver);
    // Shown whatever the model is called, unlike the on-device and local server kinds around it.
    if (kind == ProviderKind::unsloth) return true;
    if (kind == ProviderKind::parvelDesktop || ProviderKinds::isLocalOpenAiServer(kind)) {
        return modelLooksLikeReasoning(model, models, resolver);
    }
    if (const std::optional<CloudApiProvider> provider = _cloudProvider(cloudProviderId, settings, providers)) {
        const std::optional<CloudApiType> type = effectiveChatApiType(provider->type, provider->effectiveBaseUrl());
        // Only a known type without thinking support hides the switch. If no type could be
        // determined, the model's name decides.
        if (type && !requestTypeSupportsThinkingUi(*type)) return false;
        return modelLooksLikeReasoning(model, models, resolver);
    }
    // Options already on record for the model show the switch even if its name gives no hint. An
    // empty provider kind is treated like LM Studio here.
    if ((kind == ProviderKind::lmStudio || settings.activeProviderKind.isEmpty()) &&
        ReasoningSupportService::instance().allowedOptionsSync(model)) {
        return true;
    }
    return modelLooksLikeReasoning(model, models, resolver);
}

nlohmann::ordered_json ChatReasoningToggle::applyToChatSettings(const nlohmann::ordered_json &chatSettings,
                                                                bool canControl, bool value, bool globalDefault)
{
    // Anything but an object is replaced by an empty one, since erasing a key from another JSON
    // type throws.
    nlohmann::ordered_json copy = chatSettings.is_object() ? chatSettings : nlohmann::ordered_json::object();
    // With a global default of true, choosing false stores false, while choosing true removes the
    // key, so the chat follows later changes of the default. A chat without control loses the key
    // as well.
    if (canControl && value != globalDefault) {
        copy["reasoningEnabled"] = value;
    } else {
        copy.erase("reasoningEnabled");
    }
    return copy;
}

bool ChatReasoningToggle::requestTypeSupportsNativeThink(CloudApiType type)
{
    return type == CloudApiType::openaiCompatible || type == CloudApiType::omlx || type == CloudApiType::ollama ||
           type == CloudApiType::jan || type == CloudApiType::unsloth;
}

bool ChatReasoningToggle::requestTypeSupportsThinkingUi(CloudApiType type)
{
    // Every type with native thinking also has the thinking UI; the list below only adds to that
    // set.
    if (requestTypeSupportsNativeThink(type)) return true;
    return type == CloudApiType::openai || type == CloudApiType::openRouter || type == CloudApiType::deepSeek ||
           type == CloudApiType::zAi || type == CloudApiType::vercelAiGateway;
}

bool ChatReasoningToggle::modelLooksLikeReasoning(const QString &modelId, const QList<LMStudioModel> &models,
                                                  const ModelResolver &resolver)
{
    std::optional<LMStudioModel> listed;
    if (resolver) {
        // A resolver that throws counts as one that found nothing, and the search goes on in the
        // list.
        try {
            listed = resolver(modelId);
        } catch (...) {
            listed.reset();
        }
    }
    if (!listed) {
        for (const LMStudioModel &m : models) {
            if (m.id == modelId) {
                listed = m;
                break;
            }
        }
    }
    // Only after an exact match fails are looser ones tried, ignoring case. "Org/Qwen3" finds
    // "qwen3" by its last segment, and "my-qwen3" finds it by its ending. The first hit wins, so
    // the list's order can matter.
    if (!listed) {
        const QString t = modelId.toLower();
        const QString s = toggleModelBase(t);
        for (const LMStudioModel &m : models) {
            const QString id = m.id.toLower();
            const QString label =
                LMStudioModel::friendlyLabel(m.displayName().isEmpty() ? m.id : m.displayName()).toLower();
            if (toggleModelBase(id) == s || label == t || id.endsWith(t) || t.endsWith(toggleModelBase(id))) {
                listed = m;
                break;
            }
        }
    }
    if (listed) {
        const QString label =
            LMStudioModel::friendlyLabel(listed->displayName().isEmpty() ? listed->id : listed->displayName());
        // A listed model that gives no sign of reasoning does not settle it: the id as given is
        // still tested below.
        if (listed->isReasoningModel() || ModelNameTraits::looksLikeReasoningModel(listed->id, label)) return true;
    }
    return ModelNameTraits::looksLikeReasoningModel(modelId);
}

std::optional<CloudApiProvider> ChatReasoningToggle::_cloudProvider(const std::optional<QString> &cloudProviderId,
                                                                    const AppSettings &settings,
                                                                    const Providers &providers)
{
    if (cloudProviderId && !cloudProviderId->isEmpty()) {
        for (const CloudApiProvider &p : providers.providers) {
            // An id that matches no configured provider falls through to the search by global
            // kind.
            if (p.id == *cloudProviderId) return p;
        }
    }
    const std::optional<ProviderKind> kind = settings.providerKind();
    if (!ProviderKinds::isCloudProviderKind(kind)) return std::nullopt;
    // The active provider comes before others of the same kind; otherwise the first one in the
    // list is taken.
    if (providers.active && ProviderKinds::forCloudType(providers.active->type) == kind) return providers.active;
    for (const CloudApiProvider &p : providers.providers) {
        if (ProviderKinds::forCloudType(p.type) == kind) return p;
    }
    return std::nullopt;
}

ChatReasoningToggle::Providers ChatReasoningToggle::providers() const
{
    // Without a source the result is an empty list and no active provider.
    const ChatCloudProviders cloud = m_cloudProviders ? m_cloudProviders() : ChatCloudProviders{};
    return Providers{.providers = cloud.providers, .active = cloud.active};
}

bool ChatReasoningToggle::canToggle(const AppSettings &global) const
{
    if (!m_open.conversation()) return false;
    const std::optional<QString> providerId = ChatSettingsKeys::nonEmptyString(m_open.conversation()->settings.json(),
                                                                               ChatSettingsKeys::cloudProviderId, true);
    return canControl(providerId, m_effective.apply(global));
}

QCoro::Task<std::optional<bool>> ChatReasoningToggle::toggle(AppSettings global)
{
    if (!canToggle(global)) co_return std::nullopt;
    // The direction comes from the settings in effect for this chat, so a chat that overrides the
    // default flips its own value.
    const bool enable = m_effective.apply(global).reasoning == QLatin1String("off");
    // The default compared with is the global one without the chat's layers. If it is on and the
    // chat had switched it off, enabling again equals the default and removes the chat's key.
    const nlohmann::ordered_json updated = applyToChatSettings(m_open.conversation()->settings.json(), true, enable,
                                                               global.reasoning != QLatin1String("off"));
    co_await m_list.updateOpenChatSettings(updated);
    co_return enable;
}
