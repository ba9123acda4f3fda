#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

// The LAN server's self-signed certificate, its P-256 key and the SHA-256
// fingerprint phones pin. Made once and kept; only the certificate and the
// fingerprint are written to a file, the key lives in the secure store.
struct DesktopLanIdentity {
    QString certificate; // PEM
    QString privateKey;  // PEM, SEC 1 ("EC PRIVATE KEY"); a secret
    QString fingerprint; // 64 lower-case hex digits of the certificate's DER

    // A new identity, made on the calling thread. Throws std::runtime_error.
    static DesktopLanIdentity generate();
    // The same on a worker thread (inline when the worker fails).
    static QCoro::Task<DesktopLanIdentity> generateInBackground();
    // Nothing when the parts are missing or do not belong together.
    static std::optional<DesktopLanIdentity> fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const;
    // The TLS server side: the certificate as the chain and the key.
    QSslConfiguration securityContext() const;
    // The DER bytes of a PEM certificate.
    static QByteArray derOf(const QString &pem);
};
