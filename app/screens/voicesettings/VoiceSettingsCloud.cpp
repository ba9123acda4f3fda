// The cloud voices (ElevenLabs and xAI) of the voice settings screen: the
// readiness checks, the key sheets, the voice and model pickers. A stored key
// counts as connected only once its service has taken it during this visit of
// the screen; until then its row shows the masked key.
#include "screens/voicesettings/VoiceSettingsModel.h"

#include "screens/voicesettings/VoiceSettingsTexts.h"

#include "providers/settings/SettingsProvider.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"

using namespace VoiceSettingsText;

namespace
{
// Compared with the trimmed text, counted in UTF-16 units: 1024 passes and 1025 is refused.
constexpr int kMaxKeyLength = 1024;

struct ElevenLabsModelRow {
    const char *id;
    const char *title;
    const char *hint;
};
// The first row doubles as the fallback title in elevenLabsModelTitle, so the order of the rows
// matters.
const ElevenLabsModelRow kElevenLabsModels[] = {
    {"eleven_v3_conversational", "v3 Conversational", "Default — expressive, ~280ms"},
    {"eleven_flash_v2_5", "Flash v2.5", "Lowest latency"},
    {"eleven_multilingual_v2", "Multilingual v2", "Highest quality, slower"},
    {"eleven_v3", "v3", "Most expressive, slower"},
};

// Treats a stored key of blanks only as no key at all and trims the rest, so the callers deal with
// one form of "missing".
std::optional<QString> storedKey(const std::optional<QString> &key)
{
    if (!key || key->trimmed().isEmpty()) return std::nullopt;
    return key->trimmed();
}

} // namespace

// Outer blanks are forgiven and inner ones are not: " abc " becomes "abc", while "ab cd" is
// refused. The limit 0x7e also shuts out everything beyond printable ASCII.
std::optional<QString> VoiceSettingsModel::cleanKey(const QString &text)
{
    const QString key = text.trimmed();
    if (key.isEmpty() || key.size() > kMaxKeyLength) return std::nullopt;
    // A key travels in a request header: nothing that could end or split it.
    for (const QChar c : key)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.unicode() > 0x7e) return std::nullopt;
    return key;
}

// Looks only at the settings, never at a cloud client, so cloud() can ask for both services
// without creating either client. An unknown service name counts as having no key.
bool VoiceSettingsModel::hasKey(const QString &service) const
{
    const AppSettings &s = current();
    if (service == u"elevenlabs") return storedKey(s.voiceElevenLabsApiKey).has_value();
    if (service == u"grok") return storedKey(s.voiceGrokApiKey).has_value();
    return false;
}

QString VoiceSettingsModel::grokLanguage() const
{
    const AppSettings &s = current();
    return s.locale && !s.locale->isEmpty() ? *s.locale : s.voiceLanguage;
}

// Initializes the client with the stored key, has the service check that key if it was not checked
// before, and then sets the ready flag. Without a stored key it ends early and contacts nobody.
QCoro::Task<void> VoiceSettingsModel::checkElevenLabs()
{
    QPointer<VoiceSettingsModel> self(this);
    // A copy, so the setup is built from one consistent state; the settings may change while the
    // coroutine waits.
    const AppSettings settings = current();
    const std::optional<QString> key = storedKey(settings.voiceElevenLabsApiKey);
    if (!key) {
        update([&] { m_elevenLabsReady = false; });
        co_return;
    }
    update([&] { m_elevenLabsChecking = true; });
    ElevenLabsTtsService *client = m_services.elevenLabs();
    SpeechEngineSetup setup;
    setup.apiKey = key;
    setup.voiceId = settings.voiceElevenLabsVoiceId;
    setup.modelId = settings.voiceElevenLabsModelId;
    setup.speed = settings.voiceKokoroSpeed;
    const bool initialized = co_await client->initialize(setup);
    if (!self) co_return;
    // The service is asked about a key once. When the same key comes by again, the earlier verdict
    // in m_elevenLabsKeyProven stands and only the voices are listed; a different key is validated
    // anew.
    if (initialized && m_elevenLabsCheckedKey != key) {
        const ElevenLabsKeyCheck check = co_await client->validateKey(*key);
        if (!self) co_return;
        m_elevenLabsCheckedKey = key;
        m_elevenLabsKeyProven = check.success;
    } else if (initialized) {
        const std::optional<QString> storedKeyOnly;
        co_await client->listVoices(storedKeyOnly);
        if (!self) co_return;
    }
    // Initializing alone is not enough: the key must also have been accepted, either just now or
    // in the earlier check of the same key.
    const bool ready = initialized && m_elevenLabsKeyProven;
    // Reads the settings again instead of the copy above, so a voice chosen during the waits is
    // not replaced by the first one in the list.
    if (ready && !current().voiceElevenLabsVoiceId && !client->voices().isEmpty()) {
        const QString first = client->voices().first().voiceId;
        AppSettings::Changes c;
        c.voiceElevenLabsVoiceId = first;
        applySettings(c);
        client->setVoiceId(first);
    }
    // Both flags change in one update. Clearing the checking flag on its own would let the key row
    // fall back to the masked key before it shows ready.
    update([&] {
        m_elevenLabsReady = ready;
        m_elevenLabsChecking = false;
    });
}

// Takes the same steps as checkElevenLabs, with a language in the setup in place of a model, and
// with GrokVoices::pickDefaultId choosing the voice when none is stored.
QCoro::Task<void> VoiceSettingsModel::checkGrok()
{
    QPointer<VoiceSettingsModel> self(this);
    const AppSettings settings = current();
    const std::optional<QString> key = storedKey(settings.voiceGrokApiKey);
    if (!key) {
        update([&] { m_grokReady = false; });
        co_return;
    }
    update([&] { m_grokChecking = true; });
    GrokTtsService *client = m_services.grok();
    SpeechEngineSetup setup;
    setup.apiKey = key;
    setup.voiceId = settings.voiceGrokVoiceId;
    setup.language = grokLanguage();
    setup.speed = settings.voiceKokoroSpeed;
    const bool initialized = co_await client->initialize(setup);
    if (!self) co_return;
    // As with ElevenLabs, one key is validated once, and later checks of it only list the voices.
    if (initialized && m_grokCheckedKey != key) {
        // The check reads the account's voices as well.
        const GrokKeyCheck check = co_await client->validateKey(*key);
        if (!self) co_return;
        m_grokCheckedKey = key;
        m_grokKeyProven = check.success;
    } else if (initialized) {
        co_await client->listVoices();
        if (!self) co_return;
    }
    const bool ready = initialized && m_grokKeyProven;
    if (ready && !current().voiceGrokVoiceId && !client->voices().isEmpty()) {
        const QString id = GrokVoices::pickDefaultId(client->voices());
        AppSettings::Changes c;
        c.voiceGrokVoiceId = id;
        applySettings(c);
        client->setVoiceId(id);
    }
    update([&] {
        m_grokReady = ready;
        m_grokChecking = false;
    });
}

QCoro::Task<void> VoiceSettingsModel::checkCloudTts(QString kind)
{
    if (kind == u"elevenlabs")
        co_await checkElevenLabs();
    else if (kind == u"grok")
        co_await checkGrok();
}

// Reasons that are not listed, an empty one included, end in the general "unknown" text, so a
// failed check always has something to show.
QString VoiceSettingsModel::keyError(const QString &service, const QString &reason) const
{
    const bool eleven = service == u"elevenlabs";
    if (reason == u"invalid_key") return eleven ? text("voiceElevenLabsKeyInvalid") : text("voiceGrokKeyInvalid");
    if (reason == u"quota") return text("voiceElevenLabsKeyQuota");
    if (reason == u"network") return eleven ? text("voiceElevenLabsKeyNetwork") : text("voiceGrokKeyNetwork");
    return text("voiceElevenLabsKeyUnknown");
}

void VoiceSettingsModel::checkKey(const QString &service, const QString &text)
{
    submitKey(service, text);
}

// Checks a typed key with its service and, if accepted, stores it, selects that service for speech
// and prepares its client. The result is the error text. An empty string means success, but also
// an unknown service, a changed key sheet or a destroyed model, so only keyCheckFinished with true
// confirms success.
QCoro::Task<QString> VoiceSettingsModel::submitKey(QString service, QString text)
{
    QPointer<VoiceSettingsModel> self(this);
    // Remembered before any waiting, to tell later whether the answer still belongs to the sheet
    // that asked.
    const quint64 sheet = m_keySheetSerial;
    const bool eleven = service == u"elevenlabs";
    if (!eleven && service != u"grok") co_return QString();
    const std::optional<QString> key = cleanKey(text);
    if (!key) {
        // Blank, oversized or broken by a line break: never sent.
        const QString error = keyError(service, QStringLiteral("invalid_key"));
        Q_EMIT keyCheckFinished(service, false, error);
        co_return error;
    }
    bool ok = false;
    QString reason;
    QStringList voiceIds;
    QList<GrokVoice> grokVoices;
    if (eleven) {
        const ElevenLabsKeyCheck check = co_await m_services.elevenLabs()->validateKey(*key);
        if (!self) co_return QString();
        ok = check.success;
        reason = check.reason.value_or(QString());
        for (const ElevenLabsVoice &v : check.voices)
            voiceIds << v.voiceId;
    } else {
        const GrokKeyCheck check = co_await m_services.grok()->validateKey(*key);
        if (!self) co_return QString();
        ok = check.success;
        reason = check.reason.value_or(QString());
        grokVoices = check.voices;
    }
    // The serial has moved on, so this answer is outdated: it ends without a signal, and the key
    // is not stored even if the service accepted it.
    if (sheet != m_keySheetSerial) co_return QString();
    if (!ok) {
        const QString error = keyError(service, reason);
        Q_EMIT keyCheckFinished(service, false, error);
        co_return error;
    }
    if (eleven) {
        AppSettings::Changes c;
        c.voiceElevenLabsApiKey = *key;
        // A voice chosen earlier is kept; the first voice of the account is only a default. With
        // voices "a" and "b" and nothing stored, "a" is saved.
        if (!current().voiceElevenLabsVoiceId && !voiceIds.isEmpty()) c.voiceElevenLabsVoiceId = voiceIds.first();
        const QString model = current().voiceElevenLabsModelId.trimmed().isEmpty()
                                  ? QStringLiteral("eleven_v3_conversational")
                                  : current().voiceElevenLabsModelId;
        c.voiceElevenLabsModelId = model;
        c.voiceTtsProvider = QStringLiteral("elevenlabs");
        applySettings(c);
        // Recording the verdict here spares checkElevenLabs from validating the same key a second
        // time.
        m_elevenLabsCheckedKey = key;
        m_elevenLabsKeyProven = true;
        SpeechEngineSetup setup;
        setup.apiKey = key;
        // Read after applySettings so that a default voice picked above reaches the client; this
        // relies on current() showing the change at once.
        setup.voiceId = current().voiceElevenLabsVoiceId;
        setup.modelId = model;
        setup.speed = current().voiceKokoroSpeed;
        co_await m_services.elevenLabs()->initialize(setup);
        if (!self) co_return QString();
        update([&] { m_elevenLabsReady = true; });
    } else {
        AppSettings::Changes c;
        c.voiceGrokApiKey = *key;
        if (!current().voiceGrokVoiceId && !grokVoices.isEmpty())
            c.voiceGrokVoiceId = GrokVoices::pickDefaultId(grokVoices);
        c.voiceTtsProvider = QStringLiteral("grok");
        applySettings(c);
        // Marks the key as checked, so the next checkGrok only lists the voices.
        m_grokCheckedKey = key;
        m_grokKeyProven = true;
        SpeechEngineSetup setup;
        setup.apiKey = key;
        setup.voiceId = current().voiceGrokVoiceId;
        setup.language = grokLanguage();
        setup.speed = current().voiceKokoroSpeed;
        co_await m_services.grok()->initialize(setup);
        if (!self) co_return QString();
        update([&] { m_grokReady = true; });
    }
    Q_EMIT keyCheckFinished(service, true, QString());
    co_return QString();
}

// Takes the key out of the settings and out of the client, and forgets the verdict on it. An
// unknown service name changes nothing.
void VoiceSettingsModel::removeKey(const QString &service)
{
    AppSettings::Changes c;
    if (service == u"elevenlabs") {
        c.clearVoiceElevenLabsApiKey = true;
        c.clearVoiceElevenLabsVoiceId = true;
        // Speech falls back to "native" only if the service losing its key was the chosen one;
        // another choice is left alone.
        if (current().voiceTtsProvider == u"elevenlabs") c.voiceTtsProvider = QStringLiteral("native");
        applySettings(c);
        m_services.elevenLabs()->setApiKey(std::nullopt);
        // Without this, entering the same key again would match the remembered one, and
        // checkElevenLabs would rely on the old verdict.
        m_elevenLabsCheckedKey.reset();
        update([&] { m_elevenLabsReady = false; });
    } else if (service == u"grok") {
        // The xAI voice stays chosen for a later key.
        c.clearVoiceGrokApiKey = true;
        if (current().voiceTtsProvider == u"grok") c.voiceTtsProvider = QStringLiteral("native");
        applySettings(c);
        m_services.grok()->setApiKey(std::nullopt);
        m_grokCheckedKey.reset();
        update([&] { m_grokReady = false; });
    }
}

// Announces the picker only when there are voices to show. If the client already holds some, the
// signal goes out without a request; otherwise one readiness check tries to load them, and a list
// that is still empty gives a notice instead.
QCoro::Task<void> VoiceSettingsModel::openCloudVoicePicker(QString service)
{
    QPointer<VoiceSettingsModel> self(this);
    const bool eleven = service == u"elevenlabs";
    if (!eleven && service != u"grok") co_return;
    // A function and not a stored value, because the list has to be looked at again after the
    // check may have filled it.
    const auto empty = [&] {
        return eleven ? m_services.elevenLabs()->voices().isEmpty() : m_services.grok()->voices().isEmpty();
    };
    if (empty()) {
        co_await checkCloudTts(service);
        if (!self) co_return;
    }
    if (empty()) {
        Q_EMIT snack(eleven ? text("voiceElevenLabsNoVoices") : text("voiceGrokNoVoices"));
        co_return;
    }
    Q_EMIT cloudVoicePickerReady(service);
}

QVariantList VoiceSettingsModel::cloudVoiceOptions(const QString &service) const
{
    QVariantList out;
    if (service == u"elevenlabs") {
        // With no stored voice the comparison is false for every row, so none is marked as chosen.
        const std::optional<QString> chosen = current().voiceElevenLabsVoiceId;
        for (const ElevenLabsVoice &v : m_services.elevenLabs()->voices())
            out << option(v.voiceId, v.name, v.subtitle(), QStringLiteral("record_voice_over"), chosen == v.voiceId);
    } else if (service == u"grok") {
        // "eve" is marked when nothing is stored. Grok ids are compared without regard to case, so
        // a stored "Eve" still marks "eve", whereas ElevenLabs ids must match exactly.
        const QString chosen = current().voiceGrokVoiceId.value_or(QStringLiteral("eve"));
        for (const GrokVoice &v : m_services.grok()->voices())
            out << option(v.id, v.name, v.subtitle(), QStringLiteral("record_voice_over"),
                          v.id.compare(chosen, Qt::CaseInsensitive) == 0);
    }
    return out;
}

// Writes the choice to the settings and to the client, so the two stay in step. A blank id clears
// the stored voice.
void VoiceSettingsModel::chooseCloudVoice(const QString &service, const QString &id)
{
    const QString trimmed = id.trimmed();
    AppSettings::Changes c;
    if (service == u"elevenlabs") {
        if (trimmed.isEmpty())
            c.clearVoiceElevenLabsVoiceId = true;
        else
            c.voiceElevenLabsVoiceId = trimmed;
        applySettings(c);
        m_services.elevenLabs()->setVoiceId(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
    } else if (service == u"grok") {
        if (trimmed.isEmpty())
            c.clearVoiceGrokVoiceId = true;
        else
            c.voiceGrokVoiceId = trimmed;
        applySettings(c);
        m_services.grok()->setVoiceId(trimmed);
    }
}

// A row is marked only on an exact match, so a stored id outside the table leaves all rows
// unmarked.
QVariantList VoiceSettingsModel::elevenLabsModelOptions() const
{
    const QString chosen = current().voiceElevenLabsModelId;
    QVariantList out;
    for (const ElevenLabsModelRow &m : kElevenLabsModels) {
        const QString id = QString::fromLatin1(m.id);
        out << option(id, QString::fromUtf8(m.title), QString::fromUtf8(m.hint), QStringLiteral("graphic_eq"),
                      id == chosen);
    }
    return out;
}

// The id passes through modelIdOrDefault first, and settings and client both get that same result.
void VoiceSettingsModel::chooseElevenLabsModel(const QString &id)
{
    const QString model = ElevenLabsTtsService::modelIdOrDefault(id);
    AppSettings::Changes c;
    c.voiceElevenLabsModelId = model;
    applySettings(c);
    m_services.elevenLabs()->setModelId(model);
}

// If the resolved id is not in the table, the title of the first row is returned, so the screen
// never shows a bare id or an empty value.
QString VoiceSettingsModel::elevenLabsModelTitle(const QString &id)
{
    const QString model = ElevenLabsTtsService::modelIdOrDefault(id);
    for (const ElevenLabsModelRow &m : kElevenLabsModels)
        if (model == QLatin1String(m.id)) return QString::fromUtf8(m.title);
    return QString::fromUtf8(kElevenLabsModels[0].title);
}

// The order of the tests sets the priority: a running check hides everything else, then a missing
// key, and only then does the ready flag decide between "ready" and the masked key.
QString VoiceSettingsModel::elevenLabsKeyValue() const
{
    if (m_elevenLabsChecking) return text("voiceElevenLabsTestKey");
    if (!hasKey(QStringLiteral("elevenlabs"))) return text("voiceElevenLabsNoKey");
    return m_elevenLabsReady ? text("voiceElevenLabsReady") : current().voiceElevenLabsApiKeyMasked();
}

QString VoiceSettingsModel::grokKeyValue() const
{
    if (m_grokChecking) return text("voiceElevenLabsTestKey");
    if (!hasKey(QStringLiteral("grok"))) return text("voiceGrokNoKey");
    return m_grokReady ? text("voiceGrokReady") : current().voiceGrokApiKeyMasked();
}

// Shows the stored id itself while the client has no voice by that id, for instance before the
// list has been loaded.
QString VoiceSettingsModel::elevenLabsVoiceSubtitle() const
{
    const std::optional<QString> id = current().voiceElevenLabsVoiceId;
    if (!id || id->isEmpty()) return text("voiceElevenLabsNoKey");
    for (const ElevenLabsVoice &v : m_services.elevenLabs()->voices())
        if (v.voiceId == *id) return v.name;
    return *id;
}

// A missing or empty choice is treated as "eve", matching the default marked in cloudVoiceOptions;
// an id without a known display name is shown as it is.
QString VoiceSettingsModel::grokVoiceSubtitle() const
{
    const std::optional<QString> stored = current().voiceGrokVoiceId;
    const QString id = stored && !stored->isEmpty() ? *stored : QStringLiteral("eve");
    return m_services.grok()->displayNameFor(id).value_or(id);
}

// The key flags are filled for both services, but the text values only for the chosen engine;
// those of the other one stay at their defaults.
VoiceCloudView VoiceSettingsModel::cloud() const
{
    // The cloud clients are made on first use: only the chosen one is asked.
    VoiceCloudView v;
    const QString engine = current().voiceTtsProvider;
    v.elevenLabsHasKey = hasKey(QStringLiteral("elevenlabs"));
    v.grokHasKey = hasKey(QStringLiteral("grok"));
    if (engine == u"elevenlabs") {
        v.elevenLabsKeyValue = elevenLabsKeyValue();
        v.elevenLabsModelValue = elevenLabsModelTitle(current().voiceElevenLabsModelId);
        v.elevenLabsVoiceValue = elevenLabsVoiceSubtitle();
    } else if (engine == u"grok") {
        v.grokKeyValue = grokKeyValue();
        v.grokVoiceValue = grokVoiceSubtitle();
    }
    return v;
}
