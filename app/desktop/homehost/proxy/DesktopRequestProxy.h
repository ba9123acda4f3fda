#pragma once

#include "desktop/homehost/proxy/DesktopProxyTarget.h"
#include "desktop/homehost/proxy/DesktopRelayBackends.h"
#include "desktop/homehost/proxy/HostChannel.h"
#include "desktop/homehost/proxy/HostRequest.h"
#include "desktop/homehost/proxy/UpstreamExchange.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DesktopRuntimeManager;
class HomeSyncService;
class HostResponseSink;
class LoadingKeepAlive;
class QNetworkAccessManager;

// The one pipeline behind the home host's transports (LAN server, relay, USB):
// takes a phone's request, decides who answers it (home sync, the proxy
// itself, or one of the shared HTTP back-ends), forwards it over plain HTTP on
// 127.0.0.1 or to the configured image servers, and streams the answer to the
// transport's sink. Keeps the open requests so transports can cancel, pause
// and resume them, and tells the runtime manager while a phone uses the
// built-in model. Everything runs on the event loop; one coroutine per request.
class DesktopRequestProxy : public QObject
{
    Q_OBJECT
public:
    using Send = std::function<void(const nlohmann::ordered_json &)>;
    // A binary piece's frame, for a transport that writes it itself.
    using SendBytes = std::function<void(const QByteArray &)>;
    using Headers = QList<std::pair<QString, QString>>;
    using Sink = std::shared_ptr<HostResponseSink>;

    static DesktopRequestProxy &instance();
    // A proxy over this runtime manager (its busy test installed there) and this
    // sync service (the process-wide one when none).
    explicit DesktopRequestProxy(DesktopRuntimeManager &runtime, HomeSyncService *sync = nullptr,
                                 QObject *parent = nullptr);
    ~DesktopRequestProxy() override;

    // Answers one request, its answer written to `sink`.
    QCoro::Task<void> handleRequest(HostRequestMessage message, DesktopRelayBackends backends, Sink sink,
                                    HostChannel channel);
    // The same for a phone's request message (the relay's and the cable's),
    // answered with frames; with `sendBytes`, binary pieces of a forwarded
    // answer go there instead of as Base64 "response-chunk" frames.
    QCoro::Task<void> handleRelayStyleRequest(nlohmann::ordered_json msg, DesktopRelayBackends backends, Send send,
                                              HostChannel channel = HostChannel::relay(), SendBytes sendBytes = {});
    void cancel(const QString &id, const HostChannel &channel = HostChannel::relay());
    void pause(const QString &id, const HostChannel &channel = HostChannel::relay());
    void resume(const QString &id, const HostChannel &channel = HostChannel::relay());
    void cancelAll(const HostChannel &channel = HostChannel::relay());
    bool isBusy() const;
    int openRequestCount() const { return int(m_open.size()); }

    // The session token that relay requests must carry (installed by the host service).
    void setTokenProvider(std::function<QString()> provider) { m_tokenProvider = std::move(provider); }
    // Whether `token` is that token (compared in constant time).
    bool acceptsSessionToken(const QString &token) const;
    // This computer's own speech server while it runs: requests forwarded to
    // it (on 127.0.0.1 at its port) carry its run token instead of the phone's.
    struct LocalSpeechServer {
        int port = 0;
        QString token;
    };
    void setLocalSpeechServer(std::function<std::optional<LocalSpeechServer>()> provider)
    {
        m_localSpeechServer = std::move(provider);
    }

    // Tests: shorter time-outs and keep-alive timing.
    void setTimeoutsForTesting(int connectMs, int firstByteMs, int idleMs);
    void setKeepAliveTimingForTesting(int delayMs, int intervalMs);
    void setErrorBodyIdleForTesting(int ms) { m_errorBodyIdleMs = ms; }
    // Tests: where a fixed local back-end ("lmStudio", "ollama", "omlx", "jan",
    // "unsloth") listens; a port of 0 restores the standard one.
    static void setBackendPortForTesting(const QString &kind, int port);
    // Where that back-end listens: the standard port unless a test moved it.
    static int localBackendPort(const QString &kind, int standard);

    // Route decisions and texts, shared with the transports.
    // The path with its "." and ".." segments resolved (the query kept).
    static QString normalizedRequestPath(const QString &path);
    static QString pathOnlyOf(const QString &path);
    static bool isSyncPath(const QString &path);
    static bool isHostStatusPath(const QString &path);
    static std::optional<DesktopProxyTarget> resolveTarget(const QString &path, const Headers &headers,
                                                           const DesktopRelayBackends &backends);
    static bool isStreamingChatRequest(const QString &method, const QString &path, const QByteArray &body);
    static QString sseErrorMessage(int status, const QString &body);
    static QString sseErrorEvent(const QString &message, const QString &upstreamBody = {});
    static QStringList advertisedBackendNames(const DesktopRelayBackends &backends);
    static nlohmann::ordered_json hostStatusPayload(const DesktopRelayBackends &backends, bool runtimeRunning);
    static QString _friendlyBackendError(const QString &kind, const UpstreamFailure &failure);
    static QString _humanDuration(std::optional<int> seconds);
    // An answer the proxy has whole (home sync's) goes out in pieces of about
    // this many characters, each only while the transport keeps up.
    static constexpr qsizetype kAnswerPieceChars = 128 * 1024;

    // The built-in back-end's own routes.
    static QString rewriteSidecarPath(const QString &path);
    static bool isPairingProbePath(const QString &path);
    static bool needsLmStudioModelsTransform(const QString &path);
    static std::optional<QString> requestedModelOf(const QByteArray &body);
    static std::optional<QString> matchDownloadedModel(const std::optional<QString> &requested,
                                                       const QStringList &downloaded);
    static std::optional<QString> modelSwitchTarget(const QStringList &downloaded,
                                                    const std::optional<QString> &currentModel, bool busy,
                                                    const std::optional<QString> &requested);
    static nlohmann::ordered_json syntheticProbeBody(const QString &path, const std::optional<QString> &model,
                                                     const QStringList &downloaded);
    static nlohmann::ordered_json mergeDownloadedModels(const nlohmann::ordered_json &list,
                                                        const QStringList &downloaded);
    static nlohmann::ordered_json openaiModelsToLmStudioV1(const nlohmann::ordered_json &list,
                                                           std::optional<bool> visionFromProps = std::nullopt);

Q_SIGNALS:
    // A request was resumed or cancelled.
    void flowChanged();

private:
    struct _Inflight {
        std::unique_ptr<QNetworkAccessManager> client;
        // The upstream server as "host:port", for handing the client on.
        QString origin;
        QPointer<UpstreamExchange> exchange;
        bool paused = false;
        LoadingKeepAlive *keepAlive = nullptr;
        bool isBuiltin = false;
        bool active = false;
        ~_Inflight();
    };
    using Entry = std::shared_ptr<_Inflight>;

    static QString _key(const HostChannel &channel, const QString &id)
    {
        return channel.name() + QLatin1Char(':') + id;
    }
    QCoro::Task<void> _handle(HostRequestMessage message, DesktopRelayBackends backends, Sink sink,
                              HostChannel channel);
    QCoro::Task<void> _forward(HostRequestMessage message, DesktopProxyTarget target, QString upstreamPath, Sink sink,
                               QString key, Entry entry);
    // The built-in back-end's step: true when it answered the request itself.
    QCoro::Task<bool> _builtinStep(const HostRequestMessage &message, QString routePath, Sink sink, QString key,
                                   Entry entry);
    QCoro::Task<void> _answerModelList(QString routePath, QNetworkReply *reply, UpstreamExchange *exchange,
                                       Headers headers, Sink sink, QStringList downloaded, QString key);
    QCoro::Task<QStringList> _downloadedModels();
    QCoro::Task<std::optional<bool>> _visionOfRunningModel(QNetworkAccessManager *client);
    QCoro::Task<QByteArray> _readWhole(UpstreamExchange *exchange, int idleMs, qsizetype limit);
    QCoro::Task<void> _sendWhole(int status, QString text, Sink sink, QString key);
    void _sendJson(HostResponseSink &sink, int status, const nlohmann::ordered_json &body);
    void _cleanup(const QString &key, const Entry &entry);
    // Upstream clients: one with no request open is kept with its connections
    // for the next request to the same server (a new client costs a thread and
    // a connection), a few at most and not for long.
    std::unique_ptr<QNetworkAccessManager> _takeClient(const QString &origin);
    void _keepClient(const QString &origin, std::unique_ptr<QNetworkAccessManager> client);
    void _dropIdleClients();
    void _startRuntimeInBackground();

    struct _IdleClient {
        QString origin;
        std::unique_ptr<QNetworkAccessManager> client;
    };
    static constexpr std::size_t kIdleClientsKept = 4;
    static constexpr int kIdleClientLifeMs = 30000;

    DesktopRuntimeManager &m_runtime;
    std::vector<_IdleClient> m_idleClients;
    QTimer m_idleClientExpiry;
    HomeSyncService *m_sync = nullptr;
    QHash<QString, Entry> m_open;
    QSet<QString> m_cancelled;
    std::function<QString()> m_tokenProvider;
    std::function<std::optional<LocalSpeechServer>()> m_localSpeechServer;
    int m_connectTimeoutMs = 30000;
    int m_firstByteTimeoutMs = 600000;
    int m_idleTimeoutMs = 600000;
    int m_keepAliveDelayMs = 5000;
    int m_keepAliveIntervalMs = 15000;
    int m_errorBodyIdleMs = 30000;
};
