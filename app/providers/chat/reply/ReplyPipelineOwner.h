#pragma once

#include "models/AppSettings.h"
#include "models/ChatMessage.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

class ReplyPipeline;
class ReplySession;

// What a running reply asks of the engine that holds it, in the order a reply
// runs. The pipeline keeps everything of its own reply (session, request, the
// turn's text and images, the stored user row); the owner keeps what many
// replies share: the conversations, the open chat's message list, the store,
// the screens' notifications and the set-up dialogs.
class ReplyPipelineOwner
{
public:
    virtual ~ReplyPipelineOwner() = default;

    // Expires when the owner goes away: a pipeline checks it after every wait
    // and touches nothing of the owner once it has expired.
    virtual std::weak_ptr<int> pipelineLifeToken() const = 0;

    // The turn's effective settings (persona bound, cloud routing applied), its
    // images for the server's batch and the text with its attachments.
    virtual QCoro::Task<> prepareTurn(ReplyPipeline &pipeline) = 0;
    // The user row: stored and listed, or the replayed one made ready again.
    virtual QCoro::Task<> storeUserTurn(ReplyPipeline &pipeline) = 0;
    // Undelivered turns, the memory text, and a wait for replies still running.
    virtual QCoro::Task<> prepareContext(ReplyPipeline &pipeline) = 0;
    // The preflight and the readiness of the back-end (dialogs through the
    // owner's presenter); false when the user withdrew the turn.
    virtual QCoro::Task<bool> makeBackendReady(ReplyPipeline &pipeline) = 0;
    // A regeneration or edit applies its plan once the send goes ahead.
    virtual QCoro::Task<> applyResend(ReplyPipeline &pipeline) = 0;
    // Streams the reply over the route of the turn's back-end and stores it.
    virtual QCoro::Task<> runRoute(ReplyPipeline &pipeline) = 0;
    // Error texts, the partial reply kept, outcome, title, and the end of the reply.
    virtual QCoro::Task<> finishReply(ReplyPipeline &pipeline, std::exception_ptr failure) = 0;

    // ---- What a route uses while its reply streams ----
    // The live (temporary) row of the reply in the open chat's list.
    virtual void appendLiveRow(ReplySession &reply) = 0;
    virtual void removeLiveRow(ReplySession &reply) = 0;
    // Whether the reply's chat is the open one and shows it.
    virtual bool isReplyOpen(const ReplySession &reply) const = 0;
    // The status line of the reply and the screens' notifications (all
    // properties, or only those that change while a reply streams).
    virtual void setReplyStatus(std::optional<QString> status) = 0;
    virtual void notifyAll() = 0;
    virtual void notifyStreaming() = 0;
    // Periodic saves of what has streamed, so a crash keeps it.
    virtual void startPartialSaves(ReplySession &reply) = 0;
    virtual QCoro::Task<> stopPartialSaves(std::shared_ptr<ReplySession> reply) = 0;
    // Ends the reply when its text has run into a repetition loop.
    virtual bool stopIfRepetitionLoop(ReplySession &reply) = 0;
    // A reply that does not stream from a server on the local network.
    virtual void forgetLanStreamTarget() = 0;
    // The earlier messages of the reply's chat (read by its id, whichever chat
    // is open), and those fitted to the context.
    virtual QList<ChatMessage> priorMessagesForPacking() const = 0;
    virtual QList<ChatMessage> packedHistory(const QList<ChatMessage> &history, const AppSettings &settings,
                                             int newTextTokens) const = 0;
    // The final row: a fresh id and time, stored in its chat and then shown.
    virtual QString newRowId() const = 0;
    virtual Timestamp pipelineNow() const = 0;
    // Takes the expression and image-prompt tags out of a finished reply's text
    // into their fields; the text stays as it is where nothing reads tags.
    virtual void splitReplyTags(ChatMessage &message) const { (void)message; }
    // Stores the row in its chat and gives it back as stored (a regenerated
    // reply carries the versions it joins).
    virtual QCoro::Task<ChatMessage> storeReplyRow(ChatMessage message, QString conversationId) = 0;
    virtual void showStoredRow(const ChatMessage &message) = 0;
    // After the row is stored: work that follows a reply (an automatic picture).
    virtual void replyRowStored(const ChatMessage &message, const AppSettings &settings)
    {
        (void)message;
        (void)settings;
    }
};
