/*
 * Keeps one WebSocket to the relay open and turns its JSON messages into calls on m_handler, whose
 * answers go back as frames through _send() and _sendText(). _openSocket() starts an attempt,
 * _onOpened() makes its socket the current one, and _markConnected() reports it as registered. A
 * failure or loss leads through _scheduleReconnect() back to _openSocket() until disconnect() sets
 * m_stopped. Each attempt takes a new m_generation, which its callbacks compare, so late signals
 * of a replaced socket change nothing.
 */
#include "desktop/homehost/relay/DesktopRelayClient.h"

#include "desktop/homehost/proxy/DesktopRelayBackends.h"
#include "desktop/homehost/proxy/HostFrameSink.h"
#include "desktop/homehost/proxy/HostRequestHandler.h"
#include "desktop/homehost/relay/RelayWebSocket.h"
#include "services/http/ClientLog.h"
#include "utils/HostFrameText.h"
#include "utils/JsonInput.h"
#include "utils/LogRedaction.h"
#include "utils/NextSignal.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>

using OrderedJson = nlohmann::ordered_json;

namespace
{

void relayLog(const QString &line)
{
    clientLog(QStringLiteral("🖥️ DesktopRelay: ") + line);
}

// Takes the name "localhost" or a literal loopback address such as 127.0.0.1. Other names are not
// resolved: QHostAddress is null for them, so they do not count.
bool isLoopbackRelayHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

DesktopRelayClient &DesktopRelayClient::instance()
{
    // Created on first use and never deleted, so no destructor runs for it at exit.
    static auto *client = new DesktopRelayClient();
    return *client;
}

DesktopRelayClient::DesktopRelayClient(QObject *parent) : QObject(parent)
{
    m_reconnectTimer.setSingleShot(true);
    m_registerTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (!m_stopped) _openSocket();
    });
    QObject::connect(&m_heartbeatTimer, &QTimer::timeout, this, &DesktopRelayClient::_heartbeat);
}

DesktopRelayClient::~DesktopRelayClient()
{
    // Makes the callbacks stale before abort() can emit anything, so none of them schedules a
    // reconnect on an object being destroyed.
    ++m_generation;
    if (m_socket) {
        m_socket->abort();
        delete m_socket;
    }
}

std::optional<QString> DesktopRelayClient::relayUrlProblem(const QString &url)
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid() || parsed.host().isEmpty()) return QStringLiteral("The relay address is not a valid URL.");
    if (parsed.scheme() == QLatin1String("wss")) return std::nullopt;
    if (parsed.scheme() == QLatin1String("ws") && isLoopbackRelayHost(parsed.host())) return std::nullopt;
    return QStringLiteral("The relay address must start with wss:// (it carries the session token).");
}

// Drops every trailing slash before adding the path, and percent-encodes both values so that a "&"
// or "=" in them cannot split the query: the id "a b" is sent as "a%20b".
QString DesktopRelayClient::connectionUrl(const QString &relayUrl, const QString &sessionId, const QString &token)
{
    QString base = relayUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/ws?session=") + QString::fromLatin1(QUrl::toPercentEncoding(sessionId)) +
           QStringLiteral("&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)) +
           QStringLiteral("&caps=flow,b64");
}

QString DesktopRelayClient::maskedSession(const QString &sessionId)
{
    // An id of four characters or fewer would be shown whole by its prefix, so nothing of it is
    // kept. "abcdefgh" becomes "abcd••••".
    if (sessionId.size() <= 4) return QStringLiteral("••••");
    return sessionId.left(4) + QStringLiteral("••••");
}

QString DesktopRelayClient::_redacted(const QString &text) const
{
    QString out = text;
    // The empty checks matter: QString::replace() with an empty search text would insert the mask
    // between all characters.
    if (m_token && !m_token->isEmpty()) out.replace(*m_token, QStringLiteral("••••"));
    if (m_sessionId && !m_sessionId->isEmpty()) out.replace(*m_sessionId, maskedSession(*m_sessionId));
    return redactLogSecrets(out);
}

bool DesktopRelayClient::_shouldReplace(bool force) const
{
    const bool open = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    return desktopRelayShouldReplaceSocket(m_connected, force, m_lastMessageAt, QDateTime::currentDateTimeUtc(), open,
                                           m_timing.staleMs);
}

QCoro::Task<void> DesktopRelayClient::connect(QString sessionId, QString token)
{
    // The same session on a socket that needs no replacing is left alone, so a repeated call does
    // not cut running requests.
    if (m_sessionId == sessionId && m_token == token && !_shouldReplace(false)) co_return;
    co_await disconnect();
    // Only after disconnect(), which sets the flag itself; _openSocket() would return at once if
    // it were still set.
    m_stopped = false;
    m_sessionId = sessionId;
    m_token = token;
    m_attempt = 0;
    // A bad address is not retried by timer, as waiting would not mend it. The session and token
    // stay stored, so reconnectNow() can check the address again.
    if (const std::optional<QString> problem = relayUrlProblem(m_relayUrl)) {
        m_lastError = *problem;
        relayLog(QStringLiteral("not connecting: ") + *problem);
        Q_EMIT changed();
        co_return;
    }
    _openSocket();
}

QCoro::Task<void> DesktopRelayClient::disconnect()
{
    m_stopped = true;
    // Raised before the close, so the socket's own disconnected signal counts as stale and starts
    // no reconnect. It also makes _onOpened() drop a socket that is still opening.
    ++m_generation;
    m_attempt = 0;
    co_await _closeSocket();
    Q_EMIT changed();
}

// True means that a new attempt was started, not that it connected. False comes back without a
// stored session, when the socket need not be replaced, or when the address is refused.
QCoro::Task<bool> DesktopRelayClient::reconnectNow(bool force)
{
    if (!m_sessionId || !m_token) co_return false;
    m_stopped = false;
    if (!_shouldReplace(force)) co_return false;
    m_attempt = 0;
    m_reconnectTimer.stop();
    relayLog(QStringLiteral("reconnectNow force=") + (force ? QStringLiteral("true") : QStringLiteral("false")));
    ++m_generation;
    co_await _closeSocket();
    Q_EMIT changed();
    if (const std::optional<QString> problem = relayUrlProblem(m_relayUrl)) {
        m_lastError = *problem;
        Q_EMIT changed();
        co_return false;
    }
    _openSocket();
    co_return true;
}

// Closes the current socket only; one still opening is not in m_socket yet. Both callers raise
// m_generation first, which deals with that one.
QCoro::Task<void> DesktopRelayClient::_closeSocket()
{
    m_heartbeatTimer.stop();
    m_registerTimer.stop();
    if (m_handler) m_handler->cancelAll();
    m_reconnectTimer.stop();
    // The members are cleared before the wait below, so code that runs meanwhile finds no socket
    // to send on.
    RelayWebSocket *socket = m_socket;
    m_socket = nullptr;
    m_connected = false;
    m_connecting = false;
    if (!socket) co_return;
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->close();
        // close() may already have finished, and then no signal would come to wait for. Otherwise
        // the wait is bounded, so a relay that never answers the close cannot hold up the caller.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            co_await NextSignal(socket, &RelayWebSocket::disconnected, RelayWebSocket::kCloseWaitMs + 500);
    } else {
        socket->abort();
    }
    socket->deleteLater();
}

void DesktopRelayClient::_openSocket()
{
    if (!m_sessionId || !m_token || m_stopped) return;
    // The callbacks below capture this number. Any later attempt, close or time-out raises the
    // member, and they then see that they are out of date.
    const int generation = ++m_generation;
    m_connecting = true;
    m_lastError.reset();
    Q_EMIT changed();
    relayLog(QStringLiteral("connecting ") + QUrl(m_relayUrl).host() + QStringLiteral(" session=") +
             maskedSession(*m_sessionId));

    auto *socket = new RelayWebSocket(this);
    // A child of the socket, so it goes away with it.
    auto *timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    // Whether this socket opened, and whether its opening already failed.
    socket->setProperty("parvelOpened", false);
    QObject::connect(timeout, &QTimer::timeout, this, [this, socket, generation] {
        if (generation != m_generation || m_stopped) return;
        relayLog(QStringLiteral("connect timed out"));
        // Ends this attempt before abort(), whose signals would otherwise report a second failure.
        // m_connecting must be false too, or _scheduleReconnect() would return without arming the
        // timer.
        ++m_generation;
        m_connecting = false;
        m_connected = false;
        m_lastError = QStringLiteral("Relay connect timed out. Retrying…");
        Q_EMIT changed();
        socket->abort();
        socket->deleteLater();
        _scheduleReconnect();
    });
    QObject::connect(socket, &RelayWebSocket::connected, this, [this, socket, generation, timeout] {
        timeout->stop();
        socket->setProperty("parvelOpened", true);
        _onOpened(socket, generation);
    });
    QObject::connect(socket, &RelayWebSocket::errorOccurred, this,
                     [this, socket, generation, timeout](const QString &error) {
                         // Before the opening, an error means a failed attempt; after it, a lost
                         // connection. One failure may bring both errorOccurred and disconnected:
                         // _onOpenFailed() marks the socket, and _handleSocketLost() clears
                         // m_socket, so the second signal is ignored.
                         if (!socket->property("parvelOpened").toBool()) {
                             timeout->stop();
                             _onOpenFailed(socket, generation, error);
                             return;
                         }
                         if (generation != m_generation || m_socket != socket) return;
                         relayLog(QStringLiteral("socket error ") + _redacted(error));
                         _handleSocketLost(QStringLiteral("Relay connection error."));
                     });
    QObject::connect(socket, &RelayWebSocket::disconnected, this, [this, socket, generation, timeout] {
        if (!socket->property("parvelOpened").toBool()) {
            timeout->stop();
            _onOpenFailed(socket, generation, socket->errorString());
            return;
        }
        if (generation != m_generation || m_socket != socket) return;
        const int code = socket->closeCode();
        relayLog(QStringLiteral("disconnected (code %1)").arg(code));
        std::optional<QString> text;
        // These two close codes lift the attempt count to a floor before _handleSocketLost() works
        // out the delay from it. With code 4003 a count of 2 becomes 6, while 9 stays 9.
        if (code == 4003) {
            text = QStringLiteral("This share session is in use by another connection. Use \"New session\" in Share "
                                  "with phone if this persists.");
            m_attempt = std::max(m_attempt, 6);
        } else if (code == 4029) {
            text = QStringLiteral("Too many connection attempts. Retrying soon.");
            m_attempt = std::max(m_attempt, 4);
        }
        _handleSocketLost(text);
    });
    QObject::connect(socket, &RelayWebSocket::textMessageReceived, this,
                     [this, socket, generation](const QByteArray &utf8) {
                         if (generation != m_generation || m_socket != socket) return;
                         // Any message counts as a sign of life, even one that _onMessage() then
                         // rejects.
                         m_lastMessageAt = QDateTime::currentDateTimeUtc();
                         _onMessage(utf8, false);
                     });
    QObject::connect(socket, &RelayWebSocket::binaryMessageReceived, this,
                     [this, socket, generation](const QByteArray &bytes) {
                         if (generation != m_generation || m_socket != socket) return;
                         m_lastMessageAt = QDateTime::currentDateTimeUtc();
                         _onMessage(bytes, true);
                     });
    timeout->start(m_timing.connectTimeoutMs);
    // Comes last, when all signals are connected and the time-out runs.
    socket->open(QUrl(connectionUrl(m_relayUrl, *m_sessionId, *m_token)));
}

// An open socket is not yet a registered one: m_connected stays false until the relay's
// "connected" message, or until the fallback timer assumes it for a relay that sends none.
void DesktopRelayClient::_onOpened(RelayWebSocket *socket, int generation)
{
    if (generation != m_generation || m_stopped) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_socket = socket;
    m_connected = false;
    m_registerTimer.stop();
    // The timer is a member used by every attempt, so the previous attempt's callback is removed
    // before a new one is added.
    m_registerTimer.disconnect();
    QObject::connect(&m_registerTimer, &QTimer::timeout, this, [this, socket, generation] {
        if (generation != m_generation || m_socket != socket || m_connected) return;
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        _markConnected();
    });
    m_registerTimer.start(m_timing.registerFallbackMs);
    m_lastError.reset();
    // Starts the silence count at the opening; a time left from an earlier socket could make the
    // first heartbeat find this one stale.
    m_lastMessageAt = QDateTime::currentDateTimeUtc();
    m_heartbeatTimer.start(m_timing.heartbeatMs);
    Q_EMIT changed();
}

void DesktopRelayClient::_onOpenFailed(RelayWebSocket *socket, int generation, const QString &error)
{
    // The mark lets one socket fail only once. The socket is released even when its attempt is out
    // of date, but only the current attempt changes the state and retries.
    if (socket->property("parvelFailed").toBool()) return;
    socket->setProperty("parvelFailed", true);
    socket->deleteLater();
    if (generation != m_generation) return;
    relayLog(QStringLiteral("connect failed ") + _redacted(error));
    m_connecting = false;
    m_connected = false;
    m_lastError = QStringLiteral("Could not connect to relay. Check your network.");
    Q_EMIT changed();
    _scheduleReconnect();
}

void DesktopRelayClient::_onMessage(const QByteArray &bytes, bool binary)
{
    // Binary frames carry the same JSON as text frames. The decoding serves only to check the
    // UTF-8; the parser below reads the original bytes.
    if (binary) {
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = strict.decode(bytes);
        if (strict.hasError()) {
            relayLog(QStringLiteral("bad message binary frame is not UTF-8"));
            return;
        }
        Q_UNUSED(text);
    }
    OrderedJson message;
    try {
        // Bounded in depth, as every line from outside.
        message = JsonInput::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &error) {
        relayLog(QStringLiteral("bad message ") + QString::fromUtf8(error.what()));
        return;
    }
    if (!message.is_object()) {
        relayLog(QStringLiteral("bad message not a JSON object"));
        return;
    }
    const auto typeIt = message.find("type");
    // A missing type is let through as an empty one, which matches no branch below and is ignored.
    if (typeIt != message.end() && !typeIt->is_string()) {
        relayLog(QStringLiteral("bad message type is not a text"));
        return;
    }
    const std::string type = typeIt != message.end() ? typeIt->get<std::string>() : std::string();
    if (type == "request") {
        if (!m_handler) return;
        std::optional<HostRequestMessage> request = HostRequestMessage::fromJson(message);
        // The message is not needed once read: a large body is held once.
        message = OrderedJson();
        if (!request) return;
        // Answers may come long after this call, so the callbacks hold a guarded pointer and do
        // nothing once the client is gone.
        const QPointer<DesktopRelayClient> self(this);
        const HostFrameSink::Send send = [self](const OrderedJson &frame) {
            if (self) self->_send(frame);
        };
        // Binary pieces are written as frame text straight into the frame:
        // the same JSON, without a tree or a copy per piece.
        const HostFrameSink::SendBytes sendBytes = [self,
                                                    idJson = hostFrameIdJson(request->id)](const QByteArray &bytes) {
            if (!self) return;
            // The size is given ahead and must be exactly what the writer fills in. The writer
            // refers to locals, so it must not be kept beyond this call.
            self->_sendText(base64ChunkFrameSize(idJson, bytes.size()),
                            [&idJson, &bytes](char *out) { writeBase64ChunkFrame(out, idJson, bytes); });
        };
        // Copied first: the arguments of the call below have no fixed order, so the request could
        // already be moved from when the sink is built.
        const QString id = request->id;
        // Not awaited: the task runs on by itself, so a "pause" or "cancel" for this request can
        // be read while it is being answered.
        m_handler->handle(std::move(*request), std::make_shared<HostFrameSink>(id, send, sendBytes));
    } else if (type == "cancel" || type == "pause" || type == "resume") {
        const std::optional<QString> id = hostMessageIdOf(message);
        if (!id || !m_handler) return;
        if (type == "cancel")
            m_handler->cancel(*id);
        else if (type == "pause")
            m_handler->pause(*id);
        else
            m_handler->resume(*id);
    } else if (type == "ping") {
        _send(OrderedJson{{"type", "pong"}});
    } else if (type == "connected") {
        // The backoff count starts over on this message, not when the socket opens. A relay that
        // accepts sockets but drops them before registering therefore still meets a rising count.
        m_attempt = 0;
        _markConnected();
        relayLog(QStringLiteral("registered label=") +
                 QString::fromStdString(message.value("label", OrderedJson()).dump()) + QStringLiteral(" deprecated=") +
                 QString::fromStdString(message.value("deprecated", OrderedJson()).dump()));
    } else if (type == "notice") {
        const auto it = message.find("message");
        relayLog(QStringLiteral("notice ") + (it != message.end() && it->is_string()
                                                  ? QString::fromStdString(it->get<std::string>())
                                                  : QString::fromStdString(message.dump())));
    }
}

void DesktopRelayClient::_markConnected()
{
    m_registerTimer.stop();
    // Both the "connected" message and the fallback timer lead here; whichever comes second emits
    // nothing.
    if (m_connected && !m_connecting) return;
    m_connected = true;
    m_connecting = false;
    Q_EMIT changed();
}

void DesktopRelayClient::_send(const OrderedJson &frame)
{
    // Without an open socket the frame is dropped, not queued for the next connection.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) return;
    const std::string text = frame.dump();
    _sendText(qsizetype(text.size()), [&text](char *out) { std::memcpy(out, text.data(), text.size()); });
}

void DesktopRelayClient::_sendText(qsizetype size, const std::function<void(char *)> &write)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) return;
    // A failed send is treated as a lost connection: the requests are cancelled and a reconnect is
    // scheduled.
    if (!m_socket->sendText(size, write)) {
        relayLog(QStringLiteral("send failed ") + _redacted(m_socket->errorString()));
        _handleSocketLost(QStringLiteral("Relay connection error."));
    }
}

void DesktopRelayClient::_handleSocketLost(std::optional<QString> text)
{
    m_heartbeatTimer.stop();
    m_registerTimer.stop();
    if (m_handler) m_handler->cancelAll();
    RelayWebSocket *socket = m_socket;
    // Cleared before abort(), so that a disconnected signal from it fails the callbacks' m_socket
    // check and does not enter this method again.
    m_socket = nullptr;
    m_connected = false;
    m_connecting = false;
    // Without a text the earlier error stays, so the user still sees the last known reason.
    if (text) m_lastError = *text;
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
    Q_EMIT changed();
    _scheduleReconnect();
}

void DesktopRelayClient::_scheduleReconnect()
{
    // At most one reconnect is pending, and none while an attempt is under way, so several reports
    // of one loss raise the count once.
    if (m_stopped || m_reconnectTimer.isActive() || m_connecting) return;
    // The shared rule; a test may only shorten what it gives.
    const int ruleMs = int(std::chrono::milliseconds(desktopRelayBackoff(m_attempt)).count());
    const int delay = m_backoffMs ? m_backoffMs(m_attempt, ruleMs) : ruleMs;
    // Raised after the delay was worked out: the first retry uses attempt 0, the next one 1.
    ++m_attempt;
    relayLog(QStringLiteral("reconnect in %1s").arg(ruleMs / 1000));
    m_reconnectTimer.start(delay);
}

void DesktopRelayClient::_heartbeat()
{
    if (m_stopped) return;
    const bool open = m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    // Sends nothing itself; it only measures how long the relay has been silent. An open socket
    // can be dead without any signal, and this check finds it.
    if (open && m_lastMessageAt && m_lastMessageAt->msecsTo(QDateTime::currentDateTimeUtc()) >= m_timing.staleMs) {
        relayLog(QStringLiteral("heartbeat stale, reconnecting"));
        reconnectNow(true);
    } else if (!open && !m_connecting) {
        // Catches a socket that was lost without a signal. If a reconnect is already waiting, its
        // timer is left as it is.
        _handleSocketLost(std::nullopt);
    }
}
