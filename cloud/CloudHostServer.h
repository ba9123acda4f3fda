#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>

class CloudHostStore;
class Http1Connection;
struct Http1RequestHead;
class Http1Server;
class PgConnection;

// The multi-user cloud host: accounts, documents and files of many users in
// PostgreSQL behind HTTPS, every access checked against the cloud access
// rules as the caller. Requests are read by our bounded HTTP/1.1 layer (heads
// and bodies capped before they are read), answered as JSON; failures carry
// the store's code. Logs never carry a URL, a token or a password.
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
    // The admin lists of a configuration document, applied to the rules.
    static void applyAdminConfig(const nlohmann::ordered_json &config);

private:
    QCoro::Task<void> handle(QPointer<Http1Connection> connection);
    QCoro::Task<nlohmann::ordered_json> route(QByteArray method, QString path, nlohmann::ordered_json body,
                                              std::optional<QString> token, QString peer);
    QCoro::Task<nlohmann::ordered_json> signIn(nlohmann::ordered_json body, QString peer);
    QCoro::Task<nlohmann::ordered_json> signUp(nlohmann::ordered_json body, std::optional<QString> uid);
    QCoro::Task<nlohmann::ordered_json> reauthenticate(nlohmann::ordered_json body, std::optional<QString> uid);
    nlohmann::ordered_json session(const QString &uid);
    // File storage: the bytes in the files folder under the SHA-256 of the
    // object path, an upload in pieces of at most kMaxChunkBytes.
    QString objectFile(const QString &path) const;
    nlohmann::ordered_json uploadPiece(const std::optional<QString> &uid, const Http1RequestHead &head,
                                       const QByteArray &bytes);
    QByteArray downloadObject(const std::optional<QString> &uid, const nlohmann::ordered_json &request);
    nlohmann::ordered_json fileLink(const std::optional<QString> &uid, const nlohmann::ordered_json &request);
    nlohmann::ordered_json deleteObject(const std::optional<QString> &uid, const nlohmann::ordered_json &request);
    bool signInLocked(const QString &key) const;
    void noteSignInFailure(const QString &key);

    Config m_config;
    std::unique_ptr<PgConnection> m_db;
    std::unique_ptr<CloudHostStore> m_store;
    Http1Server *m_server = nullptr;
    struct Failures {
        int count = 0;
        qint64 lockedUntil = 0;
    };
    QHash<QString, Failures> m_signInFailures;
};
