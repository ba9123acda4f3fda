#pragma once

#include "services/cloud/CloudDocument.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class CloudBackend;

// The handle a transaction body works through: reads first, then writes. The
// writes are kept until the body ends and then committed together, checked
// against the versions the reads saw.
class CloudTransaction
{
public:
    explicit CloudTransaction(CloudBackend &backend) : m_backend(backend) {}

    QCoro::Task<std::optional<CloudDocument>> get(QString collection, QString id);
    void set(const QString &collection, const QString &id, nlohmann::ordered_json data, bool merge = false);
    void update(const QString &collection, const QString &id, nlohmann::ordered_json fields);
    void remove(const QString &collection, const QString &id);

    const QList<CloudBatchWrite> &writes() const { return m_writes; }
    const QList<CloudReadVersion> &reads() const { return m_reads; }

private:
    CloudBackend &m_backend;
    QList<CloudBatchWrite> m_writes;
    QList<CloudReadVersion> m_reads;
};
