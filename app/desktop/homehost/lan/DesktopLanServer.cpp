/*
 * Runs the HTTPS server that phones on the local network talk to, and reports its state through
 * changed(). start() obtains the identity, binds the first port that accepts a listener and keeps
 * the announced addresses fresh by timer; stop() undoes this but keeps identity, handler and token
 * provider. Each connection with a request goes to _handle(), which checks peer and token, reads
 * the body, converts the request with lanRequest() and passes it to the shared request handler.
 * The answer flows back through a response writer, whose callbacks cancel, pause or resume that
 * request by its id.
 */
#include "desktop/homehost/lan/DesktopLanServer.h"

#include "desktop/homehost/lan/LanResponseSink.h"
#include "desktop/homehost/proxy/HostRequestHandler.h"
#include "services/http/ClientLog.h"
#include "services/httpserver/Http1Connection.h"
#include "services/httpserver/Http1ResponseWriter.h"
#include "services/httpserver/Http1Server.h"
#include "services/httpserver/Http1TlsStream.h"
#include "services/httpserver/lazy/TlsModule.h"
#include "services/storage/AppPaths.h"
#include "utils/CertificateFingerprint.h"
#include "utils/LazyModule.h"
#include "utils/NextSignal.h"

#include <QDir>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// Yields one entry per address, so an interface with an IPv4 and an IPv6 address appears twice.
// Nothing is filtered here; advertisableLanAddresses() makes the choice.
QList<LanInterfaceAddress> systemLanInterfaces()
{
    QList<LanInterfaceAddress> out;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            out.append({interface.name(), entry.ip().toString(), entry.prefixLength()});
    return out;
}

// What describes the phone's hop to this server only: its framing, its
// connection and what its Connection header names, and the 100-continue this
// server has already answered.
bool isDroppedLanRequestHeader(const QByteArray &lowerName, const QList<QByteArray> &connectionNamed)
{
    // Expects the name already in lower case, as the comparisons are exact. The token header is
    // left out as well: it has served its purpose in _handle() and is not passed on to the proxy.
    return lowerName == "host" || lowerName == "connection" || lowerName == "content-length" ||
           lowerName == "transfer-encoding" || lowerName == "accept-encoding" || lowerName == "x-parvel-token" ||
           lowerName == "expect" || lowerName == "keep-alive" || lowerName == "te" || lowerName == "trailer" ||
           lowerName == "upgrade" || lowerName == "proxy-connection" || connectionNamed.contains(lowerName);
}

} // namespace

DesktopLanServer &DesktopLanServer::instance()
{
    static DesktopLanServer server(std::make_unique<DesktopLanIdentityStore>(
        [] { return QDir(AppPaths::supportDir()).filePath(QString::fromLatin1(DesktopLanIdentityStore::kFileName)); }));
    static const bool testLoopback = [] {
        // A test run of the host program (PARVEL_TEST) may put this server on
        // 127.0.0.1 at PARVEL_TEST_LAN_PORT and announce that address, so a
        // client test on the same machine reaches it as a phone on the network would.
        bool ok = false;
        // An unset or non-numeric variable leaves `ok` false, and the normal address and port
        // range stay in force.
        const int port = qEnvironmentVariableIntValue("PARVEL_TEST_LAN_PORT", &ok);
        if (!qEnvironmentVariableIsSet("PARVEL_TEST") || !ok || port < 1 || port > 65535) return false;
        server.setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
        server.setPortRangeForTesting(port, port);
        server.m_announceLoopback = true;
        return true;
    }();
    Q_UNUSED(testLoopback);
    return server;
}

DesktopLanServer::DesktopLanServer(std::unique_ptr<DesktopLanIdentityStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
    // Only the interval is set here; the timer starts once a listener is up, in start().
    m_refresh.setInterval(kAddressRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { refreshAddresses(true); });
}

DesktopLanServer::~DesktopLanServer()
{
    m_refresh.stop();
    // The server is a child of this object and would otherwise be deleted by the QObject base,
    // after the members its callback uses are gone. Deleting it here keeps them alive until it has
    // closed.
    if (m_server) {
        if (m_handler) m_handler->cancelAll();
        m_server->closeAll();
        delete m_server;
    }
}

// Both ends are included, so equal values try exactly one port. The range is read by start() and
// does not move a running server.
void DesktopLanServer::setPortRangeForTesting(int first, int last)
{
    m_firstPort = first;
    m_lastPort = last;
}

Http1TlsListener *DesktopLanServer::listenerForTesting() const
{
    return m_server ? qobject_cast<Http1TlsListener *>(m_server->tcpServer()) : nullptr;
}

std::optional<int> DesktopLanServer::port() const
{
    if (!m_server || !m_server->tcpServer()->isListening()) return std::nullopt;
    return m_server->tcpServer()->serverPort();
}

QStringList DesktopLanServer::lanUrls() const
{
    // Addresses may be known while the server is off, since they outlast stop(); the port test
    // keeps stale URLs from being offered then.
    const std::optional<int> p = port();
    if (!p || !m_identity) return {};
    return lanUrlsFor(m_addresses, *p);
}

QString DesktopLanServer::statusLine() const
{
    QString line;
    // The order of the cases matters. `m_lastError` doubles as the reason for being off, and "not
    // started" appears only when no start or stop has left one. Once a server exists the addresses
    // decide, even while start() is still finishing.
    if (m_starting && !m_server)
        line = QStringLiteral("Direct Wi‑Fi: starting…");
    else if (!m_server)
        line = QStringLiteral("Direct Wi‑Fi: off — ") + m_lastError.value_or(QStringLiteral("not started"));
    else if (m_addresses.isEmpty())
        line = QStringLiteral("Direct Wi‑Fi: off — this computer is not on a local network");
    else
        line = QStringLiteral("Direct Wi‑Fi: on (") + m_addresses.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (m_server && m_store->isEphemeral())
        line += QStringLiteral(" — no keyring: phones must pair again after a restart");
    return line;
}

QCoro::Task<void> DesktopLanServer::start(std::shared_ptr<HostRequestHandler> handler,
                                          std::function<QString()> tokenProvider)
{
    // Replaced even when the server already runs: later requests use the new handler and provider,
    // while a request in progress holds its own reference to the old handler.
    m_handler = std::move(handler);
    m_tokenProvider = std::move(tokenProvider);
    if (m_server || m_starting) {
        co_await refreshAddresses(true);
        co_return;
    }
    // Set before the first suspension, so a second start() arriving while the identity loads takes
    // the short way above instead of binding another listener.
    m_starting = true;
    m_lastError.reset();
    Q_EMIT changed();
    QString failure;
    try {
        // The identity stays in memory over stop() and start(), so phones meet the same
        // certificate again. resetIdentity() clears it to force a reload.
        if (!m_identity) {
            const DesktopLanIdentity identity = co_await m_store->loadOrCreate();
            m_identity = identity;
        }
        QString why;
        const TlsModule *tls = ModuleLoader::shared().interface<TlsModule>(&why);
        if (!tls) throw std::runtime_error(why.toStdString());
        Http1TlsListener *listening = nullptr;
        for (int candidate = m_firstPort; candidate <= m_lastPort && !listening; ++candidate) {
            // Each attempt needs its own context because the listener takes ownership of it. If
            // 8743 is taken, that listener is deleted along with its context and 8744 is tried
            // with a fresh one. A context that cannot be built ends the whole start, since another
            // port would not help.
            std::unique_ptr<TlsModule::Context> context =
                tls->serverContext(m_identity->certificate.toLatin1(), m_identity->privateKey.toLatin1(), &why);
            if (!context) throw std::runtime_error(why.toStdString());
            auto *ssl = new Http1TlsListener(*tls, std::move(context));
            if (m_testRules) ssl->setRules(*m_testRules);
            if (ssl->listen(m_bindAddress, quint16(candidate))) {
                listening = ssl;
            } else {
                delete ssl;
            }
        }
        if (!listening) {
            m_lastError = QStringLiteral("ports %1–%2 are in use").arg(m_firstPort).arg(m_lastPort);
        } else {
            m_server = new Http1Server(
                listening, [this](Http1Connection *connection) { _handle(connection); }, this);
            connect(listening, &Http1TlsListener::secured, m_server, &Http1Server::adopt);
            m_server->setIdleTimeoutMs(m_idleTimeoutMs);
            clientLog(QStringLiteral("🖥️ LAN server: listening on %1").arg(listening->serverPort()));
            // No signal is wanted here, as changed() follows once the start is complete.
            co_await refreshAddresses(false);
            m_refresh.start();
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty()) {
        m_lastError = QStringLiteral("could not start (%1)").arg(failure);
        clientLog(QStringLiteral("🖥️ LAN server: start failed ") + failure);
    }
    // Reached after success, after a full port range and after a caught exception alike; left set,
    // it would reduce later starts to an address refresh.
    m_starting = false;
    Q_EMIT changed();
}

QCoro::Task<void> DesktopLanServer::stop()
{
    m_refresh.stop();
    // The member is cleared before anything is closed, so port() and statusLine() already report
    // the server as off to code that runs during the shutdown.
    Http1Server *server = std::exchange(m_server, nullptr);
    // Requests are cancelled before their connections close, so the handler is told to give up its
    // work first.
    if (m_handler) m_handler->cancelAll();
    if (server) {
        server->closeAll();
        // Deletion waits for the event loop, because stop() may be reached from a call that still
        // has the server on its stack.
        server->deleteLater();
    }
    // Shown by statusLine() as the reason for being off, until the next start() clears it.
    m_lastError = QStringLiteral("Share with phone is off");
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> DesktopLanServer::resetIdentity()
{
    const bool wasRunning = m_server != nullptr;
    // Copies are held here because start() assigns to both members, and the restart must not
    // depend on what they contain by then.
    const std::shared_ptr<HostRequestHandler> handler = m_handler;
    const std::function<QString()> tokenProvider = m_tokenProvider;
    if (wasRunning) co_await stop();
    // Memory and store are both cleared. With either left in place, start() would come back with
    // the old certificate instead of making a new one.
    m_identity.reset();
    co_await m_store->deleteIdentity();
    if (wasRunning && handler && tokenProvider) {
        co_await start(handler, tokenProvider);
    } else {
        // start() emits changed() itself, so this covers the case without a restart.
        Q_EMIT changed();
    }
}

QCoro::Task<void> DesktopLanServer::refreshAddresses(bool notify)
{
    QList<LanInterfaceAddress> interfaces;
    try {
        interfaces = m_interfaceLister ? m_interfaceLister() : systemLanInterfaces();
    } catch (const std::exception &error) {
        clientLog(QStringLiteral("🖥️ LAN server: interface list failed ") + QString::fromUtf8(error.what()));
        // A failed listing counts as no interfaces: the addresses become empty and the status says
        // that the computer is not on a local network, while the server keeps listening.
        interfaces.clear();
    }
    const QStringList addresses =
        m_announceLoopback ? QStringList{QStringLiteral("127.0.0.1")} : advertisableLanAddresses(interfaces);
    // The lists are compared in order, so the same addresses in another sequence count as a change
    // too. An unchanged list emits nothing, which keeps the timer quiet.
    if (addresses != m_addresses) {
        m_addresses = addresses;
        if (notify) Q_EMIT changed();
    }
    co_return;
}

HostRequestMessage DesktopLanServer::lanRequest(QByteArray body, const Http1RequestHead &head, const QString &id)
{
    // The query is set aside first so that the session pattern sees the path alone. For
    // "/s/abc/v1/chat?x=1" the path "/s/abc/v1/chat" becomes "/v1/chat", and the query is put back
    // to give "/v1/chat?x=1". A bare "/s/abc" becomes "/", while "/s/" has no session part, does
    // not match and stays as it is.
    const qsizetype question = head.target.indexOf('?');
    QString path = QString::fromLatin1(question >= 0 ? head.target.left(question) : head.target);
    if (path.isEmpty()) path = QStringLiteral("/");
    static const QRegularExpression session(QStringLiteral("^/s/[^/]+(/.*)?$"));
    const QRegularExpressionMatch match = session.match(path);
    if (match.hasMatch()) path = match.captured(1).isEmpty() ? QStringLiteral("/") : match.captured(1);
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    if (question >= 0) path += QLatin1Char('?') + QString::fromLatin1(head.target.mid(question + 1));
    // Collected in a pass of its own because a Connection header may come after the headers it
    // names. "Connection: close, X-Foo" adds "close" and "x-foo", so an X-Foo header is left out
    // below wherever it stands.
    QList<QByteArray> connectionNamed;
    for (const auto &[name, value] : head.headers) {
        if (name.compare("connection", Qt::CaseInsensitive) != 0) continue;
        for (const QByteArray &token : value.split(','))
            if (const QByteArray named = token.trimmed().toLower(); !named.isEmpty()) connectionNamed.append(named);
    }
    HostRequestMessage request;
    request.id = id;
    // An empty method leaves the request's default untouched.
    if (const QString method = QString::fromLatin1(head.method).toUpper(); !method.isEmpty()) request.method = method;
    request.path = path;
    for (const auto &[name, value] : head.headers) {
        const QByteArray lower = name.toLower();
        if (isDroppedLanRequestHeader(lower, connectionNamed)) continue;
        const QString key = QString::fromUtf8(lower);
        const QString text = QString::fromUtf8(value);
        // Repeated headers are joined in order of arrival under one lower-case name: "Accept: a"
        // and "accept: b" become "accept" with "a,b".
        auto same = std::find_if(request.headers.begin(), request.headers.end(),
                                 [&key](const auto &header) { return header.first == key; });
        if (same != request.headers.end())
            same->second += QLatin1Char(',') + text;
        else
            request.headers.append({key, text});
    }
    // The body as it came, held once whatever its size.
    request.bodyIsText = !body.isEmpty();
    if (request.bodyIsText) request.bodyEncoding = QStringLiteral("base64");
    request.body = std::move(body);
    return request;
}

void DesktopLanServer::_reject(Http1Connection *connection, int status, const QString &message)
{
    // Once an answer has begun, a second status line would corrupt it, so the refusal is dropped.
    // A connection that is already gone is accepted here too.
    if (!connection || connection->responseStarted()) return;
    // A refused peer gets no second try on the same connection.
    connection->closeAfterResponse();
    const QByteArray body = QByteArray::fromStdString(OrderedJson{{"error", message.toStdString()}}.dump());
    connection->respond(status, {{"Content-Type", "application/json; charset=utf-8"}}, body);
}

// Runs as a coroutine for one request. The QPointer turns null when the connection is deleted, so
// it must be tested again after each wait before it is used; the ways out with a live connection
// end in requestDone().
QCoro::Task<void> DesktopLanServer::_handle(QPointer<Http1Connection> connection)
{
    if (!connection) co_return;
    const QString peer = connection->peerAddress().toString();
    if (!isLanPeerAddress(peer)) {
        _reject(connection, 403, QStringLiteral("Not on the local network."));
        connection->requestDone();
        co_return;
    }
    // The provider is asked for each request, so a changed token counts from the next one. An
    // empty token refuses everybody, because an absent header would otherwise equal it.
    const QString expected = m_tokenProvider ? m_tokenProvider() : QString();
    const QString presented = QString::fromUtf8(connection->head().header("x-parvel-token"));
    if (expected.isEmpty() || !constantTimeEquals(presented, expected)) {
        _reject(connection, 401, QStringLiteral("Invalid or missing authentication token"));
        connection->requestDone();
        co_return;
    }
    // Comes after both checks, and the body is not read before it. The limit for the body is
    // 536870912 bytes, or 512 MiB, unless a test sets another.
    connection->markTrusted();
    Http1Connection::Body body = co_await connection->readBody(m_maxBodyBytes);
    if (!connection) co_return;
    if (body.outcome == Http1Connection::Body::Outcome::tooLarge) {
        _reject(connection, 413, QStringLiteral("Upload is too large."));
        connection->requestDone();
        co_return;
    }
    if (body.outcome == Http1Connection::Body::Outcome::malformed) {
        _reject(connection, 400, QStringLiteral("Malformed request body."));
        connection->requestDone();
        co_return;
    }
    // The peer left during its upload, or there is no handler to take the request; in both cases
    // no answer is written.
    if (body.outcome == Http1Connection::Body::Outcome::gone || !m_handler) {
        connection->requestDone();
        co_return;
    }
    // The counter belongs to the server object and is not reset by stop(), so ids are not reused
    // over a restart. The first request is "lan-1".
    const QString id = QStringLiteral("lan-%1").arg(++m_requestCounter);
    // This copy keeps the handler alive for the whole request, and makes the writer's callbacks
    // reach the handler that received it even if start() installs another.
    const std::shared_ptr<HostRequestHandler> handler = m_handler;
    auto *writer = new Http1ResponseWriter(
        connection, [handler, id] { handler->cancel(id); }, [handler, id] { handler->pause(id); },
        [handler, id] { handler->resume(id); });
    HostRequestMessage request = lanRequest(std::move(body.bytes), connection->head(), id);
    const std::shared_ptr<HostResponseSink> sink = std::make_shared<LanResponseSink>(writer);
    QString failure;
    try {
        co_await handler->handle(std::move(request), sink);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // An exception from the handler is passed to the writer as a 502; finishIfOpen() then ends an
    // answer that the handler returned from without closing.
    if (!failure.isEmpty()) writer->fail(502, failure);
    writer->finishIfOpen();
    // A slow phone may still be taking its answer after the handler has returned. The writer must
    // last until it is done, and the connection is released for its next request only after that.
    if (!writer->isDone()) co_await NextSignal(writer, &Http1ResponseWriter::done);
    writer->deleteLater();
    if (connection) connection->requestDone();
}
