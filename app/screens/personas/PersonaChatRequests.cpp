#include "screens/personas/PersonaChatRequests.h"

#include <QJSEngine>

PersonaChatRequests &PersonaChatRequests::instance()
{
    static PersonaChatRequests requests;
    return requests;
}

PersonaChatRequests *PersonaChatRequests::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void PersonaChatRequests::serveWith(QObject *owner, Handler handler)
{
    if (!owner || !handler) return;
    stopServing(owner);
    m_servers.append({QPointer<QObject>(owner), std::move(handler)});
}

void PersonaChatRequests::stopServing(QObject *owner)
{
    m_servers.removeIf([owner](const auto &server) { return server.first.isNull() || server.first == owner; });
}

void PersonaChatRequests::dropGoneServers()
{
    m_servers.removeIf([](const auto &server) { return server.first.isNull(); });
}

bool PersonaChatRequests::served() const
{
    for (const auto &server : m_servers)
        if (!server.first.isNull()) return true;
    return false;
}

bool PersonaChatRequests::start(const QString &personaId, const QString &firstMessage)
{
    dropGoneServers();
    if (personaId.isEmpty() || m_servers.isEmpty()) return false;
    // A copy: the handler may add or remove servers while it runs.
    const Handler handler = m_servers.constLast().second;
    Q_EMIT started(personaId, firstMessage);
    handler(personaId, firstMessage.trimmed());
    return true;
}
