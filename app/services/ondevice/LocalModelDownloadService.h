#pragma once

#include "services/ondevice/LocalModelEntry.h"
#include "services/ondevice/LocalModelSpec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The on-device model store. The downloads themselves belong to the on-device
// models work and are not built yet: until a downloader is installed, a download
// fails with a sentence saying so. Notifies on every change of an entry.
class LocalModelDownloadService : public QObject
{
    Q_OBJECT
public:
    // Fetches one model: reports progress (0..1, bytes per second) and ends with an
    // error text, empty on success.
    using Downloader =
        std::function<QCoro::Task<QString>(LocalModelSpec info, std::function<void(double, qint64)> progress)>;

    static LocalModelDownloadService &instance();

    QCoro::Task<void> init();
    QList<LocalModelEntry> entries() const { return m_entries; }
    std::optional<LocalModelEntry> entryById(const QString &id) const;
    QList<LocalModelEntry> readyEntries() const;
    bool anyDownloading() const;

    // Runs to the end of the download; the entry shows how it went.
    QCoro::Task<void> download(LocalModelSpec info);
    // Stops a download: the entry returns to notDownloaded.
    QCoro::Task<void> cancel(QString id);

    void setDownloaderForTesting(Downloader downloader) { m_downloader = std::move(downloader); }
    void resetForTesting();
    void setEntriesForTesting(QList<LocalModelEntry> entries)
    {
        m_entries = std::move(entries);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    explicit LocalModelDownloadService(QObject *parent = nullptr);
    LocalModelEntry &entryFor(const LocalModelSpec &info);

    Downloader m_downloader;
    QList<LocalModelEntry> m_entries;
    // Bumped by cancel, so a stopped download's late reports are dropped.
    QHash<QString, quint64> m_runs;
};
