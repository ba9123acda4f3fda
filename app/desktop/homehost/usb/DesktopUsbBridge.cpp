#include "desktop/homehost/usb/DesktopUsbBridge.h"

#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostFrames.h"
#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "services/logging/DebugLogBuffer.h"
#include "utils/HostFrameText.h"
#include "utils/HostedServices.h"
#include "utils/JsonInput.h"

#include <QLocalSocket>
#include <QSet>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

using OrderedJson = nlohmann::ordered_json;

namespace
{

void usbLog(const QString &line)
{
    debugPrint(QStringLiteral("🖥️ USB: ") + line);
}

// Writes `bytes` to the tunnel: straight into the connection while nothing
// waits in the socket's own queue (no copy into it and no pass of the event
// loop per line), what the connection does not take then queued as usual.
void usbWrite(QLocalSocket *socket, QByteArrayView bytes)
{
    qsizetype sent = 0;
#ifdef Q_OS_UNIX
    if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0) {
        const ssize_t written = ::send(int(socket->socketDescriptor()), bytes.data(), std::size_t(bytes.size()),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
        // A failure is the socket's to find and report.
        if (written > 0) sent = qsizetype(written);
    }
#endif
    if (sent < bytes.size()) socket->write(bytes.data() + sent, bytes.size() - sent);
}

} // namespace

// One tunnel's reading and writing state.
struct DesktopUsbBridge::Tunnel {
    QPointer<QLocalSocket> socket;
    HostChannel channel;
    // Bytes read and not yet cut into lines; none of the first `scanned` is a
    // line feed, so a long line is searched once, not once per read.
    QByteArray buffer;
    qsizetype scanned = 0;
    // The line of a binary chunk, built here again for every piece.
    QByteArray line;
    // Requests paused while the phone reads behind.
    QSet<QString> paused;
    // A request with the pairing's token came over this tunnel.
    bool proven = false;
};

DesktopUsbBridge &DesktopUsbBridge::instance()
{
    static auto *bridge = new DesktopUsbBridge();
    return *bridge;
}

DesktopUsbBridge::DesktopUsbBridge(DesktopRequestProxy *proxy, QObject *parent) : QObject(parent), m_proxy(proxy) {}

DesktopUsbBridge::~DesktopUsbBridge()
{
    m_running = false;
    m_listener.reset();
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        delete it->probeTimer;
        if (it->socket) {
            it->socket->disconnect(this);
            it->socket->abort();
            delete it->socket;
        }
    }
}

DesktopRequestProxy &DesktopUsbBridge::proxy() const
{
    return m_proxy ? *m_proxy : DesktopRequestProxy::instance();
}

bool DesktopUsbBridge::hasConnectedPeer() const
{
    for (const Slot &slot : m_slots)
        if (slot.socket) return true;
    return false;
}

QCoro::Task<bool> DesktopUsbBridge::checkAvailable()
{
    const bool available = co_await UsbmuxdClient::isAvailable();
    m_available = available;
    Q_EMIT changed();
    co_return available;
}

QCoro::Task<void> DesktopUsbBridge::start()
{
    if (m_running) co_return;
    m_stopRequested = false;
    const QPointer<DesktopUsbBridge> self(this);
    const bool available = co_await checkAvailable();
    if (!self || m_running || m_stopRequested) co_return;
    if (!available) {
        // usbmuxd comes with Debian's package of that name.
        m_lastError = QStringLiteral("usbmuxd is not running — install Debian's package usbmuxd for USB.");
        Q_EMIT changed();
        co_return;
    }
    std::unique_ptr<UsbmuxdDeviceListener> listener;
    QString failure;
    try {
        listener = co_await UsbmuxdClient::listenForDevices();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    if (!listener) {
        m_lastError = QStringLiteral("usbmuxd unavailable: ") + failure;
        m_available = false;
        Q_EMIT changed();
        co_return;
    }
    if (m_stopRequested || m_running) co_return;
    m_listener = std::move(listener);
    m_running = true;
    m_lastError.reset();
    connect(m_listener.get(), &UsbmuxdDeviceListener::events, this, &DesktopUsbBridge::_onEvent);
    connect(m_listener.get(), &UsbmuxdDeviceListener::error, this, [this](const QString &error) {
        usbLog(QStringLiteral("USB listen error: ") + error);
        m_lastError = error;
        Q_EMIT changed();
    });
    connect(m_listener.get(), &UsbmuxdDeviceListener::ended, this, [this] {
        if (!m_running) return;
        m_running = false;
        // The listener goes once this signal is done; slots and tunnels stay.
        m_listener.release()->deleteLater();
        Q_EMIT changed();
        _restartLater(0);
    });
    Q_EMIT changed();
}

void DesktopUsbBridge::_restartLater(int attempt)
{
    // The first time after the restart delay; then, while usbmuxd stays
    // away (a restart of the service, an upgrade), twice as long each time
    // up to half a minute, so a missing service is not asked every second.
    const qint64 delay = std::min<qint64>(qint64(m_restartMs) << std::min(attempt, 16), kMaxRestartDelayMs);
    QTimer::singleShot(int(std::max<qint64>(delay, m_restartMs)), this, [this, attempt] {
        if (!m_stopRequested && !m_running) _restart(attempt);
    });
}

QCoro::Task<void> DesktopUsbBridge::_restart(int attempt)
{
    const QPointer<DesktopUsbBridge> self(this);
    co_await start();
    if (self && !m_running && !m_stopRequested) _restartLater(attempt + 1);
}

QCoro::Task<void> DesktopUsbBridge::stop()
{
    m_running = false;
    m_stopRequested = true;
    if (m_listener) {
        m_listener->disconnect(this);
        m_listener->stop();
        m_listener.release()->deleteLater();
    }
    const QList<int> devices = m_slots.keys();
    for (const int device : devices)
        _tearDown(device);
    m_slots.clear();
    Q_EMIT changed();
    co_return;
}

void DesktopUsbBridge::_onEvent(const UsbmuxdDeviceEvent &event)
{
    if (event.kind == QLatin1String("attached") && event.device)
        _onAttached(event.device->deviceId);
    else
        _onDetached(event.deviceId);
}

void DesktopUsbBridge::_onAttached(int deviceId)
{
    if (const auto it = m_slots.constFind(deviceId); it != m_slots.constEnd()) {
        // Announced again (usbmuxd came back and listing began anew): a slot
        // that lost its dialling while nobody listened dials again; one with
        // a tunnel, a dial under way or a pending one is left alone.
        const bool pending = it->probeTimer && it->probeTimer->isActive();
        if (!it->socket && !it->dialling && !pending) _scheduleProbe(deviceId, 0);
        return;
    }
    m_slots.insert(deviceId, Slot{});
    Q_EMIT changed();
    _scheduleProbe(deviceId, 0);
}

void DesktopUsbBridge::_onDetached(int deviceId)
{
    _tearDown(deviceId);
    m_slots.remove(deviceId);
    Q_EMIT changed();
}

void DesktopUsbBridge::_scheduleProbe(int deviceId, int delayMs)
{
    if (!m_slots.contains(deviceId) || !m_running) return;
    Slot &slot = m_slots[deviceId];
    delete slot.probeTimer;
    slot.probeTimer = new QTimer(this);
    slot.probeTimer->setSingleShot(true);
    connect(slot.probeTimer, &QTimer::timeout, this, [this, deviceId] { _probe(deviceId); });
    slot.probeTimer->start(delayMs);
}

QCoro::Task<void> DesktopUsbBridge::_probe(int deviceId)
{
    if (!m_slots.contains(deviceId) || !m_running || m_slots[deviceId].socket || m_slots[deviceId].dialling) co_return;
    const QPointer<DesktopUsbBridge> self(this);
    m_slots[deviceId].dialling = true;
    std::optional<UsbmuxdTunnel> tunnel;
    try {
        const UsbmuxdTunnel made = co_await UsbmuxdClient::connectToDevice(deviceId);
        tunnel = made;
    } catch (const std::exception &) {
        // The phone's app does not listen yet: dial again later, silently.
    }
    if (!self) {
        if (tunnel) tunnel->socket->deleteLater();
        co_return;
    }
    if (const auto it = m_slots.find(deviceId); it != m_slots.end()) it->dialling = false;
    if (!tunnel) {
        _scheduleProbe(deviceId, m_retryMs);
        co_return;
    }
    if (!m_running || !m_slots.contains(deviceId) || m_slots[deviceId].socket) {
        tunnel->socket->abort();
        tunnel->socket->deleteLater();
        co_return;
    }
    tunnel->socket->setParent(this);
    m_slots[deviceId].socket = tunnel->socket;
    Q_EMIT changed();
    _wireSocket(deviceId, tunnel->socket, tunnel->initialBytes);
    _send(tunnel->socket,
          OrderedJson{{"type", "hello"}, {"server", "Parvel"}, {"version", m_serverVersion.toStdString()}});
    usbLog(QStringLiteral("connected to device %1").arg(deviceId));
}

void DesktopUsbBridge::_wireSocket(int deviceId, QLocalSocket *socket, const QByteArray &initialBytes)
{
    auto tunnel = std::make_shared<Tunnel>();
    tunnel->socket = socket;
    tunnel->channel = HostChannel::usb(deviceId, ++m_connectionCounter);
    tunnel->buffer = initialBytes;
#ifdef Q_OS_UNIX
    // A larger send buffer lets each write take more of a large body, so the
    // tunnel wakes this thread less often (the system caps what it grants).
    if (socket->socketDescriptor() >= 0) {
        const int bytes = kSendBufferBytes;
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
#endif
    // The tunnel's state lives as long as its connections.
    connect(socket, &QLocalSocket::readyRead, this, [this, tunnel] {
        if (!tunnel->socket) return;
        tunnel->buffer += tunnel->socket->readAll();
        _drain(tunnel);
    });
    connect(socket, &QLocalSocket::bytesWritten, this, [this, tunnel] {
        if (tunnel->paused.isEmpty() || !tunnel->socket || tunnel->socket->bytesToWrite() > m_lowWaterBytes) return;
        const QSet<QString> paused = std::exchange(tunnel->paused, {});
        for (const QString &id : paused)
            proxy().resume(id, tunnel->channel);
    });
    const QPointer<QLocalSocket> guard(socket);
    const HostChannel channel = tunnel->channel;
    const auto ended = [this, deviceId, guard, channel] {
        proxy().cancelAll(channel);
        if (m_slots.contains(deviceId) && m_slots[deviceId].socket == guard && guard) {
            m_slots[deviceId].socket = nullptr;
            guard->deleteLater();
            Q_EMIT changed();
            _scheduleProbe(deviceId, m_retryMs);
        }
    };
    connect(socket, &QLocalSocket::disconnected, this, ended);
    connect(socket, &QLocalSocket::errorOccurred, this, [socket, ended](QLocalSocket::LocalSocketError) {
        if (socket->state() != QLocalSocket::ConnectedState) ended();
    });
    if (!tunnel->buffer.isEmpty()) _drain(tunnel);
}

void DesktopUsbBridge::_drain(const std::shared_ptr<Tunnel> &tunnel)
{
    // Lines are cut by position and the buffer shortened once per read: a
    // burst of many lines costs what its bytes cost.
    qsizetype from = 0;
    while (tunnel->socket) {
        const qsizetype newline = tunnel->buffer.indexOf('\n', std::max(from, tunnel->scanned));
        if (newline < 0) break;
        if (newline - from > kMaxUnprovenLineBytes &&
            !_mayHoldLongLine(tunnel, QByteArrayView(tunnel->buffer).sliced(from, newline - from)))
            return;
        const QByteArray line = tunnel->buffer.mid(from, newline - from);
        from = newline + 1;
        _handleLine(line, tunnel);
    }
    tunnel->buffer.remove(0, from);
    tunnel->scanned = tunnel->buffer.size();
    if (tunnel->socket && tunnel->buffer.size() > kMaxUnprovenLineBytes && !_mayHoldLongLine(tunnel, tunnel->buffer))
        return;
    // A line that never ends must not grow without bound.
    if (tunnel->socket && tunnel->buffer.size() > m_maxLineBytes) {
        usbLog(QStringLiteral("a line from the phone is too long; closing the tunnel"));
        tunnel->buffer.clear();
        tunnel->scanned = 0;
        tunnel->socket->abort();
    }
}

bool DesktopUsbBridge::_mayHoldLongLine(const std::shared_ptr<Tunnel> &tunnel, QByteArrayView line)
{
    if (tunnel->proven) return true;
    const std::optional<QString> token =
        hostRequestTokenInPrefix(line.first(std::min(line.size(), kMaxUnprovenLineBytes)));
    if (token && proxy().acceptsSessionToken(*token)) {
        tunnel->proven = true;
        return true;
    }
    usbLog(QStringLiteral("a long line from a device that has not shown the pairing's token; closing the tunnel"));
    tunnel->buffer.clear();
    tunnel->scanned = 0;
    if (tunnel->socket) tunnel->socket->abort();
    return false;
}

void DesktopUsbBridge::_written(const std::shared_ptr<Tunnel> &tunnel, const QString &id)
{
    if (!tunnel->socket || tunnel->socket->bytesToWrite() <= m_highWaterBytes || tunnel->paused.contains(id)) return;
    tunnel->paused.insert(id);
    proxy().pause(id, tunnel->channel);
}

void DesktopUsbBridge::_handleLine(const QByteArray &line, const std::shared_ptr<Tunnel> &tunnel)
{
    if (line.trimmed().isEmpty()) return;
    // Read from the bytes as they are (the parser refuses text that is not
    // UTF-8): a line with a large body is not copied into other forms first.
    // Its depth is bounded before anything walks it.
    OrderedJson message = JsonInput::parse(line, false);
    if (message.is_discarded() || !message.is_object()) return;
    const std::string type =
        message.contains("type") && message["type"].is_string() ? message["type"].get<std::string>() : std::string();
    const HostChannel &channel = tunnel->channel;
    if (type == "request") {
        if (!tunnel->proven) {
            const auto headers = message.find("headers");
            if (headers != message.end() && headers->is_object()) {
                const auto token = headers->find("x-parvel-token");
                if (token != headers->end() && token->is_string() &&
                    proxy().acceptsSessionToken(QString::fromStdString(token->get<std::string>())))
                    tunnel->proven = true;
            }
        }
        const std::optional<QString> id = hostMessageIdOf(message);
        const QPointer<DesktopUsbBridge> self(this);
        const std::weak_ptr<Tunnel> weak = tunnel;
        const DesktopRequestProxy::Send send = [self, weak, id](const OrderedJson &frame) {
            const std::shared_ptr<Tunnel> tunnel = weak.lock();
            if (!self || !tunnel || !tunnel->socket) return;
            _send(tunnel->socket, frame);
            if (id) self->_written(tunnel, *id);
        };
        // Binary pieces are written as frame lines directly: the same JSON,
        // without a tree per piece, in a buffer of the tunnel's own.
        DesktopRequestProxy::SendBytes sendBytes;
        if (id) {
            sendBytes = [self, weak, id = *id, idJson = hostFrameIdJson(*id)](const QByteArray &bytes) {
                const std::shared_ptr<Tunnel> tunnel = weak.lock();
                if (!self || !tunnel || !tunnel->socket || tunnel->socket->state() != QLocalSocket::ConnectedState)
                    return;
                const qsizetype size = base64ChunkFrameSize(idJson, bytes.size());
                tunnel->line.resize(size + 1);
                writeBase64ChunkFrame(tunnel->line.data(), idJson, bytes);
                tunnel->line[size] = '\n';
                usbWrite(tunnel->socket, tunnel->line);
                self->_written(tunnel, id);
            };
        }
        const DesktopRelayBackends backends = m_backends ? m_backends() : DesktopRelayBackends::defaults();
        proxy().handleRelayStyleRequest(std::move(message), backends, send, channel, sendBytes);
    } else if (type == "cancel") {
        if (const std::optional<QString> id = hostMessageIdOf(message)) {
            tunnel->paused.remove(*id);
            proxy().cancel(*id, channel);
        }
    } else if (type == "ping") {
        _send(tunnel->socket, OrderedJson{{"type", "pong"}});
    }
}

void DesktopUsbBridge::_send(QLocalSocket *socket, const OrderedJson &message)
{
    if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
    const QByteArray line = QByteArray::fromStdString(message.dump() + '\n');
    usbWrite(socket, line);
}

void DesktopUsbBridge::_tearDown(int deviceId)
{
    if (!m_slots.contains(deviceId)) return;
    Slot &slot = m_slots[deviceId];
    delete slot.probeTimer;
    slot.probeTimer = nullptr;
    if (QLocalSocket *socket = slot.socket) {
        slot.socket = nullptr;
        socket->abort();
        socket->deleteLater();
    }
}
