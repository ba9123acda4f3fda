#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The state of one local service the home host shares.
enum class DesktopServiceState { unknown, checking, online, offline, disabled };

struct DesktopServiceStatus {
    QString name;
    DesktopServiceState state = DesktopServiceState::unknown;
    bool operator==(const DesktopServiceStatus &) const = default;
};

// The home host that shares this computer's models with the user's phone: its
// sharing switch, the USB and relay links, the session and the local services
// it offers. Only the state the diagnostics tab reads exists so far; the host
// itself (pairing, the relay and USB links) is not built, so sharing is off,
// no link is up and no service is offered until it is.
class DesktopHostService : public QObject
{
    Q_OBJECT
public:
    static DesktopHostService &instance();
    ~DesktopHostService() override;

    bool sharingEnabled() const { return m_sharingEnabled; }
    bool isUsbPeerConnected() const { return m_usbPeerConnected; }
    bool isRelayConnected() const { return m_relayConnected; }
    std::optional<QString> sessionId() const { return m_sessionId; }
    QList<DesktopServiceStatus> services() const { return m_services; }
    bool isProbing() const { return m_probing; }

    // Checks every service that is not disabled. A call while a check runs
    // starts none in parallel: one more check follows the running one.
    QCoro::Task<void> probeServices();

    // How one service is checked: true when it answers. Without one, no check
    // can tell, and services stay as they are.
    using ServiceProbe = std::function<QCoro::Task<bool>(QString name)>;
    void setServiceProbe(ServiceProbe probe) { m_probe = std::move(probe); }

    // The host's link state, as the host reports it.
    void setLinkState(bool sharingEnabled, bool usbPeerConnected, bool relayConnected,
                      std::optional<QString> sessionId);
    void setServices(QList<DesktopServiceStatus> services);

Q_SIGNALS:
    void changed();

private:
    DesktopHostService();
    void setState(const QString &name, DesktopServiceState state);

    bool m_sharingEnabled = false;
    bool m_usbPeerConnected = false;
    bool m_relayConnected = false;
    std::optional<QString> m_sessionId;
    QList<DesktopServiceStatus> m_services;
    bool m_probing = false;
    bool m_probeAgain = false;
    ServiceProbe m_probe;
};
