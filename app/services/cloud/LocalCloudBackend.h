#pragma once

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudUser.h"

#include <memory>

class SqliteDatabase;

// The cloud back-end kept on this machine: an anonymous sign-in creates a local
// account id stored (owner-only) in the app data folder; documents are JSON
// rows of one SQLite file beside it.
class LocalCloudBackend : public CloudBackend
{
    Q_OBJECT
public:
    explicit LocalCloudBackend(QString folder = QString(), QObject *parent = nullptr);
    ~LocalCloudBackend() override;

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

    QCoro::Task<std::optional<CloudDocument>> getDocument(QString collection, QString id) override;
    QCoro::Task<QList<CloudDocument>> queryDocuments(CloudQuery query) override;
    QCoro::Task<void> setDocument(QString collection, QString id, nlohmann::ordered_json data, bool merge) override;
    QCoro::Task<void> incrementField(QString collection, QString id, QString field, qint64 by) override;
    QCoro::Task<void> deleteDocument(QString collection, QString id) override;
    // One transaction: a failing set leaves every document as it was.
    QCoro::Task<void> commitBatch(QList<CloudBatchWrite> writes) override;

    QString folder() const { return m_folder; }

private:
    QString accountFile() const;
    QString accountsFile() const;
    void writeSession(const QString &uid, const std::optional<QString> &email);
    // The document database, opened on first use; throws CloudError.
    SqliteDatabase &documents();

    QString m_folder;
    bool m_initialised = false;
    std::optional<QString> m_userId;
    std::unique_ptr<SqliteDatabase> m_documents;
};
