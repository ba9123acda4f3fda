#include "support/TestUtil.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace
{
// The first port the kernel picks on its own: for the local end of an
// outgoing connection, and for a listener on port 0.
int firstAutomaticPort()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (!range.open(QIODevice::ReadOnly)) return 32768;
    const int first = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt();
    return first > 0 ? first : 32768;
}

} // namespace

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

// The caller binds the port later, often in another process. A port below the
// kernel's own range cannot be taken meanwhile by a connection's local end
// (which could even connect to itself) or by another test's listener on port
// 0; a random one rarely meets a test running beside this one.
int freeLoopbackPort()
{
    constexpr int kLowest = 10000;
    const int below = firstAutomaticPort();
    for (int attempt = 0; below - kLowest >= 1000 && attempt < 50; ++attempt) {
        const int port = kLowest + int(QRandomGenerator::global()->bounded(quint32(below - kLowest)));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(port))) return port;
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

quint16 closedPort()
{
    return quint16(freeLoopbackPort());
}

} // namespace TestUtil
