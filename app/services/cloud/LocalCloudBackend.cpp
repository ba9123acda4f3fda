#include "services/cloud/LocalCloudBackend.h"

#include "services/cloud/CloudDocument.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteError.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"
#include "utils/JsonInput.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

// Server-time placeholders become the store's time, at any depth.
void resolveLocalFieldValues(json &value, qint64 now)
{
    if (CloudFieldValue::isServerTimestamp(value)) {
        value = now;
        return;
    }
    if (value.is_object() || value.is_array()) {
        for (auto &child : value) {
            resolveLocalFieldValues(child, now);
        }
    }
}

json parseStoredDocument(const SqliteStatement &row, int column)
{
    int size = 0;
    const char *data = row.utf8Data(column, &size);
    json value = JsonInput::parse<json>(data, data + size, false);
    if (!value.is_object()) throw CloudError(QStringLiteral("data-loss"), QStringLiteral("stored document is damaged"));
    return value;
}

std::optional<json> readStoredDocument(SqliteDatabase &db, const QString &collection, const QString &id)
{
    SqliteStatement &read = db.statement("SELECT data FROM documents WHERE collection = ?1 AND id = ?2");
    read.bind(1, collection);
    read.bind(2, id);
    std::optional<json> stored;
    try {
        if (read.step()) stored = parseStoredDocument(read, 0);
    } catch (...) {
        read.reset();
        throw;
    }
    read.reset();
    return stored;
}

void writeStoredDocument(SqliteDatabase &db, const QString &collection, const QString &id, const json &data)
{
    SqliteStatement &write =
        db.statement("INSERT OR REPLACE INTO documents (collection, id, data) VALUES (?1, ?2, ?3)");
    write.bind(1, collection);
    write.bind(2, id);
    write.bindUtf8(3, QByteArray::fromStdString(data.dump()));
    write.run();
}

bool fieldsEqual(const json &document, const std::pair<QString, json> &filter)
{
    const auto it = document.find(filter.first.toStdString());
    return it != document.end() && *it == filter.second;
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
        db->exec("CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, id TEXT NOT NULL, "
                 "data TEXT NOT NULL, PRIMARY KEY (collection, id))");
        m_documents = std::move(db);
    } catch (const std::exception &e) {
        throw CloudError(QStringLiteral("unavailable"), QString::fromUtf8(e.what()));
    }
    return *m_documents;
}

QCoro::Task<std::optional<CloudDocument>> LocalCloudBackend::getDocument(QString collection, QString id)
{
    std::optional<json> stored = readStoredDocument(documents(), collection, id);
    if (!stored) co_return std::nullopt;
    co_return CloudDocument{.id = id, .data = std::move(*stored)};
}

QCoro::Task<QList<CloudDocument>> LocalCloudBackend::queryDocuments(CloudQuery query)
{
    SqliteStatement &stmt = documents().statement("SELECT id, data FROM documents WHERE collection = ?1 ORDER BY id");
    stmt.bind(1, query.collection);
    QList<CloudDocument> matches;
    try {
        while (stmt.step()) {
            CloudDocument doc{.id = stmt.text(0), .data = parseStoredDocument(stmt, 1)};
            const bool keep = std::all_of(query.whereEqual.cbegin(), query.whereEqual.cend(),
                                          [&](const auto &filter) { return fieldsEqual(doc.data, filter); });
            if (keep && (!query.orderBy || doc.data.contains(query.orderBy->toStdString()))) {
                matches.append(std::move(doc));
            }
        }
    } catch (...) {
        stmt.reset();
        throw;
    }
    stmt.reset();
    if (query.orderBy) {
        const std::string field = query.orderBy->toStdString();
        std::stable_sort(matches.begin(), matches.end(), [&](const CloudDocument &a, const CloudDocument &b) {
            return query.descending ? b.data[field] < a.data[field] : a.data[field] < b.data[field];
        });
    }
    if (query.limit && matches.size() > *query.limit) matches.resize(std::max(0, *query.limit));
    co_return matches;
}

QCoro::Task<void> LocalCloudBackend::setDocument(QString collection, QString id, json data, bool merge)
{
    if (!data.is_object()) throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a map"));
    resolveLocalFieldValues(data, QDateTime::currentMSecsSinceEpoch());
    SqliteDatabase &db = documents();
    SqliteTransaction transaction(db);
    if (merge) {
        json stored = readStoredDocument(db, collection, id).value_or(json::object());
        for (auto &[key, value] : data.items()) {
            stored[key] = value;
        }
        data = std::move(stored);
    }
    writeStoredDocument(db, collection, id, data);
    transaction.commit();
    co_return;
}

QCoro::Task<void> LocalCloudBackend::incrementField(QString collection, QString id, QString field, qint64 by)
{
    SqliteDatabase &db = documents();
    SqliteTransaction transaction(db);
    std::optional<json> stored = readStoredDocument(db, collection, id);
    if (!stored) throw CloudError(QStringLiteral("not-found"), QStringLiteral("no document ") + id);
    json &value = (*stored)[field.toStdString()];
    // As the hosted store does: a missing or non-numeric field counts as 0.
    if (value.is_number_float()) {
        value = value.get<double>() + double(by);
    } else {
        value = (value.is_number_integer() ? value.get<qint64>() : 0) + by;
    }
    writeStoredDocument(db, collection, id, *stored);
    transaction.commit();
    co_return;
}

QCoro::Task<void> LocalCloudBackend::deleteDocument(QString collection, QString id)
{
    SqliteStatement &stmt = documents().statement("DELETE FROM documents WHERE collection = ?1 AND id = ?2");
    stmt.bind(1, collection);
    stmt.bind(2, id);
    stmt.run();
    co_return;
}

QCoro::Task<void> LocalCloudBackend::commitBatch(QList<CloudBatchWrite> writes)
{
    for (const CloudBatchWrite &write : writes) {
        if (!write.data.is_object()) throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("not a map"));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    SqliteDatabase &db = documents();
    SqliteTransaction transaction(db);
    for (CloudBatchWrite &write : writes) {
        json data = std::move(write.data);
        resolveLocalFieldValues(data, now);
        const QString id = write.id.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : write.id;
        if (write.merge) {
            json stored = readStoredDocument(db, write.collection, id).value_or(json::object());
            for (auto &[key, value] : data.items()) {
                stored[key] = value;
            }
            data = std::move(stored);
        }
        writeStoredDocument(db, write.collection, id, data);
    }
    transaction.commit();
    co_return;
}
