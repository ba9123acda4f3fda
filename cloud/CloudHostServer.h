#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include "CloudHostDoor.h"
#include "services/httpserver/Http1RequestHead.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class CloudHostDoor;
class CloudHostListener;
class CloudHostStore;
class CloudHostWorkers;
class CloudLiveHub;
class Http1Connection;
class Http1Server;
class QTcpSocket;

// The multi-user cloud host: accounts, documents and files of many users in
// PostgreSQL behind HTTPS, every access checked against the cloud access
// rules as the caller. Requests are read by our bounded HTTP/1.1 layer (heads
// and bodies capped before they are read), answered as JSON; failures carry
// the store's code. Logs never carry a URL, a token or a password. Database
// work runs on worker threads, so one slow statement holds up no other
// request. Live queries ride a WebSocket on the same port ("/v1/live").
class CloudHostServer : public QObject
{
    Q_OBJECT
public:
    // Largest request body of a document request.
    static constexpr qint64 kMaxJsonBodyBytes = 2 * 1024 * 1024;
    // Bytes of documents in one answer to a query (HTTP or live) at most;
    // the rest comes in further pages.
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
    // The longest a sign-in with a password lasts, refreshes included.
    static constexpr qint64 kSessionMaxAgeMs = 90LL * 24 * 3600 * 1000;
    static constexpr qint64 kFailureLogEveryMs = 10000;
    // Free heap kept above this is handed back, looked at this often.
    static constexpr qint64 kTrimFreeBytes = 64 * 1024 * 1024;
    static constexpr int kTrimEveryMs = 10000;
    // How long a connection may leave an answer unread (not a byte of it
    // taken) before the next request of it is read.
    static constexpr int kUnreadAnswerMs = 60000;
    // Largest piece of an upload in one request.
    static constexpr qint64 kMaxChunkBytes = 8 * 1024 * 1024;
    // Failed sign-ins (and reauthentications) of one e-mail address before it
    // must wait; checks under way count against the allowance, so a burst
    // in parallel gets no more. One address of the network may fail more
    // often (over several accounts) before it must wait too.
    static constexpr int kSignInFailuresAllowed = 5;
    static constexpr int kSignInFailuresPerPeer = 20;
    static constexpr qint64 kSignInLockMs = 60000;
    // New guest accounts one address of the network may make per window.
    static constexpr int kGuestsPerPeer = 30;
    static constexpr qint64 kGuestWindowMs = 3600LL * 1000;
    // Bytes of documents one account may have written (each counts for
    // the account that wrote it last).
    static constexpr qint64 kDocumentQuotaBytes = 256LL * 1024 * 1024;
    // Bytes of stored files (and uploads under way) one account may hold.
    static constexpr qint64 kStorageQuotaBytes = 1024LL * 1024 * 1024;
    // An upload not continued for this long is dropped with its bytes.
    static constexpr qint64 kStaleUploadMs = 24LL * 3600 * 1000;
    // Longest object path and content type of a stored file, in bytes.
    static constexpr qsizetype kMaxObjectPathBytes = 1024;
    static constexpr qsizetype kMaxContentTypeBytes = 255;

    struct Config {
        QString conninfo; // libpq connection string
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 0;                                // 0: any free port
        QSslConfiguration tls;                           // certificate and key
        QString filesFolder;                             // owner-only folder for file bytes
        int workers = 4;                                 // threads, each with its own database connection
        int maxConnections = 0;                          // open connections at most; 0: as the descriptor limit allows
        qint64 storageQuotaBytes = kStorageQuotaBytes;   // per account
        qint64 maxAnswerBytes = kMaxAnswerBytes;         // documents per page of a query
        qint64 documentQuotaBytes = kDocumentQuotaBytes; // per account
        qint64 sessionMaxAgeMs = kSessionMaxAgeMs;       // of a sign-in with a password
        int handshakeStepMs = 0;                         // a TLS handshake's step at most; 0: the door's own
        CloudHostDoorSettings door;                      // the connection budget's rules, trusted proxies
        // Admins, moderators and changelog publishers, published read-only.
        nlohmann::ordered_json adminConfig = nlohmann::ordered_json::object();
    };

    explicit CloudHostServer(Config config, QObject *parent = nullptr);
    ~CloudHostServer() override;

    // Connects, makes the tables, applies the admin lists and listens; throws
    // std::runtime_error.
    void start();
    quint16 port() const;
    // Live queries the clients keep open.
    int liveWatchCount() const;
    // Connections open now (handshakes included).
    int openConnections() const;
    // The most bytes one connection (HTTP) or live socket has held unsent
    // right after an answer was handed to it.
    qint64 peakQueuedBytes() const;
    // The admin lists of a configuration document, applied to the rules.
    static void applyAdminConfig(const nlohmann::ordered_json &config);

private:
    // A request as a worker sees it: everything read on the event loop.
    struct HostRequest {
        QByteArray method;
        QString path;
        Http1RequestHead head;
        QByteArray bytes;
        std::optional<QString> token;
        nlohmann::ordered_json json;
    };
    struct HostReply {
        nlohmann::ordered_json answer;
        std::optional<QByteArray> raw;              // bytes of a download
        std::optional<QByteArray> jsonText;         // an answer already written as JSON text
        std::optional<QString> signedOutEverywhere; // the account whose every token ended
    };
    QCoro::Task<void> handle(QPointer<Http1Connection> connection);
    // Runs on a worker; throws CloudError or PgError.
    HostReply serve(CloudHostStore &store, const HostRequest &request);
    nlohmann::ordered_json route(CloudHostStore &store, const HostRequest &request, const std::optional<QString> &uid);
    // Sign-in, sign-up and reauthentication: their database steps go to the
    // workers, the key derivation between them to its own thread.
    QCoro::Task<nlohmann::ordered_json> passwordRoute(HostRequest request, QString peer);
    // Hands a connection that asks for the live channel to it, any other to
    // the HTTP layer.
    void sortConnection(QTcpSocket *socket);
    QCoro::Task<nlohmann::ordered_json> signIn(nlohmann::ordered_json body, QString peer);
    QCoro::Task<nlohmann::ordered_json> signUp(nlohmann::ordered_json body, std::optional<QString> uid, QString peer);
    QCoro::Task<nlohmann::ordered_json> reauthenticate(nlohmann::ordered_json body, std::optional<QString> uid,
                                                       QString peer);
    // A new token of the account; `startedAt` keeps the age of the sign-in
    // it replaces.
    nlohmann::ordered_json session(CloudHostStore &store, const QString &uid,
                                   std::optional<qint64> startedAt = std::nullopt);
    // Logs a failure of the database, at most one line per kFailureLogEveryMs.
    void noteDatabaseFailure(const QByteArray &sqlState);
    // File storage: the bytes in the files folder under the SHA-256 of the
    // object path, an upload in pieces of at most kMaxChunkBytes.
    QString objectFile(const QString &path) const;
    nlohmann::ordered_json uploadPiece(CloudHostStore &store, const std::optional<QString> &uid,
                                       const Http1RequestHead &head, const QByteArray &bytes);
    QByteArray downloadObject(CloudHostStore &store, const std::optional<QString> &uid,
                              const nlohmann::ordered_json &request);
    nlohmann::ordered_json fileLink(CloudHostStore &store, const std::optional<QString> &uid,
                                    const nlohmann::ordered_json &request);
    nlohmann::ordered_json deleteObject(CloudHostStore &store, const std::optional<QString> &uid,
                                        const nlohmann::ordered_json &request);
    // Takes one of the key's attempts for a password check under way; false
    // when the key must wait. endAttempt gives it back with the outcome.
    bool reserveAttempt(const QString &key, int allowed);
    void endAttempt(const QString &key, int allowed, bool failed);
    // The e-mail address's and the peer's attempt, or "too-many-requests".
    void reserveSignIn(const QString &emailKey, const QString &peerKey);
    // Gives both attempts back with the outcome.
    void endSignIn(const QString &emailKey, const QString &peerKey, bool failed);
    // The password against the account's verifier (none: an unknown address),
    // ending the attempts reserveSignIn took; true only for a known account.
    QCoro::Task<bool> checkPassword(QString password, std::optional<QString> verifier, QString emailKey,
                                    QString peerKey);
    bool guestAllowed(const QString &peer);
    // Drops uploads nobody continued (their records and their bytes).
    void sweepStaleUploads();
    // A stored object's bytes and upload record, after a refused piece.
    void dropUpload(CloudHostStore &store, const QString &path);

    Config m_config;
    std::unique_ptr<CloudHostWorkers> m_workers;
    CloudLiveHub *m_live = nullptr;
    CloudHostListener *m_listener = nullptr;
    CloudHostDoor *m_door = nullptr;
    Http1Server *m_server = nullptr;
    struct Attempts {
        int failures = 0;
        int underWay = 0;
        qint64 since = 0;
        qint64 lockedUntil = 0;
    };
    QHash<QString, Attempts> m_signInAttempts;
    struct Guests {
        int made = 0;
        qint64 since = 0;
    };
    QHash<QString, Guests> m_guests;
    qint64 m_peakQueuedBytes = 0;
    qint64 m_lastFailureLogMs = 0;
    int m_unloggedFailures = 0;
    // A verifier of no account: an unknown address costs the same derivation.
    QString m_noAccountVerifier;
    bool m_stopping = false;
};
