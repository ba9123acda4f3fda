/*
 * Listens on loopback and gathers what its connections send into one buffer, which lines() and
 * framesOf() parse afresh on each call. After a redial the new bytes follow the old ones, while
 * send() and resume() reach only the newest socket.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <string>

// The phone app in USB mode: accepts the computer's tunnel and keeps its lines.
struct ScriptedPhone {
    QTcpServer server;
    // Turns null once the socket is deleted, hence the checks before use.
    QPointer<QTcpSocket> tunnel;
    QByteArray received;
    int accepted = 0;
    // A phone that does not read: its socket takes no more than a little.
    bool stalled = false;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++accepted;
                tunnel = socket;
                // With this cap unread bytes back up to the sender while stalled; unlimited, Qt
                // would keep buffering them.
                socket->setReadBufferSize(64 * 1024);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!stalled) received += socket->readAll();
                });
            }
        });
        return server.listen(QHostAddress::LocalHost);
    }
    void resume()
    {
        stalled = false;
        if (!tunnel) return;
        tunnel->setReadBufferSize(0);
        // readyRead already fired for these bytes, so they are fetched here.
        received += tunnel->readAll();
    }
    QList<nlohmann::ordered_json> lines() const
    {
        QList<nlohmann::ordered_json> out;
        // "a\n" splits into "a" and an empty piece, which is skipped; invalid JSON becomes a
        // discarded value without throwing.
        for (const QByteArray &line : received.split('\n'))
            if (!line.isEmpty()) out.append(nlohmann::ordered_json::parse(line.toStdString(), nullptr, false));
        return out;
    }
    QList<nlohmann::ordered_json> framesOf(const std::string &id) const
    {
        QList<nlohmann::ordered_json> out;
        for (const nlohmann::ordered_json &line : lines())
            if (line.value("id", std::string()) == id) out.append(line);
        return out;
    }
    void send(const QByteArray &bytes)
    {
        if (tunnel) tunnel->write(bytes);
    }
};
