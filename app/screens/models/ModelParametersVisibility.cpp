/*
 * Decides which parameter rows a provider and model get, as a plain value that can be compared and
 * handed to QML. resolve first reduces its inputs to a few facts, such as on-device, local family
 * and native think, and then derives each flag from them. Some flags depend on ones set earlier,
 * so the order of assignments matters. toVariantMap then copies the result out under string keys.
 */
#include "screens/models/ModelParametersVisibility.h"

#include "models/OpenAiCompatibleParams.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatReasoningToggle.h"
#include "utils/ModelNameTraits.h"

using namespace Qt::StringLiterals;

namespace
{

// An absent type gives false here; resolve adds the "no type" case itself through localOrNone.
bool paramsTypeIsLocalFamily(std::optional<CloudApiType> t)
{
    if (!t) return false;
    switch (*t) {
    case CloudApiType::openRouter:
    case CloudApiType::openaiCompatible:
    case CloudApiType::vercelAiGateway:
    case CloudApiType::omlx:
    case CloudApiType::ollama:
    case CloudApiType::jan:
    case CloudApiType::unsloth:
        return true;
    default:
        return false;
    }
}

bool paramsTypeIsEffort(std::optional<CloudApiType> t)
{
    return t && (*t == CloudApiType::openai || *t == CloudApiType::openRouter || *t == CloudApiType::deepSeek ||
                 *t == CloudApiType::zAi || *t == CloudApiType::vercelAiGateway);
}

bool paramsTypeIs(std::optional<CloudApiType> t, std::initializer_list<CloudApiType> types)
{
    if (!t) return false;
    for (const CloudApiType candidate : types)
        if (*t == candidate) return true;
    return false;
}

} // namespace

ModelParametersVisibility ModelParametersVisibility::resolve(bool isCloudKind, const std::optional<QString> &modelId,
                                                             const QString &providerKind,
                                                             std::optional<CloudApiType> cloudType)
{
    ModelParametersVisibility v;
    v.isOnDeviceGguf = ProviderKinds::fromName(providerKind) == ProviderKind::onDeviceGguf;
    v.isOnDeviceMlx = ProviderKinds::fromName(providerKind) == ProviderKind::onDeviceMlx;
    v.isCloud = isCloudKind;
    // A type passed along with a kind that is not a cloud kind is ignored, so the tests on t below
    // cannot pick up a leftover cloud type.
    const std::optional<CloudApiType> t = isCloudKind ? cloudType : std::nullopt;
    v.cloudType = t;
    const bool onDevice = v.isOnDeviceGguf || v.isOnDeviceMlx;
    // No type counts as local here, so a cloud kind whose provider is unresolved still gets top-K,
    // min-P and repeat penalty.
    const bool localOrNone = !t || paramsTypeIsLocalFamily(t);
    const bool gemini = t == CloudApiType::gemini;
    // The test of t must come first, because *t may not be read when no type is set.
    const bool nativeThink = t && ChatReasoningToggle::requestTypeSupportsNativeThink(*t);
    const QString id = modelId.value_or(QString());

    v.showTopK = !onDevice && localOrNone;
    v.showMinP = v.showTopK;
    // On-device kinds take repeat penalty but not top-K or min-P, so this cannot simply copy
    // showTopK.
    v.showRepeatPenalty = onDevice || localOrNone;
    // GGUF is the one on-device kind with a frequency penalty, while presence penalty below is off
    // for both. Comparing an empty optional with gemini gives false, so a missing type does not
    // hide these rows.
    v.showFrequencyPenalty = v.isOnDeviceGguf || (!onDevice && !gemini);
    v.showPresencePenalty = !onDevice && !gemini;
    // With isCloudKind false, GGUF shows the context length and MLX does not. Among cloud types
    // only ollama and unsloth show it, so an unresolved cloud provider hides the row.
    v.showContextLength =
        (!isCloudKind && !v.isOnDeviceMlx) || paramsTypeIs(t, {CloudApiType::ollama, CloudApiType::unsloth});
    v.showLoadOptions = !isCloudKind && !onDevice;
    v.showResizeImages =
        ProviderKinds::usesLmStudioHttp(ProviderKinds::fromName(providerKind)) || onDevice ||
        paramsTypeIs(t, {CloudApiType::omlx, CloudApiType::ollama, CloudApiType::jan, CloudApiType::unsloth});
    v.reasoningEffortLevels = isCloudKind && paramsTypeIsEffort(t);
    v.reasoningOnOffOnly =
        ProviderKinds::fromName(providerKind) == ProviderKind::parvelDesktop || (isCloudKind && nativeThink);
    // On-device is tested first, since it hides the row whatever the other flags say.
    if (onDevice)
        v.showReasoning = false;
    else if (!isCloudKind)
        v.showReasoning = true;
    else
        v.showReasoning =
            v.reasoningEffortLevels || (nativeThink && (id.isEmpty() || ModelNameTraits::looksLikeReasoningModel(id)));
    v.showVerbosity =
        isCloudKind && paramsTypeIs(t, {CloudApiType::openai, CloudApiType::openRouter, CloudApiType::vercelAiGateway});
    // The decision depends on the model name, so with an empty id the sampling rows stay visible.
    v.hideSampling = isCloudKind && !id.isEmpty() && openAiOmitsSamplingParams(id);
    return v;
}

QVariantMap ModelParametersVisibility::toVariantMap() const
{
    // The map is written out by hand, so a new flag reaches its readers only once it is added
    // here.
    return {
        {u"isOnDeviceGguf"_s, isOnDeviceGguf},
        {u"isOnDeviceMlx"_s, isOnDeviceMlx},
        {u"isCloud"_s, isCloud},
        {u"cloudType"_s, cloudType ? CloudApiTypes::displayName(*cloudType) : QString()},
        {u"showTopK"_s, showTopK},
        {u"showMinP"_s, showMinP},
        {u"showRepeatPenalty"_s, showRepeatPenalty},
        {u"showFrequencyPenalty"_s, showFrequencyPenalty},
        {u"showPresencePenalty"_s, showPresencePenalty},
        {u"showContextLength"_s, showContextLength},
        {u"showLoadOptions"_s, showLoadOptions},
        {u"showResizeImages"_s, showResizeImages},
        {u"showReasoning"_s, showReasoning},
        {u"showVerbosity"_s, showVerbosity},
        {u"hideSampling"_s, hideSampling},
        {u"reasoningEffortLevels"_s, reasoningEffortLevels},
        {u"reasoningOnOffOnly"_s, reasoningOnOffOnly},
    };
}
