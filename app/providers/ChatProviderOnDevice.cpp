// The reply of a model that runs on this machine.
#include "providers/ChatProvider.h"

#include "models/ChatStreamChunk.h"
#include "providers/chat/ReplySession.h"
#include "services/composer/OnDeviceAttachments.h"
#include "services/ondevice/LocalInferenceEngine.h"

#include <QDebug>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotimer.h>

// Streams one reply from the LocalInferenceEngine into the reply session, then stores the
// collected text as an assistant message. A temporary row and partial saves cover the time until
// then, and both are ended before the final message is inserted. The loop stops early on a cancel,
// on a repetition loop or when another chat is opened, and what has arrived by then is still
// stored. The provider can be destroyed during a wait, so the life token is checked before its
// members are used again.
QCoro::Task<> ChatProvider::_sendMessageOnDevice(ReplyPtr reply, QString content, AppSettings settings,
                                                 std::optional<QStringList> images,
                                                 std::optional<QString> memoryContext)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    // The reply parameter lives in the coroutine frame and shares ownership, so this reference
    // stays valid across every wait below.
    ReplySession &r = *reply;
    const QString conversationId = r.conversationId();
    _lanStreamTarget.reset();
    r.showReasoning = false;
    _appendTempMessage(r);
    r.setReplyText(QString());
    r.resetRepetitionGuard();
    _startPartialSaveTimer(r);
    _setStreamingStatus(QStringLiteral("Loading model…"));
    notifyListeners();

    QList<ChatMessage> history = _priorMessagesForPacking();
    // Earlier turns keep their files' text (each within the on-device budget),
    // folded in before the history is fitted so that the fitting counts it.
    for (ChatMessage &m : history) {
        if (!m.fileAttachments || m.fileAttachments->isEmpty()) continue;
        m.content = OnDeviceAttachments::withFileText(m.content, m.fileAttachments,
                                                      OnDeviceAttachments::attachmentCharBudget());
        // The text now sits in the content, so dropping the attachments keeps it from being
        // carried twice.
        m.fileAttachments.reset();
    }
    LocalInferenceEngine::Request request;
    request.userText = content;
    // The new turn travels separately as userText, so its estimated size is passed in for the
    // fitting to take into account.
    request.history = _packedHistoryMessages(history, settings, ContextFit::estimateTokens(content));
    request.settings = settings;
    request.systemText = settings.effectiveSystemPrompt();
    request.imageUrls = images;
    request.memoryContext = memoryContext;
    request.sessionKey = conversationId;

    bool first = true;
    // Reasoning text (from the llama-server route) is kept in think tags, as the
    // in-process engine writes it.
    bool inThinking = false;
    try {
        QCoro::AsyncGenerator<ChatStreamChunk> stream = LocalInferenceEngine::instance().streamChat(request);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (alive.expired()) co_return;
            if (r.cancelRequested()) {
                LocalInferenceEngine::instance().cancelActive();
                break;
            }
            // The on-device reply does not go on in the background.
            if (!_isReplyOpen(r)) break;
            if (first) {
                first = false;
                _setStreamingStatus(QStringLiteral("Writing response..."));
                notifyHot();
            }
            const ChatStreamChunk chunk = *it;
            const bool reasoning = chunk.has("reasoning");
            QString piece = reasoning ? chunk.text("reasoning") : chunk.text("content");
            if (!piece.isEmpty()) {
                // A tag is written only when the kind of text changes. Two reasoning pieces
                // followed by a content piece give one opening tag, both reasoning pieces, the
                // closing tag with a blank line, then the content.
                if (reasoning != inThinking) {
                    piece = (reasoning ? QStringLiteral("<think>") : QStringLiteral("</think>\n\n")) + piece;
                    inThinking = reasoning;
                }
                r.appendReply(piece);
                r.markDisplayDirty();
                if (_stopIfRepetitionLoop(r)) break;
            }
            if (r.takeEventLoopTurn()) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await ++it;
        }
        // A stream that ends or is stopped while still reasoning would otherwise leave the think
        // tag open in the stored text.
        if (inThinking) r.appendReply(QStringLiteral("</think>\n\n"));
    } catch (const LocalInferenceError &e) {
        // The engine's own sentence; the turn is a failed one that can be retried.
        if (!alive.expired()) _removeTempMessage(r);
        throw std::runtime_error(e.what());
    } catch (const std::exception &e) {
        if (!alive.expired()) _removeTempMessage(r);
        throw std::runtime_error("On-device inference failed: " + std::string(e.what()));
    }
    if (alive.expired()) co_return;
    co_await _stopPartialSaveTimer(reply);
    if (alive.expired()) co_return;
    _removeTempMessage(r);
    QString text = r.replyText();
    if (text.isEmpty()) text = QStringLiteral("_(no output — the model returned nothing)_");
    ChatMessage message;
    message.id = newConversationId();
    message.content = text;
    message.role = QStringLiteral("assistant");
    message.timestamp = now();
    if (r.stoppedByRepetition) message.stats = MessageStats{.stop_reason = StreamRepetitionGuard::stopReason()};
    // The id was taken from the reply at the start, so the message goes to its own chat even if
    // the user has opened another.
    co_await storeInsertMessage(message, conversationId);
    if (alive.expired()) co_return;
    // Checked again because the chat can be switched during the insert.
    if (_isReplyOpen(r)) _currentMessages.append(message);
    _setStreamingStatus(std::nullopt);
    notifyListeners();
}
