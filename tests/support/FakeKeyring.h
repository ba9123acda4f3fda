#pragma once

#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecureStoreBackend.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <utility>

// A keyring in memory whose writes can be held, so a save can be caught
// half-way: after hold(), every write waits until releaseAll() (or release(),
// which also ends the hold) lets those under way go on. Removals never wait.
// It can refuse every call, as a locked keyring whose unlock prompt the user
// cancelled does, and its reads can be kept waiting, as while that prompt is
// open (holdReads() until releaseReads()).
class FakeKeyring final : public SecureStoreBackend
{
public:
    QCoro::Task<ReadResult> read(QString entry) override
    {
        if (m_holdingReads) {
            ++m_readsHeld;
            co_await readGate();
        }
        ++m_reads;
        ReadResult result = co_await m_inner.read(entry);
        co_return result;
    }
    QCoro::Task<WriteResult> write(QString entry, QString value) override
    {
        if (m_holding) co_await gate();
        written.append(entry + QLatin1Char('=') + value);
        WriteResult result = co_await m_inner.write(entry, value);
        co_return result;
    }
    QCoro::Task<WriteResult> remove(QString entry) override
    {
        written.append(entry + QStringLiteral("=removed"));
        WriteResult result = co_await m_inner.remove(entry);
        co_return result;
    }

    void hold() { m_holding = true; }
    // Lets every write under way go on, all in one go; later ones wait while held.
    void releaseAll()
    {
        const auto gates = std::exchange(m_gates, {});
        for (const auto &promise : gates)
            promise->finish();
    }
    // Ends the hold and lets the writes under way go on.
    void release()
    {
        m_holding = false;
        releaseAll();
    }
    qsizetype waiting() const { return m_gates.size(); }
    int heldWrites() const { return m_held; } // every write that waited

    // Every call fails (a locked keyring, a cancelled prompt), or answers again.
    void refuse(bool refusing) { m_inner.setAvailable(!refusing); }
    // Every call fails as where no keyring runs at all, or a keyring appears.
    void absent(bool absent) { m_inner.setAbsent(absent); }
    QCoro::Task<std::optional<bool>> stillRefusing() override
    {
        std::optional<bool> refusing = co_await m_inner.stillRefusing();
        co_return refusing;
    }
    bool refusing() const { return !m_inner.isAvailable(); }
    void holdReads() { m_holdingReads = true; }
    void releaseReads()
    {
        m_holdingReads = false;
        const auto gates = std::exchange(m_readGates, {});
        for (const auto &promise : gates)
            promise->finish();
    }
    int readsWaiting() const { return int(m_readGates.size()); }
    int reads() const { return m_reads; } // reads that reached the keyring
    void setEntry(const QString &entry, const QString &value) { m_inner.setEntry(entry, value); }
    const QHash<QString, QString> &entries() const { return m_inner.entries(); }

    QStringList written; // "entry=value" or "entry=removed", in the order they went on

private:
    QFuture<void> gate()
    {
        ++m_held;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_gates.append(promise);
        return promise->future();
    }
    QFuture<void> readGate()
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_readGates.append(promise);
        return promise->future();
    }
    InMemorySecureStore m_inner;
    QList<std::shared_ptr<QPromise<void>>> m_gates;
    QList<std::shared_ptr<QPromise<void>>> m_readGates;
    bool m_holding = false;
    bool m_holdingReads = false;
    int m_held = 0;
    int m_readsHeld = 0;
    int m_reads = 0;
};
