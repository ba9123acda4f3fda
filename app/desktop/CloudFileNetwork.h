#pragma once

#include <QQmlNetworkAccessManagerFactory>

// The network the window's screens load with, as the engine had it (a
// factory of the host's or a test's, else Qt's own), with one addition: a
// load from the shared cloud host that meets the certificate the cloud
// client verified (CloudFileTrust) goes on, so the board's pictures show on a
// host whose authority only the cloud client is told of.
class CloudFileNetworkFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit CloudFileNetworkFactory(QQmlNetworkAccessManagerFactory *inner) : m_inner(inner) {}
    QNetworkAccessManager *create(QObject *parent) override;

private:
    QQmlNetworkAccessManagerFactory *m_inner;
};
