/*
 * Brings the LAN server, the relay and the USB cable up and down, and turns their state into one
 * status line and one tray state. attach() wires the signals, after which a change in a transport
 * leads to updateStatus(), which sets the text, emits changed() and refreshes the tray. The
 * sharing switch is asked through a callback each time it matters, never cached. An empty relay
 * address means no relay, and reachability is then judged by the LAN server.
 */
#include "desktop/homehost/DesktopHostTransports.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/DesktopHostSession.h"
#include "desktop/homehost/DesktopHostSupport.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "desktop/homehost/relay/DesktopRelayClient.h"
#include "desktop/homehost/usb/DesktopUsbBridge.h"
#include "l10n/L10nText.h"
#include "utils/HostedServices.h"

DesktopHostTransports::DesktopHostTransports(Links links, const DesktopHostSession &session,
                                             std::function<bool()> sharing,
                                             std::function<DesktopRelayBackends()> backends)
    : m_links(links), m_session(session), m_sharing(std::move(sharing)), m_backends(std::move(backends))
{
    m_relayUrl = HostedServices::homeHostRelayUrl();
    // The LAN server asks for a fresh record per request; the relay and the
    // cable take theirs from here once they run.
    m_lanHandler = std::make_shared<HostProxyHandler>(m_links.proxy, m_backends);
    m_relayHandler = std::make_shared<HostProxyHandler>(m_links.proxy, m_backends, HostChannel::relay());
}

// The relay and the cable are only referenced here and may live longer than this object, so what
// attach() handed them is taken back.
DesktopHostTransports::~DesktopHostTransports()
{
    if (m_attached) {
        m_links.relay.setHandler({});
        m_links.usb.setBackendsProvider({});
    }
}

void DesktopHostTransports::attach(const QString &serverVersion)
{
    // A second call would connect each signal twice and run the slots twice per change.
    if (m_attached) return;
    m_attached = true;
    connect(&m_links.lan, &DesktopLanServer::changed, this, &DesktopHostTransports::_onLanChanged);
    connect(&m_links.relay, &DesktopRelayClient::changed, this, &DesktopHostTransports::updateStatus);
    m_links.relay.setHandler(m_relayHandler);
    m_links.usb.setServerVersion(serverVersion);
    m_links.usb.setBackendsProvider(m_backends);
    // A phone on the cable changes the status line and the tray.
    connect(&m_links.usb, &DesktopUsbBridge::changed, this, &DesktopHostTransports::updateStatus);
}

void DesktopHostTransports::load()
{
    m_usbEnabled = loadHostFlag(m_links.prefs, "usb_enabled", true);
}

QCoro::Task<void> DesktopHostTransports::connectRelay()
{
    // No relay runs unless one is configured; phones then reach this computer
    // over the local network (and the cable) only.
    if (!relayConfigured() || !m_session.canConnect()) co_return;
    m_links.relay.setRelayUrl(m_relayUrl);
    // canConnect() has just shown that both optionals hold a value, so they can be dereferenced.
    // The encryption key is not needed to connect.
    co_await m_links.relay.connect(*m_session.sessionId(), *m_session.authToken());
}

QCoro::Task<void> DesktopHostTransports::disconnectRelay()
{
    co_await m_links.relay.disconnect();
}

QCoro::Task<void> DesktopHostTransports::startLan()
{
    if (!m_sharing()) co_return;
    const DesktopHostSession *session = &m_session;
    // The token is looked up when the server calls this, not captured now, so a new session's
    // token is picked up without a restart. With no token it returns an empty string. The session
    // must outlive the server's use of it.
    auto token = [session] { return session->authToken().value_or(QString()); };
    co_await m_links.lan.start(m_lanHandler, token);
    // Sharing may have been switched off while start() was suspended; without this second test the
    // server would stay up after the switch-off.
    if (!m_sharing()) co_await m_links.lan.stop();
}

void DesktopHostTransports::refreshLan()
{
    // startLan() is not awaited: it runs on by itself, and it returns at once when sharing is off.
    if (!m_links.lan.port())
        startLan();
    else
        m_links.lan.refreshAddresses(true);
}

QCoro::Task<void> DesktopHostTransports::resetLanIdentity()
{
    co_await m_links.lan.resetIdentity();
}

void DesktopHostTransports::startUsbIfWanted()
{
    if (m_usbEnabled && m_sharing()) m_links.usb.start();
}

QCoro::Task<void> DesktopHostTransports::stopAll()
{
    co_await m_links.relay.disconnect();
    co_await m_links.lan.stop();
    co_await m_links.usb.stop();
}

QCoro::Task<void> DesktopHostTransports::reconnectRelay(bool force)
{
    if (!m_sharing() || !m_session.canConnect()) co_return;
    // An unforced call on a connected relay leaves the status line alone, so it doesn't flicker to
    // "Connecting".
    if (relayConfigured() && (force || !isRelayConnected())) {
        m_statusMessage = QStringLiteral("Connecting to relay…");
        Q_EMIT changed();
    }
    if (relayConfigured()) {
        m_links.relay.setRelayUrl(m_relayUrl);
        const bool replaced = co_await m_links.relay.reconnectNow(force);
        // A client that holds no session yet connects as on switch-on.
        if (!replaced && !m_links.relay.isConnected() && !m_links.relay.isConnecting()) co_await connectRelay();
    }
    // Replaces the interim text with the real outcome; with no relay configured this is all the
    // call does.
    updateStatus();
}

void DesktopHostTransports::kickRelay()
{
    // The result is not awaited; the relay's changed() signal brings the status up to date.
    if (relayConfigured() && !isRelayConnected() && !isRelayConnecting()) m_links.relay.reconnectNow(true);
}

QCoro::Task<void> DesktopHostTransports::setUsbEnabled(bool value)
{
    m_usbEnabled = value;
    saveHostFlag(m_links.prefs, "usb_enabled", value);
    // Switching on while not sharing only saves the wish, which startUsbIfWanted() honours later.
    // Switching off stops the cable whether or not the host shares.
    if (value && m_sharing())
        co_await m_links.usb.start();
    else if (!value)
        co_await m_links.usb.stop();
    Q_EMIT changed();
    refreshTray();
}

void DesktopHostTransports::showStarting()
{
    m_statusMessage = relayConfigured() ? QStringLiteral("Connecting to relay…") : QStringLiteral("Starting…");
}

void DesktopHostTransports::updateStatus()
{
    // While sharing is off the text is left as it was, so a message set through setStatusMessage()
    // survives; the signal and the tray refresh still follow.
    if (m_sharing()) {
        if (!relayConfigured()) {
            if (isReachable())
                m_statusMessage = isUsbPeerConnected()
                                      ? QStringLiteral("Connected (local network + USB)")
                                      : QStringLiteral("No relay configured — phones on the same network connect "
                                                       "directly");
            else
                m_statusMessage = lanStatusLine().value_or(QStringLiteral("Starting…"));
        } else if (isRelayConnected()) {
            m_statusMessage = isUsbPeerConnected() ? QStringLiteral("Connected (relay + USB)")
                                                   : QStringLiteral("Connected — phones can use this computer");
        } else if (isRelayConnecting()) {
            m_statusMessage = QStringLiteral("Connecting to relay…");
        } else {
            // The relay's own last error is more telling than the general text, so it goes first.
            m_statusMessage = m_links.relay.lastError().value_or(QStringLiteral("Reconnecting to relay…"));
        }
    }
    Q_EMIT changed();
    refreshTray();
}

void DesktopHostTransports::_onLanChanged()
{
    // Without a relay the LAN server is what makes this computer reachable.
    if (m_sharing() && !relayConfigured())
        updateStatus();
    else
        Q_EMIT changed();
}

void DesktopHostTransports::refreshTray()
{
    const bool sharing = m_sharing();
    // Without a relay, `relay` stands for LAN reachability. A listening server with an address and
    // no phone on the cable gives true and false, hence "trayTooltipSharing".
    const bool relay = relayConfigured() ? isRelayConnected() : isReachable();
    const bool usb = isUsbPeerConnected();
    QString tooltip = QStringLiteral("Parvel Zudu");
    if (sharing)
        tooltip = l10nText(relay && usb ? "trayTooltipRelayUsb"
                           : relay      ? "trayTooltipSharing"
                           : usb        ? "trayTooltipUsb"
                                        : "trayTooltipConnecting");
    m_links.tray.updateStatus(relay || usb, sharing, tooltip, usb);
}

// ---- state

QStringList DesktopHostTransports::lanUrls() const
{
    if (!m_sharing()) return {};
    return m_links.lan.lanUrls();
}

std::optional<QString> DesktopHostTransports::lanFingerprint() const
{
    // lanUrls() is empty when sharing is off, so the fingerprint is given out only alongside an
    // address a phone could use.
    if (lanUrls().isEmpty() || !m_links.lan.identity()) return std::nullopt;
    return m_links.lan.identity()->fingerprint;
}

std::optional<QString> DesktopHostTransports::lanStatusLine() const
{
    if (!m_sharing()) return std::nullopt;
    return m_links.lan.statusLine();
}

bool DesktopHostTransports::isLanListening() const
{
    // The port alone is not enough: the server may still hold one while it is being stopped after
    // the switch-off.
    return m_sharing() && m_links.lan.port().has_value();
}

bool DesktopHostTransports::isRelayConnected() const
{
    return relayConfigured() && m_links.relay.isConnected();
}

bool DesktopHostTransports::isRelayConnecting() const
{
    return relayConfigured() && m_links.relay.isConnecting();
}

bool DesktopHostTransports::isReachable() const
{
    if (relayConfigured()) return isRelayConnected();
    // A listening server with no address to offer does not count as reachable.
    return isLanListening() && !lanUrls().isEmpty();
}

std::optional<bool> DesktopHostTransports::usbAvailable() const
{
    // Unlike the LAN answers, those about the cable come straight from the bridge, whatever the
    // sharing switch says.
    return m_links.usb.available();
}

std::optional<QString> DesktopHostTransports::usbLastError() const
{
    return m_links.usb.lastError();
}

bool DesktopHostTransports::isUsbPeerConnected() const
{
    return m_links.usb.hasConnectedPeer();
}

bool DesktopHostTransports::isUsbRunning() const
{
    return m_links.usb.isRunning();
}
