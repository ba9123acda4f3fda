#pragma once

// PROXY protocol headers as a balancer writes them (HAProxy's form), naming
// the client of a connection it passes on.
#include <QByteArray>
#include <QHostAddress>

#include <cstring>

namespace ProxyHeaders
{

// Version 1: one text line.
inline QByteArray v1(const QHostAddress &client, quint16 clientPort, quint16 serverPort = 443)
{
    const bool v6 = client.protocol() == QAbstractSocket::IPv6Protocol;
    const QByteArray server = v6 ? "::1" : "127.0.0.1";
    return "PROXY " + QByteArray(v6 ? "TCP6 " : "TCP4 ") + client.toString().toLatin1() + ' ' + server + ' ' +
           QByteArray::number(clientPort) + ' ' + QByteArray::number(serverPort) + "\r\n";
}

// Version 2: the binary header; a LOCAL one (a health check) names nobody.
inline QByteArray v2(const QHostAddress &client, quint16 clientPort, quint16 serverPort = 443, bool local = false)
{
    QByteArray header("\r\n\r\n\0\r\nQUIT\n", 12);
    header.append(char(local ? 0x20 : 0x21));
    QByteArray block;
    const auto port = [&block](quint16 value) {
        block.append(char(value >> 8));
        block.append(char(value & 0xff));
    };
    if (client.protocol() == QAbstractSocket::IPv6Protocol) {
        header.append(char(0x21));
        const Q_IPV6ADDR ip = client.toIPv6Address();
        block.append(reinterpret_cast<const char *>(ip.c), 16);
        const Q_IPV6ADDR server = QHostAddress(QHostAddress::LocalHostIPv6).toIPv6Address();
        block.append(reinterpret_cast<const char *>(server.c), 16);
    } else {
        header.append(char(0x11));
        const quint32 ip = client.toIPv4Address();
        for (int shift = 24; shift >= 0; shift -= 8)
            block.append(char((ip >> shift) & 0xff));
        block.append("\x7f\x00\x00\x01", 4);
    }
    port(clientPort);
    port(serverPort);
    header.append(char(block.size() >> 8));
    header.append(char(block.size() & 0xff));
    return header + block;
}

} // namespace ProxyHeaders
