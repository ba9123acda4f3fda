/*
 * Holds the facts that differ between API types: stored and shown names, addresses, paths,
 * headers, model suggestions and small capability tests. The functions are stateless lookups, and
 * fromName runs name() backwards over all(). A request address is a base URL followed by a path
 * from here, so those two have to fit together. Questions about kinds are passed on to
 * ProviderKinds.
 */
#include "models/CloudApiType.h"

#include "utils/HostedServices.h"

using namespace Qt::StringLiterals;

namespace CloudApiTypes
{

// fromName searches only this list, so a type left out here has a name but cannot be read back
// from stored text.
QList<CloudApiType> all()
{
    return {CloudApiType::openai, CloudApiType::openRouter,       CloudApiType::mistral, CloudApiType::deepSeek,
            CloudApiType::gemini, CloudApiType::openaiCompatible, CloudApiType::zAi,     CloudApiType::vercelAiGateway,
            CloudApiType::omlx,   CloudApiType::ollama,           CloudApiType::jan,     CloudApiType::unsloth};
}

// CloudApiProvider::toMap stores these texts. Changing one makes fromMap read older entries as
// openaiCompatible.
QString name(CloudApiType type)
{
    switch (type) {
    case CloudApiType::openai:
        return u"openai"_s;
    case CloudApiType::openRouter:
        return u"openRouter"_s;
    case CloudApiType::mistral:
        return u"mistral"_s;
    case CloudApiType::deepSeek:
        return u"deepSeek"_s;
    case CloudApiType::gemini:
        return u"gemini"_s;
    case CloudApiType::openaiCompatible:
        return u"openaiCompatible"_s;
    case CloudApiType::zAi:
        return u"zAi"_s;
    case CloudApiType::vercelAiGateway:
        return u"vercelAiGateway"_s;
    case CloudApiType::omlx:
        return u"omlx"_s;
    case CloudApiType::ollama:
        return u"ollama"_s;
    case CloudApiType::jan:
        return u"jan"_s;
    case CloudApiType::unsloth:
        return u"unsloth"_s;
    }
    // Reached only by a value that no case names. Without a default case, compilers can warn when
    // an enumerator is not handled.
    return {};
}

std::optional<CloudApiType> fromName(const QString &text)
{
    for (CloudApiType t : all()) {
        if (name(t) == text) {
            return t;
        }
    }
    return std::nullopt;
}

// Gives, for example, "CloudApiType.zAi", a form that fromName does not accept.
QString toString(CloudApiType type)
{
    return u"CloudApiType."_s + name(type);
}

QString displayName(CloudApiType type)
{
    switch (type) {
    case CloudApiType::openai:
        return u"OpenAI"_s;
    case CloudApiType::openRouter:
        return u"OpenRouter"_s;
    case CloudApiType::mistral:
        return u"Mistral"_s;
    case CloudApiType::deepSeek:
        return u"DeepSeek"_s;
    case CloudApiType::gemini:
        return u"Google AI Studio"_s;
    case CloudApiType::openaiCompatible:
        return u"A.I Compatible API"_s;
    case CloudApiType::zAi:
        return u"Z.AI"_s;
    case CloudApiType::vercelAiGateway:
        return u"Vercel AI Gateway"_s;
    case CloudApiType::omlx:
        return u"oMLX"_s;
    case CloudApiType::ollama:
        return u"Ollama"_s;
    case CloudApiType::jan:
        return u"JAN AI"_s;
    case CloudApiType::unsloth:
        return u"Unsloth"_s;
    }
    return {};
}

QString defaultBaseUrl(CloudApiType type)
{
    switch (type) {
    case CloudApiType::openai:
        return u"https://"_s + HostedServices::openAiApiHost();
    case CloudApiType::openRouter:
        return HostedServices::openRouterBaseUrl();
    case CloudApiType::mistral:
        return HostedServices::mistralBaseUrl();
    case CloudApiType::deepSeek:
        return HostedServices::deepSeekBaseUrl();
    case CloudApiType::gemini:
        return HostedServices::geminiBaseUrl();
    case CloudApiType::openaiCompatible:
        // A generic server has no known address, so the provider's baseUrl has to supply one.
        return {};
    case CloudApiType::zAi:
        return HostedServices::zAiBaseUrl();
    case CloudApiType::vercelAiGateway:
        return HostedServices::vercelAiGatewayBaseUrl();
    case CloudApiType::omlx:
        return u"http://localhost:8000"_s;
    case CloudApiType::ollama:
        return u"http://localhost:11434"_s;
    case CloudApiType::jan:
        return u"http://localhost:1337"_s;
    case CloudApiType::unsloth:
        return u"http://localhost:8888"_s;
    }
    return {};
}

// The start of the path matters beyond the request: CloudApiProvider::effectiveBaseUrl tests it
// for "/v1/", which Gemini's "/v1beta/" does not match. Z.AI's path has no version, so any version
// must be part of its base URL.
QString chatPath(CloudApiType type)
{
    switch (type) {
    case CloudApiType::gemini:
        return u"/v1beta/openai/chat/completions"_s;
    case CloudApiType::zAi:
        return u"/chat/completions"_s;
    default:
        return u"/v1/chat/completions"_s;
    }
}

// Keeps the same prefix as chatPath for each type, because both follow the same base URL.
QString modelsPath(CloudApiType type)
{
    switch (type) {
    case CloudApiType::gemini:
        return u"/v1beta/openai/models"_s;
    case CloudApiType::zAi:
        return u"/models"_s;
    default:
        return u"/v1/models"_s;
    }
}

bool supportsRepeatPenalty(CloudApiType type)
{
    switch (type) {
    case CloudApiType::openai:
    case CloudApiType::mistral:
    case CloudApiType::deepSeek:
    case CloudApiType::gemini:
    case CloudApiType::zAi:
        return false;
    // A type not listed above counts as supporting it, so a new type that rejects the setting
    // needs its own case.
    default:
        return true;
    }
}

ProviderKind providerKind(CloudApiType type)
{
    return ProviderKinds::forCloudType(type);
}

bool isFreeLocalServer(CloudApiType type)
{
    // Asks by kind, so this and isFreeLocalKind share one rule in ProviderKinds.
    return ProviderKinds::isLocalOpenAiServer(ProviderKinds::forCloudType(type));
}

HttpHeaders extraHeaders(CloudApiType type)
{
    if (type == CloudApiType::openRouter) {
        // OpenRouter uses these two headers to tell which app a request came from.
        return HttpHeaders{{u"HTTP-Referer"_s, HostedServices::productWebsite()}, {u"X-Title"_s, u"Parvel"_s}};
    }
    return {};
}

// chatPath still gives the OpenAI-style path for Ollama, so ask here before relying on it.
bool usesNativeChatApi(CloudApiType type)
{
    return type == CloudApiType::ollama;
}

QStringList suggestedModels(CloudApiType type)
{
    switch (type) {
    case CloudApiType::openai:
        return {u"gpt-5.6"_s,      u"gpt-5.4"_s, u"gpt-5-mini"_s,  u"gpt-5-nano"_s, u"gpt-4.1"_s,
                u"gpt-4.1-mini"_s, u"gpt-4o"_s,  u"gpt-4o-mini"_s, u"o4-mini"_s,    u"o3-mini"_s};
    case CloudApiType::openRouter:
        // Gateway ids carry the vendor in front of the model, as in "openai/gpt-4o".
        return {u"openai/gpt-5.6"_s, u"openai/gpt-4o"_s, u"anthropic/claude-sonnet-4"_s, u"google/gemini-2.5-flash"_s,
                u"meta-llama/llama-3.3-70b-instruct"_s};
    case CloudApiType::mistral:
        return {u"mistral-large-latest"_s, u"mistral-medium-latest"_s, u"mistral-small-latest"_s, u"codestral-latest"_s,
                u"pixtral-large-latest"_s};
    case CloudApiType::deepSeek:
        return {u"deepseek-chat"_s, u"deepseek-reasoner"_s};
    case CloudApiType::gemini:
        return {u"gemini-2.5-flash"_s, u"gemini-2.5-pro"_s, u"gemini-2.0-flash"_s};
    case CloudApiType::zAi:
        return {u"glm-5.2"_s, u"glm-4.6"_s, u"glm-4.5"_s, u"glm-4.5-air"_s};
    case CloudApiType::vercelAiGateway:
        return {u"openai/gpt-5.6"_s, u"anthropic/claude-sonnet-4"_s, u"google/gemini-2.5-flash"_s};
    case CloudApiType::ollama:
        return {u"llama3.2"_s, u"qwen2.5"_s, u"gemma3"_s, u"deepseek-r1"_s, u"mistral"_s, u"llava"_s};
    // The generic type, oMLX, Jan and Unsloth have no fixed suggestions, so callers must handle an
    // empty list.
    default:
        return {};
    }
}

bool isFreeLocalKind(const QString &kind)
{
    return ProviderKinds::isLocalOpenAiServer(ProviderKinds::fromName(kind));
}

// Goes from text to kind to type; the result is optional and must be checked before use.
std::optional<CloudApiType> forProviderKind(const QString &kind)
{
    return ProviderKinds::localServerType(ProviderKinds::fromName(kind));
}

bool warnBeforeRemoving(CloudApiType type)
{
    // Tests only the type it is given, so openaiCompatible gives false whatever its address.
    return type == CloudApiType::openai;
}

} // namespace CloudApiTypes
