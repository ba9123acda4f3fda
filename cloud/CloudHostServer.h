#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include "pro/desktop_host/Http1RequestHead.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class CloudHostDoor;
class CloudHostStore;
class CloudHostWorkers;
class CloudLiveHub;
class Http1Connection;
class Http1Server;
class QSslServer;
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
    struct Config {
        QString conninfo; // libpq connection string
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 0;      // 0: any free port
        QSslConfiguration tls; // certificate and key
        QString filesFolder;   // owner-only folder for file bytes
        int workers = 4;       // threads, each with its own database connection
        // Admins, moderators and changelog publishers, published read-only.
        nlohmann::ordered_json adminConfig = nlohmann::ordered_json::object();
    };
    // Largest request body of a document request.
    static constexpr qint64 kMaxJsonBodyBytes = 2 * 1024 * 1024;
    // Largest piece of an upload in one request.
    static constexpr qint64 kMaxChunkBytes = 8 * 1024 * 1024;
    // Failed sign-ins of one e-mail address or peer before it must wait.
    static constexpr int kSignInFailuresAllowed = 5;
    static constexpr qint64 kSignInLockMs = 60000;

    explicit CloudHostServer(Config config, QObject *parent = nullptr);
    ~CloudHostServer() override;

    // Connects, makes the tables, applies the admin lists and listens; throws
    // std::runtime_error.
    void start();
    quint16 port() const;
    // Live queries the clients keep open.
    int liveWatchCount() const;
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
        std::optional<QByteArray> raw;      // bytes of a download
        std::optional<QByteArray> jsonText; // an answer already written as JSON text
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
    QCoro::Task<nlohmann::ordered_json> signUp(nlohmann::ordered_json body, std::optional<QString> uid);
    QCoro::Task<nlohmann::ordered_json> reauthenticate(nlohmann::ordered_json body, std::optional<QString> uid);
    nlohmann::ordered_json session(CloudHostStore &store, const QString &uid);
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
    bool signInLocked(const QString &key) const;
    void noteSignInFailure(const QString &key);

    Config m_config;
    std::unique_ptr<CloudHostWorkers> m_workers;
    CloudLiveHub *m_live = nullptr;
    QSslServer *m_listener = nullptr;
    CloudHostDoor *m_door = nullptr;
    Http1Server *m_server = nullptr;
    struct Failures {
        int count = 0;
        qint64 lockedUntil = 0;
    };
    QHash<QString, Failures> m_signInFailures;
};
