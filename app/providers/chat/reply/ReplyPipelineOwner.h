#pragma once

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>

class ReplyPipeline;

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
};
