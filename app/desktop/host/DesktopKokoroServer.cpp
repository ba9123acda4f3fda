/*
 * Each start is refused with a reason left in m_lastError and announced by changed(), while stop()
 * signals only if the listening flag had been set.
 */
#include "desktop/host/DesktopKokoroServer.h"

DesktopKokoroServer &DesktopKokoroServer::instance()
{
    static auto *server = new DesktopKokoroServer();
    return *server;
}

QCoro::Task<bool> DesktopKokoroServer::start(int port)
{
    Q_UNUSED(port);
    m_listening = false;
    m_lastError = QStringLiteral("This build has no speech server to share.");
    Q_EMIT changed();
    co_return false;
}

QCoro::Task<void> DesktopKokoroServer::stop()
{
    const bool was = m_listening;
    m_listening = false;
    if (was) Q_EMIT changed();
    co_return;
}
