/*
 * Runs at most one llama-server child per manager, bound to one model file. ensureStarted() lets
 * one start run at a time and hands it to _start(), which stops the old child, picks a port,
 * launches the program and polls its health. The waits are coroutines, so other calls can replace
 * or clear m_child during a co_await, and the start path compares it again afterwards. Answers are
 * noted against the child's pointer to save repeated health checks, and pid files on disk let a
 * later run find children left behind.
 */
#include "services/runtime/DesktopRuntimeManager.h"

#include "l10n/L10nText.h"
#include "services/channels/MethodChannel.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/http/ClientLog.h"
#include "services/runtime/EndsWithApp.h"
#include "services/runtime/SidecarLoadTiming.h"
#include "services/runtime/SidecarPort.h"
#include "services/storage/AppPaths.h"
#include "utils/NextSignal.h"
#include "utils/SocketConnect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTcpSocket>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <unistd.h>
#include <utility>

namespace
{

// Shared by _pidFile(), which builds the names, and reapStaleSidecar(), which searches for them
// and cuts the prefix off again.
const QString kSidecarPidPrefix = QStringLiteral("llama-server.");

bool sidecarProcessAlive(qint64 pid)
{
    // For kill(), 0 and negative values address process groups and 1 is the init process, so none
    // of them may reach a signal call as a child's pid.
    if (pid <= 1) return false;
    // Signal 0 only tests for existence. EPERM means that the process exists but belongs to
    // another user, so it counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The process's start time in clock ticks since boot (field 22 of its stat
// line): with the pid it names one process, even after the pid is reused.
std::optional<QString> sidecarStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString line = QString::fromUtf8(stat.readAll());
    // The command name stands in parentheses and may itself hold spaces or a ')', so the split
    // starts after the last one. Skipping ") " makes index 0 field 3, and field 22 is then index
    // 19.
    const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
    if (close < 0) return std::nullopt;
    const QStringList fields = line.mid(close + 2).split(QLatin1Char(' '));
    if (fields.size() < 20) return std::nullopt;
    return fields.at(19);
}

std::optional<QString> sidecarCommandName(qint64 pid)
{
    if (pid <= 1) return std::nullopt;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return std::nullopt;
    // The kernel ends the name with a newline, which the trim removes before the name is compared.
    const QString name = QString::fromUtf8(comm.readAll()).trimmed().toLower();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

QString newSidecarKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Fills the 32 bytes as eight 32-bit words. The size must stay a multiple of 4, or the last
    // bytes would remain uninitialized. Without padding the Base64 text has 43 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

qint64 steadyNowMs()
{
    // The steady clock keeps the trust period of a health answer independent of changes to the
    // system time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Numbers the managers of this process, so that two of them do not write the same pid file.
int &sidecarInstanceCount()
{
    static int count = 0;
    return count;
}

// Waits for a started child to run, without blocking the thread: the system
// reports a failed launch (no such program, not executable) through the
// process's state, a successful one through `launched`, which the caller sets
// from QProcess::started. Gives up after the timeout.
QCoro::Task<bool> sidecarLaunched(QPointer<QProcess> child, std::shared_ptr<bool> launched,
                                  std::chrono::milliseconds timeout)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    while (child && !*launched && child->state() == QProcess::Starting &&
           start.msecsTo(QDateTime::currentDateTimeUtc()) < timeout.count())
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    // A child that started and ended between two polls is no longer Running, but the flag still
    // reports that its launch worked.
    co_return *launched || (child && child->state() == QProcess::Running);
}

} // namespace

DesktopRuntimeManager &DesktopRuntimeManager::instance()
{
    static DesktopRuntimeManager manager;
    return manager;
}

std::unique_ptr<DesktopRuntimeManager> DesktopRuntimeManager::createForTesting()
{
    return std::unique_ptr<DesktopRuntimeManager>(new DesktopRuntimeManager);
}

DesktopRuntimeManager::DesktopRuntimeManager() : m_apiKey(newSidecarKey()), m_serial(++sidecarInstanceCount())
{
    // The kept health client ends with the event loop, not after it.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &DesktopRuntimeManager::_dropHealthClient);
}

QNetworkAccessManager &DesktopRuntimeManager::_healthClient()
{
    if (!m_healthClient) m_healthClient = new QNetworkAccessManager(this);
    return *m_healthClient;
}

void DesktopRuntimeManager::_dropHealthClient()
{
    // The member is cleared at once and the object deleted later by the event loop. Its replies go
    // with it, which is why _askHealth() holds them through QPointer.
    if (m_healthClient) std::exchange(m_healthClient, nullptr)->deleteLater();
}

DesktopRuntimeManager::~DesktopRuntimeManager()
{
    // Blocks, because a destructor cannot co_await: up to 3 s after terminate(), then up to 1 s
    // after kill(). The disconnect comes first so that the finished handler does not run on a
    // manager that is being destroyed.
    if (QProcess *child = std::exchange(m_child, nullptr)) {
        child->disconnect(this);
        child->terminate();
        if (!child->waitForFinished(3000)) {
            child->kill();
            child->waitForFinished(1000);
        }
        delete child;
        _forgetPid();
    }
}

QString DesktopRuntimeManager::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

qint64 DesktopRuntimeManager::pid() const
{
    return m_child ? m_child->processId() : 0;
}

void DesktopRuntimeManager::markLocalStream(bool active)
{
    // Clamped at 0, so a surplus end is ignored: from 0, false leaves 0 and the next true gives 1,
    // not 0.
    m_localStreams = std::max(0, m_localStreams + (active ? 1 : -1));
}

void DesktopRuntimeManager::noteAnswered()
{
    if (!m_child) return;
    m_answeredChild = m_child;
    m_answeredAtMs = steadyNowMs();
}

void DesktopRuntimeManager::noteUnanswered()
{
    m_answeredChild = nullptr;
}

bool DesktopRuntimeManager::isKnownHealthy() const
{
    // The answer must come from the present child, not a former one. With the default trust of
    // 30000 ms, an answer 29999 ms old still counts and one 30000 ms old does not.
    return m_child && m_answeredChild == m_child && steadyNowMs() - m_answeredAtMs < m_healthTrustMs;
}

bool DesktopRuntimeManager::_busy() const
{
    // Streams counted here decide first. Without them the probe is asked, and a probe that is
    // unset, gives no value or throws means not busy.
    if (m_localStreams > 0) return true;
    if (!busyProbe) return false;
    try {
        return busyProbe().value_or(false);
    } catch (...) {
        return false;
    }
}

void DesktopRuntimeManager::setBinaryPathForTesting(std::optional<QString> path)
{
    m_binaryOverride = std::move(path);
}

void DesktopRuntimeManager::setPortRangeForTesting(int first, int count)
{
    m_firstPort = first;
    m_portCount = count;
    // Moves the current port too, so baseUrl() points into the new range even before a start has
    // chosen a port.
    m_port = first;
}

std::optional<QString> DesktopRuntimeManager::bundledBinaryPath() const
{
    // The program ships with the build: runtime/llama-server beside the folder
    // of the executable (bin/ in a build or an installed tree).
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty()) return std::nullopt;
    return QDir(exeDir).absoluteFilePath(QStringLiteral("../runtime/llama-server"));
}

std::optional<QString> DesktopRuntimeManager::resolveBinaryPath() const
{
    // Two levels of optional: an unset outer value means the bundled program, a set outer value
    // with an empty inner one means no program. An override path that is not a file also yields
    // none, without falling back to the bundled program.
    if (m_binaryOverride) {
        if (*m_binaryOverride && QFileInfo(**m_binaryOverride).isFile()) return *m_binaryOverride;
        return std::nullopt;
    }
    // Never a copy from the support folder: a download or another program can
    // write there, and what is found is run.
    const std::optional<QString> bundled = bundledBinaryPath();
    if (bundled && QFileInfo(*bundled).isFile()) return QFileInfo(*bundled).canonicalFilePath();
    return std::nullopt;
}

int DesktopRuntimeManager::defaultContextSize()
{
    // The flag is set before reading, so a failed reading is not repeated and the size stays
    // unknown.
    if (!m_ramRead) {
        m_ramRead = true;
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGE_SIZE);
        if (pages > 0 && pageSize > 0) m_ramBytes = static_cast<qint64>(pages) * pageSize;
    }
    // A machine reporting 8 GiB gets 8192 and one with 16 GiB gets 16384. The limit is 8.5, so 8
    // GiB falls clearly below it; an unknown size takes the larger context.
    if (m_ramBytes && *m_ramBytes > 0 && static_cast<double>(*m_ramBytes) / (1024.0 * 1024.0 * 1024.0) <= 8.5)
        return 8192;
    return 16384;
}

// Turns the child's error output into one line for the user. An empty log gives the exit code
// text, or an empty string when there is no code either; _start() then puts a general message in
// its place.
QString DesktopRuntimeManager::_formatExitError(const QString &errorLog, std::optional<int> code)
{
    const QString log = errorLog.trimmed();
    if (log.isEmpty()) {
        if (code) return l10nText("desktopRuntimeExitedWithCode", {{QStringLiteral("code"), *code}});
        return {};
    }
    static const QRegularExpression frame(QStringLiteral("^\\d+\\s+\\S+\\s+0x"));
    static const QRegularExpression errorLevel(QStringLiteral("\\sE\\s"));
    QStringList lines, errors;
    for (const QString &raw : log.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const QString lower = line.toLower();
        // Drops warnings and backtrace frames such as "3 libx 0x7f", which would otherwise use up
        // the few lines that are kept.
        if (line.isEmpty() || lower.startsWith(QLatin1String("warning:")) ||
            line.contains(QLatin1String("ggml_print_backtrace")) || frame.match(line).hasMatch())
            continue;
        lines.append(line);
        if (lower.contains(QLatin1String("failed")) || lower.contains(QLatin1String("no backends")) ||
            lower.contains(QLatin1String("filesystem error")) || lower.contains(QLatin1String("terminating")) ||
            lower.contains(QLatin1String("error")) || errorLevel.match(line).hasMatch())
            errors.append(line);
    }
    // Takes the first three lines that look like errors, or the first three remaining lines if
    // none do. A text of 300 characters is cut to 277 plus the ellipsis. The exit code is added
    // after the cut, so it is not lost.
    QString text = (errors.isEmpty() ? lines : errors).mid(0, 3).join(QLatin1Char(' '));
    if (text.size() > 280) text = text.left(277) + QStringLiteral("…");
    if (code)
        text =
            l10nText("desktopRuntimeErrorWithCode", {{QStringLiteral("error"), text}, {QStringLiteral("code"), *code}});
    return text;
}

QString DesktopRuntimeManager::pidFolder()
{
    return AppPaths::supportDir();
}

QString DesktopRuntimeManager::_pidFile() const
{
    // For application pid 4200 and the first manager this gives "llama-server.4200-1.pid".
    // reapStaleSidecar() reads the owner from the part before the dash, so the two must change
    // together.
    return QDir(pidFolder())
        .filePath(kSidecarPidPrefix +
                  QStringLiteral("%1-%2.pid").arg(QCoreApplication::applicationPid()).arg(m_serial));
}

void DesktopRuntimeManager::_rememberPid()
{
    const qint64 childPid = pid();
    // QSaveFile puts the file in place on commit(), so a reader does not find a half-written line.
    QSaveFile file(_pidFile());
    if (!file.open(QIODevice::WriteOnly)) {
        clientLog(QStringLiteral("DesktopRuntime: could not write the pid file ") + _pidFile());
        return;
    }
    // The format is "pid starttime". If the start time cannot be read, the line has one word and
    // reapStaleSidecar() will not stop that process.
    file.write(QStringLiteral("%1 %2\n").arg(childPid).arg(sidecarStartTime(childPid).value_or(QString())).toUtf8());
    if (!file.commit()) clientLog(QStringLiteral("DesktopRuntime: could not write the pid file ") + _pidFile());
}

void DesktopRuntimeManager::_forgetPid()
{
    QFile::remove(_pidFile());
}

void DesktopRuntimeManager::_notifyNativeSidecarPid(qint64 childPid)
{
    // Sent with 0 when no child runs any more. The reply is ignored, so a start or stop does not
    // depend on it.
    MethodChannel(QStringLiteral("parvel/desktop_tray"), ChannelSide::App)
        .invokeMethod(QStringLiteral("setSidecarPid"),
                      QVariantMap{{QStringLiteral("pid"), childPid}, {QStringLiteral("port"), m_port}},
                      [](MethodResult) {});
}

QCoro::Task<void> DesktopRuntimeManager::reapStaleSidecar()
{
    // Only children that this application started, named in the pid files of
    // application processes that have ended; a llama-server that belongs to
    // anyone else (another running instance included) is left alone.
    QList<qint64> marked;
    const QDir dir(pidFolder());
    const QStringList files = dir.entryList({kSidecarPidPrefix + QStringLiteral("*.pid")}, QDir::Files);
    for (const QString &name : files) {
        const QString owner = name.mid(kSidecarPidPrefix.size()).section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        const qint64 ownerPid = owner.toLongLong(&ok);
        // Skips files whose owner still runs, which includes this process, so the children of its
        // own managers are not touched. From "llama-server.4200-1.pid" the owner read is 4200. A
        // name without a number there is examined further.
        if (ok && sidecarProcessAlive(ownerPid)) continue;
        QFile file(dir.filePath(name));
        QString text;
        if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.readAll());
        file.close();
        const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const qint64 childPid = words.isEmpty() ? 0 : words.first().toLongLong();
        const QString started = words.size() > 1 ? words.at(1) : QString();
        if (childPid > 1 && sidecarProcessAlive(childPid)) {
            // The name alone would also match someone else's llama-server, and the pid alone may
            // have been reused. The recorded start time must match as well before the process is
            // marked.
            if (SidecarPort::commandIsLlamaServer(sidecarCommandName(childPid)) && !started.isEmpty() &&
                sidecarStartTime(childPid) == started) {
                marked.append(childPid);
            } else {
                clientLog(QStringLiteral("DesktopRuntime: pid %1 of an old pid file is not our llama-server; left "
                                         "alone")
                              .arg(childPid));
            }
        }
        // The file goes even if its process was left alone: its owner has ended, and nothing more
        // can be learned from it.
        QFile::remove(dir.filePath(name));
    }
    for (const qint64 p : marked) {
        clientLog(QStringLiteral("DesktopRuntime: stopping the leftover llama-server (pid %1)").arg(p));
        ::kill(static_cast<pid_t>(p), SIGTERM);
    }
    // Without leftovers the pause is skipped, so an ordinary stop() is not delayed by it.
    if (marked.isEmpty()) co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(400));
    for (const qint64 p : marked) {
        // The pid may have passed to another program during the pause, so the name is read again
        // before the forced kill.
        if (sidecarProcessAlive(p) && SidecarPort::commandIsLlamaServer(sidecarCommandName(p)))
            ::kill(static_cast<pid_t>(p), SIGKILL);
    }
}

QCoro::Task<void> DesktopRuntimeManager::stop()
{
    // Cleared before the first co_await, so code that runs during the waits sees no child and
    // _waitForHealth() gives up.
    QProcess *child = std::exchange(m_child, nullptr);
    m_modelPath.reset();
    noteUnanswered();
    if (child) {
        // Cuts off the finished handler set in _start(). Its work (pid file, deletion, notice to
        // the host) is therefore done here.
        child->disconnect(this);
        child->terminate();
        // A child that has already ended emits no further finished signal, so the state is checked
        // before each wait.
        if (child->state() != QProcess::NotRunning) co_await NextSignal(child, &QProcess::finished, 3000);
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            if (child->state() != QProcess::NotRunning) co_await NextSignal(child, &QProcess::finished, 1000);
        }
        child->deleteLater();
        _forgetPid();
    }
    // From here on the steps run even if there was no child, so _start() also clears leftovers
    // through this call.
    _notifyNativeSidecarPid(0);
    co_await reapStaleSidecar();
    Q_EMIT changed();
}

QCoro::Task<std::optional<int>> DesktopRuntimeManager::_choosePort()
{
    // With the defaults this tries 8741 to 8760. A port counts as taken when something accepts a
    // connection within 400 ms; a refusal or no answer makes it the choice.
    for (int port = m_firstPort; port < m_firstPort + m_portCount; ++port) {
        QTcpSocket probe;
        const bool taken = co_await SocketConnect::connectWithin(
            probe, QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port), std::chrono::milliseconds(400));
        probe.abort();
        if (!taken) co_return port;
        if (port == m_firstPort)
            clientLog(
                QStringLiteral("DesktopRuntime: port %1 is taken by another app — using the next free port").arg(port));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> DesktopRuntimeManager::_healthOk()
{
    const bool healthy = co_await _askHealth();
    if (healthy)
        noteAnswered();
    else
        noteUnanswered();
    co_return healthy;
}

QCoro::Task<bool> DesktopRuntimeManager::_askHealth()
{
    // Counts checks, not requests: the second route below belongs to the same check.
    ++m_healthChecks;
    const auto get = [this](const QString &route) {
        QNetworkRequest request(QUrl(baseUrl() + route));
        request.setTransferTimeout(2000);
        request.setRawHeader("Authorization", "Bearer " + m_apiKey.toLatin1());
        return QPointer<QNetworkReply>(_healthClient().get(request));
    };
    // The client owns its replies and may go at quit while one is out.
    const QPointer<QNetworkReply> health = get(QStringLiteral("/health"));
    const auto dropHealth = qScopeGuard([health] {
        if (health) health->deleteLater();
    });
    co_await qCoro(health.data()).waitForFinished();
    // The reply was deleted together with its client during the wait, so there is nothing left to
    // read.
    if (!health) co_return false;
    // Once the server sends an HTTP status, that status decides: 200 is healthy, while 503 is not
    // and asks no second route. The second route is tried only when no status came, as after a
    // refused connection or a timeout.
    if (health->error() == QNetworkReply::NoError ||
        health->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return health->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    const QPointer<QNetworkReply> models = get(QStringLiteral("/v1/models"));
    const auto dropModels = qScopeGuard([models] {
        if (models) models->deleteLater();
    });
    co_await qCoro(models.data()).waitForFinished();
    co_return models && models->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

QCoro::Task<bool> DesktopRuntimeManager::_waitForHealth(QProcess *child, std::chrono::milliseconds timeout)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (;;) {
        // Compared before and after the request, because the child may exit, be stopped or be
        // replaced while the answer is awaited.
        if (m_child != child) co_return false;
        const bool healthy = co_await _healthOk();
        if (healthy) co_return true;
        if (m_child != child) co_return false;
        const qint64 waited = start.msecsTo(QDateTime::currentDateTimeUtc());
        const bool printing = m_lastLog.msecsTo(QDateTime::currentDateTimeUtc()) < 20000;
        // The wait goes on until the timeout, and past it up to 600 s while the child still
        // prints. With a timeout of 120 s, a child at 200 s is kept if its last output is under 20
        // s old and given up otherwise.
        if (!(waited < timeout.count() || (waited < 600000 && printing))) {
            clientLog(QStringLiteral("DesktopRuntime: not healthy after %1 s").arg(waited / 1000));
            co_return false;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(400));
    }
}

QCoro::Task<bool> DesktopRuntimeManager::_waitUntilIdle()
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    while (_busy()) {
        // Checked only while still busy, so work that ends in the last pause still counts as idle.
        if (start.msecsTo(QDateTime::currentDateTimeUtc()) >= m_idleWaitMs) co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    }
    co_return true;
}

QCoro::Task<bool> DesktopRuntimeManager::ensureStarted(QString modelPath)
{
    // One start runs at a time. While A is loading, a second call for A shares its result; a call
    // for B waits for the end and then tests the flag again, since another waiter may have begun
    // its own start first.
    while (m_pendingStart) {
        // Copied because m_pendingPath may already name another start when the signal is handled.
        const QString pendingPath = m_pendingPath;
        for (;;) {
            const auto [path, ok] = co_await NextSignal(this, &DesktopRuntimeManager::startEnded);
            if (path == pendingPath) {
                if (pendingPath == modelPath) co_return ok;
                break;
            }
        }
    }
    m_pendingStart = true;
    m_pendingPath = modelPath;
    Q_EMIT changed();
    bool ok = false;
    try {
        ok = co_await _start(modelPath);
    } catch (const std::exception &e) {
        // An exception ends like any failed start, so the flag below is cleared and waiting
        // callers get their startEnded.
        clientLog(QStringLiteral("DesktopRuntime: start failed: ") + QString::fromUtf8(e.what()));
        m_lastError = l10nText("desktopRuntimeCouldNotStart");
    }
    // Cleared before the signals, so that whoever reacts to them no longer sees a pending start.
    m_pendingStart = false;
    Q_EMIT changed();
    Q_EMIT startEnded(modelPath, ok);
    co_return ok;
}

QCoro::Task<bool> DesktopRuntimeManager::_start(QString modelPath)
{
    if (!QFileInfo(modelPath).isFile()) {
        m_lastError = l10nText("desktopRuntimeModelNotFound", {{QStringLiteral("path"), modelPath}});
        co_return false;
    }
    // The same model is kept if its child is busy, recently answered or answers now; otherwise it
    // is restarted below. For another model the running work gets time to finish first, because
    // stop() would cut it off.
    if (m_child && m_modelPath == modelPath) {
        if (_busy() || isKnownHealthy()) co_return true;
        const bool healthy = co_await _healthOk();
        if (healthy) co_return true;
    } else if (m_child) {
        const bool idle = co_await _waitUntilIdle();
        if (!idle) {
            m_lastError = l10nText("desktopRuntimeBusyWithPhone");
            co_return false;
        }
    }
    // Comes before the choice of a port, so the port of the old child can be found free again.
    co_await stop();
    const std::optional<QString> program = resolveBinaryPath();
    if (!program) {
        m_lastError = l10nText("desktopRuntimeMissing");
        co_return false;
    }
    // Cleared for this attempt: the finished handler stores its text only when no error is set.
    m_lastError.reset();
    const std::optional<int> port = co_await _choosePort();
    if (!port) {
        m_lastError = l10nText("desktopRuntimePortsInUse");
        co_return false;
    }
    m_port = *port;
    const int contextSize = defaultContextSize();
    Q_EMIT changed();

    // The server listens on loopback only, out of reach of other machines. A single parallel slot
    // leaves the whole context to one request.
    QStringList arguments{QStringLiteral("--host"),      QStringLiteral("127.0.0.1"),  QStringLiteral("--port"),
                          QString::number(m_port),       QStringLiteral("-m"),         modelPath,
                          QStringLiteral("-c"),          QString::number(contextSize), QStringLiteral("-ngl"),
                          QStringLiteral("99"),          QStringLiteral("--parallel"), QStringLiteral("1"),
                          QStringLiteral("--reasoning"), QStringLiteral("auto")};
    const DeviceCapability device = co_await DeviceCapabilityService::instance().get();
    // llama-server's own default counts every physical core, efficiency cores
    // and CPUs this process may not use included; unknown cores leave it its choice.
    if (const int threads = DeviceCapabilityService::generationThreads(device.performanceCores); threads > 0)
        arguments << QStringLiteral("--threads") << QString::number(threads);
    const QDir modelDir = QFileInfo(modelPath).absoluteDir();
    // A projector file beside the model is passed along. Files come sorted by name and the first
    // match wins, so "mmproj-a.gguf" is taken before "mmproj-b.gguf".
    for (const QFileInfo &f : modelDir.entryInfoList(QDir::Files, QDir::Name)) {
        const QString lower = f.fileName().toLower();
        if (lower.contains(QLatin1String("mmproj")) && lower.endsWith(QLatin1String(".gguf"))) {
            arguments << QStringLiteral("--mmproj") << f.absoluteFilePath();
            break;
        }
    }
    // The key is not among the arguments, so it does not reach the log here.
    clientLog(QStringLiteral("DesktopRuntime: starting ") + *program + QLatin1Char(' ') +
              arguments.join(QLatin1Char(' ')));

    m_errorLog.clear();
    // Starts the 20 s of quiet that _waitForHealth() accepts, before the child has printed
    // anything.
    m_lastLog = QDateTime::currentDateTimeUtc();
    auto *child = new QProcess(this);
    child->setProgram(*program);
    child->setArguments(arguments);
    child->setWorkingDirectory(QFileInfo(*program).absolutePath());
    // The key goes through the environment, where other users cannot read it
    // (a command line is visible to everyone on the machine).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LLAMA_API_KEY"), m_apiKey);
    child->setProcessEnvironment(environment);
    endsWithApp(*child);
    connect(child, &QProcess::readyReadStandardOutput, this, [this, child] {
        const QString text = QString::fromUtf8(child->readAllStandardOutput());
        if (text.trimmed().isEmpty()) return;
        m_lastLog = QDateTime::currentDateTimeUtc();
        clientLog(QStringLiteral("llama-server: ") + text.trimmed());
    });
    connect(child, &QProcess::readyReadStandardError, this, [this, child] {
        const QString text = QString::fromUtf8(child->readAllStandardError());
        // Keeps the beginning of the output. The limit is tested before appending, so 3900
        // characters plus a block of 500 become 4400 and later blocks are left out.
        if (m_errorLog.size() < 4000) m_errorLog += text;
        if (text.trimmed().isEmpty()) return;
        m_lastLog = QDateTime::currentDateTimeUtc();
        clientLog(QStringLiteral("llama-server err: ") + text.trimmed());
    });
    // Handles a child that ends by itself. It clears the state, keeps an error that is already
    // set, and stores none for exit code 0. The child is deleted later because this runs inside
    // its own signal.
    connect(child, &QProcess::finished, this, [this, child](int code, QProcess::ExitStatus) {
        clientLog(QStringLiteral("DesktopRuntime: llama-server exited with code %1").arg(code));
        if (m_child != child) return;
        m_child = nullptr;
        m_modelPath.reset();
        noteUnanswered();
        if (code != 0 && !m_lastError) m_lastError = _formatExitError(m_errorLog, code);
        _forgetPid();
        child->deleteLater();
        Q_EMIT changed();
        _notifyNativeSidecarPid(0);
    });
    // Shared with the lambda, which stays connected to the child and may outlive this coroutine's
    // own copy.
    auto launched = std::make_shared<bool>(false);
    connect(child, &QProcess::started, this, [launched] { *launched = true; });
    // Set before start(), so that stop() can find the child while it launches and the finished
    // handler accepts it as the current one.
    m_child = child;
    // A new QProcess may get the address of a deleted one, so an old answer must not stay tied to
    // that pointer.
    noteUnanswered();
    m_modelPath = modelPath;
    child->start();
    const QPointer<QProcess> guard(child);
    const bool running = co_await sidecarLaunched(guard, launched, std::chrono::milliseconds(10000));
    if (!guard || m_child != child) co_return false; // stopped while it launched
    if (!running) {
        m_lastError = l10nText("desktopRuntimeCouldNotStart");
        // Read before stop(), which hands the child over for deletion. QProcess emits no finished
        // signal after a failed launch, so stop() has to clear the state.
        clientLog(QStringLiteral("DesktopRuntime: launch failed: ") + child->errorString());
        co_await stop();
        co_return false;
    }
    // Only now is there a running process whose pid and start time can be recorded.
    _rememberPid();
    _notifyNativeSidecarPid(child->processId());

    const QFileInfo model(modelPath);
    // The file size decides how long loading may take; the time is chosen by SidecarLoadTiming.
    const std::optional<qint64> bytes = model.exists() ? std::optional<qint64>(model.size()) : std::nullopt;
    const bool healthy = co_await _waitForHealth(child, SidecarLoadTiming::timeoutForModelBytes(bytes));
    if (healthy) co_return true;
    // Gives the event loop a turn to deliver the last error output and the exit, so the message
    // can name the cause. An error already set by the finished handler is kept, since it includes
    // the exit code.
    co_await QCoro::sleepFor(std::chrono::milliseconds(80));
    if (!m_lastError) {
        const QString formatted = _formatExitError(m_errorLog, std::nullopt);
        m_lastError = formatted.isEmpty() ? l10nText("desktopRuntimeFailedToStart") : formatted;
    }
    co_await stop();
    co_return false;
}

QCoro::Task<bool> DesktopRuntimeManager::ensureBuiltinRunning()
{
    // Joins a start in progress, whichever model it loads.
    if (m_pendingStart) co_return co_await ensureStarted(m_pendingPath);
    if (m_child) {
        // A child that answered a moment ago and failed no request since
        // counts as answering its health check.
        if (_busy() || isKnownHealthy()) co_return true;
        const bool healthy = co_await _healthOk();
        if (healthy) co_return true;
    }
    // changed is emitted for many reasons, so the flag is tested again after each one. A waiter
    // then makes its own pass through _runBuiltin(), which will usually find the child already
    // there.
    while (m_pendingBuiltin)
        co_await NextSignal(this, &DesktopRuntimeManager::changed);
    m_pendingBuiltin = true;
    bool ok = false;
    try {
        ok = co_await _runBuiltin();
    } catch (...) {
        // Left set, the flag would keep later calls waiting in the loop above.
        m_pendingBuiltin = false;
        throw;
    }
    m_pendingBuiltin = false;
    Q_EMIT changed();
    co_return ok;
}

QCoro::Task<bool> DesktopRuntimeManager::_runBuiltin()
{
    // Tested again, because a start may have begun while the caller waited. A child that is still
    // there goes through ensureStarted() with its own model, which restarts it if it does not
    // answer.
    if (m_pendingStart) co_return co_await ensureStarted(m_pendingPath);
    if (m_child && m_modelPath) co_return co_await ensureStarted(*m_modelPath);
    if (!modelPathResolver) {
        m_lastError = l10nText("desktopRuntimeNoSharedModelSelected");
        Q_EMIT changed();
        co_return false;
    }
    const std::optional<QString> path = co_await modelPathResolver();
    // No value and an empty path are treated alike: there is no model to start.
    if (!path || path->isEmpty()) {
        m_lastError = l10nText("desktopRuntimeNoShareableModel");
        Q_EMIT changed();
        co_return false;
    }
    co_return co_await ensureStarted(*path);
}
