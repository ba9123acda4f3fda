/*
 * Runs the cloud host: it accepts secured connections, tells live-channel upgrades from plain
 * HTTP, and answers each HTTP request in a coroutine of its own. handle() reads the body, then
 * awaits the password or mail routes directly, or sends a copy of the request to a worker, where
 * serve() turns the token into an account and leaves what it does not answer itself to route().
 * Failures travel as exceptions and become a status and a JSON code back in handle(). start()
 * builds the parts in an order they depend on, and the destructor takes them down with m_stopping
 * set first, so that a request still waiting sends no reply.
 */
#include "CloudHostServer.h"

#include "CloudHostAccountMail.h"
#include "CloudHostAuth.h"
#include "CloudHostDoor.h"
#include "CloudHostJson.h"
#include "CloudHostListener.h"
#include "CloudHostObjects.h"
#include "CloudHostStore.h"
#include "CloudHostWorkers.h"
#include "CloudLiveHub.h"
#include "PgConnection.h"

#include "services/cloud/CloudWire.h"
#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1RequestHead.h"
#include "services/httpserver/Http1Server.h"
#include "utils/AppAdminConfig.h"
#include "utils/JsonInput.h"

#include <QDateTime>
#include <QDebug>
#include <QSslSocket>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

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
    // A code without a row answers 500, as "internal" does. A new CloudError code needs its row,
    // or the client takes its own mistake for a failure of the host.
    return statuses.value(code, 500);
}

// Anything but a usable "Bearer " header counts as no sign-in and not as an error; operations that
// need an account refuse the request later. The prefix is matched with its case, and mid(7) skips
// its seven characters.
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
    // An empty state is taken as no answer from a server at all. Class 08 is a connection
    // exception, and 57P covers a server shutting down (57P01) or starting up (57P03). The third
    // character matters: 57014, a cancelled query, is no lost connection.
    return e.sqlState().isEmpty() || e.sqlState().startsWith("08") || e.sqlState().startsWith("57P");
}

// As many connections as the descriptors allow, keeping some for the
// database, the files and the process itself.
int connectionCapacity()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return CloudHostListener::kDefaultMaxConnections;
    // A limit of 1024 descriptors leaves 896 for connections, capped at the default maximum. A
    // limit of 100 would give -28 and is raised to 16. std::clamp() needs that maximum to be 16 or
    // more.
    return int(std::clamp<qint64>(qint64(limit.rlim_cur) - 128, 16, CloudHostListener::kDefaultMaxConnections));
}

// Never fails: a key that is absent or holds no array gives an empty list, and entries that are
// not strings are skipped. A mistake in the config thus names nobody, and the host still starts.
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

// Needs a list of strings only, as hostStringList() gives it; get<std::string>() throws on
// anything else.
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
    // `timedOut` is the caller's variable. It must outlive the wait and start out false, since
    // this class only ever sets it to true.
    HostConnectionWait(Http1Connection *connection, int timeoutMs, bool *timedOut)
        : m_connection(connection), m_timeoutMs(timeoutMs), m_timedOut(timedOut)
    {
    }
    // Moved only before it waits (GCC's coroutines take the awaiter by value).
    HostConnectionWait(HostConnectionWait &&other) noexcept
        : m_connection(other.m_connection), m_timeoutMs(other.m_timeoutMs), m_timedOut(other.m_timedOut)
    {
    }
    // Once waiting, the signal handlers hold `this`, so the object may no longer change its
    // address.
    HostConnectionWait(const HostConnectionWait &) = delete;
    HostConnectionWait &operator=(const HostConnectionWait &) = delete;
    HostConnectionWait &operator=(HostConnectionWait &&) = delete;
    ~HostConnectionWait()
    {
        cut();
        // The destructor can run inside the timer's own timeout signal, when the resumed coroutine
        // drops this object. Deleting the timer directly would destroy the sender in the middle of
        // its signal.
        if (m_timer) m_timer->deleteLater();
    }
    // Without a connection no signal could ever resume the coroutine, so it does not suspend at
    // all.
    bool await_ready() const noexcept { return m_connection.isNull(); }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // All links are cut before resuming, because a second signal (gone, then destroyed) would
        // resume a coroutine that has already moved on. Nothing may follow resume(): the coroutine
        // may have destroyed this object by then.
        const auto resume = [this, awaiting] {
            cut();
            awaiting.resume();
        };
        Http1Connection *connection = m_connection.data();
        // When `destroyed` is emitted, QPointers to the object are already null, so the resumed
        // coroutine finds the connection gone by its usual test.
        m_links = {QObject::connect(connection, &Http1Connection::drained, connection, resume, Qt::DirectConnection),
                   QObject::connect(connection, &Http1Connection::gone, connection, resume, Qt::DirectConnection),
                   QObject::connect(connection, &QObject::destroyed, connection, resume, Qt::DirectConnection)};
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        // The flag is set before resuming, as the coroutine runs on inside that call and reads it
        // right away.
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, resume] {
            *m_timedOut = true;
            resume();
        });
        m_timer->start(m_timeoutMs);
    }
    void await_resume() const noexcept {}

private:
    // Runs twice in a normal wait, from the handler and from the destructor; the second time it
    // finds no links left.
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

CloudHostServer::CloudHostServer(Config config, QObject *parent) : QObject(parent), m_config(std::move(config)) {}

CloudHostServer::~CloudHostServer()
{
    // Requests still under way see this and answer no more.
    m_stopping = true;
    // Each part is tested because start() may have thrown before making it. Closing the
    // connections can resume a waiting handle() inside the call, so the flag above has to be set
    // by then.
    if (m_auth) m_auth->stop();
    if (m_mail) m_mail->stop();
    if (m_listener) m_listener->close();
    if (m_server) m_server->closeAll();
    // Before the workers they use.
    delete m_live;
    // liveWatchCount() and peakQueuedBytes() test this pointer, so it must not keep the deleted
    // hub's address.
    m_live = nullptr;
    // Must go while m_objects still exists, because jobs use it through `this`; the members are
    // destroyed only after this body.
    m_workers.reset();
}

void CloudHostServer::applyAdminConfig(const json &config)
{
    // Filtered again, though start() passes a cleaned config: hostQStringList() would throw on an
    // entry that is no string.
    AppAdminConfig::setAdminAccountIds(hostQStringList(hostStringList(config, "admins")));
    AppAdminConfig::setModeratorAccountIds(hostQStringList(hostStringList(config, "moderators")));
    AppAdminConfig::setChangelogPublisherIds(hostQStringList(hostStringList(config, "changelogPublishers")));
}

void CloudHostServer::start()
{
    {
        // The schema is brought up to date on a connection of its own, closed at the end of this
        // block. It comes before the workers, so no job meets the old tables.
        PgConnection setup(m_config.conninfo);
        CloudHostStore(setup).migrate();
    }
    m_workers = std::make_unique<CloudHostWorkers>(m_config.conninfo, m_config.workers);
    m_auth = new CloudHostAuth(*m_workers, this);
    m_objects = std::make_unique<CloudHostObjects>(m_config.filesFolder, m_config.storageQuotaBytes);
    m_live =
        new CloudLiveHub(m_config.conninfo, *m_workers, kMaxJsonBodyBytes, m_config.maxAnswerBytes,
                         m_config.liveQueueBytes > 0 ? m_config.liveQueueBytes : CloudLiveHub::kMaxQueuedBytes, this);
    // Only the three lists are published, whatever else the file holds, and
    // whether the host sends mail.
    m_config.adminConfig = json{{"admins", hostStringList(m_config.adminConfig, "admins")},
                                {"moderators", hostStringList(m_config.adminConfig, "moderators")},
                                {"changelogPublishers", hostStringList(m_config.adminConfig, "changelogPublishers")},
                                {"sendsEmail", m_config.mail.has_value()}};
    // The object just built also replaced the config that GET /v1/config hands out, and that needs
    // no sign-in. Whatever is added to it becomes public.
    applyAdminConfig(m_config.adminConfig);
    m_listener = new CloudHostListener(
        m_config.tls, m_config.maxConnections > 0 ? m_config.maxConnections : connectionCapacity(), this);
    // As with the other limits here, 0 means not set and leaves the default in force.
    if (m_config.handshakeStepMs > 0) m_listener->setHandshakeStepMs(m_config.handshakeStepMs);
    m_listener->configure(m_config.door);
    if (!m_listener->listen(m_config.address, m_config.port))
        throw std::runtime_error("cannot listen: " + m_listener->errorString().toStdString());
    // Sockets arrive from the event loop, thus after start() has returned and m_door and m_server
    // are made.
    connect(m_listener, &CloudHostListener::secured, this, [this](QSslSocket *socket) { sortConnection(socket); });
    // Built after listen() because a configured port of 0 lets the system choose one, and port()
    // knows it only once the listener is bound.
    const QString publicUrl = !m_config.publicUrl.isEmpty()
                                  ? m_config.publicUrl
                                  : QStringLiteral("https://%1:%2").arg(m_config.address.toString()).arg(port());
    m_mail = new CloudHostAccountMail(*m_workers, m_config.mail, publicUrl, this);
    m_door = new CloudHostDoor;
    // The task handle() returns is dropped here. A QCoro task starts at once and runs to its end
    // without its task object, so handle() has to watch for itself whether the server and the
    // connection still exist.
    m_server = new Http1Server(
        m_door, [this](Http1Connection *connection) { handle(connection); }, this);
    // After a burst of connections the heap keeps what they freed: it goes
    // back to the system once much of it lies unused.
    auto *trim = new QTimer(this);
    connect(trim, &QTimer::timeout, this, [] {
        const struct mallinfo2 heap = ::mallinfo2();
        // fordblks is the memory malloc holds but nobody uses. Below the threshold it is kept for
        // the next requests.
        if (heap.fordblks > std::size_t(kTrimFreeBytes)) ::malloc_trim(0);
    });
    trim->start(kTrimEveryMs);
    // Uploads left half done, and throttle counts that ran out, are dropped
    // now and then (and once at start).
    auto *sweep = new QTimer(this);
    const auto sweepNow = [this] {
        m_objects->sweepStaleUploads(*m_workers);
        m_auth->sweep();
    };
    connect(sweep, &QTimer::timeout, this, sweepNow);
    // Uploads turn stale after 24 hours and the sweep runs hourly, so one that stopped is normally
    // gone within about 25 hours.
    sweep->start(3600 * 1000);
    QTimer::singleShot(0, this, sweepNow);
}

// Answers 0 before start(), as port() and liveWatchCount() do.
int CloudHostServer::openConnections() const
{
    return m_listener ? m_listener->openConnections() : 0;
}

qint64 CloudHostServer::peakQueuedBytes() const
{
    // The larger of the two peaks, not their sum: HTTP answers and live queues are measured apart.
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
    // peek() leaves the bytes in the socket, so whoever takes it over reads the request from its
    // first byte.
    const QByteArray start = socket->peek(Http1Connection::kMaxHeadBytes);
    const qsizetype compared = std::min(start.size(), livePrefix.size());
    // Only as much as has arrived is compared. "GE" still fits the prefix and waits for more,
    // "POST" differs in its first letter and goes on at once. A socket that has sent nothing fits
    // too, and waits under the deadline below.
    const bool maybeLive = start.left(compared) == livePrefix.left(compared);
    const bool headComplete = start.contains("\r\n\r\n");
    if (maybeLive && !headComplete && start.size() < Http1Connection::kMaxHeadBytes) {
        // This method runs again for each batch of bytes; the property keeps the links and the
        // timer from being set up a second time.
        if (!socket->property("parvelSorting").toBool()) {
            socket->setProperty("parvelSorting", true);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { sortConnection(socket); });
            // Until it is handed on, the socket has no other owner, so it is deleted here when the
            // client leaves.
            connect(socket, &QTcpSocket::disconnected, this, [socket] { socket->deleteLater(); });
            auto *deadline = new QTimer(socket);
            deadline->setObjectName(QStringLiteral("parvelSortDeadline"));
            deadline->setSingleShot(true);
            connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
            // Started once and not renewed by further bytes, so a head sent drop by drop does not
            // put the end off.
            deadline->start(Http1Connection::kIdleTimeoutMs);
        }
        return;
    }
    // Takes off both links made above. Left in place, they would sort the socket again on new data
    // and delete it under its next owner.
    socket->disconnect(this);
    // The timer's link has the socket as its receiver, so the line above does not reach it; still
    // running, it would abort a connection already in use. For a socket that never waited there is
    // no timer, and deleting null does nothing.
    delete socket->findChild<QTimer *>(QStringLiteral("parvelSortDeadline"));
    // A complete request for the live path that is no upgrade, or a head too long to wait for,
    // goes to the HTTP layer and gets its answer there.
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

// The connection can be deleted during any wait. The QPointer is taken by value so that it lives
// in the coroutine's own frame, and it is tested again before each use that follows a wait.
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
        // Progress counts, not speed: if 1000 bytes were pending and 900 are left at the timeout,
        // the loop waits again; if it is still 1000, the connection is cut.
        if (connection && timedOut && connection->pendingBytes() >= before) connection->abort();
    }
    if (!connection) co_return;
    if (connection->isGone()) {
        connection->requestDone();
        co_return;
    }
    // Copied out before the next wait, since the head goes with the connection if that is deleted
    // meanwhile.
    const QByteArray method = connection->head().method;
    const QString path = connection->head().path;
    const std::optional<QString> token = bearerToken(connection->head().header("authorization"));
    const QString peer = connection->peerAddress().toString();
    const bool upload = method == "POST" && path == u"/v1/files/upload";
    const QPointer<CloudHostServer> self(this);
    // Only a piece of an upload may be as large as kMaxChunkBytes; other bodies have the JSON
    // limit.
    const Http1Connection::Body body = co_await connection->readBody(upload ? kMaxChunkBytes : kMaxJsonBodyBytes);
    // `self` has to be tested before m_stopping, which is a member and cannot be read once the
    // server is gone.
    if (!connection || !self || m_stopping) co_return;
    int status = 200;
    json answer;
    // An answer takes one of four forms, tried below in the order raw, html, jsonText, answer.
    // Each catch therefore clears the first three, or a failure could go out as something else
    // than its JSON error.
    std::optional<QByteArray> raw;
    std::optional<QByteArray> jsonText;
    std::optional<QByteArray> html;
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
                            .peer = peer,
                            .json = json::object()};
        const bool page = CloudHostAccountMail::isPagePath(path);
        // Upload pieces, account pages and download links keep their bodies as raw bytes. An empty
        // body leaves the empty object set above, so later lookups find nothing instead of
        // failing.
        if (!upload && !page && !(method == "GET" && path.startsWith(u"/v1/files/get/")) && !body.bytes.isEmpty()) {
            // Nesting is capped while parsing.
            request.json = JsonInput::parse<json>(body.bytes.toStdString(), false);
            if (!request.json.is_object())
                throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("The body is not a JSON object."));
        }
        HostReply reply;
        if (method == "POST" &&
            (path == u"/v1/auth/signin" || path == u"/v1/auth/signup" || path == u"/v1/auth/reauthenticate")) {
            // These wait for a key derivation between their database steps.
            QCoro::Task<json> pending = m_auth->passwordRoute(path, token, request.json, peer);
            reply.answer = co_await std::move(pending);
        } else if (method == "POST" && path == u"/v1/auth/reset") {
            // These wait for the mail server.
            QCoro::Task<json> pending = m_mail->sendReset(request.json, peer);
            reply.answer = co_await std::move(pending);
        } else if (method == "POST" && path == u"/v1/auth/verify") {
            QCoro::Task<json> pending = m_mail->sendVerification(token, peer);
            reply.answer = co_await std::move(pending);
        } else if (page) {
            QCoro::Task<CloudHostAccountMail::Page> pending = m_mail->page(
                method, path, connection->head().query, connection->head().header("content-type"), body.bytes);
            const CloudHostAccountMail::Page shown = co_await std::move(pending);
            status = shown.status;
            reply.html = shown.html;
        } else {
            // Jobs take turns by whom they serve.
            const QString key = token ? QStringLiteral("token:") + *token
                                      : QStringLiteral("peer:") + CloudHostListener::peerKey(QHostAddress(peer));
            // The request is captured by value because the job runs on a worker, apart from this
            // coroutine's frame. The prefixes in the key keep a token from sharing a turn with an
            // address that reads the same.
            const std::function<HostReply(CloudHostStore &)> job = [this, request](CloudHostStore &store) {
                return serve(store, request);
            };
            QCoro::Task<HostReply> pending = m_workers->run(job, key);
            // What serve() throws on the worker comes out of this wait, so the catch blocks below
            // handle worker jobs and the password and mail routes alike.
            reply = co_await std::move(pending);
        }
        if (!self || m_stopping) co_return;
        // A token that ended ends its live watches at once (all of the
        // account's, signed out everywhere).
        if (token && method == "POST" && (path == u"/v1/auth/signout" || path == u"/v1/auth/refresh")) {
            // Reached only when the job succeeded, so the token is already revoked in the store
            // when its watches end. A refresh counts too, because it replaces the old token.
            m_live->endToken(*token);
            if (reply.signedOutEverywhere) m_live->endAccount(*reply.signedOutEverywhere);
        }
        answer = std::move(reply.answer);
        raw = std::move(reply.raw);
        jsonText = std::move(reply.jsonText);
        html = std::move(reply.html);
    } catch (const CloudError &e) {
        status = hostStatusOf(e.code());
        raw.reset();
        jsonText.reset();
        html.reset();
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
        html.reset();
        answer = {{"code", badValue ? "invalid-argument"
                           : gone   ? "unavailable"
                                    : "internal"},
                  {"message", badValue ? "The value cannot be stored."
                              : gone   ? "The store is unavailable. Try again."
                                       : "The store failed."}};
        // A value the database refused is the caller's mistake and says nothing about the host's
        // health, so it is not logged.
        if (!badValue) noteDatabaseFailure(e.sqlState());
    } catch (const std::exception &) {
        // The exception's own text is not sent on; the client gets a fixed message.
        status = 500;
        raw.reset();
        jsonText.reset();
        html.reset();
        answer = {{"code", "internal"}, {"message", "The request failed."}};
    }
    if (!connection || !self || m_stopping) co_return;
    if (raw) {
        // The status is fixed at 200 here and for jsonText, since both are set only on success. A
        // page brings its own status.
        connection->respond(200, {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}}, *raw);
    } else if (html) {
        // A page of ours only: no script, nothing from elsewhere, no framing,
        // and the link's token goes to no other site.
        connection->respond(status,
                            {{"Content-Type", "text/html; charset=utf-8"},
                             {"Cache-Control", "no-store"},
                             {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                                         "form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
                             {"Referrer-Policy", "no-referrer"},
                             {"X-Content-Type-Options", "nosniff"}},
                            *html);
    } else if (jsonText) {
        connection->respond(200, {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                            *jsonText);
    } else {
        connection->respond(status,
                            {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}},
                            QByteArray::fromStdString(answer.dump()));
    }
    // Measured right after the answer is queued, when the connection holds the most of it.
    m_peakQueuedBytes = std::max(m_peakQueuedBytes, connection->pendingBytes());
    connection->requestDone();
}

void CloudHostServer::noteDatabaseFailure(const QByteArray &sqlState)
{
    // A database that is down fails every request: one line now and then,
    // with how many went unsaid, instead of a line per request.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A last time of 0 means nothing was logged yet, so the first failure is written at once.
    if (m_lastFailureLogMs != 0 && now - m_lastFailureLogMs < kFailureLogEveryMs) {
        ++m_unloggedFailures;
        return;
    }
    QString line = QStringLiteral("cloud host: database failure ") + QString::fromLatin1(sqlState);
    // If 40 failures fell into the quiet time after a line, the next one logged says "(and 40 more
    // since the last line)", and the count starts again at 0.
    if (m_unloggedFailures > 0) line += QStringLiteral(" (and %1 more since the last line)").arg(m_unloggedFailures);
    qWarning().noquote() << line;
    m_lastFailureLogMs = now;
    m_unloggedFailures = 0;
}

// Runs on a worker with that worker's store, so it must keep away from the connection and from
// state the event loop changes. It works from its copy of the request, returns a reply or throws.
CloudHostServer::HostReply CloudHostServer::serve(CloudHostStore &store, const HostRequest &request)
{
    HostReply reply;
    const QString &path = request.path;
    // Comes before the token is looked at, so an expired sign-in sent along does not spoil a link.
    // mid(14) drops the 14 characters of the prefix.
    if (request.method == "GET" && path.startsWith(u"/v1/files/get/")) {
        // A download link: the random token is the permission.
        reply.raw = m_objects->downloadByLink(store, path.mid(14));
        return reply;
    }
    std::optional<QString> uid;
    // A token that is sent but not known is refused even where no sign-in is needed. The client
    // learns that it ended, instead of being served as a stranger.
    if (request.token) {
        uid = store.uidForToken(*request.token);
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
    }
    if (request.method == "POST" && path == u"/v1/files/upload") {
        if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
        reply.answer = m_objects->uploadPiece(store, uid, request.head, request.bytes);
        return reply;
    }
    // No sign-in is asked for here: `uid` may be empty, and the file rules decide what such a
    // caller may read.
    if (request.method == "POST" && path == u"/v1/files/download") {
        reply.raw = m_objects->download(store, uid, request.json);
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
        // Empty when the page held everything; then no "next" is written at all.
        const std::string next = page.next ? CloudWire::documentToJson(*page.next).dump() : std::string();
        QByteArray text;
        // The text around the two parts takes 22 characters at most, so 32 spare bytes save a
        // second allocation. The result reads {"documents":...,"next":...}, which is valid only
        // because page.documents is already JSON text.
        text.reserve(qsizetype(page.documents.size() + next.size()) + 32);
        text.append("{\"documents\":").append(page.documents.data(), qsizetype(page.documents.size()));
        if (page.next) text.append(",\"next\":").append(next.data(), qsizetype(next.size()));
        text.append('}');
        reply.jsonText = std::move(text);
        return reply;
    }
    // Runs first, so signedOutEverywhere is set only after the tokens were revoked; if that
    // throws, the live watches stay.
    reply.answer = route(store, request, uid);
    const auto everywhere = request.json.find("everywhere");
    // Must accept exactly what route() accepts as "everywhere". If the two differed, the tokens
    // would end while the account's live watches on other devices went on.
    if (request.method == "POST" && path == u"/v1/auth/signout" && everywhere != request.json.end() &&
        everywhere->is_boolean() && everywhere->get<bool>())
        reply.signedOutEverywhere = uid;
    return reply;
}

json CloudHostServer::route(CloudHostStore &store, const HostRequest &request, const std::optional<QString> &uid)
{
    const QByteArray &method = request.method;
    const QString &path = request.path;
    const json &body = request.json;
    // Stands before the method test because it is the one GET answered here.
    if (method == "GET" && path == u"/v1/config") return json(m_config.adminConfig);
    if (method != "POST") throw CloudError(QStringLiteral("not-found"), QStringLiteral("No such operation."));

    // Stands before the sign-in test, as a new guest has no token yet.
    if (path == u"/v1/auth/anonymous") return CloudHostAuth::newGuest(store, request.peer);

    // From here on both `*uid` and `*request.token` may be read without a test, since serve() sets
    // a uid only from a token.
    if (!uid) throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
    if (path == u"/v1/auth/refresh") {
        // A refreshed token keeps its sign-in's age: an account with a
        // password signs in again after kSessionMaxAgeMs. (A guest has no
        // other way back to its data, so its sign-in does not age.)
        const std::optional<qint64> started = store.tokenStartedAt(*request.token);
        const std::optional<CloudHostStore::AccountInfo> account = store.account(*uid);
        // A token without a known start counts as expired, because its age could not be carried
        // over. A start in the past is compared with the limit only for accounts with an e-mail
        // address.
        if (!started ||
            (account && account->email && QDateTime::currentMSecsSinceEpoch() - *started > m_config.sessionMaxAgeMs)) {
            store.revokeToken(*request.token);
            throw CloudError(QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
        }
        // The new token is made before the old one is revoked, so a failure here leaves the client
        // with one that works. Passing `started` on keeps the age: signed in on day 1 and
        // refreshed on day 20, the sign-in still counts from day 1.
        json out = CloudHostAuth::session(store, *uid, started);
        store.revokeToken(*request.token);
        return out;
    }
    if (path == u"/v1/auth/signout") {
        // Everywhere: every token of the account ends, on every device.
        const auto everywhere = body.find("everywhere");
        // Only a JSON true ends all tokens; 1 or "true" signs out just this one.
        if (everywhere != body.end() && everywhere->is_boolean() && everywhere->get<bool>()) {
            store.revokeAllTokens(*uid);
        } else {
            store.revokeToken(*request.token);
        }
        return json::object();
    }
    if (path == u"/v1/files/url") return m_objects->link(store, uid, body);
    if (path == u"/v1/files/delete") return m_objects->remove(store, uid, body);
    if (path == u"/v1/docs/get") {
        // Sent for a missing document as well, and stays 0 unless store.get() sets it.
        qint64 version = 0;
        const std::optional<CloudDocument> document =
            store.get(uid, requiredHostText(body, "collection"), requiredHostText(body, "id"), &version);
        json out = {{"exists", document.has_value()}, {"version", version}};
        if (document) out["data"] = document->data;
        return out;
    }
    if (path == u"/v1/docs/commit") {
        const auto writes = body.find("writes");
        const auto reads = body.find("reads");
        // "writes" must be there and be an array; "reads" may be left out, but when given it must
        // be an array too.
        if (writes == body.end() || !writes->is_array() || (reads != body.end() && !reads->is_array()))
            throw CloudError(QStringLiteral("invalid-argument"), QStringLiteral("no writes"));
        QList<CloudBatchWrite> parsedWrites;
        // Everything is parsed before commit() is called, so one malformed write or read fails the
        // request with nothing stored.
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
    // Only a signed-in caller gets this far; without a sign-in an unknown POST path answers
    // "unauthenticated".
    throw CloudError(QStringLiteral("not-found"), QStringLiteral("No such operation."));
}
