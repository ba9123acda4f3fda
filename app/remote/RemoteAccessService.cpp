/*
 * Talks to a paired host over HTTP: reads pairing text, tests and times the connection, and merges
 * the host's status report into the pairing data. Its requests go through remoteGet, with the
 * token and backend kind in the headers and, where given, a pinned LAN certificate. testConnection
 * keeps its outcome in m_isConnected and m_lastError and emits status; the health timer repeats it
 * with the stored arguments. enrichFromHostStatus and measureLatency touch no members after their
 * wait and only return results.
 */
#include "remote/RemoteAccessService.h"

#include "remote/HomeLanPath.h"
#include "remote/RemoteRelayHttp.h"
#include "services/http/ServerHttpClient.h"
#include "utils/CertificateFingerprint.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

namespace
{

// Parameters are taken by value because the coroutine suspends: references to a caller's
// temporaries could dangle by the time it resumes. The client lives in the coroutine frame until
// the response is there. timeoutMs limits both the connect and the fetch.
QCoro::Task<HttpResponse> remoteGet(QByteArray verb, QString url, HttpHeaders headers, int timeoutMs,
                                    std::optional<RemoteAccessService::LanPin> pin = std::nullopt)
{
    // A client of its own per request: a test is never queued behind a stream.
    auto client = RemoteAccessService::httpClient(timeoutMs);
    if (pin) client->pinCertificate(pin->host, pin->port, pin->fingerprint);
    const HttpResponse response = co_await client->fetch(verb, QUrl(url), headers, {}, timeoutMs);
    co_return response;
}

QString remoteFailureText(const HttpResponse &response)
{
    return RemoteRelayHttp::friendlyConnectionError(response.errorString, response.timedOut);
}

} // namespace

RemoteAccessService::RemoteAccessService(QObject *parent) : QObject(parent)
{
    // Lets the status signal's argument travel through queued connections.
    qRegisterMetaType<RemoteConnectionStatus>();
    m_health.setSingleShot(false);
    // The returned task is dropped; listeners learn the result from status. The arguments are read
    // at each tick.
    connect(&m_health, &QTimer::timeout, this, [this] { testConnection(m_healthUrl, m_healthToken, m_healthKind); });
}

RemoteAccessService::~RemoteAccessService() = default;

// Tries the text as a JSON object first and as a relay link second. Text that is valid JSON but no
// object, such as a bare number, also goes on to the link parser.
std::optional<RemoteConnectionInfo> RemoteAccessService::parseQrCode(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        try {
            return RemoteConnectionInfo::fromJson(document.object().toVariantMap());
        } catch (const std::exception &) {
            // A payload without token or URL: try it as a link.
        }
    }
    return RemoteRelayHttp::parseRelayUrl(trimmed);
}

HttpHeaders RemoteAccessService::hostHeaders(const QString &token, const QString &backendKind)
{
    return HttpHeaders{{QStringLiteral("X-Parvel-Token"), token}, {QStringLiteral("X-Parvel-Backend"), backendKind}};
}

std::shared_ptr<ServerHttpClient> RemoteAccessService::httpClient(int connectTimeoutMs)
{
    return std::make_shared<ServerHttpClient>(connectTimeoutMs);
}

QString RemoteAccessService::activePath()
{
    return HomeLanPath::instance().isActive() ? QStringLiteral("lan") : QStringLiteral("relay");
}

void RemoteAccessService::setActiveHost(std::optional<ActiveHost> host)
{
    // Compared before the move below overwrites the old value. Only baseUrl and token count as a
    // change; a host that differs elsewhere is stored without a signal. Two empty values are the
    // same.
    const bool same = host.has_value() == m_activeHost.has_value() &&
                      (!host || (host->baseUrl == m_activeHost->baseUrl && host->token == m_activeHost->token));
    m_activeHost = std::move(host);
    if (!same) Q_EMIT activeHostChanged();
}

// Gives a pin only when info.url is itself one of the host's listed LAN endpoints and uses https.
// A relay URL matches none of them and gets no pin, as does a fingerprint that cannot be
// normalized.
std::optional<RemoteAccessService::LanPin> RemoteAccessService::lanPinOf(const RemoteConnectionInfo &info)
{
    if (!info.lanFingerprint || !info.lanUrls) return std::nullopt;
    const std::optional<QString> fingerprint = normalizeFingerprint(*info.lanFingerprint);
    if (!fingerprint) return std::nullopt;
    const QUrl url(info.url);
    if (url.scheme() != QLatin1String("https")) return std::nullopt;
    for (const QString &endpoint : *info.lanUrls) {
        const QUrl lan(endpoint);
        // A URL without a port counts as 443, so it matches an entry that spells out :443. The
        // entry's own port has no such default: without one it reads as -1 and does not match.
        if (lan.host() == url.host() && lan.port() == url.port(443))
            return LanPin{lan.host(), lan.port(), *fingerprint};
    }
    return std::nullopt;
}

QCoro::Task<bool> RemoteAccessService::testConnection(QString url, QString token, QString backendKind,
                                                      std::optional<LanPin> pin)
{
    QPointer<RemoteAccessService> self(this);
    HttpHeaders headers = hostHeaders(token, backendKind);
    headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const HttpResponse response = co_await remoteGet("GET", url + RemoteRelayHttp::probePathForBackend(backendKind),
                                                     headers, kTestTimeoutMs, std::move(pin));
    // The service may have been destroyed during the wait; no member can be touched before this
    // check.
    if (!self) co_return false;
    // A transport error means there is no HTTP status to judge. Otherwise only 200 counts as
    // connected; a 401 or even a 204 is kept as an error message.
    if (response.isTransportError()) {
        m_isConnected = false;
        m_lastError = remoteFailureText(response);
    } else {
        m_isConnected = response.status == 200;
        if (m_isConnected)
            m_lastError.reset();
        else
            m_lastError = RemoteRelayHttp::httpErrorMessage(response.status, response.text());
    }
    // Copied to a local because a slot on status may change the member or delete the service
    // before the return.
    const bool connected = m_isConnected;
    Q_EMIT status(RemoteConnectionStatus{connected});
    co_return connected;
}

// Returns the pairing data with what the host reports merged in; it does not fail as a whole. On a
// transport error or a status other than 200, reachable is emptied and the error is recorded,
// while the backends, LAN URLs and fingerprint stay as they were.
QCoro::Task<RemoteConnectionInfo> RemoteAccessService::enrichFromHostStatus(RemoteConnectionInfo info)
{
    HttpHeaders headers = hostHeaders(info.token, QStringLiteral("parvelDesktop"));
    headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    const HttpResponse response = co_await remoteGet("GET", info.url + QStringLiteral("/parvel/host-status"), headers,
                                                     kTestTimeoutMs, lanPinOf(info));
    RemoteConnectionInfo out = info;
    if (response.isTransportError()) {
        out.reachable.clear();
        out.hostStatusOk = false;
        out.hostStatusError = remoteFailureText(response);
        co_return out;
    }
    if (response.status != 200) {
        out.reachable.clear();
        out.hostStatusOk = false;
        out.hostStatusError = RemoteRelayHttp::httpErrorMessage(response.status, response.text());
        co_return out;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    // A 200 whose body is not a JSON object returns the input unchanged, its earlier hostStatusOk
    // included.
    if (error.error != QJsonParseError::NoError || !document.isObject()) co_return info;
    const QVariantMap json = document.object().toVariantMap();

    QStringList backends;
    const QVariant listed = json.value(QStringLiteral("backends"));
    if (listed.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : listed.toList()) {
            if (entry.typeId() != QMetaType::QString) continue;
            const QString kind = entry.toString().trimmed();
            if (!kind.isEmpty()) backends.append(kind);
        }
    }
    // A list with no usable names does not wipe the known ones: [" ", 3] leaves nothing after
    // trimming and the type check, so the old backends stay.
    out.backends = backends.isEmpty() ? info.backends : backends;
    const QVariant kokoro = json.value(QStringLiteral("kokoroReady"));
    // Once true, this stays true: a later report of false or a missing key does not reset it.
    out.kokoroReady = (kokoro.typeId() == QMetaType::Bool && kokoro.toBool()) || info.kokoroReady;
    out.reachable.clear();
    const QVariantMap reachable = json.value(QStringLiteral("reachable")).toMap();
    // Only a JSON true counts as reachable: {"a": true, "b": 1} gives a true and b false.
    for (auto it = reachable.cbegin(); it != reachable.cend(); ++it)
        out.reachable.insert(it.key(), it.value().typeId() == QMetaType::Bool && it.value().toBool());
    // Must come after the loop, since it overrides a false reported for the same key.
    if (out.kokoroReady) out.reachable.insert(QStringLiteral("kokoro"), true);
    const QVariant platform = json.value(QStringLiteral("platform"));
    if (platform.typeId() == QMetaType::QString && !platform.toString().isEmpty()) out.platform = platform.toString();
    // The key's presence decides: without it the known LAN URLs are kept, with it they are
    // replaced by what is read.
    if (json.contains(QStringLiteral("lan"))) out.lanUrls = readPairingLanUrls(json.value(QStringLiteral("lan")));
    const QVariant fingerprint = json.value(QStringLiteral("lanFingerprint"));
    if (fingerprint.typeId() == QMetaType::QString) {
        // A malformed fingerprint is ignored and the earlier one kept.
        if (const auto normal = normalizeFingerprint(fingerprint.toString())) out.lanFingerprint = normal;
    }
    out.hostStatusOk = true;
    out.hostStatusError.reset();
    co_return out;
}

// Milliseconds for one HEAD request, client creation included. Any HTTP answer counts, so a 401
// still gives a time; only a transport error gives none.
QCoro::Task<std::optional<qint64>> RemoteAccessService::measureLatency(QString url, QString token, QString backendKind,
                                                                       std::optional<LanPin> pin)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    const HttpResponse response =
        co_await remoteGet("HEAD", url + RemoteRelayHttp::probePathForBackend(backendKind),
                           hostHeaders(token, backendKind), kLatencyTimeoutMs, std::move(pin));
    const qint64 elapsed = stopwatch.elapsed();
    if (response.isTransportError()) co_return std::nullopt;
    co_return elapsed;
}

void RemoteAccessService::startHealthCheck(const QString &url, const QString &token, const QString &backendKind)
{
    stopHealthCheck();
    m_healthUrl = url;
    m_healthToken = token;
    m_healthKind = backendKind;
    // The first test comes after one full interval, not at once; call testConnection for an
    // immediate result.
    m_health.start(m_healthIntervalMs);
}

void RemoteAccessService::stopHealthCheck()
{
    m_health.stop();
}

void RemoteAccessService::configureLan(bool enabled, const std::optional<QString> &fingerprint,
                                       const QStringList &lanUrls, const std::optional<QString> &relayUrl,
                                       const std::optional<QString> &token, std::function<bool()> stillActive,
                                       std::function<void()> refreshEndpoints)
{
    // HomeLanPath is a single instance, so this configuration applies to the whole process, not
    // just to this service.
    HomeLanPath::instance().configure(enabled, fingerprint, lanUrls, relayUrl, token, std::move(stillActive),
                                      std::move(refreshEndpoints));
}

void RemoteAccessService::reprobeLan()
{
    HomeLanPath::instance().onResumed();
}
