#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

class QLocalSocket;

struct UsbmuxdDevice {
    int deviceId = 0;
};

struct UsbmuxdDeviceEvent {
    QString kind; // "attached" or "detached"
    std::optional<UsbmuxdDevice> device;
    int deviceId = 0;
    static UsbmuxdDeviceEvent attached(UsbmuxdDevice device)
    {
        return {QStringLiteral("attached"), device, device.deviceId};
    }
    static UsbmuxdDeviceEvent detached(int deviceId) { return {QStringLiteral("detached"), std::nullopt, deviceId}; }
};

// A connection that usbmuxd has joined to a TCP port on a phone, with the
// bytes that already came after usbmuxd's answer. The owner reads, writes
// and closes it.
struct UsbmuxdTunnel {
    QLocalSocket *socket = nullptr;
    QByteArray initialBytes;
};

// Reads usbmuxd's frames off one connection: a 16-byte little-endian header
// (length, version, type, tag) and an XML property list. A frame with an
// impossible length ends the connection; an unreadable list costs only its
// frame. `detach` hands the connection (and the bytes after the last frame)
// to whoever takes it over.
class UsbmuxdFramer : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kMaxFrame = 5242880;
    explicit UsbmuxdFramer(QLocalSocket *socket, QObject *parent = nullptr);
    // Feeds bytes as if read from the connection (the connection's reads come here).
    void feed(const QByteArray &bytes);
    QByteArray detach();
    bool isDetached() const { return m_detached; }

Q_SIGNALS:
    void message(const QVariantMap &message);
    void error(const QString &error);
    void ended();

private:
    QPointer<QLocalSocket> m_socket;
    QByteArray m_buffer;
    // Where the bytes not yet cut into frames begin in `m_buffer`.
    qsizetype m_at = 0;
    bool m_detached = false;
    bool m_failed = false;
};

// The phones usbmuxd reports attached (USB ones only) and detached.
class UsbmuxdDeviceListener : public QObject
{
    Q_OBJECT
public:
    UsbmuxdDeviceListener(QLocalSocket *socket, QObject *parent = nullptr);
    ~UsbmuxdDeviceListener() override;
    void stop();

Q_SIGNALS:
    void events(const UsbmuxdDeviceEvent &event);
    void error(const QString &error);
    void ended();

private:
    void onMessage(const QVariantMap &message);

    QLocalSocket *m_socket = nullptr;
    UsbmuxdFramer *m_framer = nullptr;
    bool m_stopped = false;
};

// A small client of usbmuxd, the service that joins connections to ports on
// attached phones: reachability, the device listener and tunnels to the
// phone's port 2348.
class UsbmuxdClient
{
public:
    static constexpr int kPhonePort = 2348;
    // 2348 in network byte order, read as a little-endian number.
    static constexpr int kPortNumberField = 11273;

    static QString socketPath();
    // Tests: a socket of their own instead of "/var/run/usbmuxd" (empty restores it).
    static void setSocketPathForTesting(const QString &path);

    static QCoro::Task<bool> isAvailable();
    // Throws std::runtime_error when usbmuxd cannot be reached.
    static QCoro::Task<std::unique_ptr<UsbmuxdDeviceListener>> listenForDevices();
    // Throws std::runtime_error with usbmuxd's refusal, a time-out or a connection failure.
    static QCoro::Task<UsbmuxdTunnel> connectToDevice(int deviceId);

    // How deep a property list may nest its elements: usbmuxd's own go four
    // deep (plist, the message, "Properties", a value).
    static constexpr int kMaxPlistDepth = 16;

    using Entries = QList<std::pair<QString, QVariant>>;
    static QByteArray buildPlistMessage(const Entries &entries);
    static QString _buildXml(const Entries &entries);
    // The flat dictionaries usbmuxd sends; nothing for a text that holds none,
    // is not well-formed before its dictionary ends, or nests too deep.
    static std::optional<QVariantMap> readPlist(const QString &xml);

private:
    static QCoro::Task<QLocalSocket *> _open(int timeoutMs);
};
