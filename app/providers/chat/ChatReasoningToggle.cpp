#include "providers/chat/ChatReasoningToggle.h"

#include "models/AppSettings.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "utils/ModelNameTraits.h"

#include <nlohmann/json.hpp>

namespace
{

bool toggleIsOnDevice(const QString &kind)
{
    return kind == QLatin1String("onDeviceGguf") || kind == QLatin1String("onDeviceMlx");
}

QString toggleModelBase(const QString &id)
{
    return id.section(QLatin1Char('/'), -1);
}

// The local OpenAI-style server kind a provider type stands for, else "cloud".
QString kindOfType(CloudApiType type)
{
    switch (type) {
    case CloudApiType::ollama:
        return QStringLiteral("ollama");
    case CloudApiType::omlx:
        return QStringLiteral("omlx");
    case CloudApiType::jan:
        return QStringLiteral("jan");
    case CloudApiType::unsloth:
        return QStringLiteral("unsloth");
    default:
        return QStringLiteral("cloud");
    }
}

} // namespace

QString ChatReasoningToggle::modelIdFor(const AppSettings &settings)
{
    if (toggleIsOnDevice(settings.activeProviderKind)) return settings.selectedLocalModelId.value_or(QString());
    return settings.selectedModel.value_or(QString());
}

bool ChatReasoningToggle::canControl(const std::optional<QString> &cloudProviderId, const AppSettings &settings)
{
    const QString &kind = settings.activeProviderKind;
    if (toggleIsOnDevice(kind) || kind == QLatin1String("appleIntelligence") ||
        kind == QLatin1String("parvelDesktop") || kind == QLatin1String("cloud") ||
        CloudApiTypes::isFreeLocalKind(kind) || (cloudProviderId && !cloudProviderId->isEmpty())) {
        return true;
    }
    const QString model = modelIdFor(settings);
    return model.isEmpty() || ReasoningSupportService::instance().exposesReasoningApiSync(model);
}

bool ChatReasoningToggle::shouldShow(const QList<LMStudioModel> &models, const std::optional<QString> &cloudProviderId,
                                     const ModelResolver &resolver, const AppSettings &settings,
                                     const Providers &providers)
{
    const QString &kind = settings.activeProviderKind;
    if (kind == QLatin1String("onDeviceMlx") || kind == QLatin1String("appleIntelligence")) return false;
    const QString model = modelIdFor(settings);
    if (model.isEmpty()) return false;
    if (kind == QLatin1String("onDeviceGguf")) return modelLooksLikeReasoning(model, models, resolver);
    if (kind == QLatin1String("unsloth")) return true;
    if (kind == QLatin1String("parvelDesktop") || CloudApiTypes::isFreeLocalKind(kind)) {
        return modelLooksLikeReasoning(model, models, resolver);
    }
    if (const std::optional<CloudApiProvider> provider = _cloudProvider(cloudProviderId, settings, providers)) {
        const std::optional<CloudApiType> type = effectiveChatApiType(provider->type, provider->effectiveBaseUrl());
        if (type && !requestTypeSupportsThinkingUi(*type)) return false;
        return modelLooksLikeReasoning(model, models, resolver);
    }
    if ((kind == QLatin1String("lmStudio") || kind.isEmpty()) &&
        ReasoningSupportService::instance().allowedOptionsSync(model)) {
        return true;
    }
    return modelLooksLikeReasoning(model, models, resolver);
}

nlohmann::ordered_json ChatReasoningToggle::applyToChatSettings(const nlohmann::ordered_json &chatSettings,
                                                                bool canControl, bool value, bool globalDefault)
{
    nlohmann::ordered_json copy = chatSettings.is_object() ? chatSettings : nlohmann::ordered_json::object();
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
    if (requestTypeSupportsNativeThink(type)) return true;
    return type == CloudApiType::openai || type == CloudApiType::openRouter || type == CloudApiType::deepSeek ||
           type == CloudApiType::zAi || type == CloudApiType::vercelAiGateway;
}

bool ChatReasoningToggle::modelLooksLikeReasoning(const QString &modelId, const QList<LMStudioModel> &models,
                                                  const ModelResolver &resolver)
{
    std::optional<LMStudioModel> listed;
    if (resolver) {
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
            if (p.id == *cloudProviderId) return p;
        }
    }
    const QString &kind = settings.activeProviderKind;
    if (kind != QLatin1String("cloud") && !CloudApiTypes::isFreeLocalKind(kind)) return std::nullopt;
    if (providers.active && kindOfType(providers.active->type) == kind) return providers.active;
    for (const CloudApiProvider &p : providers.providers) {
        if (kindOfType(p.type) == kind) return p;
    }
    return std::nullopt;
}
