#include "CloudHostServer.h"

#include "CloudHostDoor.h"
#include "CloudHostListener.h"
#include "CloudHostStore.h"
#include "CloudHostWorkers.h"
#include "CloudLiveHub.h"
#include "PgConnection.h"

#include "services/cloud/CloudRules.h"
#include "services/cloud/CloudWire.h"
#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1RequestHead.h"
#include "services/httpserver/Http1Server.h"
#include "utils/AppAdminConfig.h"
#include "utils/AppLockCrypto.h"
#include "utils/JsonInput.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <malloc.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <unistd.h>

#include <coroutine>
#include <cstdio>

using json = nlohmann::ordered_json;

namespace
{

int hostStatusOf(const QString &code)
{
    static const QHash<QString, int> statuses = {
        {QStringLiteral("invalid-argument"), 400},  {QStringLiteral("weak-password"), 400},
        {QStringLiteral("invalid-email"), 400},     {QStringLiteral("unauthenticated"), 401},
        {QStringLiteral("wrong-password"), 401},    {QStringLiteral("user-not-found"), 401},
        {QStringLiteral("user-mismatch"), 401},     {QStringLiteral("permission-denied"), 403},
        {QStringLiteral("not-found"), 404},         {QStringLiteral("object-not-found"), 404},
        {QStringLiteral("aborted"), 409},           {QStringLiteral("email-already-in-use"), 409},
        {QStringLiteral("too-many-requests"), 429}, {QStringLiteral("resource-exhausted"), 413},
        {QStringLiteral("unauthorized"), 403},      {QStringLiteral("download-size-exceeded"), 413},
        {QStringLiteral("no-current-user"), 400},   {QStringLiteral("unavailable"), 503},
    };
    return statuses.value(code, 500);
}

QString hostText(const json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("missing ") + QLatin1String(key));
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> bearerToken(const QByteArray &header)
{
    if (!header.startsWith("Bearer ")) return std::nullopt;
    const QByteArray token = header.mid(7).trimmed();
    if (token.isEmpty() || token.size() > 256) return std::nullopt;
    return QString::fromLatin1(token);
}

// A failure of the database connection itself (the server restarting or
// gone), as opposed to a statement it refused.
bool databaseUnreachable(const PgError &e)
{
    return e.sqlState().isEmpty() || e.sqlState().startsWith("08") || e.sqlState().startsWith("57P");
}

// A verifier no password matches, derived as costly as an account's.
QString noAccountVerifier()
{
    AppLockCrypto::Verifier verifier;
    verifier.salt = QByteArray(AppLockCrypto::kSaltBytes, Qt::Uninitialized);
    verifier.key = QByteArray(AppLockCrypto::kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(verifier.salt.data()), int(verifier.salt.size())) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char *>(verifier.key.data()), int(verifier.key.size())) != 1)
        throw std::runtime_error("no random bytes");
    return verifier.toText();
}

// As many connections as the descriptors allow, keeping some for the
// database, the files and the process itself.
int connectionCapacity()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return CloudHostListener::kDefaultMaxConnections;
    return int(std::clamp<qint64>(qint64(limit.rlim_cur) - 128, 16, CloudHostListener::kDefaultMaxConnections));
}

QString normalizedHostEmail(const QString &email)
{
    return email.trimmed().toLower();
}

json hostStringList(const json &config, const char *key)
{
    const auto it = config.find(key);
    json list = json::array();
    if (it == config.end() || !it->is_array()) return list;
    for (const json &value : *it) {
        if (value.is_string()) list.push_back(value);
    }
    return list;
}

QStringList hostQStringList(const json &list)
{
    QStringList out;
    for (const json &value : list) {
        out.append(QString::fromStdString(value.get<std::string>()));
    }
    return out;
}

// Resumes once the connection wrote some of what it holds, went away or was
// deleted, or after `timeoutMs` (then `*timedOut` is set); inside the signal,
// so a connection that goes with the host still ends the wait.
class HostConnectionWait
{
public:
    HostConnectionWait(Http1Connection *connection, int timeoutMs, bool *timedOut)
        : m_connection(connection), m_timeoutMs(timeoutMs), m_timedOut(timedOut)
    {
    }
    // Moved only before it waits (GCC's coroutines take the awaiter by value).
    HostConnectionWait(HostConnectionWait &&other) noexcept
        : m_connection(other.m_connection), m_timeoutMs(other.m_timeoutMs), m_timedOut(other.m_timedOut)
    {
    }
    HostConnectionWait(const HostConnectionWait &) = delete;
    HostConnectionWait &operator=(const HostConnectionWait &) = delete;
    HostConnectionWait &operator=(HostConnectionWait &&) = delete;
    ~HostConnectionWait()
    {
        cut();
        if (m_timer) m_timer->deleteLater();
    }
    bool await_ready() const noexcept { return m_connection.isNull(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        const auto resume = [this, awaiting] {
            cut();
            awaiting.resume();
        };
        Http1Connection *connection = m_connection.data();
        m_links = {QObject::connect(connection, &Http1Connection::drained, connection, resume, Qt::DirectConnection),
                   QObject::connect(connection, &Http1Connection::gone, connection, resume, Qt::DirectConnection),
                   QObject::connect(connection, &QObject::destroyed, connection, resume, Qt::DirectConnection)};
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, resume] {
            *m_timedOut = true;
            resume();
        });
        m_timer->start(m_timeoutMs);
    }
    void await_resume() const noexcept {}

private:
    void cut()
    {
        for (const QMetaObject::Connection &link : std::as_const(m_links))
            QObject::disconnect(link);
        m_links.clear();
        if (m_timer) m_timer->stop();
    }

    QPointer<Http1Connection> m_connection;
    int m_timeoutMs;
    QList<QMetaObject::Connection> m_links;
    QTimer *m_timer = nullptr;
    bool *m_timedOut;
};

} // namespace

CloudHostServer::CloudHostServer(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_noAccountVerifier(noAccountVerifier())
{
}

CloudHostServer::~CloudHostServer()
{
    // Requests still under way see this and answer no more.
    m_stopping = true;
    if (m_listener) m_listener->close();
    if (m_server) m_server->closeAll();
    // Before the workers they use.
    delete m_live;
    m_live = nullptr;
    m_workers.reset();
}

void CloudHostServer::applyAdminConfig(const json &config)
{
    AppAdminConfig::setAdminAccountIds(hostQStringList(hostStringList(config, "admins")));
    AppAdminConfig::setModeratorAccountIds(hostQStringList(hostStringList(config, "moderators")));
    AppAdminConfig::setChangelogPublisherIds(hostQStringList(hostStringList(config, "changelogPublishers")));
}

void CloudHostServer::start()
{
    {
        PgConnection setup(m_config.conninfo);
        CloudHostStore(setup).migrate();
    }
    m_workers = std::make_unique<CloudHostWorkers>(m_config.conninfo, m_config.workers);
    m_live = new CloudLiveHub(m_config.conninfo, *m_workers, kMaxJsonBodyBytes, m_config.maxAnswerBytes, this);
    // Only the three lists are published, whatever else the file holds.
    m_config.adminConfig = json{{"admins", hostStringList(m_config.adminConfig, "admins")},
                                {"moderators", hostStringList(m_config.adminConfig, "moderators")},
                                {"changelogPublishers", hostStringList(m_config.adminConfig, "changelogPublishers")}};
    applyAdminConfig(m_config.adminConfig);
    m_listener = new CloudHostListener(
        m_config.tls, m_config.maxConnections > 0 ? m_config.maxConnections : connectionCapacity(), this);
    if (m_config.handshakeStepMs > 0) m_listener->setHandshakeStepMs(m_config.handshakeStepMs);
    m_listener->configure(m_config.door);
    if (!m_listener->listen(m_config.address, m_config.port))
        throw std::runtime_error("cannot listen: " + m_listener->errorString().toStdString());
    connect(m_listener, &CloudHostListener::secured, this, [this](QSslSocket *socket) { sortConnection(socket); });
    m_door = new CloudHostDoor;
    m_server = new Http1Server(
        m_door, [this](Http1Connection *connection) { handle(connection); }, this);
    // After a burst of connections the heap keeps what they freed: it goes
    // back to the system once much of it lies unused.
    auto *trim = new QTimer(this);
    connect(trim, &QTimer::timeout, this, [] {
        const struct mallinfo2 heap = ::mallinfo2();
        if (heap.fordblks > std::size_t(kTrimFreeBytes)) ::malloc_trim(0);
    });
    trim->start(kTrimEveryMs);
    // Uploads left half done are dropped now and then (and once at start).
    auto *sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, &CloudHostServer::sweepStaleUploads);
    sweep->start(3600 * 1000);
    QTimer::singleShot(0, this, &CloudHostServer::sweepStaleUploads);
}

int CloudHostServer::openConnections() const
{
    return m_listener ? m_listener->openConnections() : 0;
}

qint64 CloudHostServer::peakQueuedBytes() const
{
    return std::max(m_peakQueuedBytes, m_live ? m_live->peakQueuedBytes() : 0);
}

int CloudHostServer::liveWatchCount() const
{
    return m_live ? m_live->watchCount() : 0;
}

void CloudHostServer::sortConnection(QTcpSocket *socket)
{
    // Only a request that starts as the live channel's waits for its whole
    // head here; any other goes on to the HTTP layer at once.
    static const QByteArray livePrefix = QByteArray("GET ") + CloudLiveHub::kPath;
    const QByteArray start = socket->peek(Http1Connection::kMaxHeadBytes);
    const qsizetype compared = std::min(start.size(), livePrefix.size());
    const bool maybeLive = start.left(compared) == livePrefix.left(compared);
    const bool headComplete = start.contains("\r\n\r\n");
    if (maybeLive && !headComplete && start.size() < Http1Connection::kMaxHeadBytes) {
        if (!socket->property("parvelSorting").toBool()) {
            socket->setProperty("parvelSorting", true);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { sortConnection(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
            auto *deadline = new QTimer(socket);
            deadline->setObjectName(QStringLiteral("parvelSortDeadline"));
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
            deadline->start(Http1Connection::kIdleTimeoutMs);
        }
        return;
    }
    socket->disconnect(this);
    delete socket->findChild<QTimer *>(QStringLiteral("parvelSortDeadline"));
    if (maybeLive && headComplete && CloudLiveHub::isLiveUpgrade(start)) {
        m_live->takeConnection(socket);
    } else {
        m_door->offer(socket);
    }
}

quint16 CloudHostServer::port() const
{
    return m_listener ? m_listener->serverPort() : 0;
}

QCoro::Task<void> CloudHostServer::handle(QPointer<Http1Connection> connection)
{
    if (!connection) co_return;
    // A client that sends requests without reading the answers gets the next
    // one only when the last has gone out, so it holds one answer here at
    // most; one that takes nothing of it for a long time is cut off.
    while (connection && !connection->isGone() && connection->pendingBytes() > 0) {
        const qint64 before = connection->pendingBytes();
        bool timedOut = false;
        co_await HostConnectionWait(connection.data(), kUnreadAnswerMs, &timedOut);
        if (connection && timedOut && connection->pendingBytes() >= before) connection->abort();
    }
    if (!connection) co_return;
    if (connection->isGone()) {
        connection->requestDone();
        co_return;
    }
    const QByteArray method = connection->head().method;
    const QString path = connection->head().path;
    const std::optional<QString> token = bearerToken(connection->head().header("authorization"));
    const QString peer = connection->peerAddress().toString();
    const bool upload = method == "POST" && path == u"/v1/files/upload";
    const QPointer<CloudHostServer> self(this);
    const Http1Connection::Body body = co_await connection->readBody(upload ? kMaxChunkBytes : kMaxJsonBodyBytes);
    if (!connection || !self || m_stopping) co_return;
    int status = 200;
    json answer;
    std::optional<QByteArray> raw;
    std::optional<QByteArray> jsonText;
    if (body.outcome == Http1Connection::Body::Outcome::gone) {
        connection->requestDone();
        co_return;
    }
    try {
        if (body.outcome == Http1Connection::Body::Outcome::tooLarge)
            throw CloudError(QStringLiteral("resource-exhausted"), QStringLiteral("The request is too large."));
        if (body.outcome == Http1Connection::Body::Outcome::malformed)
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("Malformed request body."));
        HostRequest request{.method = method,
                            .path = path,
                            .head = connection->head(),
                            .bytes = body.bytes,
                            .token = token,
                            .json = json::object()};
        if (!upload && !(method == "GET" && path.startsWith(u"/v1/files/get/")) && !body.bytes.isEmpty()) {
            // Nesting is capped while parsing.
            request.json = JsonInput::parse<json>(body.bytes.toStdString(), false);
            if (!request.json.is_object())
                throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The body is not a JSON object."));
        }
        HostReply reply;
        if (method == "POST" &&
            (path == u"/v1/auth/signin" || path == u"/v1/auth/signup" || path == u"/v1/auth/reauthenticate")) {
            // These wait for a key derivation between their database steps.
            QCoro::Task<json> pending = passwordRoute(request, peer);
            reply.answer = co_await std::move(pending);
        } else {
            if (method == "POST" && path == u"/v1/auth/anonymous" && !guestAllowed(peer))
                throw CloudError(QStringLiteral("too-many-requests"),
                                 QStringLiteral("Too many new accounts from this address. Try again later."));
            // Jobs take turns by whom they serve.
            const QString key = token ? QStringLiteral("token:") + *token
                                      : QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
            const std::function<HostReply(CloudHostStore &)> job = [this, request](CloudHostStore &store) {
                return serve(store, request);
            };
            QCoro::Task<HostReply> pending = m_workers->run(job, key);
            reply = co_await std::move(pending);
        }
        if (!self || m_stopping) co_return;
        // A token that ended ends its live watches at once (all of the
        // account's, signed out everywhere).
        if (token && method == "POST" && (path == u"/v1/auth/signout" || path == u"/v1/auth/refresh")) {
            m_live->endToken(*token);
            if (reply.signedOutEverywhere) m_live->endAccount(*reply.signedOutEverywhere);
        }
        answer = std::move(reply.answer);
        raw = std::move(reply.raw);
        jsonText = std::move(reply.jsonText);
    } catch (const CloudError &e) {
        status = hostStatusOf(e.code());
        raw.reset();
        jsonText.reset();
        const QString text = QString::fromUtf8(e.what());
        answer = {{"code", e.code().toStdString()}, {"message", text.toStdString()}};
    } catch (const PgError &e) {
        // Values the database cannot hold (a NUL in a text, a number out of
        // range) are the caller's; a database that is gone is unavailable for
        // now (the workers reconnect); anything else is ours.
        const bool badValue = e.sqlState().startsWith("22");
        const bool gone = databaseUnreachable(e);
        status = badValue ? 400 : gone ? 503 : 500;
        raw.reset();
        jsonText.reset();
        answer = {{"code", badValue ? "invalid-argument"
                           : gone   ? "unavailable"
                                    : "internal"},
                  {"message", badValue ? "The value cannot be stored."
                              : gone   ? "The store is unavailable. Try again."
                                       : "The store failed."}};
        if (!badValue) noteDatabaseFailure(e.sqlState());
    } catch (const std::exception &) {
        status = 500;
        raw.reset();
        jsonText.reset();
        answer = {{"code", "internal"}, {"message", "The request failed."}};
    }
    if (!connection || !self || m_stopping) co_return;
    if (raw) {
        connection->respond(200, {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}}, *raw);
    } else if (jsonText) {
        connection->respond(200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                            *jsonText);
    } else {
        connection->respond(status,
                            {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                            QByteArray::fromStdString(answer.dump()));
    }
    m_peakQueuedBytes = std::max(m_peakQueuedBytes, connection->pendingBytes());
    connection->requestDone();
}

void CloudHostServer::noteDatabaseFailure(const QByteArray &sqlState)
{
    // A database that is down fails every request: one line now and then,
    // with how many went unsaid, instead of a line per request.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastFailureLogMs != 0 && now - m_lastFailureLogMs < kFailureLogEveryMs) {
        ++m_unloggedFailures;
        return;
    }
    QString line = QStringLiteral("cloud host: database failure ") + QString::fromLatin1(sqlState);
    if (m_unloggedFailures > 0) line += QStringLiteral(" (and %1 more since the last line)").arg(m_unloggedFailures);
    qWarning().noquote() << line;
    m_lastFailureLogMs = now;
    m_unloggedFailures = 0;
}

QString CloudHostServer::objectFile(const QString &path) const
{
    return m_config.filesFolder + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

json CloudHostServer::uploadPiece(CloudHostStore &store, const std::optional<QString> &uid,
                                  const Http1RequestHead &head, const QByteArray &bytes)
{
    const QString path = QUrl::fromPercentEncoding(head.header("x-parvel-path"));
    const QByteArray contentTypeBytes = head.header("content-type");
    const QString contentType = QString::fromUtf8(contentTypeBytes);
    bool offsetOk = false;
    bool totalOk = false;
    const qint64 offset = head.header("x-parvel-offset").toLongLong(&offsetOk);
    const qint64 total = head.header("x-parvel-total").toLongLong(&totalOk);
    // Compared without a sum that could overflow.
    if (path.isEmpty() || !offsetOk || !totalOk || offset < 0 || total < 0 || offset > total ||
        bytes.size() > total - offset || (bytes.isEmpty() && total != 0))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A malformed piece of an upload."));
    if (path.contains(QChar(u'\0')) || path.toUtf8().size() > kMaxObjectPathBytes ||
        contentTypeBytes.size() > kMaxContentTypeBytes || contentTypeBytes.contains('\0'))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The object path or type is too long."));
    // Which upload the piece belongs to: another one of the same path
    // (another device) is told to wait, not mixed in.
    const QByteArray uploadIdBytes = head.header("x-parvel-upload");
    if (uploadIdBytes.size() > 64 || uploadIdBytes.contains('\0'))
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("A malformed piece of an upload."));
    const QString uploadId = QString::fromLatin1(uploadIdBytes);
    // A refusal of the caller's own object drops what came of it so far.
    const bool ownPlace = !CloudRules::checkFileWrite(uid, path, 0, contentType);
    bool otherUpload = false;
    try {
        if (const auto refused = CloudRules::checkFileWrite(uid, path, total, contentType))
            throw CloudError(QStringLiteral("unauthorized"),
                             QStringLiteral("Missing or insufficient permissions: ") + *refused);
        if (offset == 0) {
            switch (store.beginUpload(path, *uid, total, m_config.storageQuotaBytes, uploadId)) {
            case CloudHostStore::UploadStep::accepted:
                break;
            case CloudHostStore::UploadStep::full:
                throw CloudError(QStringLiteral("resource-exhausted"),
                                 QStringLiteral("The account's storage is full."));
            case CloudHostStore::UploadStep::busy:
            case CloudHostStore::UploadStep::lost:
                // The other upload goes on with what it stored so far.
                otherUpload = true;
                throw CloudError(QStringLiteral("aborted"),
                                 QStringLiteral("Another upload of this file is under way; try again later."));
            }
        } else if (const CloudHostStore::UploadStep step = store.continueUpload(path, *uid, total, uploadId);
                   step != CloudHostStore::UploadStep::accepted) {
            otherUpload = step == CloudHostStore::UploadStep::busy;
            throw CloudError(QStringLiteral("aborted"),
                             otherUpload ? QStringLiteral("Another upload of this file is under way.")
                                         : QStringLiteral("The upload lost a piece; start again."));
        }
        if (!QDir().mkpath(m_config.filesFolder))
            throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is unavailable."));
        QFile::setPermissions(m_config.filesFolder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString target = objectFile(path);
        const QString part = target + QStringLiteral(".part");
        QFile file(part);
        const bool opened = offset == 0 ? file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                        : file.open(QIODevice::WriteOnly | QIODevice::Append);
        if (!opened) throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is unavailable."));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.size() != offset)
            throw CloudError(QStringLiteral("aborted"), QStringLiteral("The upload lost a piece; start again."));
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is full."));
        const qint64 received = offset + bytes.size();
        if (received == total) {
            ::fsync(file.handle());
            file.close();
            if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
                throw CloudError(QStringLiteral("internal"), QStringLiteral("The file store is unavailable."));
            store.recordFile(path, *uid, contentType, total);
        }
        return json{{"received", received}};
    } catch (const std::exception &) {
        if (ownPlace && !otherUpload) dropUpload(store, path);
        throw;
    }
}

void CloudHostServer::dropUpload(CloudHostStore &store, const QString &path)
{
    QFile::remove(objectFile(path) + QStringLiteral(".part"));
    try {
        store.endUpload(path);
    } catch (const std::exception &) {
        // The sweep drops the record later.
    }
}

void CloudHostServer::sweepStaleUploads()
{
    if (!m_workers) return;
    const QString folder = m_config.filesFolder;
    const std::function<int(CloudHostStore &)> sweep = [this, folder](CloudHostStore &store) {
        const qint64 before = QDateTime::currentMSecsSinceEpoch() - kStaleUploadMs;
        int dropped = 0;
        for (const QString &path : store.takeStaleUploads(before)) {
            dropped += QFile::remove(objectFile(path) + QStringLiteral(".part")) ? 1 : 0;
        }
        // Pieces without a record (of a host that stopped mid-upload).
        QDirIterator parts(folder, {QStringLiteral("*.part")}, QDir::Files);
        while (parts.hasNext()) {
            const QFileInfo part(parts.next());
            if (part.lastModified().toMSecsSinceEpoch() < before && QFile::remove(part.filePath())) ++dropped;
        }
        return dropped;
    };
    [](CloudHostWorkers *workers, std::function<int(CloudHostStore &)> job) -> QCoro::Task<void> {
        try {
            QCoro::Task<int> sweeping = workers->run(job, QStringLiteral("host:sweep"));
            co_await std::move(sweeping);
        } catch (const std::exception &) {
            // Tried again at the next sweep.
        }
    }(m_workers.get(), sweep);
}

namespace
{
// Reading an object: a missing one is judged as the caller's own would be,
// so a place the caller may not read answers the same whether something
// lies there; only then is a missing object "object-not-found".
void checkHostFileRead(const std::optional<QString> &uid, const QString &path,
                       const std::optional<CloudHostStore::StoredFile> &file)
{
    const QString owner = file ? file->owner : uid.value_or(QString());
    if (const auto refused = CloudRules::checkFileRead(uid, path, owner, file ? file->contentType : QString()))
        throw CloudError(QStringLiteral("unauthorized"),
                         QStringLiteral("Missing or insufficient permissions: ") + *refused);
    if (!file) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
}
} // namespace

QByteArray CloudHostServer::downloadObject(CloudHostStore &store, const std::optional<QString> &uid,
                                           const json &request)
{
    const QString path = hostText(request, "path");
    const auto limit = request.find("maxBytes");
    if (limit == request.end() || !limit->is_number_integer())
        throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("missing maxBytes"));
    const std::optional<CloudHostStore::StoredFile> file = store.file(path);
    checkHostFileRead(uid, path, file);
    if (file->size > limit->get<qint64>())
        throw CloudError(QStringLiteral("download-size-exceeded"),
                         QStringLiteral("The object is larger than %1 bytes").arg(limit->get<qint64>()));
    QFile bytes(objectFile(path));
    if (!bytes.open(QIODevice::ReadOnly))
        throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    return bytes.readAll();
}

json CloudHostServer::fileLink(CloudHostStore &store, const std::optional<QString> &uid, const json &request)
{
    const QString path = hostText(request, "path");
    const std::optional<CloudHostStore::StoredFile> file = store.file(path);
    checkHostFileRead(uid, path, file);
    return json{{"path", QString(QStringLiteral("/v1/files/get/") + file->downloadToken).toStdString()}};
}

json CloudHostServer::deleteObject(CloudHostStore &store, const std::optional<QString> &uid, const json &request)
{
    const QString path = hostText(request, "path");
    const std::optional<CloudHostStore::StoredFile> file = store.file(path);
    // A missing object is judged as the caller's own would be: a place the
    // caller may not touch answers the same whether something lies there.
    if (const auto refused = CloudRules::checkFileDelete(uid, path, file ? file->owner : uid.value_or(QString())))
        throw CloudError(QStringLiteral("unauthorized"),
                         QStringLiteral("Missing or insufficient permissions: ") + *refused);
    if (!file) throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No object at ") + path);
    QFile::remove(objectFile(path));
    store.removeFile(path);
    return json::object();
}

json CloudHostServer::session(CloudHostStore &store, const QString &uid, std::optional<qint64> startedAt)
{
    const std::optional<CloudHostStore::AccountInfo> account = store.account(uid);
    json out = {{"uid", uid.toStdString()}, {"token", store.issueToken(uid, startedAt).toStdString()}};
    out["email"] = account && account->email ? json(account->email->toStdString()) : json(nullptr);
    out["lastSignIn"] = account && account->lastSignInMs ? json(*account->lastSignInMs) : json(nullptr);
    return out;
}

bool CloudHostServer::reserveAttempt(const QString &key, int allowed)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Attempts &attempts = m_signInAttempts[key];
    if (attempts.lockedUntil > now) return false;
    // A lock that ran out, or failures of long ago, count no more.
    if (attempts.lockedUntil != 0 || (attempts.since != 0 && now - attempts.since > kSignInLockMs)) {
        attempts.failures = 0;
        attempts.lockedUntil = 0;
        attempts.since = attempts.underWay > 0 ? now : 0;
    }
    if (attempts.failures + attempts.underWay >= allowed) return false;
    ++attempts.underWay;
    if (attempts.since == 0) attempts.since = now;
    return true;
}

void CloudHostServer::endAttempt(const QString &key, int allowed, bool failed)
{
    const auto it = m_signInAttempts.find(key);
    if (it == m_signInAttempts.end()) return;
    --it->underWay;
    if (failed && ++it->failures >= allowed) {
        it->lockedUntil = QDateTime::currentMSecsSinceEpoch() + kSignInLockMs;
    } else if (!failed && key.startsWith(u"email:")) {
        it->failures = 0;
        it->since = 0;
    }
    if (it->underWay <= 0 && it->failures == 0 && it->lockedUntil == 0) m_signInAttempts.erase(it);
    // Keys of many addresses tried once each do not pile up.
    if (m_signInAttempts.size() > 100000) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (auto entry = m_signInAttempts.begin(); entry != m_signInAttempts.end();) {
            const bool over = entry->underWay <= 0 && entry->lockedUntil <= now && now - entry->since > kSignInLockMs;
            entry = over ? m_signInAttempts.erase(entry) : std::next(entry);
        }
    }
}

void CloudHostServer::reserveSignIn(const QString &emailKey, const QString &peerKey)
{
    if (!reserveAttempt(emailKey, kSignInFailuresAllowed))
        throw CloudError(QStringLiteral("too-many-requests"),
                         QStringLiteral("Too many failed sign-ins. Try again later."));
    if (!reserveAttempt(peerKey, kSignInFailuresPerPeer)) {
        endAttempt(emailKey, kSignInFailuresAllowed, false);
        throw CloudError(QStringLiteral("too-many-requests"),
                         QStringLiteral("Too many failed sign-ins. Try again later."));
    }
}

void CloudHostServer::endSignIn(const QString &emailKey, const QString &peerKey, bool failed)
{
    endAttempt(emailKey, kSignInFailuresAllowed, failed);
    endAttempt(peerKey, kSignInFailuresPerPeer, failed);
}

QCoro::Task<bool> CloudHostServer::checkPassword(QString password, std::optional<QString> verifier, QString emailKey,
                                                 QString peerKey)
{
    const QPointer<CloudHostServer> self(this);
    // An unknown address costs the same derivation as a wrong password.
    const QString against = verifier ? *verifier : m_noAccountVerifier;
    bool matches = false;
    try {
        matches = co_await AppLockCrypto::verifyPin(password, against);
    } catch (...) {
        if (self) endSignIn(emailKey, peerKey, false);
        throw;
    }
    if (!self) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    const bool passed = verifier.has_value() && matches;
    endSignIn(emailKey, peerKey, !passed);
    co_return passed;
}

bool CloudHostServer::guestAllowed(const QString &peer)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_guests.size() > 100000) {
        for (auto it = m_guests.begin(); it != m_guests.end();)
            it = now - it->since > kGuestWindowMs ? m_guests.erase(it) : std::next(it);
    }
    Guests &guests = m_guests[CloudHostListener::peerKey(QHostAddress(peer))];
    if (now - guests.since > kGuestWindowMs) guests = Guests{.made = 0, .since = now};
    if (guests.made >= kGuestsPerPeer) return false;
    ++guests.made;
    return true;
}

QCoro::Task<json> CloudHostServer::signIn(json body, QString peer)
{
    const QString email = normalizedHostEmail(hostText(body, "email"));
    const QString password = hostText(body, "password");
    const QString emailKey = QStringLiteral("email:") + email;
    const QString peerKey = QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
    // Taken before anything is awaited: checks under way count, so a burst in
    // parallel gets no more attempts than one after another.
    reserveSignIn(emailKey, peerKey);
    const QPointer<CloudHostServer> self(this);
    std::optional<CloudHostStore::EmailAccount> account;
    try {
        const std::function<std::optional<CloudHostStore::EmailAccount>(CloudHostStore &)> find =
            [email](CloudHostStore &store) { return store.findEmailAccount(email); };
        QCoro::Task<std::optional<CloudHostStore::EmailAccount>> found = m_workers->run(find, peerKey);
        account = co_await std::move(found);
    } catch (...) {
        if (self) endSignIn(emailKey, peerKey, false);
        throw;
    }
    if (!self) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    std::optional<QString> verifier;
    if (account) verifier = account->verifier;
    const bool matches = co_await checkPassword(password, verifier, emailKey, peerKey);
    if (!account) throw CloudError(QStringLiteral("user-not-found"), QStringLiteral("There is no such account."));
    if (!matches) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    const QString signedIn = account->uid;
    const std::function<json(CloudHostStore &)> open = [this, signedIn](CloudHostStore &store) {
        store.markSignedIn(signedIn);
        return session(store, signedIn);
    };
    QCoro::Task<json> opened = m_workers->run(open, peerKey);
    co_return co_await std::move(opened);
}

QCoro::Task<json> CloudHostServer::signUp(json body, std::optional<QString> uid, QString peer)
{
    const QString peerKey = QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
    const QString email = normalizedHostEmail(hostText(body, "email"));
    const QString password = hostText(body, "password");
    if (!email.contains(QLatin1Char('@')) || email.size() > 320)
        throw CloudError(QStringLiteral("invalid-email"), QStringLiteral("The email address is badly formatted."));
    if (password.size() < 6)
        throw CloudError(QStringLiteral("weak-password"), QStringLiteral("Password should be at least 6 characters."));
    // Whether the address is taken, and whether the caller is a guest this
    // sign-up turns into the account (anyone else makes a new one).
    struct SignUpCheck {
        bool taken = false;
        bool turnsGuest = false;
    };
    const std::function<SignUpCheck(CloudHostStore &)> check = [email, uid](CloudHostStore &store) {
        SignUpCheck found{.taken = store.findEmailAccount(email).has_value()};
        if (uid) {
            const std::optional<CloudHostStore::AccountInfo> caller = store.account(*uid);
            found.turnsGuest = caller && !caller->email;
        }
        return found;
    };
    QCoro::Task<SignUpCheck> checking = m_workers->run(check, peerKey);
    const SignUpCheck checked = co_await std::move(checking);
    if (checked.taken)
        throw CloudError(QStringLiteral("email-already-in-use"),
                         QStringLiteral("The email address is already in use by another account."));
    // Every new account counts against the address, whoever asks for it.
    if (!checked.turnsGuest && !guestAllowed(peer))
        throw CloudError(QStringLiteral("too-many-requests"),
                         QStringLiteral("Too many new accounts from this address. Try again later."));
    // The derivation runs on the thread pool: the host may have stopped meanwhile.
    const QPointer<CloudHostServer> self(this);
    const AppLockCrypto::Verifier verifier = co_await AppLockCrypto::hashPin(password);
    if (!self || m_stopping) throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The host is stopping."));
    const QString verifierText = verifier.toText();
    const std::optional<QString> guest = checked.turnsGuest ? uid : std::nullopt;
    const bool mayCreate = !checked.turnsGuest;
    const std::function<json(CloudHostStore &)> create = [this, guest, email, verifierText,
                                                          mayCreate](CloudHostStore &store) {
        return session(store, store.createEmailAccount(guest, email, verifierText, mayCreate));
    };
    QCoro::Task<json> created = m_workers->run(create, peerKey);
    co_return co_await std::move(created);
}

QCoro::Task<json> CloudHostServer::reauthenticate(json body, std::optional<QString> uid, QString peer)
{
    if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
    const QString email = normalizedHostEmail(hostText(body, "email"));
    const QString password = hostText(body, "password");
    const QString caller = *uid;
    const QString peerKey = QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
    const std::function<std::pair<std::optional<CloudHostStore::AccountInfo>,
                                  std::optional<CloudHostStore::EmailAccount>>(CloudHostStore &)>
        lookup = [caller, email](CloudHostStore &store) {
            return std::make_pair(store.account(caller), store.findEmailAccount(email));
        };
    QCoro::Task<std::pair<std::optional<CloudHostStore::AccountInfo>, std::optional<CloudHostStore::EmailAccount>>>
        looking = m_workers->run(lookup, peerKey);
    const auto [me, account] = co_await std::move(looking);
    if (!me || !me->email)
        throw CloudError(QStringLiteral("no-current-user"), QStringLiteral("A guest has no password."));
    if (*me->email != email) throw CloudError(QStringLiteral("user-mismatch"), QStringLiteral("Another account."));
    // The same allowance as a sign-in to the account: a stolen token does not
    // make its password easier to guess.
    const QString emailKey = QStringLiteral("email:") + email;
    reserveSignIn(emailKey, peerKey);
    std::optional<QString> verifier;
    if (account) verifier = account->verifier;
    const bool matches = co_await checkPassword(password, verifier, emailKey, peerKey);
    if (!matches) throw CloudError(QStringLiteral("wrong-password"), QStringLiteral("The password is wrong."));
    co_return json::object();
}

CloudHostServer::HostReply CloudHostServer::serve(CloudHostStore &store, const HostRequest &request)
{
    HostReply reply;
    const QString &path = request.path;
    if (request.method == "GET" && path.startsWith(u"/v1/files/get/")) {
        // A download link: the random token is the permission.
        const std::optional<CloudHostStore::StoredFile> file = store.fileByToken(path.mid(14));
        QFile bytes(file ? objectFile(file->path) : QString());
        if (!file || !bytes.open(QIODevice::ReadOnly))
            throw CloudError(QStringLiteral("object-not-found"), QStringLiteral("No such object."));
        reply.raw = bytes.readAll();
        return reply;
    }
    std::optional<QString> uid;
    if (request.token) {
        uid = store.uidForToken(*request.token);
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
    }
    if (request.method == "POST" && path == u"/v1/files/upload") {
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
        reply.answer = uploadPiece(store, uid, request.head, request.bytes);
        return reply;
    }
    if (request.method == "POST" && path == u"/v1/files/download") {
        reply.raw = downloadObject(store, uid, request.json);
        return reply;
    }
    if (request.method == "POST" && path == u"/v1/docs/query") {
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
        const auto query = request.json.find("query");
        if (query == request.json.end())
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("no query"));
        // The documents' stored text passes through unparsed; what did not
        // fit the page is asked for again from "next" on.
        const CloudHostStore::QueryPage page =
            store.queryText(uid, CloudWire::queryFromJson(*query), m_config.maxAnswerBytes);
        const std::string next = page.next ? CloudWire::documentToJson(*page.next).dump() : std::string();
        QByteArray text;
        text.reserve(qsizetype(page.documents.size() + next.size()) + 32);
        text.append("{\"documents\":").append(page.documents.data(), qsizetype(page.documents.size()));
        if (page.next) text.append(",\"next\":").append(next.data(), qsizetype(next.size()));
        text.append('}');
        reply.jsonText = std::move(text);
        return reply;
    }
    reply.answer = route(store, request, uid);
    const auto everywhere = request.json.find("everywhere");
    if (request.method == "POST" && path == u"/v1/auth/signout" && everywhere != request.json.end() &&
        everywhere->is_boolean() && everywhere->get<bool>())
        reply.signedOutEverywhere = uid;
    return reply;
}

QCoro::Task<json> CloudHostServer::passwordRoute(HostRequest request, QString peer)
{
    std::optional<QString> uid;
    if (request.token) {
        const QString token = *request.token;
        const std::function<std::optional<QString>(CloudHostStore &)> lookup = [token](CloudHostStore &store) {
            return store.uidForToken(token);
        };
        QCoro::Task<std::optional<QString>> pending = m_workers->run(lookup, QStringLiteral("token:") + token);
        uid = co_await std::move(pending);
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
    }
    if (request.path == u"/v1/auth/signin") co_return co_await signIn(std::move(request.json), peer);
    if (request.path == u"/v1/auth/signup") co_return co_await signUp(std::move(request.json), uid, peer);
    co_return co_await reauthenticate(std::move(request.json), uid, peer);
}

json CloudHostServer::route(CloudHostStore &store, const HostRequest &request, const std::optional<QString> &uid)
{
    const QByteArray &method = request.method;
    const QString &path = request.path;
    const json &body = request.json;
    if (method == "GET" && path == u"/v1/config") return json(m_config.adminConfig);
    if (method != "POST") throw CloudError(QStringLiteral("not-found"), QStringLiteral("No such operation."));

    if (path == u"/v1/auth/anonymous") return session(store, store.createGuest());

    if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
    if (path == u"/v1/auth/refresh") {
        // A refreshed token keeps its sign-in's age: an account with a
        // password signs in again after kSessionMaxAgeMs. (A guest has no
        // other way back to its data, so its sign-in does not age.)
        const std::optional<qint64> started = store.tokenStartedAt(*request.token);
        const std::optional<CloudHostStore::AccountInfo> account = store.account(*uid);
        if (!started ||
            (account && account->email && QDateTime::currentMSecsSinceEpoch() - *started > m_config.sessionMaxAgeMs)) {
            store.revokeToken(*request.token);
            throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
        }
        json out = session(store, *uid, started);
        store.revokeToken(*request.token);
        return out;
    }
    if (path == u"/v1/auth/signout") {
        // Everywhere: every token of the account ends, on every device.
        const auto everywhere = body.find("everywhere");
        if (everywhere != body.end() && everywhere->is_boolean() && everywhere->get<bool>()) {
            store.revokeAllTokens(*uid);
        } else {
            store.revokeToken(*request.token);
        }
        return json::object();
    }
    if (path == u"/v1/files/url") return fileLink(store, uid, body);
    if (path == u"/v1/files/delete") return deleteObject(store, uid, body);
    if (path == u"/v1/docs/get") {
        qint64 version = 0;
        const std::optional<CloudDocument> document =
            store.get(uid, hostText(body, "collection"), hostText(body, "id"), &version);
        json out = {{"exists", document.has_value()}, {"version", version}};
        if (document) out["data"] = document->data;
        return out;
    }
    if (path == u"/v1/docs/commit") {
        const auto writes = body.find("writes");
        const auto reads = body.find("reads");
        if (writes == body.end() || !writes->is_array() || (reads != body.end() && !reads->is_array()))
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("no writes"));
        QList<CloudBatchWrite> parsedWrites;
        for (const json &write : *writes) {
            parsedWrites.append(CloudWire::writeFromJson(write));
        }
        QList<CloudReadVersion> parsedReads;
        if (reads != body.end()) {
            for (const json &read : *reads) {
                parsedReads.append(CloudWire::readFromJson(read));
            }
        }
        const QStringList ids =
            store.commit(uid, std::move(parsedWrites), parsedReads, nullptr, m_config.documentQuotaBytes);
        json out = json::array();
        for (const QString &id : ids) {
            out.push_back(id.toStdString());
        }
        return json{{"ids", std::move(out)}};
    }
    throw CloudError(QStringLiteral("not-found"), QStringLiteral("No such operation."));
}
