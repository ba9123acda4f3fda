/*
 * Sends one user turn to a server, reads the streamed answer into the reply's session and hands
 * the finished text, reasoning and usage to the owner for storing. forPipeline picks the dialect;
 * run then goes through beginOutput, requestMessages and openStream in that order, because
 * beginOutput fills the images that requestMessages attaches. The session carries the growing text
 * and the stop request, while the owner carries the error line, the status and the live row.
 */
#include "providers/chat/reply/StreamedReplyRoute.h"

#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/FinishedReply.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ServerRouteOwner.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/ContextFit.h"

#include <QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

using json = nlohmann::ordered_json;

std::unique_ptr<StreamedReplyRoute> StreamedReplyRoute::forPipeline(ServerRouteOwner &owner, ReplyPipeline &pipeline)
{
    const AppSettings &settings = pipeline.effective;
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(settings.activeProviderKind);
    std::optional<CloudApiProvider> cloud;
    // The record is looked up for cloud kinds alone; for other kinds it stays empty and the
    // dialect follows from the kind.
    if (ProviderKinds::isCloudProviderKind(kind)) cloud = owner.routedCloudProvider(settings);
    ReplyDialect dialect = ReplyDialects::forChat(kind, cloud);
    // A server's route: the model on this machine answers through OnDeviceRoute.
    if (dialect == ReplyDialect::onDevice) dialect = ReplyDialect::unconfigured;
    // The route keeps references to the owner and the pipeline, so both must outlive it.
    return std::make_unique<StreamedReplyRoute>(owner, pipeline, dialect, std::move(cloud));
}

QCoro::Task<> StreamedReplyRoute::run()
{
    // Taken before the first wait, while the owner is certain to exist. The shared session pointer
    // below likewise keeps the session alive across the waits.
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    const std::shared_ptr<ReplySession> reply = m_pipeline.session();
    const AppSettings &settings = m_pipeline.effective;
    ReplySession &r = *reply;
    const bool showReasoning = m_owner.showsReasoning(settings);
    r.showReasoning = showReasoning;
    co_await beginOutput();

    const QList<ChatMessage> messages = requestMessages();
    std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
    stream.emplace(openStream(messages));

    FinishedReply finished;
    finished.showReasoning = showReasoning;
    // Read after the images are fitted and before the stream is started, so the time to the first
    // text includes the wait for the server but not the image work.
    finished.requestStartAt = m_owner.pipelineNow();
    std::exception_ptr streamError;
    try {
        auto it = co_await stream->begin();
        while (it != stream->end()) {
            if (alive.expired()) co_return;
            // A stop leaves the loop without an error, so the text received so far still goes to
            // storeFinishedReply.
            if (r.cancelRequested()) break;
            const ChatStreamChunk chunk = *it;
            const json &values = chunk.values();
            if (chunk.isError()) {
                if (LMStudioService::isStreamClosedAfterStart(values) && !m_owner.replyError()) {
                    // The server closed the stream right after the chat started:
                    // most often the prompt did not fit the loaded context.
                    std::optional<int> context = LMStudioService::contextOverflowTokens(values).contextWindow;
                    if (!context) context = static_cast<int>(m_owner.loadedContextTokens(settings));
                    // A size below 1 means unknown: with no window in the error and 0 from the
                    // owner, the message gets no context size instead of 0.
                    if (context && *context < 1) context.reset();
                    m_owner.setReplyError(
                        LMStudioService::streamClosedAfterStartUserMessage(context, m_owner.largeUserImageBytes()));
                    m_owner.setReplyErrorDetail(chunk.text("error"));
                }
                ReplyStreamHelpers::throwChunkError(chunk);
            }
            // Set for changes that need a notification at once. Later text pieces only mark the
            // display dirty, so a long answer does not notify for each piece.
            bool changedHot = false;
            if (chunk.has("reasoning")) {
                if (!r.inReasoningMode) {
                    r.inReasoningMode = true;
                    // A second thinking phase keeps the first start time, whereas thinkingEndAt
                    // moves to the end of the latest phase.
                    if (!r.streamStartAt) r.streamStartAt = m_owner.pipelineNow();
                    if (showReasoning) r.setStatus(QStringLiteral("Thinking..."));
                }
                r.appendReasoning(chunk.text("reasoning"));
                changedHot = true;
                r.markDisplayDirty();
            }
            // Chunks with a type are server events and are handled further down; their content
            // must not be appended here too.
            if (chunk.has("content") && !chunk.has("type")) {
                const QString piece = chunk.text("content");
                if (r.inReasoningMode) {
                    r.inReasoningMode = false;
                    r.thinkingEndAt = m_owner.pipelineNow();
                }
                // Empty pieces end the thinking phase but are not counted: "", "Hi", "!" give two
                // deltas, with the first delta timed at "Hi".
                if (!piece.isEmpty()) {
                    if (!finished.firstDeltaAt) {
                        finished.firstDeltaAt = m_owner.pipelineNow();
                        r.setStatus(QStringLiteral("Writing response..."));
                        changedHot = true;
                    }
                    ++finished.deltasWithText;
                    r.appendReply(piece);
                    r.markDisplayDirty();
                    if (m_owner.stopIfRepetitionLoop(r)) break;
                }
            }
            if (chunk.has("usage")) {
                finished.usage = values.at("usage");
                finished.usageIsTokenUsage = chunk.usageIsTokenUsage();
            }
            if (chunk.has("response_id") && values.at("response_id").is_string()) {
                finished.responseId = chunk.text("response_id");
            }
            if (chunk.has("type")) {
                const QString type = chunk.text("type");
                if (type == QLatin1String("chat.end")) {
                    // The closing event's output fills in only when nothing was streamed;
                    // otherwise it would replace the text already collected.
                    if (r.replyText().isEmpty() && values.contains("output")) {
                        r.setReplyText(ReplyStreamHelpers::chatEndText(values.at("output"), false).message);
                    }
                } else {
                    // The call stands before the || on purpose: with changedHot first,
                    // short-circuiting would skip the event whenever something had already
                    // changed.
                    changedHot =
                        ReplyStreamHelpers::applyLmStudioEvent(r, type, chunk, showReasoning, m_owner.pipelineNow()) ||
                        changedHot;
                }
            }
            if (changedHot) m_owner.notifyStreaming();
            // A zero-length sleep lets the Qt event loop run, so painting and a click on stop get
            // through while chunks arrive without a pause.
            if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await ++it;
        }
    } catch (...) {
        // Kept for later so that the live row is removed before the error reaches the caller.
        streamError = std::current_exception();
    }
    if (alive.expired()) co_return;
    m_owner.removeLiveRow(r);
    // A stop closes the connection; the failure that follows is our own doing.
    if (streamError && !r.cancelRequested()) std::rethrow_exception(streamError);
    finished.text = r.replyText();
    finished.reasoning = r.reasoning();
    finished.model = settings.selectedModel;
    if (finished.text.trimmed().isEmpty() && !r.cancelRequested() && !m_owner.replyError()) {
        // An empty bubble helps nobody: say what happened instead.
        m_owner.setReplyError(
            QStringLiteral("The model returned an empty reply. Try again, or raise max tokens in settings."));
        // With blank text but some reasoning, the error is shown and the row is still stored; with
        // both blank nothing is stored.
        if (!finished.reasoning || finished.reasoning->trimmed().isEmpty()) co_return;
    }
    co_await m_owner.storeFinishedReply(reply, finished, settings);
}

// What every streamed reply does before its request: the images shrunk to the
// model's batch, the live row, a fresh repetition guard, partial saves, the
// model-load notice and the first status line.
QCoro::Task<> StreamedReplyRoute::beginOutput()
{
    const AppSettings &settings = m_pipeline.effective;
    std::optional<QStringList> images = m_pipeline.images;
    // Must finish before requestMessages runs. The pipeline's own images stay unchanged, since a
    // copy is passed.
    m_images = co_await m_owner.fitImagesToBatch(settings, std::move(images));
    ReplySession &r = *m_pipeline.session();
    m_owner.appendLiveRow(r);
    r.setReplyText(QString());
    r.resetRepetitionGuard();
    // Started after the text is cleared, so a save cannot pick up text from before this request.
    m_owner.startPartialSaves(r);
    m_owner.beginModelLoadNotice(settings, m_owner.omitsLoadParams(settings));
    // Checked after the load notice, so a status set by then is not overwritten.
    if (!m_owner.replyStatus()) m_owner.setReplyStatus(QStringLiteral("Sending request..."));
    m_owner.notifyAll();
}

// Builds the list in sending order: system prompt unless blank, fitted history, then the new turn.
// The ids "system" and "turn" are fixed labels, not ids of stored rows.
QList<ChatMessage> StreamedReplyRoute::requestMessages() const
{
    const AppSettings &settings = m_pipeline.effective;
    const QString &content = m_pipeline.content;
    QList<ChatMessage> messages;
    if (const QString system = settings.effectiveSystemPrompt(); !system.trimmed().isEmpty()) {
        messages.append(
            ChatMessage{.id = QStringLiteral("system"), .content = system, .role = QStringLiteral("system")});
    }
    // The estimate for the new text is passed along so the history can be fitted around it;
    // attached images are not part of that number.
    messages.append(
        m_owner.packedHistory(m_owner.priorMessagesForPacking(), settings, ContextFit::estimateTokens(content)));
    ChatMessage turn{.id = QStringLiteral("turn"), .content = content, .role = QStringLiteral("user")};
    if (m_images && !m_images->isEmpty()) turn.imageUrls = m_images;
    messages.append(turn);
    return messages;
}

QCoro::AsyncGenerator<ChatStreamChunk> StreamedReplyRoute::openStream(const QList<ChatMessage> &messages)
{
    // A copy, so the dialect and session fields set below do not change the request the pipeline
    // holds.
    ReplyRequest request = m_pipeline.request();
    request.dialect = m_dialect;
    if (m_provider) request.cloudType = m_provider->type;
    ReplyClients clients;
    if (m_dialect == ReplyDialect::ollama) {
        qInfo().noquote() << QStringLiteral("🦙 Using native Ollama /api/chat");
        clients.ollama = &m_owner.ollamaClient();
    } else if (m_dialect != ReplyDialect::unconfigured) {
        if (m_dialect == ReplyDialect::lmStudioV1) {
            // The chat's server-side session continues from its last response,
            // and a warm session skips sending the history again.
            const ServerRouteOwner::ServerSession session = m_owner.turnServerSession();
            qInfo().noquote() << QStringLiteral("📡 Using V1 API (stateful, respId=%1)")
                                     .arg(session.previousResponseId ? QStringLiteral("yes") : QStringLiteral("null"));
            request.previousResponseId = session.previousResponseId;
            // Both conditions are needed: a warm session without a response id has nothing to
            // continue from, so the history is sent.
            request.skipContextInjection = session.warm && session.previousResponseId.has_value();
            request.omitLoadParams = m_owner.omitsLoadParams(m_pipeline.effective);
        } else if (m_provider) {
            qInfo().noquote() << QStringLiteral("☁️ Using cloud API (") +
                                     CloudApiTypes::displayName(m_provider->type) + QLatin1Char(')');
        } else {
            qInfo().noquote() << QStringLiteral("🔧 Using V0 API (user-facing tools: )");
        }
        // Asked for once the request is complete, as the client is chosen from it. The pointer
        // refers to a client obtained from the session, which run keeps alive while it reads the
        // stream.
        clients.server = &m_pipeline.session()->client(request);
    }
    const ReplyMessages turn{.records = messages, .memoryContext = m_pipeline.memoryContext};
    return openReplyStream(request, turn, std::nullopt, clients);
}
