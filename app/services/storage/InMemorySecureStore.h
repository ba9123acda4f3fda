#pragma once

#include "services/storage/SecureStoreBackend.h"

#include <QHash>

// A secure store that lives in memory: used by tests and never by the app. It can
// be switched unavailable to act like a locked keyring, and counts the calls.
class InMemorySecureStore final : public SecureStoreBackend
{
public:
    QCoro::Task<ReadResult> read(QString entry) override;
    QCoro::Task<WriteResult> write(QString entry, QString value) override;
    QCoro::Task<WriteResult> remove(QString entry) override;

    // While unavailable every call fails, as with a locked keyring.
    void setAvailable(bool available) { m_available = available; }
    bool isAvailable() const { return m_available; }
    // While absent every call fails as on a desktop where no keyring runs.
    void setAbsent(bool absent) { m_absent = absent; }
    QCoro::Task<std::optional<bool>> stillRefusing() override;

    const QHash<QString, QString> &entries() const { return m_entries; }
    void setEntry(const QString &entry, const QString &value) { m_entries.insert(entry, value); }
    int readCount() const { return m_reads; }
    int writeCount() const { return m_writes; }

private:
    QHash<QString, QString> m_entries;
    bool m_available = true;
    bool m_absent = false;
    int m_reads = 0;
    int m_writes = 0;
};
