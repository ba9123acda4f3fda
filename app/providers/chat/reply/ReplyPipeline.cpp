#include "providers/chat/reply/ReplyPipeline.h"

#include "models/ProviderKind.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ResendPlan.h"
#include "providers/chat/reply/ReplyPipelineOwner.h"

ReplyPipeline::ReplyPipeline(ReplyPipelineOwner &owner, std::shared_ptr<ReplySession> session, Turn turn)
    : m_owner(owner), m_session(std::move(session)), m_turn(std::move(turn))
{
    effective = m_turn.settings;
}

ReplyPipeline::ReplyPipeline(std::unique_ptr<ReplyPipelineOwner> owner, std::shared_ptr<ReplySession> session,
                             Turn turn)
    : m_ownOwner(std::move(owner)), m_owner(*m_ownOwner), m_session(std::move(session)), m_turn(std::move(turn))
{
    effective = m_turn.settings;
}

ReplyPipeline::~ReplyPipeline() = default;

const QString &ReplyPipeline::conversationId() const
{
    return m_session->conversationId();
}

QCoro::Task<> ReplyPipeline::run()
{
    const std::shared_ptr<ReplyPipeline> self = shared_from_this();
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    std::exception_ptr failure;
    // Everything from here on is guarded: whatever fails, the end of the reply
    // runs and the chat never stays stuck in the sending state. The owner may be
    // gone once a wait ends (the app quit during a probe or a model load):
    // nothing of it may be touched then.
    try {
        co_await m_owner.prepareTurn(*this);
        if (alive.expired()) co_return;
        co_await m_owner.storeUserTurn(*this);
        if (alive.expired()) co_return;
        co_await m_owner.prepareContext(*this);
        if (alive.expired()) co_return;
        co_await produceReply();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    co_await m_owner.finishReply(*this, failure);
}

QCoro::Task<> ReplyPipeline::produceReply()
{
    const std::weak_ptr<int> alive = m_owner.pipelineLifeToken();
    if (m_session->cancelRequested()) co_return; // stopped before the reply was asked for
    if (groupChat) {
        // The participants answer on their own back-ends: the route runs their turns.
        if (m_turn.resend) {
            co_await m_owner.applyResend(*this);
            if (alive.expired()) co_return;
        }
        co_await m_owner.runRoute(*this);
        co_return;
    }
    if (!isOnDevice()) {
        const bool ready = co_await m_owner.makeBackendReady(*this);
        if (alive.expired() || !ready) co_return;
    }
    settle(effective);
    if (m_turn.resend) {
        co_await m_owner.applyResend(*this);
        if (alive.expired()) co_return;
    }
    co_await m_owner.runRoute(*this);
}

void ReplyPipeline::settle(AppSettings ready)
{
    effective = std::move(ready);
    m_request = ReplyRequest::fromSettings(effective);
}

bool ReplyPipeline::isOnDevice() const
{
    return ProviderKinds::needsNoServer(ProviderKinds::fromName(effective.activeProviderKind));
}
