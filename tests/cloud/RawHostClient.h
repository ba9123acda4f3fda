#pragma once

// Clients of the multi-user host made by hand, for what the app's own client
// never does: requests from another loopback address of this machine (so the
// host sees another peer), sockets that leave before or during the TLS
// handshake, and many requests at once.

#include "cloud/PgCluster.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace RawHostClient
{

inline QSslConfiguration trustingTheTestHost()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(PgCluster::shared().certificateFile()));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return tls;
}

struct Answer {
    int status = 0; // 0: no answer (refused, cut, timed out)
    QByteArray body;
    nlohmann::ordered_json json() const { return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false); }
    std::string code() const
    {
        const nlohmann::ordered_json parsed = json();
        return parsed.is_object() ? parsed.value("code", std::string()) : std::string();
    }
};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// One HTTPS request in flight on a connection of its own, from `from`;
// with a `proxyHeader`, as a balancer sends it (the header before TLS).
class Request
{
public:
    Request(quint16 port, const QByteArray &method, const QByteArray &path, const Headers &headers = {},
            const QByteArray &body = {}, const QHostAddress &from = QHostAddress::LocalHost,
            const QByteArray &proxyHeader = {})
    {
        m_socket.setSslConfiguration(trustingTheTestHost());
        m_socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        for (const auto &[name, value] : headers)
            request += name + ": " + value + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket, [this, request] { m_socket.write(request); });
        QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_socket, [this] { m_done = true; });
        QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket, [this] { m_done = true; });
        if (!m_socket.bind(from, 0)) {
            m_done = true;
            return;
        }
        if (proxyHeader.isEmpty()) {
            m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            return;
        }
        QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this, proxyHeader] {
            m_socket.write(proxyHeader);
            m_socket.startClientEncryption();
        });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    bool done()
    {
        if (!m_done && complete()) m_done = true;
        return m_done;
    }

    // Waits (spinning the event loop the host runs on) up to `ms`.
    Answer wait(int ms = 30000)
    {
        (void)QTest::qWaitFor([&] { return done(); }, ms);
        m_received += m_socket.readAll();
        Answer answer;
        const qsizetype headEnd = m_received.indexOf("\r\n\r\n");
        if (headEnd < 0 || !m_received.startsWith("HTTP/1.1 ")) return answer;
        answer.status = m_received.mid(9, 3).toInt();
        answer.body = m_received.mid(headEnd + 4);
        return answer;
    }

private:
    // The whole answer has arrived (by its Content-Length).
    bool complete() const
    {
        const qsizetype headEnd = m_received.indexOf("\r\n\r\n");
        if (headEnd < 0) return false;
        const QByteArray head = m_received.left(headEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        if (at < 0) return false;
        const qsizetype lineEnd = head.indexOf("\r\n", at);
        const qint64 length = head.mid(at + 15, lineEnd < 0 ? -1 : lineEnd - at - 15).trimmed().toLongLong();
        return m_received.size() - headEnd - 4 >= length;
    }

    QSslSocket m_socket;
    QByteArray m_received;
    bool m_done = false;
};

inline Answer request(quint16 port, const QByteArray &method, const QByteArray &path, const Headers &headers = {},
                      const QByteArray &body = {}, const QHostAddress &from = QHostAddress::LocalHost,
                      const QByteArray &proxyHeader = {})
{
    Request pending(port, method, path, headers, body, from, proxyHeader);
    return pending.wait();
}

inline Headers bearer(const QString &token)
{
    return {{"Authorization", "Bearer " + token.toLatin1()}, {"Content-Type", "application/json"}};
}

// A TCP connection that never starts TLS (or stops partway), kept open until
// the object goes: a hostile peer's socket.
class HostileSocket
{
public:
    enum class Kind { silent, closesAtOnce, halfHello };

    HostileSocket(quint16 port, Kind kind, const QHostAddress &from) : m_kind(kind)
    {
        QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this] {
            m_connected = true;
            if (m_kind == Kind::halfHello) {
                // The start of a TLS record carrying a ClientHello, and no more.
                m_socket.write(QByteArray::fromHex("16030100f4010000f00303"));
                m_socket.flush();
            }
            if (m_kind != Kind::silent) m_socket.abort();
        });
        QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_socket, [this] { m_closedByHost = true; });
        if (m_socket.bind(from, 0)) m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool connected() const { return m_connected; }
    bool closedByHost() const { return m_closedByHost || m_socket.state() == QAbstractSocket::UnconnectedState; }

private:
    Kind m_kind;
    QTcpSocket m_socket;
    bool m_connected = false;
    bool m_closedByHost = false;
};

} // namespace RawHostClient
