// The request proxy's pipeline: the routes it answers itself, forwarding to a
// back-end and streaming the answer to the transport's sink.
#include "desktop/homehost/proxy/DesktopRequestProxy.h"

#include "desktop/homehost/proxy/HostFrameSink.h"
#include "desktop/homehost/proxy/HostFrames.h"
#include "desktop/homehost/proxy/LoadingKeepAlive.h"
#include "models/ProviderKind.h"
#include "services/homesync/HomeSyncService.h"
#include "services/http/ClientLog.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "utils/CertificateFingerprint.h"
#include "utils/HttpSyntax.h"
#include "utils/NextSignal.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>

using OrderedJson = nlohmann::ordered_json;

namespace
{

// Whether the request line and the header fields may go upstream as they
// are: the rules the LAN server reads a request head by, for the requests of
// every transport (a relay or a cable peer writes its own).
bool isSendableRequest(const HostRequestMessage &message)
{
    if (!HttpSyntax::isToken(message.method) || !HttpSyntax::isOriginTarget(message.path)) return false;
    for (const auto &[name, value] : message.headers)
        if (!HttpSyntax::isToken(name) || !HttpSyntax::isFieldValue(value)) return false;
    return true;
}

// What never goes upstream: our own credentials, what the client library
// sets itself, and the hop-by-hop headers of the phone's connection (with
// those its Connection header names), which describe that hop only.
bool isDroppedUpstreamHeader(const QString &name, const QStringList &connectionNamed)
{
    static const char *const dropped[] = {"x-parvel-token",
                                          "x-parvel-backend",
                                          "x-parvel-speech-token",
                                          "content-length",
                                          "host",
                                          "accept-encoding",
                                          "connection",
                                          "expect",
                                          "transfer-encoding",
                                          "keep-alive",
                                          "upgrade",
                                          "te",
                                          "trailer",
                                          "proxy-authorization",
                                          "proxy-authenticate",
                                          "proxy-connection"};
    for (const char *entry : dropped)
        if (name.compare(QLatin1String(entry), Qt::CaseInsensitive) == 0) return true;
    for (const QString &named : connectionNamed)
        if (name.compare(named, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList namedByConnection(const DesktopRequestProxy::Headers &headers)
{
    QStringList out;
    for (const auto &[name, value] : headers) {
        if (name.compare(QLatin1String("connection"), Qt::CaseInsensitive) != 0) continue;
        for (const QString &token : value.split(QLatin1Char(','))) {
            const QString trimmed = token.trimmed();
            if (!trimmed.isEmpty()) out.append(trimmed);
        }
    }
    return out;
}

bool isBinaryMedia(const QString &mediaType, const QString &path)
{
    return mediaType.startsWith(QLatin1String("audio/")) || mediaType.startsWith(QLatin1String("image/")) ||
           mediaType.startsWith(QLatin1String("video/")) || mediaType == QLatin1String("application/octet-stream") ||
           path.startsWith(QLatin1String("/view")) || path.startsWith(QLatin1String("/tts/"));
}

QCoro::Task<void> startBuiltinQuietly(DesktopRuntimeManager *runtime)
{
    try {
        co_await runtime->ensureBuiltinRunning();
    } catch (...) {
        // Its failure is its own: the next request sees the runtime's error text.
    }
}

// The upstream head as the answer's headers: names lower-cased, repeated values joined
// with ",", hop-by-hop headers dropped. Qt undoes gzip and deflate itself, so
// their encoding and compressed length no longer describe the body.
DesktopRequestProxy::Headers upstreamFrameHeaders(QNetworkReply *reply)
{
    DesktopRequestProxy::Headers out;
    bool decoded = false;
    for (const auto &[rawName, rawValue] : reply->rawHeaderPairs()) {
        if (rawName.compare("content-encoding", Qt::CaseInsensitive) == 0) {
            const QByteArray encoding = rawValue.trimmed().toLower();
            if (encoding == "gzip" || encoding == "deflate") decoded = true;
        }
    }
    for (const auto &[rawName, rawValue] : reply->rawHeaderPairs()) {
        const QString name = QString::fromLatin1(rawName).toLower();
        if (name == QLatin1String("transfer-encoding") || name == QLatin1String("connection")) continue;
        if (decoded && (name == QLatin1String("content-encoding") || name == QLatin1String("content-length"))) continue;
        const QString value = QString::fromUtf8(rawValue);
        bool merged = false;
        for (auto &[existing, existingValue] : out) {
            if (existing == name) {
                existingValue += QLatin1Char(',') + value;
                merged = true;
                break;
            }
        }
        if (!merged) out.append({name, value});
    }
    return out;
}

} // namespace

DesktopRequestProxy::_Inflight::~_Inflight()
{
    if (client) client.release()->deleteLater();
}

DesktopRequestProxy &DesktopRequestProxy::instance()
{
    static DesktopRequestProxy proxy(DesktopRuntimeManager::instance());
    static const bool testPorts = [] {
        // A test run of the host program (PARVEL_TEST) may move the fixed
        // local back-ends to servers of the test on 127.0.0.1, named in
        // PARVEL_TEST_BACKEND_PORTS as "lmStudio=1234,jan=5678".
        if (!qEnvironmentVariableIsSet("PARVEL_TEST")) return false;
        const QString ports = qEnvironmentVariable("PARVEL_TEST_BACKEND_PORTS");
        for (const QString &pair : ports.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int port = pair.section(QLatin1Char('='), 1).toInt();
            if (port > 0 && port < 65536)
                setBackendPortForTesting(pair.section(QLatin1Char('='), 0, 0).trimmed(), port);
        }
        return true;
    }();
    Q_UNUSED(testPorts);
    return proxy;
}

DesktopRequestProxy::DesktopRequestProxy(DesktopRuntimeManager &runtime, HomeSyncService *sync, QObject *parent)
    : QObject(parent), m_runtime(runtime), m_sync(sync)
{
    m_runtime.busyProbe = [this]() -> std::optional<bool> { return isBusy(); };
    m_idleClientExpiry.setSingleShot(true);
    connect(&m_idleClientExpiry, &QTimer::timeout, this, &DesktopRequestProxy::_dropIdleClients);
    // Kept clients end with the event loop, not after it.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &DesktopRequestProxy::_dropIdleClients);
}

DesktopRequestProxy::~DesktopRequestProxy()
{
    // Requests still open end with the process: nothing resumes them here.
    m_runtime.busyProbe = nullptr;
    _dropIdleClients();
}

std::unique_ptr<QNetworkAccessManager> DesktopRequestProxy::_takeClient(const QString &origin)
{
    // The latest kept for this server, else the latest kept for any.
    auto it = std::find_if(m_idleClients.rbegin(), m_idleClients.rend(),
                           [&origin](const _IdleClient &idle) { return idle.origin == origin; });
    if (it == m_idleClients.rend()) it = m_idleClients.rbegin();
    if (it == m_idleClients.rend()) return std::make_unique<QNetworkAccessManager>();
    std::unique_ptr<QNetworkAccessManager> client = std::move(it->client);
    m_idleClients.erase(std::next(it).base());
    return client;
}

void DesktopRequestProxy::_keepClient(const QString &origin, std::unique_ptr<QNetworkAccessManager> client)
{
    if (m_idleClients.size() >= kIdleClientsKept) {
        m_idleClients.front().client.release()->deleteLater();
        m_idleClients.erase(m_idleClients.begin());
    }
    m_idleClients.push_back({origin, std::move(client)});
    m_idleClientExpiry.start(kIdleClientLifeMs);
}

void DesktopRequestProxy::_dropIdleClients()
{
    m_idleClientExpiry.stop();
    for (_IdleClient &idle : m_idleClients)
        idle.client.release()->deleteLater();
    m_idleClients.clear();
}

void DesktopRequestProxy::setTimeoutsForTesting(int connectMs, int firstByteMs, int idleMs)
{
    m_connectTimeoutMs = connectMs;
    m_firstByteTimeoutMs = firstByteMs;
    m_idleTimeoutMs = idleMs;
}

void DesktopRequestProxy::setKeepAliveTimingForTesting(int delayMs, int intervalMs)
{
    m_keepAliveDelayMs = delayMs;
    m_keepAliveIntervalMs = intervalMs;
}

bool DesktopRequestProxy::acceptsSessionToken(const QString &token) const
{
    const QString expected = m_tokenProvider ? m_tokenProvider() : QString();
    return !expected.isEmpty() && constantTimeEquals(token, expected);
}

bool DesktopRequestProxy::isBusy() const
{
    for (const Entry &entry : m_open)
        if (entry->isBuiltin && entry->active) return true;
    return false;
}

void DesktopRequestProxy::cancel(const QString &id, const HostChannel &channel)
{
    const QString key = _key(channel, id);
    const Entry entry = m_open.take(key);
    if (!entry) return;
    m_cancelled.insert(key);
    clientLog(QStringLiteral("🖥️ DesktopProxy: cancelled ") + key);
    if (entry->keepAlive) entry->keepAlive->stop();
    if (entry->exchange)
        entry->exchange->stop(UpstreamFailure::make(UpstreamFailure::Kind::socket, QStringLiteral("Cancelled")));
    Q_EMIT flowChanged();
}

void DesktopRequestProxy::pause(const QString &id, const HostChannel &channel)
{
    const Entry entry = m_open.value(_key(channel, id));
    if (!entry || entry->paused) return;
    entry->paused = true;
    if (entry->exchange) entry->exchange->pause();
}

void DesktopRequestProxy::resume(const QString &id, const HostChannel &channel)
{
    const Entry entry = m_open.value(_key(channel, id));
    if (!entry || !entry->paused) return;
    entry->paused = false;
    if (entry->exchange) entry->exchange->resume();
    Q_EMIT flowChanged();
}

void DesktopRequestProxy::cancelAll(const HostChannel &channel)
{
    const QString prefix = channel.name() + QLatin1Char(':');
    const QList<QString> keys = m_open.keys();
    for (const QString &key : keys)
        if (key.startsWith(prefix)) cancel(key.mid(prefix.size()), channel);
}

void DesktopRequestProxy::_sendJson(HostResponseSink &sink, int status, const OrderedJson &body)
{
    sink.start(status, HostFrames::jsonHeaders());
    sink.text(QString::fromStdString(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)));
    sink.end();
}

void DesktopRequestProxy::_startRuntimeInBackground()
{
    startBuiltinQuietly(&m_runtime); // not waited for
}

void DesktopRequestProxy::_cleanup(const QString &key, const Entry &entry)
{
    if (entry->keepAlive) {
        entry->keepAlive->stop();
        entry->keepAlive->deleteLater();
        entry->keepAlive = nullptr;
    }
    const bool cancelled = m_cancelled.contains(key);
    if (m_open.value(key) == entry) m_open.remove(key);
    m_cancelled.remove(key);
    entry->active = false;
    // A client whose exchange ran to its end with an answer the server gave
    // gladly keeps its connection for the next request; any other is closed
    // with whatever it still has open. After a request the server refused
    // (4xx, 5xx: it may not have read it as it was meant) or one that was cut,
    // what comes next on that connection may be another request's answer.
    const bool reusable = !cancelled && entry->exchange && entry->exchange->endedCleanly() &&
                          entry->exchange->status() >= 200 && entry->exchange->status() < 400;
    if (UpstreamExchange *exchange = entry->exchange) {
        if (!reusable) exchange->stop(UpstreamFailure::make(UpstreamFailure::Kind::socket, QStringLiteral("Closed")));
        if (QNetworkReply *reply = exchange->reply()) reply->deleteLater();
        exchange->deleteLater();
        entry->exchange = nullptr;
    }
    if (entry->client) {
        if (reusable)
            _keepClient(entry->origin, std::move(entry->client));
        else
            entry->client.release()->deleteLater();
    }
}

QCoro::Task<void> DesktopRequestProxy::handleRelayStyleRequest(OrderedJson msg, DesktopRelayBackends backends,
                                                               Send send, HostChannel channel, SendBytes sendBytes)
{
    std::optional<HostRequestMessage> message = HostRequestMessage::fromJson(msg);
    // The message's text is not needed once read: a large body is held once.
    msg = OrderedJson();
    if (!message) co_return;
    Sink sink = std::make_shared<HostFrameSink>(message->id, std::move(send), std::move(sendBytes));
    co_await _handle(std::move(*message), std::move(backends), std::move(sink), channel);
}

QCoro::Task<void> DesktopRequestProxy::handleRequest(HostRequestMessage message, DesktopRelayBackends backends,
                                                     Sink sink, HostChannel channel)
{
    co_await _handle(std::move(message), std::move(backends), std::move(sink), channel);
}

QCoro::Task<void> DesktopRequestProxy::_handle(HostRequestMessage message, DesktopRelayBackends backends, Sink sink,
                                               HostChannel channel)
{
    const QString id = message.id;
    // Every request carries the session token, as on the LAN: relay messages
    // come through a service outside this computer, and a USB tunnel leads to
    // whatever device claims to be a phone. The LAN server checked its own
    // on the request head, before reading the body.
    if (channel.kind != HostChannel::Kind::lan) {
        if (!acceptsSessionToken(message.header(QStringLiteral("x-parvel-token")))) {
            sink->fail(401, QStringLiteral("Invalid or missing authentication token"));
            co_return;
        }
    }
    // Outside input never shapes the upstream request beyond its own fields:
    // a line break in a method, path or header would start a request of its
    // own on the upstream connection, answered to whoever asks next.
    if (message.headers.size() > HttpSyntax::kMaxHeaderFields) {
        sink->fail(431, QStringLiteral("The request has too many header fields."));
        co_return;
    }
    if (!isSendableRequest(message)) {
        sink->fail(400, QStringLiteral("The request has a malformed method, header or path."));
        co_return;
    }
    message.path = normalizedRequestPath(message.path);
    if (message.bodyError) {
        sink->fail(502, *message.bodyError);
        co_return;
    }
    const QString route = pathOnlyOf(message.path);
    if (route == QLatin1String("/parvel/sync")) {
        std::optional<QString> body;
        if (message.bodyIsText) body = QString::fromUtf8(message.body);
        // Held once, as the text sync reads.
        message.body = QByteArray();
        HomeSyncService &sync = m_sync ? *m_sync : HomeSyncService::instance();
        HomeSyncHostAnswer answer = co_await sync.handleHostHttp(std::move(body), message.method);
        co_await _sendWhole(answer.status, std::move(answer.json), sink, _key(channel, id));
        co_return;
    }
    const bool getOrHead = message.method == QLatin1String("GET") || message.method == QLatin1String("HEAD");
    if (getOrHead && route == QLatin1String("/parvel/host-status")) {
        if (backends.advertiseBuiltin) _startRuntimeInBackground();
        if (message.method == QLatin1String("HEAD")) {
            sink->start(200, {});
            sink->end();
        } else {
            _sendJson(*sink, 200, hostStatusPayload(backends, m_runtime.isRunning()));
        }
        co_return;
    }
    const std::optional<DesktopProxyTarget> target = resolveTarget(message.path, message.headers, backends);
    if (!target) {
        sink->fail(502, QStringLiteral("No local backend available for this request."));
        co_return;
    }
    const QString key = _key(channel, id);
    if (m_open.contains(key)) {
        // The open request keeps its entry, so it stays cancellable.
        sink->fail(409, QStringLiteral("A request with this id is already open."));
        co_return;
    }
    const Entry entry = std::make_shared<_Inflight>();
    m_open.insert(key, entry);
    const bool builtin = target->is(ProviderKind::parvelDesktop);
    if (builtin && isStreamingChatRequest(message.method, message.path, message.body))
        entry->keepAlive = new LoadingKeepAlive(sink, m_keepAliveDelayMs, m_keepAliveIntervalMs, this);

    // Forwarded without the session prefix: no back-end knows it.
    const qsizetype query = message.path.indexOf(QLatin1Char('?'));
    QString upstreamPath = route + (query >= 0 ? message.path.mid(query) : QString());
    bool answered = false;
    if (builtin) {
        upstreamPath = rewriteSidecarPath(upstreamPath);
        answered = co_await _builtinStep(message, route, sink, key, entry);
    }
    if (!answered) co_await _forward(message, *target, upstreamPath, sink, key, entry);
    _cleanup(key, entry);
}

QCoro::Task<void> DesktopRequestProxy::_sendWhole(int status, QString text, Sink sink, QString key)
{
    sink->start(status, HostFrames::jsonHeaders());
    // Open like a forwarded request, so that the transport can hold it back
    // while the phone reads behind (its pieces would pile up in the
    // transport's queue, beside the text) and cancel it.
    const bool tracked = !m_open.contains(key);
    const Entry entry = std::make_shared<_Inflight>();
    if (tracked) m_open.insert(key, entry);
    const QPointer<DesktopRequestProxy> self(this);
    const auto cancelled = [&] { return !self || (tracked && m_open.value(key) != entry); };
    qsizetype at = 0;
    while (at < text.size() && !cancelled()) {
        while (entry->paused && !cancelled())
            co_await NextSignal(this, &DesktopRequestProxy::flowChanged);
        if (cancelled()) break;
        qsizetype end = std::min(text.size(), at + kAnswerPieceChars);
        // A piece never ends between the halves of a surrogate pair.
        if (end < text.size() && text.at(end).isLowSurrogate()) ++end;
        sink->text(text.mid(at, end - at));
        at = end;
    }
    if (!self) co_return;
    const bool stopped = cancelled();
    if (tracked && m_open.value(key) == entry) m_open.remove(key);
    m_cancelled.remove(key);
    if (!stopped) sink->end();
}

QCoro::Task<QByteArray> DesktopRequestProxy::_readWhole(UpstreamExchange *exchange, int idleMs, qsizetype limit)
{
    QByteArray body;
    exchange->startPipe(idleMs, [&body, limit](const QByteArray &piece) {
        if (limit < 0 || body.size() < limit) body.append(limit < 0 ? piece : piece.left(limit - body.size()));
    });
    if (!exchange->pipeEnded()) co_await NextSignal(exchange, &UpstreamExchange::ended);
    co_return body;
}

QCoro::Task<void> DesktopRequestProxy::_forward(HostRequestMessage message, DesktopProxyTarget target,
                                                QString upstreamPath, Sink sink, QString key, Entry entry)
{
    QNetworkRequest request;
    {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(target.host);
        entry->isBuiltin = target.is(ProviderKind::parvelDesktop);
        url.setPort(entry->isBuiltin ? m_runtime.port() : target.port);
        const qsizetype query = upstreamPath.indexOf(QLatin1Char('?'));
        url.setPath(query >= 0 ? upstreamPath.left(query) : upstreamPath, QUrl::TolerantMode);
        if (query >= 0) url.setQuery(upstreamPath.mid(query + 1), QUrl::TolerantMode);
        request.setUrl(url);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QStringList connectionNamed = namedByConnection(message.headers);
    for (const auto &[name, value] : message.headers) {
        if (isDroppedUpstreamHeader(name, connectionNamed)) continue;
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    if (target.is(HostMediaServer::kokoro) && m_localSpeechServer) {
        const std::optional<LocalSpeechServer> speech = m_localSpeechServer();
        const bool loopback = target.host == QLatin1String("127.0.0.1") || target.host == QLatin1String("localhost");
        if (speech && loopback && speech->port == target.port)
            request.setRawHeader("X-Parvel-Token", speech->token.toUtf8());
    }
    if (entry->isBuiltin) {
        // The runtime's own key for this run, whatever the phone sent.
        request.setRawHeader("Authorization", "Bearer " + m_runtime.apiKey().toUtf8());
    }
    if (entry->keepAlive && !entry->keepAlive->started()) entry->keepAlive->startAfter();

    entry->origin = request.url().authority();
    entry->client = _takeClient(entry->origin);
    entry->active = true;
    QNetworkReply *reply = nullptr;
    const QByteArray verb = message.method.toUtf8();
    if (verb == "GET" && message.body.isEmpty())
        reply = entry->client->get(request);
    else if (verb == "HEAD" && message.body.isEmpty())
        reply = entry->client->head(request);
    else
        reply = entry->client->sendCustomRequest(request, verb, message.body);
    auto *exchange = new UpstreamExchange(reply, m_connectTimeoutMs, m_firstByteTimeoutMs, entry->client.get());
    entry->exchange = exchange;
    if (entry->paused) exchange->pause();
    if (m_cancelled.contains(key))
        exchange->stop(UpstreamFailure::make(UpstreamFailure::Kind::socket, QStringLiteral("Cancelled")));

    if (!exchange->isSettled()) co_await NextSignal(exchange, &UpstreamExchange::settled);
    std::optional<UpstreamFailure> failure = exchange->headFailure();
    // The built-in server's answers stand for its health checks until one of
    // its requests goes unanswered.
    if (entry->isBuiltin && !failure) m_runtime.noteAnswered();
    bool streamStarted = false;
    if (!failure) {
        const int status = exchange->status();
        LoadingKeepAlive *keepAlive = entry->keepAlive;
        if (keepAlive && keepAlive->stop()) {
            if (status == 200) {
                Utf8PieceDecoder decoder;
                exchange->startPipe(m_idleTimeoutMs, [&](const QByteArray &piece) {
                    const QString text = decoder.decode(piece);
                    if (!text.isEmpty()) sink->text(text);
                });
                if (!exchange->pipeEnded()) co_await NextSignal(exchange, &UpstreamExchange::ended);
                failure = exchange->pipeFailure();
                if (!failure) sink->end();
            } else {
                const QByteArray body = co_await _readWhole(exchange, m_errorBodyIdleMs, 65536);
                const QString text = QString::fromUtf8(body);
                if (!m_cancelled.contains(key)) keepAlive->finishWithError(sseErrorMessage(status, text), text);
            }
            if (!failure) co_return;
        } else {
            const Headers headers = upstreamFrameHeaders(reply);
            const QString route = pathOnlyOf(upstreamPath);
            if (entry->isBuiltin && message.method == QLatin1String("GET") &&
                (route == QLatin1String("/v1/models") || needsLmStudioModelsTransform(pathOnlyOf(message.path)))) {
                const QStringList downloaded = co_await _downloadedModels();
                co_await _answerModelList(pathOnlyOf(message.path), reply, exchange, headers, sink, downloaded, key);
                co_return;
            }
            sink->start(status, headers);
            streamStarted = true;
            const QString mediaType = QString::fromUtf8(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray())
                                          .section(QLatin1Char(';'), 0, 0)
                                          .trimmed()
                                          .toLower();
            const bool binary = isBinaryMedia(mediaType, upstreamPath);
            Utf8PieceDecoder decoder;
            exchange->startPipe(m_idleTimeoutMs, [&](const QByteArray &piece) {
                if (binary) {
                    sink->bytes(piece);
                    return;
                }
                const QString text = decoder.decode(piece);
                if (!text.isEmpty()) sink->text(text);
            });
            if (!exchange->pipeEnded()) co_await NextSignal(exchange, &UpstreamExchange::ended);
            failure = exchange->pipeFailure();
            if (!failure) {
                sink->end();
                co_return;
            }
        }
    }
    if (m_cancelled.contains(key)) co_return;
    if (entry->isBuiltin) m_runtime.noteUnanswered();
    clientLog(QStringLiteral("🖥️ DesktopProxy: %1 error %2").arg(target.name(), failure->message));
    const QString friendly = _friendlyBackendError(target.name(), *failure);
    if (entry->keepAlive && entry->keepAlive->started() && !streamStarted)
        entry->keepAlive->finishWithError(friendly);
    else
        sink->fail(502, friendly);
}
