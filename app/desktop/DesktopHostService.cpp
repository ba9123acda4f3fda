/*
 * Keeps the sharing, link and service states and tells listeners through changed() when they are
 * replaced or a probe moves on. The probe runs as a coroutine on the shared instance and writes
 * its results back by service name, so the list may be replaced while it waits.
 */
#include "desktop/DesktopHostService.h"

#include <QStringList>

DesktopHostService::DesktopHostService() = default;

DesktopHostService::~DesktopHostService() = default;

DesktopHostService &DesktopHostService::instance()
{
    static auto *service = new DesktopHostService();
    return *service;
}

void DesktopHostService::setLinkState(bool sharingEnabled, bool usbPeerConnected, bool relayConnected,
                                      std::optional<QString> sessionId)
{
    m_sharingEnabled = sharingEnabled;
    m_usbPeerConnected = usbPeerConnected;
    m_relayConnected = relayConnected;
    m_sessionId = std::move(sessionId);
    Q_EMIT changed();
}

void DesktopHostService::setServices(QList<DesktopServiceStatus> services)
{
    m_services = std::move(services);
    Q_EMIT changed();
}

void DesktopHostService::setState(const QString &name, DesktopServiceState state)
{
    // Matches by name, so a service removed during a probe is skipped and duplicates all change.
    // It emits nothing; the caller does.
    for (DesktopServiceStatus &service : m_services) {
        if (service.name == name) service.state = state;
    }
}

QCoro::Task<void> DesktopHostService::probeServices()
{
    if (m_probing) {
        m_probeAgain = true;
        co_return;
    }
    m_probing = true;
    do {
        // Cleared before the names are gathered: three calls during one pass set the flag again
        // and cost one further pass, with a fresh list of names.
        m_probeAgain = false;
        QStringList names;
        for (const DesktopServiceStatus &service : m_services) {
            if (service.state != DesktopServiceState::disabled) names.append(service.name);
        }
        if (!m_probe || names.isEmpty()) break;
        for (const QString &name : names)
            setState(name, DesktopServiceState::checking);
        Q_EMIT changed();
        for (const QString &name : names) {
            const bool online = co_await m_probe(name);
            setState(name, online ? DesktopServiceState::online : DesktopServiceState::offline);
            Q_EMIT changed();
        }
    } while (m_probeAgain);
    m_probing = false;
    m_probeAgain = false;
}
