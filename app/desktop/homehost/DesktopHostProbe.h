#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DesktopHostBackends;
class DesktopKokoroServer;
class DesktopRuntimeManager;
class LocalModelDownloadService;

// The state of one local service the home host shares.
enum class DesktopServiceState { unknown, checking, online, offline, disabled };

// One row of the home host's service list.
struct DesktopServiceStatus {
    QString id;
    QString label;
    DesktopServiceState state = DesktopServiceState::unknown;
    std::optional<QString> detail;
    // Serves although not online: the built-in runtime starts on the first
    // request; the speech server starts with sharing (while sharing is off
    // and a voice pack is ready; once sharing is on it runs or it does not).
    bool startsOnDemand = false;
    // The built-in runtime has no model to serve.
    bool needsModel = false;
    bool operator==(const DesktopServiceStatus &) const = default;
};

// Which of the advertised back-ends answer: checks their ports (and whether
// the built-in runtime has a model and its program), keeps the service list
// the host screen shows and the reachable map phones are told.
class DesktopHostProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPortCheckMs = 900;
    using PortCheck = std::function<QCoro::Task<bool>(QString host, int port)>;

    // `sharing` tells whether the host shares now: only then a probe starts the speech server.
    DesktopHostProbe(DesktopHostBackends &backends, DesktopRuntimeManager &runtime, LocalModelDownloadService &models,
                     DesktopKokoroServer &kokoro, std::function<bool()> sharing);

    // Checks every advertised back-end; a call during a run makes it check once more.
    QCoro::Task<void> run();
    bool isProbing() const { return m_probing; }
    QList<DesktopServiceStatus> services() const { return m_services; }
    bool builtinModelAvailable() const { return m_builtinModelAvailable; }
    bool builtinBinaryAvailable() const { return m_builtinBinaryAvailable; }

    QMap<QString, bool> reachableMap() const;
    QList<DesktopServiceStatus>
    buildServiceList(const std::optional<QMap<QString, DesktopServiceState>> &results) const;

    // Notes the runtime's and the downloaded models' state once loaded.
    void remember();
    // Draws the list again when the runtime started, stopped or began loading.
    void onRuntimeChanged();
    // True when the set of ready models changed since the last call.
    bool takeModelsChange();

    void setPortCheck(PortCheck check) { m_portCheck = std::move(check); }
    // A connect test of the address: true when a TCP connection is made within 900 ms.
    static QCoro::Task<bool> isPortOpen(QString host, int port, QObject *owner = nullptr);
    // Whether a speech server answers at the address: its health route
    // ("/tts/health") says {"status": "ok"} with 200 within 2 s. Another
    // program that merely listens on the port is none.
    static constexpr int kSpeechHealthMs = 2000;
    static QCoro::Task<bool> answersAsSpeechServer(QString host, int port, QObject *owner = nullptr);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _probeOnce();
    QCoro::Task<void> _checkBuiltin();
    QCoro::Task<void> _checkPort(QString key, QString host, int port);
    QCoro::Task<void> _checkKokoro();
    QCoro::Task<void> _checkSpeechServer(QString host, int port);
    QString _readySignature() const;

    DesktopHostBackends &m_backends;
    DesktopRuntimeManager &m_runtime;
    LocalModelDownloadService &m_models;
    DesktopKokoroServer &m_kokoro;
    std::function<bool()> m_sharing;
    PortCheck m_portCheck;

    QList<DesktopServiceStatus> m_services;
    bool m_probing = false;
    bool m_probeAgain = false;
    std::optional<QMap<QString, DesktopServiceState>> m_lastResults;
    QMap<QString, DesktopServiceState> m_pendingResults;
    bool m_builtinModelAvailable = false;
    bool m_builtinBinaryAvailable = false;
    // A voice pack was ready at the last probe: the speech server can start.
    bool m_speechPackAvailable = false;
    bool m_lastRuntimeRunning = false;
    bool m_lastRuntimeLoading = false;
    QString m_modelSignature;
};
