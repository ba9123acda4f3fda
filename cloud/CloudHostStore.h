#pragma once

#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudRules.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>
#include <string>

class PgConnection;

// What the cloud host keeps in PostgreSQL: accounts (passwords only as PBKDF2
// verifiers), sign-in tokens (only their SHA-256; they expire), documents
// (collection path, id, jsonb, version) and the records of stored files.
// Every document operation passes the cloud access rules as the caller; a
// refusal or a bad request is a CloudError with the store's code.
class CloudHostStore
{
public:
    static constexpr qint64 kTokenLifetimeMs = 7LL * 24 * 3600 * 1000;
    // Writes (and reads) of one commit at most, so one commit holds a worker
    // only briefly.
    static constexpr int kMaxCommitWrites = 500;

    explicit CloudHostStore(PgConnection &db);
    // Makes the tables when absent (one host at a time).
    void migrate();
    // The connection, for the host's other tables (throttles, mail links).
    PgConnection &database() { return m_db; }

    // Accounts and tokens.
    QString createGuest();
    // The new account's uid; a signed-in guest (`guestUid`) keeps its id.
    // "email-already-in-use" when taken. Without `mayCreate` only the guest
    // is turned: when it is no guest any more, "aborted" and nothing made.
    QString createEmailAccount(const std::optional<QString> &guestUid, const QString &email, const QString &verifier,
                               bool mayCreate = true);
    struct EmailAccount {
        QString uid;
        QString verifier;
    };
    std::optional<EmailAccount> findEmailAccount(const QString &email);
    void markSignedIn(const QString &uid);
    struct AccountInfo {
        QString uid;
        std::optional<QString> email;
        std::optional<qint64> lastSignInMs;
        bool emailVerified = false;
    };
    std::optional<AccountInfo> account(const QString &uid);
    // A new password's verifier for an e-mail account (a reset through its
    // address, which the reset also shows verified); false for no such account.
    bool resetPassword(const QString &uid, const QString &verifier);
    void markEmailVerified(const QString &uid);
    // A fresh random token for the account; only its digest is kept. A token
    // that replaces another keeps the time its sign-in began (`startedAt`).
    QString issueToken(const QString &uid, std::optional<qint64> startedAt = std::nullopt);
    std::optional<QString> uidForToken(const QString &token);
    // When the sign-in of a valid token began (its refreshes included).
    std::optional<qint64> tokenStartedAt(const QString &token);
    void revokeToken(const QString &token);
    // Ends every token of the account.
    void revokeAllTokens(const QString &uid);

    // Documents.
    std::optional<CloudDocument> get(const std::optional<QString> &uid, const QString &collection, const QString &id,
                                     qint64 *version = nullptr);
    QList<CloudDocument> query(const std::optional<QString> &uid, const CloudQuery &query);
    // One page of a query's documents: the JSON text of their list, each
    // `{"id":...,"data":...}` (the stored text goes into it unparsed, so a
    // large answer costs the host little more than the database's own work),
    // at most about `maxBytes` of it (always at least one document), and
    // where the next page starts when not all fitted: the last document
    // looked at, with only the field the query is ordered by.
    struct QueryPage {
        std::string documents = "[]";
        int count = 0;
        std::optional<CloudDocument> next{};
        // Rows the database sent for the page (the page's and at most one
        // more, whatever the documents' stored size).
        int rowsRead = 0;
    };
    QueryPage queryText(const std::optional<QString> &uid, const CloudQuery &query, qint64 maxBytes);
    // queryText as the account of a sign-in token. A place that everyone may
    // read is queried in the same round trip to the database as the token
    // (its documents are kept only when the token holds); `uid` says whose
    // the token is, none when it is unknown or expired (no answer then).
    // `expiresAt`, when given, gets the token's end (ms since the epoch).
    QueryPage queryTextAs(const QString &token, const CloudQuery &query, qint64 maxBytes, std::optional<QString> *uid,
                          qint64 *expiresAt = nullptr);
    // All writes or none, after checking that the versions read are still
    // current ("aborted" otherwise). Gives the ids (chosen ones for an empty
    // id of a set) and the collections changed. Each document counts
    // against the account that wrote it last: a commit that leaves the
    // caller's documents larger than `quotaBytes` is refused
    // ("resource-exhausted") unless it made them no larger.
    QStringList commit(const std::optional<QString> &uid, QList<CloudBatchWrite> writes,
                       const QList<CloudReadVersion> &reads, QStringList *changedCollections = nullptr,
                       qint64 quotaBytes = std::numeric_limits<qint64>::max());
    // Records of stored files; the bytes live in the host's files folder.
    struct StoredFile {
        QString path;
        QString owner;
        QString contentType;
        qint64 size = 0;
        QString downloadToken;
    };
    std::optional<StoredFile> file(const QString &path);
    std::optional<StoredFile> fileByToken(const QString &token);
    // Records (or replaces) the object, which the upload `uploadId` brought;
    // a new random download token.
    void recordFile(const QString &path, const QString &owner, const QString &contentType, qint64 size,
                    const QString &uploadId = QString());
    void removeFile(const QString &path);
    // Uploads under way, each under the id its client chose. The first piece
    // takes the object's place in the owner's quota (`full` when the stored
    // files and other uploads leave too little). An upload of the path under
    // another id is replaced when it is the owner's own (a client that
    // started again, say after the host crashed; its id goes to `replaced`),
    // and is kept for as long as it moves within kUploadTakeoverMs otherwise
    // (`busy`). Each later piece must match the upload (otherwise: start
    // again).
    static constexpr qint64 kUploadTakeoverMs = 5 * 60 * 1000;
    enum class UploadStep { accepted, full, busy, lost };
    UploadStep beginUpload(const QString &path, const QString &owner, qint64 total, qint64 quota,
                           const QString &uploadId = QString(), std::optional<QString> *replaced = nullptr);
    // `lost` when the upload is not (or no longer) this one, `busy` when the
    // path's upload is another one.
    UploadStep continueUpload(const QString &path, const QString &owner, qint64 total,
                              const QString &uploadId = QString());
    void endUpload(const QString &path, const QString &uploadId = QString());
    // Forgets uploads last continued before `before`; gives their paths and
    // upload ids.
    QList<std::pair<QString, QString>> takeStaleUploads(qint64 before);

    // The same query without the rules (the rules' own view).
    QList<CloudDocument> runQuery(const CloudQuery &query);
    std::optional<nlohmann::ordered_json> readDocument(const QString &collection, const QString &id,
                                                       qint64 *version = nullptr, bool forUpdate = false);

private:
    PgConnection &m_db;
};
