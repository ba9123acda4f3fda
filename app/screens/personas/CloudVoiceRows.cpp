/*
 * Builds the voice choices for the ElevenLabs and Grok speech services as maps that QML can show,
 * along with the texts around them. The coroutine load takes the key from the settings, has the
 * service fetch its voices where needed, and turns them into rows. A null service pointer stands
 * for the shared instance, both there and in subtitleFor. Provider strings are matched exactly,
 * and an empty chosen id means the global voice.
 */
#include "screens/personas/CloudVoiceRows.h"

#include "l10n/AppLocalizations.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/TtsEngine.h"
#include "services/speech/TtsLanguageCatalog.h"

namespace
{
QString catalogueText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// A blank key counts as no key: "  " gives none and " abc " gives "abc", so callers need to test
// only the optional.
std::optional<QString> keyOf(const std::optional<QString> &key)
{
    if (!key || key->trimmed().isEmpty()) return std::nullopt;
    return key->trimmed();
}

QVariantMap voiceRow(const QString &id, const QString &name, const QString &subtitle, bool checked)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("checked"), checked}};
}
} // namespace

namespace CloudVoiceRows
{

QString noVoicesText(const QString &provider)
{
    return catalogueText(provider == u"grok" ? "voiceGrokNoVoices" : "voiceElevenLabsNoVoices");
}

QString subtitleFor(const QString &provider, const QString &chosen, const ElevenLabsTtsService *elevenLabs,
                    const GrokTtsService *grok)
{
    if (provider == u"elevenlabs") {
        if (chosen.isEmpty()) return catalogueText("personaElevenLabsVoiceGlobal");
        // The service knows a name only for some ids, so the raw id stands in when the lookup
        // gives none.
        return (elevenLabs ? elevenLabs : &ElevenLabsTtsService::instance())->displayNameFor(chosen).value_or(chosen);
    }
    if (provider == u"grok") {
        if (chosen.isEmpty()) return catalogueText("personaGrokVoiceGlobal");
        return (grok ? grok : &GrokTtsService::instance())->displayNameFor(chosen).value_or(chosen);
    }
    return {};
}

QVariantList kokoroSpeakers()
{
    QVariantList out;
    for (const TtsSpeaker &speaker : TtsLanguageCatalog::speakersFor(std::nullopt))
        out << speaker.toMap();
    return out;
}

// The strings and settings are taken by value because the coroutine still reads them after a
// co_await, when the caller's own objects may be gone. The services are only borrowed: one that is
// passed in must outlive the task.
QCoro::Task<std::optional<QVariantList>> load(QString provider, QString chosen, AppSettings settings,
                                              ElevenLabsTtsService *elevenLabs, GrokTtsService *grok)
{
    QVariantList rows;
    if (provider == u"elevenlabs") {
        ElevenLabsTtsService *service = elevenLabs ? elevenLabs : &ElevenLabsTtsService::instance();
        const std::optional<QString> key = keyOf(settings.voiceElevenLabsApiKey);
        if (service->voices().isEmpty() && key) {
            SpeechEngineSetup setup;
            setup.apiKey = key;
            co_await service->initialize(setup);
            // Initialising lists the voices only when no voice is chosen yet.
            if (service->voices().isEmpty()) co_await service->listVoices(key);
        }
        // Tested after the fetch, so a missing key and a fetch that brought no voices end alike,
        // and the global row is never offered alone.
        if (service->voices().isEmpty()) co_return std::nullopt;
        rows << voiceRow(QString(), catalogueText("personaElevenLabsVoiceGlobal"), QString(), chosen.isEmpty());
        for (const ElevenLabsVoice &v : service->voices())
            rows << voiceRow(v.voiceId, v.name, v.subtitle(), v.voiceId == chosen);
    } else if (provider == u"grok") {
        GrokTtsService *service = grok ? grok : &GrokTtsService::instance();
        // Without a key the fetch is skipped, but voices the service already holds still become
        // rows.
        if (const std::optional<QString> key = keyOf(settings.voiceGrokApiKey)) {
            SpeechEngineSetup setup;
            setup.apiKey = key;
            co_await service->initialize(setup);
            co_await service->listVoices();
        }
        if (service->voices().isEmpty()) co_return std::nullopt;
        rows << voiceRow(QString(), catalogueText("personaGrokVoiceGlobal"), QString(), chosen.isEmpty());
        for (const GrokVoice &v : service->voices())
            rows << voiceRow(v.id, v.name, v.subtitle(), v.id == chosen);
    } else {
        co_return std::nullopt;
    }
    co_return rows;
}

} // namespace CloudVoiceRows
