#pragma once

#include "services/cloud/CloudDocument.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CloudHostWorkers;
class PgConnection;
class QSocketNotifier;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// Live queries of the host's clients. One database connection LISTENs for
// the changed collections that every commit announces; each client keeps one
// WebSocket, on which it watches queries:
//   -> {"op":"watch","id":N,"token":"...","query":{...}}   {"op":"unwatch","id":N}
//   <- {"id":N,"documents":[...]}                          {"id":N,"code":"...","message":"..."}
// (results as UTF-8 in binary messages, refusals as text messages)
// A watch gets the whole result at once and again after each change of its
// collection, read as its caller through the access rules; a refusal ends it.
class CloudLiveHub : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kChannel = "cloud_changes";
    static constexpr const char *kPath = "/v1/live";

    // Throws PgError when the listening connection cannot be opened.
    CloudLiveHub(const QString &conninfo, CloudHostWorkers &workers, qint64 maxMessageBytes, QObject *parent = nullptr);
    ~CloudLiveHub() override;

    // Whether a complete request head asks for the live channel.
    static bool isLiveUpgrade(const QByteArray &head);
    // Takes a connection whose handshake is still unread on the socket.
    void takeConnection(QTcpSocket *socket);
    int watchCount() const;

private:
    struct Watch {
        std::optional<QString> uid{};
        // The sign-in token of the watch, until its first run (on a worker,
        // with the query) has found whose it is.
        QString token{};
        CloudQuery query{};
        bool running = false;
        bool again = false;
        quint64 generation = 0;
    };
    void _onNewSocket();
    void _onMessage(QWebSocket *socket, const QString &text);
    void _onNotified();
    void schedule(QWebSocket *socket, qint64 id);
    void watch(QWebSocket *socket, qint64 id, QString token, CloudQuery query);
    QCoro::Task<void> rerun(QPointer<QWebSocket> socket, qint64 id);
    void refuse(QWebSocket *socket, qint64 id, const QString &code, const QString &message);

    CloudHostWorkers &m_workers;
    qint64 m_maxMessageBytes;
    std::unique_ptr<PgConnection> m_listen;
    QSocketNotifier *m_notifier = nullptr;
    QWebSocketServer *m_server = nullptr;
    QHash<QWebSocket *, QHash<qint64, Watch>> m_watches;
    quint64 m_generation = 0;
};
