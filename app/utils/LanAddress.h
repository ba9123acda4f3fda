#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <array>
#include <optional>

// Which addresses count as this local network, on both ends of the home host:
// the LAN server accepts peers and picks the addresses it advertises, a phone
// checks the endpoints it was given. IPv4 only; texts and URLs only, no network.

// One address of one network interface, as the system lists it.
struct LanInterfaceAddress {
    QString name;          // interface name ("en0", "wlan0", "docker0")
    QString ip;            // the address as text
    int prefixLength = 24; // of the interface's subnet; -1 when unknown
};

std::optional<std::array<int, 4>> parseIPv4(const QString &text);
bool isPrivateIPv4(const QString &text);
// Private IPv4 or 127.x.x.x, also in the IPv4-mapped IPv6 form.
bool isLanPeerAddress(const QString &text);
// Private IPv4 addresses of shareable interfaces, Ethernet and Wi-Fi first.
QStringList advertisableLanAddresses(const QList<LanInterfaceAddress> &addresses);
QStringList lanUrlsFor(const QStringList &addresses, int port);
// "https://<private IPv4>:<port>" with nothing else, normalised; or nothing.
std::optional<QUrl> parseLanEndpoint(const QString &text);
// A comma-separated text or a list of texts, each a LAN endpoint; the valid
// ones once each, in order.
QStringList parseLanUrls(const QVariant &value);
// The direct LAN address of a request that goes to the relay base URL.
std::optional<QUrl> lanUriForRelayRequest(const QUrl &request, const std::optional<QString> &relayBaseUrl,
                                          const QUrl &endpoint);
