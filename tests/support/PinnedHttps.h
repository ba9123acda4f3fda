#pragma once

// A phone's GET to a home host's LAN server: HTTPS that trusts only the
// pinned certificate (the host's is self-signed), with the session token.
#include "utils/CertificateFingerprint.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

struct PinnedReply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// No token header when `token` is empty. Waits at most `waitMs` for the answer.
inline PinnedReply pinnedHttpsGet(const QUrl &url, const QByteArray &token, const QString &pin, int waitMs = 20000)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    if (!token.isEmpty()) request.setRawHeader("X-Parvel-Token", token);
    QNetworkReply *reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
        if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), pin))
            reply->ignoreSslErrors(errors);
    });
    EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, waitMs));
    PinnedReply out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                    reply->error()};
    delete reply;
    return out;
}
