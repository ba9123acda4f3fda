#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The platform's secure credential store as the secret store sees it: named
// entries holding one text each. Every call reports failure (store locked, no
// keyring running) as a value, never by throwing.
class SecureStoreBackend
{
public:
    struct ReadResult {
        bool ok = false;
        // The text, or nothing when the entry does not exist (ok is then still true).
        std::optional<QString> value;
        QString error;
        // Not ok because no secure store runs on this desktop at all (no
        // session bus, no Secret Service), rather than one that refuses.
        bool absent = false;
    };
    struct WriteResult {
        bool ok = false;
        QString error;
        bool absent = false;
    };

    virtual ~SecureStoreBackend() = default;

    virtual QCoro::Task<ReadResult> read(QString entry) = 0;
    virtual QCoro::Task<WriteResult> write(QString entry, QString value) = 0;
    // Removing an entry that does not exist succeeds.
    virtual QCoro::Task<WriteResult> remove(QString entry) = 0;
    // Whether the store still refuses (its collection locked, no service),
    // asked without prompting the user to unlock it. Nothing: it cannot tell
    // without a read.
    virtual QCoro::Task<std::optional<bool>> stillRefusing() { co_return std::nullopt; }
};
