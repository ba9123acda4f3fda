/*
 * Carries one participant's turn from its stored record to a saved reply. run starts a
 * ReplyPipeline with this object as its host, and the steps below settle kind, settings and input,
 * ready the back-end, stream the reply and store it. The text gathers in the shared ReplySession,
 * while a temporary row in the open chat shows it until the stored message takes its place. Engine
 * and chat can go away during an await, so the longer steps test the engine's life token before
 * they touch shared state again. A failure before streaming goes back to run's caller; a later one
 * is reported here.
 */
#include "providers/chat/group/GroupTurn.h"

#include "models/ParamPresetResolver.h"
#include "models/ProviderKind.h"
#include "providers/ModelLoadPresenter.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatErrorLines.h"
#include "providers/chat/ChatHistory.h"
#include "providers/chat/ChatImageQueue.h"
#include "providers/chat/ChatLiveReply.h"
#include "providers/chat/ChatMemory.h"
#include "providers/chat/ChatNetworkWatch.h"
#include "providers/chat/ChatReadiness.h"
#include "providers/chat/ChatRules.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/OpenChat.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/group/GroupChatTurns.h"
#include "providers/chat/group/GroupStreams.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/settings/SettingsProvider.h"
#include "services/chat/ReplyRequest.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "services/memory/MemoryService.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "utils/ContextFit.h"
#include "utils/ErrorText.h"
#include "utils/ExpressionTags.h"
#include "utils/NetworkPreflightException.h"

#include <QDebug>
#include <QPointer>

#include <qcoro/qcorotimer.h>

using json = nlohmann::ordered_json;
using K = ChatSettingsKeys;

// m_participant is copied from m_args, not from the moved-from args, so m_args has to be declared
// before it.
GroupTurn::GroupTurn(GroupChatEngine &engine, GroupChatEngine::TurnArgs args)
    : m_engine(engine), m_host(engine.host()), m_args(std::move(args)), m_participant(m_args.participant)
{
    // The id of the live row joins participant and clock time, so participants answering side by
    // side get different rows: "p1" at 1700000000000 gives "temp_p1_1700000000000".
    const QString tempId = QStringLiteral("temp_") + m_participant.id + QLatin1Char('_') +
                           QString::number(m_host.clock.now().millisecondsSinceEpoch());
    m_session = std::make_shared<ReplySession>(m_args.conversationId, tempId);
    // The lambda holds a weak token and tests it before it uses this, since the session is shared
    // and can outlive the turn. With the engine as context object, the connection also ends with
    // the engine.
    const std::weak_ptr<int> life = m_life;
    // The live row is refreshed once per display frame, never per token.
    QObject::connect(m_session.get(), &ReplySession::displayRefreshDue, &m_engine, [this, life] {
        if (!life.expired()) showInTemp();
    });
}

GroupTurn::~GroupTurn() = default;

// Drives the whole turn. It needs the turn to be owned by a shared_ptr, as shared_from_this throws
// otherwise.
QCoro::Task<> GroupTurn::run()
{
    // Keeps the turn alive across the awaits, even if the engine drops its own reference
    // meanwhile.
    const std::shared_ptr<GroupTurn> self = shared_from_this();
    ReplyPipeline::Turn turn;
    turn.text = m_args.userText;
    turn.settings = m_args.raw;
    turn.imageUrls = m_args.imageUrls;
    const auto pipeline = std::make_shared<ReplyPipeline>(*this, m_session, std::move(turn));
    co_await pipeline->run();
    // finishReply parks a failure from before the stream started; it is thrown here, once the
    // pipeline has wound up, so the caller can handle it.
    if (m_earlyFailure) std::rethrow_exception(m_earlyFailure);
}

// The session is marked too, so that code holding the session alone also learns of the stop.
void GroupTurn::requestCancel()
{
    m_cancelled = true;
    m_session->requestCancel();
}

// A stop may come from this turn, from its session or from the engine as a whole; any one of them
// is enough.
bool GroupTurn::cancelled() const
{
    return m_cancelled || m_session->cancelRequested() || m_engine.cancelRequested();
}

// The pipeline watches the engine's life rather than the turn's, because run already holds the
// turn itself.
std::weak_ptr<int> GroupTurn::pipelineLifeToken() const
{
    return m_engine.lifeToken();
}

// ---------------------------------------------------------------- settings and prompt

QString GroupTurn::userName() const
{
    // The name comes from the open chat's own setting first, then from the global preferred name,
    // and is "User" if both are blank. Without a settings provider the turn's raw settings stand
    // in for the global ones.
    const std::optional<ChatConversation> &open = m_host.open.conversation();
    if (open) {
        if (const std::optional<QString> name = K::nonEmptyString(open->settings.json(), K::userName, true))
            return *name;
    }
    const SettingsProvider *owner = m_host.open.startupSettingsProvider();
    const AppSettings &global = owner ? owner->settings() : m_args.raw;
    const QString preferred = global.preferredUserName.value_or(QString()).trimmed();
    return preferred.isEmpty() ? QStringLiteral("User") : preferred;
}

QString GroupTurn::groupSystemPrompt(const AppSettings &raw) const
{
    GroupChatTurns::PromptParts parts;
    parts.displayName = m_participant.displayName;
    parts.userName = userName();
    if (m_host.open.conversation())
        parts.scenario = K::stringValue(m_host.open.conversation()->settings.json(), K::scenario).value_or(QString());
    // Participants are told apart by id, so another member with the same display name is still
    // listed.
    for (const GroupChatParticipant &p : m_args.participants)
        if (p.id != m_participant.id) parts.otherNames.append(p.displayName);
    parts.respondToUserOnly = m_args.respondToUserOnly;
    parts.participantPrompt = m_participant.systemPrompt;
    parts.fallbackPrompt = raw.systemPrompt;
    return GroupChatTurns::groupSystemPrompt(parts);
}

// Builds the settings in layers, and the order matters: the participant's parameters go over the
// chat's effective settings, then model, prompt and kind are set, then the connection is patched
// for the kind, and expression labels come last. A step moved up could be overwritten by a later
// one.
AppSettings GroupTurn::turnSettings(const AppSettings &raw, const QString &kind, const QString &systemPrompt) const
{
    // The participant's parameters replace the chat's, the connection stays the chat's.
    const AppSettings params = m_engine.participantParamSettings(raw, m_participant);
    AppSettings s =
        ParamPresetResolver::applyTo(ParamPresetResolver::fromSettings(params), m_host.effective.apply(raw));
    s.selectedModel = m_participant.modelId;
    s.systemPrompt = systemPrompt;
    s.enableToolUse = m_participant.enableToolUse;
    s.activeProviderKind = kind;
    const std::optional<ProviderKind> parsed = ProviderKinds::fromName(kind);
    if (GroupChatTurns::usesOnDeviceWeights(kind)) s.selectedLocalModelId = m_participant.modelId;
    if (ProviderKinds::isCloudProviderKind(parsed)) {
        // A participant whose provider is gone keeps these settings; its stream says so.
        if (const std::optional<CloudApiProvider> provider = m_engine.resolveCloudProvider(m_participant))
            s = ChatEffectiveSettings::patchForCloudProvider(s, *provider, !m_participant.modelId.isEmpty());
    } else if (ProviderKinds::usesLmStudioHttp(parsed)) {
        // LM Studio and the home host always go through the global connection.
        const SettingsProvider *owner = m_host.open.startupSettingsProvider();
        const AppSettings &global = owner ? owner->settings() : raw;
        // Address, credentials, headers and remote state are copied as one set. Leaving one of
        // them at the chat's value would mix two connections in a single request.
        s.serverUrl = global.serverUrl;
        s.apiToken = global.apiToken;
        s.customRequestHeaders = global.customRequestHeaders;
        s.customHeadersEnabled = global.customHeadersEnabled;
        s.cfAccessClientId = global.cfAccessClientId;
        s.cfAccessClientSecret = global.cfAccessClientSecret;
        s.isRemoteActive = global.isRemoteActive;
        s.remoteServerUrl = global.remoteServerUrl;
        s.remoteAuthToken = global.remoteAuthToken;
        s.remoteBackends = global.remoteBackends;
    }
    return m_host.effective.withExpressionLabels(s, raw, m_participant.personaId.value_or(QString()));
}

// ---------------------------------------------------------------- pipeline steps

QCoro::Task<> GroupTurn::prepareTurn(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    // The record handed over at the start may have changed since, for instance by a new session
    // id, so the current one is fetched first.
    m_participant = m_engine.freshParticipant(m_participant);
    const QString prompt = groupSystemPrompt(m_args.raw);
    m_kind = m_engine.resolveProviderKind(m_participant, m_args.raw);
    // A kind that was missing or no longer fits is written back to the stored participant. The
    // local copy is changed only after that await, once the engine is known to be alive.
    if (m_participant.providerKind != m_kind) {
        const QString kind = m_kind;
        const std::function<GroupChatParticipant(const GroupChatParticipant &)> setKind =
            [kind](const GroupChatParticipant &p) {
                GroupChatParticipant copy = p;
                copy.providerKind = kind;
                return copy;
            };
        co_await m_engine.updateParticipant(m_participant.id, setKind);
        if (alive.expired()) co_return;
        m_participant.providerKind = m_kind;
    }
    m_turnSettings = turnSettings(m_args.raw, m_kind, prompt);
    pipeline.settle(m_turnSettings);
    pipeline.images = m_args.imageUrls;
    // An input built beforehand is used unchanged. Otherwise it is built from the messages, and
    // whether the history is packed into it depends on the participant and the resolved kind.
    m_input = m_args.prebuiltInput
                  ? *m_args.prebuiltInput
                  : GroupChatTurns::buildGroupChatInput(
                        m_host.open.messages(), m_args.userText, m_participant, m_args.participants,
                        GroupChatTurns::isPackedParticipantTurn(m_participant, m_kind), m_args.respondToUserOnly);
    pipeline.content = m_input;
}

// Stores nothing: the pipeline is given the id of the last user message already in the list. The
// id is taken only while this turn's conversation is open, since the list would otherwise belong
// to another chat.
QCoro::Task<> GroupTurn::storeUserTurn(ReplyPipeline &pipeline)
{
    const int index = GroupChatTurns::lastUserIndex(m_host.open.messages());
    if (index >= 0 && m_host.open.conversation() && m_host.open.conversation()->id == m_args.conversationId)
        pipeline.turnId = m_host.open.messages().at(index).id;
    co_return;
}

// Leaves pipeline.memoryContext untouched when chat memory is off, when the persona does not allow
// sharing, or when there is nothing to remember.
QCoro::Task<> GroupTurn::prepareContext(ReplyPipeline &pipeline)
{
    const AppSettings &raw = m_args.raw;
    const QString personaId = m_participant.personaId.value_or(QString());
    if (!m_host.memory.chatMemoryEnabled() || !m_host.memory.personaAllowsMemoryShare(raw, personaId)) co_return;
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    PersonaMemoryService &personaMemory = PersonaMemoryService::instance();
    // Loaded before the block is built, because the enabled state and the memories are read right
    // after.
    co_await personaMemory.load();
    if (alive.expired()) co_return;
    const std::optional<SystemPrompt> persona = m_host.memory.memoryPersona(raw, personaId);
    // An empty persona id is passed as no id, and a participant without a persona record lends its
    // own display name.
    const QString block = MemoryService::instance().buildMemoryContext(
        m_host.memory.memoryCategoriesForPersona(raw, personaId), personaMemory.enabled(),
        persona && persona->memoryWriteScope != MemoryScope::global,
        personaId.isEmpty() ? std::nullopt : std::optional<QString>(personaId),
        persona ? persona->name : m_participant.displayName);
    if (block.isEmpty()) co_return;
    pipeline.memoryContext = GroupChatTurns::memoryBlockPreamble(userName()) + block;
}

// False means the turn must not go on: the server check failed, the engine has gone, the turn was
// cancelled or the LM Studio model could not be prepared.
QCoro::Task<bool> GroupTurn::makeBackendReady(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    try {
        // The turn's own reply: a failed check ends this turn, also for an ask
        // that runs with no send of the user's.
        co_await m_host.network.preflightServer(pipeline.effective, m_session, !sequential());
    } catch (const NetworkPreflightException &e) {
        if (alive.expired()) co_return false;
        m_host.open.setErrorDetail(e.detail());
        m_engine.reportError(e.message(), m_args.parallel);
        co_return false;
    }
    // The check may have taken a while, so a stop asked for in the meantime is honoured before the
    // status line changes.
    if (alive.expired() || cancelled()) co_return false;
    setStatus(m_participant.displayName + QStringLiteral(" is thinking..."));
    m_host.open.notifyListeners();
    if (m_kind == QLatin1String("lmStudio")) {
        const bool prepared = co_await prepareLmStudioModel();
        if (alive.expired() || !prepared) co_return false;
    }
    // Auto-load runs after the preparation above and reports no result: a failed load is logged
    // and the request is still tried.
    if (m_kind == QLatin1String("lmStudio") && m_args.autoLoadUnload) {
        co_await loadOrUnloadModel(pipeline.effective, true);
        if (alive.expired()) co_return false;
    }
    co_return !cancelled();
}

QCoro::Task<bool> GroupTurn::prepareLmStudioModel()
{
    // As an ordinary chat does: a model LM Studio holds is used as it is
    // loaded, so the request carries no load settings that would reload it.
    QPointer<SettingsProvider> owner = m_host.open.startupSettingsProvider();
    // Without a settings provider there is nothing to prepare with, and the turn goes on. The
    // QPointer turns null by itself if the provider is destroyed.
    if (!owner) co_return true;
    const bool prepared = co_await owner->prepareModelForLmStudioUse(m_participant.modelId, nullptr, true);
    co_return prepared;
}

// Loads the participant's model before a reply or unloads it afterwards. The settings are a copy
// because the coroutine is suspended while the server works.
QCoro::Task<> GroupTurn::loadOrUnloadModel(AppSettings settings, bool load)
{
    const SettingsProvider *owner = m_host.open.startupSettingsProvider();
    const QString model = m_participant.modelId;
    // When load settings are to be left out of the chat request for this model, its loading and
    // unloading are left alone as well.
    if (owner && owner->shouldOmitLoadParamsInChat(model)) co_return;
    LMStudioService client;
    ReplyRequest::fromSettings(settings).configure(client);
    const QString token = settings.apiToken.value_or(QString());
    try {
        if (load) {
            if (owner) {
                const std::optional<LMStudioModel> known = owner->findModelById(model);
                // A model already loaded is not loaded a second time.
                if (known && known->state == QLatin1String("loaded")) co_return;
            }
            setStatus(QStringLiteral("Loading ") + modelTail() + QStringLiteral("..."));
            m_host.open.notifyListeners();
            const json config = ModelLoadConfigHelper::buildConfig(settings);
            co_await client.loadModel(token, settings.serverUrl, config, model);
        } else {
            // Prefers the instance id the server reported during the stream, because a loaded
            // instance may go by another name than the model id.
            co_await client.unloadModel(token, settings.serverUrl, m_modelInstanceId.value_or(model));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << (load ? QStringLiteral("⚠️ Auto-load failed for ")
                                      : QStringLiteral("⚠️ Auto-unload failed for ")) +
                                    model + QStringLiteral(": ") + ErrorText::of(e);
    }
}

// Empty because a resend is handled inside consumeStream, which loops and builds its request anew.
QCoro::Task<> GroupTurn::applyResend(ReplyPipeline &)
{
    co_return;
}

// Streams and stores the reply. Each early return before appendLiveRow leaves the chat without a
// temporary row to clean up.
QCoro::Task<> GroupTurn::runRoute(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    if (GroupChatTurns::usesOnDeviceWeights(m_kind)) {
        // With no model remembered yet there is nothing to switch from, so the preparation is
        // skipped. The new id is recorded after the switch, so a switch that throws leaves the old
        // one in place.
        if (m_engine.lastOnDeviceModel && *m_engine.lastOnDeviceModel != m_participant.modelId) {
            setStatus(QStringLiteral("Loading ") + m_participant.modelId + QStringLiteral("..."));
            m_host.open.notifyListeners();
            co_await OnDeviceLLMService::instance().prepareForModelSwitch();
            if (alive.expired()) co_return;
        }
        m_engine.lastOnDeviceModel = m_participant.modelId;
        // A stop during the model switch is caught here, before a row appears in the chat.
        if (cancelled()) co_return;
    }
    if (m_input.trimmed().isEmpty()) {
        qInfo().noquote() << QStringLiteral("⚠️ Skipping ") + m_participant.displayName +
                                 QStringLiteral(": empty group-chat input");
        co_return;
    }
    // Only a reply of the regenerated conversation takes its versions: a turn
    // of another chat, begun while that regeneration was cut short, keeps none.
    if (sequential() && m_engine.pendingAlternatives &&
        m_engine.pendingAlternatives->conversationId == m_args.conversationId) {
        // Taken before appendLiveRow, which passes the versions on to the live row. The engine's
        // copy is then cleared so that a later turn does not take them too.
        m_alternatives = m_engine.pendingAlternatives->versions;
        m_engine.pendingAlternatives.reset();
    }
    appendLiveRow(*m_session);
    m_host.open.notifyListeners();
    m_showReasoning =
        m_host.readiness.shouldShowReasoningInUi(pipeline.effective, m_engine.resolveCloudProvider(m_participant));
    m_requestStart = m_host.clock.now();
    // From here on finishReply reports a failure itself and tries to keep the partial text,
    // instead of handing the failure to run.
    m_streamStarted = true;
    co_await consumeStream(pipeline);
    if (alive.expired()) co_return;
    co_await storeReply(pipeline, false);
}

// Reads the event stream into the session and the turn's fields. The outer loop runs again only
// when handleError asks for a resend; otherwise it ends after one pass.
QCoro::Task<> GroupTurn::consumeStream(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    ReplySession &r = *m_session;
    const std::shared_ptr<int> turnLife = m_life;
    for (;;) {
        // Read anew on each pass, together with m_input and m_participant, because a resend
        // changes the last two.
        const QList<ChatMessage> before = GroupChatTurns::packedHistory(m_host.open.messages());
        GroupStreamArgs args;
        args.alive = alive;
        args.kind = m_kind;
        args.participant = m_participant;
        args.settings = pipeline.effective;
        args.input = m_input;
        args.memoryBlock = pipeline.memoryContext;
        args.imageUrls = m_args.imageUrls;
        args.cloudProvider = m_engine.resolveCloudProvider(m_participant);
        // The estimated tokens of the new input are handed over, so the history is fitted to the
        // room that remains beside it.
        args.history =
            m_host.history.packedHistoryMessages(before, pipeline.effective, ContextFit::estimateTokens(m_input));
        args.injectedInput = m_host.history.injectedHistoryInput(m_input, pipeline.effective, before);
        const SettingsProvider *owner = m_host.open.startupSettingsProvider();
        args.omitLoadParams = owner && owner->shouldOmitLoadParamsInChat(m_participant.modelId);
        args.client = &r.client(pipeline.request());
        args.requestAway = m_args.requestAway;
        args.ollama = &m_host.ollama();
        const std::weak_ptr<int> life = turnLife;
        // The weak token is tested first, so cancelled() is not called on a turn that is gone.
        args.cancelled = [this, life] { return life.expired() || cancelled(); };
        ChatReadiness *readiness = &m_host.readiness;
        // Captures the host's readiness object rather than this. The stream tests the engine's
        // life before it calls back.
        args.reasoningRetry = [readiness](AppSettings settings, json error) {
            return readiness->prepareReasoningConfigRetry(std::move(settings), std::move(error));
        };

        bool resend = false;
        bool ended = false;
        bool stopped = false;
        QCoro::AsyncGenerator<GroupEvent> events = GroupStreams::participantEvents(std::move(args));
        auto it = co_await events.begin();
        // A break inside the switch leaves only the switch, so resend and stopped carry the
        // decision to leave the loop to the tests below it.
        while (it != events.end()) {
            if (alive.expired()) co_return;
            if (cancelled()) {
                stopped = true;
                break;
            }
            // Copied because the reference belongs to the iterator, while the event is still
            // needed after the awaits below.
            const GroupEvent event = *it;
            const bool seq = sequential();
            switch (event.type) {
            case GroupEvent::Type::chatStart:
                if (event.modelInstanceId) m_modelInstanceId = event.modelInstanceId;
                break;
            case GroupEvent::Type::modelLoadProgress:
                // Parallel turns leave the shared progress and status alone, or they would
                // overwrite each other's.
                if (seq) {
                    setStatus(QStringLiteral("Loading ") + modelTail() + QStringLiteral("..."));
                    r.progress = event.progress;
                    m_host.open.notifyHot();
                }
                break;
            case GroupEvent::Type::modelLoadEnd:
                if (seq) {
                    setStatus(m_participant.displayName + QStringLiteral(" is thinking..."));
                    r.progress.reset();
                    m_host.open.notifyHot();
                }
                break;
            case GroupEvent::Type::reasoningStart:
                m_reasoning = QString();
                if (seq) r.inReasoningMode = true;
                if (m_showReasoning && seq) setStatus(m_participant.displayName + QStringLiteral(" is thinking..."));
                break;
            case GroupEvent::Type::reasoningDelta:
                // Some streams send reasoning without a start event, so a missing value is begun
                // here. The text is collected even when it is not shown.
                m_reasoning = m_reasoning.value_or(QString()) + event.content;
                if (m_showReasoning) r.markDisplayDirty();
                break;
            case GroupEvent::Type::reasoningEnd:
                if (seq) r.inReasoningMode = false;
                if (m_showReasoning && seq) setStatus(m_participant.displayName + QStringLiteral(" is writing..."));
                break;
            case GroupEvent::Type::messageDelta:
                // The time of the first content event is kept for storeReply, which derives the
                // time to the first token and the speed from it.
                if (!m_firstContent) m_firstContent = m_host.clock.now();
                // Counts deltas with text. storeReply uses the count only when the back-end sent
                // no statistics of its own.
                if (!event.content.isEmpty()) ++m_tokens;
                r.appendReply(event.content);
                r.markDisplayDirty();
                break;
            case GroupEvent::Type::error:
                resend = co_await handleError(event, pipeline.effective);
                if (alive.expired()) co_return;
                break;
            case GroupEvent::Type::chatEnd:
                ended = true;
                if (event.responseId) m_responseId = event.responseId;
                if (event.modelInstanceId) m_modelInstanceId = event.modelInstanceId;
                if (event.stats) m_stats = event.stats;
                // Covers a reply that came without deltas: the final event's text is used, but
                // only if nothing was streamed, so the reply is not doubled.
                if (r.replyText().isEmpty()) r.appendReply(event.outputText());
                break;
            case GroupEvent::Type::other:
                break;
            }
            if (resend) break;
            // Only new reply text can complete a loop, so other events skip the test. Stopping
            // this way counts as intended and is not reported as a lost connection.
            if (event.type == GroupEvent::Type::messageDelta && stopIfRepetitionLoop(r)) {
                stopped = true;
                break;
            }
            // A sleep of zero milliseconds lets the event loop run, so a fast stream does not
            // starve the interface. The life token is tested again because anything can happen in
            // that gap.
            if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (alive.expired()) co_return;
            co_await ++it;
        }
        if (!resend) {
            // A stream that just stops, without its final event, lost the rest of the reply.
            if (!ended && !stopped && !cancelled() && m_kind == QLatin1String("lmStudio")) {
                // Text already received marks the reply as cut off, so storeReply keeps it with
                // stop reason "error". The test is for LM Studio because the on-device and
                // completion streams yield chat.end themselves when their chunks run out.
                m_failedMidStream = !r.replyText().trimmed().isEmpty();
                m_engine.reportError(m_participant.displayName +
                                         QStringLiteral(": The server closed the connection before the reply ended."),
                                     m_args.parallel);
            }
            break;
        }
    }
    // Leaving the loop for repetition does not pass through the cancel check of the on-device
    // stream, so the engine is told to stop here.
    if (r.stoppedByRepetition && GroupChatTurns::isOnDeviceKind(m_kind))
        LocalInferenceEngine::instance().cancelActive();
}

// True asks consumeStream to send the request again; false means the error has been reported or
// the engine is gone, which the caller tests for itself.
QCoro::Task<bool> GroupTurn::handleError(const GroupEvent &event, const AppSettings &settings)
{
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    if (event.staleSession && !m_staleUsed) {
        // The server forgot the session: start a fresh one with the packed history, once.
        m_staleUsed = true;
        const std::function<GroupChatParticipant(const GroupChatParticipant &)> clearSession =
            [](const GroupChatParticipant &p) {
                GroupChatParticipant copy = p;
                copy.lastResponseId.reset();
                return copy;
            };
        co_await m_engine.updateParticipant(m_participant.id, clearSession);
        if (alive.expired()) co_return false;
        // The local copy must lose the id as well, because the next request is built from it;
        // without an id the stream sends the injected history.
        m_participant.lastResponseId.reset();
        if (!m_args.prebuiltInput)
            m_input = GroupChatTurns::buildGroupChatInput(m_host.open.messages(), m_args.userText, m_participant,
                                                          m_args.participants, true, m_args.respondToUserOnly);
        m_responseId.reset();
        m_reasoning.reset();
        // What the failed attempt gathered is dropped, so the new reply does not continue the old
        // text.
        m_session->setReplyText(QString());
        setStatus(m_participant.displayName + QStringLiteral(": session expired — resending..."));
        m_host.open.notifyListeners();
        co_return true;
    }
    const QString message = event.errorMessage();
    qWarning().noquote() << QStringLiteral("❌ Group chat error for ") + m_participant.displayName +
                                QStringLiteral(": ") + message;
    // The two error helpers below write their wording into the open chat. The error held before is
    // saved here and put back afterwards, so the finished line goes out through reportError alone.
    const std::optional<QString> held = m_host.open.ownError();
    const json examined = event.error.is_object() ? event.error : json(message.toStdString());
    QString line = m_participant.displayName + QStringLiteral(": ") + message;
    // The host's own inference error is tried first and the set-up guidance only if that does not
    // apply. If neither does, the line stays the plain message behind the participant's name.
    if (m_host.errors.setHostInferenceError(examined) && m_host.open.ownError()) {
        line = m_participant.displayName + QStringLiteral(": ") + *m_host.open.ownError();
    } else if (m_host.errors.setSetupGuidanceError(examined, settings, m_participant.modelId) &&
               m_host.open.ownError()) {
        line = m_participant.displayName + QStringLiteral(": ") + *m_host.open.ownError();
    }
    m_host.open.setError(held);
    m_engine.reportError(line, m_args.parallel);
    co_return false;
}

// Builds the message from what the stream left behind, stores it and swaps it for the live row.
// With partialAfterFailure set, the session id is not saved, so the next turn does not continue
// from a broken reply.
QCoro::Task<> GroupTurn::storeReply(ReplyPipeline &pipeline, bool partialAfterFailure)
{
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    ReplySession &r = *m_session;
    // The live row stays on screen until the stored reply takes its place.
    r.cancelDisplayRefresh();
    r.liveRowWanted = false;
    const ChatImageQueue::AssistantImageContent split =
        ChatImageQueue::assistantContentWithImagePrompt(withoutOwnName(r.replyText()), m_reasoning, m_showReasoning);
    // Nothing is stored for a reply with no content left after the split; its live row is removed.
    if (split.content.isEmpty()) {
        removeLiveRow(r);
        co_return;
    }
    json stats;
    if (m_stats) {
        stats = *m_stats;
    } else if (m_firstContent && m_tokens > 0) {
        const Timestamp end = m_host.clock.now();
        const qint64 ttft = m_firstContent->millisecondsSinceEpoch() - m_requestStart.millisecondsSinceEpoch();
        const qint64 gen = end.millisecondsSinceEpoch() - m_firstContent->millisecondsSinceEpoch();
        const double genSeconds = double(gen) / 1000.0;
        stats = json{{"total_output_tokens", m_tokens},
                     {"time_to_first_token_seconds", double(ttft) / 1000.0},
                     {"generation_time", genSeconds},
                     {"tokens_per_second", genSeconds > 0 ? double(m_tokens) / genSeconds : 0.0}};
    }
    ChatMessage message;
    message.id = ChatRules::newConversationId();
    message.content = split.content;
    message.role = QStringLiteral("assistant");
    message.timestamp = m_host.clock.now();
    // The instance that answered is preferred; the participant's model id is used when none was
    // reported.
    message.model = m_modelInstanceId ? m_modelInstanceId : std::optional<QString>(m_participant.modelId);
    message.responseId = m_responseId;
    if (stats.is_object()) {
        try {
            message.stats = MessageStats::fromJson(stats);
        } catch (const std::exception &) {
            // A server's odd statistics never cost the reply.
        }
    }
    // Statistics already present are kept and only the stop reason is set. If both cases hold,
    // "error" wins over the repetition reason.
    if (r.stoppedByRepetition || m_failedMidStream) {
        MessageStats s = message.stats.value_or(MessageStats{});
        s.stop_reason = m_failedMidStream ? QStringLiteral("error") : StreamRepetitionGuard::stopReason();
        message.stats = s;
    }
    message.participantId = m_participant.id;
    message.imagePrompt = split.imagePrompt;
    message.expression = split.expression;
    if (m_alternatives && !m_alternatives->isEmpty()) {
        message.alternatives = m_alternatives;
        // The new reply counts as the version after the earlier ones: with two of them, at 0 and
        // 1, the index is 2.
        message.alternativeIndex = int(m_alternatives->size());
    }
    // The failure is held until the life token has been tested, because removing the live row
    // touches the chat. If the engine is gone, the failure is dropped with it.
    std::exception_ptr storeFailure;
    try {
        co_await m_host.open.storeInsertMessage(message, m_args.conversationId);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (storeFailure) {
        removeLiveRow(r);
        std::rethrow_exception(storeFailure);
    }
    // Set only once the store has succeeded, so the session does not claim a reply that was not
    // saved.
    r.replyStored = true;
    replaceLiveRow(r, message);
    // Saved after the message itself, so the participant does not move on to a response whose text
    // is missing from the chat.
    if (m_responseId && !partialAfterFailure) {
        const QString id = *m_responseId;
        const std::function<GroupChatParticipant(const GroupChatParticipant &)> setSession =
            [id](const GroupChatParticipant &p) {
                GroupChatParticipant copy = p;
                copy.lastResponseId = id;
                return copy;
            };
        co_await m_engine.updateParticipant(m_participant.id, setSession);
        if (alive.expired()) co_return;
    }
    // Comes after the store, so the reply is already kept if unloading is slow or fails.
    if (m_args.autoLoadUnload && m_kind == QLatin1String("lmStudio")) {
        co_await loadOrUnloadModel(pipeline.effective, false);
        if (alive.expired()) co_return;
    }
    m_host.open.notifyListeners();
    m_host.images.startAutoImageAfterReply(message, m_args.raw);
    if (sequential()) setStatus(std::nullopt);
}

// Ends the turn for both outcomes. Without a failure only the pending refresh is cancelled, as
// runRoute has already stored the reply.
QCoro::Task<> GroupTurn::finishReply(ReplyPipeline &pipeline, std::exception_ptr failure)
{
    const std::weak_ptr<int> alive = m_engine.lifeToken();
    m_session->cancelDisplayRefresh();
    if (!failure) co_return;
    // No live row exists yet at this point, so there is nothing to clean up and run passes the
    // failure on.
    if (!m_streamStarted) {
        m_earlyFailure = failure;
        co_return;
    }
    const QString text = ErrorText::of(failure);
    qWarning().noquote() << QStringLiteral("❌ Group chat error for ") + m_participant.displayName +
                                QStringLiteral(": ") + text;
    m_engine.reportError(m_participant.displayName + QStringLiteral(": ") + text, m_args.parallel);
    // What was already shown stays: stored as the participant's reply, marked
    // as ended by the error.
    if (m_session->replyText().trimmed().isEmpty()) {
        removeLiveRow(*m_session);
        co_return;
    }
    // Set before storeReply, which reads it to mark the message with stop reason "error".
    m_failedMidStream = true;
    try {
        co_await storeReply(pipeline, true);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Group chat: partial reply not kept: " + ErrorText::of(e);
    }
    if (!alive.expired()) m_host.open.notifyListeners();
}

// ---------------------------------------------------------------- the live row

qsizetype GroupTurn::tempIndex() const
{
    if (!isReplyOpen(*m_session)) return -1;
    const QList<ChatMessage> &messages = m_host.open.messages();
    const QString &id = m_session->tempMessageId();
    if (messages.isEmpty()) return -1;
    if (messages.last().id == id) return messages.size() - 1;
    for (qsizetype i = messages.size() - 1; i >= 0; --i)
        if (messages.at(i).id == id) return i;
    return -1;
}

QString GroupTurn::withoutOwnName(const QString &text) const
{
    // The stripper is kept between calls, as the text is cleaned at each refresh, and is rebuilt
    // when prepareTurn has brought in a new display name.
    if (!m_ownName || m_ownName->name() != m_participant.displayName) m_ownName.emplace(m_participant.displayName);
    return m_ownName->strip(text);
}

QString GroupTurn::displayText() const
{
    QString text = ExpressionTags::stripExpressionTagsForDisplay(withoutOwnName(m_session->replyText()));
    // Reasoning is put in front of the text in think tags: reasoning "a" and reply "b" give
    // "<think>a</think>", a line break and "b".
    if (m_showReasoning && m_reasoning && !m_reasoning->isEmpty())
        text = QStringLiteral("<think>") + *m_reasoning + QStringLiteral("</think>\n") + text;
    return text;
}

// Writes the whole text so far, not a delta, so a skipped refresh loses nothing. The row is looked
// up each time because the user may have changed chats.
void GroupTurn::showInTemp()
{
    const qsizetype index = tempIndex();
    if (index < 0) return;
    m_host.open.messages()[index].content = displayText();
    Q_EMIT m_host.open.messagesChanged();
}

void GroupTurn::appendLiveRow(ReplySession &reply)
{
    // Set before the test, so the wish for a row is on record even while another conversation is
    // open.
    reply.liveRowWanted = true;
    if (!isReplyOpen(reply)) return;
    ChatMessage temp = m_host.liveReply.createTempAssistantMessage(reply.tempMessageId(), QString(), m_alternatives);
    temp.participantId = m_participant.id;
    m_host.open.messages().append(temp);
}

// The row is found through m_session, so the reply passed in has to be this turn's own session.
void GroupTurn::removeLiveRow(ReplySession &reply)
{
    reply.cancelDisplayRefresh();
    reply.liveRowWanted = false;
    const qsizetype index = tempIndex();
    if (index >= 0) m_host.open.messages().removeAt(index);
}

// Does nothing when another chat is open, since the message is already stored. Otherwise it is
// added at the end even if no live row was found, so replies of parallel turns stand in the order
// they were finished.
void GroupTurn::replaceLiveRow(ReplySession &reply, const ChatMessage &message)
{
    if (!isReplyOpen(reply)) return;
    const qsizetype index = tempIndex();
    if (index >= 0) {
        m_host.open.messages().removeAt(index);
        // The bubble on screen goes on as the stored reply: the list changes
        // it in place rather than building it anew, so replies of several
        // participants ending together cost no frame.
        m_host.continueRow(reply.tempMessageId(), message.id);
    }
    m_host.open.messages().append(message);
}

// The open chat's list may be changed for this reply only while this holds; without the test, rows
// would land in the wrong conversation.
bool GroupTurn::isReplyOpen(const ReplySession &reply) const
{
    return m_host.open.conversation() && m_host.open.conversation()->id == reply.conversationId();
}

void GroupTurn::setStatus(const std::optional<QString> &status)
{
    // Turns running side by side leave the chat's status line alone.
    if (sequential()) m_host.open.setStreamingStatus(status);
}

void GroupTurn::setReplyStatus(std::optional<QString> status)
{
    // Goes through setStatus, so the rule for parallel turns holds for the pipeline's status texts
    // as well.
    setStatus(status);
}

void GroupTurn::notifyAll()
{
    m_host.open.notifyListeners();
}

void GroupTurn::notifyStreaming()
{
    m_host.open.notifyHot();
}

// Nothing to stop: this turn saves its text in storeReply, after streaming has ended, and starts
// no saves while it runs.
QCoro::Task<> GroupTurn::stopPartialSaves(std::shared_ptr<ReplySession>)
{
    co_return;
}

bool GroupTurn::stopIfRepetitionLoop(ReplySession &reply)
{
    if (!reply.endsInRepetitionLoop()) return false;
    qInfo().noquote() << QStringLiteral("🛑 ") + m_participant.displayName +
                             QStringLiteral(": repetition loop — stopping this reply");
    // The mark outlasts the loop: consumeStream uses it to stop the on-device engine and
    // storeReply to set the stop reason.
    reply.stoppedByRepetition = true;
    return true;
}

QList<ChatMessage> GroupTurn::priorMessagesForPacking() const
{
    return GroupChatTurns::packedHistory(m_host.open.messages());
}

QList<ChatMessage> GroupTurn::packedHistory(const QList<ChatMessage> &history, const AppSettings &settings,
                                            int newTextTokens) const
{
    return m_host.history.packedHistoryMessages(history, settings, newTextTokens);
}

QString GroupTurn::newRowId() const
{
    return ChatRules::newConversationId();
}

Timestamp GroupTurn::pipelineNow() const
{
    return m_host.clock.now();
}

// The message is taken by value, so it stays valid while the store is awaited, and is handed back
// unchanged.
QCoro::Task<ChatMessage> GroupTurn::storeReplyRow(ChatMessage message, QString conversationId)
{
    co_await m_host.open.storeInsertMessage(message, std::move(conversationId));
    co_return message;
}

void GroupTurn::showStoredRow(const ChatMessage &message)
{
    m_host.open.messages().append(message);
}

QString GroupTurn::modelTail() const
{
    const QString &id = m_participant.modelId;
    // Keeps the part after the last slash: "org/model-a" gives "model-a". Without a slash
    // lastIndexOf returns -1, the start becomes 0 and the whole id is kept.
    return id.mid(id.lastIndexOf(QLatin1Char('/')) + 1);
}
