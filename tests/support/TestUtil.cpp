#include "support/TestUtil.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

namespace TestUtil
{

QByteArray fixture(const QString &relativePath)
{
    QFile file(TestPaths::fixturesDir() + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(relativePath));
    }
    return file.readAll();
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace TestUtil
