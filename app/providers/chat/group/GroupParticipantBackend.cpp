/*
 * Decides which back-end kind serves a participant and checks whether its model can be used there.
 * A kind is settled from stored and supplied hints first, then from the model id, and healing
 * applies such a resolver over a whole participant list. The configuration check then takes the
 * kind as a name and answers with a ready-to-show line or nothing. Model availability comes in
 * through callbacks, while the local lookup asks the catalogue and the download service directly.
 */
#include "providers/chat/group/GroupParticipantBackend.h"

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

// The list is built once and shared by reference. resolve() skips a hint whose name is not in it,
// so a new kind has to be added here before its stored value is honoured.
const QStringList &GroupParticipantBackend::knownKinds()
{
    static const QStringList kinds = {
        QStringLiteral("lmStudio"),     QStringLiteral("parvelDesktop"),
        QStringLiteral("onDeviceGguf"), QStringLiteral("onDeviceMlx"),
        QStringLiteral("cloud"),        QStringLiteral("omlx"),
        QStringLiteral("ollama"),       QStringLiteral("jan"),
        QStringLiteral("unsloth"),      QStringLiteral("appleIntelligence"),
    };
    return kinds;
}

// Absent, empty and unlisted names all count as unknown. The comparison is case-sensitive, so
// "LMStudio" does not match "lmStudio".
bool GroupParticipantBackend::isKnown(const std::optional<QString> &kind)
{
    return kind && !kind->isEmpty() && knownKinds().contains(*kind);
}

// The built-in catalogue wins over a ready download with the same id. The second search covers
// models that are ready on this device but not in the catalogue.
std::optional<LocalModelSpec> GroupParticipantBackend::localCatalogueModel(const QString &modelId)
{
    if (modelId.isEmpty()) return std::nullopt;
    if (std::optional<LocalModelSpec> model = LocalModelCatalog::byId(modelId)) return model;
    for (const LocalModelEntry &entry : LocalModelDownloadService::instance().readyEntries())
        if (entry.info.id == modelId) return entry.info;
    return std::nullopt;
}

bool GroupParticipantBackend::isLocalGgufId(const QString &modelId)
{
    const std::optional<LocalModelSpec> model = localCatalogueModel(modelId);
    return model && model->engine == LocalEngine::fllama;
}

bool GroupParticipantBackend::isLocalMlxId(const QString &modelId)
{
    const std::optional<LocalModelSpec> model = localCatalogueModel(modelId);
    return model && model->engine == LocalEngine::mlx;
}

QString GroupParticipantBackend::kindOfCloudType(CloudApiType type)
{
    return ProviderKinds::name(ProviderKinds::forCloudType(type));
}

// The order of the checks is the precedence, and it differs from the parameter order: stored,
// persona, cloud, model id, active, then "lmStudio". With a stored "ollama" and a persona "jan",
// the result is "ollama". An unknown hint is passed over rather than returned, so the result is
// always a known kind.
QString
GroupParticipantBackend::resolve(const std::optional<QString> &cloudKind, const std::optional<QString> &activeKind,
                                 const ModelTest &lmStudioHasModel, const QString &modelId,
                                 const std::optional<QString> &personaKind, const std::optional<QString> &storedKind,
                                 const std::function<std::optional<LocalModelSpec>(const QString &)> &localModelOf)
{
    if (isKnown(storedKind)) return *storedKind;
    if (isKnown(personaKind)) return *personaKind;
    if (isKnown(cloudKind)) return *cloudKind;
    const QString trimmed = modelId.trimmed();
    if (!trimmed.isEmpty()) {
        // A supplied lookup replaces the local one entirely; when it finds nothing, the catalogue
        // is not tried as well. A local match is tested before LM Studio, so an id present in both
        // places resolves to the on-device kind.
        const std::optional<LocalModelSpec> model = localModelOf ? localModelOf(trimmed) : localCatalogueModel(trimmed);
        if (model && model->engine == LocalEngine::mlx) return QStringLiteral("onDeviceMlx");
        if (model && model->engine == LocalEngine::fllama) return QStringLiteral("onDeviceGguf");
        if (lmStudioHasModel && lmStudioHasModel(trimmed)) return QStringLiteral("lmStudio");
    }
    if (isKnown(activeKind)) return *activeKind;
    return QStringLiteral("lmStudio");
}

// Returns a copy of the first provider with the participant's id. A participant without an id and
// an id missing from the list both give nullopt, so the caller cannot tell them apart.
std::optional<CloudApiProvider> GroupParticipantBackend::findCloudProvider(const GroupChatParticipant &participant,
                                                                           const QList<CloudApiProvider> &providers)
{
    if (!participant.cloudProviderId) return std::nullopt;
    for (const CloudApiProvider &provider : providers)
        if (provider.id == *participant.cloudProviderId) return provider;
    return std::nullopt;
}

// Order and length of the list are kept, and only entries whose kind differs are altered, as
// copies. The resolver must be callable, since an empty std::function throws when invoked.
QList<GroupChatParticipant>
GroupParticipantBackend::healKinds(const QList<GroupChatParticipant> &participants,
                                   const std::function<QString(const GroupChatParticipant &)> &resolver, bool *changed)
{
    QList<GroupChatParticipant> healed;
    bool any = false;
    for (const GroupChatParticipant &p : participants) {
        const QString kind = resolver(p);
        if (p.providerKind == kind) {
            healed.append(p);
            continue;
        }
        GroupChatParticipant copy = p;
        copy.providerKind = kind;
        healed.append(copy);
        any = true;
    }
    // Written in both outcomes, so the caller's flag needs no initial value and can be used to
    // decide whether the list has to be saved.
    if (changed) *changed = any;
    return healed;
}

// nullopt means no problem was found. Otherwise the text starts with the participant's name, as in
// "Ada: pick an on-device model."
std::optional<QString> GroupParticipantBackend::configError(std::optional<bool> appleIntelligenceAvailable,
                                                            const QString &name, const ModelTest &homeHasModel,
                                                            const QString &kind, const ModelTest &lmStudioHasModel,
                                                            const QString &modelId, const EngineOf &engineOf)
{
    const auto line = [&name](const char *text) -> QString { return name + QString::fromUtf8(text); };
    const std::optional<ProviderKind> backend = ProviderKinds::fromName(kind);
    if (ProviderKinds::isOnDevice(backend)) {
        if (modelId.isEmpty()) return line(": pick an on-device model.");
        // Without an engine lookup the model counts as not downloaded. This is the reverse of the
        // two availability callbacks below, where a missing callback skips the check.
        const std::optional<LocalEngine> engine = engineOf ? engineOf(modelId) : std::nullopt;
        if (!engine) return line(": on-device model is not downloaded.");
        // The model file must suit the engine of the chosen kind: an mlx model under
        // "onDeviceGguf" is refused because fllama is wanted there.
        const LocalEngine wanted = backend == ProviderKind::onDeviceMlx ? LocalEngine::mlx : LocalEngine::fllama;
        if (*engine != wanted) return line(": model engine does not match provider.");
        return std::nullopt;
    }
    if (backend == ProviderKind::lmStudio) {
        if (modelId.isEmpty()) return line(": pick an LM Studio model.");
        if (lmStudioHasModel && !lmStudioHasModel(modelId)) return line(": model not available on LM Studio.");
        return std::nullopt;
    }
    if (backend == ProviderKind::parvelDesktop) {
        if (modelId.isEmpty()) return line(": pick a model on Zudu.");
        if (homeHasModel && !homeHasModel(modelId)) return line(": model not available on Zudu.");
        return std::nullopt;
    }
    if (backend == ProviderKind::appleIntelligence) {
        // Only a definite false is an error. An empty optional does not compare equal to false, so
        // availability that is not yet known passes.
        if (appleIntelligenceAvailable == false) return line(": Apple Intelligence is not available on this device.");
        return std::nullopt;
    }
    return line(": unknown provider. Pick provider & model again.");
}
