/*
 * Fetches speech clips from the xAI API and keeps the list of voices that can be chosen. The
 * setters normalise and store key, voice, language and speed, and generate() turns them into one
 * POST per text. The voice list starts as the built-in table; listVoices() and validateKey()
 * replace it with the server's through parseAndStoreVoices() and then append the user's own
 * through mergeCustomVoices(), in that order because the first step overwrites the list.
 * Coroutines that wait on the network hold a QPointer to the service and check it after each wait,
 * before they touch a member again.
 */
#include "GrokTtsService.h"

#include "services/http/ServerHttpClient.h"
#include "services/speech/SpeechClipFolder.h"
#include "utils/AccountTokenTransport.h"
#include "utils/JsonInput.h"

#include <QDebug>
#include <QDir>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

constexpr int kGrokSpeechTimeoutMs = 45000;
constexpr int kGrokListTimeoutMs = 12000;
// 4 MiB. It is compared after the body has arrived, so it bounds what gets parsed, not what gets
// downloaded; a body of exactly this size is still parsed.
constexpr qsizetype kGrokMaxListBytes = 4 * 1024 * 1024;

// The key is a parameter rather than read from m_apiKey because validateKey() sends one that is
// not stored.
HttpHeaders grokHeaders(const QString &key)
{
    return {{u"Authorization"_s, u"Bearer "_s + key},
            {u"Content-Type"_s, u"application/json"_s},
            {u"Accept"_s, u"audio/mpeg"_s}};
}

// A missing field and one of another type, such as null or a number, both give nullopt, so
// get<std::string>() is reached only for a string and cannot throw a type error.
std::optional<QString> grokText(const nlohmann::ordered_json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Expects a JSON object; both callers skip other entries first. An entry without a usable id comes
// back with an empty one, and the callers drop it.
GrokVoice grokVoiceFromJson(const nlohmann::ordered_json &o, bool custom)
{
    GrokVoice v;
    // Presence decides, not content: with "voice_id" there, "id" is not looked at, even if the
    // former is null or blank.
    if (o.contains("voice_id"))
        v.id = grokText(o, "voice_id").value_or(QString()).trimmed();
    else
        v.id = grokText(o, "id").value_or(QString()).trimmed();
    const QString name = grokText(o, "name").value_or(QString()).trimmed();
    // A voice without a name is shown under its id, so the name is empty only when the id is.
    v.name = name.isEmpty() ? v.id : name;
    v.description = o.contains("description") ? grokText(o, "description") : grokText(o, "hint");
    v.custom = custom;
    return v;
}

// The list of a voice answer: the first of these keys that holds one, or the value itself.
const nlohmann::ordered_json *grokVoiceList(const nlohmann::ordered_json &doc, std::initializer_list<const char *> keys)
{
    // The pointer returned leads into `doc`, so the caller has to keep the document alive while it
    // walks the list.
    if (doc.is_array()) return &doc;
    if (!doc.is_object()) return nullptr;
    for (const char *k : keys) {
        const auto it = doc.find(k);
        // The first key present ends the search, whatever it holds: {"voices": [..], "data": [..]}
        // gives the "voices" list, and a present key without an array gives nullptr.
        if (it != doc.end()) return it->is_array() ? &*it : nullptr;
    }
    return nullptr;
}

} // namespace

// Built on the first call and then shared, so the reference stays valid while the program runs.
const QList<GrokVoice> &GrokVoices::builtIn()
{
    static const QList<GrokVoice> voices = [] {
        // Ids here must be lower case, since byId() lowers only its argument before comparing. The
        // first row also matters: it is the voice a list lacking "eve" would fall back on in
        // pickDefaultId().
        const char *table[][3] = {{"eve", "Eve", "Energetic and upbeat"},
                                  {"ara", "Ara", "Warm and friendly"},
                                  {"leo", "Leo", "Authoritative and strong"},
                                  {"rex", "Rex", "Confident and clear"},
                                  {"sal", "Sal", "Smooth and balanced"},
                                  {"luna", "Luna", "Gentle, patient, and deeply nurturing"},
                                  {"atlas", "Atlas", "Confident, commanding, and reassuring"},
                                  {"aurora", "Aurora", "Serene, steady, and radiant"},
                                  {"liora", "Liora", "Calm, grounded, and luminous"},
                                  {"carina", "Carina", "Soft, empathetic, and soothing"},
                                  {"zagan", "Zagan", "Powerful, dramatic, and unmistakable"},
                                  {"helix", "Helix", "Bold, dynamic, and adrenaline-fueled"},
                                  {"orion", "Orion", "Rich, cinematic, and resonant"},
                                  {"naksh", "Naksh", "Warm, thoughtful, and wise"},
                                  {"iris", "Iris", "Friendly, upbeat, and naturally charming"},
                                  {"altair", "Altair", "Elegant, refined, and effortlessly premium"},
                                  {"zenith", "Zenith", "Sharp, focused, and driven"},
                                  {"perseus", "Perseus", "Strong, confident, and trustworthy"},
                                  {"helios", "Helios", "Upbeat, energetic, and endlessly versatile"},
                                  {"lux", "Lux", "Grounded, calm, and quietly wise"},
                                  {"kepler", "Kepler", "Inventive, forward-thinking, and charismatic"},
                                  {"rigel", "Rigel", "Precise, professional, and calmly confident"},
                                  {"cosmo", "Cosmo", "Bright, curious, and easy to follow"},
                                  {"celeste", "Celeste", "Compassionate, confident, and reassuring"},
                                  {"ursa", "Ursa", "Friendly, warm, and steadfast"},
                                  {"sirius", "Sirius", "Quick-witted, clever, and playful"},
                                  {"lumen", "Lumen", "Warm, articulate, and engaging"},
                                  {"castor", "Castor", "Charismatic, down-to-earth, and easygoing"},
                                  {"wellness", "Wellness", "Soft, empathetic, and soothing"},
                                  {"support", "Support", "Clear and helpful"}};
        QList<GrokVoice> out;
        for (const auto &row : table)
            out.append(GrokVoice{QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2]),
                                 false});
        return out;
    }();
    return voices;
}

// Ignores the case of the argument: "EVE" finds "eve". Only the built-in table is searched, so a
// custom voice gives nullopt.
std::optional<GrokVoice> GrokVoices::byId(const QString &id)
{
    if (id.isEmpty()) return std::nullopt;
    const QString wanted = id.toLower();
    for (const GrokVoice &v : builtIn())
        if (v.id == wanted) return v;
    return std::nullopt;
}

// Prefers "eve" in any case and returns the id as the list spells it, otherwise the first voice.
// An empty list still yields "eve".
QString GrokVoices::pickDefaultId(const QList<GrokVoice> &voices)
{
    for (const GrokVoice &v : voices)
        if (v.id.toLower() == u"eve"_s) return v.id;
    return voices.isEmpty() ? u"eve"_s : voices.first().id;
}

GrokTtsService &GrokTtsService::instance()
{
    // Only the pointer is static, so program exit does not run the service's destructor through
    // it.
    static GrokTtsService *engine = [] {
        auto *made = new GrokTtsService(new MediaClipPlayer, SpeechClipFolder::path());
        const QString base = qEnvironmentVariable("PARVEL_XAI_API_BASE");
        // A refused address leaves the default one in use, and the warning names the variable
        // without printing its value.
        if (!base.isEmpty() && !made->setBaseUrl(base))
            qWarning().noquote() << u"GrokTtsService: ignoring PARVEL_XAI_API_BASE (https only)"_s;
        return made;
    }();
    return *engine;
}

GrokTtsService::GrokTtsService(AudioClipPlayer *player, QString folder, QObject *parent)
    : SentenceStreamSpeech({u"grok_"_s, u"grok_stream_"_s, u".mp3"_s, 45000, u"GrokTtsService"_s}, player,
                           std::move(folder), parent),
      m_voices(GrokVoices::builtIn())
{
}

GrokTtsService::~GrokTtsService()
{
    // Called here because a virtual call from the base destructor would no longer reach this
    // class's version, and m_client would already be gone.
    abortGeneration();
}

// Two straight lines that meet at normal speed, so 1.0 stays 1.0. The slow half 0.5..1 becomes
// 0.7..1 and the fast half 1..2 becomes 1..1.5: 0.5 gives 0.7, 0.8 gives 0.88, 1.5 gives 1.25 and
// 2.0 gives 1.5. Values outside 0.5..2 are clamped first.
double GrokTtsService::mapUiSpeedToApi(double speed)
{
    const double v = qBound(0.5, speed, 2.0);
    return v > 1.0 ? 1.0 + (v - 1.0) * 0.5 : 0.7 + (v - 0.5) * 0.6;
}

QString GrokTtsService::languageCodeFor(const QString &locale)
{
    if (locale.trimmed().isEmpty()) return u"auto"_s;
    // Both "es_MX" and "es-MX" become "es-mx", so the tests below need one spelling only.
    const QString l = locale.trimmed().replace(u'_', u'-').toLower();
    if (l == u"auto"_s) return u"auto"_s;
    if (l.startsWith(u"zh"_s)) return u"zh"_s;
    // Regions are tested before the bare language, which would otherwise catch them: "es-mx" stops
    // here, while "es-ar" goes on to the next line and becomes es-ES. Portuguese and Arabic follow
    // the same order.
    if (l.startsWith(u"es-mx"_s) || l.startsWith(u"es-419"_s) || l.startsWith(u"es-us"_s)) return u"es-MX"_s;
    if (l.startsWith(u"es"_s)) return u"es-ES"_s;
    if (l.startsWith(u"pt-br"_s)) return u"pt-BR"_s;
    if (l.startsWith(u"pt"_s)) return u"pt-PT"_s;
    if (l.startsWith(u"ar-eg"_s)) return u"ar-EG"_s;
    if (l.startsWith(u"ar-sa"_s)) return u"ar-SA"_s;
    if (l.startsWith(u"ar-ae"_s)) return u"ar-AE"_s;
    if (l.startsWith(u"ar"_s)) return u"ar-SA"_s;
    static const QStringList plain{u"en"_s, u"bn"_s, u"fr"_s, u"de"_s, u"hi"_s, u"id"_s,
                                   u"it"_s, u"ja"_s, u"ko"_s, u"ru"_s, u"tr"_s, u"vi"_s};
    // These languages are sent without a region: "en_US" has become "en-us" and gives "en". A
    // language not in the list, such as "pl-pl", gives "auto".
    const QString first = l.section(u'-', 0, 0);
    return plain.contains(first) ? first : u"auto"_s;
}

// No value, an empty key and a blank one all clear the stored key. A new key leaves m_initialized
// and the voice list as they were.
void GrokTtsService::setApiKey(const std::optional<QString> &key)
{
    const QString t = key ? key->trimmed() : QString();
    m_apiKey = t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    if (!m_apiKey) {
        m_initialized = false;
        // The list may hold voices fetched with the key now removed, custom ones included, so it
        // returns to the built-in table.
        m_voices = GrokVoices::builtIn();
    }
}

// The id is not checked against m_voices, so a custom voice can be chosen before the list has been
// fetched. A blank id selects "eve".
void GrokTtsService::setVoiceId(const QString &voiceId)
{
    const QString t = voiceId.trimmed();
    m_voiceId = t.isEmpty() ? u"eve"_s : t;
}

void GrokTtsService::setLanguage(const QString &locale)
{
    // Stores the API's code, not the locale: after "de_DE", language() returns "de".
    m_language = languageCodeFor(locale);
}

void GrokTtsService::setSpeed(double speed)
{
    // Kept on the interface's 0.5..2 scale; generate() converts it with mapUiSpeedToApi() for each
    // request.
    m_speed = qBound(0.5, speed, 2.0);
}

// Needs an http or https scheme and a host, so a bare host name is refused, and
// AccountTokenTransport::mayCarry() must agree too, because requests to this address carry the
// key.
bool GrokTtsService::setBaseUrl(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != u"https"_s && scheme != u"http"_s) ||
        !AccountTokenTransport::mayCarry(url))
        return false;
    // The request paths begin with a slash, so a trailing one here would double it.
    m_baseUrl = url.endsWith(u'/') ? url.chopped(1) : url;
    return true;
}

void GrokTtsService::applyVoice(const SpeechVoiceSetup &voice)
{
    // A setup without a voice keeps the current one, whereas the speed is always taken over.
    if (voice.voiceId) setVoiceId(*voice.voiceId);
    setSpeed(voice.speed);
}

// Sends no request: true means only that a key is stored, and validateKey() is what asks the
// server about it. Fields absent from the setup keep their earlier values, so a second call
// without a key still succeeds if one was set before.
QCoro::Task<bool> GrokTtsService::initialize(SpeechEngineSetup setup)
{
    if (setup.apiKey) setApiKey(setup.apiKey);
    if (setup.voiceId) setVoiceId(*setup.voiceId);
    if (setup.language) setLanguage(*setup.language);
    if (setup.speed) setSpeed(*setup.speed);
    m_initialized = m_apiKey.has_value();
    co_return m_initialized;
}

// Returns the raw body of a 200 answer, even an empty one, and nullopt for no key, a transport
// error or another status. The request is complete before the wait, so setters called meanwhile
// affect only later clips.
QCoro::Task<std::optional<QByteArray>> GrokTtsService::generate(QString text)
{
    QPointer<GrokTtsService> self(this);
    if (!m_apiKey) co_return std::nullopt;
    const QString voice = !m_voiceId.isEmpty() ? m_voiceId : (!m_voices.isEmpty() ? m_voices.first().id : u"eve"_s);
    const nlohmann::ordered_json body{{"text", text.toStdString()},
                                      {"voice_id", voice.toStdString()},
                                      {"language", m_language.toStdString()},
                                      {"speed", mapUiSpeedToApi(m_speed)},
                                      {"text_normalization", true}};
    // Being a child of the service, the client is destroyed with it; m_client lets
    // abortGeneration() reach it during the wait.
    auto *client = new ServerHttpClient(0, this);
    m_client = client;
    const HttpResponse response = co_await client->fetch("POST", QUrl(m_baseUrl + u"/v1/tts"_s), grokHeaders(*m_apiKey),
                                                         QByteArray::fromStdString(body.dump()), kGrokSpeechTimeoutMs);
    // Must come before anything else: if the service is gone, so are its members and its child
    // `client`.
    if (!self) co_return std::nullopt;
    // abortGeneration() may have cleared m_client during the wait, or another generate() may have
    // stored its own client there, which must not be forgotten.
    if (m_client == client) m_client = nullptr;
    client->deleteLater();
    if (response.isTransportError()) {
        if (isSpeaking()) qWarning().noquote() << u"GrokTtsService: generate error: "_s + response.errorString;
        co_return std::nullopt;
    }
    if (response.status != 200) {
        qWarning().noquote() << u"GrokTtsService: generate "_s + QString::number(response.status);
        co_return std::nullopt;
    }
    co_return response.body;
}

void GrokTtsService::abortGeneration()
{
    // Closes the client without deleting it, since the waiting generate() still uses its pointer
    // and calls deleteLater(). With no request running m_client is null and nothing happens.
    if (m_client) m_client->close();
    m_client = nullptr;
}

void GrokTtsService::parseAndStoreVoices(const QByteArray &body)
{
    try {
        // Thrown so that an oversized answer takes the same path as malformed JSON: a warning, and
        // the earlier list stays.
        if (body.size() > kGrokMaxListBytes) throw std::runtime_error("the answer is too large");
        const nlohmann::ordered_json doc = JsonInput::parse(body.toStdString());
        const nlohmann::ordered_json *list = grokVoiceList(doc, {"voices", "data"});
        if (!list) {
            if (m_voices.isEmpty()) m_voices = GrokVoices::builtIn();
            return;
        }
        QList<GrokVoice> voices;
        QSet<QString> seen;
        for (const auto &entry : *list) {
            if (!entry.is_object()) continue;
            const GrokVoice v = grokVoiceFromJson(entry, false);
            // Ids are compared without case, as displayNameFor() does: of "Eve" and "eve" the
            // first wins and keeps its spelling.
            if (v.id.isEmpty() || seen.contains(v.id.toLower())) continue;
            seen.insert(v.id.toLower());
            voices.append(v);
        }
        // Assigned only after the whole answer was read, so an exception midway leaves the old
        // list intact. A list without usable entries brings back the built-in voices.
        m_voices = voices.isEmpty() ? GrokVoices::builtIn() : voices;
    } catch (const std::exception &e) {
        qWarning().noquote() << u"GrokTtsService: parse voices failed: "_s + QString::fromUtf8(e.what());
        if (m_voices.isEmpty()) m_voices = GrokVoices::builtIn();
    }
}

// The key is taken by value so that it lives in the coroutine's frame across the wait.
QCoro::Task<void> GrokTtsService::mergeCustomVoices(QString key)
{
    QPointer<GrokTtsService> self(this);
    ServerHttpClient client;
    const HttpResponse response = co_await client.fetch("GET", QUrl(m_baseUrl + u"/v1/custom-voices"_s),
                                                        grokHeaders(key), {}, kGrokListTimeoutMs);
    // Custom voices are an extra: a failed request leaves the list already stored and is not
    // reported.
    if (!self || response.status != 200) co_return;
    try {
        if (response.body.size() > kGrokMaxListBytes) throw std::runtime_error("the answer is too large");
        const nlohmann::ordered_json doc = JsonInput::parse(response.body.toStdString());
        const nlohmann::ordered_json *list = grokVoiceList(doc, {"voices", "custom_voices", "data"});
        if (!list) co_return;
        // Starts from the stored ids, so a custom voice cannot repeat a listed one: with "eve"
        // stored, an answer of "Eve" and "mine" adds only "mine".
        QSet<QString> seen;
        for (const GrokVoice &v : std::as_const(m_voices))
            seen.insert(v.id.toLower());
        QList<GrokVoice> added;
        for (const auto &entry : *list) {
            if (!entry.is_object()) continue;
            const GrokVoice v = grokVoiceFromJson(entry, true);
            if (v.id.isEmpty() || seen.contains(v.id.toLower())) continue;
            seen.insert(v.id.toLower());
            added.append(v);
        }
        m_voices += added;
    } catch (const std::exception &e) {
        qWarning().noquote() << u"GrokTtsService: custom voices skipped: "_s + QString::fromUtf8(e.what());
    }
}

// Falls back on the voices already known, so a missing key or a failed request still returns a
// list. Only a service destroyed during a wait gives an empty one.
QCoro::Task<QList<GrokVoice>> GrokTtsService::listVoices()
{
    QPointer<GrokTtsService> self(this);
    if (!m_apiKey) co_return QList<GrokVoice>(m_voices); // a copy: co_return moves from what it is given
    // Copied so that both requests use the same key even if setApiKey() runs between them.
    const QString key = *m_apiKey;
    ServerHttpClient client;
    const HttpResponse response =
        co_await client.fetch("GET", QUrl(m_baseUrl + u"/v1/tts/voices"_s), grokHeaders(key), {}, kGrokListTimeoutMs);
    if (!self) co_return QList<GrokVoice>{};
    if (response.status == 200) {
        parseAndStoreVoices(response.body);
        co_await mergeCustomVoices(key);
        // The merge waits on the network too, so the service may have gone since the last check.
        if (!self) co_return QList<GrokVoice>{};
    } else if (response.isTransportError()) {
        qWarning().noquote() << u"GrokTtsService: listVoices failed: "_s + response.errorString;
    }
    co_return QList<GrokVoice>(m_voices); // a copy: co_return moves from what it is given
}

// Tests a key without storing it; a blank one fails without a request. Success does replace
// m_voices with the voices that key can see, and it does not depend on the custom voices arriving.
QCoro::Task<GrokKeyCheck> GrokTtsService::validateKey(QString key)
{
    QPointer<GrokTtsService> self(this);
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) co_return GrokKeyCheck{false, u"invalid_key"_s, {}};
    ServerHttpClient client;
    const HttpResponse response = co_await client.fetch("GET", QUrl(m_baseUrl + u"/v1/tts/voices"_s),
                                                        grokHeaders(trimmed), {}, kGrokListTimeoutMs);
    if (!self) co_return GrokKeyCheck{false, u"unknown"_s, {}};
    if (response.isTransportError()) co_return GrokKeyCheck{false, u"network"_s, {}};
    if (response.status == 200) {
        parseAndStoreVoices(response.body);
        co_await mergeCustomVoices(trimmed);
        if (!self) co_return GrokKeyCheck{false, u"unknown"_s, {}};
        co_return GrokKeyCheck{true, std::nullopt, m_voices};
    }
    // The status picks the reason: 401 or 403 means the key was refused, 402 or 429 a limit or
    // payment matter, and anything else, such as 500, is "unknown".
    if (response.status == 401 || response.status == 403) co_return GrokKeyCheck{false, u"invalid_key"_s, {}};
    if (response.status == 402 || response.status == 429) co_return GrokKeyCheck{false, u"quota"_s, {}};
    co_return GrokKeyCheck{false, u"unknown"_s, {}};
}

std::optional<QString> GrokTtsService::displayNameFor(const std::optional<QString> &voiceId) const
{
    if (!voiceId || voiceId->isEmpty()) return std::nullopt;
    const QString wanted = voiceId->toLower();
    for (const GrokVoice &v : m_voices)
        if (v.id.toLower() == wanted) return v.name;
    // The stored list comes first, so the server's names win; the table still names a built-in
    // voice that the server's list left out.
    if (const auto builtIn = GrokVoices::byId(*voiceId)) return builtIn->name;
    return std::nullopt;
}

QString GrokVoice::subtitle() const
{
    // A description of spaces only counts as none.
    const QString text = description.value_or(QString()).trimmed();
    return text.isEmpty() ? id : text;
}
