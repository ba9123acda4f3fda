/*
 * Wraps the engine's network factory so that a load stopped by certificate errors goes on when
 * CloudFileTrust accepts the host's certificate.
 */
#include "desktop/CloudFileNetwork.h"

#include "services/cloud/CloudFileTrust.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

QNetworkAccessManager *CloudFileNetworkFactory::create(QObject *parent)
{
    // Made on the engine's loading threads too: nothing here is tied to one.
    QNetworkAccessManager *network = m_inner ? m_inner->create(parent) : new QNetworkAccessManager(parent);
    QObject::connect(network, &QNetworkAccessManager::sslErrors, network,
                     [](QNetworkReply *reply, const QList<QSslError> &) {
                         // Must be decided inside this handler: a reply whose errors are not
                         // ignored by the time it returns fails.
                         if (CloudFileTrust::accepts(reply->url(), reply->sslConfiguration().peerCertificate()))
                             reply->ignoreSslErrors();
                     });
    return network;
}
