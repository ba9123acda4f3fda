#pragma once

#include <QList>
#include <QString>
#include <optional>

enum class ConnectivityKind { wifi, ethernet, mobile, vpn, bluetooth, other, none };

// One view of the device's connections; an absent or empty list is unknown,
// which every reader treats as online with a local network.
struct NetworkSnapshot {
    std::optional<QList<ConnectivityKind>> kinds;

    bool isKnown() const { return kinds && !kinds->isEmpty(); }
    bool isOffline() const;
    bool hasLocalNetwork() const;
    bool hasVpn() const;
    QString toString() const;
    static QString kindName(ConnectivityKind kind);

    bool operator==(const NetworkSnapshot &other) const;
};
size_t qHash(const NetworkSnapshot &snapshot, size_t seed = 0);
