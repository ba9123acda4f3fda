// How much disk the ready on-device models take, and whether MLX can run here.
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/engine/OnDeviceMlxEndpoint.h"
#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

// Each path may be a file or a folder; one that is neither, such as a deleted model, adds nothing.
// Paths are summed independently, so a file listed twice counts twice.
qint64 LocalModelDownloadService::diskBytesOf(const QStringList &paths)
{
    qint64 total = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isFile()) {
            total += std::max<qint64>(0, info.size());
            continue;
        }
        if (!info.isDir()) continue;
        // Links are not followed: a model folder never counts a file outside it twice.
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo file = it.fileInfo();
            // The entry is tested for being a link first because isFile() is also true for a link
            // to a file.
            if (file.isSymLink() || !file.isFile()) continue;
            total += std::max<qint64>(0, file.size());
        }
    }
    return total;
}

QCoro::Task<qint64> LocalModelDownloadService::totalDiskBytes() const
{
    QStringList paths;
    for (const LocalModelEntry &entry : m_entries)
        if (entry.status == LocalModelStatus::ready && entry.localPath) paths.append(*entry.localPath);
    // With no ready model the answer comes without starting a worker.
    if (paths.isEmpty()) co_return 0;
    // The walk can be slow, so it runs on a pool thread. The lambda owns a copy of the paths and
    // never touches m_entries from there.
    QFuture<qint64> walk = QtConcurrent::run([paths] { return diskBytesOf(paths); });
    const qint64 total = co_await walk;
    co_return total;
}

QCoro::Task<bool> OnDeviceMlxEndpoint::isPlatformSupported()
{
    const DeviceCapability capability = co_await DeviceCapabilityService::instance().get();
    co_return capability.isAppleSilicon;
}
