// The group chat's participant list, back-end resolution, stop and the
// manual-ask nudge. The turns and the cycle are in GroupChatCycle.cpp, one
// participant's reply in GroupTurn.cpp.
#include "providers/chat/group/GroupChatEngine.h"

#include "models/CloudApiProvider.h"
#include "models/ParamPresetKey.h"
#include "models/ParamPresetResolver.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"
#include "providers/chat/group/GroupChatTurns.h"
#include "providers/chat/group/GroupParticipantBackend.h"
#include "providers/chat/group/GroupTurn.h"
#include "providers/settings/SettingsProvider.h"
#include "utils/ErrorText.h"

#include <QDebug>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

namespace
{
// The chat's own settings as the parameter layering reads them: its scalar
// values with their JSON types kept, so a mistyped override is ignored there.
QVariantMap groupChatScalarSettings(const json &chat)
{
    // Arrays and objects match no branch below and are left out, so the participant list itself
    // never becomes a parameter override. A value that is not a JSON object gives an empty map.
    QVariantMap out;
    if (!chat.is_object()) return out;
    for (auto it = chat.begin(); it != chat.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const json &v = it.value();
        if (v.is_boolean())
            out.insert(key, v.get<bool>());
        else if (v.is_number_integer())
            out.insert(key, QVariant::fromValue(v.get<qint64>()));
        else if (v.is_number())
            out.insert(key, v.get<double>());
        else if (v.is_string())
            out.insert(key, QString::fromStdString(v.get<std::string>()));
        else if (v.is_null())
            out.insert(key, QVariant());
    }
    return out;
}
} // namespace

GroupChatEngine::GroupChatEngine(GroupChatHost host, QObject *parent) : QObject(parent), m_host(std::move(host))
{
    // Single shot: the nudge comes up at most once for each arming, and a timeout whose conditions
    // fail is not tried again.
    m_nudgeTimer.setSingleShot(true);
    connect(&m_nudgeTimer, &QTimer::timeout, this, [this] {
        // The state is looked at again when the timer fires, because during the wait the user may
        // have opened another chat, begun a send or asked a participant. The nudge appears only if
        // the chat it was armed for is still open and nobody is replying.
        const std::optional<ChatConversation> &open = m_host.open.conversation();
        if (m_nudgeConversationId && open && open->id == *m_nudgeConversationId && !m_host.open.isSendingMessage() &&
            m_responding.isEmpty()) {
            m_nudgeVisible = true;
            m_host.open.notifyListeners();
        }
    });
    // The index runs from 0 to n - 1, so n must be above zero; GroupChatTurns::responders returns
    // for an empty list before it picks.
    m_pickRandom = [](int n) { return int(QRandomGenerator::global()->bounded(n)); };
}

// Destroying m_life expires the weak tokens taken from it. A coroutine still waiting at that
// moment sees this when it resumes and returns without touching the members.
GroupChatEngine::~GroupChatEngine() = default;

// ---------------------------------------------------------------- participant list

QList<GroupChatParticipant> GroupChatEngine::participants() const
{
    const std::optional<ChatConversation> &open = m_host.open.conversation();
    if (!open) return {};
    // A turn and every screen bound to the chat read the list many times per
    // send; it is parsed again only once the chat's settings are new.
    if (m_castSettings && &m_castSettings->json() == &open->settings.json()) return m_cast;
    const json &settings = open->settings.json();
    const auto it = settings.find(std::string(K::participants));
    QList<GroupChatParticipant> list;
    // This may throw, and then the two cache fields below stay as they were: an unreadable list is
    // never cached, and the next call parses and throws again. A chat without the key has an empty
    // list, which is cached like any other.
    if (it != settings.end()) list = GroupChatParticipant::listFromJson(*it);
    m_cast = list;
    m_castSettings = open->settings;
    return list;
}

std::optional<QString> GroupChatEngine::participantsReadError() const
{
    if (!groupFlag(K::isGroupChat)) return std::nullopt;
    try {
        // Called only for its exception; the list is dropped, but a good read leaves the cache
        // filled for the next caller.
        participants();
    } catch (const std::exception &e) {
        return ErrorText::of(e);
    }
    return std::nullopt;
}

bool GroupChatEngine::openIs(const QString &conversationId) const
{
    return m_host.open.conversation() && m_host.open.conversation()->id == conversationId;
}

QString GroupChatEngine::groupSetting(std::string_view key, const QString &fallback) const
{
    // With no chat open the fallback is the answer, just as when the setting yields no string
    // value, so callers need no check of their own.
    if (!m_host.open.conversation()) return fallback;
    return K::stringValue(m_host.open.conversation()->settings.json(), key).value_or(fallback);
}

bool GroupChatEngine::groupFlag(std::string_view key) const
{
    return m_host.open.conversation() && K::isTrue(m_host.open.conversation()->settings.json(), key);
}

// Writes the list into a copy of the open conversation and publishes that copy in memory, in the
// store and in the conversation list. The list parameter is taken by value because a coroutine may
// outlive its caller's variables.
QCoro::Task<> GroupChatEngine::storeParticipants(QList<GroupChatParticipant> list, bool notify)
{
    if (!m_host.open.conversation()) co_return;
    ChatConversation updated = *m_host.open.conversation();
    updated.settings =
        JsonObject(K::with(updated.settings.json(), K::participants, GroupChatParticipant::listToJson(list)));
    updated.updatedAt = m_host.clock.now();
    // The open chat changes first, so a turn that reads the list while the
    // store runs sees the new one.
    m_host.open.conversation() = updated;
    // The weak token lives in the coroutine frame, not in this object, so it can still be asked
    // after the wait when the engine itself is gone.
    const std::weak_ptr<int> alive = m_life;
    co_await m_host.open.storeUpdateConversation(updated);
    if (alive.expired()) co_return;
    // Syncs the copy made before the wait rather than whatever is open now, since the user may
    // have switched chats while the store was writing.
    m_host.list.sync(updated);
    if (notify) m_host.open.notifyListeners();
}

// Builds the settings, inserts the new conversation in the store and only then makes it the open
// chat, so a failed insert that throws leaves the previous chat's conversation and messages in
// place here.
QCoro::Task<> GroupChatEngine::createGroupChat(NewGroupChat chat)
{
    const std::weak_ptr<int> alive = m_life;
    // The empty open chat is discarded first, while it is still the open one; further down, the
    // open conversation is overwritten.
    co_await m_host.discardEmptyCurrentConversation();
    if (alive.expired()) co_return;
    json settings = json::object();
    settings[std::string(K::isGroupChat)] = true;
    settings[std::string(K::turnMode)] = chat.turnMode.toStdString();
    settings[std::string(K::parallelStreaming)] = chat.parallelStreaming;
    settings[std::string(K::autoLoadUnload)] = chat.autoLoadUnload;
    settings[std::string(K::respondToUserOnly)] = chat.respondToUserOnly;
    settings[std::string(K::autonomousMode)] = chat.autonomousMode;
    settings[std::string(K::memoryEnabled)] = false;
    // An empty name or scenario is not written at all, so a later read finds no key and can use
    // its fallback instead of an empty text.
    if (chat.userName && !chat.userName->isEmpty()) settings[std::string(K::userName)] = chat.userName->toStdString();
    if (chat.scenario && !chat.scenario->isEmpty()) settings[std::string(K::scenario)] = chat.scenario->toStdString();
    settings[std::string(K::participants)] = GroupChatParticipant::listToJson(chat.participants);

    ChatConversation conversation;
    conversation.id = ChatRules::newConversationId();
    conversation.title = QStringLiteral("Group Chat");
    conversation.createdAt = m_host.clock.now();
    conversation.updatedAt = conversation.createdAt;
    conversation.settings = JsonObject(settings);
    conversation.folderId = chat.folderId;
    co_await m_host.open.storeInsertConversation(conversation);
    if (alive.expired()) co_return;
    // This has to run while the open chat object still holds the previous conversation; the lines
    // after it replace the conversation and clear the messages.
    m_host.open.moveSendToBackground();
    m_host.list.sync(conversation);
    m_host.open.conversation() = conversation;
    m_host.open.messages().clear();
    m_host.open.setSessionWarm(false);
    // This notifies listeners only when a nudge was pending or shown, so the notification below is
    // still needed to announce the new chat.
    clearManualAskNudge();
    m_host.open.notifyListeners();
}

QCoro::Task<> GroupChatEngine::updateGroupChatSettings(QList<GroupChatParticipant> list)
{
    // Without an open chat there are no settings to extend. Otherwise only the participants key is
    // replaced and the chat's other settings are carried over.
    if (!m_host.open.conversation()) co_return;
    co_await m_host.list.updateOpenChatSettings(
        K::with(m_host.open.conversation()->settings.json(), K::participants, GroupChatParticipant::listToJson(list)));
}

QCoro::Task<>
GroupChatEngine::updateParticipant(QString participantId,
                                   std::function<GroupChatParticipant(const GroupChatParticipant &)> update)
{
    if (!m_host.open.conversation()) co_return;
    // A list that cannot be read throws here, before anything is changed or stored, and the
    // exception reaches whoever awaits the call.
    QList<GroupChatParticipant> list = participants();
    bool found = false;
    for (GroupChatParticipant &p : list) {
        if (p.id != participantId) continue;
        p = update(p);
        found = true;
        break;
    }
    // An unknown id, for instance of a participant removed meanwhile, writes nothing and leaves
    // updatedAt alone.
    if (!found) co_return;
    co_await storeParticipants(std::move(list), false);
}

// Sets each participant's lastResponseId to the response id of its newest stored reply. If the
// replies r1 and r2 existed and r2 was deleted, the field goes from r2 back to r1; with no reply
// left it is cleared, so the next turn does not continue from a reply that is gone.
QCoro::Task<> GroupChatEngine::resyncParticipantSessions()
{
    if (!groupFlag(K::isGroupChat)) co_return;
    QList<GroupChatParticipant> list;
    try {
        list = participants();
    } catch (const std::exception &e) {
        // An unreadable list is never rewritten.
        qWarning().noquote() << "Group chat: sessions not re-synced: " + ErrorText::of(e);
        co_return;
    }
    if (list.isEmpty()) co_return;
    QStringList ids;
    for (const GroupChatParticipant &p : list)
        ids.append(p.id);
    const auto heads = GroupChatTurns::sessionHeads(m_host.open.messages(), ids);
    bool changed = false;
    for (GroupChatParticipant &p : list) {
        for (const auto &head : heads) {
            if (head.first != p.id || p.lastResponseId == head.second) continue;
            p.lastResponseId = head.second;
            changed = true;
        }
    }
    // Nothing is stored when all sessions already agree, since a store would also move the chat's
    // updatedAt.
    if (changed) co_await storeParticipants(std::move(list), false);
}

// ---------------------------------------------------------------- back-ends

QList<CloudApiProvider> GroupChatEngine::cloudProviders() const
{
    return m_host.effective.cloudProviders();
}

std::optional<CloudApiProvider> GroupChatEngine::resolveCloudProvider(const GroupChatParticipant &participant) const
{
    return GroupParticipantBackend::findCloudProvider(participant, cloudProviders());
}

// A null settings holder answers false. The back-end kind is tested before the model lookup, so
// the list of another server is not even asked.
bool GroupChatEngine::lmStudioListsModel(const SettingsProvider *settings, const QString &modelId)
{
    return settings && settings->settings().activeProviderKind == QLatin1String("lmStudio") &&
           settings->resolveLmStudioModel(modelId).has_value();
}

// Gathers the candidates and leaves the choice to GroupParticipantBackend::resolve: the kind of
// the matching cloud provider, the active back-end, whether LM Studio lists the model, the
// persona's default and the kind stored with the participant. A persona or provider that cannot be
// found leaves its candidate empty and is no error.
QString GroupChatEngine::resolveProviderKind(const GroupChatParticipant &participant, const AppSettings &settings) const
{
    std::optional<QString> personaKind;
    if (participant.personaId) {
        if (const std::optional<SystemPrompt> persona =
                ChatEffectiveSettings::systemPromptById(settings, *participant.personaId))
            personaKind = persona->defaultProviderKind;
    }
    std::optional<QString> cloudKind;
    if (const std::optional<CloudApiProvider> provider = resolveCloudProvider(participant))
        cloudKind = GroupParticipantBackend::kindOfCloudType(provider->type);
    const SettingsProvider *owner = m_host.open.startupSettingsProvider();
    const GroupParticipantBackend::ModelTest lmStudioHas = [owner](const QString &modelId) {
        return lmStudioListsModel(owner, modelId);
    };
    return GroupParticipantBackend::resolve(cloudKind, settings.activeProviderKind, lmStudioHas, participant.modelId,
                                            personaKind, participant.providerKind);
}

AppSettings GroupChatEngine::participantParamSettings(const AppSettings &settings,
                                                      const GroupChatParticipant &participant) const
{
    // The key uses the kind resolved now, not the one stored with the participant, so the preset
    // fits the back-end that would really be used.
    const std::optional<QString> presetKey = ParamPresetKey::build(resolveProviderKind(participant, settings),
                                                                   participant.modelId, participant.cloudProviderId);
    const std::optional<SystemPrompt> persona =
        ChatEffectiveSettings::systemPromptById(settings, participant.personaId.value_or(QString()));
    // Without an open chat the map is empty and the chat layer overrides nothing.
    const QVariantMap chat = m_host.open.conversation()
                                 ? groupChatScalarSettings(m_host.open.conversation()->settings.json())
                                 : QVariantMap{};
    return ParamPresetResolver::overlay(settings, presetKey, persona, chat);
}

// Returns the healed list in every case, but writes it back only when a kind changed and a chat is
// open, so an already correct list costs no store.
QCoro::Task<QList<GroupChatParticipant>> GroupChatEngine::healParticipantKinds(QList<GroupChatParticipant> list,
                                                                               AppSettings settings)
{
    bool changed = false;
    QList<GroupChatParticipant> healed = GroupParticipantBackend::healKinds(
        list, [&](const GroupChatParticipant &p) { return resolveProviderKind(p, settings); }, &changed);
    if (changed && m_host.open.conversation()) co_await storeParticipants(healed, false);
    co_return healed;
}

// ---------------------------------------------------------------- stop and errors

void GroupChatEngine::stop()
{
    m_cancelRequested = true;
    m_cycleConversationId.reset();
    ++m_cycleGeneration;
    // Turns are held weakly, so one that has ended locks to null and is passed over. The locked
    // pointer keeps a running turn alive until requestCancel returns.
    for (const std::weak_ptr<GroupTurn> &weak : m_turns)
        if (const std::shared_ptr<GroupTurn> turn = weak.lock()) turn->requestCancel();
}

void GroupChatEngine::reportError(const QString &line, bool parallel)
{
    // Turns running side by side can fail one after another, so a parallel failure is merged with
    // the error already there: "A" followed by "B" shows both on separate lines. A sequential
    // failure replaces the old text.
    m_host.open.setError(parallel ? GroupChatTurns::mergeGroupError(m_host.open.ownError(), line) : line);
    m_host.open.notifyListeners();
}

GroupChatParticipant GroupChatEngine::freshParticipant(const GroupChatParticipant &participant) const
{
    // An unreadable list counts like a missing id: the caller's copy comes back and no exception
    // leaves this method. The same happens when another chat, which lacks this id, has been
    // opened.
    try {
        for (const GroupChatParticipant &p : participants())
            if (p.id == participant.id) return p;
    } catch (const std::exception &) {
    }
    return participant;
}

std::optional<QStringList> GroupChatEngine::lastUserImageUrls() const
{
    const int index = GroupChatTurns::lastUserIndex(m_host.open.messages());
    if (index < 0) return std::nullopt;
    const std::optional<QStringList> &urls = m_host.open.messages().at(index).imageUrls;
    // An empty list is reported as none, so callers have one case for a message without images.
    if (!urls || urls->isEmpty()) return std::nullopt;
    return urls;
}

// ---------------------------------------------------------------- the manual-ask nudge

void GroupChatEngine::armManualAskNudge(const QString &conversationId)
{
    // Arming again starts the full wait anew: with the default of 3000 ms, a second call after
    // 2000 ms moves the nudge to 5000 ms after the first. A nudge already shown is hidden, without
    // a notification from here.
    m_nudgeTimer.stop();
    m_nudgeVisible = false;
    m_nudgeConversationId = conversationId;
    m_nudgeTimer.start(m_nudgeDelayMs);
}

void GroupChatEngine::clearManualAskNudge()
{
    // Also true while the nudge is only waiting for its timer. It must be read before the timer is
    // stopped and the flag reset, or it would always be false.
    const bool wasShown = m_nudgeVisible || m_nudgeTimer.isActive();
    m_nudgeTimer.stop();
    m_nudgeVisible = false;
    m_nudgeConversationId.reset();
    if (wasShown) m_host.open.notifyListeners();
}

bool GroupChatEngine::showManualAskNudge() const
{
    // The flag stays set when the user opens another chat, so the open conversation is compared as
    // well; otherwise one chat's nudge would show in another.
    return m_nudgeVisible && m_nudgeConversationId && openIs(*m_nudgeConversationId);
}

void GroupChatEngine::showAutonomousCapNotice()
{
    qInfo().noquote() << QStringLiteral("⏸️ Autonomous mode paused: 12 replies since the last user message");
    Q_EMIT autonomousPaused();
    m_host.open.notifyListeners();
}
