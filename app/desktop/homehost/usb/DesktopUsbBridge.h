#pragma once

#include "desktop/homehost/proxy/DesktopRelayBackends.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class DesktopRequestProxy;
class QLocalSocket;
class UsbmuxdDeviceListener;
struct UsbmuxdDeviceEvent;

// This computer's end of the USB cable: while running it watches usbmuxd for
// attached phones and dials each on its port 2348, where the phone app
// listens in USB mode, again 2.5 s after every failed attempt. Over a tunnel
// the phone sends JSON lines (requests, cancels, pings); requests go to the
// request proxy on the tunnel's own channel and the frames come back as lines.
class DesktopUsbBridge : public QObject
{
    Q_OBJECT
public:
    // A line may hold a whole request body (the LAN limit) in Base64 and some room.
    static constexpr qsizetype kMaxLineBytes = qsizetype(513) * 1024 * 1024;
    // Until a tunnel has shown the pairing's token, a line may grow only this
    // far unless its first bytes show the token (a phone writes a request's
    // headers before its body): a device that merely claims to be a phone
    // cannot make the host hold hundreds of megabytes.
    static constexpr qsizetype kMaxUnprovenLineBytes = 64 * 1024;
    // Back-pressure: a tunnel's requests stop reading their upstream while
    // more than the high mark waits to be written to the phone, and go on
    // once it is down to the low mark.
    static constexpr qint64 kHighWaterBytes = qint64(2) * 1024 * 1024;
    static constexpr qint64 kLowWaterBytes = qint64(512) * 1024;
    // The longest wait between two attempts to listen again while usbmuxd is away.
    static constexpr qint64 kMaxRestartDelayMs = 30000;
    // What a tunnel asks for as its connection's send buffer.
    static constexpr int kSendBufferBytes = 1024 * 1024;

    static DesktopUsbBridge &instance();
    explicit DesktopUsbBridge(DesktopRequestProxy *proxy = nullptr, QObject *parent = nullptr);
    ~DesktopUsbBridge() override;

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    QCoro::Task<bool> checkAvailable();
    void setServerVersion(const QString &version) { m_serverVersion = version; }
    QString serverVersion() const { return m_serverVersion; }
    // What the proxy may use for cable requests, asked anew per request.
    void setBackendsProvider(std::function<DesktopRelayBackends()> provider) { m_backends = std::move(provider); }

    bool isRunning() const { return m_running; }
    std::optional<bool> available() const { return m_available; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool hasConnectedPeer() const;
    int deviceCount() const { return int(m_slots.size()); }

    // Tests: the retry and restart delays, and the line limit.
    void setDelaysForTesting(int retryMs, int restartMs)
    {
        m_retryMs = retryMs;
        m_restartMs = restartMs;
    }
    void setMaxLineBytesForTesting(qsizetype bytes) { m_maxLineBytes = bytes; }
    void setWaterMarksForTesting(qint64 highBytes, qint64 lowBytes)
    {
        m_highWaterBytes = highBytes;
        m_lowWaterBytes = lowBytes;
    }

Q_SIGNALS:
    void changed();

private:
    struct Slot {
        QPointer<QLocalSocket> socket;
        QTimer *probeTimer = nullptr;
        // A connection to the phone is being opened.
        bool dialling = false;
    };

    struct Tunnel;

    // usbmuxd closed the listener: listen again after the restart delay, and
    // again after each failed start until it answers or USB is stopped.
    void _restartLater(int attempt);
    QCoro::Task<void> _restart(int attempt);
    void _onEvent(const UsbmuxdDeviceEvent &event);
    void _onAttached(int deviceId);
    void _onDetached(int deviceId);
    void _scheduleProbe(int deviceId, int delayMs);
    QCoro::Task<void> _probe(int deviceId);
    void _wireSocket(int deviceId, QLocalSocket *socket, const QByteArray &initialBytes);
    void _drain(const std::shared_ptr<Tunnel> &tunnel);
    void _handleLine(const QByteArray &line, const std::shared_ptr<Tunnel> &tunnel);
    // For a tunnel that has not shown the token: whether a line this long may
    // be taken, by what its first bytes show. False closes the tunnel.
    bool _mayHoldLongLine(const std::shared_ptr<Tunnel> &tunnel, QByteArrayView line);
    void _written(const std::shared_ptr<Tunnel> &tunnel, const QString &id);
    static void _send(QLocalSocket *socket, const nlohmann::ordered_json &message);
    void _tearDown(int deviceId);
    DesktopRequestProxy &proxy() const;

    DesktopRequestProxy *m_proxy = nullptr;
    std::function<DesktopRelayBackends()> m_backends;
    QString m_serverVersion = QStringLiteral("2.0.0");
    bool m_running = false;
    bool m_stopRequested = false;
    std::optional<bool> m_available;
    std::optional<QString> m_lastError;
    std::unique_ptr<UsbmuxdDeviceListener> m_listener;
    QHash<int, Slot> m_slots;
    quint64 m_connectionCounter = 0;
    int m_retryMs = 2500;
    int m_restartMs = 1000;
    qsizetype m_maxLineBytes = kMaxLineBytes;
    qint64 m_highWaterBytes = kHighWaterBytes;
    qint64 m_lowWaterBytes = kLowWaterBytes;
};
