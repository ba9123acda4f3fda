#pragma once

#include "services/cloud/CloudDocument.h"

#include <QList>
#include <QString>

#include <optional>

// What the access rules may look at besides the writes themselves: the store
// as it will be once the writes under check are applied.
class CloudRuleStore
{
public:
    virtual ~CloudRuleStore() = default;
    virtual std::optional<nlohmann::ordered_json> document(const QString &collection, const QString &id) = 0;
    virtual QList<CloudDocument> query(const CloudQuery &query) = 0;
    // Whether the store is shared by the apps of many machines (the cloud
    // host), not this machine's own.
    virtual bool sharedByManyMachines() const { return false; }
};

// One document write under check: its state before and after (none: absent).
struct CloudWriteRecord {
    QString collection;
    QString id;
    std::optional<nlohmann::ordered_json> before;
    std::optional<nlohmann::ordered_json> after;
};

// The access rules of the cloud store: who may read and write which documents
// and files. Every store runs them on every write and file read, so a client
// that skips the app's own checks gains nothing. Roles come from the
// configured account lists (AppAdminConfig) and, for moderators, also from
// the community profile's flag. A refusal is the reason, for a
// "permission-denied" failure.
namespace CloudRules
{

// Largest document of any collection (its compact JSON text).
constexpr qint64 kMaxDocumentBytes = 1024 * 1024;
// Largest backup object an account may store.
constexpr qint64 kMaxBackupBytes = 256LL * 1024 * 1024;
// Attachment limits by kind.
constexpr qint64 kMaxPhotoBytes = 10LL * 1024 * 1024;
constexpr qint64 kMaxVideoBytes = 200LL * 1024 * 1024;
constexpr qint64 kMaxLogBytes = 1024 * 1024;
// Open votes one account may hold, and comments in a row on one request.
constexpr int kVoteBudget = 5;
constexpr int kCommentsInARow = 5;
// How far a new comment's "createdAt" may lie from the store's clock: the
// thread is ordered by it, so a comment dated elsewhere would slip out of the
// in-a-row count.
constexpr qint64 kCommentClockSkewMs = 15 * 60 * 1000;

bool isAdmin(const std::optional<QString> &uid);
bool isModerator(const std::optional<QString> &uid, CloudRuleStore &store);
bool isPublisher(const std::optional<QString> &uid);

// Whether the caller may read documents of the collection (a path); `id`
// names the document of a one-document read.
std::optional<QString> checkRead(const std::optional<QString> &uid, const QString &collection,
                                 const QString &id = QString());
// A stored document that checkRead let the caller reach: whether its content
// lets the caller see it (tool tasks are their writer's and the admins').
std::optional<QString> checkDocumentRead(const std::optional<QString> &uid, const QString &collection,
                                         const nlohmann::ordered_json &document);
// A query: checkRead of its collection and, where documents are their
// writer's alone, a condition on "uid" equal to the caller, so the query
// cannot reach anyone else's.
std::optional<QString> checkQuery(const std::optional<QString> &uid, const CloudQuery &query);
// Every write of one commit (a batch, a transaction or a single write),
// checked together so a count may move only with its comment.
std::optional<QString> checkWrites(const std::optional<QString> &uid, const QList<CloudWriteRecord> &writes,
                                   CloudRuleStore &store);

// File storage: an upload of `size` bytes, a read or download link of an
// object stored by `owner`, a deletion.
std::optional<QString> checkFileWrite(const std::optional<QString> &uid, const QString &path, qint64 size,
                                      const QString &contentType);
std::optional<QString> checkFileRead(const std::optional<QString> &uid, const QString &path, const QString &owner,
                                     const QString &contentType);
std::optional<QString> checkFileDelete(const std::optional<QString> &uid, const QString &path, const QString &owner);

// Whether a path names a stored log (".log"/".txt" or a text type).
bool isLogObject(const QString &path, const QString &contentType);

} // namespace CloudRules
