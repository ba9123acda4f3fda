#pragma once

#include "CloudHostStore.h"
#include "PgConnection.h"

#include <QFuture>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The host's database work off the event loop: a few worker threads, each
// with a database connection of its own, so one slow statement holds up only
// its own request while the others go on. A job gets the store over a
// connection no other job uses meanwhile.
class CloudHostWorkers
{
public:
    static constexpr int kDefaultWorkers = 4;

    // Opens `count` connections at once; throws PgError.
    CloudHostWorkers(const QString &conninfo, int count = kDefaultWorkers);
    // Waits for the jobs under way.
    ~CloudHostWorkers();
    CloudHostWorkers(const CloudHostWorkers &) = delete;
    CloudHostWorkers &operator=(const CloudHostWorkers &) = delete;

    // Runs `job` on a worker and gives its result; what it throws is thrown
    // here, on the caller's thread.
    template <typename T> QCoro::Task<T> run(std::function<T(CloudHostStore &)> job)
    {
        const std::function<Outcome<T>()> leased = [this, job] {
            Outcome<T> outcome;
            try {
                Lease lease(*this);
                outcome.value = job(*lease.slot->store);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        };
        QFuture<Outcome<T>> future = QtConcurrent::run(&m_pool, leased);
        Outcome<T> outcome = co_await future;
        if (outcome.error) std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }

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
        CloudHostWorkers &workers;
        Slot *slot = nullptr;
    };

    QThreadPool m_pool;
    QMutex m_mutex;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<Slot *> m_free;
};
