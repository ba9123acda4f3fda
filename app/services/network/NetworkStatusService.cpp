/*
 * Turns network interfaces and platform reports into one snapshot that QML and C++ code can watch.
 * initialize() picks a source, subscribes to its changes and takes a first reading. Both pushed
 * changes and refresh() end in apply(), which drops repeats, stores the new snapshot, clears the
 * reachability cache and then emits the signal.
 */
#include "services/network/NetworkStatusService.h"

#include "services/logging/DebugLogBuffer.h"
#include "utils/ServerReachability.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QQmlEngine>

// Allocated once and never deleted, so the raw `this` captured in initialize() stays valid for
// platform callbacks until the process ends.
NetworkStatusService &NetworkStatusService::instance()
{
    static NetworkStatusService *self = new NetworkStatusService;
    return *self;
}

NetworkStatusService *NetworkStatusService::create(QQmlEngine *, QJSEngine *)
{
    // The QML engine would otherwise be free to delete the object it receives here, although C++
    // code shares the same instance.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

namespace
{

// Our own check: the interfaces that are up, by type, without any traffic.
QList<ConnectivityKind> interfaceKinds()
{
    QList<ConnectivityKind> kinds;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        bool hasAddress = false;
        for (const auto &entry : iface.addressEntries()) {
            // An interface that is up but has just a link-local address does not count as a
            // connection; one further ordinary address is enough to count it.
            if (!entry.ip().isLoopback() && !entry.ip().isLinkLocal()) hasAddress = true;
        }
        if (!hasAddress) continue;
        switch (iface.type()) {
        case QNetworkInterface::Ieee80211:
            kinds.append(ConnectivityKind::wifi);
            break;
        case QNetworkInterface::Ethernet:
            kinds.append(ConnectivityKind::ethernet);
            break;
        case QNetworkInterface::Ppp:
        case QNetworkInterface::Virtual:
            kinds.append(ConnectivityKind::vpn);
            break;
        case QNetworkInterface::Ieee802154:
        case QNetworkInterface::SixLoWPAN:
            kinds.append(ConnectivityKind::bluetooth);
            break;
        default:
            kinds.append(ConnectivityKind::other);
            break;
        }
    }
    // The list is never returned empty: no usable interface is expressed as the single entry none.
    if (kinds.isEmpty()) kinds.append(ConnectivityKind::none);
    return kinds;
}

QList<ConnectivityKind> platformKinds()
{
    QNetworkInformation *info = QNetworkInformation::instance();
    // A platform report of Disconnected wins over the interfaces, which may still be up with an
    // address.
    if (info && info->reachability() == QNetworkInformation::Reachability::Disconnected) {
        return {ConnectivityKind::none};
    }
    QList<ConnectivityKind> kinds = interfaceKinds();
    if (info && info->reachability() != QNetworkInformation::Reachability::Unknown) {
        // The platform names the medium of the default route; keep it first.
        ConnectivityKind medium = ConnectivityKind::other;
        bool known = true;
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::Ethernet:
            medium = ConnectivityKind::ethernet;
            break;
        case QNetworkInformation::TransportMedium::WiFi:
            medium = ConnectivityKind::wifi;
            break;
        case QNetworkInformation::TransportMedium::Cellular:
            medium = ConnectivityKind::mobile;
            break;
        case QNetworkInformation::TransportMedium::Bluetooth:
            medium = ConnectivityKind::bluetooth;
            break;
        default:
            known = false;
            break;
        }
        if (known) {
            // none must not stand beside a real medium. If no interface qualified but the platform
            // reports Cellular, {none} becomes {mobile}. An unrecognised medium leaves the
            // interface list as it was.
            kinds.removeAll(ConnectivityKind::none);
            if (!kinds.contains(medium)) kinds.prepend(medium);
        }
    }
    return kinds;
}

} // namespace

NetworkStatusService::Source NetworkStatusService::platformSource()
{
    Source source;
    source.query = platformKinds;
    source.listen = [](std::function<void(QList<ConnectivityKind>)> changed) {
        // QNetworkInformation::instance() stays null until a backend is loaded. Without one there
        // are no change callbacks, and platformKinds() relies on the interfaces alone.
        if (QNetworkInformation::loadDefaultBackend() && QNetworkInformation::instance()) {
            QNetworkInformation *info = QNetworkInformation::instance();
            // Each signal triggers a full new reading instead of passing on its own argument, so
            // reachability and medium are always evaluated together.
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                             [changed] { changed(platformKinds()); });
            QObject::connect(info, &QNetworkInformation::transportMediumChanged, info,
                             [changed] { changed(platformKinds()); });
        }
    };
    return source;
}

void NetworkStatusService::initialize()
{
    if (m_initialized) return;
    // Set before the work starts, so a failed attempt is not repeated by later calls.
    m_initialized = true;
    try {
        // A factory has to be set before the first initialize(); afterwards it is no longer
        // consulted.
        m_source = m_sourceFactory ? m_sourceFactory() : platformSource();
        if (m_source->listen) {
            // Subscribing comes before the first reading because the platform source loads its
            // backend in listen, and the query in refresh() then already benefits from it.
            m_source->listen([this](QList<ConnectivityKind> kinds) { apply(kinds); });
        }
        refresh();
    } catch (const std::exception &e) {
        // With the source gone, later refresh() calls just return the snapshot they find.
        m_source.reset();
        debugPrint(QStringLiteral("NetworkStatusService: init failed (%1) — assuming online")
                       .arg(QString::fromUtf8(e.what())));
    }
}

NetworkSnapshot NetworkStatusService::refresh()
{
    if (m_source && m_source->query) {
        try {
            // If the query throws, the previous snapshot is kept and returned.
            apply(m_source->query());
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("NetworkStatusService: check failed (%1)").arg(QString::fromUtf8(e.what())));
        }
    }
    return m_snapshot;
}

void NetworkStatusService::apply(const QList<ConnectivityKind> &kinds)
{
    const NetworkSnapshot next{kinds};
    // Platform signals may arrive without a real difference; stopping here spares the cache and
    // the listeners.
    if (next == m_snapshot) return;
    debugPrint(QStringLiteral("📶 Network: %1 → %2").arg(m_snapshot.toString(), next.toString()));
    // Stored before the signal, so handlers that read offline() or snapshotText() see the new
    // state, and any fresh reachability check they start finds the cache already cleared.
    m_snapshot = next;
    // A route that failed before may work now, and the other way round.
    ServerReachability::clearCache();
    Q_EMIT snapshotChanged(m_snapshot);
}

void NetworkStatusService::dismissBanner()
{
    if (m_bannerDismissed) return;
    m_bannerDismissed = true;
    Q_EMIT bannerDismissedChanged();
}

// Puts the fields back without emitting signals, so existing bindings are not told.
void NetworkStatusService::resetForTests()
{
    m_snapshot = NetworkSnapshot{};
    m_source.reset();
    m_sourceFactory = nullptr;
    m_initialized = false;
    m_bannerDismissed = false;
}
