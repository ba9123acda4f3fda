/*
 * Keeps clients' queries live over WebSockets: a client sends "watch", gets the result in pages,
 * and gets it anew when a PostgreSQL notification names the query's collection. A message or
 * notification leads to schedule(), which puts the watch in its socket's due list; kick() starts
 * runPage() when the socket is idle and has sent what it held, and the page is read on a worker.
 * The hub's state belongs to the event loop, but a send, a refusal or a co_await may end a watch
 * or socket, so code looks both up again afterwards. Sign-outs and expiry end watches through
 * refuse().
 */
#include "CloudLiveHub.h"

#include "CloudHostStore.h"
#include "CloudHostWorkers.h"
#include "PgConnection.h"

#include "services/cloud/CloudWire.h"
#include "services/httpserver/ConnectionPlace.h"
#include "utils/JsonInput.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtConcurrent/QtConcurrentRun>

#include <libpq-fe.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <limits>

using json = nlohmann::ordered_json;

CloudLiveHub::CloudLiveHub(const QString &conninfo, CloudHostWorkers &workers, qint64 maxMessageBytes,
                           qint64 maxAnswerBytes, qint64 maxQueuedBytes, QObject *parent)
    : QObject(parent), m_conninfo(conninfo), m_workers(workers), m_maxMessageBytes(maxMessageBytes),
      m_maxAnswerBytes(maxAnswerBytes), m_maxQueuedBytes(maxQueuedBytes),
      m_listen(std::make_shared<PgConnection>(conninfo))
{
    // Listens before anything is read for a client, so a change made after a watch's first read is
    // notified.
    m_listen->execScript("LISTEN cloud_changes; LISTEN cloud_sign_outs");
    m_notifier = new QSocketNotifier(qintptr(m_listen->socket()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CloudLiveHub::_onNotified);
    // TLS ends at the host's own server; the WebSocket runs inside it.
    m_server = new QWebSocketServer(QStringLiteral("parvel-cloud"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &CloudLiveHub::_onNewSocket);
    // One timer serves the watches of every socket: armExpiry() sets it to the nearest expiry, and
    // expireWatches() sets it again.
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &CloudLiveHub::expireWatches);
}

CloudLiveHub::~CloudLiveHub()
{
    *m_alive = false;
    // The keys are copied and the map emptied first, so a handler that still runs during the
    // teardown finds no state to work on. The flag behind m_alive tells a suspended reconnect()
    // not to touch the hub again.
    const QList<QWebSocket *> sockets = m_sockets.keys();
    m_sockets.clear();
    for (QWebSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

// Decides from the raw request head whether the connection belongs to the live channel. The path
// must match exactly, so one with a query string is not taken, and the Upgrade value must be
// "websocket" alone, in any case. A head without a complete first line gives false.
bool CloudLiveHub::isLiveUpgrade(const QByteArray &head)
{
    const qsizetype lineEnd = head.indexOf("\r\n");
    if (lineEnd < 0) return false;
    const QList<QByteArray> requestLine = head.left(lineEnd).split(' ');
    if (requestLine.size() != 3 || requestLine.at(0) != "GET" || requestLine.at(1) != kPath) return false;
    // Splitting at the line feed leaves a carriage return on each line; trimmed() takes it off the
    // value before the comparison.
    for (const QByteArray &line : head.mid(lineEnd + 2).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        if (line.left(colon).trimmed().toLower() == "upgrade" && line.mid(colon + 1).trimmed().toLower() == "websocket")
            return true;
    }
    return false;
}

void CloudLiveHub::takeConnection(QTcpSocket *socket)
{
    // A result's last partial segment must not wait for the client's delayed
    // acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Its head is in: from now on the live channel's own rules hold.
    if (ConnectionPlace *place = ConnectionPlace::of(socket)) place->headDone();
    m_upgrading.removeAll(nullptr);
    // Remembered before the handshake begins, because _onNewSocket() looks here for the TCP
    // connection under the new WebSocket. Entries whose socket has since been deleted have turned
    // null and are dropped just above.
    m_upgrading.append(socket);
    m_server->handleConnection(socket);
}

int CloudLiveHub::watchCount() const
{
    int count = 0;
    for (const Socket &socket : m_sockets)
        count += int(socket.watches.size());
    return count;
}

int CloudLiveHub::watchesOfToken(const QString &token) const
{
    return m_tokenWatches.value(token);
}

// Sets up the state, the limits and the signals of each WebSocket whose handshake is done. The
// handlers look the socket up in m_sockets, so one that runs after closeSocket() finds nothing and
// returns.
void CloudLiveHub::_onNewSocket()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(quint64(m_maxMessageBytes));
        // A frame is read whole before its message is measured: one frame
        // that declares gigabytes would be buffered byte for byte.
        socket->setMaxAllowedIncomingFrameSize(quint64(m_maxMessageBytes));
        Socket state;
        // The connection it came on, to see what it has not sent yet.
        for (const QPointer<QTcpSocket> &candidate : std::as_const(m_upgrading)) {
            // QWebSocket does not give out its TCP socket, so the two are paired by the peer's
            // address and port. Without a match, transport stays null and the WebSocket's own byte
            // counts are used instead.
            if (candidate && candidate->peerPort() == socket->peerPort() &&
                candidate->peerAddress() == socket->peerAddress()) {
                state.transport = candidate;
                m_upgrading.removeAll(candidate);
                break;
            }
        }
        // The timer and the close-grace timer below belong to the socket, so neither can fire for
        // a socket that has been deleted.
        state.stalled = new QTimer(socket);
        state.stalled->setSingleShot(true);
        connect(state.stalled, &QTimer::timeout, this, [this, socket] { closeSocket(socket, "stopped reading"); });
        // Under TLS, progress means encrypted bytes leaving for the network; plain bytes may have
        // moved no further than the encryption buffer.
        if (auto *tls = qobject_cast<QSslSocket *>(state.transport.data())) {
            connect(tls, &QSslSocket::encryptedBytesWritten, this, [this, socket] { _onWritten(socket); });
        } else if (state.transport) {
            connect(state.transport, &QTcpSocket::bytesWritten, this, [this, socket] { _onWritten(socket); });
        } else {
            connect(socket, &QWebSocket::bytesWritten, this, [this, socket] { _onWritten(socket); });
        }
        m_sockets.insert(socket, state);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { _onMessage(socket, text); });
        // A null reason means an ordinary end: closeSocket() then neither warns nor aborts.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { closeSocket(socket, nullptr); });
        // A close begun by either side (a protocol error, a frame over the
        // cap, the client's own) ends the connection even when it cannot
        // complete (a peer that reads nothing keeps the close frame, and the
        // socket, waiting), so its place is given back.
        connect(socket, &QWebSocket::stateChanged, socket,
                [socket, transport = state.transport](QAbstractSocket::SocketState now) {
                    if (now != QAbstractSocket::ClosingState) return;
                    // Closing, it holds no request: its place may make room meanwhile.
                    if (ConnectionPlace *place = ConnectionPlace::of(transport.data())) place->ending();
                    QTimer::singleShot(kCloseGraceMs, socket, [socket] { socket->abort(); });
                });
    }
}

// Tells how much the client has still to take. Under TLS both buffers count, since data waits
// first as plain and then as encrypted bytes: 300 plain and 500 encrypted bytes give 800. The
// limit on queued bytes, the stall clock and the start of the next page rest on this number.
qint64 CloudLiveHub::queuedBytes(QWebSocket *socket) const
{
    const auto state = m_sockets.constFind(socket);
    QTcpSocket *transport = state != m_sockets.cend() ? state->transport.data() : nullptr;
    if (!transport) return socket->bytesToWrite();
    const auto *tls = qobject_cast<const QSslSocket *>(transport);
    return transport->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

// Runs whenever bytes have left. It restarts the stall clock while some remain, so a slow client
// that keeps reading is not cut off, and it is what starts the next page after kick() held it back
// for a full socket.
void CloudLiveHub::_onWritten(QWebSocket *socket)
{
    const auto state = m_sockets.constFind(socket);
    if (state == m_sockets.cend()) return;
    // Moving: the clock starts again; all out: no clock, and the next page
    // may be read.
    if (queuedBytes(socket) == 0) {
        state->stalled->stop();
        kick(socket);
    } else {
        state->stalled->start(kStalledMs);
    }
}

// Gives false when the socket is unknown or was just closed for being too far behind; its state is
// gone then, and the caller must not go on with it. With a cap of 1000 bytes, 900 queued and a
// message of 200 close the socket, while a message of 100 still fits.
bool CloudLiveHub::sendResult(QWebSocket *socket, const QByteArray &message)
{
    const auto state = m_sockets.constFind(socket);
    if (state == m_sockets.cend()) return false;
    // A client that does not read its results is not buffered for without
    // end (pages wait for the socket to empty, so only refusals add up).
    if (queuedBytes(socket) + message.size() > m_maxQueuedBytes) {
        closeSocket(socket, "too far behind");
        return false;
    }
    socket->sendBinaryMessage(message);
    noteQueued(socket);
    return true;
}

void CloudLiveHub::noteQueued(QWebSocket *socket)
{
    const auto state = m_sockets.constFind(socket);
    if (state == m_sockets.cend()) return;
    const qint64 queued = queuedBytes(socket);
    m_peakQueuedBytes = std::max(m_peakQueuedBytes, queued);
    // A clock already running is left alone. Restarting it with each send would let a client that
    // reads nothing stay for as long as new messages are queued for it.
    if (queued > 0 && !state->stalled->isActive()) state->stalled->start(kStalledMs);
}

// Ends a socket once; a second call finds no state and returns, which matters because aborting can
// itself raise signals. With a reason the connection is cut and its unsent data dropped.
void CloudLiveHub::closeSocket(QWebSocket *socket, const char *why)
{
    const auto state = m_sockets.find(socket);
    if (state == m_sockets.end()) return;
    // The socket's watches give back their places in the per-token count before the state goes, or
    // the token would stay charged for them.
    for (auto watch = state->watches.cbegin(); watch != state->watches.cend(); ++watch) {
        const auto count = m_tokenWatches.find(watch->token);
        if (count != m_tokenWatches.end() && --count.value() <= 0) m_tokenWatches.erase(count);
    }
    m_sockets.erase(state);
    socket->disconnect(this);
    if (why) {
        qWarning().noquote() << QStringLiteral("cloud host: a live client was cut off (%1)").arg(QLatin1String(why));
        socket->abort();
    }
    // Deleted later, not here, because this often runs inside one of the socket's own signals.
    socket->deleteLater();
}

// Ends one watch and gives back its token's place; an unknown id is ignored. A page already on a
// worker is not stopped: pumping stays set, and runPage() finds the watch gone when it returns.
void CloudLiveHub::removeWatch(QWebSocket *socket, qint64 id)
{
    const auto state = m_sockets.find(socket);
    if (state == m_sockets.end()) return;
    const auto watch = state->watches.find(id);
    if (watch == state->watches.end()) return;
    const auto count = m_tokenWatches.find(watch->token);
    if (count != m_tokenWatches.end() && --count.value() <= 0) m_tokenWatches.erase(count);
    state->watches.erase(watch);
    state->due.removeAll(id);
}

// Ends whatever watch the id holds and tells the client why. It also works for an id that never
// had a watch, as with a malformed request. Refusals go out as text messages and results as binary
// ones. The socket may be closed on return, so callers look it up again before using its state.
void CloudLiveHub::refuse(QWebSocket *socket, qint64 id, const QString &code, const QString &message)
{
    removeWatch(socket, id);
    const json answer = {{"id", id}, {"code", code.toStdString()}, {"message", message.toStdString()}};
    const QByteArray text = QByteArray::fromStdString(answer.dump());
    // Refusals count against the same cap as results: a client that sends
    // bad messages without reading the answers is cut off, not buffered for.
    if (!m_sockets.contains(socket)) return;
    if (queuedBytes(socket) + text.size() > m_maxQueuedBytes) {
        closeSocket(socket, "too far behind");
        return;
    }
    socket->sendTextMessage(QString::fromUtf8(text));
    noteQueued(socket);
}

void CloudLiveHub::_onMessage(QWebSocket *socket, const QString &text)
{
    json message;
    try {
        message = JsonInput::parse<json>(text.toStdString(), false);
    } catch (const std::exception &) {
        // Text that does not parse becomes a null value, so it takes the same way out as a message
        // that is no object: without an id there is nothing to address a refusal to.
        message = json();
    }
    const auto id = message.is_object() ? message.find("id") : message.end();
    const auto op = message.is_object() ? message.find("op") : message.end();
    if (!message.is_object() || id == message.end() || !id->is_number_integer() || op == message.end() ||
        !op->is_string()) {
        // Nothing to answer to: the client is not speaking this protocol.
        socket->close(QWebSocketProtocol::CloseCodeProtocolError);
        return;
    }
    const qint64 watchId = id->get<qint64>();
    if (*op == "unwatch") {
        removeWatch(socket, watchId);
        return;
    }
    if (*op != "watch") {
        refuse(socket, watchId, QStringLiteral("invalid-argument"), QStringLiteral("No such operation."));
        return;
    }
    const auto token = message.find("token");
    const auto query = message.find("query");
    // A missing or null token passes here and is refused further down as "unauthenticated"; a
    // token of another type, such as a number, is a malformed watch.
    if ((token != message.end() && !token->is_string() && !token->is_null()) || query == message.end()) {
        refuse(socket, watchId, QStringLiteral("invalid-argument"), QStringLiteral("A malformed watch."));
        return;
    }
    CloudQuery parsed;
    try {
        parsed = CloudWire::queryFromJson(*query);
    } catch (const CloudError &e) {
        refuse(socket, watchId, e.code(), QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception &) {
        refuse(socket, watchId, QStringLiteral("invalid-argument"), QStringLiteral("A malformed query."));
        return;
    }
    // A watch under an id in use replaces it (a new sign-in, a new query).
    removeWatch(socket, watchId);
    const QString tokenText =
        token != message.end() && token->is_string() ? QString::fromStdString(token->get<std::string>()) : QString();
    // As over HTTP, every read needs a sign-in.
    if (tokenText.isEmpty() || tokenText.size() > 256) {
        refuse(socket, watchId, QStringLiteral("unauthenticated"), QStringLiteral("Sign in first."));
        return;
    }
    const auto state = m_sockets.constFind(socket);
    if (state == m_sockets.cend()) return;
    // Both limits apply: the first to this connection, the second to the token across this hub's
    // connections, so opening more sockets does not get round it.
    if (state->watches.size() >= kMaxWatchesPerSocket || watchesOfToken(tokenText) >= kMaxWatchesPerToken) {
        refuse(socket, watchId, QStringLiteral("resource-exhausted"), QStringLiteral("Too many live queries."));
        return;
    }
    watch(socket, watchId, tokenText, std::move(parsed));
}

// Registers a watch and asks for its first page. The id must be free, as _onMessage() sees to:
// inserting over a watch would leave its token's count too high.
void CloudLiveHub::watch(QWebSocket *socket, qint64 id, QString token, CloudQuery query)
{
    const auto state = m_sockets.find(socket);
    if (state == m_sockets.end()) return;
    // Counted before the token is moved into the watch below. The generation comes from one
    // counter for the whole hub, so a later watch under the same id can be told from this one.
    ++m_tokenWatches[token];
    state->watches.insert(id,
                          Watch{.token = std::move(token), .query = std::move(query), .generation = ++m_generation});
    schedule(socket, id);
}

// Asks for a fresh read of a watch, merging requests. While a result is under way, between its
// pages too, they just set a flag: five changes during a long result lead to one more read after
// its last page. Otherwise the id waits in the due list, once.
void CloudLiveHub::schedule(QWebSocket *socket, qint64 id)
{
    const auto state = m_sockets.find(socket);
    if (state == m_sockets.end()) return;
    const auto watch = state->watches.find(id);
    if (watch == state->watches.end()) return;
    if (watch->running || watch->cursor) {
        // The result under way may have been read before this change.
        watch->again = true;
    } else if (!state->due.contains(id)) {
        state->due.append(id);
    }
    kick(socket);
}

// Starts the next page if the socket has one due, none under way and nothing left to send. It can
// be called at any time; when it holds back, the end of the running page or _onWritten() calls it
// again. So a client gets pages no faster than it takes them, and one page per socket is in memory
// at a time.
void CloudLiveHub::kick(QWebSocket *socket)
{
    const auto state = m_sockets.find(socket);
    if (state == m_sockets.end() || state->pumping || state->due.isEmpty()) return;
    // The next page waits until the socket has sent all it holds.
    if (queuedBytes(socket) > 0) return;
    state->pumping = true;
    runPage(socket);
}

void CloudLiveHub::endToken(const QString &token)
{
    // Gathered first, because refuse() removes watches and may close sockets, which would upset a
    // loop over the same maps.
    QList<std::pair<QWebSocket *, qint64>> ended;
    for (auto socket = m_sockets.cbegin(); socket != m_sockets.cend(); ++socket) {
        for (auto watch = socket->watches.cbegin(); watch != socket->watches.cend(); ++watch) {
            if (watch->token == token) ended.append({socket.key(), watch.key()});
        }
    }
    for (const auto &[socket, id] : ended)
        refuse(socket, id, QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has ended."));
}

// Sign-out notifications carry digests, not tokens, so the tokens being watched are hashed and
// compared. The digests must be lower-case hex, as toHex() writes them. The matches are gathered
// first because endToken() changes m_tokenWatches.
void CloudLiveHub::endTokenDigests(const QSet<QString> &digests)
{
    QSet<QString> ended;
    for (auto count = m_tokenWatches.cbegin(); count != m_tokenWatches.cend(); ++count) {
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(count.key().toUtf8(), QCryptographicHash::Sha256).toHex());
        if (digests.contains(digest)) ended.insert(count.key());
    }
    for (const QString &token : std::as_const(ended))
        endToken(token);
}

// Ends the watches of one account, whichever token they use. A watch learns its uid from its
// pages, so it has one once its first page is back.
void CloudLiveHub::endAccount(const QString &uid)
{
    QList<std::pair<QWebSocket *, qint64>> ended;
    for (auto socket = m_sockets.cbegin(); socket != m_sockets.cend(); ++socket) {
        for (auto watch = socket->watches.cbegin(); watch != socket->watches.cend(); ++watch) {
            if (watch->uid == uid) ended.append({socket.key(), watch.key()});
        }
    }
    for (const auto &[socket, id] : ended)
        refuse(socket, id, QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has ended."));
}

void CloudLiveHub::expireWatches()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<std::pair<QWebSocket *, qint64>> ended;
    for (auto socket = m_sockets.cbegin(); socket != m_sockets.cend(); ++socket) {
        for (auto watch = socket->watches.cbegin(); watch != socket->watches.cend(); ++watch) {
            // An expiry of 0 means none is known, so such a watch is passed over here and in
            // armExpiry().
            if (watch->expiresAt != 0 && watch->expiresAt <= now) ended.append({socket.key(), watch.key()});
        }
    }
    for (const auto &[socket, id] : ended)
        refuse(socket, id, QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
    armExpiry();
}

// Sets the timer to the nearest expiry, or stops it when no watch has one. Needed whenever a
// watch's expiry changes; when a watch goes away the timer may fire early, finds nothing due and
// is set again.
void CloudLiveHub::armExpiry()
{
    qint64 next = 0;
    for (const Socket &socket : std::as_const(m_sockets)) {
        for (const Watch &watch : socket.watches) {
            if (watch.expiresAt != 0 && (next == 0 || watch.expiresAt < next)) next = watch.expiresAt;
        }
    }
    if (next == 0) {
        m_expiry.stop();
        return;
    }
    // An expiry already past gives 0 and fires at once. A far one is cut to 1073741823 ms, about
    // 12 days, since the timer takes an int; it then fires with nothing due and is armed for the
    // rest.
    const qint64 wait =
        std::clamp<qint64>(next - QDateTime::currentMSecsSinceEpoch(), 0, std::numeric_limits<int>::max() / 2);
    m_expiry.start(int(wait));
}

namespace
{
// One page of a watch read on a worker: the message, whose the watch is,
// until when its token holds and where the next page starts.
struct LiveRun {
    // Empty after the lookup means the token no longer holds; the job then returns without a page.
    std::optional<QString> uid{};
    qint64 expiresAt = 0;
    bool expired = false;
    QByteArray answer{};
    int count = 0;
    std::optional<CloudDocument> next{};
};
} // namespace

// Reads and sends one page of the socket's next due watch. kick() has set pumping, and each way
// out must clear it, unless the socket's state is gone, or the socket would never get another
// page. The guarded pointer turns null if the socket is deleted during the wait.
QCoro::Task<void> CloudLiveHub::runPage(QPointer<QWebSocket> socket)
{
    const QPointer<CloudLiveHub> self(this);
    auto state = m_sockets.find(socket);
    if (state == m_sockets.end()) co_return;
    qint64 id = 0;
    Watch *found = nullptr;
    // Ids whose watch has gone meanwhile are skipped, so one stale entry does not cost the socket
    // its turn.
    while (!found && !state->due.isEmpty()) {
        id = state->due.takeFirst();
        const auto watch = state->watches.find(id);
        if (watch != state->watches.end()) found = &*watch;
    }
    if (!found) {
        state->pumping = false;
        co_return;
    }
    found->running = true;
    // Copied out because found and state may be invalid after the wait; the generation later tells
    // whether the watch is still the same one.
    const quint64 generation = found->generation;
    const QString token = found->token;
    CloudQuery query = found->query;
    const bool continued = found->cursor.has_value();
    if (continued) {
        query.startAfter = found->cursor;
        // A limit covers the whole result, not a page: with a limit of 50 and 20 documents
        // delivered, the next page asks for 30.
        if (query.limit) query.limit = std::max(0, *query.limit - found->delivered);
    }
    const qint64 maxBytes = m_maxAnswerBytes;
    // The token is looked up again with every page: one trip to a worker
    // (and, where everyone may read, to the database). The documents' stored
    // text passes through unparsed; the answer goes out as UTF-8 in a binary
    // message (a text message would be converted to UTF-16 and back on each
    // side).
    const std::function<LiveRun(CloudHostStore &)> job = [token, query, id, continued,
                                                          maxBytes](CloudHostStore &store) {
        LiveRun run;
        CloudHostStore::QueryPage page = store.queryTextAs(token, query, maxBytes, &run.uid, &run.expiresAt);
        run.expired = !run.uid;
        if (run.expired) return run;
        run.count = page.count;
        run.next = std::move(page.next);
        run.answer.reserve(qsizetype(page.documents.size()) + 80);
        // Builds the envelope by hand around the documents' text. For id 7, a middle page starts
        // {"id":7,"continued":true,"more":true,"documents": while a result that fits one page has
        // neither flag. The client can join pages by them.
        run.answer.append("{\"id\":").append(QByteArray::number(id));
        if (continued) run.answer.append(",\"continued\":true");
        if (run.next) run.answer.append(",\"more\":true");
        run.answer.append(",\"documents\":").append(page.documents.data(), qsizetype(page.documents.size()));
        run.answer.append('}');
        return run;
    };
    std::optional<LiveRun> run;
    QString code;
    QString message;
    try {
        // The token is the key for the workers' turns, so one sign-in's many watches share its
        // part of the workers.
        QCoro::Task<LiveRun> pending = m_workers.run(job, QStringLiteral("token:") + token);
        run = co_await std::move(pending);
    } catch (const CloudError &e) {
        code = e.code();
        message = QString::fromUtf8(e.what());
    } catch (const std::exception &) {
        code = QStringLiteral("unavailable");
        message = QStringLiteral("The store failed.");
    }
    // The hub comes first: if it has gone, its members may not be touched at all, not even to look
    // up the socket.
    if (!self || !socket) co_return;
    state = m_sockets.find(socket);
    if (state == m_sockets.end()) co_return;
    // Frees the socket for its next page. If the message just sent is still queued, kick() holds
    // back and _onWritten() starts the page later.
    const auto done = [this, &socket] {
        const auto after = m_sockets.find(socket);
        if (after == m_sockets.end()) return;
        after->pumping = false;
        kick(socket);
    };
    auto watch = state->watches.find(id);
    // A watch replaced or ended meanwhile: its page goes nowhere.
    if (watch == state->watches.end() || watch->generation != generation) {
        done();
        co_return;
    }
    found = &*watch;
    found->running = false;
    if (run && run->expired) {
        // refuse() may close the socket; done() copes with that because it looks the state up
        // itself.
        refuse(socket, id, QStringLiteral("unauthenticated"), QStringLiteral("The sign-in has expired."));
        done();
        co_return;
    }
    if (!run) {
        refuse(socket, id, code, message);
        done();
        co_return;
    }
    found->uid = run->uid;
    if (found->expiresAt != run->expiresAt) {
        found->expiresAt = run->expiresAt;
        // Scans the watches of every socket, so it runs just when the expiry really changed, not
        // with each page.
        armExpiry();
    }
    if (run->next) {
        // The rest of this result comes first, before other watches' turns.
        found->cursor = std::move(run->next);
        found->delivered += run->count;
        // The change flag stays as it is until the last page, so a result is finished before it is
        // read again from the start.
        state->due.prepend(id);
    } else {
        found->cursor.reset();
        found->delivered = 0;
        // Something changed while this result was being read, so the watch goes to the back of the
        // list, behind the socket's other due watches.
        if (found->again) {
            found->again = false;
            if (!state->due.contains(id)) state->due.append(id);
        }
    }
    // Sending may let the socket's signals run (and close it): done() looks
    // the socket up again.
    if (!sendResult(socket, run->answer)) co_return;
    done();
}

// Turns the listener's notifications into work: sign-outs end watches, changes schedule them. The
// sets merge repeats, so a collection named ten times in one batch has its watches scheduled once.
void CloudLiveHub::_onNotified()
{
    const QList<std::pair<QString, QString>> notifications = m_listen->takeNotifications();
    // Notifications taken along with a lost connection are dropped; once reconnected, every watch
    // is read anew and its token looked up again.
    if (PQstatus(m_listen->handle()) != CONNECTION_OK) {
        listenerLost();
        return;
    }
    QSet<QString> changed;
    QSet<QString> endedTokens;
    for (const auto &[channel, payload] : notifications) {
        if (channel == QLatin1String(kChannel)) {
            changed.insert(payload);
        } else if (channel == QLatin1String(kSignOutChannel)) {
            // A sign-out on any host: "token:<its SHA-256>" or "account:<uid>".
            if (payload.startsWith(u"token:")) endedTokens.insert(payload.mid(6));
            if (payload.startsWith(u"account:")) endAccount(payload.mid(8));
        }
    }
    // Sign-outs go before changes, so no page is started for a watch that is about to end.
    if (!endedTokens.isEmpty()) endTokenDigests(endedTokens);
    if (changed.isEmpty()) return;
    // Gathered first, because schedule() may start a page at once, and a page that fails at once
    // ends its watch.
    QList<std::pair<QWebSocket *, qint64>> due;
    for (auto socket = m_sockets.cbegin(); socket != m_sockets.cend(); ++socket) {
        for (auto watch = socket->watches.cbegin(); watch != socket->watches.cend(); ++watch) {
            if (changed.contains(watch->query.collection)) due.append({socket.key(), watch.key()});
        }
    }
    for (const auto &[socket, id] : due)
        schedule(socket, id);
}

void CloudLiveHub::listenerLost()
{
    qWarning().noquote() << QStringLiteral("cloud host: the change listener lost the database; reconnecting");
    // The notifier watches the connection's socket, so it goes before the connection that owns
    // that socket.
    delete m_notifier;
    m_notifier = nullptr;
    m_listen.reset();
    // One reconnect loop at a time: a second would open a second listener.
    if (!m_reconnecting) reconnect();
}

// Tries until a listening connection is back or the hub is gone. It holds its own copy of the
// alive flag and looks at it after each wait, before touching a member, because the hub may be
// destroyed while it is suspended.
QCoro::Task<void> CloudLiveHub::reconnect()
{
    m_reconnecting = true;
    const std::shared_ptr<bool> alive = m_alive;
    const QString conninfo = m_conninfo;
    for (;;) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_reconnectMs));
        if (!*alive) co_return;
        // Opened off the event loop: a database that does not answer holds up
        // no client.
        QFuture<std::shared_ptr<PgConnection>> opening = QtConcurrent::run([conninfo] {
            try {
                auto connection = std::make_shared<PgConnection>(conninfo);
                connection->execScript("LISTEN cloud_changes; LISTEN cloud_sign_outs");
                return connection;
            } catch (const std::exception &) {
                return std::shared_ptr<PgConnection>();
            }
        });
        std::shared_ptr<PgConnection> opened = co_await opening;
        if (!*alive) co_return;
        if (opened) {
            m_listen = std::move(opened);
            break;
        }
        // The wait doubles with each failure up to the cap: 2000 ms becomes 4000 if the cap allows
        // it. Success below puts it back to the first value for the next loss.
        m_reconnectMs = std::min(m_reconnectMs * 2, kMaxReconnectMs);
    }
    m_reconnectMs = kFirstReconnectMs;
    m_reconnecting = false;
    // The new connection has a socket of its own, so it needs a new notifier.
    m_notifier = new QSocketNotifier(qintptr(m_listen->socket()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CloudLiveHub::_onNotified);
    qWarning().noquote() << QStringLiteral("cloud host: the change listener is back");
    // Changes made while nobody listened: every watch is read anew.
    QList<std::pair<QWebSocket *, qint64>> all;
    for (auto socket = m_sockets.cbegin(); socket != m_sockets.cend(); ++socket) {
        for (auto watch = socket->watches.cbegin(); watch != socket->watches.cend(); ++watch)
            all.append({socket.key(), watch.key()});
    }
    for (const auto &[socket, id] : all)
        schedule(socket, id);
}
