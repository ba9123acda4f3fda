/*
 * Fetches an http or https address for a tool, with limits on size, time and redirects. get() goes
 * through send(), which makes one request per hop: scheme check, optional address guard, request,
 * then either a result or the next address. Redirects are followed here and not by Qt, so a new
 * address passes the same checks as the first. Failures come back in the result's error, and
 * refused marks an address that was not requested at all.
 */
#include "pro/tools/ToolHttpFetcher.h"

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

#include <memory>

namespace
{

// Fills in the scheme's default, so under https an address with an explicit :443 and one without a
// port compare equal. Any scheme but https counts as 80.
int toolDefaultPortOf(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// Why the guard refuses a host, or none when it may be fetched.
QCoro::Task<std::optional<QString>> toolFetchRefusal(QUrl url, QList<QUrl> trusted)
{
    if (ToolHttpFetcher::isTrustedOrigin(url, trusted)) co_return std::nullopt;
    const QString host = url.host();
    const QString refused = QStringLiteral("the address %1 is on a local or private network").arg(host);
    if (host.isEmpty()) co_return QStringLiteral("the address has no host");
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive)) {
        co_return refused;
    }
    QHostAddress literal;
    if (literal.setAddress(host)) {
        if (ToolHttpFetcher::isNonPublicAddress(literal)) co_return refused;
        co_return std::nullopt;
    }
    // A name is resolved first: every address it has must be public.
    QFuture<QHostInfo> lookup = QtConcurrent::run([host] { return QHostInfo::fromName(host); });
    // QHostInfo::fromName() blocks, so it runs on a pool thread while this coroutine waits without
    // holding up the event loop.
    const QHostInfo info = co_await lookup;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        co_return QStringLiteral("the host %1 could not be found").arg(host);
    }
    for (const QHostAddress &a : info.addresses())
        if (ToolHttpFetcher::isNonPublicAddress(a)) co_return refused;
    co_return std::nullopt;
}

bool toolFetchIsHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

QString ToolHttpFetcher::Result::text() const
{
    // The offset is found in a lowercased copy but used on the original, which works because
    // lowering ASCII keeps the length. From text/html; charset="ISO-8859-1"; x the value starts 8
    // bytes on, is cut at the semicolon and loses its quotes, leaving ISO-8859-1. An unknown or
    // missing charset means UTF-8.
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
        // Compares the leading bits: with a 12-bit prefix, 0xAC140101 >> 20 is 0xAC1 and matches
        // 0xAC100000, while 0xAC200001 gives 0xAC2 and does not. bits must be 1 to 32, since
        // shifting a 32-bit value by 32 is undefined.
        const auto in = [v4](quint32 net, int bits) { return (v4 >> (32 - bits)) == (net >> (32 - bits)); };
        return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
               in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xE0000000, 4) || v4 == 0xFFFFFFFF;
    }
    // A null address counts as non-public, so a value that holds no address is refused.
    return address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast() ||
           address.isMulticast() || address.isNull() || address == QHostAddress(QHostAddress::AnyIPv6);
}

bool ToolHttpFetcher::isTrustedOrigin(const QUrl &url, const QList<QUrl> &trusted)
{
    for (const QUrl &t : trusted) {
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
    // The first match wins, and an absent header gives the same empty value as an empty one.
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
    // A verb other than GET is not redirected: the 3xx answer itself becomes the result, so a
    // request body is not sent on to another address.
    if (verb != "GET") options.maxRedirects = 0;
    Result result;
    QNetworkAccessManager nam;
    // hop counts the redirects already followed. With maxRedirects 3 there are at most four
    // requests, hops 0 to 3, and a redirect at hop 3 ends in the error.
    for (int hop = 0;; ++hop) {
        result.finalUrl = url;
        if (!toolFetchIsHttp(url)) {
            result.error = QStringLiteral("only http and https addresses can be read");
            result.refused = true;
            co_return result;
        }
        if (options.guardAddresses) {
            const std::optional<QString> refusal = co_await toolFetchRefusal(url, options.trustedOrigins);
            if (refusal) {
                result.error = *refusal;
                result.refused = true;
                co_return result;
            }
        }
        QNetworkRequest request(url);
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
                // Asks for one byte more than the limit allows: with a limit of 1000 and 990 bytes
                // held it reads up to 11, and 1001 bytes prove the response too large without
                // taking in the rest.
                body += raw->read(options.maxBodyBytes + 1 - body.size());
                if (body.size() > options.maxBodyBytes) tooLarge = true;
            }
            if (tooLarge) raw->abort();
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, checkSize);
        QObject::connect(raw, &QNetworkReply::readyRead, raw, checkSize);
        QTimer timer;
        timer.setSingleShot(true);
        // Aborting makes the reply finish, which resumes the wait below. The timer is new for each
        // hop, so a chain of redirects may take longer than timeoutMs in total.
        QObject::connect(&timer, &QTimer::timeout, raw, [&timedOut, raw] {
            timedOut = true;
            raw->abort();
        });
        timer.start(options.timeoutMs);
        // Waiting for a signal that was already emitted would not end, hence the check.
        if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
        timer.stop();
        // Both flags are tested before the status, because a reply aborted after its headers
        // arrived can still carry a valid status.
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
        // No status means that no HTTP answer arrived, for instance after a failed connection. A
        // 404 has a status and is returned as a normal result with no error set.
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
        const int code = status.toInt();
        const QVariant location = raw->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (code >= 300 && code < 400 && location.isValid() && verb == "GET") {
            if (hop >= options.maxRedirects) {
                result.error = QStringLiteral("too many redirects (more than %1)").arg(options.maxRedirects);
                co_return result;
            }
            // A relative target is resolved against the current address: /b received at path /a/c
            // leads to /b on the same host. The loop then checks the new address from the start.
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
