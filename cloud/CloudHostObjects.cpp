/*
 * Keeps users' files on disk: the bytes lie in one flat folder under hashed names, while the store
 * handed to each call holds the record saying whose they are. An upload gathers its pieces in a
 * part file, which becomes the object by a rename once the last piece is in; the record is written
 * after that. Reads and deletes fetch the record first, put the caller before the file rules, and
 * only then touch the disk. Uploads that fail on the caller's own place are dropped at once, and
 * those that merely stop are left to the sweep.
 */
#include "CloudHostObjects.h"

#include "CloudHostJson.h"
#include "CloudHostStore.h"
#include "CloudHostWorkers.h"

#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudRules.h"
#include "services/httpserver/Http1RequestHead.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

using json = nlohmann::ordered_json;

CloudHostObjects::CloudHostObjects(QString folder, qint64 quotaBytes)
    : m_folder(std::move(folder)), m_quotaBytes(quotaBytes)
{
}

QByteArray CloudHostObjects::downloadByLink(CloudHostStore &store, const QString &linkToken)
{
    const std::optional<CloudHostStore::StoredFile> file = store.fileByToken(linkToken);
    // Built even without a record, as `file->path` may be read only when there is one. The test of
    // `file` below comes before open(), so an unknown token never gets as far as the disk.
    QFile bytes(file ? objectFile(file->path) : QString());
    if (!file || !bytes.open(QIODevice::ReadOnly))
        throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No such object."));
    return bytes.readAll();
}

QString CloudHostObjects::objectFile(const QString &path) const
{
    // The name is 64 hex digits whatever the path holds, so slashes or dots in a path make no
    // subfolders and lead nowhere else. The same path gives the same file, which is how a new
    // upload replaces the old object.
    return m_folder + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

json CloudHostObjects::uploadPiece(CloudHostStore &store, const std::optional<QString> &uid,
                                   const Http1RequestHead &head, const QByteArray &bytes)
{
    const QString path = QUrl::fromPercentEncoding(head.header("x-parvel-path"));
    const QByteArray contentTypeBytes = head.header("content-type");
    const QString contentType = QString::fromUtf8(contentTypeBytes);
    // toLongLong() gives 0 for text it cannot read, and 0 is a valid offset and total. Only these
    // flags tell a real 0 from a missing or broken header.
    bool offsetOk = false;
    bool totalOk = false;
    const qint64 offset = head.header("x-parvel-offset").toLongLong(&offsetOk);
    // With a total of 10, a piece at offset 8 may bring 2 bytes at most. An empty piece passes
    // only when the total is 0 as well, so an empty file arrives as one piece at offset 0.
    const qint64 total = head.header("x-parvel-total").toLongLong(&totalOk);
    // Compared without a sum that could overflow.
    if (path.isEmpty() || !offsetOk || !totalOk || offset < 0 || total < 0 || offset > total ||
        bytes.size() > total - offset || (bytes.isEmpty() && total != 0))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A malformed piece of an upload."));
    // Both limits count encoded bytes, not characters: a path of 600 two-byte letters is 1200
    // bytes and is refused.
    if (path.contains(QChar(u'\0')) || path.toUtf8().size() > kMaxObjectPathBytes ||
        contentTypeBytes.size() > kMaxContentTypeBytes || contentTypeBytes.contains('\0'))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The object path or type is too long."));
    // Which upload the piece belongs to: each writes a file of its own, so a
    // piece of another upload of the same path is never mixed in.
    const QByteArray uploadIdBytes = head.header("x-parvel-upload");
    if (uploadIdBytes.size() > 64 || uploadIdBytes.contains('\0'))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A malformed piece of an upload."));
    // Latin-1 turns each byte into one character, so no id is invalid and two different ids stay
    // different.
    const QString uploadId = QString::fromLatin1(uploadIdBytes);
    // A refusal of the caller's own object drops what came of this upload so far.
    const bool ownPlace = !CloudRules::checkFileWrite(uid, path, 0, contentType);
    // ownPlace was judged with a size of 0, so it stays true when only this file's total is
    // refused, and the catch below then cleans up. When the rules refuse the place itself it is
    // false, and a stranger's request drops nothing.
    try {
        // Pieces are separate requests, so each one is judged again, with the declared total and
        // not its own length. The `*uid` further down needs a signed-in caller, which
        // CloudHostServer::serve() checks before calling.
        if (const auto refused = CloudRules::checkFileWrite(uid, path, total, contentType))
            throw CloudError(QStringLiteral("unauthorized"),
                             QStringLiteral("Missing or insufficient permissions: ") + *refused);
        // The first piece announces the whole total, so the store can refuse a full account before
        // any byte is written. Later pieces can only continue an upload the store already knows.
        if (offset == 0) {
            std::optional<QString> replaced;
            switch (store.beginUpload(path, *uid, total, m_quotaBytes, uploadId, &replaced)) {
            case CloudHostStore::UploadStep::accepted:
                break;
            case CloudHostStore::UploadStep::full:
                throw CloudError(QStringLiteral("resource-exhausted"),
                                 QStringLiteral("The account's storage is full."));
            case CloudHostStore::UploadStep::busy:
            case CloudHostStore::UploadStep::lost:
                throw CloudError(QStringLiteral("aborted"),
                                 QStringLiteral("Another upload of this file is under way; try again later."));
            }
            // What the upload taken over stored is of no use any more.
            if (replaced) QFile::remove(partFile(path, *replaced));
        } else if (const CloudHostStore::UploadStep step = store.continueUpload(path, *uid, total, uploadId);
                   step != CloudHostStore::UploadStep::accepted) {
            throw CloudError(QStringLiteral("aborted"),
                             step == CloudHostStore::UploadStep::busy
                                 ? QStringLiteral("Another upload of this file is under way.")
                                 : QStringLiteral("The upload lost a piece; start again."));
        }
        if (!QDir().mkpath(m_folder))
            throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is unavailable."));
        // mkpath() leaves the mode to the process's umask. This narrows it to the owner, also for
        // a folder that existed before.
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString target = objectFile(path);
        const QString part = partFile(path, uploadId);
        QFile file(part);
        // The first piece truncates, so nothing stays of an earlier try with the same id; later
        // pieces go on at the end.
        const bool opened = offset == 0 ? file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                        : file.open(QIODevice::WriteOnly | QIODevice::Append);
        if (!opened) throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is unavailable."));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The part file's own length proves the order. After two pieces of 4 bytes only offset 8
        // fits: a repeated piece (4) or one too far on (12) is refused, because appending would
        // put its bytes in the wrong place.
        if (file.size() != offset)
            throw CloudError(QStringLiteral("aborted"), QStringLiteral("The upload lost a piece; start again."));
        // flush() hands Qt's buffer to the system here, so a full disk shows as an error now and
        // not unnoticed at close.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is full."));
        const qint64 received = offset + bytes.size();
        if (received == total) {
            // The bytes must be on disk before the rename. Otherwise a crash could leave the
            // object's final name on a file whose contents were never written.
            if (::fsync(file.handle()) != 0)
                throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is full."));
            file.close();
            // QFile::rename() refuses a target that exists, while the system call replaces it in
            // one step. A reader sees the old object or the new one, never half of each. Both
            // names lie in the same folder, as a rename needs one file system.
            if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
                throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is unavailable."));
            // The new name is on disk before the client is told the object
            // is stored (the record follows the bytes either way).
            const bool lasting = syncFolder();
            // Recorded even when the folder sync failed: the rename has already replaced the old
            // bytes, and the old record would describe a file that is gone. Only then is the
            // failure reported.
            store.recordFile(path, *uid, contentType, total, uploadId);
            if (!lasting)
                throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store could not be synced."));
        }
        // This is the offset the next piece must have; once it equals the total, the object is
        // stored.
        return json{{"received", received}};
    } catch (const std::exception &) {
        if (ownPlace) dropUpload(store, path, uploadId);
        throw;
    }
}

QString CloudHostObjects::partFile(const QString &path, const QString &uploadId) const
{
    // The upload id is the client's: only its digest names the file.
    const QByteArray id = QCryptographicHash::hash(uploadId.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    // The object's full name in front keeps paths apart, the 16 digits keep uploads of one path
    // apart. The sweep finds these files by their ".part" ending, so the two must change together.
    return objectFile(path) + QLatin1Char('.') + QString::fromLatin1(id) + QStringLiteral(".part");
}

bool CloudHostObjects::syncFolder() const
{
    // A rename changes the folder and not the file, so the file's own fsync does not cover it.
    const int folder = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced;
}

void CloudHostObjects::dropUpload(CloudHostStore &store, const QString &path, const QString &uploadId)
{
    // The bytes go first. If the store then fails, the record stays behind and still leads the
    // sweep here; removing a file that is already gone does no harm.
    QFile::remove(partFile(path, uploadId));
    try {
        store.endUpload(path, uploadId);
    } catch (const std::exception &) {
        // The sweep drops the record later.
    }
}

void CloudHostObjects::sweepStaleUploads(CloudHostWorkers &workers)
{
    const QString folder = m_folder;
    // The job uses `this` on a worker, so this object must outlive the workers. CloudHostServer's
    // destructor resets them before its members go.
    workers.runUnwaited(
        [this, folder](CloudHostStore &store) {
            const qint64 before = QDateTime::currentMSecsSinceEpoch() - kStaleUploadMs;
            for (const auto &[path, uploadId] : store.takeStaleUploads(before))
                QFile::remove(partFile(path, uploadId));
            // Pieces without a record (of a host that stopped mid-upload).
            QDirIterator parts(folder, {QStringLiteral("*.part")}, QDir::Files);
            while (parts.hasNext()) {
                const QFileInfo part(parts.next());
                // Each piece written renews the file's time, so an upload still under way stays
                // above the bound.
                if (part.lastModified().toMSecsSinceEpoch() < before) QFile::remove(part.filePath());
            }
        },
        QStringLiteral("host:sweep"));
}

namespace
{
// Reading an object: a missing one is judged as the caller's own would be,
// so a place the caller may not read answers the same whether something
// lies there; only then is a missing object "object-not-found".
void checkHostFileRead(const std::optional<QString> &uid, const QString &path,
                       const std::optional<CloudHostStore::StoredFile> &file)
{
    const QString owner = file ? file->owner : uid.value_or(QString());
    if (const auto refused = CloudRules::checkFileRead(uid, path, owner, file ? file->contentType : QString()))
        throw CloudError(QStringLiteral("unauthorized"),
                         QStringLiteral("Missing or insufficient permissions: ") + *refused);
    // Past this line the record exists, which is why the callers read `file` without a test of
    // their own.
    if (!file) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
}
} // namespace

QByteArray CloudHostObjects::download(CloudHostStore &store, const std::optional<QString> &uid, const json &request)
{
    const QString path = requiredHostText(request, "path");
    const auto limit = request.find("maxBytes");
    if (limit == request.end() || !limit->is_number_integer())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("missing maxBytes"));
    const std::optional<CloudHostStore::StoredFile> file = store.file(path);
    checkHostFileRead(uid, path, file);
    // Judged by the recorded size before the file is opened. An object of exactly maxBytes still
    // passes.
    if (file->size > limit->get<qint64>())
        throw CloudError(QStringLiteral("download-size-exceeded"),
                         QStringLiteral("The object is larger than %1 bytes").arg(limit->get<qint64>()));
    QFile bytes(objectFile(path));
    if (!bytes.open(QIODevice::ReadOnly))
        throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    return bytes.readAll();
}

json CloudHostObjects::link(CloudHostStore &store, const std::optional<QString> &uid, const json &request)
{
    const QString path = requiredHostText(request, "path");
    const std::optional<CloudHostStore::StoredFile> file = store.file(path);
    checkHostFileRead(uid, path, file);
    // CloudHostServer::serve() cuts this same prefix off by its length, so a change here needs one
    // there.
    return json{{"path", QString(QStringLiteral("/v1/files/get/") + file->downloadToken).toStdString()}};
}

json CloudHostObjects::remove(CloudHostStore &store, const std::optional<QString> &uid, const json &request)
{
    const QString path = requiredHostText(request, "path");
    const std::optional<CloudHostStore::StoredFile> file = store.file(path);
    // A missing object is judged as the caller's own would be: a place the
    // caller may not touch answers the same whether something lies there.
    if (const auto refused = CloudRules::checkFileDelete(uid, path, file ? file->owner : uid.value_or(QString())))
        throw CloudError(QStringLiteral("unauthorized"),
                         QStringLiteral("Missing or insufficient permissions: ") + *refused);
    if (!file) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    // Bytes first, then the record: if the store fails in between, the record is still there to
    // judge a second delete by, and that one can finish the work.
    QFile::remove(objectFile(path));
    store.removeFile(path);
    return json::object();
}
