#include "services/cloud/LocalCloudBackend.h"

#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudFieldApply.h"
#include "services/cloud/CloudQueryEval.h"
#include "services/cloud/CloudRules.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteError.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"
#include "utils/JsonQuickRead.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

json parseStoredDocument(const SqliteStatement &row, int column)
{
    int size = 0;
    const char *data = row.utf8Data(column, &size);
    json value = JsonQuickRead::parse(std::string_view(data, std::size_t(size)));
    if (!value.is_object()) throw CloudError(QStringLiteral("data-loss"), QStringLiteral("stored document is damaged"));
    return value;
}

std::optional<json> readStoredDocument(SqliteDatabase &db, const QString &collection, const QString &id,
                                       qint64 *version = nullptr)
{
    SqliteStatement &read = db.statement("SELECT data, version FROM documents WHERE collection = ?1 AND id = ?2");
    read.bind(1, collection);
    read.bind(2, id);
    std::optional<json> stored;
    if (version) *version = 0;
    try {
        if (read.step()) {
            stored = parseStoredDocument(read, 0);
            if (version) *version = read.int64(1);
        }
    } catch (...) {
        read.reset();
        throw;
    }
    read.reset();
    return stored;
}

void writeStoredDocument(SqliteDatabase &db, const QString &collection, const QString &id, const json &data)
{
    SqliteStatement &write = db.statement(
        "INSERT INTO documents (collection, id, data, version) VALUES (?1, ?2, ?3, 1) "
        "ON CONFLICT (collection, id) DO UPDATE SET data = excluded.data, version = documents.version + 1");
    write.bind(1, collection);
    write.bind(2, id);
    write.bindUtf8(3, QByteArray::fromStdString(data.dump()));
    write.run();
}

void removeStoredDocument(SqliteDatabase &db, const QString &collection, const QString &id)
{
    SqliteStatement &remove = db.statement("DELETE FROM documents WHERE collection = ?1 AND id = ?2");
    remove.bind(1, collection);
    remove.bind(2, id);
    remove.run();
}

// The rows of a collection that may match: string equalities go to SQLite's
// JSON functions (bound parameters only); every filter is checked again on
// the parsed document.
QList<CloudDocument> selectLocalCandidates(SqliteDatabase &db, const CloudQuery &query)
{
    QList<std::pair<QString, std::string>> textEquals;
    for (const auto &[field, value] : query.whereEqual) {
        if (value.is_string() && CloudQueryEval::isPlainFieldName(field))
            textEquals.append({field, value.get<std::string>()});
    }
    for (const CloudFilter &filter : query.filters) {
        if (filter.op == CloudFilter::Op::equal && filter.value.is_string() &&
            CloudQueryEval::isPlainFieldName(filter.field))
            textEquals.append({filter.field, filter.value.get<std::string>()});
    }
    QByteArray sql = "SELECT id, data FROM documents WHERE collection = ?1";
    for (int i = 0; i < textEquals.size(); ++i) {
        sql += " AND json_extract(data, ?" + QByteArray::number(2 + 2 * i) + ") = ?" + QByteArray::number(3 + 2 * i);
    }
    std::unique_ptr<SqliteStatement> stmt = db.prepare(sql);
    stmt->bind(1, query.collection);
    for (int i = 0; i < textEquals.size(); ++i) {
        stmt->bind(2 + 2 * i, QStringLiteral("$.\"%1\"").arg(textEquals[i].first));
        stmt->bindUtf8(3 + 2 * i, QByteArray::fromStdString(textEquals[i].second));
    }
    QList<CloudDocument> matches;
    while (stmt->step()) {
        CloudDocument doc{.id = stmt->text(0), .data = parseStoredDocument(*stmt, 1)};
        if (CloudQueryEval::matches(query, doc.data)) matches.append(std::move(doc));
    }
    return CloudQueryEval::arrange(query, std::move(matches));
}

// The rules' view of the store inside the open transaction.
class LocalRuleStore : public CloudRuleStore
{
public:
    explicit LocalRuleStore(SqliteDatabase &db) : m_db(db) {}
    std::optional<json> document(const QString &collection, const QString &id) override
    {
        return readStoredDocument(m_db, collection, id);
    }
    QList<CloudDocument> query(const CloudQuery &query) override { return selectLocalCandidates(m_db, query); }

private:
    SqliteDatabase &m_db;
};

[[noreturn]] void refuseLocalAccess(const QString &reason, const char *code = "permission-denied")
{
    throw CloudError(QString::fromLatin1(code), QStringLiteral("Missing or insufficient permissions: ") + reason);
}

// A live query of the local store: the result at the start and after each
// change of its collection, several changes in one turn of the event loop
// giving one result.
class LocalLiveQuery : public CloudLiveQuery
{
public:
    LocalLiveQuery(LocalCloudBackend &backend, CloudQuery query, QObject *parent)
        : CloudLiveQuery(parent), m_backend(&backend), m_query(std::move(query))
    {
        m_connection = connect(&backend, &LocalCloudBackend::collectionChanged, this, [this](const QString &changed) {
            if (changed == m_query.collection) schedule();
        });
        schedule();
    }

private:
    void schedule()
    {
        if (m_pending) return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] { rerun(); });
    }
    void rerun()
    {
        m_pending = false;
        if (!m_backend) return;
        try {
            const QList<CloudDocument> documents = m_backend->runQuery(m_query);
            Q_EMIT changed(documents);
        } catch (const CloudError &e) {
            disconnect(m_connection);
            Q_EMIT failed(e.code(), QString::fromUtf8(e.what()));
        } catch (const std::exception &e) {
            disconnect(m_connection);
            Q_EMIT failed(QStringLiteral("unknown"), QString::fromUtf8(e.what()));
        }
    }

    QPointer<LocalCloudBackend> m_backend;
    CloudQuery m_query;
    QMetaObject::Connection m_connection;
    bool m_pending = false;
};

// Writes an object's file in 1 MiB steps taken from `piece` (offset, length;
// anything shorter is a failure), reporting each, and replaces the old file
// only once the new one is complete and synced (owner-only).
bool writeLocalObjectPieces(const QString &target, qint64 total, const std::function<QByteArray(qint64, qint64)> &piece,
                            const CloudBackend::UploadProgress &progress)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return false;
    constexpr qint64 kChunk = 1024 * 1024;
    for (qint64 sent = 0; sent < total || sent == 0;) {
        const qint64 part = std::min(kChunk, total - sent);
        if (part > 0) {
            const QByteArray bytes = piece(sent, part);
            if (bytes.size() != part || file.write(bytes) != part) {
                file.cancelWriting();
                return false;
            }
        }
        sent += part;
        if (progress) progress(sent, total);
        if (total == 0) break;
    }
    if (!file.commit()) return false;
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool writeLocalObjectFile(const QString &target, const QByteArray &bytes, const CloudBackend::UploadProgress &progress)
{
    const std::function<QByteArray(qint64, qint64)> piece = [&bytes](qint64 offset, qint64 length) {
        return bytes.mid(offset, length);
    };
    return writeLocalObjectPieces(target, bytes.size(), piece, progress);
}

// The local file copied into the store a step at a time, never whole in
// memory; a file that shrinks meanwhile fails.
bool copyLocalObjectFile(const QString &target, const QString &source, qint64 total,
                         const CloudBackend::UploadProgress &progress)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const std::function<QByteArray(qint64, qint64)> piece = [&in](qint64, qint64 length) { return in.read(length); };
    return writeLocalObjectPieces(target, total, piece, progress);
}

std::optional<QByteArray> readLocalObjectFile(const QString &file, qint64 maxBytes)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    return in.read(maxBytes + 1);
}

} // namespace

LocalCloudBackend::~LocalCloudBackend() = default;

LocalCloudBackend::LocalCloudBackend(QString folder, QObject *parent)
    : CloudBackend(parent), m_folder(std::move(folder))
{
    if (m_folder.isEmpty()) {
        m_folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/cloud");
    }
}

QString LocalCloudBackend::accountFile() const
{
    return m_folder + QStringLiteral("/account.json");
}

void LocalCloudBackend::initializeApp()
{
    if (m_initialised) throw std::runtime_error("[core/duplicate-app] the default app already exists");
    if (!QDir().mkpath(m_folder)) throw std::runtime_error("cannot create the local cloud folder");
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(accountFile());
    if (file.open(QIODevice::ReadOnly)) {
        const QString uid = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("uid")).toString();
        if (!uid.isEmpty()) m_userId = uid;
    }
    m_initialised = true;
}

QString LocalCloudBackend::signInAnonymously()
{
    if (!m_initialised) throw std::runtime_error("the cloud back-end is not initialised");
    const QString uid = QUuid::createUuid().toString(QUuid::Id128);
    QSaveFile file(accountFile());
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot store the local account");
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("anonymous"), true}}).toJson());
    if (!file.commit()) throw std::runtime_error("cannot store the local account");
    QFile::setPermissions(accountFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_userId = uid;
    Q_EMIT authStateChanged(uid);
    return uid;
}

void LocalCloudBackend::signOut()
{
    QFile::remove(accountFile());
    m_userId.reset();
    Q_EMIT authStateChanged(QString());
}

SqliteDatabase &LocalCloudBackend::documents()
{
    if (m_documents) return *m_documents;
    try {
        if (!QDir().mkpath(m_folder)) throw std::runtime_error("cannot create the local cloud folder");
        auto db = std::make_unique<SqliteDatabase>(m_folder + QStringLiteral("/documents.db"));
        // A write commits without waiting for the disk (WAL with NORMAL sync
        // keeps every commit across a crash of the app), so a write on the UI
        // thread does not stall it.
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
        db->exec("CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, id TEXT NOT NULL, "
                 "data TEXT NOT NULL, PRIMARY KEY (collection, id))");
        if (!db->columnNames(QStringLiteral("documents")).contains(QStringLiteral("version")))
            db->exec("ALTER TABLE documents ADD COLUMN version INTEGER NOT NULL DEFAULT 1");
        db->exec("CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, owner TEXT NOT NULL, "
                 "content_type TEXT NOT NULL, size INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
        m_documents = std::move(db);
    } catch (const std::exception &e) {
        throw CloudError(QStringLiteral("unavailable"), QString::fromUtf8(e.what()));
    }
    return *m_documents;
}

void LocalCloudBackend::requireRead(const QString &collection, const QString &id) const
{
    CloudQueryEval::checkCollectionPath(collection);
    if (!m_enforceRules) return;
    if (const auto refused = CloudRules::checkRead(m_userId, collection, id)) refuseLocalAccess(*refused);
}

QCoro::Task<std::optional<CloudDocument>> LocalCloudBackend::getDocument(QString collection, QString id)
{
    co_return co_await readVersioned(std::move(collection), std::move(id), nullptr);
}

void LocalCloudBackend::requireDocumentRead(const QString &collection, const json &document) const
{
    if (!m_enforceRules) return;
    if (const auto refused = CloudRules::checkDocumentRead(m_userId, collection, document)) refuseLocalAccess(*refused);
}

QList<CloudDocument> LocalCloudBackend::runQuery(const CloudQuery &query)
{
    requireRead(query.collection);
    if (m_enforceRules)
        if (const auto refused = CloudRules::checkQuery(m_userId, query)) refuseLocalAccess(*refused);
    return selectLocalCandidates(documents(), query);
}

QCoro::Task<QList<CloudDocument>> LocalCloudBackend::queryDocuments(CloudQuery query)
{
    co_return runQuery(query);
}

CloudLiveQuery *LocalCloudBackend::watchQuery(CloudQuery query, QObject *parent)
{
    return new LocalLiveQuery(*this, std::move(query), parent);
}

void LocalCloudBackend::applyWrites(QList<CloudBatchWrite> writes, const QList<CloudReadVersion> &reads)
{
    for (CloudBatchWrite &write : writes) {
        CloudQueryEval::checkCollectionPath(write.collection);
        if (write.id.isEmpty() && write.kind == CloudBatchWrite::Kind::set)
            write.id = QUuid::createUuid().toString(QUuid::Id128);
        CloudQueryEval::checkDocumentId(write.id);
        if (write.kind != CloudBatchWrite::Kind::remove && !write.data.is_object())
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a map"));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SqliteDatabase &db = documents();
    QSet<QString> touched;
    {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        for (const CloudReadVersion &read : reads) {
            // A transaction reads only what the caller may read.
            CloudQueryEval::checkCollectionPath(read.collection);
            CloudQueryEval::checkDocumentId(read.id);
            requireRead(read.collection, read.id);
            qint64 current = 0;
            const std::optional<json> seen = readStoredDocument(db, read.collection, read.id, &current);
            if (seen) requireDocumentRead(read.collection, *seen);
            if (current != read.version)
                throw CloudError(QStringLiteral("aborted"),
                                 QStringLiteral("a document read by the transaction changed"));
        }
        QList<CloudWriteRecord> records;
        for (CloudBatchWrite &write : writes) {
            std::optional<json> before = readStoredDocument(db, write.collection, write.id);
            std::optional<json> after;
            switch (write.kind) {
            case CloudBatchWrite::Kind::set:
                after = CloudFieldApply::mergeFields(write.merge && before ? *before : json::object(), write.data, now);
                break;
            case CloudBatchWrite::Kind::update:
                if (!before) throw CloudError(QStringLiteral("not-found"), QStringLiteral("no document ") + write.id);
                after = CloudFieldApply::mergeFields(*before, write.data, now);
                break;
            case CloudBatchWrite::Kind::remove:
                break;
            }
            if (after) {
                writeStoredDocument(db, write.collection, write.id, *after);
            } else if (before) {
                removeStoredDocument(db, write.collection, write.id);
            }
            touched.insert(write.collection);
            records.append(CloudWriteRecord{.collection = write.collection,
                                            .id = write.id,
                                            .before = std::move(before),
                                            .after = std::move(after)});
        }
        if (m_enforceRules) {
            LocalRuleStore view(db);
            if (const auto refused = CloudRules::checkWrites(m_userId, records, view)) refuseLocalAccess(*refused);
        }
        transaction.commit();
    }
    for (const QString &collection : touched) {
        Q_EMIT collectionChanged(collection);
    }
}

QCoro::Task<void> LocalCloudBackend::setDocument(QString collection, QString id, json data, bool merge)
{
    if (!data.is_object()) throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a map"));
    CloudQueryEval::checkDocumentId(id);
    applyWrites({CloudBatchWrite{
                    .collection = std::move(collection), .id = std::move(id), .data = std::move(data), .merge = merge}},
                {});
    co_return;
}

QCoro::Task<void> LocalCloudBackend::updateDocument(QString collection, QString id, json fields)
{
    applyWrites({CloudBatchWrite{.collection = std::move(collection),
                                 .id = std::move(id),
                                 .data = std::move(fields),
                                 .kind = CloudBatchWrite::Kind::update}},
                {});
    co_return;
}

QCoro::Task<void> LocalCloudBackend::incrementField(QString collection, QString id, QString field, qint64 by)
{
    json fields = json::object();
    fields[field.toStdString()] = CloudFieldValue::increment(by);
    applyWrites({CloudBatchWrite{.collection = std::move(collection),
                                 .id = std::move(id),
                                 .data = std::move(fields),
                                 .kind = CloudBatchWrite::Kind::update}},
                {});
    co_return;
}

QCoro::Task<void> LocalCloudBackend::deleteDocument(QString collection, QString id)
{
    applyWrites({CloudBatchWrite{
                    .collection = std::move(collection), .id = std::move(id), .kind = CloudBatchWrite::Kind::remove}},
                {});
    co_return;
}

QCoro::Task<void> LocalCloudBackend::commitBatch(QList<CloudBatchWrite> writes)
{
    applyWrites(std::move(writes), {});
    co_return;
}

QCoro::Task<std::optional<CloudDocument>> LocalCloudBackend::readVersioned(QString collection, QString id,
                                                                           qint64 *version)
{
    requireRead(collection, id);
    CloudQueryEval::checkDocumentId(id);
    std::optional<json> stored = readStoredDocument(documents(), collection, id, version);
    if (!stored) co_return std::nullopt;
    // Another's tool task reads as a missing one, as on the shared host: the
    // answer tells nothing of which ids are taken.
    if (m_enforceRules && CloudRules::checkDocumentRead(m_userId, collection, *stored)) {
        if (version) *version = 0;
        co_return std::nullopt;
    }
    co_return CloudDocument{.id = id, .data = std::move(*stored)};
}

QCoro::Task<void> LocalCloudBackend::commitChecked(QList<CloudBatchWrite> writes, QList<CloudReadVersion> reads)
{
    applyWrites(std::move(writes), reads);
    co_return;
}

// --- file storage ----------------------------------------------------------

QString LocalCloudBackend::filesFolder() const
{
    return m_folder + QStringLiteral("/files");
}

QString LocalCloudBackend::objectFile(const QString &path) const
{
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return filesFolder() + QLatin1Char('/') + QString::fromLatin1(digest);
}

std::optional<LocalCloudBackend::StoredObject> LocalCloudBackend::storedObject(const QString &path)
{
    SqliteStatement &read = documents().statement("SELECT owner, content_type, size FROM files WHERE path = ?1");
    read.bind(1, path);
    std::optional<StoredObject> object;
    if (read.step()) object = StoredObject{.owner = read.text(0), .contentType = read.text(1), .size = read.int64(2)};
    read.reset();
    return object;
}

QCoro::Task<void> LocalCloudBackend::uploadBytes(QString path, QByteArray bytes, QString contentType,
                                                 UploadProgress progress)
{
    const qint64 total = bytes.size();
    const QByteArray *source = &bytes;
    const std::function<bool(const QString &, const UploadProgress &)> write = [source](const QString &target,
                                                                                        const UploadProgress &report) {
        return writeLocalObjectFile(target, *source, report);
    };
    co_await storeObject(std::move(path), total, std::move(contentType), std::move(progress), write);
}

QCoro::Task<void> LocalCloudBackend::uploadFile(QString path, QString localFile, QString contentType,
                                                UploadProgress progress)
{
    const QFileInfo info(localFile);
    if (!info.isFile() || !info.isReadable())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("cannot read ") + localFile);
    const qint64 total = info.size();
    const std::function<bool(const QString &, const UploadProgress &)> write =
        [localFile, total](const QString &target, const UploadProgress &report) {
            return copyLocalObjectFile(target, localFile, total, report);
        };
    co_await storeObject(std::move(path), total, std::move(contentType), std::move(progress), write);
}

QCoro::Task<void> LocalCloudBackend::storeObject(QString path, qint64 total, QString contentType,
                                                 UploadProgress progress,
                                                 std::function<bool(const QString &, const UploadProgress &)> write)
{
    if (m_enforceRules) {
        if (const auto refused = CloudRules::checkFileWrite(m_userId, path, total, contentType))
            refuseLocalAccess(*refused, "unauthorized");
    }
    if (!QDir().mkpath(filesFolder()))
        throw CloudError(QStringLiteral("unknown"), QStringLiteral("cannot create the local file store"));
    QFile::setPermissions(filesFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString target = objectFile(path);
    // A large object is written and synced on the pool; its progress comes
    // back to this thread in order, before the result.
    UploadProgress postProgress;
    if (progress) {
        QPointer<LocalCloudBackend> self(this);
        postProgress = [self, progress](qint64 sent, qint64 size) {
            QMetaObject::invokeMethod(
                self.data(), [progress, sent, size] { progress(sent, size); }, Qt::QueuedConnection);
        };
    }
    const bool written =
        co_await QtConcurrent::run(QThreadPool::globalInstance(), std::move(write), target, std::move(postProgress));
    if (!written) throw CloudError(QStringLiteral("unknown"), QStringLiteral("cannot store the object"));
    SqliteStatement &record = documents().statement(
        "INSERT OR REPLACE INTO files (path, owner, content_type, size, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    record.bind(1, path);
    record.bind(2, m_userId.value_or(QString()));
    record.bind(3, contentType);
    record.bind(4, total);
    record.bind(5, QDateTime::currentMSecsSinceEpoch());
    record.run();
}

QCoro::Task<QByteArray> LocalCloudBackend::downloadBytes(QString path, qint64 maxBytes)
{
    const std::optional<StoredObject> object = storedObject(path);
    if (m_enforceRules) {
        if (const auto refused = CloudRules::checkFileRead(m_userId, path, object ? object->owner : QString(),
                                                           object ? object->contentType : QString()))
            refuseLocalAccess(*refused, object ? "unauthorized" : "object-not-found");
    }
    if (!object) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    if (object->size > maxBytes)
        throw CloudError(QStringLiteral("download-size-exceeded"),
                         QStringLiteral("The object is larger than %1 bytes").arg(maxBytes));
    const std::optional<QByteArray> bytes =
        co_await QtConcurrent::run(QThreadPool::globalInstance(), readLocalObjectFile, objectFile(path), maxBytes);
    if (!bytes) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    co_return *bytes;
}

QCoro::Task<QString> LocalCloudBackend::downloadUrl(QString path)
{
    const std::optional<StoredObject> object = storedObject(path);
    if (m_enforceRules) {
        if (const auto refused = CloudRules::checkFileRead(m_userId, path, object ? object->owner : QString(),
                                                           object ? object->contentType : QString()))
            refuseLocalAccess(*refused, object ? "unauthorized" : "object-not-found");
    }
    if (!object) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    co_return QUrl::fromLocalFile(objectFile(path)).toString();
}

QCoro::Task<void> LocalCloudBackend::deleteFile(QString path)
{
    const std::optional<StoredObject> object = storedObject(path);
    if (!object) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    if (m_enforceRules) {
        if (const auto refused = CloudRules::checkFileDelete(m_userId, path, object->owner))
            refuseLocalAccess(*refused, "unauthorized");
    }
    QFile::remove(objectFile(path));
    SqliteStatement &remove = documents().statement("DELETE FROM files WHERE path = ?1");
    remove.bind(1, path);
    remove.run();
    co_return;
}
