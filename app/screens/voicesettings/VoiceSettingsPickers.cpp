// The picker sheets of the voice settings screen: speaking and listening
// engines, the two languages, the system voice and the on-device speaker.
#include "screens/voicesettings/VoiceSettingsModel.h"

#include "screens/voicesettings/VoiceSettingsTexts.h"

#include "l10n/L10nText.h"
#include "providers/settings/SettingsProvider.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "services/speech/TtsService.h"
#include "services/speech/TtsVoiceDisplay.h"
#include "utils/LocaleDisplayNames.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace VoiceSettingsText;

namespace
{
// The fixed choice of listening languages. sttLanguageOptions() adds the stored tag if it isn't
// among them.
const char *const kRecognitionTags[] = {"en-US", "en-GB", "de-DE", "es-ES", "fr-FR", "it-IT",
                                        "pt-BR", "ru-RU", "ja-JP", "ko-KR", "zh-CN", "ar-SA",
                                        "hi-IN", "tr-TR", "nl-NL", "pl-PL", "sv-SE", "uk-UA"};

// Locales sorted by their display names, each once.
QStringList sortedByDisplayName(QStringList locales)
{
    // Takes its list by value, so the caller's list is unchanged. Only exact repeats are removed:
    // "en-US" and "en_US" would both stay.
    locales.removeDuplicates();
    // Two locales with the same display name keep the order they came in. The comparison is
    // QString's own, by character code, not by the collation rules of a language.
    std::stable_sort(locales.begin(), locales.end(), [](const QString &a, const QString &b) {
        return LocaleDisplayNames::displayName(a) < LocaleDisplayNames::displayName(b);
    });
    return locales;
}

} // namespace

// Lists the providers with the stored one marked. The first three take label and hint from helpers
// by id; the two cloud ones carry their own texts. The ids must match those chooseTtsProvider()
// accepts, or a tap would do nothing.
QVariantList VoiceSettingsModel::ttsProviderOptions() const
{
    const QString currentId = current().voiceTtsProvider;
    QVariantList out;
    const struct {
        const char *id;
        const char *icon;
    } rows[] = {{"native", "phone_iphone"}, {"kokoro", "auto_awesome"}, {"kokoro_remote", "computer"}};
    for (const auto &r : rows) {
        const QString id = QString::fromLatin1(r.id);
        out << option(id, ttsProviderLabel(id), ttsProviderHint(id), QString::fromLatin1(r.icon), id == currentId);
    }
    out << option(QStringLiteral("elevenlabs"), QStringLiteral("ElevenLabs"),
                  text("voiceTtsProviderElevenLabsSubtitle"), QStringLiteral("graphic_eq"), currentId == u"elevenlabs");
    out << option(QStringLiteral("grok"), QStringLiteral("Grok"), text("voiceTtsProviderGrokSubtitle"),
                  QStringLiteral("cloud"), currentId == u"grok");
    return out;
}

// Returns the provider id when the caller must ask for a key first, and an empty string otherwise.
// Empty doesn't prove that the choice was stored: an unknown id also ends that way, with the
// settings unchanged.
QString VoiceSettingsModel::chooseTtsProvider(const QString &id)
{
    const bool cloud = id == u"elevenlabs" || id == u"grok";
    // A cloud voice needs a key first: its sheet stores the provider once one is accepted.
    if (cloud && !hasKey(id)) return id;
    if (id != u"native" && id != u"kokoro" && id != u"kokoro_remote" && !cloud) return {};
    AppSettings::Changes c;
    c.voiceTtsProvider = id;
    applySettings(c);
    // The setting is stored before the check starts. These tasks aren't awaited: QCoro starts a
    // task at once and runs it to its first suspension, so the function can return while a
    // connection test is still going on.
    if (id == u"kokoro")
        checkKokoroModel();
    else if (id == u"kokoro_remote")
        checkRemoteKokoro();
    else if (id == u"elevenlabs")
        checkElevenLabs();
    else if (id == u"grok")
        checkGrok();
    return {};
}

// Where only Whisper can listen, the subtitle gives that reason instead of the usual one.
QString VoiceSettingsModel::sttPickerSubtitle() const
{
    return whisperOnly() ? text("voiceSttMacosRequiresWhisper") : text("voiceHowIHearYouSubtitle");
}

QVariantList VoiceSettingsModel::sttProviderOptions() const
{
    const QString stored = current().voiceSttProvider;
    QVariantList out;
    // The system entry is left out when only Whisper can be used. Whisper is then marked as
    // selected whatever is stored, so a stored "system" doesn't leave the sheet without a
    // selection.
    if (!whisperOnly())
        out << option(QStringLiteral("system"), text("voiceSttOnDevice"), text("voiceSttSystemHint"),
                      QStringLiteral("phone_iphone"), stored == u"system");
    out << option(QStringLiteral("whisper"), text("voiceSttProviderWhisper"),
                  whisperOnly() ? text("voiceSttMacosDownloadWhisper") : text("voiceSttWhisperHint"),
                  QStringLiteral("graphic_eq"), whisperOnly() || stored == u"whisper");
    return out;
}

void VoiceSettingsModel::chooseSttProvider(const QString &id)
{
    // "whisper" always passes; "system" passes only where the picker offers it. Other ids are
    // dropped before anything is stored.
    if (id != u"whisper" && (id != u"system" || whisperOnly())) return;
    AppSettings::Changes c;
    c.voiceSttProvider = id;
    applySettings(c);
    if (id == u"whisper") listenWithWhisper();
}

// Makes sure the Whisper model is there after it was chosen. The check comes first because the
// flags tested below depend on it; a ready model or a running download starts no second one.
QCoro::Task<void> VoiceSettingsModel::listenWithWhisper()
{
    QPointer<VoiceSettingsModel> self(this);
    co_await checkWhisperModel();
    // The model can be destroyed during the check, and the next line reads its members.
    if (!self) co_return;
    if (!m_whisperReady && !m_whisperDownloading) co_await downloadWhisperModel();
}

QVariantList VoiceSettingsModel::sttLanguageOptions() const
{
    const QString currentTag = current().voiceSttLanguage;
    QStringList tags;
    for (const char *tag : kRecognitionTags)
        tags << QString::fromLatin1(tag);
    // Adding the stored tag makes sure the current choice can be shown as selected. If it is in
    // the fixed list already, sortedByDisplayName() removes the repeat.
    if (!currentTag.isEmpty()) tags << currentTag;
    QVariantList out;
    for (const QString &tag : sortedByDisplayName(tags))
        out << option(tag, LocaleDisplayNames::displayName(tag), tag, QStringLiteral("translate"), tag == currentTag);
    return out;
}

void VoiceSettingsModel::chooseSttLanguage(const QString &tag)
{
    if (tag.trimmed().isEmpty()) return;
    AppSettings::Changes c;
    c.voiceSttLanguage = tag;
    applySettings(c);
    // The setting keeps the hyphen form while the listening service is given underscores: "pt-BR"
    // is stored and "pt_BR" is passed on. The provider is read after applySettings().
    QString locale = tag;
    locale.replace(u'-', u'_');
    m_services.initializeListening(locale, current().voiceSttProvider);
}

// The choice comes from the voices the system reports, so several voices of one locale lead to a
// single entry. With no voices listed the result is empty.
QVariantList VoiceSettingsModel::spokenLanguageOptions() const
{
    QStringList locales;
    for (const TtsService::VoiceMap &v : m_services.systemVoices()->voices()) {
        const QString locale = v.value(QStringLiteral("locale"));
        // Voices without a locale are skipped, and so are locales starting with "he" in either
        // case, such as "he-IL".
        if (locale.isEmpty() || locale.toLower().startsWith(u"he")) continue;
        locales << locale;
    }
    const QString currentLocale = current().voiceLanguage;
    QVariantList out;
    for (const QString &locale : sortedByDisplayName(locales))
        out << option(locale, LocaleDisplayNames::displayName(locale), locale, QStringLiteral("language"),
                      locale == currentLocale);
    return out;
}

void VoiceSettingsModel::chooseSpokenLanguage(const QString &locale)
{
    if (locale.trimmed().isEmpty()) return;
    AppSettings::Changes c;
    c.voiceLanguage = locale;
    // The chosen voice belonged to the former language, so the name is cleared in the settings
    // here and in the running service below. Both are needed, or the two would disagree until the
    // next change.
    c.clearVoiceName = true;
    applySettings(c);
    TtsService *tts = m_services.systemVoices();
    tts->setLanguage(locale);
    tts->setVoice(std::nullopt);
}

// Asked before the voice sheet opens. It isn't const because it also tells the user when there is
// nothing to pick from.
bool VoiceSettingsModel::canPickSystemVoice()
{
    // Only the part before the first hyphen is used: "en-US" becomes "en", so the voices of other
    // English regions are offered too.
    const QString language = current().voiceLanguage.section(u'-', 0, 0);
    if (!m_services.systemVoices()->getVoicesForLanguage(language).isEmpty()) return true;
    Q_EMIT snack(text("voiceNoVoicesAvailable"));
    return false;
}

QVariantList VoiceSettingsModel::systemVoiceOptions(const QString &query) const
{
    const QString language = current().voiceLanguage.section(u'-', 0, 0);
    const QList<TtsService::VoiceMap> voices = m_services.systemVoices()->getVoicesForLanguage(language);
    // The indexes are built from the full list before the search filter runs, so a voice keeps its
    // number in the title while the user types.
    const QHash<QString, int> indexes = TtsVoiceDisplay::indexMapForVoices(voices);
    const QString wanted = query.trimmed().toLower();
    const std::optional<QString> chosen = current().voiceName;
    QVariantList out;
    for (const TtsService::VoiceMap &v : voices) {
        const QString name = v.value(QStringLiteral("name"));
        const QString locale = v.value(QStringLiteral("locale"));
        const QString title = TtsVoiceDisplay::title(name, locale, indexes.value(name));
        const QString subtitle = TtsVoiceDisplay::subtitle(locale, name, TtsService::getVoiceQualityLabel(name));
        // A voice stays if the query occurs in its name, title or subtitle, ignoring case. A query
        // of blanks counts as no query and keeps them all.
        if (!wanted.isEmpty() && !name.toLower().contains(wanted) && !title.toLower().contains(wanted) &&
            !subtitle.toLower().contains(wanted))
            continue;
        out << option(name, title, subtitle, QStringLiteral("record_voice_over"), chosen && *chosen == name);
    }
    return out;
}

// An empty name means no particular voice: the stored name is cleared and the service gets
// std::nullopt, not an empty string.
void VoiceSettingsModel::chooseSystemVoice(const QString &name)
{
    AppSettings::Changes c;
    if (name.isEmpty())
        c.clearVoiceName = true;
    else
        c.voiceName = name;
    applySettings(c);
    m_services.systemVoices()->setVoice(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
}

// Gives the title for a stored voice name. An empty name yields the "unknown" text; a listed voice
// is titled with its locale and index.
QString VoiceSettingsModel::formatVoiceName(const QString &name) const
{
    const QList<TtsService::VoiceMap> &voices = m_services.systemVoices()->voices();
    if (name.isEmpty()) return l10nText("unknown");
    const QHash<QString, int> indexes = TtsVoiceDisplay::indexMapForVoices(voices);
    for (const TtsService::VoiceMap &v : voices)
        if (v.value(QStringLiteral("name")) == name)
            return TtsVoiceDisplay::title(name, v.value(QStringLiteral("locale")), indexes.value(name));
    // Not among the listed voices: no place within its locale to number it by.
    return TtsVoiceDisplay::title(name, QString(), std::nullopt);
}

// The list isn't narrowed to a language. The icon and accent depend on the gender, and a value
// other than "female" gets the "man" pair.
QVariantList VoiceSettingsModel::speakerOptions() const
{
    const qint64 chosen = current().voiceKokoroSpeakerId;
    QVariantList out;
    for (const TtsSpeaker &speaker : TtsLanguageCatalog::speakersFor(std::nullopt)) {
        const bool female = speaker.gender == u"female";
        out << option(QString::number(speaker.id), speaker.name, speaker.code,
                      female ? QStringLiteral("woman") : QStringLiteral("man"), speaker.id == chosen,
                      female ? QStringLiteral("#E091B0") : QStringLiteral("#6DA8FF"));
    }
    return out;
}

void VoiceSettingsModel::chooseSpeaker(int id)
{
    AppSettings::Changes c;
    // Keeps the id within 0 to 52: 60 is stored as 52 and -1 as 0. The engines below get this
    // bounded value, not the argument.
    c.voiceKokoroSpeakerId = qBound(0, id, 52);
    applySettings(c);
    SpeechVoiceSetup voice;
    voice.speakerId = int(*c.voiceKokoroSpeakerId);
    // The setup carries speaker and speed together, so the current speed goes along although only
    // the speaker changed.
    voice.speed = current().voiceKokoroSpeed;
    if (SpeechEngine *onDevice = m_services.onDeviceVoices()) onDevice->applyVoice(voice);
    m_services.remoteVoices()->speakerId = voice.speakerId;
}
