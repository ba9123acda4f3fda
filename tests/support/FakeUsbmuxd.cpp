/*
 * Plays the daemon's end of the socket protocol, so a test can script devices, refusals and
 * awkward framing. Each accepted connection is served by onData, which gathers bytes until a frame
 * is whole, logs its map in `received` and answers by MessageType. A "Listen" connection is kept
 * in m_listeners for later events, while a successful "Connect" ends the framing and turns the
 * connection into a raw pipe to the phone's port. What is known about a connection lives in the
 * socket's own "buffer" and "spliced" properties, so it goes away with the socket.
 */
#include "support/FakeUsbmuxd.h"

#include "desktop/homehost/usb/UsbmuxdClient.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QtEndian>

namespace
{

// Caps both the unread bytes held from the computer and the point where writing to the phone
// pauses. The pause is checked before a chunk of up to this size is added, so the phone's queue
// can reach just under 512 KiB.
constexpr qint64 kSpliceRoomBytes = 256 * 1024;

} // namespace

FakeUsbmuxd::FakeUsbmuxd(QObject *parent) : QObject(parent)
{
    m_server = new QLocalServer(this);
    connect(m_server, &QLocalServer::newConnection, this, &FakeUsbmuxd::onConnection);
}

FakeUsbmuxd::~FakeUsbmuxd()
{
    m_server->close();
}

bool FakeUsbmuxd::listen()
{
    if (!m_dir.isValid()) return false;
    QLocalServer::removeServer(socketPath());
    return m_server->listen(socketPath());
}

// Aborting a tunnel's socket also ends its phone connection, through the disconnected handler set
// in onData. `received` is kept, so listenCount() goes on counting across a stop and a new
// listen().
void FakeUsbmuxd::stop()
{
    m_server->close();
    for (const QPointer<QLocalSocket> &socket : m_connections)
        if (socket) socket->abort();
    m_connections.clear();
    m_listeners.clear();
}

int FakeUsbmuxd::listenCount() const
{
    int n = 0;
    for (const QVariantMap &message : received)
        if (message.value(QStringLiteral("MessageType")) == QStringLiteral("Listen")) ++n;
    return n;
}

QString FakeUsbmuxd::socketPath() const
{
    return m_dir.filePath(QStringLiteral("usbmuxd"));
}

int FakeUsbmuxd::listenerCount() const
{
    int n = 0;
    for (const QPointer<QLocalSocket> &socket : m_listeners)
        if (socket && socket->state() == QLocalSocket::ConnectedState) ++n;
    return n;
}

// The header is four little-endian 32-bit words: the length, 1, the type and a zero. The length
// includes the header itself, so a payload of 100 bytes is announced as 116.
QByteArray FakeUsbmuxd::frame(const QString &xml, quint32 type)
{
    const QByteArray payload = xml.toUtf8();
    QByteArray header(16, '\0');
    qToLittleEndian<quint32>(quint32(payload.size() + 16), header.data());
    qToLittleEndian<quint32>(1, header.data() + 4);
    qToLittleEndian<quint32>(type, header.data() + 8);
    return header + payload;
}

// Maps may nest one level deep, and a value that is neither a map nor a string is written as an
// integer. Text goes in unescaped, so keys and strings must not contain `<` or `&`.
QByteArray FakeUsbmuxd::message(const QVariantMap &entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>");
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        xml += QStringLiteral("<key>") + it.key() + QStringLiteral("</key>");
        const QVariant &value = it.value();
        if (value.typeId() == QMetaType::QVariantMap) {
            xml += QStringLiteral("<dict>");
            const QVariantMap inner = value.toMap();
            for (auto in = inner.cbegin(); in != inner.cend(); ++in)
                xml += QStringLiteral("<key>") + in.key() + QStringLiteral("</key>") +
                       (in.value().typeId() == QMetaType::QString
                            ? QStringLiteral("<string>") + in.value().toString() + QStringLiteral("</string>")
                            : QStringLiteral("<integer>") + in.value().toString() + QStringLiteral("</integer>"));
            xml += QStringLiteral("</dict>");
        } else if (value.typeId() == QMetaType::QString) {
            xml += QStringLiteral("<string>") + value.toString() + QStringLiteral("</string>");
        } else {
            xml += QStringLiteral("<integer>") + value.toString() + QStringLiteral("</integer>");
        }
    }
    xml += QStringLiteral("</dict></plist>");
    return frame(xml);
}

void FakeUsbmuxd::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        m_connections.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// With splitBytes 16, a 40-byte write goes out as 16, 16 and 8 bytes. The flush after each piece
// keeps them from being joined in the socket's own write buffer.
void FakeUsbmuxd::write(QLocalSocket *socket, const QByteArray &bytes)
{
    if (splitBytes <= 0) {
        socket->write(bytes);
        return;
    }
    for (qsizetype at = 0; at < bytes.size(); at += splitBytes) {
        socket->write(bytes.mid(at, splitBytes));
        socket->flush();
    }
}

void FakeUsbmuxd::onData(QLocalSocket *socket)
{
    // Once spliced, the bytes belong to toPhone; this handler is still connected and would
    // otherwise take them and parse them as frames.
    if (socket->property("spliced").toBool()) return;
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    while (buffer.size() >= 16) {
        const quint32 length = qFromLittleEndian<quint32>(buffer.constData());
        // A frame can arrive in parts: with a length of 116 and 60 bytes here, the loop stops and
        // the 60 bytes wait in the property for the next readyRead.
        if (quint32(buffer.size()) < length) break;
        const QVariantMap entries =
            UsbmuxdClient::readPlist(QString::fromUtf8(buffer.mid(16, qsizetype(length) - 16))).value_or(QVariantMap());
        // Taken out before the message is handled, so after a "Connect" the buffer holds just what
        // the client sent behind it.
        buffer.remove(0, qsizetype(length));
        received.append(entries);
        const QString type = entries.value(QStringLiteral("MessageType")).toString();
        if (type == QLatin1String("Listen")) {
            m_listeners.append(socket);
            QByteArray out =
                message({{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 0}});
            for (const Device &device : devices)
                out += message({{QStringLiteral("MessageType"), QStringLiteral("Attached")},
                                {QStringLiteral("DeviceID"), device.id},
                                {QStringLiteral("Properties"),
                                 QVariantMap{{QStringLiteral("ConnectionType"), device.connectionType},
                                             {QStringLiteral("DeviceID"), device.id}}}});
            write(socket, out);
        } else if (type == QLatin1String("Connect")) {
            // A refusal leaves the connection framed, so the client can send another message on
            // it.
            if (phonePort <= 0) {
                write(socket, message({{QStringLiteral("MessageType"), QStringLiteral("Result")},
                                       {QStringLiteral("Number"), 3}}));
                continue;
            }
            // Join the connection to the phone's port.
            auto *phone = new QTcpSocket(socket);
            phone->connectToHost(QStringLiteral("127.0.0.1"), quint16(phonePort));
            // Waiting here lets the result tell whether the phone's port was reached. A server
            // listening in this same thread is no obstacle, since the system completes the
            // connection before the server accepts it.
            if (!phone->waitForConnected(2000)) {
                write(socket, message({{QStringLiteral("MessageType"), QStringLiteral("Result")},
                                       {QStringLiteral("Number"), 3}}));
                delete phone;
                continue;
            }
            socket->setProperty("spliced", true);
            connect(phone, &QTcpSocket::readyRead, socket, [socket, phone] { socket->write(phone->readAll()); });
            connect(phone, &QTcpSocket::disconnected, socket, [socket] { socket->disconnectFromServer(); });
            // Like usbmuxd, the join holds little of what goes to the phone:
            // it reads from the computer only while the phone takes bytes.
            socket->setReadBufferSize(kSpliceRoomBytes);
            // When the phone's queue is full, the rest stays in the socket, its capped read buffer
            // fills and the computer's writes stall in turn.
            const auto toPhone = [socket, phone] {
                while (socket->bytesAvailable() > 0 && phone->bytesToWrite() < kSpliceRoomBytes)
                    phone->write(socket->read(kSpliceRoomBytes));
            };
            connect(socket, &QLocalSocket::readyRead, phone, toPhone);
            // Resumes a paused transfer as the phone's queue drains; with readyRead alone, bytes
            // already waiting in the socket could stay there.
            connect(phone, &QTcpSocket::bytesWritten, socket, toPhone);
            connect(socket, &QLocalSocket::disconnected, phone, [phone] { phone->disconnectFromHost(); });
            write(socket,
                  message({{QStringLiteral("MessageType"), QStringLiteral("Result")}, {QStringLiteral("Number"), 0}}) +
                      afterResult);
            // Tunnel bytes that came in the same read as the "Connect" have already left the
            // socket, so toPhone would never see them.
            if (!buffer.isEmpty()) phone->write(buffer);
            return;
        }
    }
    socket->setProperty("buffer", buffer);
}

void FakeUsbmuxd::sendToListeners(const QByteArray &bytes)
{
    for (const QPointer<QLocalSocket> &socket : m_listeners)
        if (socket) write(socket, bytes);
}

// Just sends the event: the device stays in `devices` and is announced again to the next "Listen".
void FakeUsbmuxd::detach(int deviceId)
{
    sendToListeners(
        message({{QStringLiteral("MessageType"), QStringLiteral("Detached")}, {QStringLiteral("DeviceID"), deviceId}}));
}

void FakeUsbmuxd::closeListeners()
{
    // Unlike the abort in stop(), this lets pending writes go out first, and the server keeps
    // listening, so a client can come back at once.
    for (const QPointer<QLocalSocket> &socket : m_listeners)
        if (socket) socket->disconnectFromServer();
    m_listeners.clear();
}
