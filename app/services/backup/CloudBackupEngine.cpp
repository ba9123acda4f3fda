#include "services/backup/CloudBackupEngine.h"

#include "models/AppSettings.h"
#include "premium/MemoryService.h"
#include "services/account/FirebaseAuthSession.h"
#include "services/backup/BackupCrypto.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudRules.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"
#include "utils/JsonInput.h"

#include <QDateTime>
#include <QDebug>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

using json = nlohmann::ordered_json;

namespace
{

const QString kNotAvailable = QStringLiteral("Firebase is not available. Check your internet connection.");

// What a pool-thread step gives back: bytes or a document, or the failure's
// message (a decryption failure is shown unprefixed).
struct BackupWorkOutcome {
    QByteArray bytes;
    json document;
    QString error;
    bool decryptionFailed = false;
};

BackupWorkOutcome sealBackupDocument(const QByteArray &utf8, const QString &passphrase)
{
    BackupWorkOutcome outcome;
    try {
        outcome.bytes = BackupCrypto::encrypt(BackupCrypto::gzip(utf8, 6), passphrase);
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

BackupWorkOutcome openBackupBlob(const QByteArray &blob, bool legacy, const QString &passphrase)
{
    BackupWorkOutcome outcome;
    try {
        const QByteArray gz = legacy ? blob : BackupCrypto::decrypt(blob, passphrase);
        const QByteArray utf8 = BackupCrypto::gunzip(gz);
        outcome.document = JsonInput::parse<json>(utf8.toStdString());
        if (!outcome.document.is_object()) outcome.error = QStringLiteral("The backup is not a JSON object.");
    } catch (const BackupCrypto::DecryptionError &e) {
        outcome.error = QString::fromUtf8(e.what());
        outcome.decryptionFailed = true;
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    return outcome;
}

QFuture<BackupWorkOutcome> startSealing(QByteArray utf8, QString passphrase)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), sealBackupDocument, std::move(utf8), std::move(passphrase));
}

QFuture<BackupWorkOutcome> startOpening(QByteArray blob, bool legacy, QString passphrase)
{
    return QtConcurrent::run(QThreadPool::globalInstance(), openBackupBlob, std::move(blob), legacy,
                             std::move(passphrase));
}

void reportBackupProgress(const CloudBackupEngine::Progress &progress, double value)
{
    if (progress) progress(value);
}

QString backupsCollection(const QString &uid)
{
    return QStringLiteral("users/") + uid + QStringLiteral("/backups");
}

QString backupObject(const QString &uid, const QString &id, bool legacy)
{
    return QStringLiteral("backups/") + uid + QLatin1Char('/') + id +
           (legacy ? QStringLiteral(".json.gz") : QStringLiteral(".enc.gz"));
}

qsizetype listLength(const json &document, const char *key)
{
    const auto it = document.find(key);
    return it != document.end() && it->is_array() ? qsizetype(it->size()) : 0;
}

QCoro::Task<void> uploadBackupBlob(CloudBackend *cloud, QString path, QByteArray blob,
                                   CloudBackupEngine::Progress progress)
{
    CloudBackend::UploadProgress onBytes = [progress](qint64 sent, qint64 total) {
        if (total > 0) reportBackupProgress(progress, 0.4 + 0.45 * (double(sent) / double(total)));
    };
    co_await cloud->uploadBytes(std::move(path), std::move(blob), QStringLiteral("application/octet-stream"),
                                std::move(onBytes));
}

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

CloudBackupEngine::CloudBackupEngine(CloudBackend &cloud, DatabaseService &database, Sources sources)
    : m_cloud(cloud), m_database(database), m_sources(std::move(sources))
{
}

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
        const AppSettings loaded = co_await settings.loadSettings();
        co_await settings.saveSettings(loaded.copyWith({.savedSystemPrompts = std::move(personas)}));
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
    if (!user || user->uid.isEmpty()) co_return std::nullopt;
    co_return user->uid;
}

json CloudBackupEngine::buildDocument(const json &tables, json memory, const QList<SystemPrompt> &personas,
                                      const QDateTime &now)
{
    const auto list = [&](const char *key) {
        const auto it = tables.find(key);
        return it != tables.end() && it->is_array() ? *it : json::array();
    };
    json prompts = json::array();
    for (const SystemPrompt &persona : personas) {
        prompts.push_back(persona.toJson());
    }
    // Microseconds, as the format has them; the clock gives milliseconds.
    const QString created = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
    json document = json::object();
    document["format_version"] = kFormatVersion;
    document["app_version"] = kAppVersion;
    document["created_at"] = created.toStdString();
    document["device"] = kDeviceName;
    document["conversations"] = list("conversations");
    document["messages"] = list("messages");
    document["folders"] = list("folders");
    document["memory_items"] = memory.is_array() ? std::move(memory) : json::array();
    document["system_prompts"] = std::move(prompts);
    return document;
}

QCoro::Task<BackupMetadata> CloudBackupEngine::createBackup(Progress progress, QString passphrase)
{
    if (!m_sources.cloudReady()) throw BackupError(kNotAvailable);
    const std::optional<QString> uid = co_await userId();
    if (!uid) throw BackupError(QStringLiteral("Could not authenticate. Please try again."));
    reportBackupProgress(progress, 0.05);

    const json tables = co_await m_database.exportAllData();
    json memory = co_await m_sources.exportMemory();
    const QList<SystemPrompt> personas = co_await m_sources.loadPersonas();
    reportBackupProgress(progress, 0.15);

    json document = buildDocument(tables, std::move(memory), personas, QDateTime::currentDateTime());
    BackupMetadata counts;
    counts.conversationCount = listLength(document, "conversations");
    counts.messageCount = listLength(document, "messages");
    counts.folderCount = listLength(document, "folders");
    counts.memoryItemCount = listLength(document, "memory_items");
    QByteArray utf8 = QByteArray::fromStdString(document.dump());
    document = json();
    reportBackupProgress(progress, 0.25);

    const BackupWorkOutcome sealed = co_await startSealing(std::move(utf8), passphrase);
    if (!sealed.error.isEmpty()) throw BackupError(sealed.error);
    reportBackupProgress(progress, 0.4);

    const QString id = QString::number(QDateTime::currentMSecsSinceEpoch());
    const qint64 size = sealed.bytes.size();
    CloudBackend *cloud = &m_cloud;
    const QString path = backupObject(*uid, id, false);
    const QByteArray blob = sealed.bytes;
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

    json fields = json::object();
    fields["createdAt"] = CloudFieldValue::serverTimestamp();
    fields["deviceName"] = kDeviceName;
    fields["conversationCount"] = counts.conversationCount;
    fields["messageCount"] = counts.messageCount;
    fields["folderCount"] = counts.folderCount;
    fields["memoryItemCount"] = counts.memoryItemCount;
    fields["sizeBytes"] = size;
    fields["appVersion"] = kAppVersion;
    fields["isEncrypted"] = true;
    co_await m_cloud.setDocument(backupsCollection(*uid), id, std::move(fields), false);
    co_await savePassphrase(passphrase);
    reportBackupProgress(progress, 1.0);

    BackupMetadata metadata = counts;
    metadata.id = id;
    metadata.createdAt = QDateTime::currentDateTime();
    metadata.deviceName = QString::fromLatin1(kDeviceName);
    metadata.sizeBytes = size;
    metadata.appVersion = QString::fromLatin1(kAppVersion);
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

QCoro::Task<void> CloudBackupEngine::restoreBackup(QString backupId, Progress progress, QString passphrase)
{
    if (!m_sources.cloudReady()) throw BackupError(kNotAvailable);
    const std::optional<QString> uid = co_await userId();
    if (!uid) throw BackupError(QStringLiteral("Could not authenticate."));
    reportBackupProgress(progress, 0.05);

    // Every device takes 10 MiB; a larger backup as large as its metadata
    // says, within what the store keeps for an account.
    const QString tooLarge = QStringLiteral("Backup is too large to restore on this device.");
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
    if (limit > CloudRules::kMaxBackupBytes) throw BackupError(tooLarge);

    QByteArray blob;
    bool legacy = false;
    bool found = false;
    try {
        blob = co_await download(backupObject(*uid, backupId, false), limit);
        found = true;
    } catch (const CloudError &e) {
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

    BackupWorkOutcome opened = co_await startOpening(std::move(blob), legacy, passphrase);
    if (opened.decryptionFailed) throw BackupCrypto::DecryptionError(opened.error.toStdString());
    if (!opened.error.isEmpty()) throw std::runtime_error(opened.error.toStdString());
    json document = std::move(opened.document);

    qint64 formatVersion = 1;
    if (const auto it = document.find("format_version"); it != document.end()) {
        if (!it->is_number_integer()) throw std::runtime_error("format_version is not an integer");
        formatVersion = it->get<qint64>();
    }
    if (formatVersion > kFormatVersion)
        throw BackupError(QStringLiteral(
            "This backup was created with a newer version of Parvel. Please update the app before restoring."));
    reportBackupProgress(progress, 0.5);

    json tables = json::object();
    for (const char *key : {"conversations", "messages", "folders"}) {
        const auto it = document.find(key);
        tables[key] = it != document.end() && it->is_array() ? std::move(*it) : json::array();
    }
    co_await m_database.importAllData(std::move(tables));
    reportBackupProgress(progress, 0.75);

    if (const auto it = document.find("memory_items"); it != document.end() && it->is_array() && !it->empty()) {
        json rows = std::move(*it);
        try {
            co_await m_sources.importMemory(std::move(rows));
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("⚠️ Memory rows not restored: ") + QString::fromUtf8(e.what());
        }
    }
    json prompts;
    if (const auto it = document.find("system_prompts"); it != document.end()) prompts = std::move(*it);
    co_await restorePersonas(std::move(prompts));
    // An unencrypted backup had no passphrase: the remembered one stays.
    if (!legacy) co_await savePassphrase(passphrase);
    reportBackupProgress(progress, 1.0);
}

QList<SystemPrompt> CloudBackupEngine::mergePersonas(const QList<SystemPrompt> &fromBackup,
                                                     const QList<SystemPrompt> &current)
{
    QList<SystemPrompt> merged;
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
    if (!value.is_array() || value.empty()) co_return;
    try {
        QList<SystemPrompt> parsed;
        for (const json &element : value) {
            if (!element.is_object()) continue;
            try {
                parsed.append(SystemPrompt::fromJson(element));
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("⚠️ Skipped unreadable persona in backup: ") +
                                            QString::fromUtf8(e.what());
            }
        }
        if (parsed.isEmpty()) co_return;
        const QList<SystemPrompt> current = co_await m_sources.loadPersonas();
        co_await m_sources.savePersonas(mergePersonas(parsed, current));
        qInfo().noquote() << QStringLiteral("♻️ Restored %1 persona(s) from backup").arg(parsed.size());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("⚠️ Failed to restore personas: ") + QString::fromUtf8(e.what());
    }
}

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
    co_return co_await m_sources.loadPassphrase();
}
