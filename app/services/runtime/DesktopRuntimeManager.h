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

Q_SIGNALS:
    void changed();
    void startEnded(QString modelPath, bool ok);

private:
    DesktopRuntimeManager();

    QCoro::Task<bool> _start(QString modelPath);
    QCoro::Task<std::optional<int>> _choosePort();
    QCoro::Task<bool> _healthOk();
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
    // Health checks share one client and its kept connection: every request a
    // phone sends to the child asks first, and a new client per check costs
    // several milliseconds.
    QNetworkAccessManager *m_healthClient = nullptr;
};
