// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries): the chat's target through the one-shot route,
// and the queue that runs those background jobs one at a time.
#include "providers/ChatProvider.h"

#include "providers/chat/reply/OneShotRoute.h"
#include "services/ollama/OllamaService.h"

#include <QDebug>

QCoro::Task<OneShotReply> ChatProvider::_oneShotCompletion(AppSettings settings, QString systemText, QString userText,
                                                           std::function<bool()> cancelled)
{
    OneShotRoute::Job job;
    job.cloud = _resolveEffectiveCloudProvider(settings);
    job.settings = std::move(settings);
    job.systemText = std::move(systemText);
    job.userText = std::move(userText);
    job.cancelled = std::move(cancelled);
    job.at = now();
    co_return co_await OneShotRoute::run(std::move(job), ollamaService());
}

OllamaService &ChatProvider::ollamaService() const
{
    return m_ollama ? *m_ollama : OllamaService::instance();
}

void ChatProvider::_enqueueExclusiveInferenceJob(std::function<QCoro::Task<>()> job)
{
    m_exclusiveJobs.append(std::move(job));
    if (!m_exclusiveJobRunning) _runExclusiveInferenceJobs();
}

QCoro::Task<> ChatProvider::_runExclusiveInferenceJobs()
{
    const std::weak_ptr<int> alive = m_lifeToken;
    m_exclusiveJobRunning = true;
    while (!m_exclusiveJobs.isEmpty()) {
        const std::function<QCoro::Task<>()> job = m_exclusiveJobs.takeFirst();
        try {
            co_await job();
        } catch (const std::exception &e) {
            qWarning().noquote() << "ChatProvider: background job failed: " + QString::fromUtf8(e.what());
        }
        if (alive.expired()) co_return;
    }
    m_exclusiveJobRunning = false;
}
