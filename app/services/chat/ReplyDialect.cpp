#include "services/chat/ReplyDialect.h"

#include "models/CloudApiType.h"

namespace ReplyDialects
{

ReplyDialect forProvider(const std::optional<CloudApiProvider> &provider)
{
    if (!provider) return ReplyDialect::unconfigured;
    return CloudApiTypes::usesNativeChatApi(provider->type) ? ReplyDialect::ollama : ReplyDialect::openAiCompatible;
}

ReplyDialect forChat(std::optional<ProviderKind> kind, const std::optional<CloudApiProvider> &provider)
{
    if (ProviderKinds::needsNoServer(kind)) return ReplyDialect::onDevice;
    if (ProviderKinds::isCloudProviderKind(kind)) return forProvider(provider);
    if (kind == ProviderKind::parvelDesktop) return ReplyDialect::homeHost;
    if (kind == ProviderKind::lmStudio) return ReplyDialect::lmStudioV1;
    return ReplyDialect::unconfigured;
}

} // namespace ReplyDialects
