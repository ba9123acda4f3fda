/*
 * Keeps the list of on-device models with their download state and signals each change. The
 * transfer itself is done by a downloader function that reports progress and returns an error
 * text, empty on success. Each model id has a run number; a cancel raises it, and a download whose
 * number is no longer current writes nothing more to the list.
 */
#include "services/ondevice/LocalModelDownloadService.h"

#include <QHash>
#include <QPointer>

LocalModelDownloadService::LocalModelDownloadService(QObject *parent) : QObject(parent) {}

LocalModelDownloadService &LocalModelDownloadService::instance()
{
    static LocalModelDownloadService service;
    return service;
}

QCoro::Task<void> LocalModelDownloadService::init()
{
    co_return;
}

std::optional<LocalModelEntry> LocalModelDownloadService::entryById(const QString &id) const
{
    for (const LocalModelEntry &entry : m_entries)
        if (entry.info.id == id) return entry;
    return std::nullopt;
}

QList<LocalModelEntry> LocalModelDownloadService::readyEntries() const
{
    QList<LocalModelEntry> ready;
    for (const LocalModelEntry &entry : m_entries)
        if (entry.status == LocalModelStatus::ready) ready.append(entry);
    return ready;
}

bool LocalModelDownloadService::anyDownloading() const
{
    for (const LocalModelEntry &entry : m_entries)
        if (entry.status == LocalModelStatus::downloading) return true;
    return false;
}

// Matches by id alone and appends a new entry when there is none. The reference is meant for
// immediate use, as a later append may move the entries.
LocalModelEntry &LocalModelDownloadService::entryFor(const LocalModelSpec &info)
{
    for (LocalModelEntry &entry : m_entries)
        if (entry.info.id == info.id) return entry;
    LocalModelEntry entry;
    entry.info = info;
    m_entries.append(entry);
    return m_entries.last();
}

QCoro::Task<void> LocalModelDownloadService::download(LocalModelSpec info)
{
    QPointer<LocalModelDownloadService> self(this);
    const quint64 run = ++m_runs[info.id];
    LocalModelEntry &entry = entryFor(info);
    if (entry.status == LocalModelStatus::downloading || entry.status == LocalModelStatus::ready) co_return;
    entry.status = LocalModelStatus::downloading;
    entry.progress = 0;
    entry.speedBytesPerS = 0;
    entry.error.clear();
    Q_EMIT changed();

    const QString id = info.id;
    // This text stands as the result when no downloader is set, so the entry then ends as failed.
    QString error = QStringLiteral("On-device downloads are not available in this version yet.");
    if (m_downloader) {
        const std::function<void(double, qint64)> report = [self, id, run](double progress, qint64 speed) {
            if (!self || self->m_runs.value(id) != run) return;
            // An id is enough here, since the lookup compares nothing else.
            LocalModelSpec known;
            known.id = id;
            LocalModelEntry &e = self->entryFor(known);
            e.progress = progress;
            e.speedBytesPerS = speed;
            Q_EMIT self->changed();
        };
        error = co_await m_downloader(info, report);
    }
    // The service may be gone after the wait, so the pointer is tested before any member is read.
    if (!self || m_runs.value(id) != run) co_return;
    // Looked up again because the list may have changed during the wait.
    LocalModelEntry &done = entryFor(info);
    done.status = error.isEmpty() ? LocalModelStatus::ready : LocalModelStatus::failed;
    // A failed download keeps the progress it had reached.
    done.progress = error.isEmpty() ? 1.0 : done.progress;
    done.speedBytesPerS = 0;
    done.error = error;
    Q_EMIT changed();
}

QCoro::Task<void> LocalModelDownloadService::cancel(QString id)
{
    // Makes the running download outdated; its later reports and its result are ignored.
    ++m_runs[id];
    // A finished model is left as it is, so a late cancel does not undo it.
    for (LocalModelEntry &entry : m_entries)
        if (entry.info.id == id && entry.status != LocalModelStatus::ready) {
            entry.status = LocalModelStatus::notDownloaded;
            entry.progress = 0;
            entry.speedBytesPerS = 0;
            entry.error.clear();
        }
    Q_EMIT changed();
    co_return;
}

void LocalModelDownloadService::resetForTesting()
{
    m_entries.clear();
    m_runs.clear();
    m_downloader = {};
    Q_EMIT changed();
}
