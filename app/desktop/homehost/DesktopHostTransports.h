#pragma once

#include "desktop/homehost/proxy/DesktopRelayBackends.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DesktopHostSession;
class HostProxyHandler;
class DesktopLanServer;
class DesktopRelayClient;
class DesktopRequestProxy;
class DesktopTrayService;
class DesktopUsbBridge;
class Preferences;

// What carries phones' requests into the request proxy: the LAN HTTPS
// server, the relay when one is configured, and the USB cable. Starts and
// stops them with the sharing switch, says how a phone reaches this computer
// (the status line and the tray's icon) and answers for their state.
class DesktopHostTransports : public QObject
{
    Q_OBJECT
public:
    struct Links {
        DesktopLanServer &lan;
        DesktopRelayClient &relay;
        DesktopUsbBridge &usb;
        DesktopTrayService &tray;
        DesktopRequestProxy &proxy;
        Preferences &prefs;
    };

    // `sharing` tells whether the host shares now; `backends` makes the record
    // each request is answered with.
    DesktopHostTransports(Links links, const DesktopHostSession &session, std::function<bool()> sharing,
                          std::function<DesktopRelayBackends()> backends);
    ~DesktopHostTransports() override;

    // Hands the relay and the cable their handlers and listens to the three; once.
    void attach(const QString &serverVersion);
    // Reads the cable's switch from the preferences.
    void load();

    // Connects the relay when one is configured and the session can be announced.
    QCoro::Task<void> connectRelay();
    QCoro::Task<void> disconnectRelay();
    QCoro::Task<void> startLan();
    // Starts the LAN server when it has no port, otherwise looks for new addresses.
    void refreshLan();
    QCoro::Task<void> resetLanIdentity();
    void startUsbIfWanted();
    QCoro::Task<void> stopAll();
    // Replaces the relay socket (always when forced, otherwise when it went
    // quiet) and then says where things stand.
    QCoro::Task<void> reconnectRelay(bool force);
    // A configured relay that neither runs nor connects is connected again.
    void kickRelay();
    QCoro::Task<void> setUsbEnabled(bool value);

    // "Connecting to relay…" or "Starting…" while the transports come up.
    void showStarting();
    void setStatusMessage(std::optional<QString> message) { m_statusMessage = std::move(message); }
    // Says how phones reach this computer now, in the status line and the tray.
    void updateStatus();
    void refreshTray();

    bool usbEnabled() const { return m_usbEnabled; }
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    QString relayUrl() const { return m_relayUrl; }
    bool relayConfigured() const { return !m_relayUrl.isEmpty(); }
    bool isRelayConnecting() const;
    bool isRelayConnected() const;
    bool isReachable() const;
    QStringList lanUrls() const;
    std::optional<QString> lanFingerprint() const;
    std::optional<QString> lanStatusLine() const;
    bool isLanListening() const;
    std::optional<bool> usbAvailable() const;
    std::optional<QString> usbLastError() const;
    bool isUsbPeerConnected() const;
    bool isUsbRunning() const;

    void setRelayUrlForTesting(const QString &url) { m_relayUrl = url; }

Q_SIGNALS:
    void changed();

private:
    void _onLanChanged();

    Links m_links;
    const DesktopHostSession &m_session;
    std::function<bool()> m_sharing;
    std::function<DesktopRelayBackends()> m_backends;
    std::shared_ptr<HostProxyHandler> m_lanHandler;
    std::shared_ptr<HostProxyHandler> m_relayHandler;
    bool m_attached = false;
    QString m_relayUrl;
    bool m_usbEnabled = true;
    std::optional<QString> m_statusMessage;
};
