/*
 * Takes coroutine jobs through two gates. queue() either counts a job as running or parks its
 * coroutine handle, and a Lease then takes a connection on the worker thread. Once the result is
 * back, finished() gives up the job's count and dispatch() resumes parked handles. Counters and
 * queues belong to the event loop and need no lock; m_mutex guards m_free, which the worker
 * threads share.
 */
#include "CloudHostWorkers.h"

#include "services/cloud/CloudDocument.h"

#include <QMutexLocker>

CloudHostWorkers::CloudHostWorkers(const QString &conninfo, int count)
{
    count = std::max(1, count);
    for (int i = 0; i < count; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->connection = std::make_unique<PgConnection>(conninfo);
        slot->store = std::make_unique<CloudHostStore>(*slot->connection);
        m_free.push_back(slot.get());
        m_slots.push_back(std::move(slot));
    }
    m_count = count;
    // Half of a single worker would be 0 and no job could start, hence the floor of 1; with 4
    // workers a key may run 2.
    m_perKeyLimit = std::max(1, count / 2);
    // As many threads as connections, so a job never waits for a connection.
    m_pool.setMaxThreadCount(count);
    m_pool.setExpiryTimeout(-1);
}

CloudHostWorkers::~CloudHostWorkers()
{
    // Set before any handle is resumed: a resumed caller that asks for another job is then
    // cancelled in queue() instead of parked again.
    m_closing = true;
    // Jobs that never started end now (with "unavailable"), so nothing waits
    // for a turn that will not come.
    while (!m_turns.isEmpty()) {
        const QString key = m_turns.takeFirst();
        const QList<Waiter> waiters = m_waiting.take(key);
        for (const Waiter &waiter : waiters) {
            *waiter.cancelled = true;
            waiter.handle.resume();
        }
    }
    m_pool.waitForDone();
    *m_alive = false;
}

void CloudHostWorkers::Turn::await_resume() const
{
    if (cancelled) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
}

bool CloudHostWorkers::queue(const QString &key, std::coroutine_handle<> handle, bool *cancelled)
{
    if (m_closing) {
        *cancelled = true;
        return false;
    }
    bool mayStart = m_running < m_count && m_runningByKey.value(key) < m_perKeyLimit && !m_waiting.contains(key);
    for (const QString &waiting : m_turns) {
        // A waiting key holds back newcomers just while it could start itself: at a limit of 2, a
        // key already running 2 does not block another key.
        if (mayStart && m_runningByKey.value(waiting) < m_perKeyLimit) mayStart = false;
    }
    if (mayStart) {
        ++m_running;
        ++m_runningByKey[key];
        return false;
    }
    QList<Waiter> &waiters = m_waiting[key];
    waiters.append(Waiter{handle, cancelled});
    if (waiters.size() == 1) m_turns.append(key);
    return true;
}

void CloudHostWorkers::finished(const QString &key)
{
    --m_running;
    const auto it = m_runningByKey.find(key);
    if (it != m_runningByKey.end() && --it.value() <= 0) m_runningByKey.erase(it);
    dispatch();
}

void CloudHostWorkers::dispatch()
{
    // The first key in turn whose share is not used up starts one job, then
    // goes to the back of the turns.
    bool started = true;
    while (started && m_running < m_count && !m_closing) {
        started = false;
        for (qsizetype i = 0; i < m_turns.size(); ++i) {
            const QString key = m_turns.at(i);
            if (m_runningByKey.value(key) >= m_perKeyLimit) continue;
            QList<Waiter> &waiters = m_waiting[key];
            const Waiter next = waiters.takeFirst();
            m_turns.removeAt(i);
            if (waiters.isEmpty()) {
                m_waiting.remove(key);
            } else {
                m_turns.append(key);
            }
            // Counted here, before the resume, because a resumed job does not pass through queue()
            // again.
            ++m_running;
            ++m_runningByKey[key];
            // Runs until the job is on its worker, then comes back here.
            next.handle.resume();
            started = true;
            break;
        }
    }
}

CloudHostWorkers::Lease::Lease(CloudHostWorkers &owner) : workers(owner)
{
    QMutexLocker locker(&workers.m_mutex);
    // There is a free slot here: the pool has no more threads than slots, and a thread holds one
    // lease at a time.
    slot = workers.m_free.back();
    workers.m_free.pop_back();
}

CloudHostWorkers::Lease::~Lease()
{
    QMutexLocker locker(&workers.m_mutex);
    workers.m_free.push_back(slot);
}

void CloudHostWorkers::runUnwaited(std::function<void(CloudHostStore &)> job, QString key)
{
    const std::function<int(CloudHostStore &)> counted = [job = std::move(job)](CloudHostStore &store) {
        job(store);
        return 0;
    };
    // The lambda captures nothing and takes its values as parameters, which live in the coroutine
    // frame; captures would die with the temporary closure at the end of this statement.
    [](CloudHostWorkers *workers, std::function<int(CloudHostStore &)> work, QString turn) -> QCoro::Task<void> {
        try {
            QCoro::Task<int> running = workers->run(work, turn);
            co_await std::move(running);
        } catch (const std::exception &) {
            // Dropped: the upkeep runs again.
        }
    }(this, counted, std::move(key));
}
