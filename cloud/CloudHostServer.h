#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include "CloudHostDoor.h"
#include "SmtpMailer.h"

#include "services/httpserver/Http1RequestHead.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class CloudHostAccountMail;
class CloudHostAuth;
class CloudHostDoor;
class CloudHostListener;
class CloudHostObjects;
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
    // Bytes of documents one account may have written (each counts for
    // the account that wrote it last).
    static constexpr qint64 kDocumentQuotaBytes = 256LL * 1024 * 1024;
    // Bytes of stored files (and uploads under way) one account may hold.
    static constexpr qint64 kStorageQuotaBytes = 1024LL * 1024 * 1024;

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
        qint64 liveQueueBytes = 0;                       // unsent on one live socket at most; 0: the hub's own
        CloudHostDoorSettings door;                      // the connection budget's rules, trusted proxies
        // Admins, moderators and changelog publishers, published read-only.
        nlohmann::ordered_json adminConfig = nlohmann::ordered_json::object();
        // The SMTP server that takes the host's mail (password resets,
        // address checks); none: no mail goes out, and the host says so.
        std::optional<SmtpSettings> mail;
        // Where the links in those mails lead; empty: https:// this host's
        // address and port.
        QString publicUrl;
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
        QString peer; // the client's network address
        nlohmann::ordered_json json;
    };
    struct HostReply {
        nlohmann::ordered_json answer;
        std::optional<QByteArray> raw;              // bytes of a download
        std::optional<QByteArray> jsonText;         // an answer already written as JSON text
        std::optional<QByteArray> html;             // a page of the host's own
        std::optional<QString> signedOutEverywhere; // the account whose every token ended
    };
    QCoro::Task<void> handle(QPointer<Http1Connection> connection);
    // Runs on a worker; throws CloudError or PgError.
    HostReply serve(CloudHostStore &store, const HostRequest &request);
    nlohmann::ordered_json route(CloudHostStore &store, const HostRequest &request, const std::optional<QString> &uid);
    // Hands a connection that asks for the live channel to it, any other to
    // the HTTP layer.
    void sortConnection(QTcpSocket *socket);
    // Logs a failure of the database, at most one line per kFailureLogEveryMs.
    void noteDatabaseFailure(const QByteArray &sqlState);

    Config m_config;
    std::unique_ptr<CloudHostWorkers> m_workers;
    CloudHostAuth *m_auth = nullptr;
    CloudHostAccountMail *m_mail = nullptr;
    std::unique_ptr<CloudHostObjects> m_objects;
    CloudLiveHub *m_live = nullptr;
    CloudHostListener *m_listener = nullptr;
    CloudHostDoor *m_door = nullptr;
    Http1Server *m_server = nullptr;
    qint64 m_peakQueuedBytes = 0;
    qint64 m_lastFailureLogMs = 0;
    int m_unloggedFailures = 0;
    bool m_stopping = false;
};
