#include "desktop/homehost/usb/UsbmuxdClient.h"

#include "services/logging/DebugLogBuffer.h"
#include "utils/NextSignal.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <stdexcept>

namespace
{

QString &usbmuxdPathOverride()
{
    static QString path;
    return path;
}

quint32 &usbmuxdTag()
{
    static quint32 tag = 1;
    return tag;
}

QString plistEscape(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

// One value element starting at `at` (just after its key): the value and where it ends.
std::optional<std::pair<QVariant, qsizetype>> usbmuxdReadValue(const QString &xml, qsizetype at)
{
    static const QRegularExpression space(QStringLiteral("\\G\\s*"));
    at += space.match(xml, at).capturedLength();
    if (at >= xml.size() || xml.at(at) != QLatin1Char('<')) return std::nullopt;
    if (xml.mid(at, 5) == QLatin1String("<true"))
        return std::pair{QVariant(true), xml.indexOf(QLatin1Char('>'), at) + 1};
    if (xml.mid(at, 6) == QLatin1String("<false"))
        return std::pair{QVariant(false), xml.indexOf(QLatin1Char('>'), at) + 1};
    if (xml.mid(at, 6) == QLatin1String("<dict>")) {
        const qsizetype end = xml.indexOf(QLatin1String("</dict>"), at);
        if (end < 0) return std::nullopt;
        const std::optional<QVariantMap> inner = UsbmuxdClient::readPlist(
            QStringLiteral("<dict>") + xml.mid(at + 6, end - at - 6) + QStringLiteral("</dict>"));
        return std::pair{QVariant(inner.value_or(QVariantMap())), end + 7};
    }
    const qsizetype nameEnd = xml.indexOf(QLatin1Char('>'), at);
    if (nameEnd < 0) return std::nullopt;
    const QString name = xml.mid(at + 1, nameEnd - at - 1);
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype end = xml.indexOf(close, nameEnd);
    if (end < 0) return std::nullopt;
    const QString text = xml.mid(nameEnd + 1, end - nameEnd - 1);
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong number = text.trimmed().toLongLong(&ok);
        if (!ok) return std::nullopt;
        return std::pair{QVariant(number), end + close.size()};
    }
    return std::pair{QVariant(text), end + close.size()};
}

} // namespace

// ---- frames

UsbmuxdFramer::UsbmuxdFramer(QLocalSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    if (!socket) return;
    connect(socket, &QLocalSocket::readyRead, this, [this] {
        if (m_socket && !m_detached) feed(m_socket->readAll());
    });
    connect(socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (!m_detached && m_socket && m_socket->error() != QLocalSocket::PeerClosedError)
            Q_EMIT error(m_socket->errorString());
    });
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        if (!m_detached) Q_EMIT ended();
    });
}

void UsbmuxdFramer::feed(const QByteArray &bytes)
{
    if (m_detached || m_failed) return;
    m_buffer += bytes;
    while (m_buffer.size() >= 16 && !m_detached) {
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData());
        if (length < 16 || length > kMaxFrame) {
            m_failed = true;
            m_buffer.clear();
            Q_EMIT error(QStringLiteral("usbmuxd: invalid frame length %1").arg(length));
            if (m_socket) m_socket->abort();
            return;
        }
        if (quint32(m_buffer.size()) < length) return;
        const quint32 type = qFromLittleEndian<quint32>(m_buffer.constData() + 8);
        const QByteArray payload = m_buffer.mid(16, qsizetype(length) - 16);
        m_buffer.remove(0, qsizetype(length));
        if (type != 8) continue;
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString xml = strict.decode(payload);
        if (strict.hasError()) {
            Q_EMIT error(QStringLiteral("usbmuxd: a message is not UTF-8"));
            continue;
        }
        const std::optional<QVariantMap> message =
            payload.isEmpty() ? std::optional<QVariantMap>(QVariantMap()) : UsbmuxdClient::readPlist(xml);
        if (!message) {
            Q_EMIT error(QStringLiteral("usbmuxd: a message could not be read"));
            continue;
        }
        Q_EMIT this->message(*message);
    }
}

QByteArray UsbmuxdFramer::detach()
{
    if (m_detached) return {};
    m_detached = true;
    if (m_socket) disconnect(m_socket, nullptr, this, nullptr);
    return std::exchange(m_buffer, QByteArray());
}

// ---- the property list

QString UsbmuxdClient::_buildXml(const Entries &entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\"><dict>\n");
    for (const auto &[key, value] : entries) {
        xml += QStringLiteral("<key>") + plistEscape(key) + QStringLiteral("</key>\n");
        if (value.typeId() == QMetaType::Bool)
            xml += value.toBool() ? QStringLiteral("<true/>\n") : QStringLiteral("<false/>\n");
        else if (value.typeId() == QMetaType::QString)
            xml += QStringLiteral("<string>") + plistEscape(value.toString()) + QStringLiteral("</string>\n");
        else
            xml += QStringLiteral("<integer>") + QString::number(value.toLongLong()) + QStringLiteral("</integer>\n");
    }
    xml += QStringLiteral("</dict></plist>\n");
    return xml;
}

QByteArray UsbmuxdClient::buildPlistMessage(const Entries &entries)
{
    Entries all{{QStringLiteral("ClientVersionString"), QStringLiteral("parvel")},
                {QStringLiteral("ProgName"), QStringLiteral("parvel")},
                {QStringLiteral("kLibUSBMuxVersion"), 3}};
    for (const auto &[key, value] : entries) {
        auto it = std::find_if(all.begin(), all.end(), [&key](const auto &entry) { return entry.first == key; });
        if (it != all.end())
            it->second = value;
        else
            all.append({key, value});
    }
    const QByteArray payload = _buildXml(all).toUtf8();
    QByteArray frame(16, '\0');
    qToLittleEndian<quint32>(quint32(payload.size() + 16), frame.data());
    qToLittleEndian<quint32>(1, frame.data() + 4);
    qToLittleEndian<quint32>(8, frame.data() + 8);
    qToLittleEndian<quint32>(usbmuxdTag()++, frame.data() + 12);
    return frame + payload;
}

std::optional<QVariantMap> UsbmuxdClient::readPlist(const QString &xml)
{
    const qsizetype start = xml.indexOf(QLatin1String("<dict>"));
    if (start < 0) return std::nullopt;
    const qsizetype end = xml.lastIndexOf(QLatin1String("</dict>"));
    if (end < start) return std::nullopt;
    QVariantMap map;
    qsizetype at = start + 6;
    while (true) {
        const qsizetype keyAt = xml.indexOf(QLatin1String("<key>"), at);
        if (keyAt < 0 || keyAt >= end) break;
        const qsizetype keyEnd = xml.indexOf(QLatin1String("</key>"), keyAt);
        if (keyEnd < 0) return std::nullopt;
        const QString key = xml.mid(keyAt + 5, keyEnd - keyAt - 5);
        const auto value = usbmuxdReadValue(xml, keyEnd + 6);
        if (!value) return std::nullopt;
        map.insert(key, value->first);
        at = value->second;
    }
    return map;
}

// ---- connections

QString UsbmuxdClient::socketPath()
{
    return usbmuxdPathOverride().isEmpty() ? QStringLiteral("/var/run/usbmuxd") : usbmuxdPathOverride();
}

void UsbmuxdClient::setSocketPathForTesting(const QString &path)
{
    usbmuxdPathOverride() = path;
}

QCoro::Task<QLocalSocket *> UsbmuxdClient::_open(int timeoutMs)
{
    auto *socket = new QLocalSocket;
    socket->connectToServer(socketPath());
    QElapsedTimer waited;
    waited.start();
    while (socket->state() == QLocalSocket::ConnectingState && waited.elapsed() < timeoutMs)
        co_await NextSignal(socket, &QLocalSocket::stateChanged, int(timeoutMs - waited.elapsed()));
    if (socket->state() != QLocalSocket::ConnectedState) {
        const QString error = socket->state() == QLocalSocket::ConnectingState
                                  ? QStringLiteral("usbmuxd connect timed out")
                                  : socket->errorString();
        socket->abort();
        socket->deleteLater();
        throw std::runtime_error(error.toStdString());
    }
    co_return socket;
}

QCoro::Task<bool> UsbmuxdClient::isAvailable()
{
    QString failure;
    try {
        QLocalSocket *socket = co_await _open(500);
        socket->abort();
        socket->deleteLater();
        co_return true;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    debugPrint(QStringLiteral("usbmuxd unavailable: ") + failure);
    co_return false;
}

UsbmuxdDeviceListener::UsbmuxdDeviceListener(QLocalSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket), m_framer(new UsbmuxdFramer(socket, this))
{
    socket->setParent(this);
    connect(m_framer, &UsbmuxdFramer::message, this, &UsbmuxdDeviceListener::onMessage);
    connect(m_framer, &UsbmuxdFramer::error, this, &UsbmuxdDeviceListener::error);
    connect(m_framer, &UsbmuxdFramer::ended, this, [this] {
        if (!m_stopped) Q_EMIT ended();
    });
}

UsbmuxdDeviceListener::~UsbmuxdDeviceListener()
{
    stop();
}

void UsbmuxdDeviceListener::stop()
{
    if (m_stopped) return;
    m_stopped = true;
    m_framer->detach();
    m_socket->abort();
}

void UsbmuxdDeviceListener::onMessage(const QVariantMap &message)
{
    const QString type = message.value(QStringLiteral("MessageType")).toString();
    if (type == QLatin1String("Attached")) {
        const QVariant rawProperties = message.value(QStringLiteral("Properties"));
        const QVariantMap properties =
            rawProperties.typeId() == QMetaType::QVariantMap ? rawProperties.toMap() : QVariantMap();
        if (properties.contains(QStringLiteral("ConnectionType")) &&
            properties.value(QStringLiteral("ConnectionType")).toString() != QLatin1String("USB"))
            return;
        QVariant id = message.value(QStringLiteral("DeviceID"));
        if (!id.isValid()) id = properties.value(QStringLiteral("DeviceID"));
        if (!id.isValid()) return;
        Q_EMIT events(UsbmuxdDeviceEvent::attached(UsbmuxdDevice{int(id.toLongLong())}));
    } else if (type == QLatin1String("Detached")) {
        const QVariant id = message.value(QStringLiteral("DeviceID"));
        if (id.isValid()) Q_EMIT events(UsbmuxdDeviceEvent::detached(int(id.toLongLong())));
    } else if (type == QLatin1String("Result")) {
        const qlonglong number = message.value(QStringLiteral("Number"), 0).toLongLong();
        if (number != 0) Q_EMIT error(QStringLiteral("usbmuxd Listen failed: %1").arg(number));
    }
}

QCoro::Task<std::unique_ptr<UsbmuxdDeviceListener>> UsbmuxdClient::listenForDevices()
{
    QLocalSocket *socket = co_await _open(3000);
    auto listener = std::make_unique<UsbmuxdDeviceListener>(socket);
    socket->write(buildPlistMessage({{QStringLiteral("MessageType"), QStringLiteral("Listen")}}));
    co_return listener;
}

QCoro::Task<UsbmuxdTunnel> UsbmuxdClient::connectToDevice(int deviceId)
{
    QLocalSocket *socket = co_await _open(3000);
    auto framer = std::make_unique<UsbmuxdFramer>(socket);
    UsbmuxdFramer *reader = framer.get();
    std::optional<qlonglong> result;
    std::optional<QString> failure;
    QByteArray rest;
    // The first result decides; what follows it belongs to the phone.
    QObject::connect(reader, &UsbmuxdFramer::message, reader, [&result, &rest, reader](const QVariantMap &message) {
        if (result || message.value(QStringLiteral("MessageType")).toString() != QLatin1String("Result")) return;
        result = message.value(QStringLiteral("Number"), -1).toLongLong();
        rest = reader->detach();
    });
    QObject::connect(framer.get(), &UsbmuxdFramer::error, framer.get(), [&failure](const QString &error) {
        if (!failure) failure = error;
    });
    QObject::connect(framer.get(), &UsbmuxdFramer::ended, framer.get(), [&failure] {
        if (!failure) failure = QStringLiteral("usbmuxd closed the connection");
    });
    socket->write(buildPlistMessage({{QStringLiteral("MessageType"), QStringLiteral("Connect")},
                                     {QStringLiteral("DeviceID"), deviceId},
                                     {QStringLiteral("PortNumber"), kPortNumberField}}));
    QElapsedTimer waited;
    waited.start();
    while (!result && !failure && waited.elapsed() < 2000) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(std::max<qint64>(1, std::min<qint64>(20, 2000 - waited.elapsed())));
        co_await NextSignal(&tick, &QTimer::timeout);
    }
    if (!result) framer->detach();
    framer.reset();
    if (result && *result == 0) co_return UsbmuxdTunnel{socket, rest};
    socket->abort();
    socket->deleteLater();
    if (result) throw std::runtime_error(QStringLiteral("usbmuxd Connect failed: code %1").arg(*result).toStdString());
    if (failure) throw std::runtime_error(failure->toStdString());
    throw std::runtime_error("usbmuxd Connect timeout");
}
