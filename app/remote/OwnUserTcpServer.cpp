/*
 * Ties a loopback connection to the uid that owns its far end. For each new descriptor,
 * incomingConnection gets both socket addresses, reads the TCP table afresh and lets
 * socketOwnerUid search the text for the peer's row. Only a uid equal to getuid() passes the
 * descriptor on to QTcpServer; an unreadable table, a missing row or a non-IPv4 address ends in
 * refusal.
 */
#include "remote/OwnUserTcpServer.h"

#include "utils/DebugPrint.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

QString &ownUserTcpTablePath()
{
    // One path for the whole process, so a change through the test setter reaches every server in
    // it.
    static QString path = QStringLiteral("/proc/net/tcp");
    return path;
}

// "0100007F:0929" -> address in host order and port; false when malformed.
bool parseOwnUserTcpEndpoint(const QByteArray &text, quint32 &address, quint16 &port)
{
    // Eight hex digits, a colon and four hex digits make 13 characters; anything else is refused
    // before a number is read.
    const qsizetype colon = text.indexOf(':');
    if (colon != 8 || text.size() != 13) return false;
    bool okAddress = false;
    bool okPort = false;
    // The table prints the address's network-order bytes as a native integer.
    const quint32 printed = text.left(8).toUInt(&okAddress, 16);
    const uint portValue = text.mid(9).toUInt(&okPort, 16);
    if (!okAddress || !okPort || portValue > 0xFFFF) return false;
    address = qFromBigEndian(printed);
    port = quint16(portValue);
    return true;
}

} // namespace

OwnUserTcpServer::OwnUserTcpServer(QString logPrefix, QObject *parent)
    : QTcpServer(parent), m_logPrefix(std::move(logPrefix))
{
}

void OwnUserTcpServer::setTcpTablePathForTesting(const QString &path)
{
    // An empty path brings the kernel's own table back.
    ownUserTcpTablePath() = path.isEmpty() ? QStringLiteral("/proc/net/tcp") : path;
}

std::optional<uint> OwnUserTcpServer::socketOwnerUid(const QByteArray &procNetTcp, quint32 peerAddress,
                                                     quint16 peerPort, quint32 localAddress, quint16 localPort)
{
    const QList<QByteArray> lines = procNetTcp.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8) continue;
        quint32 ownAddress = 0;
        quint16 ownPort = 0;
        quint32 remoteAddress = 0;
        quint16 remotePort = 0;
        if (!parseOwnUserTcpEndpoint(fields[1], ownAddress, ownPort) ||
            !parseOwnUserTcpEndpoint(fields[2], remoteAddress, remotePort))
            continue;
        // Both ends of a loopback connection have a row here. The wanted one is the client's,
        // where our peer is the local address and our own address the remote one; matched the
        // other way round, the row would be this process's own socket.
        if (ownAddress != peerAddress || ownPort != peerPort || remoteAddress != localAddress ||
            remotePort != localPort)
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (ok) return uid;
    }
    return std::nullopt;
}

void OwnUserTcpServer::incomingConnection(qintptr handle)
{
    sockaddr_in peer{};
    sockaddr_in local{};
    socklen_t peerSize = sizeof(peer);
    socklen_t localSize = sizeof(local);
    // Stays false unless every step below succeeds, so a failed lookup refuses the connection.
    bool allowed = false;
    if (::getpeername(int(handle), reinterpret_cast<sockaddr *>(&peer), &peerSize) == 0 &&
        ::getsockname(int(handle), reinterpret_cast<sockaddr *>(&local), &localSize) == 0 &&
        peer.sin_family == AF_INET && local.sin_family == AF_INET) {
        QFile table(ownUserTcpTablePath());
        if (table.open(QIODevice::ReadOnly)) {
            const std::optional<uint> owner =
                socketOwnerUid(table.readAll(), ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port),
                               ntohl(local.sin_addr.s_addr), ntohs(local.sin_port));
            allowed = owner && *owner == uint(::getuid());
        }
    }
    // QTcpServer has not taken the descriptor yet, so it must be closed here or it would leak.
    if (!allowed) {
        debugPrint(m_logPrefix + QStringLiteral("refused a connection from another user's process"));
        ::close(int(handle));
        return;
    }
    QTcpServer::incomingConnection(handle);
}
