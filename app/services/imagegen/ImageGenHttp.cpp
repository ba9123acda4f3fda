/*
 * Sends a request for the image clients with a limit on the answer's size, and builds their
 * addresses and headers. In fetch, signal handlers watch the reply while collect waits for it, and
 * both an oversized answer and a transport failure end as ImageGenError.
 */
#include "services/imagegen/ImageGenHttp.h"

#include "services/http/ServerHttpClient.h"
#include "services/imagegen/ImageGenTypes.h"

#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace ImageGenHttp
{

QCoro::Task<HttpResponse> fetch(ServerHttpClient &client, const QByteArray &verb, const QUrl &url,
                                const HttpHeaders &headers, const QByteArray &body, int timeoutMs, qint64 cap,
                                std::function<void(QNetworkReply *)> started)
{
    QNetworkReply *reply = client.start(verb, url, headers, body);
    if (started) started(reply);
    // Shared with the handlers by value, so it stays valid for as long as either side needs it.
    auto tooLarge = std::make_shared<bool>(false);
    QPointer<QNetworkReply> guard(reply);
    const auto check = [guard, tooLarge, cap](qint64 received, qint64 total) {
        // An unknown total is reported as -1 and passes, which leaves the received bytes to
        // decide.
        if (!guard || (received <= cap && total <= cap)) return;
        *tooLarge = true;
        if (!guard->isFinished()) guard->abort();
    };
    // A declared length over the cap stops the request before the body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [guard, check] {
        if (!guard) return;
        const QVariant length = guard->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) check(0, length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check);
    HttpResponse response = co_await ServerHttpClient::collect(reply, timeoutMs);
    // Tested before the transport error, because the abort above ends the reply with an error of
    // its own that would hide the real reason.
    if (*tooLarge || response.body.size() > cap) {
        throw ImageGenError(QStringLiteral("The server's answer is larger than %1 MB").arg(cap / (1024 * 1024)));
    }
    if (response.isTransportError()) throw ImageGenError(response.errorString);
    co_return response;
}

QUrl join(const QString &base, const QString &path)
{
    return QUrl(base + path);
}

HttpHeaders headersFrom(const std::optional<TextMap> &extra)
{
    return extra ? HttpHeaders::fromTextMap(*extra) : HttpHeaders();
}

HttpHeaders headersWithContentType(const QString &contentType, const std::optional<TextMap> &extra)
{
    HttpHeaders headers{{QStringLiteral("Content-Type"), contentType}};
    if (!extra) return headers;
    const HttpHeaders more = HttpHeaders::fromTextMap(*extra);
    for (const auto &[name, value] : more.entries())
        headers.set(name, value);
    return headers;
}

} // namespace ImageGenHttp
