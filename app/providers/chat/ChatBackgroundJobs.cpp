// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries): the chat's target through the one-shot route,
// and the queue that runs those background jobs one at a time.
#include "providers/chat/ChatBackgroundJobs.h"

#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/OneShotReply.h"
#include "providers/chat/reply/OneShotRoute.h"

#include <QDebug>

QCoro::Task<OneShotReply> ChatBackgroundJobs::oneShotCompletion(AppSettings settings, QString systemText,
                                                                QString userText, std::function<bool()> cancelled)
{
    OneShotRoute::Job job;
    job.cloud = m_effective.resolveCloudProvider(settings);
    job.settings = std::move(settings);
    job.systemText = std::move(systemText);
    job.userText = std::move(userText);
    job.cancelled = std::move(cancelled);
    job.at = m_clock.now();
    co_return co_await OneShotRoute::run(std::move(job), m_ollama());
}

void ChatBackgroundJobs::enqueue(Job job)
{
    m_jobs.append(std::move(job));
    if (!m_running) run();
}

QCoro::Task<> ChatBackgroundJobs::run()
{
    const std::weak_ptr<int> alive = m_clock.lifeToken();
    m_running = true;
    while (!m_jobs.isEmpty()) {
        const Job job = m_jobs.takeFirst();
        try {
            co_await job();
        } catch (const std::exception &e) {
            qWarning().noquote() << "ChatProvider: background job failed: " + QString::fromUtf8(e.what());
        }
        if (alive.expired()) co_return;
    }
    m_running = false;
}
