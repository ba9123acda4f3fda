/*
 * Fetches speech clips from a server over HTTP, one request for each piece of text the base class
 * hands to generate(). initialize() stores the address and token and checks the server's health,
 * after which the base class accepts streams. Voice, speed and language are read afresh for each
 * request, so a change applies from the next clip. The request in flight is kept in m_client,
 * through which abortGeneration() can end it early.
 */
#include "RemoteKokoroTtsService.h"

#include "services/http/ServerHttpClient.h"
#include "services/speech/SpeechClipFolder.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{
constexpr int kHealthTimeoutMs = 5000;
constexpr int kGenerateTimeoutMs = 30000;
} // namespace

RemoteKokoroTtsService &RemoteKokoroTtsService::instance()
{
    // Allocated once and not deleted, so no destructor runs during static teardown, when the Qt
    // application may already be gone.
    static RemoteKokoroTtsService *engine = new RemoteKokoroTtsService(new MediaClipPlayer, SpeechClipFolder::path());
    return *engine;
}

RemoteKokoroTtsService::RemoteKokoroTtsService(AudioClipPlayer *player, QString folder, QObject *parent)
    : SentenceStreamSpeech(
          {u"remote_kokoro_"_s, u"remote_kokoro_stream_"_s, u".wav"_s, 30000, u"RemoteKokoroTtsService"_s}, player,
          std::move(folder), parent)
{
}

RemoteKokoroTtsService::~RemoteKokoroTtsService()
{
    // Called here because a virtual call from the base destructor would no longer reach this
    // class's override.
    abortGeneration();
}

QString RemoteKokoroTtsService::routeUrl(const QString &serverUrl, const QString &route)
{
    QString base = serverUrl.trimmed();
    // Trailing slashes go so that the route's own slash is the single one: " host// " with
    // "/tts/health" becomes "host/tts/health".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + route;
}

void RemoteKokoroTtsService::setLanguage(const QString &language)
{
    const QString t = language.trimmed();
    if (t.isEmpty()) {
        m_language.reset();
        return;
    }
    // "en-US" and "EN_gb" both give "en".
    m_language = t.section(QRegularExpression(u"[-_]"_s), 0, 0).toLower();
}

void RemoteKokoroTtsService::applyVoice(const SpeechVoiceSetup &voice)
{
    speakerId = voice.speakerId;
    speed = voice.speed;
}

HttpHeaders RemoteKokoroTtsService::headers() const
{
    HttpHeaders h{{u"Content-Type"_s, u"application/json"_s}};
    // Without a token, or with an empty one, the header is left out instead of being sent blank.
    if (m_token && !m_token->isEmpty()) h.set(u"X-Parvel-Token"_s, *m_token);
    return h;
}

QCoro::Task<bool> RemoteKokoroTtsService::initialize(SpeechEngineSetup setup)
{
    QPointer<RemoteKokoroTtsService> self(this);
    if (setup.language) setLanguage(*setup.language);
    // The health check is skipped when nothing changed. A setup that leaves the address out
    // differs from a stored one, so it is checked again.
    if (m_initialized && setup.serverUrl == m_serverUrl && setup.authToken == m_token) co_return true;
    // Fields missing from the setup keep their earlier values, and the new ones are stored before
    // the server has answered.
    if (setup.serverUrl) m_serverUrl = setup.serverUrl;
    if (setup.authToken) m_token = setup.authToken;
    if (!m_serverUrl || m_serverUrl->trimmed().isEmpty()) {
        qWarning().noquote() << u"RemoteKokoroTtsService: No server URL configured"_s;
        co_return false;
    }
    const QString url = routeUrl(*m_serverUrl, u"/tts/health"_s);
    ServerHttpClient client;
    const HttpResponse response = co_await client.fetch("GET", QUrl(url), headers(), {}, kHealthTimeoutMs);
    if (!self) co_return false;
    if (response.isTransportError()) {
        qWarning().noquote() << u"RemoteKokoroTtsService: Connection failed: "_s + response.errorString;
        co_return false;
    }
    if (response.status != 200) {
        qWarning().noquote() << u"RemoteKokoroTtsService: Health check failed: "_s + QString::number(response.status);
        co_return false;
    }
    m_initialized = true;
    qDebug().noquote() << u"RemoteKokoroTtsService: Connected to "_s + *m_serverUrl;
    co_return true;
}

QCoro::Task<bool> RemoteKokoroTtsService::testConnection(QString url, std::optional<QString> token)
{
    // Builds its own headers from the arguments, since the token under test need not be the stored
    // one.
    HttpHeaders h;
    if (token && !token->isEmpty()) h.set(u"X-Parvel-Token"_s, *token);
    ServerHttpClient client;
    const HttpResponse response =
        co_await client.fetch("GET", QUrl(routeUrl(url, u"/tts/health"_s)), h, {}, kHealthTimeoutMs);
    co_return response.status == 200;
}

QCoro::Task<std::optional<QByteArray>> RemoteKokoroTtsService::generate(QString text)
{
    QPointer<RemoteKokoroTtsService> self(this);
    if (!m_serverUrl) co_return std::nullopt;
    nlohmann::ordered_json body{{"text", text.toStdString()}, {"speakerId", speakerId}, {"speed", speed}};
    // The key is absent when no language is set, which leaves the choice to the server.
    if (m_language) body["language"] = m_language->toStdString();
    auto *client = new ServerHttpClient(0, this);
    // Published before the wait so that abortGeneration() can close this request while it runs.
    m_client = client;
    const HttpResponse response =
        co_await client->fetch("POST", QUrl(routeUrl(*m_serverUrl, u"/tts/generate"_s)), headers(),
                               QByteArray::fromStdString(body.dump()), kGenerateTimeoutMs);
    if (!self) co_return std::nullopt;
    // After a stop, a newer generate() may have put its own client here; clearing it unchecked
    // would leave that request beyond the reach of abortGeneration().
    if (m_client == client) m_client = nullptr;
    client->close();
    client->deleteLater();
    if (response.isTransportError()) {
        // A request closed by stop() also ends up here, so the warning depends on speech still
        // going on.
        if (isSpeaking()) qWarning().noquote() << u"RemoteKokoroTtsService: Generate error: "_s + response.errorString;
        co_return std::nullopt;
    }
    if (response.status != 200) {
        qWarning().noquote() << u"RemoteKokoroTtsService: Generate failed: "_s + QString::number(response.status) +
                                    u' ' + response.text().left(500);
        // No value makes a stream pass over this chunk and a one-shot utterance fail.
        co_return std::nullopt;
    }
    co_return response.body;
}

void RemoteKokoroTtsService::abortGeneration()
{
    if (m_client) m_client->close();
    m_client = nullptr;
}
