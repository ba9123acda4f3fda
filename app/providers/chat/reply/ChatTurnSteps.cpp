// The steps of one reply of the chat engine, in the order its pipeline runs
// them: the turn's settings and text, the user row, the context, the
// back-end's readiness, the route, and the end of the reply.
#include "providers/chat/ChatRules.h"
#include "providers/chat/reply/ChatTurn.h"

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/ChatEditing.h"
#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatErrorLines.h"
#include "providers/chat/ChatFailedTurns.h"
#include "providers/chat/ChatLiveReply.h"
#include "providers/chat/ChatMemory.h"
#include "providers/chat/ChatNetworkWatch.h"
#include "providers/chat/ChatPersonaBinding.h"
#include "providers/chat/ChatReadiness.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ChatTitles.h"
#include "providers/chat/ChatTranscriptions.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/FailedMessages.h"
#include "providers/chat/OpenChat.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ResendPlan.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/reply/LmStudioStatefulRoute.h"
#include "providers/chat/reply/OnDeviceRoute.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ToolLoop.h"
#include "providers/settings/SettingsProvider.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/review/ReviewService.h"
#include "services/widgets/WidgetDataService.h"
#include "utils/NetworkPreflightException.h"

#include <QDebug>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Turns the stored exception into text by throwing it again. The pointer must not be null, as
// rethrowing a null one is undefined; finishReply checks that before it gets here.
QString sendFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

// Fills pipeline.effective, pipeline.images and pipeline.content for the later steps. Each wait is
// followed by a check of the life token, because the engine that m_host refers to may be gone by
// then.
QCoro::Task<> ChatTurn::prepareTurn(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    const ReplyPipeline::Turn &turn = pipeline.turn();
    const QString conversationId = pipeline.conversationId();
    co_await m_host.list.clearDraftFlagIfNeeded(conversationId);
    if (alive.expired()) co_return;
    // Every layer is the reply's own chat's, whichever chat the user opens meanwhile.
    co_await m_host.personas.ensureConversationPersonaBound(conversationId,
                                                            settingsFor(conversationId).apply(turn.settings));
    if (alive.expired()) co_return;
    // The settings are layered anew rather than reused from the call above, so that whatever the
    // persona step changed in the chat is taken in.
    AppSettings effective = settingsFor(conversationId).apply(turn.settings);
    pipeline.effective = effective;
    pipeline.images = co_await m_host.readiness.shrinkImagesForPhysicalBatch(effective, turn.imageUrls);
    if (alive.expired()) co_return;
    m_host.transcriptions.maybeWarnContext(effective);
    const ChatEffectiveSettings layers = settingsFor(conversationId);
    // When the chat is routed to a cloud provider, the patched settings replace both the local
    // copy and pipeline.effective. Keep the two in step: the model check and the provider kind
    // below read the local one, the later steps read the pipeline's.
    if (const std::optional<CloudApiProvider> provider = layers.resolveCloudProvider(effective)) {
        const std::optional<ChatConversation> chat = turnConversation();
        const bool chatHasModel = chat && chat->settings.json().contains(ChatSettingsKeys::model.data());
        qInfo().noquote()
            << QStringLiteral("☁️ Cloud routing active: ") + CloudApiTypes::displayName(provider->type) +
                   QStringLiteral(" → ") + provider->effectiveBaseUrl() +
                   (chatHasModel
                        ? QStringLiteral(" (per-chat model: %1)").arg(provider->selectedModel.value_or(QString()))
                        : QString());
        effective = layers.patchForCloudProvider(effective, *provider);
        pipeline.effective = effective;
    }
    if (!turnMessages().isEmpty()) {
        co_await m_host.readiness.invalidateSessionIfModelChanged(m_reply, turnMessages(), effective.selectedModel);
        if (alive.expired()) co_return;
    }

    // Read after the cloud patch, so the attachment handling below follows the provider that will
    // really answer.
    const QString kind = effective.activeProviderKind;
    // The content for the model starts as the typed text and may grow by the files' text.
    // turn.text itself stays as typed, and storeUserTurn saves that with the files beside it: 20
    // typed characters and a 300 character block give 320 here but 20 in the row.
    pipeline.content = turn.text;
    const std::optional<QList<FileAttachment>> &fileAttachments = turn.fileAttachments;
    if (fileAttachments && !fileAttachments->isEmpty()) {
        qInfo().noquote()
            << QStringLiteral("ChatProvider: Processing %1 file attachment(s)").arg(fileAttachments->size());
        // An on-device model's small context takes the files' text within a budget.
        if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind)))
            pipeline.content = OnDeviceAttachments::withFileText(turn.text, fileAttachments,
                                                                 OnDeviceAttachments::attachmentCharBudget());
        else
            pipeline.content += ChatRules::attachmentBlock(*fileAttachments);
        qInfo().noquote()
            << QStringLiteral("ChatProvider: Final messageContent length: %1").arg(pipeline.content.size());
    }
}

// Leaves the id of the user's row in pipeline.turnId, which prepareContext needs. A replay takes
// the id of the row it repeats and inserts nothing; any other turn stores a new row.
QCoro::Task<> ChatTurn::storeUserTurn(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    const ReplyPipeline::Turn &turn = pipeline.turn();
    const QString conversationId = pipeline.conversationId();
    if (turn.replay) {
        // A resend changes the chat only once it is known to go ahead.
        if (!turn.resend) {
            co_await m_host.failedTurns.prepareReplayTurn(*turn.replay, pipeline.session());
            if (alive.expired()) co_return;
        }
        pipeline.turnId = turn.replay->id;
        co_return;
    }
    // Comes before the user row is made, so that row's timestamp is taken after the greeting step
    // has ended.
    co_await m_host.personas.materializeGreetingIfNeeded(turn.settings);
    if (alive.expired()) co_return;
    ChatMessage user;
    user.id = ChatRules::newConversationId();
    user.content = turn.text;
    user.role = QStringLiteral("user");
    user.timestamp = m_host.clock.now();
    // These are the images as prepareTurn left them after shrinking, not the ones the turn came
    // with.
    user.imageUrls = pipeline.images;
    if (turn.fileAttachments && !turn.fileAttachments->isEmpty()) user.fileAttachments = turn.fileAttachments;
    // A failed insert is logged and thrown on, so the step ends before the id is set and before
    // the row is shown in the message list.
    try {
        co_await m_open.storeInsertMessage(user, conversationId);
    } catch (const std::exception &e) {
        qWarning().noquote() << "ChatProvider: insertMessage failed: " + QString::fromUtf8(e.what());
        throw;
    }
    if (alive.expired()) co_return;
    // Set only once the row is stored, so that makeBackendReady never withdraws a row that was not
    // written.
    pipeline.turnId = user.id;
    // The turn's own list (the open one, or the copy kept once the user left)
    // holds the new row: the history is read from it.
    m_open.messagesOf(*pipeline.session()).append(user);
    // This is a copy of the chat's record; the new time takes effect through saveOpen.
    if (std::optional<ChatConversation> touched = turnConversation()) {
        touched->updatedAt = m_host.clock.now();
        co_await m_host.list.saveOpen(*touched);
        if (alive.expired()) co_return;
    }
    m_open.notifyListeners();
    qInfo().noquote() << "ChatProvider: user message saved; provider=" + pipeline.effective.activeProviderKind;
}

QCoro::Task<> ChatTurn::prepareContext(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    const QString conversationId = pipeline.conversationId();
    // Dereferences turnId without a check, so storeUserTurn must have completed before this step.
    co_await m_host.failedTurns.includeUndeliveredTurnsInContext(*pipeline.turnId, pipeline.session());
    if (alive.expired()) co_return;
    pipeline.memoryContext = co_await m_host.memory.buildMemoryContextForChat(pipeline.effective, turnConversation());
    if (alive.expired()) co_return;

    // A stopped reply of this chat that has not ended yet finishes first;
    // replies of other chats stream on beside this one.
    co_await m_open.waitForEarlierReplies(pipeline.session());
    if (alive.expired()) co_return;
    // Decided after the last wait, because the user may have changed chats by then. isGroupChat
    // speaks of the open chat, so the ids are compared first; if another chat is open, the turn is
    // not treated as a group turn.
    pipeline.groupChat = m_open.conversation() && m_open.conversation()->id == conversationId && m_open.isGroupChat();
}

// Returns true only when the readiness check gave back settings, which then replace
// pipeline.effective for the route. A cancelled reply, a closed set-up, an error or the end of the
// engine all give false.
QCoro::Task<bool> ChatTurn::makeBackendReady(ReplyPipeline &pipeline)
{
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    const ReplyPtr session = pipeline.session();
    const ReplySession &reply = *session;
    co_await m_host.network.preflightServer(pipeline.effective, session);
    if (alive.expired()) co_return false;
    std::optional<AppSettings> ready;
    // A reply cancelled during the preflight skips the readiness check. ready then stays empty and
    // the step returns false, but the user's row is kept.
    if (!reply.cancelRequested()) {
        // QPointer becomes null when its object is destroyed, so a window or holder closed during
        // the wait does not leave a dangling pointer.
        const QPointer<SettingsProvider> holder = pipeline.turn().settingsHolder;
        const QPointer<ModelLoadPresenter> context = pipeline.turn().context;
        ready = co_await m_host.readiness.ensureChatBackendReady(pipeline.effective, holder, context, session);
        if (alive.expired()) co_return false;
    }
    if (ready) {
        pipeline.effective = *ready;
        co_return true;
    }
    // Only a new message that met no error and was not cancelled is withdrawn. A replayed row
    // existed before this send, and a row with an error must stay so that it can be recorded as
    // failed.
    if (!pipeline.turn().replay && !reply.error && !reply.cancelRequested() && pipeline.turnId) {
        // The user closed the set-up: the chat looks as before the send.
        co_await m_open.storeDeleteMessage(*pipeline.turnId);
        if (alive.expired()) co_return false;
        const QString withdrawn = *pipeline.turnId;
        m_open.messages().removeIf([&](const ChatMessage &m) { return m.id == withdrawn; });
        // Without an id, finishReply has no turn to record an outcome for, which is right since
        // the row is gone.
        pipeline.turnId.reset();
    }
    m_open.notifyListeners();
    co_return false;
}

// Carries out the plan for which storeUserTurn held back its changes; finishReply settles the same
// plan once the outcome is known.
QCoro::Task<> ChatTurn::applyResend(ReplyPipeline &pipeline)
{
    co_await m_host.editing.applyResendPlan(pipeline.session(), pipeline.turn().resend);
}

// The order of the tests decides: a group chat goes to the group engine whatever its provider, and
// an on-device model is ruled out before the server routes are considered. The route objects live
// in this coroutine's frame, so each run must be awaited here.
QCoro::Task<> ChatTurn::runRoute(ReplyPipeline &pipeline)
{
    // The cast is not checked at run time: the pipeline's owner has to be a ServerRouteOwner, as
    // ChatTurn is.
    auto &host = static_cast<ServerRouteOwner &>(pipeline.owner());
    if (pipeline.groupChat) {
        co_await m_host.groupChat().sendGroupMessage(pipeline.content, pipeline.turn().settings, pipeline.images,
                                                     pipeline.turn().text);
    } else if (pipeline.isOnDevice()) {
        OnDeviceRoute route(host, pipeline);
        co_await route.run();
    } else if (m_host.readiness.usesStatefulRoute(pipeline.effective, pipeline.conversationId())) {
        LmStudioStatefulRoute route(host, pipeline);
        co_await route.run();
    } else {
        // Every other server turn: the tool loop, which streams a plain reply when no tools apply.
        ToolLoop loop(host, pipeline);
        co_await loop.run();
    }
}

// Settles the error first, then the rows, the memory events and counters, and last the open chat's
// sending state. The later parts read reply->error, so an error set further down would be missed
// by the ones before it.
QCoro::Task<> ChatTurn::finishReply(ReplyPipeline &pipeline, std::exception_ptr failure)
{
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    const ReplyPtr reply = pipeline.session();
    const ReplyPipeline::Turn &turn = pipeline.turn();
    const QString conversationId = pipeline.conversationId();
    // turnId and effective are references into the pipeline, so it must stay alive until this
    // coroutine ends.
    const std::optional<QString> &turnId = pipeline.turnId;
    const AppSettings &effective = pipeline.effective;
    // A group chat's turns run in the open chat and report on its own error line.
    if (pipeline.groupChat && m_open.ownError() && !reply->error) {
        reply->error = m_open.ownError();
        reply->errorDetail = m_open.ownErrorDetail();
    }
    if (failure) {
        qWarning().noquote() << "❌ Send failed: " + sendFailureText(failure);
        // Must run before the partial reply is handled and the outcome recorded, as both depend on
        // reply->error.
        mapSendError(*reply, failure, effective, turn.resend ? turn.resend->errorPrefix : QString());
    }

    // Clean-up on every path.
    co_await m_host.liveReply.stopPartialSaveTimer(reply);
    if (alive.expired()) co_return;
    m_host.liveReply.removeTempMessage(*reply);
    // A reply that failed part-way keeps what it had streamed, marked failed.
    bool keptPartial = false;
    // Needs a thrown failure, an error and some non-blank text. An error reported without an
    // exception does not take this path.
    if (failure && reply->error && !reply->replyText().trimmed().isEmpty()) {
        co_await m_host.liveReply.keepPartialReplyAfterError(conversationId, reply->replyText(), reply);
        if (alive.expired()) co_return;
        keptPartial = true;
    }
    reply->loadHintTimer().stop();

    m_host.network.finishForSend(*reply);
    co_await m_host.failedTurns.recordSendOutcome(conversationId, turnId, reply->error.has_value());
    if (alive.expired()) co_return;
    if (keptPartial && reply->error && turnId) {
        // Takes the open chat's record if the reply's chat is open, else the listed one; when
        // neither exists the mark is skipped.
        if (const std::optional<ChatConversation> c =
                m_open.isOpen(*reply) ? m_open.conversation() : m_host.list.byId(conversationId)) {
            const json marked = FailedMessages::withAdded(c->settings.json(), *turnId);
            // If adding the id leaves the settings the same, there is nothing to write and the
            // save is skipped.
            if (marked != c->settings.json()) {
                try {
                    co_await m_host.list.saveSettings(*c, marked, m_open.isOpen(*reply));
                } catch (const std::exception &e) {
                    // A failed save is only logged, because the rest of the clean-up still has to
                    // run or the chat would stay in its sending state.
                    qWarning().noquote() << "ChatProvider: could not mark the turn failed: " +
                                                QString::fromUtf8(e.what());
                }
                if (alive.expired()) co_return;
            }
        }
    }
    // Cleared only while it still names this turn's message, so a replay of another message keeps
    // its own mark.
    if (m_open.replayMessageId() && turn.replay && *m_open.replayMessageId() == turn.replay->id)
        m_open.setReplayMessageId(std::nullopt);
    if (!reply->error && !reply->cancelRequested()) {
        // A reply that ended well counts towards the store's review prompt.
        ReviewService(ReviewService::counterStore()).recordSuccessfulChat();
        m_open.setReviewEligibleReply(m_open.isOpen(*reply));
    }
    // A cancelled reply has no error and so keeps its tool memory events, as does a failed one
    // whose partial text was kept. Only a failure that left nothing behind drops them.
    if (!reply->error || keptPartial) {
        co_await m_host.memory.flushToolMemoryEvents(conversationId);
        if (alive.expired()) co_return;
    } else {
        m_host.memory.dropToolMemoryEvents();
    }
    // Stricter than the test above: replies that were cancelled or cut for repetition are left out
    // of memory extraction even though they count as free of error.
    if (!reply->error && !reply->cancelRequested() && !reply->stoppedByRepetition)
        m_host.memory.maybeExtractMemories(effective, conversationId);
    if (turn.resend) {
        co_await m_host.editing.settleResendPlan(reply, turn.resend);
        if (alive.expired()) co_return;
    }
    if (reply->replyStored) {
        // The widgets' usage counters: one reply and the last message's token counts.
        std::optional<MessageStats> stats;
        // The token counts come from the open chat's last message. If another chat is open by now,
        // the reply is still reported, with both counts at 0.
        if (m_open.isOpen(*reply) && !m_open.messages().isEmpty()) stats = m_open.messages().last().stats;
        WidgetDataService::updateStats(stats ? stats->input_tokens.value_or(0) : 0,
                                       stats ? stats->total_output_tokens.value_or(0) : 0);
        co_await m_host.titles.autoTitleIfNeeded(conversationId, effective, turn.text);
        if (alive.expired()) co_return;
    }

    // Taken before endReply and kept for the checks after it, so they all work from the same
    // answer.
    const bool stillOpen = m_open.isOpen(*reply);
    // The open chat keeps its reply's error once the reply has ended; a reply
    // that ended in another chat leaves the open chat's error alone.
    if (stillOpen && reply->error) {
        m_open.setError(reply->error);
        m_open.setErrorDetail(reply->errorDetail);
    }
    m_open.endReply(reply);
    // A send of the same chat waiting for this stopped reply keeps the sending state.
    bool sameChatRuns = false;
    // Looks at what is still running after endReply. If reply A was stopped and reply B of the
    // same chat is waiting in prepareContext, B is found here and the sending state stays on for
    // it.
    for (const ReplyPtr &r : m_open.runningReplies())
        sameChatRuns = sameChatRuns || r->conversationId() == conversationId;
    if (stillOpen && !sameChatRuns) {
        m_open.setSendingMessage(false);
        // "Cancelled" stays for its short while; any other status goes.
        if (m_open.ownStreamingStatus() != QStringLiteral("Cancelled")) m_open.setStreamingStatus(std::nullopt);
        m_open.setOwnProgress(std::nullopt);
        m_open.setOwnModelLoading(false);
    }
    // Both ids are cleared only if they name this chat, so the end of this reply does not wipe the
    // mark of a reply in another one.
    if (!sameChatRuns && m_open.backgroundGeneratingConversationId() == conversationId)
        m_open.setBackgroundGeneratingConversationId(std::nullopt);
    if (!sameChatRuns && m_open.sendingConversationId() == conversationId)
        m_open.setSendingConversationId(std::nullopt);
    m_open.notifyListeners();
}

// Goes from the most specific explanation to the plain text. A preflight failure replaces an error
// the reply already has; any other exception leaves an earlier error and its detail as they are.
void ChatTurn::mapSendError(ReplySession &reply, const std::exception_ptr &error, const AppSettings &settings,
                            const QString &errorPrefix)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkPreflightException &e) {
        reply.error = e.message();
        reply.errorDetail = e.detail();
        return;
    } catch (...) {
    }
    // An error a producer or the readiness check set first stays.
    if (reply.error) return;
    const QString t = ChatErrorLines::errorText(sendFailureText(error));
    const json tj = t.toStdString();
    // Set before the special cases are tried, so that a matched error has the raw text as its
    // detail unless the matching call changes it.
    reply.errorDetail = t;
    // The tests stop at the first one that recognises the text, so their order decides which
    // explanation the user gets. Each is given this reply to write to.
    if (m_host.errors.setContextOverflowError(tj, &reply) || m_host.errors.setHostInferenceError(tj, &reply) ||
        m_host.errors.setSetupGuidanceError(tj, settings, std::nullopt, &reply) ||
        m_host.errors.applyLmsPluginError(t, settings, std::nullopt, &reply)) {
        return;
    }
    // No special case matched, so the error line carries the whole text, for example "Failed to
    // resend: timeout" while compressed images are being sent again. The detail would only repeat
    // it and is cleared.
    reply.error = (m_host.resendingImages ? QStringLiteral("Failed to resend: ") : errorPrefix) + t;
    reply.errorDetail.reset();
}
