#include "services/cloud/CloudBackend.h"

#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"

#include <QUuid>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace
{
CloudBackend *g_override = nullptr;
bool g_ready = false;
} // namespace

CloudBackend &CloudBackend::instance()
{
    if (g_override) return *g_override;
    static LocalCloudBackend *local = new LocalCloudBackend;
    return *local;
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
