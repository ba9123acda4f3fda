/*
 * Unpacks a .tar.bz2 archive on a pool thread while the calling coroutine waits. The worker checks
 * each entry's path, kind and links before libarchive writes it, and counts unpacked bytes against
 * a cap and the free space. It reports trouble as text, which the coroutine turns into an
 * exception; empty text means success. Progress travels back as queued calls to an object on the
 * calling thread. A failure partway leaves the entries already written in the destination.
 */
#include "services/speech/ArchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QStorageInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace
{

// A path inside an archive that stays inside the destination: relative, no "..".
bool isContainedArchivePath(const QString &path)
{
    // A ".." part is refused even where the path would still end inside, as in a/../b; a name like
    // a..b passes.
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\')) return false;
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts)
        if (part == u"..") return false;
    return true;
}

// A link target inside the destination, seen from the folder of the link.
bool isContainedLinkTarget(const QString &linkPath, const QString &target)
{
    if (target.isEmpty() || target.startsWith(u'/')) return false;
    // Walks the target by text alone, without looking at the disk. For the link lib/a/x the stack
    // starts as [lib, a]: ../b/y ends at [lib, b, y] and passes, while ../../../y finds the stack
    // empty at its third ".." and is refused.
    QStringList stack = linkPath.split(u'/', Qt::SkipEmptyParts);
    if (!stack.isEmpty()) stack.removeLast();
    for (const QString &part : target.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".") continue;
        if (part == u"..") {
            if (stack.isEmpty()) return false;
            stack.removeLast();
        } else {
            stack.append(part);
        }
    }
    return true;
}

// Speech archives hold ONNX weights and voice data, which bzip2 shrinks little;
// unpacking to many times the archive's size means a size bomb.
constexpr qint64 kUnpackedSizeFactor = 20;
constexpr qint64 kUnpackedSizeFloor = 64ll * 1024 * 1024;

// Blocks until the archive is unpacked, so it belongs on a worker thread. Returns an empty string
// on success and a message otherwise; the two smart pointers free the libarchive handles on each
// early return. `tick` is called on this same thread.
QString unpackTarBz2(const QString &archivePath, const QString &destination, const std::function<void(double)> &tick)
{
    using ReadPtr = std::unique_ptr<archive, decltype(&archive_read_free)>;
    using WritePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;
    ReadPtr in(archive_read_new(), &archive_read_free);
    // Just bzip2 and tar are enabled, so libarchive does not recognise other compressed formats or
    // containers.
    archive_read_support_filter_bzip2(in.get());
    archive_read_support_format_tar(in.get());
    WritePtr out(archive_write_disk_new(), &archive_write_free);
    // Entry paths are checked (relative, no "..") before the destination is put in
    // front of them, which makes them absolute; the writer still refuses ".." and
    // writes through symbolic links.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const QByteArray localPath = QFile::encodeName(archivePath);
    if (archive_read_open_filename(in.get(), localPath.constData(), 64 * 1024) != ARCHIVE_OK)
        return u"Cannot open archive: "_s + QString::fromUtf8(archive_error_string(in.get()));
    const qint64 total = QFileInfo(archivePath).size();
    const QString base = QDir(destination).absolutePath();
    // The larger limit wins: a 1 MiB archive may unpack to 64 MiB, a 100 MiB one to 2000 MiB. The
    // two meet at 3.2 MiB.
    const qint64 cap = std::max(kUnpackedSizeFloor, total * kUnpackedSizeFactor);
    // Free space first: an archive unpacks to at least its own size.
    QStorageInfo storage(base);
    // -1 stands for an unknown amount and switches off both free space checks, here and in the
    // copy loop.
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    if (available >= 0 && available < total) return u"Not enough free disk space to unpack the archive"_s;
    qint64 written = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        // libarchive's codes get lower as they get worse, so this stops on failures and lets
        // warnings through. The same test follows the other calls below.
        if (rc < ARCHIVE_WARN) return u"Cannot read archive: "_s + QString::fromUtf8(archive_error_string(in.get()));
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                                  : archive_entry_pathname(entry));
        if (!isContainedArchivePath(name)) return u"Archive entry outside the destination: "_s + name;
        const mode_t type = archive_entry_filetype(entry);
        // Devices, pipes and sockets end the whole extraction rather than being skipped.
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return u"Archive entry of an unsupported kind: "_s + name;
        if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            // A missing target becomes an empty string, which the check refuses.
            if (!isContainedLinkTarget(name, QString::fromUtf8(target ? target : "")))
                return u"Archive link pointing outside the destination: "_s + name;
        }
        // A hard link names another entry from the archive's root, so it is checked like an entry
        // path and gets the same prefix. A symbolic link's text stays as it is, because it is
        // resolved from the link's own folder.
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const QString linkName = QString::fromUtf8(hardlink);
            if (!isContainedArchivePath(linkName)) return u"Archive link pointing outside the destination: "_s + name;
            archive_entry_set_hardlink(entry, QFile::encodeName(base + u'/' + linkName).constData());
        }
        archive_entry_set_pathname(entry, QFile::encodeName(base + u'/' + name).constData());
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return u"Cannot extract "_s + name + u": "_s + QString::fromUtf8(archive_error_string(out.get()));
        if (archive_entry_size(entry) > 0) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(in.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r < ARCHIVE_WARN)
                    return u"Cannot read archive: "_s + QString::fromUtf8(archive_error_string(in.get()));
                // Summed over all entries and tested before the write, so the block that crosses a
                // limit never reaches the disk. `available` is the amount measured at the start,
                // which is why the total is compared with it.
                written += qint64(size);
                if (written > cap) return u"Archive unpacks to more than expected; refused"_s;
                if (available >= 0 && written > available) return u"Not enough free disk space to unpack the archive"_s;
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                    return u"Cannot extract "_s + name + u": "_s + QString::fromUtf8(archive_error_string(out.get()));
            }
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return u"Cannot extract "_s + name + u": "_s + QString::fromUtf8(archive_error_string(out.get()));
        // Compares compressed bytes consumed with the archive's size, once per entry, so one large
        // file moves progress in a single step. The 0.99 limit leaves 1.0 to the coroutine, which
        // sends it after success.
        if (total > 0) tick(std::min(0.99, double(archive_filter_bytes(in.get(), -1)) / double(total)));
    }
    return {};
}

} // namespace

// Parameters are taken by value because the coroutine suspends: its own copies outlast the
// caller's arguments. Failures arrive as std::runtime_error.
QCoro::Task<void> extractTarBz2Archive(QString archivePath, std::function<void(double)> onProgress,
                                       QString destinationDir)
{
    if (!QDir().mkpath(destinationDir)) throw std::runtime_error("Extract failed: cannot create the destination");
    // Progress crosses to the UI thread through a guard object that lives as long as the call.
    auto guard = std::make_unique<QObject>();
    // The guard belongs to the calling thread, so queued calls run there, and Qt discards those
    // still pending when it is destroyed.
    QPointer<QObject> receiver(guard.get());
    // Shared by the queued calls, which read and write it on the guard's thread alone, so it needs
    // no lock.
    auto last = std::make_shared<double>(0.0);
    const std::function<void(double)> tick = [receiver, onProgress, last](double f) {
        QMetaObject::invokeMethod(
            receiver.data(),
            [onProgress, last, f] {
                // Drops values that do not rise, so the caller never sees these updates go
                // backwards or repeat.
                if (f <= *last) return;
                *last = f;
                if (onProgress) onProgress(f);
            },
            Qt::QueuedConnection);
    };
    QFuture<QString> work = QtConcurrent::run(
        [archivePath, destinationDir, tick] { return unpackTarBz2(archivePath, destinationDir, tick); });
    const QString error = co_await work;
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    if (onProgress) onProgress(1.0);
}
