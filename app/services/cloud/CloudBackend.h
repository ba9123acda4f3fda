#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorofwd.h>

#include <optional>

struct CloudBatchWrite;
struct CloudDocument;
struct CloudQuery;
struct CloudUser;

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
    // Signs out and at once in again as a new guest.
    virtual QCoro::Task<void> signOutToGuest();

    // The signed-in account's ID token for the product's own cloud endpoints;
    // none when the back-end issues none (the local stand-in issues none).
    virtual std::optional<QString> currentIdToken() const { return std::nullopt; }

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
    // Writes every set of the batch or none of them. A back-end without
    // batches fails ("unimplemented") and writes nothing.
    virtual QCoro::Task<void> commitBatch(QList<CloudBatchWrite> writes);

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
