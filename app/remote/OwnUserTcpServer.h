#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <optional>

// A TCP listener for 127.0.0.1 that takes connections only from processes of
// this user: any local process can reach a loopback port, so each accepted
// connection's peer socket is looked up in the kernel's TCP table and one
// owned by another user is closed before Qt sees it.
class OwnUserTcpServer : public QTcpServer
{
public:
    explicit OwnUserTcpServer(QString logPrefix, QObject *parent = nullptr);

    // The owner's uid of the socket bound to peerAddress:peerPort and connected
    // to localAddress:localPort, read from the text of /proc/net/tcp.
    // Addresses are IPv4 in host order.
    static std::optional<uint> socketOwnerUid(const QByteArray &procNetTcp, quint32 peerAddress, quint16 peerPort,
                                              quint32 localAddress, quint16 localPort);

    // Tests read another table.
    static void setTcpTablePathForTesting(const QString &path);

protected:
    void incomingConnection(qintptr handle) override;

private:
    QString m_logPrefix;
};
