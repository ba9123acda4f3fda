#include "models/ProviderKind.h"

#include "models/CloudApiType.h"

using namespace Qt::StringLiterals;

namespace ProviderKinds
{

QList<ProviderKind> all()
{
    return {ProviderKind::lmStudio,         ProviderKind::parvelDesktop, ProviderKind::cloud,
            ProviderKind::ollama,           ProviderKind::omlx,          ProviderKind::jan,
            ProviderKind::unsloth,          ProviderKind::onDeviceGguf,  ProviderKind::onDeviceMlx,
            ProviderKind::appleIntelligence};
}

QString name(ProviderKind kind)
{
    switch (kind) {
    case ProviderKind::lmStudio:
        return u"lmStudio"_s;
    case ProviderKind::parvelDesktop:
        return u"parvelDesktop"_s;
    case ProviderKind::cloud:
        return u"cloud"_s;
    case ProviderKind::ollama:
        return u"ollama"_s;
    case ProviderKind::omlx:
        return u"omlx"_s;
    case ProviderKind::jan:
        return u"jan"_s;
    case ProviderKind::unsloth:
        return u"unsloth"_s;
    case ProviderKind::onDeviceGguf:
        return u"onDeviceGguf"_s;
    case ProviderKind::onDeviceMlx:
        return u"onDeviceMlx"_s;
    case ProviderKind::appleIntelligence:
        return u"appleIntelligence"_s;
    }
    return {};
}

std::optional<ProviderKind> fromName(QStringView text)
{
    for (ProviderKind kind : all()) {
        if (name(kind) == text) return kind;
    }
    return std::nullopt;
}

bool isOnDevice(std::optional<ProviderKind> kind)
{
    return kind == ProviderKind::onDeviceGguf || kind == ProviderKind::onDeviceMlx;
}

bool needsNoServer(std::optional<ProviderKind> kind)
{
    return isOnDevice(kind) || kind == ProviderKind::appleIntelligence;
}

bool isNetwork(std::optional<ProviderKind> kind)
{
    return !needsNoServer(kind);
}

bool isLocalOpenAiServer(std::optional<ProviderKind> kind)
{
    return localServerType(kind).has_value();
}

bool isCloudProviderKind(std::optional<ProviderKind> kind)
{
    return kind == ProviderKind::cloud || isLocalOpenAiServer(kind);
}

bool usesLmStudioHttp(std::optional<ProviderKind> kind)
{
    return kind == ProviderKind::lmStudio || kind == ProviderKind::parvelDesktop;
}

bool isRemoteChatBackend(std::optional<ProviderKind> kind)
{
    return kind && remoteChatBackends().contains(*kind);
}

QList<ProviderKind> remoteChatBackends()
{
    return {ProviderKind::parvelDesktop, ProviderKind::lmStudio, ProviderKind::ollama,
            ProviderKind::omlx,          ProviderKind::jan,      ProviderKind::unsloth};
}

std::optional<CloudApiType> localServerType(std::optional<ProviderKind> kind)
{
    if (!kind) return std::nullopt;
    switch (*kind) {
    case ProviderKind::ollama:
        return CloudApiType::ollama;
    case ProviderKind::omlx:
        return CloudApiType::omlx;
    case ProviderKind::jan:
        return CloudApiType::jan;
    case ProviderKind::unsloth:
        return CloudApiType::unsloth;
    default:
        return std::nullopt;
    }
}

ProviderKind forCloudType(CloudApiType type)
{
    switch (type) {
    case CloudApiType::omlx:
        return ProviderKind::omlx;
    case CloudApiType::ollama:
        return ProviderKind::ollama;
    case CloudApiType::jan:
        return ProviderKind::jan;
    case CloudApiType::unsloth:
        return ProviderKind::unsloth;
    default:
        return ProviderKind::cloud;
    }
}

bool isServedByType(std::optional<ProviderKind> kind, CloudApiType type)
{
    if (const std::optional<CloudApiType> local = localServerType(kind)) return type == *local;
    return kind == ProviderKind::cloud && forCloudType(type) == ProviderKind::cloud;
}

} // namespace ProviderKinds
