/*
 * Passes requests to start a chat with a persona from whoever asks to whoever can open one. Owners
 * register a handler, plain or asynchronous, and start hands the request to the latest one whose
 * owner still lives. Askers follow it through the started and finished signals.
 */
#include "screens/personas/PersonaChatRequests.h"

#include <QDebug>
#include <QJSEngine>

PersonaChatRequests &PersonaChatRequests::instance()
{
    static PersonaChatRequests requests;
    return requests;
}

PersonaChatRequests *PersonaChatRequests::create(QQmlEngine *, QJSEngine *)
{
    // The object is a static, so the QML engine must not take ownership and delete it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void PersonaChatRequests::serveWith(QObject *owner, Handler handler)
{
    if (!handler) return;
    serveAsyncWith(owner,
                   [handler = std::move(handler)](const QString &id, const QString &message) -> QCoro::Task<void> {
                       handler(id, message);
                       co_return;
                   });
}

void PersonaChatRequests::serveAsyncWith(QObject *owner, AsyncHandler handler)
{
    if (!owner || !handler) return;
    // Keeps one entry per owner; registering again moves that owner to the end, where start looks
    // first.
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
    const AsyncHandler handler = m_servers.constLast().second;
    Q_EMIT started(personaId, firstMessage);
    // Whatever the start comes to, the asker hears that it is over (its button stops spinning).
    [](PersonaChatRequests *self, AsyncHandler handler, QString id, QString message) -> QCoro::Task<void> {
        try {
            // This frame holds its own copy of the handler, so its captures stay valid while it is
            // suspended, even if the owner stops serving meanwhile.
            co_await handler(id, message);
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("Persona chat not started: ") + QString::fromUtf8(error.what());
        }
        Q_EMIT self->finished(id);
    }(this, handler, personaId, firstMessage.trimmed());
    // True means that a handler took the request, not that the chat opened; a failure inside it is
    // only logged.
    return true;
}
