#pragma once

#include "models/SystemPrompt.h"
#include "services/backup/BackupMetadata.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

class CloudBackend;
class DatabaseService;

// A failure of create, restore or delete with one message; its text form
// (what()) is "Exception: " followed by the message.
class BackupError : public std::runtime_error
{
public:
    explicit BackupError(const QString &message)
        : std::runtime_error(QString(QStringLiteral("Exception: ") + message).toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Encrypted cloud backups of the whole chat store, the memory rows and the
// saved personas: one JSON document, gzipped, sealed under a key derived from
// the user's passphrase, uploaded under the signed-in account with a metadata
// document beside it. Reading and replacing the chat store (on a connection
// of the worker's own), building and parsing the document, key derivation,
// sealing and compression run on the thread pool, so a large store never
// stalls the UI; the rest on the calling thread.
class CloudBackupEngine
{
public:
    using Progress = std::function<void(double)>;

    // What the engine reads and replaces besides the chat store.
    struct Sources {
        std::function<bool()> cloudReady;
        std::function<QCoro::Task<nlohmann::ordered_json>()> exportMemory;
        std::function<QCoro::Task<int>(nlohmann::ordered_json)> importMemory;
        // The saved personas, and where a restore puts the merged list (the
        // settings owner, so its own copy does not overwrite it later).
        std::function<QCoro::Task<QList<SystemPrompt>>()> loadPersonas;
        std::function<QCoro::Task<void>(QList<SystemPrompt>)> savePersonas;
        // The remembered passphrase in the secure store.
        std::function<QCoro::Task<std::optional<QString>>()> loadPassphrase;
        std::function<QCoro::Task<void>(QString)> savePassphrase;
    };

    // What a backup records of the device that made it: this platform, and the
    // app's own version (the host sets it; empty only in a bare test process).
    static constexpr const char *kDeviceName = "Linux";
    static QString appVersion();
    static constexpr int kFormatVersion = 3;
    // What every device restores; larger backups restore up to the size their
    // metadata records, within what the store keeps.
    static constexpr qint64 kRestoreCapBytes = 10 * 1024 * 1024;
    // What a restore may inflate in all. The document is read as it inflates,
    // so this bounds the work and what lands in the store, not what is held
    // (BackupDocumentReader caps that).
    static constexpr qint64 kMaxDocumentBytes = 2LL * 1024 * 1024 * 1024;
    static constexpr const char *kPassphraseKey = "backup_encryption_passphrase";

    CloudBackupEngine(CloudBackend &cloud, DatabaseService &database, Sources sources);
    // The app's engine: the process-wide cloud, chat store and memory, personas
    // straight from the settings store (a screen passes the settings owner's).
    static Sources defaultSources();

    QCoro::Task<BackupMetadata> createBackup(Progress progress, QString passphrase);
    QCoro::Task<void> restoreBackup(QString backupId, Progress progress, QString passphrase);
    // Newest first; empty on every failure.
    QCoro::Task<QList<BackupMetadata>> listBackups();
    QCoro::Task<void> deleteBackup(QString backupId);
    QCoro::Task<void> savePassphrase(QString passphrase);
    QCoro::Task<std::optional<QString>> getSavedPassphrase();

    // The backup document's fields ahead of its lists (created_at as local
    // time); the lists follow in the order conversations, messages, folders,
    // memory_items, system_prompts.
    static nlohmann::ordered_json documentHeader(const QDateTime &now);
    // Backup personas first, in their order; an id also on the device keeps
    // the device's version at the backup's position; device-only ones follow.
    static QList<SystemPrompt> mergePersonas(const QList<SystemPrompt> &fromBackup, const QList<SystemPrompt> &current);

private:
    QCoro::Task<std::optional<QString>> userId();
    QCoro::Task<QByteArray> download(QString path, qint64 maxBytes);
    QCoro::Task<void> restorePersonas(nlohmann::ordered_json value);

    CloudBackend &m_cloud;
    DatabaseService &m_database;
    Sources m_sources;
};
