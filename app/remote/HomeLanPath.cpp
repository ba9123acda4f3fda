/*
 * Finds out whether a paired host answers directly on the local network and, while it does, maps
 * relay requests to that endpoint. configure() stores the candidates, token and certificate pin;
 * probe() then tries all candidates at once and makes the first that answers active. Timers,
 * network changes and reported failures lead to new probes, and without an active endpoint
 * requests keep to the relay. A generation number, raised whenever the configuration or network
 * changes, lets a probe notice that its result is out of date.
 */
#include "remote/HomeLanPath.h"

#include "remote/RemoteConnectionInfo.h"
#include "services/network/NetworkStatusService.h"
#include "utils/CertificateFingerprint.h"
#include "utils/JsonInput.h"
#include "utils/LanAddress.h"
#include "utils/NextSignal.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>
#include <QSslConfiguration>

#include <memory>

namespace
{

QString lanHostPort(const QUrl &url)
{
    return url.host() + QLatin1Char(':') + QString::number(url.port());
}

// Runs one endpoint's probe and reports it to the pass.
QCoro::Task<void> runLanProbe(QUrl endpoint, QString token, QString fingerprint, QPointer<LanProbePass> pass)
{
    const bool ok = co_await HomeLanPath::probeLanEndpoint(endpoint, token, fingerprint);
    // The pass is deleted once it has a winner, so slower probes find the guard null and report
    // nothing.
    if (pass) pass->report(endpoint, ok);
}

} // namespace

// The first success ends the pass; otherwise the last failure does. With three candidates
// reporting failure, success, failure, done() is emitted at the second, and the third only lowers
// the count.
void LanProbePass::report(const QUrl &endpoint, bool ok)
{
    --m_remaining;
    if (m_done) return;
    if (ok) m_winner = endpoint;
    if (ok || m_remaining <= 0) {
        m_done = true;
        Q_EMIT done();
    }
}

HomeLanPath::HomeLanPath()
{
    m_recheck.setSingleShot(false);
    m_pending.setSingleShot(true);
    connect(&m_recheck, &QTimer::timeout, this, [this] {
        // The repeating check only looks for a direct path while there is none. An active one is
        // dropped by reportLanFailure, a network change or a later probe.
        if (!m_activeEndpoint) probe();
    });
    connect(&m_pending, &QTimer::timeout, this, [this] { probe(); });
    connect(&NetworkStatusService::instance(), &NetworkStatusService::snapshotChanged, this,
            [this] { onNetworkChanged(); });
}

HomeLanPath &HomeLanPath::instance()
{
    // Allocated once and not deleted, so it outlives static objects that may still use it at exit.
    static HomeLanPath *path = new HomeLanPath();
    return *path;
}

HomeLanPath *HomeLanPath::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine could take ownership of the singleton and delete it while C++
    // still uses it.
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void HomeLanPath::configure(bool enabled, const std::optional<QString> &fingerprint, const QStringList &lanUrls,
                            const std::optional<QString> &relayUrl, const std::optional<QString> &token,
                            std::function<bool()> stillActive, std::function<void()> refreshEndpoints)
{
    // Empty callbacks leave the earlier ones in place, which is why disable() can omit them.
    if (stillActive) m_stillActive = std::move(stillActive);
    if (refreshEndpoints) m_refreshEndpoints = std::move(refreshEndpoints);

    QList<QUrl> candidates;
    for (const QString &text : lanUrls) {
        const std::optional<QString> endpoint = readPairingLanEndpoint(text);
        if (!endpoint) continue;
        const QUrl url(*endpoint);
        // Entries that read as the same endpoint are kept once, so a host is not probed twice in
        // one pass.
        if (!candidates.contains(url)) candidates.append(url);
    }
    const std::optional<QString> pin = normalizeFingerprint(fingerprint);
    std::optional<QString> relay;
    if (relayUrl) {
        QString trimmed = relayUrl->trimmed();
        // Trailing slashes are cut so that "host/a//" and "host/a" count as the same relay in the
        // comparison below.
        while (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        if (!trimmed.isEmpty()) relay = trimmed;
    }
    std::optional<QString> key;
    if (token && !token->trimmed().isEmpty()) key = token->trimmed();

    // The direct path needs all five: the switch, a relay, a token, a candidate and a valid pin.
    // If one is missing the whole feature is off.
    const bool effective = enabled && relay && key && !candidates.isEmpty() && pin;
    if (!effective) candidates.clear();
    // Repeating the same configuration changes nothing, so a working direct path is not dropped
    // and probed again.
    if (effective == m_enabled && relay == m_relayUrl && key == m_token && pin == m_fingerprint &&
        candidates == m_candidates)
        return;
    m_enabled = effective;
    m_relayUrl = relay;
    m_token = key;
    m_fingerprint = pin;
    m_candidates = candidates;
    // Raised before the new probe so that a pass still running for the old configuration has its
    // result ignored.
    ++m_configGeneration;
    _setActive(std::nullopt);
    if (m_enabled) {
        _installOverrides();
        m_recheck.start(m_recheckMs);
        Q_EMIT changed();
        probe();
    } else {
        m_recheck.stop();
        m_pending.stop();
        Q_EMIT changed();
    }
}

void HomeLanPath::disable()
{
    configure(false, std::nullopt, {}, std::nullopt, std::nullopt);
}

void HomeLanPath::_installOverrides()
{
    if (m_installed) return;
    m_installed = true;
    LanRoute::install(this);
}

bool HomeLanPath::hasCandidates() const
{
    return m_enabled && !m_candidates.isEmpty() && m_fingerprint.has_value();
}

QString HomeLanPath::pathLabel() const
{
    return m_activeEndpoint ? QStringLiteral("Connected directly over Wi‑Fi")
                            : QStringLiteral("Connected through the relay");
}

// The generation counts real changes only; setting the same endpoint again leaves it alone.
void HomeLanPath::_setActive(const std::optional<QUrl> &endpoint)
{
    if (endpoint == m_activeEndpoint) return;
    m_activeEndpoint = endpoint;
    ++m_activeGeneration;
}

QCoro::Task<void> HomeLanPath::probe()
{
    if (m_stillActive && !m_stillActive()) {
        disable();
        co_return;
    }
    if (!hasCandidates()) co_return;
    // One pass runs at a time. Any number of requests during it lead to a single further pass when
    // it ends.
    if (m_probeRunning) {
        m_probeAgain = true;
        co_return;
    }
    m_probeRunning = true;
    ++m_probePasses;
    m_lastProbeStart = QDateTime::currentDateTimeUtc();
    Q_EMIT changed();
    // Copied before the await, because configure() may replace these members while the probes run.
    const quint64 generation = m_configGeneration;
    const QString token = m_token.value_or(QString());
    const QString fingerprint = m_fingerprint.value_or(QString());
    const QList<QUrl> candidates = m_candidates;

    auto pass = std::make_unique<LanProbePass>(int(candidates.size()));
    QPointer<LanProbePass> passGuard(pass.get());
    for (const QUrl &endpoint : candidates)
        runLanProbe(endpoint, token, fingerprint, passGuard);
    // The probes start running inside the loop above. If they have already finished, done() has
    // been emitted and waiting for it would not end.
    if (!pass->isDone()) co_await NextSignal(pass.get(), &LanProbePass::done);
    const std::optional<QUrl> result = pass->winner();
    // Deleted later rather than here, since this code may be running inside the pass's own done()
    // signal.
    pass.release()->deleteLater();

    m_probeRunning = false;
    // A result from before a configuration or network change is dropped; the signals below are
    // still emitted.
    if (generation == m_configGeneration) {
        if (hasCandidates() && result != m_activeEndpoint) {
            if (result)
                qInfo().noquote() << QStringLiteral("📶 Zudu: direct Wi‑Fi to ") + lanHostPort(*result);
            else
                qInfo().noquote() << QStringLiteral("📶 Zudu: direct Wi‑Fi unavailable — using the relay");
            _setActive(result);
        }
        if (hasCandidates()) {
            if (result)
                m_lanWorked = true;
            else
                _maybeRefreshEndpoints();
        }
    }
    Q_EMIT changed();
    Q_EMIT probeFinished();
    if (m_probeAgain) {
        // Cleared before the call, otherwise the follow-up pass would request yet another one.
        m_probeAgain = false;
        probe();
    }
}

void HomeLanPath::_maybeRefreshEndpoints()
{
    // New endpoints are asked for only if a direct path has worked before, and not more often than
    // kRefreshSpacingMs allows.
    if (!m_refreshEndpoints || !m_lanWorked) return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastRefresh && m_lastRefresh->msecsTo(now) < kRefreshSpacingMs) return;
    m_lastRefresh = now;
    m_refreshEndpoints();
}

// Each call restarts the delay, so a burst of network changes ends in one probe after the last of
// them.
void HomeLanPath::_schedulePending(int ms)
{
    m_pending.stop();
    m_pending.start(ms);
}

void HomeLanPath::onNetworkChanged()
{
    if (!hasCandidates()) return;
    // A probe begun on the previous network must not set the endpoint for this one.
    ++m_configGeneration;
    if (m_activeEndpoint) {
        _setActive(std::nullopt);
        Q_EMIT changed();
    }
    _schedulePending(m_networkChangeDelayMs);
}

void HomeLanPath::onResumed()
{
    // Coming back soon after a probe started does not start another.
    if (m_lastProbeStart && m_lastProbeStart->msecsTo(QDateTime::currentDateTimeUtc()) < kResumeQuietMs) return;
    probe();
}

void HomeLanPath::reportLanFailure(const QUrl &origin)
{
    if (!m_activeEndpoint) return;
    // A late failure from an endpoint used earlier must not take down the one active now.
    if (origin.host() != m_activeEndpoint->host() || origin.port() != m_activeEndpoint->port()) return;
    qInfo().noquote() << QStringLiteral("📶 Zudu: direct Wi‑Fi failed — falling back to the relay");
    _setActive(std::nullopt);
    Q_EMIT changed();
    _schedulePending(m_failureDelayMs);
}

std::optional<QUrl> HomeLanPath::lanUriFor(const QUrl &request) const
{
    if (!m_activeEndpoint || !m_enabled) return std::nullopt;
    return lanUriForRelayRequest(request, m_relayUrl, *m_activeEndpoint);
}

// Answers for every candidate, not just the active one, because a candidate is probed before it
// becomes active.
std::optional<QString> HomeLanPath::pinFor(const QString &host, int port) const
{
    if (!m_enabled || !m_fingerprint) return std::nullopt;
    for (const QUrl &url : m_candidates)
        if (url.host() == host && url.port() == port) return m_fingerprint;
    return std::nullopt;
}

bool HomeLanPath::acceptsCertificate(const QByteArray &der, const QString &host, int port) const
{
    return acceptsCertificateFor(der, host, port, std::nullopt);
}

bool HomeLanPath::acceptsCertificateFor(const QByteArray &der, const QString &host, int port,
                                        const std::optional<QUrl> &expected) const
{
    // The caller may name the endpoint it is connecting to; otherwise the active one is meant.
    // Host and port must match it and also belong to a current candidate before the pin is
    // compared.
    const std::optional<QUrl> endpoint = expected ? expected : m_activeEndpoint;
    if (!endpoint || !m_fingerprint) return false;
    if (endpoint->host() != host || endpoint->port() != port) return false;
    bool candidate = false;
    for (const QUrl &url : m_candidates)
        candidate = candidate || (url.host() == host && url.port() == port);
    if (!candidate) return false;
    return certificateMatchesPin(der, *m_fingerprint);
}

QCoro::Task<bool> HomeLanPath::probeLanEndpoint(QUrl endpoint, QString token, QString fingerprint, int timeoutMs)
{
    auto *network = new QNetworkAccessManager();
    // The request must reach the host directly; through a proxy, success would say nothing about
    // the local path.
    network->setProxy(QNetworkProxy::NoProxy);
    QUrl url = endpoint;
    url.setPath(QStringLiteral("/parvel/host-status"));
    QNetworkRequest request(url);
    request.setRawHeader("X-Parvel-Token", token.toUtf8());
    request.setRawHeader("X-Parvel-Backend", "parvelDesktop");
    request.setRawHeader("accept", "application/json");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect is not followed, so it ends with a status other than 200 and the probe fails.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    const QString host = endpoint.host();
    const int port = endpoint.port();
    // Only the pinned certificate, presented for exactly this endpoint.
    auto matches = [reply, host, port, fingerprint] {
        const QUrl peer = reply->url();
        return peer.host() == host && peer.port() == port &&
               certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), fingerprint);
    };
    bool refused = false;
    // A self-signed certificate raises errors here; they are ignored only if it is the pinned one.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, matches](const QList<QSslError> &errors) {
        if (matches()) reply->ignoreSslErrors(errors);
    });
    // A certificate the system accepts raises no errors, so the pin is checked here as well, after
    // the handshake and before the request is sent.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply, matches, &refused] {
        if (!matches()) {
            refused = true;
            reply->abort();
        }
    });
    if (!reply->isFinished()) {
        co_await NextSignal(reply, &QNetworkReply::finished, timeoutMs);
    }
    bool ok = false;
    // A timeout leaves the reply unfinished, which counts as failure.
    if (reply->isFinished() && !refused && reply->error() == QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        const nlohmann::ordered_json body = JsonInput::parse(reply->readAll().toStdString(), false);
        // Only a JSON object whose "ok" is the boolean true counts; the string "true" or the
        // number 1 does not.
        ok = body.is_object() && body.contains("ok") && body["ok"].is_boolean() && body["ok"].get<bool>();
    }
    // Must come before abort() and the return: the handlers refer to the local refused flag, which
    // ends with this coroutine.
    reply->disconnect();
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
    network->deleteLater();
    co_return ok;
}

void HomeLanPath::setTimingsForTesting(int recheckMs, int networkChangeDelayMs, int failureDelayMs)
{
    // A new recheck interval applies the next time configure() starts the timer; the two delays
    // apply from their next use.
    m_recheckMs = recheckMs;
    m_networkChangeDelayMs = networkChangeDelayMs;
    m_failureDelayMs = failureDelayMs;
}

void HomeLanPath::resetForTesting()
{
    // Runs first, so the timers are stopped and the active endpoint is dropped before the rest is
    // reset. The route override stays installed.
    disable();
    m_stillActive = {};
    m_refreshEndpoints = {};
    m_lanWorked = false;
    m_lastRefresh.reset();
    m_lastProbeStart.reset();
    m_probeAgain = false;
    m_probePasses = 0;
    m_recheckMs = kRecheckMs;
    m_networkChangeDelayMs = kNetworkChangeDelayMs;
    m_failureDelayMs = kFailureDelayMs;
}
