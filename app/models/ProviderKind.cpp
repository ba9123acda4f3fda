/*
 * Converts provider kinds to and from wire names, sorts them into groups and ties local server
 * kinds to cloud record types. The predicates build on one another: isNetwork negates
 * needsNoServer, which starts from isOnDevice, while isCloudProviderKind and isServedByType rest
 * on the kLocalServers table. Nothing here holds changing state, so calls may come in any order.
 */
#include "models/ProviderKind.h"

#include "models/CloudApiType.h"

using namespace Qt::StringLiterals;

namespace ProviderKinds
{

// fromName searches this list, so a kind left out here could still be written by name() but would
// read back as none.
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
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler that warns about unhandled enumerators can point out a new kind.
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
    // An empty optional compares unequal to every enumerator, so none needs no check of its own.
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

bool isCloudProviderKindName(const std::optional<QString> &name)
{
    return name && isCloudProviderKind(fromName(*name));
}

bool usesLmStudioHttp(std::optional<ProviderKind> kind)
{
    return kind == ProviderKind::lmStudio || kind == ProviderKind::parvelDesktop;
}

bool isRemoteChatBackend(std::optional<ProviderKind> kind)
{
    // The presence test must come first, since *kind on an empty optional is undefined behaviour.
    return kind && remoteChatBackends().contains(*kind);
}

QList<ProviderKind> remoteChatBackends()
{
    return {ProviderKind::parvelDesktop, ProviderKind::lmStudio, ProviderKind::ollama,
            ProviderKind::omlx,          ProviderKind::jan,      ProviderKind::unsloth};
}

namespace
{

// The one table between the two enums: each local OpenAI-style server kind and
// the cloud type its provider record has. Every other type serves "cloud".
constexpr struct {
    ProviderKind kind;
    CloudApiType type;
} kLocalServers[] = {
    {ProviderKind::ollama, CloudApiType::ollama},
    {ProviderKind::omlx, CloudApiType::omlx},
    {ProviderKind::jan, CloudApiType::jan},
    {ProviderKind::unsloth, CloudApiType::unsloth},
};

} // namespace

std::optional<CloudApiType> localServerType(std::optional<ProviderKind> kind)
{
    for (const auto &entry : kLocalServers) {
        if (kind == entry.kind) return entry.type;
    }
    return std::nullopt;
}

ProviderKind forCloudType(CloudApiType type)
{
    for (const auto &entry : kLocalServers) {
        if (type == entry.type) return entry.kind;
    }
    return ProviderKind::cloud;
}

bool isServedByType(std::optional<ProviderKind> kind, CloudApiType type)
{
    // A local kind is settled here and never reaches the cloud test: omlx with type omlx gives
    // true, omlx with type jan false.
    if (const std::optional<CloudApiType> local = localServerType(kind)) return type == *local;
    // forCloudType falls back to cloud for types without a table row, so cloud paired with type
    // ollama gives false.
    return kind == ProviderKind::cloud && forCloudType(type) == ProviderKind::cloud;
}

} // namespace ProviderKinds
