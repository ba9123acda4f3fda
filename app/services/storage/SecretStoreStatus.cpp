/*
 * Exposes the secret store's availability to QML through one process-wide object that reads the
 * store's state live and forwards its change signal.
 */
#include "services/storage/SecretStoreStatus.h"

#include "services/storage/SecretStore.h"

#include <QJSEngine>

#include <qcoro/qcorotask.h>

SecretStoreStatus::SecretStoreStatus(SecretStore &store, QObject *parent) : QObject(parent), m_store(store)
{
    connect(&m_store, &SecretStore::availabilityChanged, this, &SecretStoreStatus::availableChanged);
}

SecretStoreStatus *SecretStoreStatus::create(QQmlEngine *, QJSEngine *)
{
    static auto *status = [] {
        auto *created = new SecretStoreStatus(SecretStore::instance());
        // Asked only when this run has not heard from the store yet.
        if (SecretStore::instance().availability() == SecretStore::Availability::unknown)
            [](SecretStore &store) -> QCoro::Task<void> {
                // The store is a parameter, not a capture, because the lambda object is gone while
                // the coroutine may still be suspended.
                co_await store.probeAvailability();
            }(SecretStore::instance());
        return created;
    }();
    QJSEngine::setObjectOwnership(status, QJSEngine::CppOwnership);
    return status;
}

bool SecretStoreStatus::available() const
{
    return m_store.isAvailable();
}
