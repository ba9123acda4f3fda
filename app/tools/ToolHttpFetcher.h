#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QHostAddress;

// Requests the built-in tools make for the model: a bounded body read as
// it arrives, an overall time limit, and redirects followed by hand so each
// hop is checked again. With the address guard on, a target on loopback,
// link-local or private addresses is refused unless it is one of the user's
// own servers (the model picks the address; the user picked those). A host
// name is resolved once, and the request goes to the address that was checked
// (the name still goes in the Host header and to TLS), so a name that resolves
// elsewhere a moment later (DNS rebinding) cannot lead past the guard.
class ToolHttpFetcher
{
public:
    ToolHttpFetcher() = delete;

    static constexpr qint64 kDefaultMaxBodyBytes = 5 * 1024 * 1024;
    static constexpr int kDefaultMaxRedirects = 5;

    struct Options {
        QList<QPair<QByteArray, QByteArray>> headers;
        int timeoutMs = 20000;
        qint64 maxBodyBytes = kDefaultMaxBodyBytes;
        int maxRedirects = kDefaultMaxRedirects;
        bool guardAddresses = true;
        // Servers from the user's own settings: same scheme, host and port are allowed.
        QList<QUrl> trustedOrigins;
    };

    struct Result {
        int status = 0; // 0: no HTTP answer; `error` says why
        QByteArray contentType;
        QByteArray body;
        QUrl finalUrl;
        QString error;
        bool refused = false;                            // the address guard refused a hop
        QList<QPair<QByteArray, QByteArray>> headers;    // of the final answer
        QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
        // The body decoded by the declared character set, UTF-8 otherwise.
        QString text() const;
    };

    static QCoro::Task<Result> get(QUrl url, Options options);
    // Any verb with a body; redirects are followed only for GET.
    static QCoro::Task<Result> send(QByteArray verb, QUrl url, QByteArray requestBody, Options options);

    // Loopback, link-local, private, unique-local, unspecified, CGNAT or
    // multicast: any address that is not a public unicast address.
    static bool isNonPublicAddress(const QHostAddress &address);
    static bool isTrustedOrigin(const QUrl &url, const QList<QUrl> &trusted);

    // The addresses of a host name; empty when it cannot be found. Runs off
    // the calling thread. Tests put their own answers in its place; an empty
    // function restores the system's resolver.
    using Resolver = std::function<QList<QHostAddress>(const QString &host)>;
    static void setResolverForTesting(Resolver resolver);
};
