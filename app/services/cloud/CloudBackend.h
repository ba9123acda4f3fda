#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorofwd.h>

#include <functional>
#include <optional>

struct CloudBatchWrite;
struct CloudDocument;
struct CloudQuery;
struct CloudReadVersion;
struct CloudUser;
class CloudTransaction;

// A live query: `changed` delivers the whole result once at the start and again
// after every change of its collection; `failed` says why it stopped (a code
// such as "permission-denied"). Deleting it stops it.
class CloudLiveQuery : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("services/cloud/CloudDocument.h")
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed(const QList<CloudDocument> &documents);
    void failed(const QString &code, const QString &message);
};

// The product's cloud as one interface. The implementation in use is local
// (LocalCloudBackend): accounts and documents live in the app data folder and
// nothing leaves the machine.
class CloudBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CloudBackend() override = default;

    // The process-wide back-end; a local one unless a test set another.
    static CloudBackend &instance();
    static void setInstanceForTests(CloudBackend *backend);

    // True once initialised (or found initialised); never reset.
    static bool ready();
    static void markReady();

    virtual bool hasApp() const = 0;
    // Throws std::runtime_error on failure ("duplicate-app" when already set up).
    virtual void initializeApp() = 0;
    virtual std::optional<QString> currentUserId() const = 0;
    // Throws std::runtime_error on failure.
    virtual QString signInAnonymously() = 0;
    // The same sign-in without blocking, as a hosted service does it; by default
    // the synchronous one.
    virtual QCoro::Task<QString> signInAnonymouslyAsync();
    // E-mail accounts. Failures throw CloudError with the authentication code
    // ("user-not-found", "wrong-password", "email-already-in-use", ...); a
    // back-end without accounts answers "operation-not-allowed".
    virtual std::optional<CloudUser> currentUser() const;
    // Signs in to an existing account; never creates one.
    virtual QCoro::Task<void> signInWithEmail(QString email, QString password);
    // Creates the account; a signed-in guest keeps its user id and becomes it.
    virtual QCoro::Task<void> createAccountWithEmail(QString email, QString password);
    virtual QCoro::Task<void> sendPasswordResetEmail(QString email);
    virtual QCoro::Task<void> sendEmailVerification();
    // Whether this back-end sends e-mail (address checks, password resets):
    // the local store never, the cloud host when its operator named a mail
    // server.
    virtual bool sendsEmail() const { return false; }
    // Signs out and at once in again as a new guest.
    virtual QCoro::Task<void> signOutToGuest();

    // Confirms the signed-in e-mail account's password again before a
    // sensitive action ("wrong-password"; "user-mismatch" for another
    // account's e-mail; "no-current-user" for a guest).
    virtual QCoro::Task<void> reauthenticateWithEmail(QString email, QString password);

    // The signed-in account's ID token for the product's own cloud endpoints;
    // none when the back-end issues none (the local stand-in issues none).
    virtual std::optional<QString> currentIdToken() const { return std::nullopt; }
    // The token, fetched anew when forced or expired; fails with the service's
    // code. By default the current one.
    virtual QCoro::Task<std::optional<QString>> fetchIdToken(bool forceRefresh);

    // Document store (include services/cloud/CloudDocument.h to use it). Operations
    // fail with an exception: CloudError when the store names a code.
    // The document, or nothing when it does not exist.
    virtual QCoro::Task<std::optional<CloudDocument>> getDocument(QString collection, QString id) = 0;
    virtual QCoro::Task<QList<CloudDocument>> queryDocuments(CloudQuery query) = 0;
    // Replaces the document, or with `merge` writes only the given fields and
    // keeps the others. CloudFieldValue::serverTimestamp() values become the
    // store's time.
    virtual QCoro::Task<void> setDocument(QString collection, QString id, nlohmann::ordered_json data, bool merge) = 0;
    // Adds `by` to a numeric field of an existing document in one step
    // ("not-found" when the document does not exist).
    virtual QCoro::Task<void> incrementField(QString collection, QString id, QString field, qint64 by) = 0;
    virtual QCoro::Task<void> deleteDocument(QString collection, QString id) = 0;
    // Adds a document under an id the store chooses, and gives that id.
    virtual QCoro::Task<QString> addDocument(QString collection, nlohmann::ordered_json data);
    // Writes every write of the batch or none of them. A back-end without
    // batches fails ("unimplemented") and writes nothing.
    virtual QCoro::Task<void> commitBatch(QList<CloudBatchWrite> writes);
    // Writes the given fields of an existing document ("not-found" otherwise);
    // values may be CloudFieldValue markers (increment, array union/remove,
    // server time, delete).
    virtual QCoro::Task<void> updateDocument(QString collection, QString id, nlohmann::ordered_json fields);
    // The query, live: see CloudLiveQuery. The caller owns the object.
    virtual CloudLiveQuery *watchQuery(CloudQuery query, QObject *parent);

    // Runs `body` as a transaction: its reads, then its writes, committed only
    // if nothing it read changed meanwhile; on such a conflict the body runs
    // again, at most five times in all ("aborted" then). A failure inside the
    // body ends it with nothing written.
    using TransactionBody = std::function<QCoro::Task<void>(CloudTransaction &)>;
    QCoro::Task<void> runTransaction(TransactionBody body);
    // The two steps a transaction needs of a back-end: a read with the
    // document's version, and a commit of writes that first checks the versions
    // read ("aborted" when one changed). By default "unimplemented".
    virtual QCoro::Task<std::optional<CloudDocument>> readVersioned(QString collection, QString id, qint64 *version);
    virtual QCoro::Task<void> commitChecked(QList<CloudBatchWrite> writes, QList<CloudReadVersion> reads);

    // File storage, addressed by object path. Failures carry the codes
    // "object-not-found", "unauthorized", "permission-denied", "canceled",
    // "retry-limit-exceeded", "unauthenticated"; a download larger than
    // `maxBytes` fails with "download-size-exceeded". A back-end without
    // files answers "unimplemented".
    using UploadProgress = std::function<void(qint64 sent, qint64 total)>;
    virtual QCoro::Task<void> uploadBytes(QString path, QByteArray bytes, QString contentType, UploadProgress progress);
    // The local file's bytes, uploaded as above. By default read whole and
    // handed to uploadBytes; back-ends that store large files stream them.
    virtual QCoro::Task<void> uploadFile(QString path, QString localFile, QString contentType, UploadProgress progress);
    virtual QCoro::Task<QByteArray> downloadBytes(QString path, qint64 maxBytes);
    virtual QCoro::Task<QString> downloadUrl(QString path);
    virtual QCoro::Task<void> deleteFile(QString path);

    // Whether workers pick up the tool task documents ("search_tasks",
    // "sandbox_tasks"). The local stand-in has none unless one is attached,
    // so tools go straight to their own fallbacks instead of waiting.
    virtual bool servesToolTasks() const { return m_servesToolTasks; }
    void setServesToolTasks(bool serves) { m_servesToolTasks = serves; }

Q_SIGNALS:
    // One event per account change: the user id, empty when signed out.
    void authStateChanged(const QString &userId);

private:
    bool m_servesToolTasks = false;
};
