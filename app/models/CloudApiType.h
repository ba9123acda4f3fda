#pragma once

#include "models/HttpHeaders.h"
#include "models/ProviderKind.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The kinds of OpenAI-style chat API a cloud provider record can point at.
// Stored by name (`CloudApiTypes::name`), never by position.
enum class CloudApiType {
    openai,
    openRouter,
    mistral,
    deepSeek,
    gemini,
    openaiCompatible,
    zAi,
    vercelAiGateway,
    omlx,
    ollama,
    jan,
    unsloth,
};

// Everything fixed per API kind. All pure.
namespace CloudApiTypes
{

QList<CloudApiType> all();
QString name(CloudApiType type);
std::optional<CloudApiType> fromName(const QString &name);
// "CloudApiType.openai"
QString toString(CloudApiType type);

QString displayName(CloudApiType type);
QString defaultBaseUrl(CloudApiType type);
QString chatPath(CloudApiType type);
QString modelsPath(CloudApiType type);
bool supportsRepeatPenalty(CloudApiType type);
// Back-end kind of the settings: "cloud", or the local server's own kind.
ProviderKind providerKind(CloudApiType type);
bool isFreeLocalServer(CloudApiType type);
HttpHeaders extraHeaders(CloudApiType type);
bool usesNativeChatApi(CloudApiType type);
QStringList suggestedModels(CloudApiType type);

// Wire-name forms of ProviderKinds::isLocalOpenAiServer and localServerType.
bool isFreeLocalKind(const QString &providerKind);
std::optional<CloudApiType> forProviderKind(const QString &providerKind);
bool warnBeforeRemoving(CloudApiType type);

} // namespace CloudApiTypes
