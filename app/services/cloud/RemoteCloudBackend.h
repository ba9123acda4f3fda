#pragma once

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudUser.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>

class RemoteLiveChannel;
#include <optional>

// The cloud back-end on a shared cloud host (parvel-cloud) over HTTPS. The
// host's certificate is always verified (against the given CA file alone when
// one is set, else the system's), requests are never redirected, and the
// sign-in token goes only to the host. The host checks every access itself;
// this client checks nothing it could be trusted with.
class RemoteCloudBackend : public CloudBackend
{
    Q_OBJECT
public:
    // Where a session (uid and token) is kept between runs: the secure store
    // in the app; none keeps it in memory only.
    struct SessionStore {
        // What the store gave: `readable` is false when it did not answer
        // (a locked keyring), which is not the same as holding no session.
        struct Loaded {
            bool readable = true;
            std::optional<QString> session;
        };
        std::function<QCoro::Task<Loaded>()> load;
        std::function<QCoro::Task<void>(QString)> save;
    };

    // `baseUrl` must be https; `caFile` (PEM), when set, is the only trusted
    // authority.
    RemoteCloudBackend(QUrl baseUrl, QString caFile = QString(), QObject *parent = nullptr);
    ~RemoteCloudBackend() override;

    void setSessionStore(SessionStore store) { m_sessionStore = std::move(store); }
    // The app's: the session under "cloud_host_session" in the secret store.
    static SessionStore keyringSessionStore();
    const QUrl &baseUrl() const { return m_base; }

    bool hasApp() const override { return m_initialised; }
    // Checks the address and the CA file, and loads the host's admin lists
    // in the background.
    void initializeApp() override;
    std::optional<QString> currentUserId() const override;
    // Blocks in a local event loop until the host answered (bounded by the
    // request time-out); only for callers that cannot wait otherwise (the
    // start signs in without it).
    QString signInAnonymously() override;
    // Calls while one sign-in is under way share its outcome. While the
    // session store does not answer, no guest is made (it would replace the
    // stored session): the sign-in fails with "unavailable" instead.
    QCoro::Task<QString> signInAnonymouslyAsync() override;
    std::optional<CloudUser> currentUser() const override;
    QCoro::Task<void> signInWithEmail(QString email, QString password) override;
    QCoro::Task<void> createAccountWithEmail(QString email, QString password) override;
    QCoro::Task<void> sendPasswordResetEmail(QString email) override;
    QCoro::Task<void> sendEmailVerification() override;
    // Whether the host said it sends mail (known once its configuration is loaded).
    bool sendsEmail() const override { return m_hostSendsEmail; }
    QCoro::Task<void> signOutToGuest() override;
    QCoro::Task<void> reauthenticateWithEmail(QString email, QString password) override;
    std::optional<QString> currentIdToken() const override;
    QCoro::Task<std::optional<QString>> fetchIdToken(bool forceRefresh) override;

    QCoro::Task<std::optional<CloudDocument>> getDocument(QString collection, QString id) override;
    QCoro::Task<QList<CloudDocument>> queryDocuments(CloudQuery query) override;
    QCoro::Task<void> setDocument(QString collection, QString id, nlohmann::ordered_json data, bool merge) override;
    QCoro::Task<void> incrementField(QString collection, QString id, QString field, qint64 by) override;
    QCoro::Task<void> deleteDocument(QString collection, QString id) override;
    QCoro::Task<QString> addDocument(QString collection, nlohmann::ordered_json data) override;
    QCoro::Task<void> commitBatch(QList<CloudBatchWrite> writes) override;
    QCoro::Task<void> updateDocument(QString collection, QString id, nlohmann::ordered_json fields) override;
    QCoro::Task<std::optional<CloudDocument>> readVersioned(QString collection, QString id, qint64 *version) override;
    QCoro::Task<void> commitChecked(QList<CloudBatchWrite> writes, QList<CloudReadVersion> reads) override;
    // Live from the host: one WebSocket for all of this client's watches.
    CloudLiveQuery *watchQuery(CloudQuery query, QObject *parent) override;

    // Uploads go in pieces of at most kUploadPieceBytes, progress after each.
    QCoro::Task<void> uploadBytes(QString path, QByteArray bytes, QString contentType,
                                  UploadProgress progress) override;
    // Read from the file a piece at a time, never whole in memory.
    QCoro::Task<void> uploadFile(QString path, QString localFile, QString contentType,
                                 UploadProgress progress) override;
    QCoro::Task<QByteArray> downloadBytes(QString path, qint64 maxBytes) override;
    QCoro::Task<QString> downloadUrl(QString path) override;
    QCoro::Task<void> deleteFile(QString path) override;
    static constexpr qint64 kUploadPieceBytes = 8 * 1024 * 1024;

    // The host's published admin lists, loaded into AppAdminConfig.
    QCoro::Task<void> loadAdminConfig();

    static constexpr int kTimeoutMs = 30000;

Q_SIGNALS:
    // The host's admin lists arrived and are in AppAdminConfig.
    void adminConfigLoaded();
    // An anonymous sign-in under way ended, either way.
    void anonymousSignInSettled();

private:
    struct Session {
        QString uid;
        QString token;
        std::optional<QString> email;
        std::optional<qint64> lastSignInMs;
        bool emailVerified = false;
    };
    // One request to the host; the host's refusal as CloudError with its
    // code, a network failure as "unavailable" (`networkCode`).
    QCoro::Task<QByteArray> send(QByteArray method, QString path, QByteArray payload,
                                 QList<std::pair<QByteArray, QByteArray>> headers, bool authorised,
                                 QString networkCode);
    QCoro::Task<nlohmann::ordered_json> call(QByteArray method, QString path, nlohmann::ordered_json body,
                                             bool authorised = true,
                                             QString networkCode = QStringLiteral("unavailable"));
    QCoro::Task<void> adoptSession(nlohmann::ordered_json answer);
    QCoro::Task<QString> signInAnonymouslyOnce();
    void settleSignIn(std::optional<CloudError> failure);
    // The pieces of an upload of `total` bytes, each read through `piece`
    // (offset, length) just before it is sent.
    using PieceSource = std::function<QByteArray(qint64, qint64)>;
    QCoro::Task<void> uploadPieces(QString path, qint64 total, PieceSource piece, QString contentType,
                                   UploadProgress progress);
    QCoro::Task<QStringList> commit(QList<CloudBatchWrite> writes, QList<CloudReadVersion> reads);

    QUrl m_base;
    QString m_caFile;
    QSslConfiguration m_tls;
    QNetworkAccessManager m_network;
    bool m_initialised = false;
    std::optional<Session> m_session;
    SessionStore m_sessionStore;
    RemoteLiveChannel *m_live = nullptr;
    bool m_signingIn = false;
    bool m_hostSendsEmail = false;
    // Why the last anonymous sign-in failed.
    std::optional<CloudError> m_lastSignInFailure;
};
