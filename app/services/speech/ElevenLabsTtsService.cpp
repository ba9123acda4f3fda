/*
 * Turns text into MP3 clips through the ElevenLabs web API, for the sentence-streaming base class
 * to play. initialize() stores the key, voice, model and speed, and fetches the voice list when no
 * voice is known. generate() then sends one POST per text, and abortGeneration() closes the
 * request in flight through m_client. listVoices() fills m_voices, which supplies the fallback
 * voice and the display names. A setter can run while a request waits, so the coroutines hold a
 * QPointer to the service and look at it before using members again.
 */
#include "ElevenLabsTtsService.h"

#include "services/http/ServerHttpClient.h"
#include "services/speech/SpeechClipFolder.h"
#include "utils/AccountTokenTransport.h"
#include "utils/JsonInput.h"

#include <QDebug>
#include <QDir>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kSpeechTimeoutMs = 45000;
constexpr int kListTimeoutMs = 12000;
constexpr qsizetype kMaxVoiceListBytes = 4 * 1024 * 1024;

HttpHeaders elevenLabsHeaders(const QString &key)
{
    return {{u"xi-api-key"_s, key}, {u"Content-Type"_s, u"application/json"_s}, {u"Accept"_s, u"audio/mpeg"_s}};
}

// Blank text counts as unset, so a key or voice id of spaces clears the stored one.
std::optional<QString> trimmedOrNone(const std::optional<QString> &v)
{
    if (!v) return std::nullopt;
    const QString t = v->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

ElevenLabsTtsService &ElevenLabsTtsService::instance()
{
    // Built on first use and never deleted, so no destructor runs for it during static teardown.
    static ElevenLabsTtsService *engine = [] {
        auto *made = new ElevenLabsTtsService(new MediaClipPlayer, SpeechClipFolder::path());
        // The API's address is configuration (a proxy, a regional endpoint).
        const QString base = qEnvironmentVariable("PARVEL_ELEVENLABS_API_BASE");
        if (!base.isEmpty() && !made->setBaseUrl(base))
            qWarning().noquote() << u"ElevenLabsTtsService: ignoring PARVEL_ELEVENLABS_API_BASE (https only)"_s;
        return made;
    }();
    return *engine;
}

ElevenLabsTtsService::ElevenLabsTtsService(AudioClipPlayer *player, QString folder, QObject *parent)
    : SentenceStreamSpeech({u"elevenlabs_"_s, u"elevenlabs_stream_"_s, u".mp3"_s, 45000, u"ElevenLabsTtsService"_s},
                           player, std::move(folder), parent)
{
}

ElevenLabsTtsService::~ElevenLabsTtsService()
{
    // The base destructor can no longer reach this class's override, so the open request has to be
    // closed here.
    abortGeneration();
}

// Two straight lines that meet at 1.0 squeeze the range 0.5 to 2.0 into 0.7 to 1.2. For example
// 0.75 gives 0.85, 1.5 gives 1.1, and 3.0 is first clamped to 2.0 and gives 1.2.
double ElevenLabsTtsService::mapUiSpeedToApi(double speed)
{
    const double v = qBound(0.5, speed, 2.0);
    return v > 1.0 ? 1.0 + (v - 1.0) * 0.2 : 0.7 + (v - 0.5) * 0.6;
}

QString ElevenLabsTtsService::modelIdOrDefault(const QString &modelId)
{
    static const QStringList catalogue{u"eleven_v3_conversational"_s, u"eleven_flash_v2_5"_s,
                                       u"eleven_multilingual_v2"_s, u"eleven_v3"_s};
    // An id outside the catalogue, or an empty one, silently becomes the first entry, so the
    // request body always names a listed model.
    const QString t = modelId.trimmed();
    return catalogue.contains(t) ? t : catalogue.first();
}

void ElevenLabsTtsService::setApiKey(const std::optional<QString> &key)
{
    m_apiKey = trimmedOrNone(key);
    // Without a key the voice list is dropped too. Setting a key does not mark the engine ready;
    // only initialize() does that.
    if (!m_apiKey) {
        m_initialized = false;
        m_voices.clear();
    }
}

void ElevenLabsTtsService::setVoiceId(const std::optional<QString> &voiceId)
{
    m_voiceId = trimmedOrNone(voiceId);
}

void ElevenLabsTtsService::setModelId(const QString &modelId)
{
    m_modelId = modelIdOrDefault(modelId);
}

void ElevenLabsTtsService::setSpeed(double speed)
{
    m_speed = qBound(0.5, speed, 2.0);
}

bool ElevenLabsTtsService::setBaseUrl(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    // The key travels to this address in a header, so besides a host and an http or https scheme
    // the address must pass AccountTokenTransport.
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"https"_s && scheme != u"http"_s) ||
        !AccountTokenTransport::mayCarry(url))
        return false;
    m_baseUrl = url.endsWith(u'/') ? url.chopped(1) : url;
    return true;
}

void ElevenLabsTtsService::applyVoice(const SpeechVoiceSetup &voice)
{
    // A missing voice or model keeps the current one, while the speed is set on every call.
    if (voice.voiceId) setVoiceId(voice.voiceId);
    if (voice.modelId) setModelId(*voice.modelId);
    setSpeed(voice.speed);
}

QCoro::Task<bool> ElevenLabsTtsService::initialize(SpeechEngineSetup setup)
{
    QPointer<ElevenLabsTtsService> self(this);
    // Fields that the setup leaves out keep their stored values, so a repeated call may change
    // just one of them.
    if (setup.apiKey) setApiKey(setup.apiKey);
    if (setup.voiceId) setVoiceId(setup.voiceId);
    if (setup.modelId) setModelId(*setup.modelId);
    if (setup.speed) setSpeed(*setup.speed);
    if (!m_apiKey) {
        m_initialized = false;
        co_return false;
    }
    // The network is used only when no voice is chosen and no list is held.
    if (!m_voiceId && m_voices.isEmpty()) {
        co_await listVoices();
        if (!self) co_return false;
        // m_voiceId is looked at again because a setter may have chosen a voice during the wait;
        // that choice must win over the first in the list.
        if (!m_voiceId && !m_voices.isEmpty()) m_voiceId = m_voices.first().voiceId;
    }
    // The key is read again since it may have been cleared meanwhile. Being initialised means only
    // having a key: with no voice known, generate() still returns nothing.
    m_initialized = m_apiKey.has_value();
    co_return m_initialized;
}

std::optional<QString> ElevenLabsTtsService::effectiveVoiceId() const
{
    if (m_voiceId) return m_voiceId;
    if (!m_voices.isEmpty()) return m_voices.first().voiceId;
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> ElevenLabsTtsService::generate(QString text)
{
    QPointer<ElevenLabsTtsService> self(this);
    const std::optional<QString> voice = effectiveVoiceId();
    if (!m_apiKey || !voice) co_return std::nullopt;
    const nlohmann::ordered_json body{
        {"text", text.toStdString()},
        {"model_id", m_modelId.toStdString()},
        {"voice_settings", {{"stability", 0.5}, {"similarity_boost", 0.75}, {"speed", mapUiSpeedToApi(m_speed)}}}};
    // Percent-encoding keeps the voice id a single path segment: "a/b" becomes "a%2Fb".
    const QUrl url(m_baseUrl + u"/v1/text-to-speech/"_s + QString::fromUtf8(QUrl::toPercentEncoding(*voice)) +
                   u"/stream?output_format=mp3_44100_128"_s);
    // Each request has its own client, remembered in m_client so that abortGeneration() can close
    // it.
    auto *client = new ServerHttpClient(0, this);
    m_client = client;
    const HttpResponse response = co_await client->fetch("POST", url, elevenLabsHeaders(*m_apiKey),
                                                         QByteArray::fromStdString(body.dump()), kSpeechTimeoutMs);
    // The client is a child of the service and dies with it, so neither may be touched on this
    // path.
    if (!self) co_return std::nullopt;
    // Meanwhile an abort may have cleared m_client or a later request replaced it, so only this
    // request's own pointer is reset.
    if (m_client == client) m_client = nullptr;
    client->deleteLater();
    if (response.isTransportError()) {
        // A request that stop closed is no failure worth a line.
        if (isSpeaking()) qWarning().noquote() << u"ElevenLabsTtsService: generate error: "_s + response.errorString;
        co_return std::nullopt;
    }
    if (response.status != 200) {
        qWarning().noquote() << u"ElevenLabsTtsService: generate "_s + QString::number(response.status);
        co_return std::nullopt;
    }
    co_return response.body;
}

void ElevenLabsTtsService::abortGeneration()
{
    // Only closed here, not deleted: the generate() that waits on the client still holds it and
    // deletes it when it resumes.
    if (m_client) m_client->close();
    m_client = nullptr;
}

QCoro::Task<QList<ElevenLabsVoice>> ElevenLabsTtsService::listVoices(std::optional<QString> apiKey)
{
    QPointer<ElevenLabsTtsService> self(this);
    // A key passed in is used for this call and not stored. If it is blank the result is an empty
    // list; the stored key does not step in.
    const std::optional<QString> key = trimmedOrNone(apiKey ? apiKey : m_apiKey);
    if (!key) co_return QList<ElevenLabsVoice>{};
    ServerHttpClient client;
    const HttpResponse response =
        co_await client.fetch("GET", QUrl(m_baseUrl + u"/v1/voices"_s), elevenLabsHeaders(*key), {}, kListTimeoutMs);
    if (!self) co_return QList<ElevenLabsVoice>{};
    if (response.status != 200)
        co_return QList<ElevenLabsVoice>(m_voices); // a copy: co_return moves from what it is given
    // The size is checked before parsing, so an oversized answer never reaches the JSON parser and
    // the held list stays.
    if (response.body.size() > kMaxVoiceListBytes) {
        qWarning().noquote() << u"ElevenLabsTtsService: listVoices failed: the answer is too large"_s;
        co_return QList<ElevenLabsVoice>(m_voices); // a copy: co_return moves from what it is given
    }
    try {
        const nlohmann::ordered_json doc = JsonInput::parse(response.text().toStdString());
        if (!doc.is_object() || !doc.contains("voices") || !doc["voices"].is_array())
            co_return QList<ElevenLabsVoice>(m_voices); // a copy: co_return moves from what it is given
        // The new list is built aside and assigned at the end, so an exception halfway leaves
        // m_voices as it was.
        QList<ElevenLabsVoice> voices;
        QStringList seen;
        for (const auto &entry : doc["voices"]) {
            if (!entry.is_object()) continue;
            const auto text = [&](const char *k) -> std::optional<QString> {
                const auto it = entry.find(k);
                if (it == entry.end() || it->is_null()) return std::nullopt;
                // A missing or null field is simply none, but a wrong type, such as a number for
                // the name, throws and rejects the whole answer.
                if (!it->is_string()) throw std::runtime_error(std::string("a field is not text: ") + k);
                return QString::fromStdString(it->get<std::string>());
            };
            ElevenLabsVoice v;
            v.voiceId = text("voice_id").value_or(QString());
            v.name = text("name").value_or(u"Voice"_s);
            v.category = text("category");
            v.description = text("description");
            // Entries without an id, and repeats of an id, are passed over.
            if (v.voiceId.isEmpty() || seen.contains(v.voiceId)) continue;
            seen.append(v.voiceId);
            voices.append(v);
        }
        m_voices = voices;
        co_return voices;
    } catch (const std::exception &e) {
        qWarning().noquote() << u"ElevenLabsTtsService: listVoices failed: "_s + QString::fromUtf8(e.what());
        co_return QList<ElevenLabsVoice>(m_voices); // a copy: co_return moves from what it is given
    }
}

// Tests a key without storing it, by asking for the account's user record and turning the HTTP
// status into a reason.
QCoro::Task<ElevenLabsKeyCheck> ElevenLabsTtsService::validateKey(QString key)
{
    QPointer<ElevenLabsTtsService> self(this);
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) co_return ElevenLabsKeyCheck{false, u"invalid_key"_s, {}};
    ServerHttpClient client;
    const HttpResponse response =
        co_await client.fetch("GET", QUrl(m_baseUrl + u"/v1/user"_s), elevenLabsHeaders(trimmed), {}, kListTimeoutMs);
    if (!self) co_return ElevenLabsKeyCheck{false, u"unknown"_s, {}};
    if (response.isTransportError()) co_return ElevenLabsKeyCheck{false, u"network"_s, {}};
    if (response.status == 200) {
        // The key has already passed, so a failed listing does not change the success; it yields
        // the voices held before. A good listing also replaces m_voices. Nothing of the service is
        // used after this wait, so no further check of self is needed.
        QList<ElevenLabsVoice> voices = co_await listVoices(trimmed);
        co_return ElevenLabsKeyCheck{true, std::nullopt, std::move(voices)};
    }
    if (response.status == 401 || response.status == 403) co_return ElevenLabsKeyCheck{false, u"invalid_key"_s, {}};
    if (response.status == 402) co_return ElevenLabsKeyCheck{false, u"quota"_s, {}};
    co_return ElevenLabsKeyCheck{false, u"unknown"_s, {}};
}

QString ElevenLabsVoice::subtitle() const
{
    QStringList parts;
    if (category && !category->trimmed().isEmpty()) parts << category->trimmed();
    if (description && !description->trimmed().isEmpty()) parts << description->trimmed();
    return parts.isEmpty() ? voiceId : parts.join(QStringLiteral(" · "));
}

std::optional<QString> ElevenLabsTtsService::displayNameFor(const std::optional<QString> &voiceId) const
{
    if (!voiceId || voiceId->isEmpty()) return std::nullopt;
    // Looks only in the list already held and fetches nothing.
    for (const ElevenLabsVoice &v : m_voices)
        if (v.voiceId == *voiceId) return v.name;
    return std::nullopt;
}
