/*
 * Checks which back-ends answer and turns the answers into service rows and a reachable map. A
 * round first publishes rows in the checking state, then starts its checks side by side. They
 * write into m_pendingResults, which becomes m_lastResults when the last one has finished.
 * buildServiceList combines those results with live settings and runtime state, so the rows can be
 * rebuilt between rounds without touching the network.
 */
#include "desktop/homehost/DesktopHostProbe.h"

#include "desktop/homehost/DesktopHostBackends.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "services/http/ServerHttpClient.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/speech/KokoroModelManager.h"
#include "utils/JsonInput.h"
#include "utils/NextSignal.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <vector>

namespace
{

struct NetworkBackend {
    const char *id;
    const char *label;
    int port;
};

// The order is a contract: _probeOnce and buildServiceList pair this table with a flags array in
// the same order and loop to 5. A new entry needs its flag at the same place in both arrays and a
// higher bound. The id is also the key of the check's result.
const NetworkBackend kNetworkBackends[] = {{"lmStudio", "LM Studio", 1234},
                                           {"ollama", "Ollama", 11434},
                                           {"omlx", "oMLX", 8000},
                                           {"jan", "JAN AI", 1337},
                                           {"unsloth", "Unsloth", 8888}};

} // namespace

DesktopHostProbe::DesktopHostProbe(DesktopHostBackends &backends, DesktopRuntimeManager &runtime,
                                   LocalModelDownloadService &models, DesktopKokoroServer &kokoro,
                                   std::function<bool()> sharing)
    : m_backends(backends), m_runtime(runtime), m_models(models), m_kokoro(kokoro), m_sharing(std::move(sharing))
{
    m_portCheck = [this](QString host, int port) { return isPortOpen(std::move(host), port, this); };
}

QCoro::Task<bool> DesktopHostProbe::isPortOpen(QString host, int port, QObject *owner)
{
    // The socket belongs to the owner, so a check still waiting when the
    // process ends is not lost with it.
    auto *socket = new QTcpSocket(owner);
    socket->connectToHost(host, quint16(port));
    QElapsedTimer waited;
    waited.start();
    // The state moves through host lookup and connecting, and a change wakes the loop, so a wait
    // gets just what is left of the 900 ms: after 300 ms of lookup, the next one lasts at most 600
    // ms. A refused connection returns to UnconnectedState and ends the loop early.
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState &&
           waited.elapsed() < kPortCheckMs)
        co_await NextSignal(static_cast<QAbstractSocket *>(socket), &QAbstractSocket::stateChanged,
                            int(kPortCheckMs - waited.elapsed()));
    // Read before abort(), which puts the socket back to UnconnectedState and would make every
    // check report false.
    const bool connected = socket->state() == QAbstractSocket::ConnectedState;
    socket->abort();
    socket->deleteLater();
    co_return connected;
}

QCoro::Task<bool> DesktopHostProbe::answersAsSpeechServer(QString host, int port, QObject *owner)
{
    // Its answer is small; a program that sends more is not the speech server.
    constexpr qint64 kMostBytes = 64 * 1024;
    auto *client = new ServerHttpClient(kPortCheckMs, owner);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(QStringLiteral("/tts/health"));
    QNetworkReply *reply = client->start("GET", url, HttpHeaders());
    // The limit is tested while data arrives: more than 65536 unread bytes abort the reply. As the
    // context object, the reply takes this connection with it when it is destroyed.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMostBytes) reply->abort();
    });
    const HttpResponse response = co_await ServerHttpClient::collect(reply, kSpeechHealthMs);
    client->close();
    client->deleteLater();
    if (response.status != 200) co_return false;
    const nlohmann::ordered_json health = JsonInput::parse(response.body, false);
    // The order of the tests matters: contains() guards the [] on a const value, which must not be
    // used with a missing key. An array gives false, and so does {"status": "loading"}.
    co_return health.is_object() && health.contains("status") && health["status"] == "ok";
}

QCoro::Task<void> DesktopHostProbe::run()
{
    // A call during a run returns at once, without waiting for results. Three such calls in one
    // round cost one extra round, not three.
    if (m_probing) {
        m_probeAgain = true;
        co_return;
    }
    m_probing = true;
    do {
        // Cleared before the round, so a request that comes in while it runs is still set at the
        // loop condition.
        m_probeAgain = false;
        co_await _probeOnce();
    } while (m_probeAgain);
    m_probing = false;
    Q_EMIT changed();
}

QCoro::Task<void> DesktopHostProbe::_probeOnce()
{
    m_services = buildServiceList(std::nullopt);
    Q_EMIT changed();
    m_pendingResults.clear();
    const DesktopHostBackends &b = m_backends;
    // A QCoro task starts running when it is created, so the checks overlap and the loop at the
    // end just waits for each to finish. Five ports that time out take about 900 ms together, not
    // 4500.
    std::vector<QCoro::Task<void>> checks;
    if (b.advertiseBuiltin()) checks.push_back(_checkBuiltin());
    const bool flags[] = {b.advertiseLmStudio(), b.advertiseOllama(), b.advertiseOmlx(), b.advertiseJan(),
                          b.advertiseUnsloth()};
    for (int i = 0; i < 5; ++i) {
        if (!flags[i]) continue;
        const QString id = QString::fromLatin1(kNetworkBackends[i].id);
        checks.push_back(_checkPort(id, QStringLiteral("127.0.0.1"),
                                    DesktopRequestProxy::localBackendPort(id, kNetworkBackends[i].port)));
    }
    if (!b.a1111Host().isEmpty()) checks.push_back(_checkPort(QStringLiteral("a1111"), b.a1111Host(), b.a1111Port()));
    if (!b.comfyUiHost().isEmpty())
        checks.push_back(_checkPort(QStringLiteral("comfyui"), b.comfyUiHost(), b.comfyUiPort()));
    if (b.kokoroEnabled()) {
        m_speechPackAvailable = KokoroModelManager::instance().isModelReady();
        checks.push_back(_checkKokoro());
    }
    for (QCoro::Task<void> &check : checks)
        co_await std::move(check);
    // Handed over as a whole after the last check, so onRuntimeChanged never rebuilds the rows
    // from a half-filled map.
    m_lastResults = m_pendingResults;
    m_services = buildServiceList(m_lastResults);
}

QCoro::Task<void> DesktopHostProbe::_checkBuiltin()
{
    const std::optional<QString> model = co_await m_backends.resolveBuiltinModelPath();
    // The built-in runtime puts nothing into the results map, as buildServiceList asks it directly
    // whether it runs. These two flags tell whether it could start.
    m_builtinModelAvailable = model.has_value();
    m_builtinBinaryAvailable = m_runtime.isBinaryAvailable();
}

// The strings are taken by value because the coroutine outlives the temporaries its callers pass;
// references would dangle after the first wait.
QCoro::Task<void> DesktopHostProbe::_checkPort(QString key, QString host, int port)
{
    const bool open = co_await m_portCheck(host, port);
    m_pendingResults.insert(key, open ? DesktopServiceState::online : DesktopServiceState::offline);
}

QCoro::Task<void> DesktopHostProbe::_checkKokoro()
{
    // The cheapest proof comes first: the own server, if it runs, needs no request. While sharing,
    // the probe may start it. With sharing off, or when it does not come up, the configured
    // address is asked over HTTP, so a speech server started elsewhere counts too.
    if (m_kokoro.isRunning()) {
        m_pendingResults.insert(QStringLiteral("kokoro"), DesktopServiceState::online);
        co_return;
    }
    if (m_sharing()) {
        const bool listening = co_await m_backends.ensureSpeechServer();
        if (listening) {
            m_pendingResults.insert(QStringLiteral("kokoro"), DesktopServiceState::online);
            co_return;
        }
    }
    co_await _checkSpeechServer(m_backends.kokoroHost(), m_backends.kokoroPort());
}

QCoro::Task<void> DesktopHostProbe::_checkSpeechServer(QString host, int port)
{
    const bool answers = co_await answersAsSpeechServer(std::move(host), port, this);
    m_pendingResults.insert(QStringLiteral("kokoro"),
                            answers ? DesktopServiceState::online : DesktopServiceState::offline);
}

QList<DesktopServiceStatus>
DesktopHostProbe::buildServiceList(const std::optional<QMap<QString, DesktopServiceState>> &results) const
{
    const DesktopHostBackends &b = m_backends;
    const bool probing = !results.has_value();
    const auto stateOf = [&](bool shown, const QString &key) {
        if (!shown) return DesktopServiceState::disabled;
        if (probing) return DesktopServiceState::checking;
        // A key without a result reads as offline, for example when a back-end was switched on
        // after the round had picked its checks.
        return results->value(key, DesktopServiceState::offline);
    };
    QList<DesktopServiceStatus> rows;

    DesktopServiceStatus builtin;
    builtin.id = QStringLiteral("builtin");
    builtin.label = QStringLiteral("Parvel Zudu");
    if (!b.advertiseBuiltin())
        builtin.state = DesktopServiceState::disabled;
    else if (probing)
        builtin.state = DesktopServiceState::checking;
    else
        builtin.state = m_runtime.isRunning() ? DesktopServiceState::online : DesktopServiceState::offline;
    if (builtin.state == DesktopServiceState::online)
        builtin.detail = QStringLiteral("Model loaded");
    else if (m_runtime.isStarting())
        builtin.detail = QStringLiteral("Loading model…");
    else if (!m_builtinModelAvailable)
        builtin.detail = QStringLiteral("Download a model to share");
    else if (!m_builtinBinaryAvailable)
        builtin.detail = QStringLiteral("Runtime missing — update Parvel");
    else
        builtin.detail = QStringLiteral("Starts automatically on first request");
    builtin.startsOnDemand = m_builtinModelAvailable && m_builtinBinaryAvailable;
    builtin.needsModel = builtin.state == DesktopServiceState::offline && !m_builtinModelAvailable;
    rows.append(builtin);

    const bool flags[] = {b.advertiseLmStudio(), b.advertiseOllama(), b.advertiseOmlx(), b.advertiseJan(),
                          b.advertiseUnsloth()};
    for (int i = 0; i < 5; ++i) {
        DesktopServiceStatus row;
        row.id = QString::fromLatin1(kNetworkBackends[i].id);
        row.label = QString::fromLatin1(kNetworkBackends[i].label);
        row.detail = QStringLiteral("localhost:%1").arg(kNetworkBackends[i].port);
        row.state = stateOf(flags[i], row.id);
        rows.append(row);
    }

    DesktopServiceStatus image;
    image.id = QStringLiteral("imageGen");
    // One row stands for both image servers and ComfyUI wins: with both addresses set, both are
    // checked, but this row shows the comfyui result.
    const bool comfy = !b.comfyUiHost().isEmpty();
    image.label = comfy ? QStringLiteral("ComfyUI") : QStringLiteral("AUTOMATIC1111 / Forge");
    if (comfy) {
        image.detail = b.comfyUiUrl();
        image.state = stateOf(true, QStringLiteral("comfyui"));
    } else if (!b.a1111Host().isEmpty()) {
        image.detail = b.a1111Url();
        image.state = stateOf(true, QStringLiteral("a1111"));
    } else {
        image.detail = QStringLiteral("No image server set");
        image.state = DesktopServiceState::disabled;
    }
    rows.append(image);

    DesktopServiceStatus kokoro;
    kokoro.id = QStringLiteral("kokoro");
    kokoro.label = QStringLiteral("Kokoro TTS");
    if (b.kokoroEnabled()) kokoro.detail = b.kokoroUrl();
    kokoro.state = stateOf(b.kokoroEnabled(), QStringLiteral("kokoro"));
    // While sharing, this computer's speech server was started with it: one
    // that does not answer now will not on a phone's request either.
    kokoro.startsOnDemand = b.kokoroEnabled() && !m_sharing() && m_speechPackAvailable;
    rows.append(kokoro);
    return rows;
}

QMap<QString, bool> DesktopHostProbe::reachableMap() const
{
    QMap<QString, bool> map;
    for (const DesktopServiceStatus &row : m_services) {
        const QString key = row.id == QLatin1String("builtin") ? QStringLiteral("parvelDesktop") : row.id;
        map.insert(key, row.state == DesktopServiceState::online || row.startsOnDemand);
    }
    // Replaces the row's value with the runtime's present state. The key is thus there even before
    // the first round, when m_services is still empty.
    if (m_backends.advertiseBuiltin())
        map.insert(QStringLiteral("parvelDesktop"),
                   m_runtime.isRunning() || (m_builtinModelAvailable && m_builtinBinaryAvailable));
    return map;
}

void DesktopHostProbe::remember()
{
    m_lastRuntimeRunning = m_runtime.isRunning();
    m_lastRuntimeLoading = m_runtime.isStarting();
    m_modelSignature = _readySignature();
}

void DesktopHostProbe::onRuntimeChanged()
{
    const bool running = m_runtime.isRunning();
    const bool loading = m_runtime.isStarting();
    if (running == m_lastRuntimeRunning && loading == m_lastRuntimeLoading) return;
    m_lastRuntimeRunning = running;
    m_lastRuntimeLoading = loading;
    // Before the first round there are no results to draw from, and during a round its final
    // rebuild reads the runtime again, so in both cases noting the new flags is enough.
    if (m_lastResults && !m_probing) {
        m_services = buildServiceList(m_lastResults);
        Q_EMIT changed();
    }
}

// Joins "id=path" pairs with "|", such as "a=/x/a|b=/x/b", so a model that is added, removed or
// moved changes the string. The order of the entries counts too.
QString DesktopHostProbe::_readySignature() const
{
    QStringList parts;
    for (const LocalModelEntry &entry : m_models.readyEntries())
        if (entry.info.engine == LocalEngine::fllama)
            parts.append(entry.info.id + QLatin1Char('=') + entry.localPath.value_or(QString()));
    return parts.join(QLatin1Char('|'));
}

bool DesktopHostProbe::takeModelsChange()
{
    const QString signature = _readySignature();
    if (signature == m_modelSignature) return false;
    // Storing the signature makes a change count once: a caller that gets true must act on it,
    // because the next call returns false.
    m_modelSignature = signature;
    return true;
}
