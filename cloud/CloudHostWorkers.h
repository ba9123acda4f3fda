#pragma once

#include "CloudHostStore.h"
#include "PgConnection.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The host's database work off the event loop: a few worker threads, each
// with a database connection of its own, so one slow statement holds up only
// its own request while the others go on. A job gets the store over a
// connection no other job uses meanwhile; a connection the database dropped
// (a restart) is opened again before the next job. Jobs carry the key of
// whom they serve (a token, an address): one key runs on at most half of the
// workers at a time and waiting keys take turns, so one busy client cannot
// keep everyone else waiting. Called on the event loop only.
class CloudHostWorkers
{
public:
    static constexpr int kDefaultWorkers = 4;

    // Opens `count` connections at once; throws PgError.
    CloudHostWorkers(const QString &conninfo, int count = kDefaultWorkers);
    // Waits for the jobs under way; jobs still waiting for a worker end with
    // "unavailable".
    ~CloudHostWorkers();
    CloudHostWorkers(const CloudHostWorkers &) = delete;
    CloudHostWorkers &operator=(const CloudHostWorkers &) = delete;

    // Jobs of one key that may run at once.
    int perKeyLimit() const { return m_perKeyLimit; }

    // Runs `job` on a worker, in its key's turn, and gives its result; what
    // it throws is thrown here, on the caller's thread.
    template <typename T> QCoro::Task<T> run(std::function<T(CloudHostStore &)> job, QString key = QString())
    {
        // Named first: GCC 12 frees a braced temporary under co_await twice.
        Turn turn{*this, key};
        co_await turn;
        // The workers may be gone by the time a job's result comes back.
        const std::shared_ptr<bool> alive = m_alive;
        const std::function<Outcome<T>()> leased = [this, job] {
            Outcome<T> outcome;
            try {
                Lease lease(*this);
                outcome.value = lease.run<T>(job);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        };
        QFuture<Outcome<T>> future = QtConcurrent::run(&m_pool, leased);
        Outcome<T> outcome = co_await future;
        if (*alive) finished(key);
        if (outcome.error) std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }

    // Runs `job` in its key's turn with nobody waiting for it (upkeep that
    // runs again later): a failure is dropped.
    void runUnwaited(std::function<void(CloudHostStore &)> job, QString key);

private:
    template <typename T> struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    struct Slot {
        std::unique_ptr<PgConnection> connection;
        std::unique_ptr<CloudHostStore> store;
    };
    // A connection taken for one job, given back at its end.
    struct Lease {
        explicit Lease(CloudHostWorkers &workers);
        ~Lease();
        // Runs the job once more on a fresh connection when the database had
        // dropped this one before the job's first statement (so nothing of
        // it happened).
        template <typename T> T run(const std::function<T(CloudHostStore &)> &job)
        {
            slot->connection->reopenIfLost();
            const quint64 before = slot->connection->statementsDone();
            try {
                return job(*slot->store);
            } catch (const PgError &) {
                if (!slot->connection->isLost() || slot->connection->statementsDone() != before) throw;
            }
            slot->connection->reopenIfLost();
            return job(*slot->store);
        }
        CloudHostWorkers &workers;
        Slot *slot = nullptr;
    };
    // Waits until the key may start a job.
    struct Turn {
        CloudHostWorkers &workers;
        QString key;
        bool cancelled = false;
        bool await_ready() const noexcept { return false; }
        // False (go on at once) when the job may start now.
        bool await_suspend(std::coroutine_handle<> waiting) { return workers.queue(key, waiting, &cancelled); }
        void await_resume() const;
    };
    struct Waiter {
        std::coroutine_handle<> handle;
        bool *cancelled;
    };
    // Counts the job as started when a worker and the key's share are free
    // and nobody who could start waits before it (false: start now);
    // otherwise keeps it waiting for its turn (true).
    bool queue(const QString &key, std::coroutine_handle<> handle, bool *cancelled);
    void finished(const QString &key);
    void dispatch();

    QThreadPool m_pool;
    QMutex m_mutex;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<Slot *> m_free;
    int m_count = 0;
    int m_perKeyLimit = 1;
    int m_running = 0;
    QHash<QString, int> m_runningByKey;
    QHash<QString, QList<Waiter>> m_waiting;
    // Keys with waiting jobs, in the order they get their turns.
    QList<QString> m_turns;
    bool m_closing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
