#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class HostRequestHandler;
class RelayWebSocket;

// The home host's one outgoing WebSocket to the relay, which registers the
// sharing session there so phones away from the local network reach this
// computer. Requests that arrive go to the handler (the request proxy on the
// relay's channel); their answers go back as frames over the same socket. Reconnects with
// back-off, replaces a silent socket and obeys the relay's close codes.
//
// The token travels in the connection URL, so only "wss" addresses are used
// ("ws" for this machine only), and the URL never reaches a log.
class DesktopRelayClient : public QObject
{
    Q_OBJECT
public:
    static DesktopRelayClient &instance();
    explicit DesktopRelayClient(QObject *parent = nullptr);
    ~DesktopRelayClient() override;

    void setHandler(std::shared_ptr<HostRequestHandler> handler) { m_handler = std::move(handler); }
    // The relay's WebSocket address ("wss://host[:port]").
    void setRelayUrl(const QString &url) { m_relayUrl = url; }
    QString relayUrl() const { return m_relayUrl; }
    // Why an address cannot be used; nothing when it can.
    static std::optional<QString> relayUrlProblem(const QString &url);
    // The connection URL of a session.
    static QString connectionUrl(const QString &relayUrl, const QString &sessionId, const QString &token);
    // The session id as logs show it: its first four characters.
    static QString maskedSession(const QString &sessionId);

    // (Re)connects for this session; a healthy socket of the same session stays.
    QCoro::Task<void> connect(QString sessionId, QString token);
    // Closes and stays closed until the next connect or reconnectNow.
    QCoro::Task<void> disconnect();
    // Replaces the socket unless it is healthy and `force` is false; true when replaced.
    QCoro::Task<bool> reconnectNow(bool force);

    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    std::optional<QString> lastError() const { return m_lastError; }
    int attempt() const { return m_attempt; }

    // Tests: shorter fixed times (ms), and the wait before each reconnect: the
    // hook gets the attempt and the wait the shared rule gives it, and returns
    // the wait to use.
    struct Timing {
        int connectTimeoutMs = 12000;
        int registerFallbackMs = 5000;
        int heartbeatMs = 20000;
        int staleMs = 60000;
    };
    void setTimingForTesting(Timing timing) { m_timing = timing; }
    void setBackoffForTesting(std::function<int(int attempt, int ruleMs)> backoffMs)
    {
        m_backoffMs = std::move(backoffMs);
    }

Q_SIGNALS:
    void changed();

private:
    void _openSocket();
    void _onOpened(RelayWebSocket *socket, int generation);
    void _onOpenFailed(RelayWebSocket *socket, int generation, const QString &error);
    void _onMessage(const QByteArray &bytes, bool binary);
    void _markConnected();
    void _send(const nlohmann::ordered_json &frame);
    // One frame of `size` bytes of JSON text (UTF-8) that `write` puts in
    // place, as one text message.
    void _sendText(qsizetype size, const std::function<void(char *)> &write);
    void _handleSocketLost(std::optional<QString> text);
    void _scheduleReconnect();
    void _heartbeat();
    QCoro::Task<void> _closeSocket();
    bool _shouldReplace(bool force) const;
    QString _redacted(const QString &text) const;

    std::shared_ptr<HostRequestHandler> m_handler;
    QString m_relayUrl;
    QPointer<RelayWebSocket> m_socket;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_token;
    int m_generation = 0;
    int m_attempt = 0;
    std::optional<QDateTime> m_lastMessageAt;
    bool m_stopped = false;
    bool m_connected = false;
    bool m_connecting = false;
    std::optional<QString> m_lastError;
    QTimer m_reconnectTimer;
    QTimer m_heartbeatTimer;
    QTimer m_registerTimer;
    Timing m_timing;
    std::function<int(int, int)> m_backoffMs;
};
