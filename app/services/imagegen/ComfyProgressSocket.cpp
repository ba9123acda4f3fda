/*
 * Tries a list of WebSocket addresses one after another until a handshake succeeds, then hands
 * text messages to onText. An error or a timeout goes through fail, which queues the next tryNext;
 * the round ends with settled(true), or with settled(false) when the list is used up. After close
 * no further attempt starts and settled is not emitted.
 */
#include "services/imagegen/ComfyProgressSocket.h"

#include "utils/DebugPrint.h"

#include <QNetworkRequest>

ComfyProgressSocket::ComfyProgressSocket(QList<QUrl> urls, HttpHeaders headers, int handshakeMs, QObject *parent)
    : QObject(parent), m_urls(std::move(urls)), m_headers(std::move(headers)), m_handshakeMs(handshakeMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { fail(QStringLiteral("handshake timed out")); });
}

ComfyProgressSocket::~ComfyProgressSocket()
{
    close();
}

void ComfyProgressSocket::start()
{
    tryNext();
}

bool ComfyProgressSocket::isConnected() const
{
    return m_connected && !m_closed;
}

void ComfyProgressSocket::close()
{
    m_closed = true;
    m_timer.stop();
    if (m_socket) {
        // Disconnected before abort, so signals caused by aborting no longer reach this object.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void ComfyProgressSocket::tryNext()
{
    m_nextPending = false;
    if (m_closed) return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Starts at -1, so the first call takes address 0.
    ++m_index;
    if (m_index >= m_urls.size()) {
        Q_EMIT settled(false);
        return;
    }
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_timer.stop();
        if (m_closed) return;
        m_connected = true;
        Q_EMIT settled(true);
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        if (m_connected) {
            debugPrint(QStringLiteral("⚠️ ComfyUI progress ws: ") + m_socket->errorString());
            // After the handshake an error is only logged; no other address is tried.
            m_socket->disconnect(this);
            return;
        }
        fail(m_socket->errorString());
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
        if (!m_closed && onText) onText(message);
    });
    QNetworkRequest request(m_urls[m_index]);
    for (const auto &[name, value] : m_headers.entries())
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    m_timer.start(m_handshakeMs);
    m_socket->open(request);
}

void ComfyProgressSocket::fail(const QString &error)
{
    // One attempt can report both an error and a timeout. Only the first may queue the next
    // attempt, otherwise an address would be skipped.
    if (m_closed || m_connected || m_nextPending) return;
    m_nextPending = true;
    m_timer.stop();
    debugPrint(QStringLiteral("⚠️ ComfyUI ") + m_urls.value(m_index).path() + QStringLiteral(": ") + error);
    // Not from inside the socket's own signal: the next attempt replaces it.
    QTimer::singleShot(0, this, [this] { tryNext(); });
}
