#pragma once

#include "models/AppSettings.h"
#include "providers/chat/ChatClock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class ChatEffectiveSettings;
class OllamaService;
struct OneShotReply;

// The engine's own model jobs (chat titles, memory learning) and their
// one-shot requests: the jobs run one at a time, in the order they came.
// At quit they are stopped and awaited: what a job would write either lands
// or is never started, and no job is left waiting on a request.
class ChatBackgroundJobs : public QObject
{
    Q_OBJECT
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
    // Drops the jobs not started yet, cuts the request of the running one and
    // waits until it has ended; later jobs are not started. Jobs ask
    // stopping() after their request, before they write anything.
    QCoro::Task<> stop();
    bool stopping() const { return m_stopping; }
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
    bool m_stopping = false;

Q_SIGNALS:
    // The running job ended and none is left (after stop()).
    void settled();
};
