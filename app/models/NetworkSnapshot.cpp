/*
 * Answers questions about the device's connections, and compares and hashes snapshots. An unknown
 * list is read optimistically: not offline, local network present, no VPN. Equality and hashing
 * both go through sortedSet, so the order and repetition of the kinds do not matter, and the two
 * must stay in step for use as a hash key.
 */
#include "models/NetworkSnapshot.h"

#include <QHashFunctions>
#include <algorithm>

namespace
{

QList<ConnectivityKind> sortedSet(const NetworkSnapshot &s)
{
    // Works on a copy, leaving the snapshot as it is. std::unique drops only neighbouring
    // duplicates, so the sort has to come first: wifi, vpn, wifi becomes wifi, vpn.
    QList<ConnectivityKind> list = s.kinds.value_or(QList<ConnectivityKind>{});
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

} // namespace

bool NetworkSnapshot::isOffline() const
{
    // all_of is true for an empty list, so without isKnown() an unknown state would count as
    // offline. A list of none and wifi is not offline.
    return isKnown() && std::all_of(kinds->begin(), kinds->end(), [](auto k) { return k == ConnectivityKind::none; });
}

bool NetworkSnapshot::hasLocalNetwork() const
{
    if (!isKnown()) return true;
    return kinds->contains(ConnectivityKind::wifi) || kinds->contains(ConnectivityKind::ethernet);
}

bool NetworkSnapshot::hasVpn() const
{
    // The kind "other" counts as a VPN too.
    return isKnown() && (kinds->contains(ConnectivityKind::vpn) || kinds->contains(ConnectivityKind::other));
}

QString NetworkSnapshot::kindName(ConnectivityKind kind)
{
    switch (kind) {
    case ConnectivityKind::wifi:
        return QStringLiteral("wifi");
    case ConnectivityKind::ethernet:
        return QStringLiteral("ethernet");
    case ConnectivityKind::mobile:
        return QStringLiteral("mobile");
    case ConnectivityKind::vpn:
        return QStringLiteral("vpn");
    case ConnectivityKind::bluetooth:
        return QStringLiteral("bluetooth");
    case ConnectivityKind::other:
        return QStringLiteral("other");
    case ConnectivityKind::none:
        break;
    }
    return QStringLiteral("none");
}

QString NetworkSnapshot::toString() const
{
    // Only an absent list prints as unknown; an empty one prints "NetworkSnapshot()".
    if (!kinds) return QStringLiteral("NetworkSnapshot(unknown)");
    QStringList names;
    for (auto k : *kinds)
        names.append(kindName(k));
    return QStringLiteral("NetworkSnapshot(") + names.join(QLatin1Char(',')) + QLatin1Char(')');
}

bool NetworkSnapshot::operator==(const NetworkSnapshot &other) const
{
    if (!isKnown() || !other.isKnown()) {
        // Unknown equals only unknown of the same form (absent or empty).
        return !isKnown() && !other.isKnown() && kinds.has_value() == other.kinds.has_value();
    }
    return sortedSet(*this) == sortedSet(other);
}

size_t qHash(const NetworkSnapshot &snapshot, size_t seed)
{
    // Starts from the seed and mixes in the sorted kinds, so equal snapshots hash alike. Absent
    // and empty lists both return the bare seed though they compare unequal, which is an allowed
    // collision.
    size_t h = seed;
    for (auto k : sortedSet(snapshot))
        h = qHashMulti(h, int(k));
    return h;
}
