#pragma once

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudUser.h"

#include <functional>
#include <memory>

class SqliteDatabase;

struct CloudReadVersion;
struct CloudWriteRecord;

// The cloud back-end kept on this machine: an anonymous sign-in creates a local
// account id stored (owner-only) in the app data folder; documents are JSON
// rows of one SQLite file beside it, and stored files sit in its "files"
// folder under the SHA-256 of their object path, so no object path reaches
// the file system. With rules on (the process-wide instance), every read,
// write and file access passes the cloud access rules as the signed-in user.
class LocalCloudBackend : public CloudBackend
{
    Q_OBJECT
public:
    explicit LocalCloudBackend(QString folder = QString(), QObject *parent = nullptr);
    ~LocalCloudBackend() override;

    bool enforcesRules() const { return m_enforceRules; }
    void setEnforcesRules(bool enforce) { m_enforceRules = enforce; }

    bool hasApp() const override { return m_initialised; }
    void initializeApp() override;
    std::optional<QString> currentUserId() const override { return m_userId; }
    QString signInAnonymously() override;
    void signOut();

    // E-mail accounts of this machine: the password is kept only as a slow
    // salted verifier in an owner-only file; no e-mail can be sent.
    std::optional<CloudUser> currentUser() const override;
    QCoro::Task<void> signInWithEmail(QString email, QString password) override;
    QCoro::Task<void> createAccountWithEmail(QString email, QString password) override;
    QCoro::Task<void> sendPasswordResetEmail(QString email) override;
    QCoro::Task<void> sendEmailVerification() override;
    QCoro::Task<void> signOutToGuest() override;
    QCoro::Task<void> reauthenticateWithEmail(QString email, QString password) override;

    QCoro::Task<std::optional<CloudDocument>> getDocument(QString collection, QString id) override;
    QCoro::Task<QList<CloudDocument>> queryDocuments(CloudQuery query) override;
    QCoro::Task<void> setDocument(QString collection, QString id, nlohmann::ordered_json data, bool merge) override;
    QCoro::Task<void> incrementField(QString collection, QString id, QString field, qint64 by) override;
    QCoro::Task<void> deleteDocument(QString collection, QString id) override;
    // One transaction: a failing set leaves every document as it was.
    QCoro::Task<void> commitBatch(QList<CloudBatchWrite> writes) override;
    QCoro::Task<void> updateDocument(QString collection, QString id, nlohmann::ordered_json fields) override;
    CloudLiveQuery *watchQuery(CloudQuery query, QObject *parent) override;
    QCoro::Task<std::optional<CloudDocument>> readVersioned(QString collection, QString id, qint64 *version) override;
    QCoro::Task<void> commitChecked(QList<CloudBatchWrite> writes, QList<CloudReadVersion> reads) override;

    QCoro::Task<void> uploadBytes(QString path, QByteArray bytes, QString contentType,
                                  UploadProgress progress) override;
    // Copied from the file a step at a time, never whole in memory.
    QCoro::Task<void> uploadFile(QString path, QString localFile, QString contentType,
                                 UploadProgress progress) override;
    QCoro::Task<QByteArray> downloadBytes(QString path, qint64 maxBytes) override;
    QCoro::Task<QString> downloadUrl(QString path) override;
    QCoro::Task<void> deleteFile(QString path) override;

    QString folder() const { return m_folder; }
    // The same query, answered at once (the live queries re-run it).
    QList<CloudDocument> runQuery(const CloudQuery &query);

Q_SIGNALS:
    // Documents of the collection changed (after the commit).
    void collectionChanged(const QString &collection);

private:
    // Applies the writes in one IMMEDIATE transaction after checking the
    // versions read; the rules see the store as it will be. Throws CloudError.
    void applyWrites(QList<CloudBatchWrite> writes, const QList<CloudReadVersion> &reads);
    void requireRead(const QString &collection, const QString &id = QString()) const;
    void requireDocumentRead(const QString &collection, const nlohmann::ordered_json &document) const;
    QString filesFolder() const;
    QString objectFile(const QString &path) const;
    struct StoredObject {
        QString owner;
        QString contentType;
        qint64 size = 0;
    };
    std::optional<StoredObject> storedObject(const QString &path);
    // Checks the rules, writes the object's file through `write` on the pool
    // (target path, progress) and records it.
    QCoro::Task<void> storeObject(QString path, qint64 total, QString contentType, UploadProgress progress,
                                  std::function<bool(const QString &, const UploadProgress &)> write);
    QString accountFile() const;
    QString accountsFile() const;
    void writeSession(const QString &uid, const std::optional<QString> &email);
    // The document database, opened on first use; throws CloudError.
    SqliteDatabase &documents();

    QString m_folder;
    bool m_initialised = false;
    std::optional<QString> m_userId;
    std::unique_ptr<SqliteDatabase> m_documents;
    bool m_enforceRules = false;
};
