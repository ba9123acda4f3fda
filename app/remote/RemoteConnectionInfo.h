#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One pairing with a home host or a Connect host: where every request goes
// (the relay URL), the token it carries and what the host said about itself.
// A plain value: every change is a new record with the other fields copied.
struct RemoteConnectionInfo {
    QString url;
    std::optional<QString> payloadUrl;
    QString token;
    int version = 1;
    std::optional<QString> ek;
    std::optional<QString> connectVersion;
    std::optional<QString> minAppVersion;
    QStringList backends;
    bool kokoroReady = false;
    QMap<QString, bool> reachable;
    std::optional<QString> platform;
    bool hostStatusOk = false;
    std::optional<QString> hostStatusError;
    std::optional<QStringList> lanUrls;
    std::optional<QString> lanFingerprint;

    // A host that lists no back-ends offers LM Studio only.
    bool supportsBackend(const QString &kind) const;

    // Reads the JSON pairing payload (a decoded object). Throws
    // std::invalid_argument with the format error when the token or the URL is
    // missing, or the URL is not an http(s) address.
    static RemoteConnectionInfo fromJson(const QVariantMap &json);

    bool operator==(const RemoteConnectionInfo &) const = default;
};

// LAN endpoints of a pairing or host status: parseLanUrls, plus loopback
// endpoints while the test allowance is on (tests run the host on 127.0.0.1).
QStringList readPairingLanUrls(const QVariant &value);
// The same rule for one endpoint ("https://host:port").
std::optional<QString> readPairingLanEndpoint(const QString &text);
// Tests only: count 127.0.0.0/8 as a local-network address. Honoured only
// while the environment names a test run (PARVEL_TEST).
void setLoopbackLanAllowedForTesting(bool allowed);
bool loopbackLanAllowed();
// Whether an http pairing address may carry a token: only to this machine.
bool isLoopbackHost(const QString &host);
