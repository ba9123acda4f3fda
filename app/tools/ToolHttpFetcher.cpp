/*
 * Fetches http and https addresses for tools and, when asked, refuses those that lead into local
 * or private networks. send() does the work and get() wraps it. Each hop runs the same course: the
 * scheme test, toolFetchCheck() if guardAddresses is set, toolFetchRequest() to build the request,
 * then a transfer bounded in size and time. The loop follows redirects itself, so a new target
 * passes the same tests before it is contacted. Failures come back in Result::error, with refused
 * set when the address itself was turned down.
 */
#include "tools/ToolHttpFetcher.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <memory>

namespace
{

int toolDefaultPortOf(const QUrl &url)
{
    // An explicit port wins and the default only fills in a missing one, so an https url without a
    // port equals the same url with 443.
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

ToolHttpFetcher::Resolver &toolFetchResolver()
{
    // One resolver for the process: setResolverForTesting() writes it, toolFetchCheck() reads it,
    // and an empty one means the system lookup.
    static ToolHttpFetcher::Resolver resolver;
    return resolver;
}

// What the guard decided for one hop: refused (with why), or allowed, with the
// checked address to connect to when the host is a name.
struct ToolFetchCheck {
    std::optional<QString> refusal{};
    std::optional<QHostAddress> pinned{};
};

QCoro::Task<ToolFetchCheck> toolFetchCheck(QUrl url, QList<QUrl> trusted)
{
    // Trust is settled before any lookup, so a trusted origin may be a local one and gets no
    // pinned address.
    if (ToolHttpFetcher::isTrustedOrigin(url, trusted)) co_return ToolFetchCheck{};
    const QString host = url.host();
    const QString refused = QStringLiteral("the address %1 is on a local or private network").arg(host);
    if (host.isEmpty()) co_return ToolFetchCheck{.refusal = QStringLiteral("the address has no host")};
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive)) {
        co_return ToolFetchCheck{.refusal = refused};
    }
    QHostAddress literal;
    // An address written as such needs no lookup and no pin, since the request already goes to
    // exactly that address.
    if (literal.setAddress(host)) {
        if (ToolHttpFetcher::isNonPublicAddress(literal)) co_return ToolFetchCheck{.refusal = refused};
        co_return ToolFetchCheck{};
    }
    // A name is resolved once: every address it has must be public, and the
    // connection goes to one of those, not to what a second lookup might give.
    const ToolHttpFetcher::Resolver resolver = toolFetchResolver();
    // QHostInfo::fromName() blocks, so the lookup runs on a worker thread, with its own copies of
    // host and resolver.
    QFuture<QList<QHostAddress>> lookup = QtConcurrent::run([host, resolver] {
        if (resolver) return resolver(host);
        const QHostInfo info = QHostInfo::fromName(host);
        return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
    });
    const QList<QHostAddress> addresses = co_await lookup;
    if (addresses.isEmpty()) {
        co_return ToolFetchCheck{.refusal = QStringLiteral("the host %1 could not be found").arg(host)};
    }
    for (const QHostAddress &a : addresses)
        if (ToolHttpFetcher::isNonPublicAddress(a)) co_return ToolFetchCheck{.refusal = refused};
    // IPv4 first: it is the one most machines can reach.
    const auto v4 = std::find_if(addresses.cbegin(), addresses.cend(),
                                 [](const QHostAddress &a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
    co_return ToolFetchCheck{.pinned = v4 != addresses.cend() ? *v4 : addresses.first()};
}

// The request for one hop: to the pinned address when there is one, with the
// name kept for the server (Host) and for the certificate check and SNI.
QNetworkRequest toolFetchRequest(const QUrl &url, const std::optional<QHostAddress> &pinned)
{
    // No pin means a trusted origin, a literal address or no guard: the url is used as it stands.
    if (!pinned) return QNetworkRequest(url);
    QUrl target = url;
    target.setHost(pinned->toString());
    QNetworkRequest request(target);
    QByteArray hostHeader = url.host(QUrl::FullyEncoded).toLatin1();
    // port() is -1 when the url names none; a url with port 8443 sends "name:8443" as its Host.
    if (url.port() != -1) hostHeader += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", hostHeader);
    request.setPeerVerifyName(url.host());
    // HTTP/2 names the server by the URL it connects to, not by the Host header.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

bool toolFetchIsHttp(const QUrl &url)
{
    // QNetworkAccessManager also opens other schemes, file among them, so send() asks this at each
    // hop.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

QString ToolHttpFetcher::Result::text() const
{
    // Searched in a lower-case copy but cut from the original at the same offset; 8 is the length
    // of "charset=". A value of "iso-8859-1"; x=y is cut at the semicolon and loses its quotes.
    // With no charset, or one Qt cannot decode, the body is read as UTF-8.
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray charset = contentType.mid(at + 8).trimmed();
        if (const qsizetype end = charset.indexOf(';'); end >= 0) charset = charset.left(end);
        charset.replace('"', QByteArray());
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

bool ToolHttpFetcher::isNonPublicAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also unwraps IPv4-mapped IPv6
    if (isV4) {
        // Compares the top bits only. For 12 bits both sides are shifted right by 20: 0xAC1F0001
        // gives 0xAC1, as 0xAC100000 does, while 0xAC200000 gives 0xAC2 and is outside. bits must
        // be 1 to 32, as a shift by 32 is undefined.
        const auto in = [v4](quint32 net, int bits) { return (v4 >> (32 - bits)) == (net >> (32 - bits)); };
        return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
               in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xE0000000, 4) || v4 == 0xFFFFFFFF;
    }
    return address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast() ||
           address.isMulticast() || address.isNull() || address == QHostAddress(QHostAddress::AnyIPv6);
}

void ToolHttpFetcher::setResolverForTesting(Resolver resolver)
{
    toolFetchResolver() = std::move(resolver);
}

bool ToolHttpFetcher::isTrustedOrigin(const QUrl &url, const QList<QUrl> &trusted)
{
    for (const QUrl &t : trusted) {
        // An entry without a host is passed over, or it could match a url that has none either.
        if (!t.isValid() || t.host().isEmpty()) continue;
        if (t.scheme().compare(url.scheme(), Qt::CaseInsensitive) == 0 &&
            t.host().compare(url.host(), Qt::CaseInsensitive) == 0 && toolDefaultPortOf(t) == toolDefaultPortOf(url)) {
            return true;
        }
    }
    return false;
}

QByteArray ToolHttpFetcher::Result::header(const QByteArray &name) const
{
    // The first match wins when a header occurs more than once; a missing header and an empty one
    // both give an empty value.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QCoro::Task<ToolHttpFetcher::Result> ToolHttpFetcher::get(QUrl url, Options options)
{
    const QByteArray verb = QByteArrayLiteral("GET");
    Result result = co_await send(verb, std::move(url), QByteArray(), std::move(options));
    co_return result;
}

QCoro::Task<ToolHttpFetcher::Result> ToolHttpFetcher::send(QByteArray verb, QUrl url, QByteArray requestBody,
                                                           Options options)
{
    // Only GET follows redirects; for other verbs a 3xx answer is returned as the result.
    if (verb != "GET") options.maxRedirects = 0;
    Result result;
    QNetworkAccessManager nam;
    for (int hop = 0;; ++hop) {
        result.finalUrl = url;
        if (!toolFetchIsHttp(url)) {
            result.error = QStringLiteral("only http and https addresses can be read");
            result.refused = true;
            co_return result;
        }
        ToolFetchCheck check;
        if (options.guardAddresses) {
            check = co_await toolFetchCheck(url, options.trustedOrigins);
            if (check.refusal) {
                result.error = *check.refusal;
                result.refused = true;
                co_return result;
            }
        }
        QNetworkRequest request = toolFetchRequest(url, check.pinned);
        // Qt 6 follows redirects by default, which would bypass the checks at the top of the loop.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : std::as_const(options.headers))
            request.setRawHeader(name, value);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            nam.sendCustomRequest(request, verb, requestBody), [](QNetworkReply *r) { r->deleteLater(); });
        QByteArray body;
        bool tooLarge = false;
        bool timedOut = false;
        QNetworkReply *raw = reply.get();
        const auto checkSize = [&, raw] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > options.maxBodyBytes) tooLarge = true;
            if (!tooLarge) {
                // Reads at most one byte past the limit, enough to tell that it was exceeded: with
                // a limit of 1000 and 400 held, up to 601 are read. Content-Length alone is not
                // enough, as it may be absent.
                body += raw->read(options.maxBodyBytes + 1 - body.size());
                if (body.size() > options.maxBodyBytes) tooLarge = true;
            }
            if (tooLarge) raw->abort();
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, checkSize);
        QObject::connect(raw, &QNetworkReply::readyRead, raw, checkSize);
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, raw, [&timedOut, raw] {
            timedOut = true;
            raw->abort();
        });
        // The limit covers one hop including its body, not the name lookup before it nor the whole
        // chain of redirects.
        timer.start(options.timeoutMs);
        // A reply that is already finished would not signal again, and the wait would not end.
        // abort() also leads to finished, so both limits wake this line.
        if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
        timer.stop();
        // The two flags come before the status, because an aborted reply may already have a valid
        // one.
        if (tooLarge) {
            result.error =
                QStringLiteral("the response is larger than %1 MB").arg(options.maxBodyBytes / (1024 * 1024));
            co_return result;
        }
        if (timedOut) {
            result.error = QStringLiteral("the request timed out after %1 seconds").arg(options.timeoutMs / 1000);
            co_return result;
        }
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            result.error = raw->errorString();
            co_return result;
        }
        body += raw->readAll();
        if (body.size() > options.maxBodyBytes) {
            result.error =
                QStringLiteral("the response is larger than %1 MB").arg(options.maxBodyBytes / (1024 * 1024));
            co_return result;
        }
        // Qt reports 4xx and 5xx as errors too; those pass on below with their status and body and
        // leave error unset.
        const int code = status.toInt();
        // A body that broke off or failed to decode is no page, whatever the status said.
        if (raw->error() != QNetworkReply::NoError && code < 400) {
            result.error = raw->errorString().startsWith(QLatin1String("Decompression failed"))
                               ? QStringLiteral("the compressed response could not be decoded")
                               : QStringLiteral("the response arrived incomplete (%1)").arg(raw->errorString());
            co_return result;
        }
        const QVariant location = raw->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (code >= 300 && code < 400 && location.isValid() && verb == "GET") {
            // hop counts from 0, so a limit of 5 allows six requests and fails on the sixth
            // redirect.
            if (hop >= options.maxRedirects) {
                result.error = QStringLiteral("too many redirects (more than %1)").arg(options.maxRedirects);
                co_return result;
            }
            url = url.resolved(location.toUrl());
            continue;
        }
        result.status = code;
        result.contentType = raw->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        for (const auto &[key, value] : raw->rawHeaderPairs())
            result.headers.append({key, value});
        result.body = body;
        co_return result;
    }
}
