#include "services/cloud/CloudBackend.h"

#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudTransaction.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/cloud/RemoteCloudBackend.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace
{
CloudBackend *g_override = nullptr;
bool g_ready = false;
} // namespace

CloudBackend &CloudBackend::instance()
{
    if (g_override) return *g_override;
    static CloudBackend *backend = []() -> CloudBackend * {
        // A deployment names its shared cloud host; without one the cloud
        // stays on this machine.
        const QString host = qEnvironmentVariable("PARVEL_CLOUD_URL").trimmed();
        if (!host.isEmpty()) {
            auto *remote = new RemoteCloudBackend(QUrl(host), qEnvironmentVariable("PARVEL_CLOUD_CA_FILE"));
            remote->setSessionStore(RemoteCloudBackend::keyringSessionStore());
            return remote;
        }
        auto *local = new LocalCloudBackend;
        local->setEnforcesRules(true);
        return local;
    }();
    return *backend;
}

void CloudBackend::setInstanceForTests(CloudBackend *backend)
{
    g_override = backend;
}

bool CloudBackend::ready()
{
    return g_ready;
}

void CloudBackend::markReady()
{
    g_ready = true;
}

QCoro::Task<QString> CloudBackend::signInAnonymouslyAsync()
{
    co_return signInAnonymously();
}

QCoro::Task<void> CloudBackend::commitBatch(QList<CloudBatchWrite> writes)
{
    (void)writes;
    throw CloudError(QStringLiteral("unimplemented"), QStringLiteral("this cloud back-end writes no batches"));
    co_return;
}

QCoro::Task<QString> CloudBackend::addDocument(QString collection, nlohmann::ordered_json data)
{
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    co_await setDocument(collection, id, std::move(data), false);
    co_return id;
}

namespace
{
[[noreturn]] void refuseUnimplemented(const char *what)
{
    throw CloudError(QStringLiteral("unimplemented"),
                     QStringLiteral("this cloud back-end has no ") + QLatin1String(what));
}

constexpr int kTransactionAttempts = 5;
} // namespace

QCoro::Task<void> CloudBackend::reauthenticateWithEmail(QString, QString)
{
    throw CloudError(QStringLiteral("operation-not-allowed"), QStringLiteral("This cloud has no e-mail accounts."));
    co_return;
}

QCoro::Task<std::optional<QString>> CloudBackend::fetchIdToken(bool forceRefresh)
{
    (void)forceRefresh;
    co_return currentIdToken();
}

QCoro::Task<void> CloudBackend::updateDocument(QString collection, QString id, nlohmann::ordered_json fields)
{
    QList<CloudBatchWrite> writes{CloudBatchWrite{.collection = std::move(collection),
                                                  .id = std::move(id),
                                                  .data = std::move(fields),
                                                  .kind = CloudBatchWrite::Kind::update}};
    co_await commitBatch(std::move(writes));
}

namespace
{
// A back-end without change events: the result once.
QCoro::Task<void> deliverOneShotQuery(CloudBackend *backend, QPointer<CloudLiveQuery> live, CloudQuery query)
{
    try {
        QList<CloudDocument> documents = co_await backend->queryDocuments(std::move(query));
        if (live) Q_EMIT live->changed(documents);
    } catch (const CloudError &e) {
        if (live) Q_EMIT live->failed(e.code(), QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        if (live) Q_EMIT live->failed(QStringLiteral("unknown"), QString::fromUtf8(e.what()));
    }
}
} // namespace

CloudLiveQuery *CloudBackend::watchQuery(CloudQuery query, QObject *parent)
{
    auto *live = new CloudLiveQuery(parent);
    QTimer::singleShot(0, live, [this, live, query] { deliverOneShotQuery(this, live, query); });
    return live;
}

QCoro::Task<void> CloudBackend::runTransaction(TransactionBody body)
{
    for (int attempt = 1;; ++attempt) {
        CloudTransaction transaction(*this);
        QCoro::Task<void> run = body(transaction);
        co_await std::move(run);
        try {
            co_await commitChecked(transaction.writes(), transaction.reads());
            co_return;
        } catch (const CloudError &e) {
            if (e.code() != QLatin1String("aborted") || attempt >= kTransactionAttempts) throw;
        }
    }
}

QCoro::Task<std::optional<CloudDocument>> CloudBackend::readVersioned(QString, QString, qint64 *)
{
    refuseUnimplemented("transactions");
    co_return std::nullopt;
}

QCoro::Task<void> CloudBackend::commitChecked(QList<CloudBatchWrite>, QList<CloudReadVersion>)
{
    refuseUnimplemented("transactions");
    co_return;
}

QCoro::Task<void> CloudBackend::uploadBytes(QString, QByteArray, QString, UploadProgress)
{
    refuseUnimplemented("file storage");
    co_return;
}

QCoro::Task<void> CloudBackend::uploadFile(QString path, QString localFile, QString contentType,
                                           UploadProgress progress)
{
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("cannot read ") + localFile);
    QByteArray bytes = file.readAll();
    co_await uploadBytes(std::move(path), std::move(bytes), std::move(contentType), std::move(progress));
}

QCoro::Task<QByteArray> CloudBackend::downloadBytes(QString, qint64)
{
    refuseUnimplemented("file storage");
    co_return QByteArray();
}

QCoro::Task<QString> CloudBackend::downloadUrl(QString)
{
    refuseUnimplemented("file storage");
    co_return QString();
}

QCoro::Task<void> CloudBackend::deleteFile(QString)
{
    refuseUnimplemented("file storage");
    co_return;
}

QCoro::Task<std::optional<CloudDocument>> CloudTransaction::get(QString collection, QString id)
{
    if (!m_writes.isEmpty())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("a transaction reads before it writes"));
    qint64 version = 0;
    std::optional<CloudDocument> document = co_await m_backend.readVersioned(collection, id, &version);
    const bool seen = std::any_of(m_reads.cbegin(), m_reads.cend(), [&](const CloudReadVersion &read) {
        return read.collection == collection && read.id == id;
    });
    if (!seen) m_reads.append(CloudReadVersion{.collection = collection, .id = id, .version = version});
    co_return document;
}

void CloudTransaction::set(const QString &collection, const QString &id, nlohmann::ordered_json data, bool merge)
{
    m_writes.append(CloudBatchWrite{.collection = collection, .id = id, .data = std::move(data), .merge = merge});
}

void CloudTransaction::update(const QString &collection, const QString &id, nlohmann::ordered_json fields)
{
    m_writes.append(CloudBatchWrite{
        .collection = collection, .id = id, .data = std::move(fields), .kind = CloudBatchWrite::Kind::update});
}

void CloudTransaction::remove(const QString &collection, const QString &id)
{
    m_writes.append(CloudBatchWrite{.collection = collection, .id = id, .kind = CloudBatchWrite::Kind::remove});
}
