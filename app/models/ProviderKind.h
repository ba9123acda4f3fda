#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

enum class CloudApiType;

// The back-end a chat talks to: the settings' `activeProviderKind`, a persona's
// default kind, a chat's own kind. Records keep the wire name as text, so a kind
// this build does not know survives a load and save unchanged; code reads it
// through `fromName` and compares enum values.
enum class ProviderKind {
    lmStudio,
    parvelDesktop,
    cloud,
    ollama,
    omlx,
    jan,
    unsloth,
    onDeviceGguf,
    onDeviceMlx,
    appleIntelligence,
};

namespace ProviderKinds
{

QList<ProviderKind> all();
// The wire name ("lmStudio", "onDeviceGguf", ...).
QString name(ProviderKind kind);
// Exact, case-sensitive match of a wire name; none for any other text.
std::optional<ProviderKind> fromName(QStringView name);

// The predicates take an optional kind so that a parsed text can be passed as it
// is; an unknown kind (none) answers false to each of them except isNetwork.

// "onDeviceGguf", "onDeviceMlx": models this app runs itself.
bool isOnDevice(std::optional<ProviderKind> kind);
// The on-device kinds and "appleIntelligence": no server behind them.
bool needsNoServer(std::optional<ProviderKind> kind);
// Every kind served over the network (unknown kinds included): not needsNoServer.
bool isNetwork(std::optional<ProviderKind> kind);
// "ollama", "omlx", "jan", "unsloth": a local server that speaks the OpenAI
// chat-completions protocol and is kept as a cloud provider record.
bool isLocalOpenAiServer(std::optional<ProviderKind> kind);
// "cloud" and the local OpenAI-style servers: served by a cloud provider record.
bool isCloudProviderKind(std::optional<ProviderKind> kind);
// The same for a stored kind name (none, or a name of no kind: no).
bool isCloudProviderKindName(const std::optional<QString> &name);
// "lmStudio", "parvelDesktop": spoken to in LM Studio's REST dialect.
bool usesLmStudioHttp(std::optional<ProviderKind> kind);
// The chat back-ends a paired host can advertise.
bool isRemoteChatBackend(std::optional<ProviderKind> kind);
// Those back-ends in their fixed order: parvelDesktop, lmStudio, ollama, omlx, jan, unsloth.
QList<ProviderKind> remoteChatBackends();

// The cloud type of a local OpenAI-style server kind; none for every other kind.
std::optional<CloudApiType> localServerType(std::optional<ProviderKind> kind);
// The kind a cloud provider record of this type serves: the local server's own
// kind, else "cloud".
ProviderKind forCloudType(CloudApiType type);
// A provider record of this type serves the kind: a local server kind takes its
// own type only, "cloud" any hosted type, every other kind none.
bool isServedByType(std::optional<ProviderKind> kind, CloudApiType type);

} // namespace ProviderKinds
