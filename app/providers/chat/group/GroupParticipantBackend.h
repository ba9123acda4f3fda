#pragma once

#include "models/CloudApiProvider.h"
#include "models/GroupChatParticipant.h"
#include "models/LocalModelSpec.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Which back-end a group participant talks to: one fixed precedence over its
// stored kind, its persona's kind, its cloud provider and its model id; the
// repair of stored participants whose kind is missing or unknown; and the
// one-line set-up messages for participants on local back-ends. Stateless.
class GroupParticipantBackend
{
public:
    GroupParticipantBackend() = delete;

    using ModelTest = std::function<bool(const QString &modelId)>;
    using EngineOf = std::function<std::optional<LocalEngine>(const QString &modelId)>;

    static const QStringList &knownKinds();
    static bool isKnown(const std::optional<QString> &kind);
    // The catalogue entry of the id, else a ready downloaded model's.
    static std::optional<LocalModelSpec> localCatalogueModel(const QString &modelId);
    static bool isLocalGgufId(const QString &modelId);
    static bool isLocalMlxId(const QString &modelId);
    // The kind a cloud provider record of this type serves.
    static QString kindOfCloudType(CloudApiType type);

    // First match wins: stored, persona, cloud, the model id, the active kind, "lmStudio".
    // `localModelOf` answers the on-device test (the catalogue and the downloads by default).
    static QString resolve(const std::optional<QString> &cloudKind, const std::optional<QString> &activeKind,
                           const ModelTest &lmStudioHasModel, const QString &modelId,
                           const std::optional<QString> &personaKind, const std::optional<QString> &storedKind,
                           const std::function<std::optional<LocalModelSpec>(const QString &)> &localModelOf = {});

    // The provider the participant names, of any type; none when it is gone.
    static std::optional<CloudApiProvider> findCloudProvider(const GroupChatParticipant &participant,
                                                             const QList<CloudApiProvider> &providers);

    // Every participant with its resolved kind; `changed` tells whether any differs.
    static QList<GroupChatParticipant> healKinds(const QList<GroupChatParticipant> &participants,
                                                 const std::function<QString(const GroupChatParticipant &)> &resolver,
                                                 bool *changed);

    // "Name: message" for a participant the set-up cannot start with, or none.
    static std::optional<QString> configError(std::optional<bool> appleIntelligenceAvailable, const QString &name,
                                              const ModelTest &homeHasModel, const QString &kind,
                                              const ModelTest &lmStudioHasModel, const QString &modelId,
                                              const EngineOf &engineOf);
};
