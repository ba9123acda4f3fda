// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries): the chat's target through the one-shot route.
#include "providers/ChatProvider.h"

#include "providers/chat/reply/OneShotRoute.h"
#include "services/ollama/OllamaService.h"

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
