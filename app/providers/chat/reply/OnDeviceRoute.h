#pragma once

#include <qcoro/qcorotask.h>

class ReplyPipeline;
class ReplyPipelineOwner;

// The reply of a model that runs on this machine: no server, no tools; the
// history is fitted to the model's small context and the reply streams from
// the in-process engine (or its llama-server) into the live row.
class OnDeviceRoute
{
public:
    OnDeviceRoute(ReplyPipelineOwner &owner, ReplyPipeline &pipeline) : m_owner(owner), m_pipeline(pipeline) {}

    QCoro::Task<> run();

private:
    ReplyPipelineOwner &m_owner;
    ReplyPipeline &m_pipeline;
};
