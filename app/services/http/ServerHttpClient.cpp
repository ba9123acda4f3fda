/*
 * Sends HTTP requests, follows their redirects hop by hop, and gathers replies into plain
 * responses for coroutines. `start` wraps the request in a reply that calls `_startHop` for each
 * hop; a hop goes to the LAN address when the installed route offers one, with the relay as its
 * fallback, and otherwise straight out through `_sendPinned`. Time-outs mark a reply with a
 * property before aborting it, and `collect` reads that mark to tell a time-out from other
 * failures. The installed route is shared by all clients and is looked up again at each use, while
 * open replies and the closed flag belong to one client.
 */
#include "services/http/ServerHttpClient.h"

#include "services/http/LanFallbackReply.h"
#include "services/http/LanRoute.h"
#include "services/http/RedirectFollowingReply.h"
#include "utils/CertificateFingerprint.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <coroutine>

namespace
{

// Waits for a reply's end and, like qCoro(reply, &QNetworkReply::finished),
// resumes on the next turn of the event loop, but through a context of its own.
// QCoro's call goes through the reply itself: a reply deleted before that turn
// (its client closed and gone) dropped the call, and the waiter stayed
// suspended for ever with everything it held. A reply destroyed without
// finishing resumes the waiter as well.
class ReplyEnd
{
public:
    explicit ReplyEnd(QNetworkReply *reply) : m_reply(reply) {}
    // Moved only before it waits (QCoro's tasks take their awaiters by value).
    ReplyEnd(ReplyEnd &&other) noexcept : m_reply(other.m_reply) {}
    // The connections made while waiting capture `this`, so the awaiter must keep its address from
    // then on.
    ReplyEnd(const ReplyEnd &) = delete;
    ReplyEnd &operator=(const ReplyEnd &) = delete;
    ReplyEnd &operator=(ReplyEnd &&) = delete;

    // A null or finished reply never suspends, so `await_suspend` has a live reply to connect to.
    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Both calls may be on their way by then: only the first resumes.
        const auto resume = [this, waiting] {
            // Disconnecting does not withdraw a call that is already queued, hence the flag as
            // well.
            if (m_resumed) return;
            m_resumed = true;
            QObject::disconnect(m_finished);
            QObject::disconnect(m_destroyed);
            // Must stay last: the resumed coroutine can destroy this awaiter and its context, so
            // no member may be touched afterwards.
            waiting.resume();
        };
        // With `m_context` as receiver, a coroutine destroyed while it waits takes the context
        // along, and a queued call is dropped instead of resuming a dead frame.
        m_finished = QObject::connect(m_reply, &QNetworkReply::finished, &m_context, resume, Qt::QueuedConnection);
        m_destroyed = QObject::connect(m_reply, &QObject::destroyed, &m_context, resume, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
    QObject m_context;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    bool m_resumed = false;
};

// An aborted reply reports a plain cancellation, so this property is what sets a time-out apart
// from a forced close.
constexpr const char *kTimedOutProperty = "parvelTimedOut";

void abortAsTimedOut(QNetworkReply *reply)
{
    if (reply && !reply->isFinished()) {
        // Set before the abort, which emits `finished` at once: handlers run by that signal
        // already see the mark.
        reply->setProperty(kTimedOutProperty, true);
        reply->abort();
    }
}

// Not owned. Whoever installs a route must replace or clear it before destroying it; null means
// there is no LAN path.
LanRoute *g_lanRoute = nullptr;

// Every failed check of a LAN reply aborts it marked as a LAN failure.
void failLanReply(QNetworkReply *reply)
{
    if (reply && !reply->isFinished()) {
        reply->setProperty(LanFallbackReply::kLanFailedProperty, true);
        reply->abort();
    }
}

} // namespace

void LanRoute::install(LanRoute *route)
{
    g_lanRoute = route;
}

LanRoute *LanRoute::installed()
{
    return g_lanRoute;
}

ServerHttpClient::ServerHttpClient(int connectTimeoutMs, QObject *parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this)), m_connectTimeoutMs(connectTimeoutMs)
{
}

ServerHttpClient::~ServerHttpClient()
{
    // Aborts the open replies while the network managers, children of this object, still exist.
    close();
}

QNetworkReply *ServerHttpClient::_send(QNetworkAccessManager *network, const QByteArray &verb,
                                       const QNetworkRequest &request, const QByteArray &body)
{
    // Redirects are followed by RedirectFollowingReply, one request per hop.
    QNetworkRequest manual(request);
    manual.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A GET with a body takes the custom path below, because `get` as called here sends none.
    if (verb == "GET" && body.isEmpty()) return network->get(manual);
    // As a custom verb, a HEAD answer would be read as if a body followed.
    if (verb == "HEAD" && body.isEmpty()) return network->head(manual);
    return network->sendCustomRequest(manual, verb, body);
}

QNetworkReply *ServerHttpClient::start(const QByteArray &verb, const QUrl &url, const HttpHeaders &headers,
                                       const QByteArray &body)
{
    // The hop callback may run after the client is gone; it then yields null instead of touching a
    // dead object.
    QPointer<ServerHttpClient> self(this);
    auto *reply = new RedirectFollowingReply(
        HttpHop{verb, url, headers, body},
        [self](const HttpHop &hop) -> QNetworkReply * { return self ? self->_startHop(hop) : nullptr; }, this);
    // A reply that has already ended will not emit `finished` again, so it would never leave
    // `m_open`.
    if (reply->isFinished()) return reply;
    m_open.append(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { m_open.removeAll(reply); });
    connect(reply, &QObject::destroyed, this, [this, reply] { m_open.removeAll(reply); });
    return reply;
}

// Chooses the path for one hop. Since redirects come back through here, the LAN lookup, the pin
// and the connect clock apply anew to each target.
QNetworkReply *ServerHttpClient::_startHop(const HttpHop &hop)
{
    QNetworkRequest request(hop.url);
    for (const auto &[name, value] : hop.headers.entries()) {
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    QNetworkReply *reply = nullptr;
    // Checked per request, so clients made before the LAN path existed use it too.
    if (LanRoute *route = LanRoute::installed(); route && !m_closed) {
        if (const std::optional<QUrl> lan = route->lanUriFor(hop.url)) {
            reply = _startOverLan(hop.verb, request, *lan, hop.body);
        }
    }
    if (!reply) reply = _sendPinned(m_nam, hop.verb, request, hop.body);
    // A closed client still hands back a reply object, already aborted, so callers need no null
    // check.
    if (m_closed) {
        reply->abort();
        return reply;
    }
    // Each hop gets its own time to connect.
    if (m_connectTimeoutMs > 0) {
        // One clock spans a LAN attempt and its relay fallback, as the fallback starts no timer
        // here: with 8000 ms, a LAN attempt given up after 2000 ms leaves the relay 6000 ms.
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QPointer<QNetworkReply> guard(reply);
        connect(timer, &QTimer::timeout, reply, [guard] { abortAsTimedOut(guard); });
        connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
        // An answer may begin before the whole upload is written, and that too proves the
        // connection.
        connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
        timer->start(m_connectTimeoutMs);
    }
    return reply;
}

void ServerHttpClient::pinCertificate(const QString &host, int port, const QString &fingerprint)
{
    // The first match wins in `_pinFor`, so a second pin for the same host and port has no effect.
    m_pins.append({host, port, fingerprint});
}

// Finds the fingerprint required for an address: this client's own pins come before the route's,
// and no value means ordinary certificate checking.
std::optional<QString> ServerHttpClient::_pinFor(const QUrl &url) const
{
    if (url.scheme() != QLatin1String("https")) return std::nullopt;
    const QString host = url.host();
    const int port = url.port(443);
    for (const Pin &pin : m_pins)
        if (pin.host.compare(host, Qt::CaseInsensitive) == 0 && pin.port == port) return pin.fingerprint;
    if (LanRoute *route = LanRoute::installed()) return route->pinFor(host, port);
    return std::nullopt;
}

QNetworkReply *ServerHttpClient::_sendPinned(QNetworkAccessManager *network, const QByteArray &verb,
                                             const QNetworkRequest &request, const QByteArray &body)
{
    const std::optional<QString> pin = _pinFor(request.url());
    if (!pin) return _send(network, verb, request, body);
    QNetworkReply *reply = _send(network, verb, request, body);
    const QString fingerprint = *pin;
    // TLS checking stays on: the self-signed certificate is accepted only
    // when it is the pinned one...
    connect(reply, &QNetworkReply::sslErrors, reply, [reply, fingerprint](const QList<QSslError> &errors) {
        // Must be decided inside this signal: unless the errors are ignored before the handler
        // returns, Qt fails the handshake.
        if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), fingerprint))
            reply->ignoreSslErrors(errors);
    });
    // ...and the pin holds even for a certificate the system would trust.
    connect(reply, &QNetworkReply::encrypted, reply, [reply, fingerprint] {
        // No request data has been sent at this point, so aborting keeps headers and body from a
        // server with another certificate.
        if (!certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), fingerprint)) reply->abort();
    });
    return reply;
}

// Returns the manager used for LAN requests, created on first use and kept apart from the relay's
// connections.
QNetworkAccessManager *ServerHttpClient::_lanNetwork()
{
    LanRoute *route = LanRoute::installed();
    const quint64 generation = route ? route->activeGeneration() : 0;
    if (!m_lanNam) {
        m_lanNam = new QNetworkAccessManager(this);
        // LAN requests connect directly, whatever proxy the application has set.
        m_lanNam->setProxy(QNetworkProxy::NoProxy);
    } else if (m_lanGeneration != generation) {
        // Kept connections belong to the earlier endpoint; dropping them makes the next request
        // open a new one and pass the certificate check again.
        m_lanNam->clearConnectionCache();
    }
    m_lanGeneration = generation;
    return m_lanNam;
}

// Builds the outer reply first, with callbacks to reopen the request at the relay and to report
// the failure, then starts the LAN request and hands it over. The caller sees one reply whichever
// path answers.
QNetworkReply *ServerHttpClient::_startOverLan(const QByteArray &verb, const QNetworkRequest &request,
                                               const QUrl &lanUrl, const QByteArray &body)
{
    // Only scheme, host and port are reported, without the request's path or query.
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(lanUrl.host());
    origin.setPort(lanUrl.port());
    QPointer<ServerHttpClient> self(this);
    // Holds copies of the request, still addressed to the relay, and of the body, so it can be
    // sent again later. It calls `_sendPinned` rather than `_startHop`, so a fallback does not try
    // the LAN again.
    auto openRelay = [self, verb, request, body]() -> QNetworkReply * {
        if (!self || self->m_closed) return nullptr;
        return self->_sendPinned(self->m_nam, verb, request, body);
    };
    auto onLanFailure = [origin] {
        // The route may have been replaced or removed since the request began.
        if (LanRoute *current = LanRoute::installed()) current->reportLanFailure(origin);
    };
    auto *outer = new LanFallbackReply(request, verb, openRelay, onLanFailure);

    QNetworkRequest lanRequest(request);
    lanRequest.setUrl(lanUrl);
    lanRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    lanRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Plain `_send`, because the route's `acceptsCertificate` judges this certificate in the
    // handlers below.
    QNetworkReply *lan = _send(_lanNetwork(), verb, lanRequest, body);
    const QString host = lanUrl.host();
    const int port = lanUrl.port();
    // The host's certificate is self-signed: accept exactly the pinned one for
    // exactly this endpoint. TLS checking itself stays on.
    connect(lan, &QNetworkReply::sslErrors, lan, [lan, host, port](const QList<QSslError> &errors) {
        LanRoute *current = LanRoute::installed();
        const QByteArray der = lan->sslConfiguration().peerCertificate().toDer();
        // Without an installed route nothing is ignored, and the self-signed certificate is
        // refused.
        if (current && current->acceptsCertificate(der, host, port)) lan->ignoreSslErrors(errors);
    });
    // The pin holds even for a certificate the system would trust.
    connect(lan, &QNetworkReply::encrypted, lan, [lan, host, port] {
        LanRoute *current = LanRoute::installed();
        const QByteArray der = lan->sslConfiguration().peerCertificate().toDer();
        if (!current || !current->acceptsCertificate(der, host, port)) failLanReply(lan);
    });
    QPointer<QNetworkReply> guard(lan);
    auto *connectTimer = new QTimer(lan);
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, lan, [guard] { failLanReply(guard); });
    connect(lan, &QNetworkReply::encrypted, connectTimer, &QTimer::stop);
    connectTimer->start(kLanConnectTimeoutMs);
    auto *openTimer = new QTimer(lan);
    openTimer->setSingleShot(true);
    connect(openTimer, &QTimer::timeout, lan, [guard] { failLanReply(guard); });
    connect(lan, &QNetworkReply::requestSent, openTimer, &QTimer::stop);
    connect(lan, &QNetworkReply::metaDataChanged, openTimer, &QTimer::stop);
    // Runs from the same start as the connect clock, not after it: TLS finished at 1500 ms leaves
    // 2500 ms to write the request.
    openTimer->start(kLanOpenTimeoutMs);
    // Handed over once the certificate checks and both clocks are in place.
    outer->attachLan(lan);
    return outer;
}

QCoro::Task<HttpResponse> ServerHttpClient::fetch(const QByteArray &verb, const QUrl &url, const HttpHeaders &headers,
                                                  const QByteArray &body, int overallTimeoutMs)
{
    // The reference arguments are used only here, before the first suspension, so they need not
    // outlive the wait.
    QNetworkReply *reply = start(verb, url, headers, body);
    co_return co_await collect(reply, overallTimeoutMs);
}

// Takes over a non-null reply: it is scheduled for deletion at the end, so the caller must not use
// it once the task has completed.
QCoro::Task<HttpResponse> ServerHttpClient::collect(QNetworkReply *reply, int overallTimeoutMs)
{
    QPointer<QNetworkReply> guard(reply);
    // Unlike the connect clock, this one is not stopped when the answer begins; it covers the body
    // too.
    if (overallTimeoutMs > 0 && !reply->isFinished()) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, reply, [guard] { abortAsTimedOut(guard); });
        timer->start(overallTimeoutMs);
    }
    co_await ReplyEnd(reply);
    HttpResponse response;
    // The reply was destroyed during the wait, so `reply` dangles and only the guard may be
    // consulted.
    if (!guard) {
        response.errorString = QStringLiteral("Operation canceled");
        co_return response;
    }
    const bool timedOut = reply->property(kTimedOutProperty).toBool();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Connection and proxy failures (codes below 200) and aborts mean the reply
    // is not a complete HTTP answer even when a status line had arrived.
    const bool transport = timedOut || !status.isValid() || (error != QNetworkReply::NoError && int(error) < 200);
    response.timedOut = timedOut;
    // A 404 carries Qt error 203 and keeps its status and body; a connection closed midway (error
    // 2) after a 200 becomes a transport failure and its partial body is dropped.
    if (transport) {
        response.errorString = transportErrorText(reply);
    } else {
        response.status = status.toInt();
        response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        response.body = reply->readAll();
    }
    reply->deleteLater();
    co_return response;
}

void ServerHttpClient::close()
{
    // Set before the aborts, so that a fallback or redirect they set off finds the client closed.
    m_closed = true;
    // Aborting emits `finished` at once, whose handler edits `m_open`; the loop therefore walks a
    // copy. The guarded pointers cover replies deleted by a handler along the way.
    const QList<QPointer<QNetworkReply>> open = m_open;
    m_open.clear();
    for (const QPointer<QNetworkReply> &reply : open) {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    }
}

int ServerHttpClient::openRequests() const
{
    int n = 0;
    for (const QPointer<QNetworkReply> &reply : m_open) {
        // Skips replies that were deleted or have ended but are still listed.
        n += (reply && !reply->isFinished()) ? 1 : 0;
    }
    return n;
}

std::shared_ptr<ServerHttpClient> createServerHttpClient()
{
    // Made without a parent, so the shared pointers alone decide its lifetime.
    return std::make_shared<ServerHttpClient>(ServerHttpClient::kServerConnectTimeoutMs);
}

QString ServerHttpClient::transportErrorText(const QNetworkReply *reply)
{
    // Asked first, since Qt's own text for an aborted reply would only speak of a cancelled
    // operation.
    if (reply->property(kTimedOutProperty).toBool()) {
        return QString::fromLatin1(kTimedOutMessage);
    }
    return reply->errorString();
}
