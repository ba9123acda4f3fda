#pragma once

#include "models/HttpHeaders.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>

// ComfyUI's progress WebSocket for one generation: tries its paths in turn
// (each handshake with the extra headers and its own time limit), hands text
// messages on, ignores binary ones (previews), and once closed stays closed,
// even when a handshake completes later.
class ComfyProgressSocket : public QObject
{
    Q_OBJECT
public:
    ComfyProgressSocket(QList<QUrl> urls, HttpHeaders headers, int handshakeMs, QObject *parent = nullptr);
    ~ComfyProgressSocket() override;

    void start();
    void close();
    bool isConnected() const;

    std::function<void(const QString &)> onText;

Q_SIGNALS:
    void settled(bool connected);

private:
    void tryNext();
    void fail(const QString &error);

    QList<QUrl> m_urls;
    HttpHeaders m_headers;
    int m_handshakeMs;
    int m_index = -1;
    bool m_closed = false;
    bool m_connected = false;
    bool m_nextPending = false;
    QWebSocket *m_socket = nullptr;
    QTimer m_timer;
};
