#pragma once

#include <qcoro/qcorotask.h>

class ReplyPipeline;
class ServerRouteOwner;

// LM Studio's stateful chat without tools: the turn continues the chat's
// server-side session (or carries the history inline when there is none), and
// a lost session, a refused reasoning setting or thinking that used up the
// output limit each get their retry before the reply is stored.
class LmStudioStatefulRoute
{
public:
    LmStudioStatefulRoute(ServerRouteOwner &owner, ReplyPipeline &pipeline) : m_owner(owner), m_pipeline(pipeline) {}

    QCoro::Task<> run();

private:
    ServerRouteOwner &m_owner;
    ReplyPipeline &m_pipeline;
};
