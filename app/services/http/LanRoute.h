#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// A direct path to the paired home host that every ServerHttpClient consults
// per request: a request under the relay URL goes to the host's LAN endpoint
// while one is active, and comes back to the relay when the LAN fails. The
// remote-access side installs the one implementation; without it nothing is
// redirected.
class LanRoute
{
public:
    virtual ~LanRoute() = default;

    // The LAN address for a request, or nothing when it stays as it is.
    virtual std::optional<QUrl> lanUriFor(const QUrl &request) const = 0;
    // Whether a certificate presented by host:port is the pinned one of the
    // active endpoint (and that endpoint is one of the pairing's).
    virtual bool acceptsCertificate(const QByteArray &der, const QString &host, int port) const = 0;
    // A request to this origin failed on the wire: use the relay until the next probe.
    virtual void reportLanFailure(const QUrl &origin) = 0;
    // Changes whenever the active endpoint changes (retires pooled LAN connections).
    virtual quint64 activeGeneration() const = 0;
    // The pinned fingerprint for https://host:port when that is one of the
    // pairing's LAN endpoints, whether or not it is the active one: a host
    // paired without a relay is reached there under its own address, and its
    // self-signed certificate is checked against the pin, not the system's
    // authorities.
    virtual std::optional<QString> pinFor(const QString &host, int port) const
    {
        Q_UNUSED(host);
        Q_UNUSED(port);
        return std::nullopt;
    }

    static void install(LanRoute *route);
    static LanRoute *installed();
};
