/*
 * Packs the prompt for the on-device model, streams the answer into the live row and stores it as
 * an assistant message. Reasoning and answer share one text, with think tags marking the switches,
 * and the owner splits them apart before storing. Because the coroutine can outlive its owner, the
 * life token is checked in the stream loop and again around the final saves. Engine failures
 * remove the live row and reach the caller as runtime_error.
 */
#include "providers/chat/reply/OnDeviceRoute.h"

#include "models/ChatStreamChunk.h"
#include "providers/chat/ChatErrorLines.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ReplyPipelineOwner.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "utils/ContextFit.h"
#include "utils/ExpressionTags.h"
#include "utils/ImageGenInstructions.h"

#include <QDebug>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

QCoro::Task<> OnDeviceRoute::run()
{
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    const QString &content = m_pipeline.content;
    const AppSettings &settings = m_pipeline.effective;
    ReplySession &r = *reply;
    const QString conversationId = r.conversationId();
    m_owner.forgetLanStreamTarget();
    // Reasoning goes into the reply text as tags here, not into the session's separate reasoning
    // field.
    r.showReasoning = false;
    m_owner.appendLiveRow(r);
    r.setReplyText(QString());
    r.resetRepetitionGuard();
    m_owner.startPartialSaves(r);
    m_owner.setReplyStatus(QStringLiteral("Loading model…"));
    m_owner.notifyAll();

    QList<ChatMessage> history = m_owner.priorMessagesForPacking();
    // Earlier turns keep their files' text (each within the on-device budget),
    // folded in before the history is fitted so that the fitting counts it.
    for (ChatMessage &m : history) {
        if (!m.fileAttachments || m.fileAttachments->isEmpty()) continue;
        m.content = OnDeviceAttachments::withFileText(m.content, m.fileAttachments,
                                                      OnDeviceAttachments::attachmentCharBudget());
        // The text is now part of the content of this local copy, so the attachment list is
        // dropped.
        m.fileAttachments.reset();
    }
    ReplyRequest request = m_pipeline.request();
    request.dialect = ReplyDialect::onDevice;
    ReplyMessages messages;
    // With pictures on, the model is asked for its hidden image prompt, as on
    // every other route; a persona with sprites names its expression labels.
    messages.input = ImageGenInstructions::appendImageGenTurnReminder(content, settings.imageGenEnabled);
    // The estimate is taken from the input with its reminder already appended, so the history is
    // fitted around what is really sent.
    messages.history = m_owner.packedHistory(history, settings, ContextFit::estimateTokens(messages.input));
    messages.systemText = ExpressionTags::applyExpressionInstructionToSystem(
        ImageGenInstructions::applyImageGenInstructionToSystem(settings.effectiveSystemPrompt(),
                                                               settings.imageGenEnabled),
        settings.expressionLabels);
    messages.imageUrls = m_pipeline.images;
    messages.memoryContext = m_pipeline.memoryContext;
    messages.sessionKey = conversationId;

    bool first = true;
    // Reasoning text (from the llama-server route) is kept in think tags, as the
    // in-process engine writes it.
    bool inThinking = false;
    try {
        QCoro::AsyncGenerator<ChatStreamChunk> stream =
            openReplyStream(request, messages, std::nullopt, ReplyClients{});
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (alive.expired()) co_return;
            if (r.cancelRequested()) {
                // A stop also cancels the engine's active run. Both ways out keep the text so far,
                // which is stored below.
                LocalInferenceEngine::instance().cancelActive();
                break;
            }
            // The on-device reply does not go on in the background.
            if (!m_owner.isReplyOpen(r)) break;
            if (first) {
                first = false;
                m_owner.setReplyStatus(QStringLiteral("Writing response..."));
                m_owner.notifyStreaming();
            }
            const ChatStreamChunk chunk = *it;
            const bool reasoning = chunk.has("reasoning");
            QString piece = reasoning ? chunk.text("reasoning") : chunk.text("content");
            if (!piece.isEmpty()) {
                // A tag is written only where the kind of text changes: reasoning "a", reasoning
                // "b", content "c" become "<think>a", "b" and "</think>\n\nc". Empty pieces are
                // skipped above, so they never cause a switch.
                if (reasoning != inThinking) {
                    piece = (reasoning ? QStringLiteral("<think>") : QStringLiteral("</think>\n\n")) + piece;
                    inThinking = reasoning;
                }
                r.appendReply(piece);
                r.markDisplayDirty();
                if (m_owner.stopIfRepetitionLoop(r)) break;
            }
            if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await ++it;
        }
        // A stream that ends or is cut during the thinking would otherwise leave its tag open for
        // splitReplyTags().
        if (inThinking) r.appendReply(QStringLiteral("</think>\n\n"));
    } catch (const LocalInferenceError &e) {
        // The engine's own sentence; the turn is a failed one that can be retried.
        if (!alive.expired()) m_owner.removeLiveRow(r);
        // Passed on without the prefix that the handler below puts before other exceptions.
        throw std::runtime_error(e.what());
    } catch (const std::exception &e) {
        if (!alive.expired()) m_owner.removeLiveRow(r);
        throw std::runtime_error(std::string(ChatErrorLines::kOnDeviceFailurePrefix) + ": " + e.what());
    }
    if (alive.expired()) co_return;
    // Awaited before the finished row is stored, so that partial saving has ended by then. The
    // wait can outlast the owner, hence the second check.
    co_await m_owner.stopPartialSaves(reply);
    if (alive.expired()) co_return;
    m_owner.removeLiveRow(r);
    ChatMessage message;
    message.id = m_owner.newRowId();
    message.content = r.replyText();
    m_owner.splitReplyTags(message);
    // Tested after the tags are split off, so a reply left without content by that step gets the
    // placeholder too.
    if (message.content.isEmpty()) message.content = QStringLiteral("_(no output — the model returned nothing)_");
    message.role = QStringLiteral("assistant");
    message.timestamp = m_owner.pipelineNow();
    if (r.stoppedByRepetition) message.stats = MessageStats{.stop_reason = StreamRepetitionGuard::stopReason()};
    // The row goes to the chat the reply began in, by its ID, even if another chat is open by now.
    // Only the display below depends on the open chat.
    const ChatMessage stored = co_await m_owner.storeReplyRow(message, conversationId);
    if (alive.expired()) co_return;
    if (m_owner.isReplyOpen(r)) m_owner.showStoredRow(stored);
    m_owner.setReplyStatus(std::nullopt);
    m_owner.notifyAll();
    m_owner.replyRowStored(message, settings);
}
