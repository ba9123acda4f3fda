/*
 * Creates, restores, lists and deletes a user's cloud backups. A backup is two things under one
 * id: a blob in file storage and a metadata document that lists it. The coroutines here run on the
 * calling thread and do the network steps, while exportAndSeal and openAndImport do the heavy
 * database, compression and encryption work on the global thread pool and return a shared outcome.
 * Pool steps report failure in that outcome, and the awaiting coroutine turns it back into an
 * exception. Memory rows, personas and the passphrase go through the replaceable functions in
 * Sources.
 */
#include "services/backup/CloudBackupEngine.h"

#include "services/backup/BackupDocumentReader.h"
#include "services/backup/BackupDocumentWriter.h"

#include "models/AppSettings.h"
#include "services/account/FirebaseAuthSession.h"
#include "services/backup/BackupCrypto.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudRules.h"
#include "services/memory/MemoryService.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"
#include "services/storage/SqliteDatabase.h"
#include "utils/GradualRelease.h"
#include "utils/JsonInput.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <future>
#include <memory>
#include <optional>

using json = nlohmann::ordered_json;

namespace
{

const QString kNotAvailable = QStringLiteral("Firebase is not available. Check your internet connection.");

// What a pool-thread step gives back: the sealed blob with the list lengths,
// or what the restore hands back to the calling thread, or the failure's
// message by kind (a decryption failure is shown unprefixed, the engine's own
// behind "Exception: ").
struct BackupWorkOutcome {
    // The kind decides which exception type the awaiting coroutine throws. exportAndSeal sets just
    // Other, while openAndImport also uses Decryption for a blob that does not open and Backup for
    // a document of a newer format.
    enum class Failure { None, Decryption, Backup, Other };
    QByteArray bytes;
    BackupMetadata counts;
    json memoryItems;
    json systemPrompts;
    QString error;
    Failure failure = Failure::None;
};

// Hands progress values from a pool thread to the calling thread's event
// loop, in order and ahead of the step's result; dropped once the operation
// that owns `context` is gone.
class PoolProgress
{
public:
    PoolProgress(QObject *context, CloudBackupEngine::Progress progress)
        : m_context(context), m_progress(std::move(progress))
    {
    }
    void report(double value) const
    {
        if (!m_progress) return;
        // The queued call gets its own copy of the callback, since this PoolProgress belongs to
        // the pool task and may be gone before the event loop runs the lambda.
        CloudBackupEngine::Progress progress = m_progress;
        QMetaObject::invokeMethod(
            m_context, [progress, value] { progress(value); }, Qt::QueuedConnection);
    }

private:
    QPointer<QObject> m_context;
    CloudBackupEngine::Progress m_progress;
};

// The whole backup off the UI thread: the chat store read on a connection of
// this thread, the document built and encoded, compressed and sealed. The
// large document is made and freed here.
// The outcome travels as a shared pointer, so awaiting it copies nothing
// large on the calling thread.
using SharedOutcome = std::shared_ptr<BackupWorkOutcome>;

SharedOutcome exportAndSeal(json memory, QList<SystemPrompt> personas, QDateTime now, QString passphrase,
                            PoolProgress progress)
{
    const SharedOutcome result = std::make_shared<BackupWorkOutcome>();
    BackupWorkOutcome &outcome = *result;
    // Standard exceptions stop here and become an error text, so the awaiting side has to look at
    // `failure` before it uses the bytes or counts.
    try {
        json prompts = json::array();
        for (const SystemPrompt &persona : personas) {
            prompts.push_back(persona.toJson());
        }
        // The key is derived while the document is written.
        std::future<BackupCrypto::SealingKey> sealingKey =
            std::async(std::launch::async, BackupCrypto::makeSealingKey, passphrase);
        BackupDocumentWriter::Written written;
        {
            // The scope closes the worker connection as soon as the document is written, so the
            // store is not kept open while the key is awaited and the bytes are encrypted.
            const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection();
            written = BackupDocumentWriter::write(*db, CloudBackupEngine::documentHeader(now), memory, prompts);
        }
        // The tables are read and the document made in one pass here.
        progress.report(0.15);
        progress.report(0.25);
        outcome.counts.conversationCount = written.conversationCount;
        outcome.counts.messageCount = written.messageCount;
        outcome.counts.folderCount = written.folderCount;
        outcome.counts.memoryItemCount = written.memoryItemCount;
        // get() waits if the key derivation is still running and rethrows its failure into the
        // catch below. If the write above throws instead, the destructor of the std::async future
        // waits for the derivation before the catch runs, so no thread is left behind.
        outcome.bytes = BackupCrypto::encrypt(written.gzip, sealingKey.get());
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
        outcome.failure = BackupWorkOutcome::Failure::Other;
    }
    return result;
}

// The whole restore off the UI thread up to the memory rows and personas:
// open the blob, then inflate and read the document a piece at a time, so
// what is held at once is one piece, one row and the kept lists, whatever the
// document's size. A newer format is refused as soon as its version is read,
// before any row; the three tables are replaced in one transaction on a
// connection of this thread, which reads every row back before it commits, so
// a failure anywhere (quitting half-way too) leaves the old chats. The memory
// rows and the personas go back to the caller.
SharedOutcome openAndImport(QByteArray blob, bool legacy, QString passphrase, PoolProgress progress)
{
    const SharedOutcome result = std::make_shared<BackupWorkOutcome>();
    BackupWorkOutcome &outcome = *result;
    const QString newer = QStringLiteral(
        "This backup was created with a newer version of Parvel. Please update the app before restoring.");
    try {
        // The large buffers are handed back a few megabytes at a time: freed
        // at once, hundreds of megabytes hold up every thread that maps
        // memory meanwhile, the UI thread too.
        QByteArray gz = legacy ? std::move(blob) : BackupCrypto::decrypt(blob, passphrase);
        // For an encrypted backup this lets go of the ciphertext before the document is read,
        // leaving just the gzip bytes. For a legacy one the blob was moved into `gz`, which is
        // released after the import.
        GradualRelease::release(std::move(blob));
        BackupCrypto::GunzipReader inflater(gz, CloudBackupEngine::kMaxDocumentBytes);
        const BackupDocumentReader::Source source = [&inflater](char *buffer, qsizetype capacity) {
            return inflater.read(buffer, capacity);
        };

        // Tells the version refusal apart from other failures. The exception thrown in the sink
        // merely stops the reader; the flag, not its text, selects the message the user sees. A
        // version equal to kFormatVersion passes, one higher is refused.
        bool newerFormat = false;
        const BackupDocumentReader::VersionSink version = [&newerFormat, &progress](qint64 value) {
            if (value > CloudBackupEngine::kFormatVersion) {
                newerFormat = true;
                throw std::runtime_error("newer format");
            }
            progress.report(0.5);
        };
        BackupDocumentReader::Kept kept;
        try {
            // The connection is declared before the import that refers to it, so on the way out,
            // by exception too, the import is destroyed while its connection is still open.
            const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection();
            // Opened at the first row, so a document refused before its rows
            // (its version read first, as every backup writes it) never
            // touches the store.
            std::optional<DatabaseService::TableImport> import;
            const BackupDocumentReader::TableCheck isTable = &DatabaseService::TableImport::isTable;
            const BackupDocumentReader::RowSink addRow = [&import, &db](const std::string &table, const json &row) {
                if (!import) import.emplace(*db);
                import->addRow(table, row);
            };
            kept = BackupDocumentReader::read(source, isTable, addRow, version);
            // Without a format_version the sink was not called, so its progress step is reported
            // here.
            if (!kept.formatVersion) progress.report(0.5);
            // A document without a single row has not opened the import yet. It is opened now so
            // that the commit has an object to work on and an empty backup is imported like one
            // with rows.
            if (!import) import.emplace(*db);
            import->commit();
        } catch (const std::exception &) {
            // Other errors go on to the outer handlers. The newer-format case carries on below, so
            // the gzip buffer is still released gradually before the outcome is returned.
            if (!newerFormat) throw;
        }
        GradualRelease::release(std::move(gz));
        if (newerFormat) {
            outcome.failure = BackupWorkOutcome::Failure::Backup;
            outcome.error = newer;
            return result;
        }
        progress.report(0.75);
        outcome.memoryItems = std::move(kept.memoryItems);
        outcome.systemPrompts = std::move(kept.systemPrompts);
    } catch (const BackupCrypto::DecryptionError &e) {
        // Kept apart from other errors because restoreBackup throws it again under its own type.
        outcome.error = QString::fromUtf8(e.what());
        outcome.failure = BackupWorkOutcome::Failure::Decryption;
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
        outcome.failure = BackupWorkOutcome::Failure::Other;
    }
    return result;
}

QFuture<SharedOutcome> startExportAndSeal(json memory, QList<SystemPrompt> personas, QDateTime now, QString passphrase,
                                          PoolProgress progress)
{
    // The arguments are moved into the task, which then owns them; the caller's coroutine shares
    // none of these objects with the pool thread while it waits.
    return QtConcurrent::run(QThreadPool::globalInstance(), exportAndSeal, std::move(memory), std::move(personas),
                             std::move(now), std::move(passphrase), std::move(progress));
}

QFuture<SharedOutcome> startOpenAndImport(QByteArray blob, bool legacy, QString passphrase, PoolProgress progress)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), openAndImport, std::move(blob), legacy,
                             std::move(passphrase), std::move(progress));
}

void reportBackupProgress(const CloudBackupEngine::Progress &progress, double value)
{
    if (progress) progress(value);
}

QString backupsCollection(const QString &uid)
{
    return QStringLiteral("users/") + uid + QStringLiteral("/backups");
}

// Creating, restoring and deleting must agree on these names. For user u1 and id 1700000000000 the
// encrypted blob is backups/u1/1700000000000.enc.gz, and the unencrypted legacy one has the same
// stem with .json.gz. The metadata does not say which of the two exists, so restoring and deleting
// try both.
QString backupObject(const QString &uid, const QString &id, bool legacy)
{
    return QStringLiteral("backups/") + uid + QLatin1Char('/') + id +
           (legacy ? QStringLiteral(".json.gz") : QStringLiteral(".enc.gz"));
}

// The parameters are taken by value so that the coroutine's frame owns them across the suspension,
// whatever becomes of the lambda that started it.
QCoro::Task<void> uploadBackupBlob(CloudBackend *cloud, QString path, QByteArray blob,
                                   CloudBackupEngine::Progress progress)
{
    CloudBackend::UploadProgress onBytes = [progress](qint64 sent, qint64 total) {
        // Maps the upload onto the stretch from 0.4 to 0.85 of the whole backup: half the bytes
        // sent gives 0.4 + 0.45 * 0.5 = 0.625. The check keeps an unknown or zero total from being
        // divided by.
        if (total > 0) reportBackupProgress(progress, 0.4 + 0.45 * (double(sent) / double(total)));
    };
    co_await cloud->uploadBytes(std::move(path), std::move(blob), QStringLiteral("application/octet-stream"),
                                std::move(onBytes));
}

// `out` points at a local of download(), which stays alive because download() awaits this task
// before it returns.
QCoro::Task<void> downloadBackupBlob(CloudBackend *cloud, QString path, qint64 maxBytes, QByteArray *out)
{
    *out = co_await cloud->downloadBytes(std::move(path), maxBytes);
}

QCoro::Task<void> deleteBackupObject(CloudBackend *cloud, QString path)
{
    co_await cloud->deleteFile(std::move(path));
}

// The storage service's refusal as the user reads it; none passes the error on.
std::optional<QString> uploadFailureText(const QString &code)
{
    // The codes matched here get an instruction or a hint of their own; for others createBackup
    // rethrows the CloudError unchanged.
    if (code == u"object-not-found")
        return QStringLiteral(
            "Cloud Storage is not set up yet. Please activate Firebase Storage in the Firebase Console (Storage → Get "
            "Started), then deploy security rules with: firebase deploy --only storage");
    if (code == u"unauthorized" || code == u"permission-denied")
        return QStringLiteral(
            "Storage permission denied. Please deploy storage security rules with: firebase deploy --only storage");
    if (code == u"retry-limit-exceeded" || code == u"canceled")
        return QStringLiteral("Upload failed due to network issues. Please check your connection and try again.");
    return std::nullopt;
}

} // namespace

QString CloudBackupEngine::appVersion()
{
    // Drops a build suffix: "1.4.2+87" gives "1.4.2", and a version without a plus sign stays
    // whole.
    return QCoreApplication::applicationVersion().section(u'+', 0, 0);
}

CloudBackupEngine::CloudBackupEngine(CloudBackend &cloud, DatabaseService &database, Sources sources)
    : m_cloud(cloud), m_database(database), m_sources(std::move(sources))
{
}

// Connects the engine to the app's real services. The lambdas that are coroutines capture nothing:
// captures live in the lambda object, not in the coroutine frame, and would dangle if the Sources
// went away while one was suspended.
CloudBackupEngine::Sources CloudBackupEngine::defaultSources()
{
    Sources sources;
    sources.cloudReady = [] { return CloudBackend::ready(); };
    sources.exportMemory = [] { return MemoryService::instance().exportItems(); };
    sources.importMemory = [](json rows) { return MemoryService::instance().importItems(std::move(rows)); };
    sources.loadPersonas = []() -> QCoro::Task<QList<SystemPrompt>> {
        SettingsService settings;
        const AppSettings loaded = co_await settings.loadSettings();
        co_return loaded.savedSystemPrompts.value_or(QList<SystemPrompt>{});
    };
    sources.savePersonas = [](QList<SystemPrompt> personas) -> QCoro::Task<void> {
        SettingsService settings;
        // The settings are loaded afresh and saved back with just the persona list replaced, so
        // the user's other settings survive a restore.
        const AppSettings loaded = co_await settings.loadSettings();
        const AppSettings changed = loaded.copyWith({.savedSystemPrompts = std::move(personas)});
        co_await settings.saveSettings(changed);
    };
    sources.loadPassphrase = []() -> QCoro::Task<std::optional<QString>> {
        co_return co_await SecretStore::instance().loadString(Preferences::instance(),
                                                              QString::fromLatin1(kPassphraseKey));
    };
    sources.savePassphrase = [](QString passphrase) -> QCoro::Task<void> {
        co_await SecretStore::instance().saveString(Preferences::instance(), QString::fromLatin1(kPassphraseKey),
                                                    std::move(passphrase));
    };
    return sources;
}

QCoro::Task<std::optional<QString>> CloudBackupEngine::userId()
{
    const std::optional<CloudUser> user = co_await FirebaseAuthSession::ensureUser(m_cloud);
    // An empty uid counts as not signed in, as it would otherwise give paths such as
    // users//backups.
    if (!user || user->uid.isEmpty()) co_return std::nullopt;
    co_return user->uid;
}

json CloudBackupEngine::documentHeader(const QDateTime &now)
{
    // Microseconds, as the format has them; the clock gives milliseconds.
    const QString created = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
    json header = json::object();
    // The object keeps insertion order, so the version has to be added first: the writer puts the
    // header ahead of the tables, and a restore can then refuse a newer document before it reads a
    // row.
    header["format_version"] = kFormatVersion;
    header["app_version"] = appVersion().toStdString();
    header["created_at"] = created.toStdString();
    header["device"] = kDeviceName;
    return header;
}

// The order matters: the blob is uploaded before its metadata is written, so a failed upload
// leaves no entry in the list pointing at nothing. The passphrase is remembered last, after both
// have succeeded, so a failed attempt does not replace the one saved earlier.
QCoro::Task<BackupMetadata> CloudBackupEngine::createBackup(Progress progress, QString passphrase)
{
    if (!m_sources.cloudReady()) throw BackupError(kNotAvailable);
    const std::optional<QString> uid = co_await userId();
    if (!uid) throw BackupError(QStringLiteral("Could not authenticate. Please try again."));
    reportBackupProgress(progress, 0.05);

    // The schema is made (or upgraded) on the shared connection before a
    // worker opens its own.
    co_await m_database.database();
    json memory = co_await m_sources.exportMemory();
    QList<SystemPrompt> personas = co_await m_sources.loadPersonas();
    // Lives in this coroutine's frame and ties queued progress calls to the calling thread. When
    // the coroutine ends or is destroyed, Qt drops the calls still queued for it.
    QObject progressContext;
    const QDateTime now = QDateTime::currentDateTime();
    const PoolProgress sealProgress(&progressContext, progress);
    QFuture<SharedOutcome> sealing =
        startExportAndSeal(std::move(memory), std::move(personas), now, passphrase, sealProgress);
    const SharedOutcome sealedOutcome = co_await sealing;
    const BackupWorkOutcome &sealed = *sealedOutcome;
    if (sealed.failure != BackupWorkOutcome::Failure::None) throw BackupError(sealed.error);
    const BackupMetadata counts = sealed.counts;
    reportBackupProgress(progress, 0.4);

    // The id is the device's clock in milliseconds, taken once and used for both the blob's name
    // and the metadata document.
    const QString id = QString::number(QDateTime::currentMSecsSinceEpoch());
    const qint64 size = sealed.bytes.size();
    CloudBackend *cloud = &m_cloud;
    const QString path = backupObject(*uid, id, false);
    // QByteArray is implicitly shared, so this copy and the ones made by the lambda refer to the
    // same bytes; a large backup is not duplicated.
    const QByteArray blob = sealed.bytes;
    // The lambda passes copies instead of moving its captures, so it can be called again with the
    // path and blob intact.
    std::function<QCoro::Task<void>()> upload = [cloud, path, blob, progress] {
        return uploadBackupBlob(cloud, path, blob, progress);
    };
    try {
        co_await FirebaseAuthSession::withFreshToken(m_cloud, upload);
    } catch (const CloudError &e) {
        if (const std::optional<QString> text = uploadFailureText(e.code())) throw BackupError(*text);
        throw;
    }
    reportBackupProgress(progress, 0.9);

    // These keys are the ones BackupMetadata::fromFirestore reads back, so a key renamed here must
    // be renamed there too, or the list falls back to its default.
    json fields = json::object();
    fields["createdAt"] = CloudFieldValue::serverTimestamp();
    fields["deviceName"] = kDeviceName;
    fields["conversationCount"] = counts.conversationCount;
    fields["messageCount"] = counts.messageCount;
    fields["folderCount"] = counts.folderCount;
    fields["memoryItemCount"] = counts.memoryItemCount;
    fields["sizeBytes"] = size;
    fields["appVersion"] = appVersion().toStdString();
    fields["isEncrypted"] = true;
    co_await m_cloud.setDocument(backupsCollection(*uid), id, std::move(fields), false);
    co_await savePassphrase(passphrase);
    reportBackupProgress(progress, 1.0);

    BackupMetadata metadata = counts;
    metadata.id = id;
    // The returned record uses this device's clock, while the stored document asks for the
    // server's time, so the two may differ slightly.
    metadata.createdAt = QDateTime::currentDateTime();
    metadata.deviceName = QString::fromLatin1(kDeviceName);
    metadata.sizeBytes = size;
    metadata.appVersion = appVersion();
    metadata.isEncrypted = true;
    co_return metadata;
}

QCoro::Task<QByteArray> CloudBackupEngine::download(QString path, qint64 maxBytes)
{
    QByteArray bytes;
    CloudBackend *cloud = &m_cloud;
    QByteArray *out = &bytes;
    std::function<QCoro::Task<void>()> action = [cloud, path, maxBytes, out] {
        return downloadBackupBlob(cloud, path, maxBytes, out);
    };
    co_await FirebaseAuthSession::withFreshToken(m_cloud, action);
    co_return bytes;
}

// Replaces the chats first, then adds memory rows and personas. Failures up to and including the
// chat import are thrown; from then on the chats are already committed, so trouble with memory
// rows or personas is logged and the restore goes on.
QCoro::Task<void> CloudBackupEngine::restoreBackup(QString backupId, Progress progress, QString passphrase)
{
    if (!m_sources.cloudReady()) throw BackupError(kNotAvailable);
    const std::optional<QString> uid = co_await userId();
    if (!uid) throw BackupError(QStringLiteral("Could not authenticate."));
    reportBackupProgress(progress, 0.05);

    // Every device takes 10 MiB; a larger backup as large as its metadata
    // says, within what the store keeps for an account.
    const QString tooLarge = QStringLiteral("Backup is too large to restore on this device.");
    // The metadata can raise the limit but not lower it: a recorded 25 MiB gives 25 MiB, a
    // recorded 4 MiB leaves 10 MiB. Metadata that is absent or cannot be read leaves the base
    // limit and does not stop the restore.
    qint64 limit = kRestoreCapBytes;
    try {
        const std::optional<CloudDocument> meta = co_await m_cloud.getDocument(backupsCollection(*uid), backupId);
        if (meta) {
            const auto size = meta->data.find("sizeBytes");
            if (size != meta->data.end() && size->is_number_integer()) limit = std::max(limit, size->get<qint64>());
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Backup metadata not read: ") + QString::fromUtf8(e.what());
    }
    // Checked before the download, so an oversized backup costs no traffic.
    if (limit > CloudRules::kMaxBackupBytes) throw BackupError(tooLarge);

    QByteArray blob;
    bool legacy = false;
    // C++ does not allow co_await inside a catch handler, so the first attempt just records its
    // result and the second name is tried after the handlers are done.
    bool found = false;
    try {
        blob = co_await download(backupObject(*uid, backupId, false), limit);
        found = true;
    } catch (const CloudError &e) {
        // Too large is final, and the legacy name is not tried. An exception thrown from a handler
        // is not caught by the other handlers of the same try, so this one reaches the caller.
        if (e.code() == u"download-size-exceeded") throw BackupError(tooLarge);
    } catch (const std::exception &) {
    }
    if (!found) {
        try {
            blob = co_await download(backupObject(*uid, backupId, true), limit);
            found = true;
            legacy = true;
        } catch (const CloudError &e) {
            if (e.code() == u"download-size-exceeded") throw BackupError(tooLarge);
        } catch (const std::exception &) {
        }
    }
    if (!found) throw BackupError(QStringLiteral("Backup data not found."));
    reportBackupProgress(progress, 0.3);

    // As in createBackup, the shared connection brings the schema up to date before the worker
    // opens its own.
    co_await m_database.database();
    QObject progressContext;
    const PoolProgress importProgress(&progressContext, progress);
    QFuture<SharedOutcome> opening = startOpenAndImport(std::move(blob), legacy, passphrase, importProgress);
    const SharedOutcome openedOutcome = co_await opening;
    BackupWorkOutcome &opened = *openedOutcome;
    // Restores the exception types that the pool step had reduced to a kind and a text. Beyond
    // this switch the new chats are in place.
    switch (opened.failure) {
    case BackupWorkOutcome::Failure::None:
        break;
    case BackupWorkOutcome::Failure::Decryption:
        throw BackupCrypto::DecryptionError(opened.error.toStdString());
    case BackupWorkOutcome::Failure::Backup:
        throw BackupError(opened.error);
    case BackupWorkOutcome::Failure::Other:
        throw std::runtime_error(opened.error.toStdString());
    }

    if (opened.memoryItems.is_array() && !opened.memoryItems.empty()) {
        try {
            co_await m_sources.importMemory(std::move(opened.memoryItems));
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Memory rows not restored: ") + QString::fromUtf8(e.what());
        }
    }
    co_await restorePersonas(std::move(opened.systemPrompts));
    // An unencrypted backup had no passphrase: the remembered one stays.
    if (!legacy) co_await savePassphrase(passphrase);
    reportBackupProgress(progress, 1.0);
}

// The backup's personas come first in their order, then those found just on this device. For the
// same id the device's version wins but keeps the backup's position: a backup of A, B and a
// current list of B2 (with B's id), C give A, B2, C. An id repeated within one list keeps its last
// entry too.
QList<SystemPrompt> CloudBackupEngine::mergePersonas(const QList<SystemPrompt> &fromBackup,
                                                     const QList<SystemPrompt> &current)
{
    QList<SystemPrompt> merged;
    // Maps an id to its index in `merged`; entries are replaced or appended but not removed, so
    // the stored indexes stay valid.
    QHash<QString, qsizetype> position;
    for (const QList<SystemPrompt> *list : {&fromBackup, &current}) {
        for (const SystemPrompt &persona : *list) {
            const auto it = position.constFind(persona.id);
            if (it != position.cend()) {
                merged[*it] = persona;
            } else {
                position.insert(persona.id, merged.size());
                merged.append(persona);
            }
        }
    }
    return merged;
}

QCoro::Task<void> CloudBackupEngine::restorePersonas(json value)
{
    // A missing, malformed or empty list leaves the device's personas as they are.
    if (!value.is_array() || value.empty()) co_return;
    try {
        QList<SystemPrompt> parsed;
        for (const json &element : value) {
            if (!element.is_object()) continue;
            // The inner try confines a bad record to itself: of three personas with one
            // unreadable, two are still restored.
            try {
                parsed.append(SystemPrompt::fromJson(element));
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("⚠️ Skipped unreadable persona in backup: ") +
                                            QString::fromUtf8(e.what());
            }
        }
        // With nothing readable there is nothing to merge, so the settings are not rewritten.
        if (parsed.isEmpty()) co_return;
        const QList<SystemPrompt> current = co_await m_sources.loadPersonas();
        co_await m_sources.savePersonas(mergePersonas(parsed, current));
        qInfo().noquote() << QStringLiteral("♻️ Restored %1 persona(s) from backup").arg(parsed.size());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Failed to restore personas: ") + QString::fromUtf8(e.what());
    }
}

// Newest first. Unlike the other operations this one does not throw for standard exceptions: no
// cloud, no user, a failed query or a document that cannot be parsed all give an empty list, the
// last two with a log line.
QCoro::Task<QList<BackupMetadata>> CloudBackupEngine::listBackups()
{
    if (!m_sources.cloudReady()) co_return QList<BackupMetadata>{};
    try {
        const std::optional<QString> uid = co_await userId();
        if (!uid) co_return QList<BackupMetadata>{};
        CloudQuery query{
            .collection = backupsCollection(*uid), .orderBy = QStringLiteral("createdAt"), .descending = true};
        const QList<CloudDocument> documents = co_await m_cloud.queryDocuments(std::move(query));
        QList<BackupMetadata> backups;
        for (const CloudDocument &document : documents) {
            backups.append(BackupMetadata::fromFirestore(document.data, document.id));
        }
        co_return backups;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("❌ Failed to list backups: ") + QString::fromUtf8(e.what());
    }
    co_return QList<BackupMetadata>{};
}

// The blobs go first and the metadata last, so the backup stays listed until the end and a
// deletion cut short can be started again from the list. A failure to delete the metadata does
// reach the caller.
QCoro::Task<void> CloudBackupEngine::deleteBackup(QString backupId)
{
    if (!m_sources.cloudReady()) throw BackupError(QStringLiteral("Firebase is not available."));
    const std::optional<QString> uid = co_await userId();
    if (!uid) throw BackupError(QStringLiteral("Could not authenticate."));
    CloudBackend *cloud = &m_cloud;
    for (const bool legacy : {false, true}) {
        const QString path = backupObject(*uid, backupId, legacy);
        std::function<QCoro::Task<void>()> action = [cloud, path] { return deleteBackupObject(cloud, path); };
        try {
            co_await FirebaseAuthSession::withFreshToken(m_cloud, action);
        } catch (const std::exception &) {
            // Above all "does not exist": the metadata goes all the same.
        }
    }
    co_await m_cloud.deleteDocument(backupsCollection(*uid), backupId);
}

QCoro::Task<void> CloudBackupEngine::savePassphrase(QString passphrase)
{
    co_await m_sources.savePassphrase(std::move(passphrase));
}

QCoro::Task<std::optional<QString>> CloudBackupEngine::getSavedPassphrase()
{
    // Gives no value when none is remembered; the passphrase is the one from the last backup made
    // or encrypted backup restored.
    co_return co_await m_sources.loadPassphrase();
}
