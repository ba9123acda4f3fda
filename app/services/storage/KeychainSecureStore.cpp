#include "services/storage/KeychainSecureStore.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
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

// The Secret Service's default collection, as desktops other than KDE's keep
// QtKeychain's entries there.
const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

bool keepsEntriesInKWallet()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<SecureStoreBackend::ReadResult> KeychainSecureStore::read(QString entry)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, entry);
    startLater(job.get());
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError) co_return ReadResult{true, job->textData(), {}};
    if (job->error() == QKeychain::EntryNotFound) {
        // A locked collection whose unlock prompt was cancelled gives no error,
        // only no entry: asked whether it is still locked, it says which.
        const std::optional<bool> locked = co_await stillRefusing();
        if (locked.value_or(false)) co_return ReadResult{false, std::nullopt, QStringLiteral("the keyring is locked")};
        co_return ReadResult{true, std::nullopt, {}};
    }
    // AccessDenied (a locked collection), AccessDeniedByUser, NoBackendAvailable
    // (no Secret Service) and OtherError (a refused prompt, a wallet that did
    // not open): the store did not answer. Where none runs at all, it says so.
    const QString error = job->errorString();
    bool absent = job->error() == QKeychain::NoBackendAvailable;
    if (!absent) absent = co_await noStoreRuns();
    co_return ReadResult{false, std::nullopt, error, absent};
}

QCoro::Task<bool> KeychainSecureStore::noStoreRuns()
{
    if (keepsEntriesInKWallet()) co_return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return true;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    auto names = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!names->isFinished()) co_await qCoro(names.get(), &QDBusPendingCallWatcher::finished);
    const QDBusMessage activatable = names->reply();
    if (activatable.type() != QDBusMessage::ReplyMessage || activatable.arguments().isEmpty()) co_return false;
    if (activatable.arguments().constFirst().toStringList().contains(kSecretsService)) co_return false;
    // Not startable on demand: only one already running can answer.
    call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kSecretsService;
    auto owner = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!owner->isFinished()) co_await qCoro(owner.get(), &QDBusPendingCallWatcher::finished);
    const QDBusMessage owned = owner->reply();
    if (owned.type() != QDBusMessage::ReplyMessage || owned.arguments().isEmpty()) co_return false;
    co_return !owned.arguments().constFirst().toBool();
}

QCoro::Task<std::optional<bool>> KeychainSecureStore::stillRefusing()
{
    if (keepsEntriesInKWallet()) co_return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // No session bus: no keyring can answer.
    if (!bus.isConnected()) co_return true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kSecretsService, kDefaultCollection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        co_return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    // Nobody owns the name and none can be started: no Secret Service.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        co_return true;
    co_return std::nullopt;
}

QCoro::Task<SecureStoreBackend::WriteResult> KeychainSecureStore::write(QString entry, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, entry);
    job->setTextData(value);
    startLater(job.get());
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError) co_return WriteResult{true, {}};
    const QString error = job->errorString();
    bool absent = job->error() == QKeychain::NoBackendAvailable;
    if (!absent) absent = co_await noStoreRuns();
    co_return WriteResult{false, error, absent};
}

QCoro::Task<SecureStoreBackend::WriteResult> KeychainSecureStore::remove(QString entry)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, entry);
    startLater(job.get());
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) co_return WriteResult{true, {}};
    const QString error = job->errorString();
    bool absent = job->error() == QKeychain::NoBackendAvailable;
    if (!absent) absent = co_await noStoreRuns();
    co_return WriteResult{false, error, absent};
}
