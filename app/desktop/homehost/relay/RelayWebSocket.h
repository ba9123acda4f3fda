#pragma once

#include "utils/WebSocketFrames.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpSocket;

// The client end of one WebSocket connection (version 13) over TCP ("ws")
// or TLS ("wss", certificates verified), for the relay link. Text messages
// are taken and handed over as their UTF-8 bytes, and an outgoing message
// can be written straight into its masked frame: the relay carries images as
// Base64 text, and a QString on the way would double every byte twice.
// Pings are answered, the peer's close frame is answered with its code, and
// a peer that breaks the protocol gets a close frame with the reason's code.
class RelayWebSocket : public QObject
{
    Q_OBJECT
public:
    // A request message may hold a whole request body (the LAN limit) in Base64.
    static constexpr qsizetype kMaxMessageBytes = qsizetype(513) * 1024 * 1024;
    static constexpr qsizetype kMaxHandshakeBytes = 16 * 1024;
    static constexpr int kCloseWaitMs = 2000;

    explicit RelayWebSocket(QObject *parent = nullptr);
    ~RelayWebSocket() override;

    // Opens a "ws://" or "wss://" address; connected() once the handshake is
    // done, errorOccurred() and disconnected() when it fails.
    void open(const QUrl &url);
    // Starts the closing handshake; disconnected() follows once the peer
    // answered, at the latest after kCloseWaitMs.
    void close(quint16 code = WebSocketFrames::kCloseNormal);
    // Drops the connection at once, without a signal.
    void abort();

    QAbstractSocket::SocketState state() const { return m_state; }
    // The code of the peer's close frame: 1005 for one without a code, 1006
    // when the connection ended without one.
    int closeCode() const { return m_closeCode; }
    QString errorString() const { return m_error; }
    qint64 bytesToWrite() const;
    // The request line's target of `url`: its path (at least "/") and query, encoded.
    static QByteArray resourceOf(const QUrl &url);
    // What a server answers to `key`: Base64 of the SHA-1 of the key and the protocol's GUID.
    static QByteArray acceptFor(const QByteArray &key);

    // One text message of these UTF-8 bytes; false when not open or not written whole.
    bool sendText(QByteArrayView utf8);
    // One text message of `size` bytes, which `write` puts at the address it
    // is given: inside the frame, which is then masked and written.
    bool sendText(qsizetype size, const std::function<void(char *)> &write);

    // Tests: a TLS configuration of their own (their certificate authority).
    void setSslConfiguration(const QSslConfiguration &configuration) { m_sslConfiguration = configuration; }

Q_SIGNALS:
    void connected();
    void disconnected();
    void errorOccurred(const QString &error);
    void textMessageReceived(const QByteArray &utf8);
    void binaryMessageReceived(const QByteArray &bytes);

private:
    void _sendHandshake();
    void _onReadyRead();
    bool _readHandshake(QByteArray &rest);
    void _feed(const QByteArray &bytes);
    bool _sendFrame(WebSocketFrames::Opcode opcode, qsizetype size, const std::function<void(char *)> &write);
    bool _sendControl(WebSocketFrames::Opcode opcode, const QByteArray &payload);
    QByteArray &_frameBuffer(qsizetype size);
    void _fail(const QString &error, std::optional<quint16> closeCode);
    void _onSocketEnded();
    void _finish();

    QPointer<QTcpSocket> m_socket;
    QAbstractSocket::SocketState m_state = QAbstractSocket::UnconnectedState;
    QUrl m_url;
    std::optional<QSslConfiguration> m_sslConfiguration;
    QByteArray m_key;
    bool m_handshakeDone = false;
    QByteArray m_handshake;
    std::optional<WebSocketFrames::Reader> m_reader;
    bool m_closeSent = false;
    bool m_closeReceived = false;
    int m_closeCode = WebSocketFrames::kCloseAbnormal;
    QString m_error;
    QTimer m_closeWait;
    // Frames already sent whose bytes the socket no longer holds are written
    // again in place: a new buffer per frame of an image costs page faults.
    QList<QByteArray> m_frames;
};
