#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QProcess;

// The llama-server child that serves GGUF models on this machine: finds the
// program that ships with this build, picks a free loopback port, starts the
// child for one model file with a key of its own for this run, waits until it
// answers, turns a failed start into one short text, stops it, and removes
// leftovers of earlier runs of the application (only children it started
// itself, recognised by their pid file). Tells the host the child's pid.
class DesktopRuntimeManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPort = 8741;
    static constexpr int kPortCount = 20;
    // How long an answer of the running child stands for a health check.
    static constexpr qint64 kHealthTrustMs = 30000;

    static DesktopRuntimeManager &instance();
    // Another manager with its own state, as a second application instance has.
    static std::unique_ptr<DesktopRuntimeManager> createForTesting();
    ~DesktopRuntimeManager() override;

    QCoro::Task<bool> ensureStarted(QString modelPath);
    QCoro::Task<bool> ensureBuiltinRunning();
    QCoro::Task<void> stop();
    // Kills llama-server children that earlier runs of the application left behind.
    QCoro::Task<void> reapStaleSidecar();
    void markLocalStream(bool active);
    bool _busy() const;
    // What requests to the child showed, for the health check: an answer keeps
    // the running child trusted as healthy for a while without asking it again;
    // a request that got no answer (refused, cut, timed out) ends that trust.
    void noteAnswered();
    void noteUnanswered();
    // A health answer or any other answer of the running child came within the
    // last kHealthTrustMs and no request failed since.
    bool isKnownHealthy() const;

    int port() const { return m_port; }
    QString baseUrl() const;
    // The key every request to the child must carry (a new random one per run).
    QString apiKey() const { return m_apiKey; }
    bool isRunning() const { return m_child != nullptr; }
    bool isStarting() const { return m_pendingStart; }
    qint64 pid() const;
    std::optional<QString> modelPath() const { return m_modelPath; }
    // The model of the start in progress, if one is.
    std::optional<QString> pendingModelPath() const
    {
        return m_pendingStart ? std::optional<QString>(m_pendingPath) : std::nullopt;
    }
    std::optional<QString> lastError() const { return m_lastError; }

    std::optional<QString> resolveBinaryPath() const;
    std::optional<QString> bundledBinaryPath() const;
    bool isBinaryAvailable() const { return resolveBinaryPath().has_value(); }
    int defaultContextSize();

    std::function<std::optional<bool>()> busyProbe;
    std::function<QCoro::Task<std::optional<QString>>()> modelPathResolver;
    std::function<QCoro::Task<QStringList>()> modelPathLister;

    static QString _formatExitError(const QString &errorLog, std::optional<int> code);
    // The folder that holds the pid files of the children this application started.
    static QString pidFolder();

    // A program in place of the bundled one (none: no program at all).
    void setBinaryPathForTesting(std::optional<QString> path);
    void useBundledBinaryForTesting() { m_binaryOverride.reset(); }
    void setPortRangeForTesting(int first, int count);
    void setIdleWaitForTesting(int ms) { m_idleWaitMs = ms; }
    void setHealthTrustForTesting(qint64 ms) { m_healthTrustMs = ms; }
    // Health checks sent to the child so far.
    int healthChecksForTesting() const { return m_healthChecks; }

Q_SIGNALS:
    void changed();
    void startEnded(QString modelPath, bool ok);

private:
    DesktopRuntimeManager();

    QCoro::Task<bool> _start(QString modelPath);
    QCoro::Task<std::optional<int>> _choosePort();
    // Asks the child and notes the outcome.
    QCoro::Task<bool> _healthOk();
    QCoro::Task<bool> _askHealth();
    QNetworkAccessManager &_healthClient();
    void _dropHealthClient();
    QCoro::Task<bool> _waitForHealth(QProcess *child, std::chrono::milliseconds timeout);
    QCoro::Task<bool> _waitUntilIdle();
    QCoro::Task<bool> _runBuiltin();
    void _rememberPid();
    void _forgetPid();
    void _notifyNativeSidecarPid(qint64 pid);
    QString _pidFile() const;

    int m_port = kFirstPort;
    QProcess *m_child = nullptr;
    std::optional<QString> m_modelPath;
    std::optional<QString> m_lastError;
    bool m_pendingStart = false;
    QString m_pendingPath;
    bool m_pendingBuiltin = false;
    QDateTime m_lastLog;
    QString m_errorLog;
    int m_localStreams = 0;
    std::optional<qint64> m_ramBytes;
    bool m_ramRead = false;
    QString m_apiKey;
    int m_serial = 0;
    std::optional<std::optional<QString>> m_binaryOverride;
    int m_firstPort = kFirstPort;
    int m_portCount = kPortCount;
    int m_idleWaitMs = 60000;
    // Health checks share one client and its kept connection: a new client per
    // check costs several milliseconds.
    QNetworkAccessManager *m_healthClient = nullptr;
    // The child that last answered, and when (steady clock, ms); none: no
    // answer to trust.
    const QProcess *m_answeredChild = nullptr;
    qint64 m_answeredAtMs = 0;
    qint64 m_healthTrustMs = kHealthTrustMs;
    int m_healthChecks = 0;
};
