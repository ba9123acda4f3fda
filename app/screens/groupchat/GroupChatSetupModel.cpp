/*
 * Holds the cast as drafts without final ids until Start, and turns them into a new group chat.
 * Personas and bare models enter by different paths, and both end as a GroupChatParticipant whose
 * back-end kind resolveKind() can work out from the chat's cloud providers, the settings and the
 * draft itself. Start fixes those kinds in the drafts, validates them, and hands copies with ids
 * and order to the group chat engine. Error messages are keyed by row index, so edits that shift
 * rows must drop them. Setters and edits announce themselves through the one changed signal, which
 * the QML properties share.
 */
#include "screens/groupchat/GroupChatSetupModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "models/CloudApiProvider.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/group/GroupParticipantBackend.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/ErrorText.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>

namespace
{

// Blue, green, orange, purple, red: the colours of bare models in order of adding.
constexpr qint64 kPalette[] = {0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0, 0xFFF44336};

// "org/model-7b" gives "model-7b". Without a slash lastIndexOf returns -1, so the cut starts at 0
// and the whole id is kept; an id ending in a slash gives "".
QString lastSegment(const QString &modelId)
{
    return modelId.mid(modelId.lastIndexOf(QLatin1Char('/')) + 1);
}

// Returns a copy, so the result does not depend on the settings object it was found in, which
// callers pass as a temporary.
std::optional<SystemPrompt> personaById(const AppSettings &settings, const QString &id)
{
    if (id.isEmpty() || !settings.savedSystemPrompts) return std::nullopt;
    for (const SystemPrompt &persona : *settings.savedSystemPrompts)
        if (persona.id == id) return persona;
    return std::nullopt;
}

QString texts(const char *key)
{
    return AppLocalizations::instance().text(QString::fromUtf8(key));
}

// The file URL of a stored avatar picture, or "" when it resolves to no file.
QString setupAvatarSource(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty()) return {};
    const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(*stored);
    return file ? QUrl::fromLocalFile(*file).toString() : QString();
}
} // namespace

GroupChatSetupModel::GroupChatSetupModel(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

// The list comes from the group chat engine, so without a chat provider no cloud participant can
// be matched to a provider.
QList<CloudApiProvider> GroupChatSetupModel::cloudProviders() const
{
    return m_chat ? m_chat->groupChat().cloudProviders() : QList<CloudApiProvider>{};
}

bool GroupChatSetupModel::lmStudioHas(const QString &modelId) const
{
    return GroupChatEngine::lmStudioListsModel(m_settings, modelId);
}

std::optional<QString> GroupChatSetupModel::providerIdForKind(const QString &kind) const
{
    // Kinds that are not cloud provider kinds have no provider id, so callers can assign the
    // result directly and leave the field unset for them.
    if (!m_settings || !ProviderKinds::isCloudProviderKindName(kind)) return std::nullopt;
    const std::optional<CloudApiProvider> active = m_settings->cloudProfiles().activeProvider();
    const std::optional<CloudApiProvider> provider =
        CloudProfiles::resolveFor(kind, cloudProviders(), active ? std::optional<QString>(active->id) : std::nullopt);
    if (!provider) return std::nullopt;
    return provider->id;
}

QString GroupChatSetupModel::addPickerKind() const
{
    return m_settings ? m_settings->settings().activeProviderKind : QString();
}

QString GroupChatSetupModel::addPickerCloudProviderId() const
{
    return providerIdForKind(addPickerKind()).value_or(QString());
}

// Collects what is known about the back-end and leaves the choice to
// GroupParticipantBackend::resolve: the kind of the matched cloud provider, the persona's default
// kind, the active kind, whether LM Studio lists the model, and the kind stored on the draft.
// Changing one of these inputs can change the result, so it is computed again at validation and at
// Start.
QString GroupChatSetupModel::resolveKind(const GroupChatParticipant &p) const
{
    std::optional<QString> cloudKind;
    if (const std::optional<CloudApiProvider> provider =
            GroupParticipantBackend::findCloudProvider(p, cloudProviders()))
        cloudKind = GroupParticipantBackend::kindOfCloudType(provider->type);
    std::optional<QString> personaKind;
    if (m_settings && p.personaId)
        if (const std::optional<SystemPrompt> persona = personaById(m_settings->settings(), *p.personaId))
            personaKind = persona->defaultProviderKind;
    const std::optional<QString> active =
        m_settings ? std::optional<QString>(m_settings->settings().activeProviderKind) : std::nullopt;
    return GroupParticipantBackend::resolve(
        cloudKind, active, [this](const QString &id) { return lmStudioHas(id); }, p.modelId, personaKind,
        p.providerKind);
}

// An absent or unknown kind gets the default label. The switch has no default branch, so a
// compiler that checks enum switches can point out a newly added kind that lacks a label.
QString GroupChatSetupModel::providerLabel(const std::optional<QString> &kind)
{
    const std::optional<ProviderKind> k = ProviderKinds::fromName(kind.value_or(QString()));
    if (!k) return l10nText("defaultLabel");
    switch (*k) {
    case ProviderKind::lmStudio:
        return QStringLiteral("LM Studio");
    case ProviderKind::parvelDesktop:
        return RemoteHostBackends::displayName(*kind);
    case ProviderKind::onDeviceGguf:
    case ProviderKind::onDeviceMlx:
        return l10nText("voiceSttOnDevice");
    case ProviderKind::ollama:
        return QStringLiteral("Ollama");
    case ProviderKind::omlx:
        return QStringLiteral("oMLX");
    case ProviderKind::jan:
        return QStringLiteral("JAN AI");
    case ProviderKind::unsloth:
        return QStringLiteral("Unsloth");
    case ProviderKind::cloud:
        return l10nText("addServerGroupCloud");
    case ProviderKind::appleIntelligence:
        return QStringLiteral("Apple");
    }
    return l10nText("defaultLabel");
}

QVariantList GroupChatSetupModel::participantsList() const
{
    QVariantList out;
    // The row index is also the key into m_errors, so this order must stay that of m_cast.
    for (qsizetype i = 0; i < m_cast.size(); ++i) {
        const GroupChatParticipant &p = m_cast.at(i).draft;
        QVariantMap row{
            {QStringLiteral("displayName"), p.displayName},
            {QStringLiteral("modelId"), p.modelId},
            {QStringLiteral("modelShort"), p.modelId.isEmpty() ? QStringLiteral("—") : lastSegment(p.modelId)},
            {QStringLiteral("providerKind"), p.providerKind.value_or(QString())},
            {QStringLiteral("providerLabel"), providerLabel(p.providerKind)},
            {QStringLiteral("cloudProviderId"), p.cloudProviderId.value_or(QString())},
            {QStringLiteral("systemPrompt"), p.systemPrompt.value_or(QString())},
            {QStringLiteral("avatarSource"), setupAvatarSource(p.avatarPath)},
            {QStringLiteral("error"), m_errors.value(int(i))}};
        // The key is left out when no colour is set, so QML can tell that from a real colour. The
        // cast keeps the 32-bit ARGB value unsigned.
        if (p.color) row.insert(QStringLiteral("color"), quint32(*p.color));
        out.append(row);
    }
    return out;
}

QString GroupChatSetupModel::countLine() const
{
    if (m_cast.size() < 2) return texts("groupChatNeedTwo");
    return QStringLiteral("%1/%2").arg(m_cast.size()).arg(kMaxParticipants);
}

QVariantList GroupChatSetupModel::personasList() const
{
    QVariantList out;
    if (!m_settings || !m_settings->settings().savedSystemPrompts) return out;
    for (const SystemPrompt &persona : *m_settings->settings().savedSystemPrompts) {
        if (!persona.isPersona()) continue;
        // A bare model has no personaId, and an empty optional equals no id, so bare models do not
        // hide a persona.
        const bool inCast = std::any_of(m_cast.cbegin(), m_cast.cend(),
                                        [&persona](const Config &c) { return c.draft.personaId == persona.id; });
        if (inCast) continue;
        QVariantMap row{{QStringLiteral("id"), persona.id},
                        {QStringLiteral("name"), persona.name},
                        {QStringLiteral("avatarSource"), setupAvatarSource(persona.avatarPath)}};
        if (persona.color) row.insert(QStringLiteral("color"), quint32(*persona.color));
        out.append(row);
    }
    return out;
}

// Values outside 0 to 2 are ignored, since QML can write any int to the property.
void GroupChatSetupModel::applyTalkStyle(int style)
{
    if (style < takeTurns || style > iChoose) return;
    m_style = style;
    // Answering only the user and talking when mentioned exclude each other, and the later choice
    // wins here. The other two styles leave the switch as it is.
    if (style == talkWhenMentioned) m_respondToUserOnly = false;
    Q_EMIT changed();
}

void GroupChatSetupModel::setRespondToUserOnly(bool on)
{
    if (on && m_style == talkWhenMentioned) return; // the switch is disabled then
    m_respondToUserOnly = on;
    // Turning the switch on also moves the style from iChoose back to takeTurns; turning it off
    // leaves the style alone.
    if (on) m_style = takeTurns;
    Q_EMIT changed();
}

// The home host is offered only while remote use is active. Cloud providers come last, one entry
// for each configured provider, so two of the same type share a kind and differ by
// cloudProviderId.
QVariantList GroupChatSetupModel::providerChoices() const
{
    QVariantList out;
    const auto add = [&out](const QString &kind, const QString &label, const QString &cloudId) {
        out.append(QVariantMap{{QStringLiteral("kind"), kind},
                               {QStringLiteral("label"), label},
                               {QStringLiteral("cloudProviderId"), cloudId}});
    };
    add(QStringLiteral("lmStudio"), QStringLiteral("LM Studio"), QString());
    if (m_settings && m_settings->settings().isRemoteActive)
        add(QStringLiteral("parvelDesktop"), RemoteHostBackends::displayName(QStringLiteral("parvelDesktop")),
            QString());
    add(QStringLiteral("onDeviceGguf"), l10nText("voiceSttOnDevice"), QString());
    for (const CloudApiProvider &provider : cloudProviders())
        add(GroupParticipantBackend::kindOfCloudType(provider.type), provider.name, provider.id);
    return out;
}

void GroupChatSetupModel::addPersona(const QString &personaId)
{
    if (!canAdd() || !m_settings) return;
    const std::optional<SystemPrompt> persona = personaById(m_settings->settings(), personaId);
    if (!persona) return;
    QString model = persona->defaultModelId.value_or(QString());
    // A persona without a default model takes the first LLM in the available list; other model
    // types are skipped. With no LLM the id stays empty and the row shows a dash.
    if (model.isEmpty()) {
        for (const LMStudioModel &m : m_settings->availableModels()) {
            if (!m.isLLM()) continue;
            model = m.id;
            break;
        }
    }
    GroupChatParticipant p;
    p.displayName = persona->name;
    p.modelId = model;
    p.systemPrompt = persona->content;
    p.personaId = persona->id;
    p.avatarPath = persona->avatarPath;
    p.color = persona->color;
    p.cloudProviderId = persona->defaultCloudProviderId;
    p.kokoroSpeakerId = persona->kokoroSpeakerId;
    p.kokoroSpeed = persona->kokoroSpeed;
    p.elevenLabsVoiceId = persona->elevenLabsVoiceId;
    p.grokVoiceId = persona->grokVoiceId;
    // The kind is resolved after the model, persona and cloud provider are filled in, because
    // resolveKind() reads all three. The probe carries no kind of its own, so those inputs and the
    // active kind decide.
    GroupChatParticipant probe = p;
    probe.providerKind.reset();
    p.providerKind = resolveKind(probe);
    // Needs the kind just resolved. A provider named by the persona is kept, and for a non-cloud
    // kind the field stays empty.
    if (!p.cloudProviderId) p.cloudProviderId = providerIdForKind(*p.providerKind);
    // For LM Studio the stored id becomes the one the model list uses, if the lookup finds a
    // match; otherwise the persona's id stays.
    if (ProviderKinds::fromName(*p.providerKind) == ProviderKind::lmStudio && !model.isEmpty())
        if (const std::optional<LMStudioModel> found = m_settings->resolveLmStudioModel(model)) p.modelId = found->id;
    m_cast.append(Config{p});
    Q_EMIT changed();
}

void GroupChatSetupModel::addModel(const QString &providerKind, const QString &modelId, const QString &cloudProviderId)
{
    if (!canAdd()) return;
    const int n = int(m_cast.size());
    GroupChatParticipant p;
    p.displayName = lastSegment(modelId);
    // An id that is empty or ends in a slash leaves no name, so the row is numbered: with two
    // participants present n is 2 and the new one is number 3.
    if (p.displayName.isEmpty())
        p.displayName =
            AppLocalizations::instance().format(QStringLiteral("modelNumber"), {{QStringLiteral("number"), n + 1}});
    p.modelId = modelId;
    p.providerKind = providerKind;
    if (!cloudProviderId.isEmpty()) p.cloudProviderId = cloudProviderId;
    // n counts personas too. The third participant has n = 2 and gets the orange at index 2.
    p.color = kPalette[n % 5];
    m_cast.append(Config{p});
    Q_EMIT changed();
}

void GroupChatSetupModel::removeAt(int index)
{
    if (index < 0 || index >= m_cast.size()) return;
    m_cast.removeAt(index);
    // Messages are keyed by index. After removing row 0, a message for row 2 would appear beside
    // the participant that was in row 3, so all are dropped until the next Start.
    m_errors.clear();
    Q_EMIT changed();
}

void GroupChatSetupModel::moveUp(int index)
{
    // Row 0 has nothing above it, so the lowest index accepted is 1.
    if (index < 1 || index >= m_cast.size()) return;
    m_cast.swapItemsAt(index, index - 1);
    m_errors.clear();
    Q_EMIT changed();
}

void GroupChatSetupModel::moveDown(int index)
{
    // The last row cannot move down: with three rows, index 2 gives 3 >= 3 and is ignored.
    if (index < 0 || index + 1 >= m_cast.size()) return;
    m_cast.swapItemsAt(index, index + 1);
    m_errors.clear();
    Q_EMIT changed();
}

// A key missing from the map leaves its field untouched, while a key present with empty text
// overwrites it. Rows do not shift here, so only this row's message is dropped.
void GroupChatSetupModel::updateAt(int index, const QVariantMap &fields)
{
    if (index < 0 || index >= m_cast.size()) return;
    GroupChatParticipant &p = m_cast[index].draft;
    const auto text = [&fields](const char *key) { return fields.value(QString::fromUtf8(key)).toString(); };
    if (fields.contains(QStringLiteral("displayName"))) p.displayName = text("displayName");
    if (fields.contains(QStringLiteral("modelId"))) p.modelId = text("modelId");
    if (fields.contains(QStringLiteral("providerKind"))) p.providerKind = text("providerKind");
    // An empty id means no provider chosen and is stored as an unset optional, which lets Start
    // fill in the configured provider. The system prompt below treats empty text the same way.
    if (fields.contains(QStringLiteral("cloudProviderId"))) {
        const QString id = text("cloudProviderId");
        p.cloudProviderId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    if (fields.contains(QStringLiteral("systemPrompt"))) {
        const QString prompt = text("systemPrompt");
        p.systemPrompt = prompt.isEmpty() ? std::nullopt : std::optional<QString>(prompt);
    }
    m_errors.remove(index);
    Q_EMIT changed();
}

void GroupChatSetupModel::replaceDraftAt(int index, const GroupChatParticipant &draft)
{
    if (index < 0 || index >= m_cast.size()) return;
    m_cast[index].draft = draft;
    m_errors.remove(index);
    Q_EMIT changed();
}

// Changes nothing and can be called before Start. An empty appleAvailable means that availability
// was not checked. Rows without a problem have no entry in the result.
QHash<int, QString> GroupChatSetupModel::validate(std::optional<bool> appleAvailable) const
{
    QHash<int, QString> errors;
    bool haveModels = false;
    if (m_settings)
        for (const LMStudioModel &m : m_settings->availableModels())
            haveModels = haveModels || m.isLLM();
    const bool homeActive = m_settings && m_settings->settings().providerKind() == ProviderKind::parvelDesktop;
    // Only models ready to use are listed, with the engine each runs on, so the check can look up
    // both whether an id is installed and by which engine.
    QHash<QString, LocalEngine> installed;
    for (const LocalModelEntry &entry : LocalModelDownloadService::instance().readyEntries())
        installed.insert(entry.info.id, entry.info.engine);
    const GroupParticipantBackend::ModelTest has = [this](const QString &id) { return lmStudioHas(id); };
    // While the home host is the active back-end, the list is the host's.
    const GroupParticipantBackend::ModelTest homeHas = [this](const QString &id) {
        return m_settings && m_settings->resolveLmStudioModel(id).has_value();
    };
    // The model list is the active server's: it tells what LM Studio holds only when LM Studio is that server.
    const bool lmStudioListed =
        haveModels && m_settings && m_settings->settings().providerKind() == ProviderKind::lmStudio;
    for (qsizetype i = 0; i < m_cast.size(); ++i) {
        const GroupChatParticipant &p = m_cast.at(i).draft;
        const QString kind = resolveKind(p);
        // Cloud participants are checked here and skip configError: they need a provider that
        // still exists and a chosen model. A missing provider is reported first, since the model
        // message needs its name.
        if (ProviderKinds::isCloudProviderKind(ProviderKinds::fromName(kind))) {
            const std::optional<CloudApiProvider> provider =
                GroupParticipantBackend::findCloudProvider(p, cloudProviders());
            if (!provider)
                errors.insert(int(i), p.displayName + QStringLiteral(": pick a provider & model again."));
            else if (p.modelId.isEmpty())
                errors.insert(int(i), p.displayName + QStringLiteral(": pick a model from ") + provider->name +
                                          QLatin1Char('.'));
            continue;
        }
        // An empty test stands for "the list cannot tell". As one back-end is active at a time, at
        // most one of the two tests is passed: with the home host active and LLMs listed it is
        // homeHas, and with LM Studio active it is has.
        const std::optional<QString> message = GroupParticipantBackend::configError(
            appleAvailable, p.displayName, homeActive && haveModels ? homeHas : GroupParticipantBackend::ModelTest(),
            kind, lmStudioListed ? has : GroupParticipantBackend::ModelTest(), p.modelId,
            [&installed](const QString &id) -> std::optional<LocalEngine> {
                if (!installed.contains(id)) return std::nullopt;
                return installed.value(id);
            });
        if (message) errors.insert(int(i), *message);
    }
    return errors;
}

void GroupChatSetupModel::start()
{
    // A QCoro task starts at once and runs on after the returned object is dropped. QML learns the
    // outcome through created and notice.
    startAsync();
}

QCoro::Task<bool> GroupChatSetupModel::startAsync()
{
    if (!canStart() || !m_chat) co_return false;
    // The screen may close while the coroutine is suspended, so this guard is tested after a
    // suspension before members are touched.
    QPointer<GroupChatSetupModel> self(this);
    bool usesApple = false;
    // The resolved kind, provider and model id are written into the drafts before validation, so
    // the checks see what the chat will get. They stay there when validation fails, and a second
    // Start begins from them.
    for (Config &c : m_cast) {
        c.draft.providerKind = resolveKind(c.draft);
        if (!c.draft.cloudProviderId) c.draft.cloudProviderId = providerIdForKind(*c.draft.providerKind);
        const std::optional<ProviderKind> kind = ProviderKinds::fromName(*c.draft.providerKind);
        if (kind == ProviderKind::lmStudio && !c.draft.modelId.isEmpty() && m_settings)
            if (const std::optional<LMStudioModel> found = m_settings->resolveLmStudioModel(c.draft.modelId))
                c.draft.modelId = found->id;
        usesApple = usesApple || kind == ProviderKind::appleIntelligence;
    }
    std::optional<bool> appleAvailable;
    // The status is asked for only when a participant needs it, so other casts reach validation
    // without suspending. Otherwise appleAvailable stays empty.
    if (usesApple) {
        const AppleIntelligenceStatus status = co_await AppleIntelligenceEndpoint::status();
        if (!self) co_return false;
        appleAvailable = status == AppleIntelligenceStatus::available;
    }
    m_errors = validate(appleAvailable);
    // The rows are updated before the notice, so the marked participants are in place when the
    // message refers to them. This also clears old messages after a successful check.
    Q_EMIT changed();
    if (!m_errors.isEmpty()) {
        Q_EMIT notice(texts("groupChatFixBeforeStart"));
        co_return false;
    }
    GroupChatEngine::NewGroupChat chat;
    // One stamp serves the whole cast, and the index keeps the ids apart: at stamp 1000 the first
    // two are p_1000_0 and p_1000_1.
    const qint64 stamp = m_clock();
    for (qsizetype i = 0; i < m_cast.size(); ++i) {
        GroupChatParticipant p = m_cast.at(i).draft;
        p.id = QStringLiteral("p_%1_%2").arg(stamp).arg(i);
        p.order = int(i);
        // A new chat has no earlier reply to continue from, so a response id carried in by a draft
        // is dropped.
        p.lastResponseId.reset();
        chat.participants.append(p);
    }
    // takeTurns and talkWhenMentioned both use roundRobin; autonomousMode on the next line is what
    // separates them.
    chat.turnMode = m_style == iChoose ? QStringLiteral("manual") : QStringLiteral("roundRobin");
    chat.autonomousMode = m_style == talkWhenMentioned;
    chat.parallelStreaming = m_parallelStreaming;
    chat.autoLoadUnload = m_autoLoadUnload;
    chat.respondToUserOnly = m_respondToUserOnly;
    chat.userName = m_userName.trimmed();
    chat.scenario = m_scene.trimmed();
    if (!m_folderId.isEmpty()) chat.folderId = m_folderId;
    // A local guarded copy, because after the await this object may be gone and m_chat with it.
    QPointer<ChatProvider> engine = m_chat;
    try {
        co_await engine->groupChat().createGroupChat(chat);
    } catch (const std::exception &e) {
        if (self) Q_EMIT notice(ErrorText::of(e));
        co_return false;
    }
    // The await may outlive the model or the provider, and the new chat's id is read from the
    // provider's current conversation, so all three must exist before created is emitted.
    if (!self || !engine || !engine->currentConversation()) co_return false;
    Q_EMIT created(engine->currentConversation()->id);
    co_return true;
}
