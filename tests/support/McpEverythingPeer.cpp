#include "support/McpEverythingPeer.h"

#include "support/LlamaServerPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace
{

// Loaded before the server: every listen without a host binds to loopback only.
const char kLoopbackShim[] = R"JS(
const net = require('net');
const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  if (typeof args[0] === 'number' || (typeof args[0] === 'string' && /^\d+$/.test(args[0]))) {
    if (typeof args[1] !== 'string') args.splice(1, 0, '127.0.0.1');
  }
  return listen.apply(this, args);
};
)JS";

} // namespace

McpEverythingPeer::McpEverythingPeer() = default;

McpEverythingPeer::~McpEverythingPeer()
{
    stop();
}

QString McpEverythingPeer::entryScript()
{
    return LlamaServerPeer::peerPath("PARVEL_MCP_EVERYTHING", QStringLiteral("mcp-everything.path"));
}

bool McpEverythingPeer::isAvailable()
{
    return !entryScript().isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty();
}

QString McpEverythingPeer::unavailableReason()
{
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) return QStringLiteral("node is missing");
    return QStringLiteral("the MCP everything server is not installed: run scripts/test-peers.sh");
}

bool McpEverythingPeer::start(int timeoutMs)
{
    const QString shim = m_dir.filePath(QStringLiteral("loopback.cjs"));
    QFile f(shim);
    if (!f.open(QIODevice::WriteOnly) || f.write(kLoopbackShim) < 0) {
        m_error = QStringLiteral("cannot write the loopback shim");
        return false;
    }
    f.close();
    QElapsedTimer clock;
    clock.start();
    // A port picked free can be taken before node binds it; the server then says
    // so and exits, and another port is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        stop();
        m_port = LlamaServerPeer::freeLoopbackPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PORT"), QString::number(m_port));
        m_process->setProcessEnvironment(env);
        m_process->start(QStringLiteral("node"),
                         {QStringLiteral("--require"), shim, entryScript(), QStringLiteral("streamableHttp")});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("node did not start");
            return false;
        }
        // Ready only on the server's own line: a bare connect can reach another
        // program that briefly held the port, or loop back onto the probing
        // socket itself while nothing listens yet.
        const QByteArray ready = "listening on port " + QByteArray::number(m_port);
        QByteArray output;
        // Both outcomes are read below, the output decides.
        (void)QTest::qWaitFor(
            [&] {
                output += m_process->readAll();
                return output.contains(ready) || m_process->state() != QProcess::Running;
            },
            int(std::max<qint64>(0, timeoutMs - clock.elapsed())));
        output += m_process->readAll();
        if (output.contains(ready) && m_process->state() == QProcess::Running) return true;
        m_error = QStringLiteral("the MCP server did not come up: ") + QString::fromUtf8(output);
        if (!output.contains("already in use")) return false;
    }
    return false;
}

void McpEverythingPeer::stop()
{
    if (!m_process) return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

QUrl McpEverythingPeer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port));
}
