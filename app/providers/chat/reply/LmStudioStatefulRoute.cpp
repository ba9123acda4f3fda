/*
 * Sends one turn to LM Studio's stateful chat and turns its typed events into reply text,
 * reasoning and end-of-chat data. The reply session holds the text while it streams, the owner
 * handles the live row, status line and storage, and a FinishedReply gathers what is stored at the
 * end. Recoverable failures are thrown as StatefulAttemptRetry from inside the stream loop, so the
 * stream is destroyed before the next attempt builds a new request. Other failures take the live
 * row away and go to the caller, unless the user has asked to stop.
 */
#include "providers/chat/reply/LmStudioStatefulRoute.h"

#include "models/ChatStreamChunk.h"
#include "providers/chat/FinishedReply.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ServerRouteOwner.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "utils/ExpressionTags.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

// A retry signal of the stateful chat, caught by its own attempt loop; the
// text is the failure once the retries are used up.
struct StatefulAttemptRetry {
    // Points at a string literal at each throw, so it stays valid while the stack unwinds and can
    // be copied into the final runtime_error.
    const char *exhausted;
};

} // namespace

QCoro::Task<> LmStudioStatefulRoute::run()
{
    // Held weakly, so this coroutine does not keep the token alive. Where a check below finds it
    // expired, run() ends without calling the owner again.
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    // This copy keeps the session alive while the coroutine is suspended, which the plain
    // reference r depends on.
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    const AppSettings &settings = m_pipeline.effective;
    const QString &content = m_pipeline.content;
    ReplySession &r = *reply;
    const bool showReasoning = settings.reasoning != QLatin1String("off");
    r.showReasoning = showReasoning;

    // The live row, partial saves and the first status line.
    std::optional<QStringList> turnImages = m_pipeline.images;
    const std::optional<QStringList> images = co_await m_owner.fitImagesToBatch(settings, std::move(turnImages));
    m_owner.appendLiveRow(r);
    r.setReplyText(QString());
    r.resetRepetitionGuard();
    m_owner.startPartialSaves(r);
    // Worked out once, so the load notice and the request of each attempt agree.
    const bool omitLoadParams = m_owner.omitsLoadParams(settings);
    m_owner.beginModelLoadNotice(settings, omitLoadParams);
    // Fills in a status only where none is set, so one that beginModelLoadNotice() put up is not
    // overwritten.
    if (!m_owner.replyStatus()) m_owner.setReplyStatus(QStringLiteral("Sending request..."));
    m_owner.notifyAll();
    const QString model = settings.selectedModel.value_or(QString());

    // The session of the reply's own chat to continue (whichever chat is open
    // now); without one the history goes inline.
    std::optional<QString> previousResponseId = m_owner.turnServerSession().previousResponseId;
    // With a response ID the content goes alone, as the server holds the earlier turns. Without
    // one, a chat that is not fresh sends its history too, and a fresh chat has none to send.
    QString input = content;
    if (!previousResponseId && !m_owner.turnChatIsFresh()) input = m_owner.historyInput(content, settings);
    // A session that goes on keeps the system prompt of its first turn on the
    // server: each turn reminds the model of the persona's expression labels.
    // (The image-prompt reminder is added with the request body.)
    if (previousResponseId) input = ExpressionTags::appendExpressionTurnReminder(input, settings.expressionLabels);

    // Taken once before the loop, so the timing of a retried reply counts from the first request
    // and includes the failed attempts.
    const Timestamp requestStart = m_owner.pipelineNow();
    bool staleRetried = false;
    bool reasoningRetried = false;
    bool lowThinkingRetried = false;
    // LM Studio ran a tool of its own (an MCP integration) during the reply.
    bool toolCallSeen = false;
    // Retries change this copy only. The model name and the final storing go on using the settings
    // the turn began with.
    AppSettings attemptSettings = settings;
    FinishedReply finished;
    // A retry is granted after attempts 0, 1 and 2; one asked for at attempt 3 becomes an error,
    // so there are at most four requests. A stream that ends, is stopped or is cut for repetition
    // leaves through the break at the bottom.
    for (int attempt = 0;; ++attempt) {
        // Starts clean, so that usage, response ID and delta counts of a failed attempt do not end
        // up in the stored reply.
        finished = FinishedReply{};
        finished.showReasoning = showReasoning;
        finished.requestStartAt = requestStart;
        r.setReplyText(QString());
        std::optional<QString> modelInstanceId;
        try {
            // A reasoning retry changes the settings the request is built from.
            ReplyRequest target = ReplyRequest::fromSettings(attemptSettings);
            target.dialect = ReplyDialect::lmStudioStateful;
            target.modelId = model;
            target.omitLoadParams = omitLoadParams;
            target.previousResponseId = previousResponseId;
            const ReplyMessages turn{.input = input, .imageUrls = images, .memoryContext = m_pipeline.memoryContext};
            QCoro::AsyncGenerator<ChatStreamChunk> stream =
                openReplyStream(target, turn, std::nullopt, ReplyClients{.server = &r.client(target)});
            auto it = co_await stream.begin();
            while (it != stream.end()) {
                if (alive.expired()) co_return;
                // Tested before the chunk is read, so nothing that arrives after a stop is added.
                // The text so far goes on to the code after the loop.
                if (r.cancelRequested()) break;
                const ChatStreamChunk chunk = *it;
                const json &values = chunk.values();
                const QString type = chunk.text("type");
                // An error chunk without an event type gets none of the retries below.
                if (!chunk.has("type") && chunk.isError()) ReplyStreamHelpers::throwChunkError(chunk);
                // Kept across attempts, and used only to choose the wording for an empty reply.
                // The event itself still reaches applyLmStudioEvent() further down.
                if (type.startsWith(QLatin1String("tool_call."))) toolCallSeen = true;
                if (type == QLatin1String("error")) {
                    const json error = values.value("error", json());
                    // The marker may be on the event or in its nested error object, so both are
                    // tested. A second stale error in the same turn skips this branch and ends the
                    // reply.
                    if (!staleRetried && (LMStudioService::isStalePreviousResponseId(values) ||
                                          LMStudioService::isStalePreviousResponseId(error))) {
                        staleRetried = true;
                        co_await m_owner.dropServerSession();
                        previousResponseId.reset();
                        // The next attempt starts without a response ID, so the server would know
                        // nothing of the earlier turns unless the input carries them.
                        input = m_owner.historyInput(content, attemptSettings);
                        m_owner.setReplyStatus(QStringLiteral("Session expired — resending with full history..."));
                        m_owner.notifyAll();
                        throw StatefulAttemptRetry{"Previous response was not found on the server. Try sending again."};
                    }
                    const bool reasoningError = ReasoningSupportService::isReasoningConfigError(error) ||
                                                (error.is_object() && error.value("reasoning_config_error", false));
                    if (!reasoningRetried && reasoningError) {
                        reasoningRetried = true;
                        // The flag is set before this, so a refusal of the changed settings as
                        // well is reported and not retried again.
                        attemptSettings = co_await m_owner.reasoningConfigRetry(attemptSettings, error);
                        throw StatefulAttemptRetry{"This model does not support Reasoning settings in LM Studio."};
                    }
                    ReplyStreamHelpers::throwChunkError(chunk);
                } else if (type == QLatin1String("reasoning.delta")) {
                    // Reasoning is collected even when it is hidden, since the low-thinking check
                    // and the stored reply both read it. Only the redraw depends on the setting.
                    r.appendReasoning(chunk.text("content"));
                    if (showReasoning) r.markDisplayDirty();
                    m_owner.notifyStreaming();
                } else if (type == QLatin1String("message.delta")) {
                    const QString piece = chunk.text("content");
                    // An empty first delta sets the time but is not counted: pieces "", "Hi" and "
                    // there" give the time of the first and a count of 2.
                    if (!finished.firstDeltaAt) finished.firstDeltaAt = m_owner.pipelineNow();
                    if (!piece.isEmpty()) ++finished.deltasWithText;
                    r.appendReply(piece);
                    r.markDisplayDirty();
                    if (m_owner.stopIfRepetitionLoop(r)) break;
                } else if (type == QLatin1String("chat.end")) {
                    if (values.contains("response_id") && values.at("response_id").is_string()) {
                        finished.responseId = chunk.text("response_id");
                    }
                    if (values.contains("model_instance_id")) modelInstanceId = chunk.text("model_instance_id");
                    if (values.contains("usage") && values.at("usage").is_object()) {
                        // The usage object wins; stats stands in only when usage is absent or is
                        // not an object.
                        finished.usage = values.at("usage");
                    } else if (values.contains("stats") && values.at("stats").is_object()) {
                        finished.usage = values.at("stats");
                    }
                    // Only for a reply whose deltas brought no text. Otherwise the streamed text
                    // stays and the final output is ignored.
                    if (r.replyText().isEmpty() && values.contains("output")) {
                        r.setReplyText(ReplyStreamHelpers::chatEndText(values.at("output"), false).message);
                    }
                    const bool hasReasoning = r.reasoning() && !r.reasoning()->trimmed().isEmpty();
                    // Must come after the output fallback above, so that text delivered only in
                    // chat.end counts as an answer. Both tests trim first: a reply of just line
                    // breaks is empty.
                    if (const std::optional<AppSettings> lower =
                            m_owner.lowThinkingRetry(lowThinkingRetried, r.replyText().trimmed().isEmpty(),
                                                     hasReasoning, attemptSettings, finished.usage.value_or(json()))) {
                        lowThinkingRetried = true;
                        attemptSettings = *lower;
                        throw StatefulAttemptRetry{
                            "The model used its whole output for thinking. Raise max tokens and try again."};
                    }
                } else if (type == QLatin1String("chat.start")) {
                    modelInstanceId = chunk.text("model_instance_id");
                    ReplyStreamHelpers::applyLmStudioEvent(r, type, chunk, showReasoning, m_owner.pipelineNow());
                    m_owner.notifyStreaming();
                } else if (!type.isEmpty()) {
                    if (ReplyStreamHelpers::applyLmStudioEvent(r, type, chunk, showReasoning, m_owner.pipelineNow()))
                        m_owner.notifyStreaming();
                }
                // A zero-length sleep hands control to the event loop, so a fast stream does not
                // keep the interface from painting or a stop from being noticed.
                if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                co_await ++it;
            }
        } catch (const StatefulAttemptRetry &retry) {
            if (attempt < 3) {
                // Drops the failed attempt's thinking, or the next attempt's would be appended to
                // it. The reply text is reset at the top of the loop.
                r.setReasoning(std::nullopt);
                r.inReasoningMode = false;
                continue;
            }
            m_owner.removeLiveRow(r);
            throw std::runtime_error(retry.exhausted);
        } catch (...) {
            // A stop closes the connection; the failure that follows is our own doing.
            if (!r.cancelRequested()) {
                // The row is touched only while the owner lives, but the error is rethrown either
                // way. After a stop neither happens, and the partial text is handled below.
                if (!alive.expired()) m_owner.removeLiveRow(r);
                throw;
            }
        }
        // The instance ID reported by the server names the model only when the settings have none
        // selected.
        finished.model = settings.selectedModel ? settings.selectedModel : modelInstanceId;
        break;
    }
    if (alive.expired()) co_return;
    m_owner.removeLiveRow(r);
    finished.text = r.replyText();
    finished.reasoning = r.reasoning();
    // An error set earlier is kept. With no text but some reasoning the reply is still stored, so
    // the thinking is not lost; with neither, run() ends here and stores nothing. A stopped reply
    // skips this block and is stored even when empty.
    if (finished.text.trimmed().isEmpty() && !r.cancelRequested()) {
        m_owner.clearThinkingBudgetNotice();
        if (!m_owner.replyError()) {
            // Tools are named only when LM Studio ran some for this reply.
            m_owner.setReplyError(toolCallSeen ? QStringLiteral("MCP tools ran successfully but the model ran out of "
                                                                "output tokens before writing a response. Try "
                                                                "increasing max tokens in settings.")
                                               : QStringLiteral("The model ran out of output tokens before writing a "
                                                                "response. Try increasing max tokens in settings."));
        }
        if (!finished.reasoning || finished.reasoning->trimmed().isEmpty()) {
            m_owner.notifyAll();
            co_return;
        }
    }
    co_await m_owner.storeFinishedReply(reply, finished, settings);
}
