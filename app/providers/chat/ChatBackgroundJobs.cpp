// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries): the chat's target through the one-shot route,
// and the queue that runs those background jobs one at a time.
#include "providers/chat/ChatBackgroundJobs.h"

#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/OneShotReply.h"
#include "providers/chat/reply/OneShotRoute.h"

#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "utils/NextSignal.h"

#include <QDebug>
#include <QPointer>

QCoro::Task<OneShotReply> ChatBackgroundJobs::oneShotCompletion(AppSettings settings, QString systemText,
                                                                QString userText, std::function<bool()> cancelled)
{
    OneShotRoute::Job job;
    job.cloud = m_effective.resolveCloudProvider(settings);
    job.settings = std::move(settings);
    job.systemText = std::move(systemText);
    job.userText = std::move(userText);
    job.cancelled = [this, cancelled = std::move(cancelled)] { return m_stopping || (cancelled && cancelled()); };
    job.at = m_clock.now();
    co_return co_await OneShotRoute::run(std::move(job), m_ollama());
}

void ChatBackgroundJobs::enqueue(Job job)
{
    if (m_stopping) return;
    m_jobs.append(std::move(job));
    if (!m_running) run();
}

QCoro::Task<> ChatBackgroundJobs::run()
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    m_running = true;
    while (!m_jobs.isEmpty() && !m_stopping) {
        const Job job = m_jobs.takeFirst();
        try {
            co_await job();
        } catch (const std::exception &e) {
            qWarning().noquote() << "ChatProvider: background job failed: " + QString::fromUtf8(e.what());
        }
        if (alive.expired()) co_return;
    }
    m_running = false;
    Q_EMIT settled();
}

QCoro::Task<> ChatBackgroundJobs::stop()
{
    m_stopping = true;
    m_jobs.clear();
    if (!m_running) co_return;
    // The jobs' requests are the engine's own streams: at quit every one of
    // them ends now (the chat's replies were saved before), so the running
    // job reaches its end instead of waiting on a server.
    LMStudioService::cancelAllActiveStreams();
    OllamaService::cancelAllActiveStreams();
    LocalInferenceEngine::instance().cancelActive();
    QPointer<ChatBackgroundJobs> self(this);
    while (self && m_running)
        co_await NextSignal(this, &ChatBackgroundJobs::settled);
}
