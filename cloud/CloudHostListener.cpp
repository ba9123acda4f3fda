#include "CloudHostListener.h"

#include "services/httpserver/ConnectionPlace.h"
#include "services/httpserver/ProxyHeader.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslSocket>

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

// A connection of the door: its descriptor until TLS takes it (while a
// balancer's PROXY header is read), then the TLS socket, whose peer address
// is the client the header named.
class CloudHostListener::DoorSocket final : public QSslSocket
{
public:
    DoorSocket(int descriptor, QObject *parent) : QSslSocket(parent), m_raw(descriptor) {}
    ~DoorSocket() override
    {
        // What QSslSocket's own destructor signals finds this part gone.
        *alive = false;
        if (m_raw >= 0) ::close(m_raw);
    }
    DoorSocket(const DoorSocket &) = delete;
    DoorSocket &operator=(const DoorSocket &) = delete;

    // The descriptor before TLS has it; -1 after.
    int raw() const { return m_raw; }
    int descriptor() const { return m_raw >= 0 ? m_raw : int(socketDescriptor()); }
    // Hands the descriptor to TLS, the client's address with it.
    bool startTls()
    {
        const int fd = std::exchange(m_raw, -1);
        if (!setSocketDescriptor(fd)) {
            ::close(fd);
            return false;
        }
        if (m_client) {
            setPeerAddress(*m_client);
            setPeerPort(m_clientPort);
        }
        return true;
    }
    void setClient(const QHostAddress &address, quint16 port)
    {
        m_client = address;
        m_clientPort = port;
    }
    void cut()
    {
        // A header still being read: its notifier must not watch a closed descriptor.
        for (QSocketNotifier *notifier : findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly))
            notifier->setEnabled(false);
        if (m_raw >= 0) ::close(std::exchange(m_raw, -1));
        abort();
    }
    bool inputWaiting() const
    {
        int waiting = 0;
        const int fd = descriptor();
        return fd >= 0 && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
    }

    // Handed on after its handshake: no longer the door's to delete.
    bool handedOn = false;
    const std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    QByteArray proxyHeader;

private:
    int m_raw;
    std::optional<QHostAddress> m_client;
    quint16 m_clientPort = 0;
};

CloudHostListener::CloudHostListener(QSslConfiguration tls, int maxConnections, QObject *parent)
    : QTcpServer(parent), m_tls(std::move(tls)), m_maxConnections(std::max(1, maxConnections)),
      m_budget(std::make_shared<ConnectionBudget>(ConnectionBudget::cloudHost(m_maxConnections)))
{
    // Connections are handed on through secured(), never queued here; a
    // burst of clients waits in the kernel rather than being turned away.
    setMaxPendingConnections(std::numeric_limits<int>::max());
    setListenBacklogSize(1024);
}

CloudHostListener::~CloudHostListener()
{
    // While this is still whole: what a handshake leaves behind reports here.
    const QList<QSslSocket *> handshaking = findChildren<QSslSocket *>(Qt::FindDirectChildrenOnly);
    for (QSslSocket *socket : handshaking)
        delete socket;
}

void CloudHostListener::configure(const CloudHostDoorSettings &settings)
{
    // Connections still open keep the budget they were admitted to.
    if (settings.rules) m_budget = std::make_shared<ConnectionBudget>(*settings.rules);
    m_trustedProxies = settings.trustedProxies;
}

void CloudHostListener::setHandshakeStepMs(int ms)
{
    ConnectionBudget::Rules rules = m_budget->rules();
    rules.handshakeMs = std::max(1, ms);
    rules.handshakeMaxMs = 2 * rules.handshakeMs;
    m_budget = std::make_shared<ConnectionBudget>(rules);
}

QString CloudHostListener::peerKey(const QHostAddress &address)
{
    return ConnectionBudget::addressKey(address);
}

bool CloudHostListener::_trustedProxy(const QHostAddress &address) const
{
    const QHostAddress plain(peerKey(address));
    for (const auto &subnet : m_trustedProxies)
        if (plain.isInSubnet(subnet)) return true;
    return false;
}

void CloudHostListener::incomingConnection(qintptr descriptor)
{
    const int fd = int(descriptor);
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    QHostAddress from;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        from = QHostAddress(reinterpret_cast<const sockaddr *>(&address));
    const bool proxied = !m_trustedProxies.isEmpty() && _trustedProxy(from);
    auto *socket = new DoorSocket(fd, this);
    const QPointer<DoorSocket> guard(socket);
    ConnectionPlace::Hooks hooks;
    hooks.cut = [guard] {
        if (!guard) return;
        const bool ours = !guard->handedOn;
        guard->cut();
        if (ours) guard->deleteLater();
    };
    hooks.takeWaitingInput = [guard] {
        // Read (and for TLS decrypt) what waits, once the HTTP layer has the socket.
        if (guard && guard->raw() < 0 && guard->isEncrypted() && guard->inputWaiting()) guard->waitForReadyRead(0);
    };
    hooks.inputWaiting = [guard] { return guard && guard->inputWaiting(); };
    hooks.handshakeBytes = [guard] { return guard ? ConnectionPlace::kernelBytesReceived(guard->descriptor()) : 0; };
    hooks.headBytes = [guard] { return guard ? guard->bytesAvailable() : 0; };
    // A balancer's connection counts for the client it names, once it has.
    const QString key = peerKey(from);
    ConnectionPlace *place = ConnectionPlace::admit(m_budget, proxied ? QStringLiteral("proxy ") + key : key, socket,
                                                    std::move(hooks), proxied);
    if (!place) {
        delete socket;
        return;
    }
    // However the connection ends, its place goes back then.
    connect(socket, &QAbstractSocket::stateChanged, place, [place](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState) place->release();
    });
    if (proxied) {
        _readProxyHeader(socket, place);
    } else {
        _startHandshake(socket, place);
    }
}

void CloudHostListener::_readProxyHeader(DoorSocket *socket, ConnectionPlace *place)
{
    auto *notifier = new QSocketNotifier(socket->raw(), QSocketNotifier::Read, socket);
    const auto failed = [socket, place, notifier](const char *why) {
        notifier->setEnabled(false);
        static qint64 lastLogMs = 0;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (why && now - lastLogMs > 10000) {
            lastLogMs = now;
            qWarning().noquote()
                << QStringLiteral("cloud host: refused a proxied connection (%1)").arg(QLatin1String(why));
        }
        place->release();
        socket->cut();
        socket->deleteLater();
    };
    connect(notifier, &QSocketNotifier::activated, socket, [this, socket, place, notifier, failed] {
        // Exactly the header's bytes: what follows is the client's TLS.
        for (;;) {
            const qsizetype wanted = ProxyHeader::bytesWanted(socket->proxyHeader);
            if (wanted == 0) break;
            char bytes[ProxyHeader::kMaxBytes];
            const ssize_t got = ::recv(socket->raw(), bytes, size_t(wanted), MSG_DONTWAIT);
            if (got > 0) {
                socket->proxyHeader.append(bytes, qsizetype(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            failed(nullptr);
            return;
        }
        const ProxyHeader::Result header = ProxyHeader::parse(socket->proxyHeader);
        if (header.status != ProxyHeader::Result::Status::complete) {
            failed("a malformed PROXY header");
            return;
        }
        // None named (a health check, "UNKNOWN"): the balancer's own address.
        if (header.client) socket->setClient(*header.client, header.clientPort);
        notifier->setEnabled(false);
        notifier->deleteLater();
        _startHandshake(socket, place);
    });
}

void CloudHostListener::_startHandshake(DoorSocket *socket, ConnectionPlace *place)
{
    if (!socket->startTls()) {
        place->release();
        socket->deleteLater();
        return;
    }
    // The client's share, now that the address is known (a balancer's
    // connections are held to it only once their header named the client).
    if (!place->setAddress(peerKey(socket->peerAddress()))) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A peer that leaves or fails mid-handshake is gone for good.
    const auto failed = [socket, place, alive = socket->alive] {
        if (!*alive || socket->handedOn) return;
        place->release();
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QAbstractSocket::disconnected, this, failed);
    connect(socket, &QAbstractSocket::errorOccurred, this, failed);
    connect(socket, &QSslSocket::encrypted, this, [this, socket, place] {
        socket->disconnect(this);
        socket->handedOn = true;
        place->handshakeDone();
        Q_EMIT secured(socket);
    });
    socket->setSslConfiguration(m_tls);
    socket->startServerEncryption();
}
