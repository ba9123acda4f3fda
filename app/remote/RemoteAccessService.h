#pragma once

#include "models/HttpHeaders.h"
#include "remote/RemoteConnectionInfo.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ServerHttpClient;

// One connection test's outcome, as the status stream carries it.
struct RemoteConnectionStatus {
    bool connected = false;
};

// The client side of a home host: reads pairing codes and links, tests the
// connection, reads the host status, measures the latency, runs the periodic
// health check and hands the LAN data to the direct path. Owned by the
// settings owner; every request goes through the process's LAN-aware clients,
// so whether it took the LAN or the relay is not known here.
class RemoteAccessService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTestTimeoutMs = 15000;
    static constexpr int kLatencyTimeoutMs = 10000;
    static constexpr int kHealthIntervalMs = 30000;

    explicit RemoteAccessService(QObject *parent = nullptr);
    ~RemoteAccessService() override;

    // A JSON payload, else a pairing link; nothing when neither reads.
    static std::optional<RemoteConnectionInfo> parseQrCode(const QString &text);

    // The certificate pin of a pairing whose address is one of its own LAN
    // endpoints (a host paired without a relay): its requests accept only
    // the certificate with the pairing's fingerprint.
    struct LanPin {
        QString host;
        int port = 0;
        QString fingerprint;
    };
    static std::optional<LanPin> lanPinOf(const RemoteConnectionInfo &info);

    // `pin`: the pairing's, for the requests made before it is stored.
    QCoro::Task<bool> testConnection(QString url, QString token, QString backendKind,
                                     std::optional<LanPin> pin = std::nullopt);
    // The info's own pin applies.
    QCoro::Task<RemoteConnectionInfo> enrichFromHostStatus(RemoteConnectionInfo info);
    QCoro::Task<std::optional<qint64>> measureLatency(QString url, QString token, QString backendKind,
                                                      std::optional<LanPin> pin = std::nullopt);

    void startHealthCheck(const QString &url, const QString &token, const QString &backendKind);
    void stopHealthCheck();
    bool isHealthCheckRunning() const { return m_health.isActive(); }

    // Hands the LAN configuration to the process's direct path unchanged.
    void configureLan(bool enabled, const std::optional<QString> &fingerprint, const QStringList &lanUrls,
                      const std::optional<QString> &relayUrl, const std::optional<QString> &token,
                      std::function<bool()> stillActive, std::function<void()> refreshEndpoints);
    void reprobeLan();

    bool isConnected() const { return m_isConnected; }
    std::optional<QString> lastError() const { return m_lastError; }

    // For other subsystems that talk to the paired host (home sync): the
    // active relay base URL and token (none while remote access is off), the
    // headers every request to it carries, and a client that takes the LAN
    // path when one is active (with the pinned certificate) and the relay
    // otherwise.
    struct ActiveHost {
        QString baseUrl;
        QString token;
    };
    std::optional<ActiveHost> activeHost() const { return m_activeHost; }
    void setActiveHost(std::optional<ActiveHost> host);
    static HttpHeaders hostHeaders(const QString &token, const QString &backendKind);
    static std::shared_ptr<ServerHttpClient> httpClient(int connectTimeoutMs = 0);
    // "lan" while requests go straight to the host, else "relay".
    static QString activePath();

    // Tests: a shorter health interval.
    void setHealthIntervalForTesting(int ms) { m_healthIntervalMs = ms; }

Q_SIGNALS:
    // The status stream: one event per connection test.
    void status(RemoteConnectionStatus status);
    void activeHostChanged();

private:
    QTimer m_health;
    int m_healthIntervalMs = kHealthIntervalMs;
    QString m_healthUrl;
    QString m_healthToken;
    QString m_healthKind;
    bool m_isConnected = false;
    std::optional<QString> m_lastError;
    std::optional<ActiveHost> m_activeHost;
};

Q_DECLARE_METATYPE(RemoteConnectionStatus)
