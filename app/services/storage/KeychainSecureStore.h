#pragma once

#include "services/storage/SecureStoreBackend.h"

// The desktop keyring through QtKeychain (the Secret Service on Linux). Its
// clear-text fallback stays off: without a keyring every call fails and the
// secret store marks the entries degraded. A locked keyring whose unlock
// prompt the user cancelled reads through QtKeychain as "no such entry": the
// collection's lock state tells that apart from a really absent one.
class KeychainSecureStore final : public SecureStoreBackend
{
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Parvel"));

    QCoro::Task<ReadResult> read(QString entry) override;
    QCoro::Task<WriteResult> write(QString entry, QString value) override;
    QCoro::Task<WriteResult> remove(QString entry) override;
    // Asks the Secret Service, without a prompt, whether its default
    // collection is locked; nothing under KWallet (its own API) or when the
    // service cannot tell.
    QCoro::Task<std::optional<bool>> stillRefusing() override;

private:
    // No secure store runs on this desktop: no session bus, or a Secret
    // Service that neither runs nor can be started (false under KWallet,
    // and whenever the bus cannot tell).
    static QCoro::Task<bool> noStoreRuns();

    QString m_service;
};
