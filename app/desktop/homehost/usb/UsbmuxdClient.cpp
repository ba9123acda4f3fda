/*
 * Talks to usbmuxd over its local socket: it sends framed property-list requests and turns the
 * bytes that come back into maps. Bytes go from the socket to the framer, which cuts and decodes
 * frames, has the plist reader parse the text and emits the result. A device listener keeps its
 * connection framed while it runs and turns maps into attach and detach events. A tunnel needs its
 * framer just until usbmuxd answers the connect request; after that the same socket carries the
 * phone's raw bytes, so the framer is detached. The socket path override and the message tag are
 * shared by all connections.
 */
#include "desktop/homehost/usb/UsbmuxdClient.h"

#include "services/logging/DebugLogBuffer.h"
#include "utils/NextSignal.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtEndian>

#include <stdexcept>

namespace
{

QString &usbmuxdPathOverride()
{
    static QString path;
    return path;
}

// The counter is shared by all messages built in this process, whichever connection they go to,
// and its increment is not synchronised between threads.
quint32 &usbmuxdTag()
{
    static quint32 tag = 1;
    return tag;
}

QString plistEscape(QString text)
{
    // The ampersand must go first: replaced last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

// Reads the property list in one pass over its text. Values are slices of
// the text as it stands (the reader's own decoding of entities is not used),
// and no element is read twice, so a message costs what its text costs
// however it nests; deeper than usbmuxd ever writes is refused.
class UsbmuxdPlistReader
{
public:
    // The text is kept by reference, so it must outlive this object.
    explicit UsbmuxdPlistReader(const QString &xml) : m_xml(xml), m_reader(xml) {}

    std::optional<QVariantMap> read()
    {
        // The outer dictionary is the first one, wherever it stands.
        while (_next() == QXmlStreamReader::StartElement) {
            if (m_reader.name() == QLatin1String("dict")) return _dict();
        }
        return std::nullopt;
    }

private:
    // The next token that is an element's start or end (others are skipped);
    // Invalid on an error, too deep a document or its end.
    QXmlStreamReader::TokenType _next()
    {
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                // Wrapping elements count too: with a limit of 16, the seventeenth open element
                // ends the reading. Callers take Invalid as failure, so the whole message is
                // refused rather than cut short.
                if (++m_depth > UsbmuxdClient::kMaxPlistDepth) return QXmlStreamReader::Invalid;
                return token;
            }
            if (token == QXmlStreamReader::EndElement) {
                // An element closed in its own tag also yields a start and an end token, so the
                // depth stays balanced.
                --m_depth;
                return token;
            }
        }
        return QXmlStreamReader::Invalid;
    }

    // The dictionary whose start was just read, up to its end.
    std::optional<QVariantMap> _dict()
    {
        QVariantMap map;
        std::optional<QString> key;
        while (true) {
            const QXmlStreamReader::TokenType token = _next();
            // Each child's end tag is consumed by the call that read the child, so an end seen
            // here is this dictionary's own.
            if (token == QXmlStreamReader::EndElement) return map;
            if (token != QXmlStreamReader::StartElement) return std::nullopt;
            const QString name = m_reader.name().toString();
            if (name == QLatin1String("key")) {
                // Of two keys in a row the later one counts, and a key that appears again with a
                // new value overwrites the earlier entry in the map.
                key = _rawContent();
                if (!key) return std::nullopt;
                continue;
            }
            std::optional<QVariant> value = _value(name);
            if (!value) return std::nullopt;
            // A value without a key before it is passed over.
            if (key) map.insert(*key, *value);
            key.reset();
        }
    }

    // The value of the element whose start was just read.
    std::optional<QVariant> _value(const QString &name)
    {
        // The recursion is bounded by the depth limit in _next().
        if (name == QLatin1String("dict")) {
            std::optional<QVariantMap> inner = _dict();
            if (!inner) return std::nullopt;
            return QVariant(*inner);
        }
        // This is read even for "true" and "false", whose text is not used, because it moves the
        // reader past the end tag. Element names not handled below, such as "array", come back as
        // a string holding their inner markup, and entities such as "&amp;" stay undecoded.
        std::optional<QString> text = _rawContent();
        if (!text) return std::nullopt;
        if (name == QLatin1String("true")) return QVariant(true);
        if (name == QLatin1String("false")) return QVariant(false);
        if (name == QLatin1String("integer")) {
            static const QRegularExpression number(QStringLiteral("^\\s*-?[0-9]+\\s*$"));
            bool ok = false;
            const qlonglong value = text->trimmed().toLongLong(&ok);
            // The conversion catches numbers beyond 64 bits, the pattern anything but an optional
            // minus and digits. Either failure makes the whole message unreadable, not just this
            // entry.
            if (!ok || !number.match(*text).hasMatch()) return std::nullopt;
            return QVariant(value);
        }
        return QVariant(*text);
    }

    // The text between the start tag just read and its end tag, as written
    // (inner elements included); the reader then stands at that end.
    std::optional<QString> _rawContent()
    {
        const qint64 from = m_reader.characterOffset();
        // With plist at 1, dict at 2 and this element at 3, the loop stops at the end tag that
        // brings the depth to 2; ends of inner elements leave it at 3 or more and are passed over.
        const int depth = m_depth;
        while (true) {
            const QXmlStreamReader::TokenType token = _next();
            if (token == QXmlStreamReader::Invalid) return std::nullopt;
            if (token == QXmlStreamReader::EndElement && m_depth == depth - 1) break;
        }
        // The end tag begins at the last "</" before where the reader stands;
        // an element closed in its own tag ("<string/>") has none after its start.
        const qsizetype endTag = m_xml.lastIndexOf(QLatin1String("</"), qsizetype(m_reader.characterOffset()) - 1);
        if (endTag < from) return QString();
        return m_xml.mid(qsizetype(from), endTag - qsizetype(from));
    }

    const QString &m_xml;
    QXmlStreamReader m_reader;
    int m_depth = 0;
};

} // namespace

// ---- frames

UsbmuxdFramer::UsbmuxdFramer(QLocalSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    // Without a socket the framer still works on bytes handed to feed().
    if (!socket) return;
    connect(socket, &QLocalSocket::readyRead, this, [this] {
        if (m_socket && !m_detached) feed(m_socket->readAll());
    });
    // The peer closing the connection is not reported as an error, since the disconnected handler
    // below announces it as the end.
    connect(socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (!m_detached && m_socket && m_socket->error() != QLocalSocket::PeerClosedError)
            Q_EMIT error(m_socket->errorString());
    });
    connect(socket, &QLocalSocket::disconnected, this, [this] {
        if (!m_detached) Q_EMIT ended();
    });
}

// Handlers of the signals emitted here may call detach(), which empties the buffer and resets the
// position, so the loop checks for it before each further frame.
void UsbmuxdFramer::feed(const QByteArray &bytes)
{
    if (m_detached || m_failed) return;
    m_buffer += bytes;
    // Frames are cut by position and the buffer shortened once per read:
    // many small frames in one read cost what their bytes cost.
    while (m_buffer.size() - m_at >= 16 && !m_detached) {
        const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + m_at);
        // The length includes the 16-byte header, so a smaller value could not even cover that.
        // Frame boundaries are lost after a bad length, hence the failed flag, which makes later
        // calls return at once.
        if (length < 16 || length > kMaxFrame) {
            m_failed = true;
            m_buffer.clear();
            m_at = 0;
            Q_EMIT error(QStringLiteral("usbmuxd: invalid frame length %1").arg(length));
            if (m_socket) m_socket->abort();
            return;
        }
        // The rest of this frame has not arrived; its bytes stay in the buffer for the next call.
        if (quint32(m_buffer.size() - m_at) < length) break;
        const quint32 type = qFromLittleEndian<quint32>(m_buffer.constData() + m_at + 8);
        // The view points into the buffer and is valid just until that changes; the text is
        // decoded into its own string before any handler can run.
        const QByteArrayView payload = QByteArrayView(m_buffer).sliced(m_at + 16, qsizetype(length) - 16);
        // The position moves on before anything is decoded or emitted. That way a frame that is
        // skipped or unreadable is not met again, and a handler that detaches receives exactly the
        // bytes after this frame.
        m_at += qsizetype(length);
        if (type != 8) continue;
        // In stateless mode a character cut off at the end of the payload counts as an error
        // instead of being held back for the next call.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString xml = strict.decode(payload);
        if (strict.hasError()) {
            Q_EMIT error(QStringLiteral("usbmuxd: a message is not UTF-8"));
            continue;
        }
        // An empty payload passes as an empty map; the plist reader would report it as unreadable
        // because it holds no dictionary.
        const std::optional<QVariantMap> message =
            xml.isEmpty() ? std::optional<QVariantMap>(QVariantMap()) : UsbmuxdClient::readPlist(xml);
        if (!message) {
            Q_EMIT error(QStringLiteral("usbmuxd: a message could not be read"));
            continue;
        }
        // A reader of the message may detach, taking the bytes after it.
        Q_EMIT this->message(*message);
    }
    if (m_detached) return;
    m_buffer.remove(0, m_at);
    m_at = 0;
}

// Gives up the connection once: a second call returns nothing. Bytes the socket has not yet
// delivered to feed() stay in the socket, so the new owner must process the returned bytes first
// and then read on from there.
QByteArray UsbmuxdFramer::detach()
{
    if (m_detached) return {};
    m_detached = true;
    if (m_socket) disconnect(m_socket, nullptr, this, nullptr);
    QByteArray rest = m_buffer.mid(m_at);
    m_buffer.clear();
    m_at = 0;
    return rest;
}

// ---- the property list

QString UsbmuxdClient::_buildXml(const Entries &entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\"><dict>\n");
    // The variant's type picks the element, and anything that is neither a bool nor a string is
    // written as an integer. Entries keep their order.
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
    // An entry whose key is already among the defaults replaces that value in place, so no key is
    // written twice by overriding one; new keys follow at the end.
    for (const auto &[key, value] : entries) {
        auto it = std::find_if(all.begin(), all.end(), [&key](const auto &entry) { return entry.first == key; });
        if (it != all.end())
            it->second = value;
        else
            all.append({key, value});
    }
    // The length is taken from the UTF-8 bytes, not the characters, and includes the header: a
    // payload of 300 bytes is announced as 316.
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
    return UsbmuxdPlistReader(xml).read();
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

// The returned socket has no parent, so the caller must take ownership or delete it. On failure it
// is disposed of here and the reason is thrown.
QCoro::Task<QLocalSocket *> UsbmuxdClient::_open(int timeoutMs)
{
    auto *socket = new QLocalSocket;
    socket->connectToServer(socketPath());
    QElapsedTimer waited;
    waited.start();
    // Each wait gets what is left of the total time, so several state changes cannot stretch the
    // limit.
    while (socket->state() == QLocalSocket::ConnectingState && waited.elapsed() < timeoutMs)
        co_await NextSignal(socket, &QLocalSocket::stateChanged, int(timeoutMs - waited.elapsed()));
    if (socket->state() != QLocalSocket::ConnectedState) {
        // The reason is read before the abort, which changes the socket's state.
        const QString error = socket->state() == QLocalSocket::ConnectingState
                                  ? QStringLiteral("usbmuxd connect timed out")
                                  : socket->errorString();
        socket->abort();
        socket->deleteLater();
        throw std::runtime_error(error.toStdString());
    }
    co_return socket;
}

// Connects for at most half a second and closes again without sending a message; a failure is
// logged and becomes false instead of an exception.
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
    // The listener owns the socket from here on. Its destructor can still use socket and framer in
    // stop(), because child objects are deleted after it has run.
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
    // The flag is set and the framer detached before the abort, so that closing the connection
    // deliberately is not reported as an end or an error.
    m_stopped = true;
    m_framer->detach();
    m_socket->abort();
}

void UsbmuxdDeviceListener::onMessage(const QVariantMap &message)
{
    const QString type = message.value(QStringLiteral("MessageType")).toString();
    if (type == QLatin1String("Attached")) {
        const QVariant rawProperties = message.value(QStringLiteral("Properties"));
        // The plist reader yields a string where "Properties" is not a dictionary; that is treated
        // as having no properties.
        const QVariantMap properties =
            rawProperties.typeId() == QMetaType::QVariantMap ? rawProperties.toMap() : QVariantMap();
        // A device without a connection type is let through; one that names a type other than USB
        // is ignored.
        if (properties.contains(QStringLiteral("ConnectionType")) &&
            properties.value(QStringLiteral("ConnectionType")).toString() != QLatin1String("USB"))
            return;
        QVariant id = message.value(QStringLiteral("DeviceID"));
        if (!id.isValid()) id = properties.value(QStringLiteral("DeviceID"));
        if (!id.isValid()) return;
        Q_EMIT events(UsbmuxdDeviceEvent::attached(UsbmuxdDevice{int(id.toLongLong())}));
    } else if (type == QLatin1String("Detached")) {
        // Detach messages are passed on without a check of the connection type, so a receiver may
        // get an id whose attachment was filtered out above.
        const QVariant id = message.value(QStringLiteral("DeviceID"));
        if (id.isValid()) Q_EMIT events(UsbmuxdDeviceEvent::detached(int(id.toLongLong())));
    } else if (type == QLatin1String("Result")) {
        const qlonglong number = message.value(QStringLiteral("Number"), 0).toLongLong();
        // Number 0 means the request was accepted and needs no signal.
        if (number != 0) Q_EMIT error(QStringLiteral("usbmuxd Listen failed: %1").arg(number));
    }
}

QCoro::Task<std::unique_ptr<UsbmuxdDeviceListener>> UsbmuxdClient::listenForDevices()
{
    QLocalSocket *socket = co_await _open(3000);
    auto listener = std::make_unique<UsbmuxdDeviceListener>(socket);
    // The answer is not awaited: a refusal arrives later through the listener's error signal, not
    // as an exception from this call.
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
        // A result without a number counts as a refusal with code -1.
        result = message.value(QStringLiteral("Number"), -1).toLongLong();
        // Detaching inside the handler stops the framer's loop at once, so phone bytes that came
        // in the same read are kept for the tunnel and not parsed as frames.
        rest = reader->detach();
    });
    QObject::connect(framer.get(), &UsbmuxdFramer::error, framer.get(), [&failure](const QString &error) {
        if (!failure) failure = error;
    });
    QObject::connect(framer.get(), &UsbmuxdFramer::ended, framer.get(), [&failure] {
        if (!failure) failure = QStringLiteral("usbmuxd closed the connection");
    });
    // Port 2348 is 0x092C; with its two bytes swapped it is 0x2C09, or 11273, the value sent here.
    socket->write(buildPlistMessage({{QStringLiteral("MessageType"), QStringLiteral("Connect")},
                                     {QStringLiteral("DeviceID"), deviceId},
                                     {QStringLiteral("PortNumber"), kPortNumberField}}));
    QElapsedTimer waited;
    waited.start();
    // The handlers just set variables, which are checked at least about every 20 ms; at 1995 ms
    // the last wait shrinks to 5. Resuming from the timer rather than from the framer's signal
    // also means the framer is not deleted below while its feed() is still running.
    while (!result && !failure && waited.elapsed() < 2000) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(std::max<qint64>(1, std::min<qint64>(20, 2000 - waited.elapsed())));
        co_await NextSignal(&tick, &QTimer::timeout);
    }
    if (!result) framer->detach();
    framer.reset();
    // On success the socket passes to the caller still open and without a parent. Otherwise it is
    // closed here, and a refusal code takes precedence over a connection failure, which in turn
    // comes before the time-out.
    if (result && *result == 0) co_return UsbmuxdTunnel{socket, rest};
    socket->abort();
    socket->deleteLater();
    if (result) throw std::runtime_error(QStringLiteral("usbmuxd Connect failed: code %1").arg(*result).toStdString());
    if (failure) throw std::runtime_error(failure->toStdString());
    throw std::runtime_error("usbmuxd Connect timeout");
}
