#pragma once

#include "services/storage/SecureStoreBackend.h"

// The desktop keyring through QtKeychain (the Secret Service on Linux). Its
// clear-text fallback stays off: without a keyring every call fails and the
// secret store marks the entries degraded.
class KeychainSecureStore final : public SecureStoreBackend
{
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Parvel"));

    QCoro::Task<ReadResult> read(QString entry) override;
    QCoro::Task<WriteResult> write(QString entry, QString value) override;
    QCoro::Task<WriteResult> remove(QString entry) override;

private:
    QString m_service;
};
