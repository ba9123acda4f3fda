#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A stand-in for the relay service, on 127.0.0.1 only: the host's side is a
// WebSocket server at "/ws?session&token&caps" that says "connected" (unless
// told to stay silent), passes on what the test sends ("request", "cancel",
// "ping", ...) and keeps what the host sends; the phone's side is a plain
// HTTP front where a request under "/s/<session>" becomes a request message
// (prefix removed, token header kept) and the host's frames its response:
// 401 for a wrong token, 503 while no host is connected.
class FakeRelay : public QObject
{
    Q_OBJECT
public:
    explicit FakeRelay(QObject *parent = nullptr);
    ~FakeRelay() override;

    bool listen();
    // "ws://127.0.0.1:<port>", the host's address.
    QString wsUrl() const;
    // "http://127.0.0.1:<port>", the phones' address.
    QString phoneBase() const;

    // Say "connected" as soon as a host connects (else stay silent).
    bool sendConnected = true;
    // When set, the host's texts go here as they are, neither parsed nor kept
    // (a benchmark's phone reads the frames itself).
    std::function<void(const QString &)> hostTextHook;

    int acceptedCount() const { return m_accepted; }
    QString lastPath() const { return m_lastPath; }
    QUrlQuery lastQuery() const { return m_lastQuery; }
    bool hostConnected() const;

    void send(const nlohmann::ordered_json &message);
    void sendText(const QString &text);
    void sendBinary(const QByteArray &bytes);
    void closeHost(int code);

    // Everything the host sent, in order.
    QList<nlohmann::ordered_json> received;
    // The frames of one request id.
    QList<nlohmann::ordered_json> framesOf(const QString &id) const;

Q_SIGNALS:
    void hostMessage();

private:
    void onHostConnection();
    void onPhoneConnection();
    void onPhoneData(QTcpSocket *socket);
    void onFrame(const nlohmann::ordered_json &frame);
    void finishPhone(const QString &id);

    struct PhoneExchange {
        QPointer<QTcpSocket> socket;
        int status = 0;
        QList<std::pair<QString, QString>> headers;
        QByteArray body;
        bool started = false;
    };

    QWebSocketServer *m_ws = nullptr;
    QTcpServer *m_http = nullptr;
    QPointer<QWebSocket> m_host;
    int m_accepted = 0;
    QString m_lastPath;
    QUrlQuery m_lastQuery;
    QHash<QTcpSocket *, QByteArray> m_pending;
    QHash<QString, PhoneExchange> m_exchanges;
    int m_phoneCounter = 0;
};
