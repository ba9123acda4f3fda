#include "CloudHostWorkers.h"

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
    // As many threads as connections, so a job never waits for a connection.
    m_pool.setMaxThreadCount(count);
    m_pool.setExpiryTimeout(-1);
}

CloudHostWorkers::~CloudHostWorkers()
{
    m_pool.waitForDone();
}

CloudHostWorkers::Lease::Lease(CloudHostWorkers &owner) : workers(owner)
{
    QMutexLocker locker(&workers.m_mutex);
    slot = workers.m_free.back();
    workers.m_free.pop_back();
}

CloudHostWorkers::Lease::~Lease()
{
    QMutexLocker locker(&workers.m_mutex);
    workers.m_free.push_back(slot);
}
