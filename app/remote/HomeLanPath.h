#pragma once

#include "services/http/LanRoute.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QJSEngine;
class QQmlEngine;

// One probe pass over every candidate at once: the first endpoint that
// answers wins; the pass is done then, or when all have failed.
class LanProbePass : public QObject
{
    Q_OBJECT
public:
    explicit LanProbePass(int remaining) : m_remaining(remaining) {}
    void report(const QUrl &endpoint, bool ok);
    std::optional<QUrl> winner() const { return m_winner; }
    bool isDone() const { return m_done; }

Q_SIGNALS:
    void done();

private:
    int m_remaining = 0;
    std::optional<QUrl> m_winner;
    bool m_done = false;
};

// The direct path to the paired home host on this network: the host's LAN
// endpoints and pinned certificate fingerprint, a probe that finds the one
// that answers, and the endpoint in use. Installed as the process's LanRoute
// on the first usable configuration, after which every ServerHttpClient sends
// requests under the relay URL there while an endpoint is active.
class HomeLanPath : public QObject, public LanRoute
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    Q_PROPERTY(bool probeRunning READ isProbeRunning NOTIFY changed)
    Q_PROPERTY(QString pathLabel READ pathLabel NOTIFY changed)
public:
    static HomeLanPath &instance();
    static HomeLanPath *create(QQmlEngine *, QJSEngine *);

    static constexpr int kProbeTimeoutMs = 1500;
    static constexpr int kRecheckMs = 180000;
    static constexpr int kNetworkChangeDelayMs = 1000;
    static constexpr int kFailureDelayMs = 20000;
    static constexpr qint64 kRefreshSpacingMs = 60000;
    static constexpr qint64 kResumeQuietMs = 5000;

    // Callbacks not given keep their previous values.
    void configure(bool enabled, const std::optional<QString> &fingerprint, const QStringList &lanUrls,
                   const std::optional<QString> &relayUrl, const std::optional<QString> &token,
                   std::function<bool()> stillActive = {}, std::function<void()> refreshEndpoints = {});
    void disable();
    QCoro::Task<void> probe();
    void onNetworkChanged();
    void onResumed();

    // LanRoute
    std::optional<QUrl> lanUriFor(const QUrl &request) const override;
    bool acceptsCertificate(const QByteArray &der, const QString &host, int port) const override;
    void reportLanFailure(const QUrl &origin) override;
    quint64 activeGeneration() const override { return m_activeGeneration; }
    std::optional<QString> pinFor(const QString &host, int port) const override;

    bool acceptsCertificateFor(const QByteArray &der, const QString &host, int port,
                               const std::optional<QUrl> &expected) const;
    bool hasCandidates() const;
    bool isEnabled() const { return m_enabled; }
    bool isActive() const { return m_activeEndpoint.has_value(); }
    bool isProbeRunning() const { return m_probeRunning; }
    std::optional<QUrl> activeEndpoint() const { return m_activeEndpoint; }
    QList<QUrl> candidates() const { return m_candidates; }
    QString pathLabel() const;
    bool lanWorked() const { return m_lanWorked; }

    // One endpoint: GET /parvel/host-status over TLS with the pinned
    // certificate, true only for 200 with {"ok": true}. Never redirected.
    static QCoro::Task<bool> probeLanEndpoint(QUrl endpoint, QString token, QString fingerprint,
                                              int timeoutMs = kProbeTimeoutMs);

    // Tests: shorter timers, and a fresh state.
    void setTimingsForTesting(int recheckMs, int networkChangeDelayMs, int failureDelayMs);
    void resetForTesting();
    int probePasses() const { return m_probePasses; }

Q_SIGNALS:
    void changed();
    // A probe pass has ended (tests and screens wait for it).
    void probeFinished();

private:
    HomeLanPath();
    void _setActive(const std::optional<QUrl> &endpoint);
    void _maybeRefreshEndpoints();
    void _schedulePending(int ms);
    void _installOverrides();

    bool m_enabled = false;
    std::optional<QString> m_relayUrl;
    std::optional<QString> m_token;
    std::optional<QString> m_fingerprint;
    QList<QUrl> m_candidates;
    std::optional<QUrl> m_activeEndpoint;
    bool m_probeRunning = false;
    bool m_probeAgain = false;
    quint64 m_activeGeneration = 0;
    quint64 m_configGeneration = 0;
    std::optional<QDateTime> m_lastProbeStart;
    std::optional<QDateTime> m_lastRefresh;
    bool m_lanWorked = false;
    bool m_installed = false;
    std::function<bool()> m_stillActive;
    std::function<void()> m_refreshEndpoints;
    QTimer m_recheck;
    QTimer m_pending;
    int m_recheckMs = kRecheckMs;
    int m_networkChangeDelayMs = kNetworkChangeDelayMs;
    int m_failureDelayMs = kFailureDelayMs;
    int m_probePasses = 0;
};
