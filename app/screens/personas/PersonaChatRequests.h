#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

class QJSEngine;
class QQmlEngine;

// The one app-wide request "start a chat with this persona and send this
// first message". The persona screens (the list, the profile, the desktop
// Personas tab) raise it; the home screen that holds the chats serves it, so
// there is one way a persona chat starts, whoever asks.
class PersonaChatRequests : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Handler = std::function<void(const QString &personaId, const QString &firstMessage)>;
    // A server whose start takes a while: the request counts as ended when its task does.
    using AsyncHandler = std::function<QCoro::Task<void>(const QString &personaId, const QString &firstMessage)>;

    static PersonaChatRequests &instance();
    static PersonaChatRequests *create(QQmlEngine *, QJSEngine *);

    // `owner` serves the requests from now on, until it is destroyed or stops;
    // the newest living server is the one asked.
    void serveWith(QObject *owner, Handler handler);
    void serveAsyncWith(QObject *owner, AsyncHandler handler);
    void stopServing(QObject *owner);
    bool served() const;

    // Hands the request to the server. An empty first message opens the chat
    // without sending anything. False when nobody serves requests.
    Q_INVOKABLE bool start(const QString &personaId, const QString &firstMessage = QString());

Q_SIGNALS:
    // A request went to the server.
    void started(const QString &personaId, const QString &firstMessage);
    // The server is done with it: the chat opened, or it could not start (it says why).
    void finished(const QString &personaId);

private:
    PersonaChatRequests() = default;
    void dropGoneServers();

    QList<std::pair<QPointer<QObject>, AsyncHandler>> m_servers;
};
