#pragma once

// What the attack harness asks of a cloud host: its public configuration for
// the honest client, a head to drip, a live channel's upgrade, and a query
// whose answer is about 900 kB (one page) for the unread answers.
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"

#include "services/cloud/CloudWire.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "support/AttackHarness.h"

#include <QSslSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace CloudAttackTargets
{

// Everything but the large answer, which needs an account.
inline AttackHarness::Target hostTarget(quint16 port)
{
    AttackHarness::Target target;
    target.port = port;
    target.trust = [](QSslSocket &socket) {
        socket.setSslConfiguration(RawHostClient::trustingTheTestHost());
        socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
    };
    target.honestRequest = "GET /v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    target.honestAnswer = "\"admins\"";
    target.headStart = "GET /v1/config HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    target.webSocketUpgrade =
        "GET /v1/live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return target;
}

// Signs the client in anonymously, stores two documents of 450 kB and
// returns the query of both as raw request bytes, kept alive.
inline QByteArray largeAnswerRequest(RemoteCloudBackend &client)
{
    using json = nlohmann::ordered_json;
    const QString uid = client.signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(
            CloudTestSupport::codeOf(client.setDocument(items, QStringLiteral("big%1").arg(i),
                                                        {{"blob", std::string(450 * 1024, char('a' + i))}}, false)),
            u"ok");
    const QByteArray body =
        QByteArray::fromStdString(json{{"query", CloudWire::queryToJson(CloudQuery{.collection = items})}}.dump());
    return "POST /v1/docs/query HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: "
           "Bearer " +
           client.currentIdToken().value_or(QString()).toLatin1() +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace CloudAttackTargets
