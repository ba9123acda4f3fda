#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

class CloudHostStore;
class CloudHostWorkers;
struct Http1RequestHead;

// The cloud host's file storage: each object's bytes in the files folder
// under the SHA-256 of its path, its record (owner, type, size, download
// token) in the store; an upload comes in pieces, counted against the
// owner's quota from its first piece. Every access passes the file rules as
// the caller. The calls but the sweep run on a worker with its store; they
// throw CloudError.
class CloudHostObjects
{
public:
    // An upload not continued for this long is dropped with its bytes.
    static constexpr qint64 kStaleUploadMs = 24LL * 3600 * 1000;
    // Longest object path and content type of a stored file, in bytes.
    static constexpr qsizetype kMaxObjectPathBytes = 1024;
    static constexpr qsizetype kMaxContentTypeBytes = 255;

    // `folder` is created owner-only on the first upload; `quotaBytes` is
    // what one account's files and uploads under way may take.
    CloudHostObjects(QString folder, qint64 quotaBytes);

    // One piece of an upload (its place and size in the request's headers).
    nlohmann::ordered_json uploadPiece(CloudHostStore &store, const std::optional<QString> &uid,
                                       const Http1RequestHead &head, const QByteArray &bytes);
    QByteArray download(CloudHostStore &store, const std::optional<QString> &uid,
                        const nlohmann::ordered_json &request);
    // The bytes behind a download link (its random token is the permission).
    QByteArray downloadByLink(CloudHostStore &store, const QString &linkToken);
    nlohmann::ordered_json link(CloudHostStore &store, const std::optional<QString> &uid,
                                const nlohmann::ordered_json &request);
    nlohmann::ordered_json remove(CloudHostStore &store, const std::optional<QString> &uid,
                                  const nlohmann::ordered_json &request);
    // Drops uploads nobody continued (their records and their bytes), on a
    // worker; a failure is tried again at the next sweep.
    void sweepStaleUploads(CloudHostWorkers &workers);

private:
    QString objectFile(const QString &path) const;
    // Where an upload of the path collects its pieces until they are whole.
    QString partFile(const QString &path, const QString &uploadId) const;
    // Makes the folder's entries (a rename) last through a crash; false when
    // the system could not.
    bool syncFolder() const;
    // An upload's bytes and record, after a refused piece.
    void dropUpload(CloudHostStore &store, const QString &path, const QString &uploadId);

    QString m_folder;
    qint64 m_quotaBytes;
};
