#pragma once

#include "models/AppSettings.h"
#include "providers/chat/ChatClock.h"

#include <QList>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class ChatEffectiveSettings;
class OllamaService;
struct OneShotReply;

// The engine's own model jobs (chat titles, memory learning) and their
// one-shot requests: the jobs run one at a time, in the order they came.
class ChatBackgroundJobs
{
public:
    using OllamaSource = std::function<OllamaService &()>;
    ChatBackgroundJobs(ChatClock clock, const ChatEffectiveSettings &effective, OllamaSource ollama)
        : m_clock(std::move(clock)), m_effective(effective), m_ollama(std::move(ollama))
    {
    }

    using Job = std::function<QCoro::Task<>()>;
    // Queues a job; it starts at once when none runs.
    void enqueue(Job job);
    // No job waits or runs.
    bool idle() const { return !m_running && m_jobs.isEmpty(); }
    // One request without tools or history on the chat's back-end.
    QCoro::Task<OneShotReply> oneShotCompletion(AppSettings settings, QString systemText, QString userText,
                                                std::function<bool()> cancelled = {});

private:
    QCoro::Task<> run();

    ChatClock m_clock;
    const ChatEffectiveSettings &m_effective;
    OllamaSource m_ollama;
    QList<Job> m_jobs;
    bool m_running = false;
};
