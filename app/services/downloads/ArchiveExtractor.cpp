#include "services/downloads/ArchiveExtractor.h"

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
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace
{

// A path inside an archive that stays inside the destination: relative, no "..".
bool isContainedArchivePath(const QString &path)
{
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
// A voice pack with its phoneme data is a few hundred files; an archive of
// empty entries could otherwise make hundreds of thousands.
constexpr int kMaxArchiveEntries = 10000;

// Whether something (a dangling link too) is at `path`.
bool pathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// What the extraction made, so a refused one can take it all away again:
// every file, link and folder that was not there before, in the order made.
class MadePaths
{
public:
    explicit MadePaths(QString base) : m_base(std::move(base)), m_root(QFileInfo(m_base).canonicalFilePath()) {}

    // Before `path` (inside the base) is written: it and its missing folders.
    void willWrite(const QString &path)
    {
        QStringList missing;
        for (QString at = path; at.size() > m_base.size() && at.startsWith(m_base + u'/'); at = QFileInfo(at).path()) {
            if (pathTaken(at)) break;
            missing.prepend(at);
        }
        m_made += missing;
    }
    void removeAll() const
    {
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it) {
            // Only where the path still leads inside, through no link an
            // entry made: removing must never reach outside the folder.
            const QString expected = QFileInfo(QDir::cleanPath(m_root + it->mid(m_base.size()))).path();
            if (m_root.isEmpty() || QFileInfo(QFileInfo(*it).path()).canonicalFilePath() != expected) continue;
            const QFileInfo info(*it);
            if (info.isDir() && !info.isSymLink())
                QDir(*it).removeRecursively();
            else if (pathTaken(*it))
                QFile::remove(*it);
        }
    }

private:
    QString m_base;
    QString m_root;
    QStringList m_made;
};

// A path inside `root` (both canonical): the root itself or below it.
bool liesInside(const QString &canonical, const QString &root)
{
    return !canonical.isEmpty() && (canonical == root || canonical.startsWith(root + u'/'));
}

using ArchiveReadPtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Decompression runs on a thread of its own and hands the plain tar stream over
// in chunks, so decompressing and writing the files overlap (as a tar | bzip2
// pipe does); the queue is bounded to keep memory flat.
class DecompressedStream
{
public:
    explicit DecompressedStream(const QString &archivePath) : m_path(QFile::encodeName(archivePath))
    {
        m_thread = std::thread([this] { produce(); });
    }
    ~DecompressedStream()
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    DecompressedStream(const DecompressedStream &) = delete;
    DecompressedStream &operator=(const DecompressedStream &) = delete;

    // Compressed bytes consumed so far (for progress).
    qint64 compressedBytes() const { return m_compressed.load(std::memory_order_relaxed); }

    // libarchive's read callback: the next chunk, 0 at the end, -1 on a failure.
    static la_ssize_t read(archive *reader, void *self, const void **buffer)
    {
        auto *stream = static_cast<DecompressedStream *>(self);
        std::unique_lock lock(stream->m_mutex);
        stream->m_changed.wait(lock, [stream] { return !stream->m_chunks.empty() || stream->m_finished; });
        if (stream->m_chunks.empty()) {
            if (stream->m_error.isEmpty()) return 0;
            archive_set_error(reader, EIO, "%s", stream->m_error.constData());
            return -1;
        }
        // The previous chunk is done with once libarchive asks for the next one.
        stream->m_current = std::move(stream->m_chunks.front());
        stream->m_chunks.pop_front();
        lock.unlock();
        stream->m_changed.notify_all();
        *buffer = stream->m_current.constData();
        return la_ssize_t(stream->m_current.size());
    }

private:
    static constexpr qsizetype kChunkBytes = 1024 * 1024;
    static constexpr size_t kQueuedChunks = 4;

    void produce()
    {
        ArchiveReadPtr in(archive_read_new(), &archive_read_free);
        archive_read_support_filter_bzip2(in.get());
        archive_read_support_filter_gzip(in.get());
        archive_read_support_format_raw(in.get());
        QByteArray error;
        archive_entry *entry = nullptr;
        if (archive_read_open_filename(in.get(), m_path.constData(), 64 * 1024) != ARCHIVE_OK ||
            archive_read_next_header(in.get(), &entry) != ARCHIVE_OK) {
            finish(QByteArray(archive_error_string(in.get()) ? archive_error_string(in.get()) : "unreadable"));
            return;
        }
        for (;;) {
            QByteArray chunk(kChunkBytes, Qt::Uninitialized);
            const la_ssize_t n = archive_read_data(in.get(), chunk.data(), size_t(chunk.size()));
            m_compressed.store(archive_filter_bytes(in.get(), -1), std::memory_order_relaxed);
            if (n < 0) {
                finish(QByteArray(archive_error_string(in.get()) ? archive_error_string(in.get()) : "unreadable"));
                return;
            }
            if (n == 0) break;
            chunk.truncate(n);
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_chunks.size() < kQueuedChunks || m_cancelled; });
            if (m_cancelled) return;
            m_chunks.push_back(std::move(chunk));
            lock.unlock();
            m_changed.notify_all();
        }
        finish({});
    }
    void finish(QByteArray error)
    {
        {
            std::lock_guard lock(m_mutex);
            m_error = std::move(error);
            m_finished = true;
        }
        m_changed.notify_all();
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_chunks;
    QByteArray m_current;
    QByteArray m_error;
    bool m_finished = false;
    bool m_cancelled = false;
    std::atomic<qint64> m_compressed{0};
    std::thread m_thread;
};

bool isZipArchive(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(4);
    return head == QByteArrayLiteral("PK\x03\x04") || head == QByteArrayLiteral("PK\x05\x06");
}

QString unpackInto(const QString &archivePath, const QString &destination, const std::function<void(double)> &tick,
                   MadePaths &made)
{
    using WritePtr = std::unique_ptr<archive, decltype(&archive_write_free)>;
    if (!QFileInfo(archivePath).isFile()) return u"Cannot open archive: "_s + archivePath + u" is not a file"_s;
    ArchiveReadPtr in(archive_read_new(), &archive_read_free);
    // Packs come as tar (bzip2 or gzip) or zip, whatever their names say; a
    // zip's directory sits at its end, so it is read from the file itself.
    std::optional<DecompressedStream> stream;
    const bool zip = isZipArchive(archivePath);
    int opened = ARCHIVE_OK;
    if (zip) {
        archive_read_support_format_zip(in.get());
        opened = archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024);
    } else {
        stream.emplace(archivePath);
        archive_read_support_format_tar(in.get());
        opened = archive_read_open(in.get(), &*stream, nullptr, &DecompressedStream::read, nullptr);
    }
    const auto compressedBytes = [&]() -> qint64 {
        return stream ? stream->compressedBytes() : qint64(archive_filter_bytes(in.get(), -1));
    };
    WritePtr out(archive_write_disk_new(), &archive_write_free);
    // Entry paths are checked (relative, no "..") before the destination is put in
    // front of them, which makes them absolute; the writer still refuses ".." and
    // writes through symbolic links.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (opened != ARCHIVE_OK) return u"Cannot open archive: "_s + QString::fromUtf8(archive_error_string(in.get()));
    const qint64 total = QFileInfo(archivePath).size();
    const QString base = QDir(destination).absolutePath();
    // Links are judged by where they lead once every entry is in place: a
    // chain of links each harmless by its text can still lead out.
    const QString root = QFileInfo(base).canonicalFilePath();
    if (root.isEmpty()) return u"Cannot open the destination: "_s + base;
    const qint64 cap = std::max(kUnpackedSizeFloor, total * kUnpackedSizeFactor);
    // Free space first: an archive unpacks to at least its own size.
    QStorageInfo storage(base);
    const qint64 available = storage.isValid() ? storage.bytesAvailable() : -1;
    if (available >= 0 && available < total) return u"Not enough free disk space to unpack the archive"_s;
    qint64 written = 0;
    int entries = 0;
    QStringList links;
    for (;;) {
        archive_entry *entry = nullptr;
        const int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) return u"Cannot read archive: "_s + QString::fromUtf8(archive_error_string(in.get()));
        if (++entries > kMaxArchiveEntries)
            return u"Archive holds more than %1 entries; refused"_s.arg(kMaxArchiveEntries);
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                                  : archive_entry_pathname(entry));
        if (!isContainedArchivePath(name)) return u"Archive entry outside the destination: "_s + name;
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return u"Archive entry of an unsupported kind: "_s + name;
        if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink(entry);
            if (!isContainedLinkTarget(name, QString::fromUtf8(target ? target : "")))
                return u"Archive link pointing outside the destination: "_s + name;
        }
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const QString linkName = QString::fromUtf8(hardlink);
            if (!isContainedArchivePath(linkName)) return u"Archive link pointing outside the destination: "_s + name;
            archive_entry_set_hardlink(entry, QFile::encodeName(base + u'/' + linkName).constData());
        }
        made.willWrite(QDir::cleanPath(base + u'/' + name));
        if (type == AE_IFLNK) links.append(QDir::cleanPath(base + u'/' + name));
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
                written += qint64(size);
                if (written > cap) return u"Archive unpacks to more than expected; refused"_s;
                if (available >= 0 && written > available) return u"Not enough free disk space to unpack the archive"_s;
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
                    return u"Cannot extract "_s + name + u": "_s + QString::fromUtf8(archive_error_string(out.get()));
            }
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
            return u"Cannot extract "_s + name + u": "_s + QString::fromUtf8(archive_error_string(out.get()));
        if (total > 0) tick(std::min(0.99, double(compressedBytes()) / double(total)));
    }
    for (const QString &link : std::as_const(links)) {
        // Leading nowhere (dangling, or round in a circle) counts as leading out.
        const QFileInfo reached(link);
        if (!reached.exists() || !liesInside(reached.canonicalFilePath(), root))
            return u"Archive link pointing outside the destination: "_s + link.mid(base.size() + 1);
    }
    return {};
}

// A refused or failed extraction takes away everything it made.
QString unpackTarBz2(const QString &archivePath, const QString &destination, const std::function<void(double)> &tick)
{
    MadePaths made(QDir::cleanPath(QDir(destination).absolutePath()));
    const QString error = unpackInto(archivePath, destination, tick, made);
    if (!error.isEmpty()) made.removeAll();
    return error;
}

} // namespace

QCoro::Task<void> extractTarBz2Archive(QString archivePath, std::function<void(double)> onProgress,
                                       QString destinationDir)
{
    const QString destination = QDir::cleanPath(QDir(destinationDir).absolutePath());
    const bool madeDestination = !pathTaken(destination);
    if (!QDir().mkpath(destination)) throw std::runtime_error("Extract failed: cannot create the destination");
    // Progress crosses to the UI thread through a guard object that lives as long as the call.
    auto guard = std::make_unique<QObject>();
    QPointer<QObject> receiver(guard.get());
    auto last = std::make_shared<double>(0.0);
    const std::function<void(double)> tick = [receiver, onProgress, last](double f) {
        QMetaObject::invokeMethod(
            receiver.data(),
            [onProgress, last, f] {
                if (f <= *last) return;
                *last = f;
                if (onProgress) onProgress(f);
            },
            Qt::QueuedConnection);
    };
    QFuture<QString> work = QtConcurrent::run(
        [archivePath, destinationDir, tick] { return unpackTarBz2(archivePath, destinationDir, tick); });
    const QString error = co_await work;
    if (!error.isEmpty()) {
        // The folder this call made goes too: a refusal leaves nothing behind.
        if (madeDestination) QDir(destination).removeRecursively();
        throw std::runtime_error(error.toStdString());
    }
    if (onProgress) onProgress(1.0);
}
