#include "LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

namespace
{

QString cacheDir()
{
    const QString fromEnv = qEnvironmentVariable("PARVEL_PEERS_DIR");
    return fromEnv.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/parvel-peers") : fromEnv;
}

QString pathFrom(const char *envName, const QString &pathFile)
{
    QString path = qEnvironmentVariable(envName);
    if (path.isEmpty()) {
        QFile f(cacheDir() + QLatin1Char('/') + pathFile);
        if (f.open(QIODevice::ReadOnly)) {
            path = QString::fromUtf8(f.readAll()).trimmed();
        }
    }
    return (!path.isEmpty() && QFileInfo::exists(path)) ? path : QString();
}

} // namespace

QString LlamaServerPeer::peerPath(const char *envName, const QString &pathFile)
{
    return pathFrom(envName, pathFile);
}

int LlamaServerPeer::freeLoopbackPort()
{
    return TestUtil::freeLoopbackPort();
}

LlamaServerPeer::LlamaServerPeer() = default;

LlamaServerPeer::~LlamaServerPeer()
{
    stop();
}

QString LlamaServerPeer::serverPath()
{
    return pathFrom("PARVEL_LLAMA_SERVER", QStringLiteral("llama-server.path"));
}

QString LlamaServerPeer::modelPath()
{
    return pathFrom("PARVEL_LLAMA_MODEL", QStringLiteral("llama-model.path"));
}

QString LlamaServerPeer::projectorPath()
{
    return pathFrom("PARVEL_LLAMA_MMPROJ", QStringLiteral("llama-mmproj.path"));
}

bool LlamaServerPeer::isAvailable()
{
    return !serverPath().isEmpty() && !modelPath().isEmpty();
}

QString LlamaServerPeer::unavailableReason()
{
    if (serverPath().isEmpty()) {
        return QStringLiteral("llama-server is not built: run scripts/test-peers.sh (or set PARVEL_LLAMA_SERVER)");
    }
    if (modelPath().isEmpty()) {
        return QStringLiteral("the test model is missing: run scripts/test-peers.sh (or set PARVEL_LLAMA_MODEL)");
    }
    return {};
}

bool LlamaServerPeer::start(const QStringList &extraArguments, int timeoutMs)
{
    // Two slots of 8192 tokens (the model's own limit): a full-length reply
    // takes over ten seconds, so one cut short is told apart from one that
    // ran to its end.
    QStringList args{QStringLiteral("-m"),  modelPath(),         QStringLiteral("-c"),      QStringLiteral("16384"),
                     QStringLiteral("-np"), QStringLiteral("2"), QStringLiteral("--alias"), modelAlias()};
    // The random-weight model draws arbitrary tokens. Left alone it ends a
    // reply at a random step, and its byte tokens (ids 3..258 in this
    // vocabulary) form invalid UTF-8 that the server rejects as malformed
    // output now and then. So: replies run to max_tokens, never contain a
    // byte token, and are taken as plain content rather than parsed against
    // the template's reasoning/tool format.
    args << QStringLiteral("--no-jinja") << QStringLiteral("--ignore-eos");
    for (int byteToken = 3; byteToken <= 258; ++byteToken) {
        args << QStringLiteral("-l") << QStringLiteral("%1-inf").arg(byteToken);
    }
    return launch(args + extraArguments, timeoutMs);
}

bool LlamaServerPeer::startRouter(int timeoutMs)
{
    return launch({QStringLiteral("--models-dir"), QFileInfo(modelPath()).absolutePath(), QStringLiteral("-c"),
                   QStringLiteral("2048")},
                  timeoutMs);
}

QString LlamaServerPeer::routerModelName()
{
    return QFileInfo(modelPath()).completeBaseName();
}

bool LlamaServerPeer::launch(const QStringList &serverArgs, int timeoutMs)
{
    stop();
    m_error.clear();
    if (!isAvailable()) {
        m_error = unavailableReason();
        return false;
    }
    // A port picked free can be taken before the server binds it; try a few.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = TestUtil::freeLoopbackPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // One thread: the tiny model gains nothing from a second, and two
        // threads meet at a barrier after every operation. On a busy machine
        // each meeting waits for the other thread's next time slice, which
        // made a turn five times slower than one thread under the same load.
        QStringList args{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QString::number(m_port),  QStringLiteral("-t"),        QStringLiteral("1")};
        args += serverArgs;
        m_process->start(serverPath(), args);
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("llama-server did not start: ") + m_process->errorString();
            m_process.reset();
            return false;
        }

        QNetworkAccessManager nam;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs && m_process->state() == QProcess::Running) {
            QNetworkRequest request(QUrl(baseUrl().toString() + QStringLiteral("/health")));
            request.setTransferTimeout(2000);
            std::unique_ptr<QNetworkReply> reply(nam.get(request));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
                return true;
            }
            QTest::qWait(50);
        }
        const bool exited = m_process->state() != QProcess::Running;
        m_error = QStringLiteral("llama-server did not become healthy on port %1 (%2):\n%3")
                      .arg(m_port)
                      .arg(exited ? QStringLiteral("it exited") : QStringLiteral("time-out"), output());
        stop();
        if (!exited || !m_error.contains(QLatin1String("bind"))) {
            return false;
        }
    }
    return false;
}

void LlamaServerPeer::stop()
{
    if (!m_process) {
        return;
    }
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

bool LlamaServerPeer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QUrl LlamaServerPeer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QString LlamaServerPeer::modelAlias() const
{
    return QStringLiteral("tinyllama-test");
}

QString LlamaServerPeer::output() const
{
    return m_process ? QString::fromUtf8(m_process->readAll()) : QString();
}
