/*
 * Answers secure store calls from a hash held in memory, with two switches that make them fail.
 * Reading, writing and removing each count the call first, then test the absent switch before the
 * unavailable one, and reach the hash only when neither stops them, so a refused call is counted
 * but changes no entry.
 */
#include "services/storage/InMemorySecureStore.h"

QCoro::Task<SecureStoreBackend::ReadResult> InMemorySecureStore::read(QString entry)
{
    ++m_reads;
    if (m_absent) co_return ReadResult{false, std::nullopt, QStringLiteral("no secure store runs"), true};
    if (!m_available) co_return ReadResult{false, std::nullopt, QStringLiteral("secure store is locked")};
    auto it = m_entries.constFind(entry);
    // A missing entry is a successful read without a value, which callers can tell from the
    // failures above.
    if (it == m_entries.constEnd()) co_return ReadResult{true, std::nullopt, {}};
    co_return ReadResult{true, it.value(), {}};
}

QCoro::Task<SecureStoreBackend::WriteResult> InMemorySecureStore::write(QString entry, QString value)
{
    ++m_writes;
    if (m_absent) co_return WriteResult{false, QStringLiteral("no secure store runs"), true};
    if (!m_available) co_return WriteResult{false, QStringLiteral("secure store is locked")};
    m_entries.insert(entry, value);
    co_return WriteResult{true, {}};
}

QCoro::Task<SecureStoreBackend::WriteResult> InMemorySecureStore::remove(QString entry)
{
    // Removals share the write counter: one write and one removal make writeCount() 2.
    ++m_writes;
    if (m_absent) co_return WriteResult{false, QStringLiteral("no secure store runs"), true};
    if (!m_available) co_return WriteResult{false, QStringLiteral("secure store is locked")};
    // Removing an entry that isn't held succeeds as well.
    m_entries.remove(entry);
    co_return WriteResult{true, {}};
}

QCoro::Task<std::optional<bool>> InMemorySecureStore::stillRefusing()
{
    // Only a store that is not there at all can be told without a read.
    if (m_absent) co_return true;
    co_return std::nullopt;
}
