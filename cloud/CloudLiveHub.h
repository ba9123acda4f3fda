#pragma once

#include "services/cloud/CloudDocument.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CloudHostWorkers;
class PgConnection;
class QSocketNotifier;
class QSslSocket;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// Live queries of the host's clients. One database connection LISTENs for
// the changed collections that every commit announces; each client keeps one
// WebSocket, on which it watches queries:
//   -> {"op":"watch","id":N,"token":"...","query":{...}}   {"op":"unwatch","id":N}
//   <- {"id":N,"documents":[...]}                          {"id":N,"code":"...","message":"..."}
// (results as UTF-8 in binary messages, refusals as text messages)
// A watch gets the whole result and again after each change of its
// collection, read as its caller through the access rules; a refusal ends it.
// A result larger than one page (maxAnswerBytes of documents) comes in
// several messages: all but the last carry "more":true, all but the first
// "continued":true. One socket has one page under way at a time: the next
// is read only once the socket has sent everything before it, so a client
// that does not read holds at most one page here.
// Every watch needs a sign-in token, as every document read over HTTP does;
// the token is checked again with each result, and a watch ends
// ("unauthenticated") as soon as its token is signed out, replaced or runs
// out (a sign-out on another host of the database is told to this one as a
// change is). One token holds at most kMaxWatchesPerToken watches and one socket
// kMaxWatchesPerSocket; a socket with more than kMaxQueuedBytes of results
// (or refusals) unsent, or whose unsent results do not move for kStalledMs, is closed. A
// lost database connection is opened again and every watch read anew.
class CloudLiveHub : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kChannel = "cloud_changes";
    // Where the store tells every host of an ended token or account.
    static constexpr const char *kSignOutChannel = "cloud_sign_outs";
    static constexpr const char *kPath = "/v1/live";
    static constexpr int kMaxWatchesPerToken = 64;
    static constexpr int kMaxWatchesPerSocket = 128;
    static constexpr qint64 kMaxQueuedBytes = 16 * 1024 * 1024;
    static constexpr int kStalledMs = 60000;
    static constexpr int kFirstReconnectMs = 250;
    static constexpr int kMaxReconnectMs = 30000;
    // How long a socket that began to close (either side, any reason) waits
    // for the other side's close before its connection is cut.
    static constexpr int kCloseGraceMs = 2000;

    // Throws PgError when the listening connection cannot be opened.
    // `maxQueuedBytes` is what one socket may hold unsent (kMaxQueuedBytes as shipped).
    CloudLiveHub(const QString &conninfo, CloudHostWorkers &workers, qint64 maxMessageBytes, qint64 maxAnswerBytes,
                 qint64 maxQueuedBytes = kMaxQueuedBytes, QObject *parent = nullptr);
    ~CloudLiveHub() override;

    // Whether a complete request head asks for the live channel.
    static bool isLiveUpgrade(const QByteArray &head);
    // Takes a connection whose handshake is still unread on the socket.
    void takeConnection(QTcpSocket *socket);
    int watchCount() const;
    int socketCount() const { return int(m_sockets.size()); }
    // The token was signed out or replaced: its watches end now.
    void endToken(const QString &token);
    // Every token of the account was signed out: all its watches end now.
    void endAccount(const QString &uid);
    // Tokens known by their SHA-256 (a sign-out on another host) ended.
    void endTokenDigests(const QSet<QString> &digests);
    // Whether the change listener is connected to the database.
    bool listening() const { return m_notifier != nullptr; }
    // The most bytes one socket has held unsent right after a result was
    // handed to it.
    qint64 peakQueuedBytes() const { return m_peakQueuedBytes; }

private:
    struct Watch {
        std::optional<QString> uid{};
        // The sign-in token of the watch, checked again on every run.
        QString token{};
        qint64 expiresAt = 0;
        CloudQuery query{};
        // A page of it is being read.
        bool running = false;
        // A change came while its result was under way: read it once more.
        bool again = false;
        // Where the next page of the result being sent starts, and how many
        // documents went before it.
        std::optional<CloudDocument> cursor{};
        int delivered = 0;
        quint64 generation = 0;
    };
    struct Socket {
        QHash<qint64, Watch> watches;
        // The TLS socket under the WebSocket, for what it has not sent yet.
        QPointer<QTcpSocket> transport;
        QTimer *stalled = nullptr;
        // Watches whose result (or its next page) is to be read, in turn.
        QList<qint64> due;
        // A page is being read for this socket.
        bool pumping = false;
    };
    void _onNewSocket();
    void _onMessage(QWebSocket *socket, const QString &text);
    void _onNotified();
    void _onWritten(QWebSocket *socket);
    void schedule(QWebSocket *socket, qint64 id);
    void watch(QWebSocket *socket, qint64 id, QString token, CloudQuery query);
    // Starts reading the next due page of the socket when none is under way
    // and the socket has sent all it was given.
    void kick(QWebSocket *socket);
    QCoro::Task<void> runPage(QPointer<QWebSocket> socket);
    void refuse(QWebSocket *socket, qint64 id, const QString &code, const QString &message);
    void removeWatch(QWebSocket *socket, qint64 id);
    // Sends a result unless the socket is too far behind, which closes it;
    // false when it was closed.
    bool sendResult(QWebSocket *socket, const QByteArray &message);
    // After something was handed to the socket: the peak, and the clock of a
    // reader that stops.
    void noteQueued(QWebSocket *socket);
    qint64 queuedBytes(QWebSocket *socket) const;
    void closeSocket(QWebSocket *socket, const char *why);
    int watchesOfToken(const QString &token) const;
    // Ends watches whose token ran out and waits for the next one to.
    void expireWatches();
    void armExpiry();
    void listenerLost();
    QCoro::Task<void> reconnect();

    QString m_conninfo;
    CloudHostWorkers &m_workers;
    qint64 m_maxMessageBytes;
    qint64 m_maxAnswerBytes;
    qint64 m_maxQueuedBytes;
    std::shared_ptr<PgConnection> m_listen;
    QSocketNotifier *m_notifier = nullptr;
    QWebSocketServer *m_server = nullptr;
    QHash<QWebSocket *, Socket> m_sockets;
    QList<QPointer<QTcpSocket>> m_upgrading;
    QHash<QString, int> m_tokenWatches;
    QTimer m_expiry;
    int m_reconnectMs = kFirstReconnectMs;
    bool m_reconnecting = false;
    quint64 m_generation = 0;
    qint64 m_peakQueuedBytes = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
