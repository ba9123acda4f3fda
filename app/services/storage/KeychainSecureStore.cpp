#include "services/storage/KeychainSecureStore.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QTimer>

#include <memory>

namespace
{

// The coroutine resumes inside the job's finished signal, and the job still
// runs code after emitting it: destroying it there would free it under its own
// feet, so jobs are deleted from the event loop instead.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
template <typename JobT> using JobPtr = std::unique_ptr<JobT, DeleteLater>;

template <typename JobT> JobPtr<JobT> makeJob(const QString &service, const QString &entry)
{
    JobPtr<JobT> job(new JobT(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(entry);
    return job;
}

// Starts the job from the event loop, after the caller is already waiting for
// its finished signal, so an instant failure cannot be missed.
void startLater(QKeychain::Job *job)
{
    QTimer::singleShot(0, job, [job] { job->start(); });
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<SecureStoreBackend::ReadResult> KeychainSecureStore::read(QString entry)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, entry);
    startLater(job.get());
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError) co_return ReadResult{true, job->textData(), {}};
    if (job->error() == QKeychain::EntryNotFound) co_return ReadResult{true, std::nullopt, {}};
    co_return ReadResult{false, std::nullopt, job->errorString()};
}

QCoro::Task<SecureStoreBackend::WriteResult> KeychainSecureStore::write(QString entry, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, entry);
    job->setTextData(value);
    startLater(job.get());
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError) co_return WriteResult{true, {}};
    co_return WriteResult{false, job->errorString()};
}

QCoro::Task<SecureStoreBackend::WriteResult> KeychainSecureStore::remove(QString entry)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, entry);
    startLater(job.get());
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) co_return WriteResult{true, {}};
    co_return WriteResult{false, job->errorString()};
}
