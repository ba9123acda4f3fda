#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Http1Connection;
class Http1Server;
class OwnUserTcpServer;
class QTcpSocket;

// This device's end of the USB cable in USB mode: a small HTTP proxy on
// 127.0.0.1:2347 that the app's own model-server client talks to, and a
// control listener on 127.0.0.1:2348 that the computer reaches through
// usbmuxd. Every HTTP request goes to the computer as a JSON line; the
// computer's response frames come back as lines and are written into the
// waiting HTTP response as they arrive, so streamed replies stream.
class UsbBridgeService : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kHttpPort = 2347;
    static constexpr quint16 kControlPort = 2348;
    // The largest control line: a whole response chunk in Base64 and some room
    // (the computer's side bounds the phone's lines the same way).
    static constexpr qsizetype kMaxLineBytes = qsizetype(513) * 1024 * 1024;
    // The largest request body the proxy takes, as the LAN server does.
    static constexpr qint64 kMaxBodyBytes = 536870912;

    static UsbBridgeService &instance();
    explicit UsbBridgeService(QObject *parent = nullptr);
    ~UsbBridgeService() override;

    // Binds both listeners; throws std::runtime_error when either cannot be bound.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    bool isRunning() const { return m_running; }
    bool isMacConnected() const { return !m_macSocket.isNull(); }
    // Abandons every pending generation request (the computer is told to
    // cancel it) and closes its response; other requests go on.
    void cancelGenerations();

    // The ports bound now (0 while stopped).
    quint16 httpPort() const;
    quint16 controlPort() const;
    int pendingCount() const { return int(m_pending.size()); }
    std::optional<QString> macName() const { return m_macName; }

    // The pairing token every request to the computer carries (the
    // computer refuses a request without it, as on its other paths).
    void setTokenProvider(std::function<QString()> provider) { m_tokenProvider = std::move(provider); }

    static bool isGenerationPath(const QString &path);
    // The request line for the computer; a body that is not valid UTF-8 goes
    // as Base64. A non-empty token goes as "x-parvel-token".
    static nlohmann::ordered_json requestMessage(const QString &id, const QByteArray &method, const QByteArray &target,
                                                 const QList<std::pair<QByteArray, QByteArray>> &headers,
                                                 const QByteArray &body, const QString &token = {});

    // Tests: other ports (0 picks free ones) and a smaller line limit.
    void setPortsForTesting(quint16 http, quint16 control)
    {
        m_httpPortWanted = http;
        m_controlPortWanted = control;
    }
    void setMaxLineBytesForTesting(qsizetype bytes) { m_maxLineBytes = bytes; }

Q_SIGNALS:
    // True when a computer connects, false when the current one goes and on stop.
    void connectionChanged(bool connected);

private:
    struct Pending {
        QPointer<Http1Connection> response;
        QString path;
        bool started = false;
    };

    QCoro::Task<void> _handleHttpRequest(QPointer<Http1Connection> connection);
    void _handleControlConnection();
    void _readControl(QTcpSocket *socket);
    void _handleControlMessage(const nlohmann::ordered_json &message);
    void _onResponseStart(const nlohmann::ordered_json &message);
    void _onResponseChunk(const nlohmann::ordered_json &message);
    void _onResponseEnd(const nlohmann::ordered_json &message);
    void _onResponseError(const nlohmann::ordered_json &message);
    void _abandon(const QString &id);
    void _send(const nlohmann::ordered_json &message);
    void _failAllPending(const QString &reason);
    void _closeListeners();

    Http1Server *m_httpServer = nullptr;
    OwnUserTcpServer *m_controlServer = nullptr;
    QPointer<QTcpSocket> m_macSocket;
    QByteArray m_lineBuffer;
    qsizetype m_lineScanned = 0;
    QHash<QString, Pending> m_pending;
    quint64 m_requestCounter = 0;
    std::optional<QString> m_macName;
    bool m_starting = false;
    bool m_running = false;
    quint16 m_httpPortWanted = kHttpPort;
    quint16 m_controlPortWanted = kControlPort;
    qsizetype m_maxLineBytes = kMaxLineBytes;
    std::function<QString()> m_tokenProvider;
};
