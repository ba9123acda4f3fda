// The persona editor's voice section: which engine speaks for the persona
// and, per engine, its speaker, speed or cloud voice. Everything here edits
// the working copy only; the save keeps the chosen provider's values.
#include "screens/personas/PersonaEditorModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/personas/CloudVoiceRows.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/KokoroSpeakerResolver.h"
#include "services/speech/TtsEngine.h"
#include "services/speech/TtsLanguageCatalog.h"

#include <QPointer>

#include <cmath>

namespace
{
QString voiceText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

struct VoiceProviderRow {
    const char *id;
    const char *icon;
};

// The sheet's order; the label of each comes from voiceProviderLabelOf.
const VoiceProviderRow kVoiceProviders[] = {
    {"", "settings_voice"},
    {"kokoro", "record_voice_over"},
    {"elevenlabs", "equalizer"},
    {"grok", "auto_awesome"},
};

QString voiceProviderLabelOf(const QString &id)
{
    if (id == u"kokoro") return voiceText("personaVoiceProviderKokoro");
    if (id == u"elevenlabs") return QStringLiteral("ElevenLabs");
    if (id == u"grok") return QStringLiteral("Grok");
    return voiceText("personaVoiceProviderGlobal");
}

} // namespace

void PersonaEditorModel::setCloudVoiceServices(ElevenLabsTtsService *elevenLabs, GrokTtsService *grok)
{
    m_elevenLabs = elevenLabs;
    m_grok = grok;
}

QString PersonaEditorModel::voiceProviderLabel() const
{
    return voiceProviderLabelOf(voiceProvider());
}

QString PersonaEditorModel::voiceProviderIcon() const
{
    const QString id = voiceProvider();
    for (const VoiceProviderRow &row : kVoiceProviders)
        if (id == QLatin1String(row.id)) return QString::fromLatin1(row.icon);
    return QString::fromLatin1(kVoiceProviders[0].icon);
}

QString PersonaEditorModel::kokoroSpeakerSubtitle() const
{
    if (!m_draft.kokoroSpeakerId) return voiceText("personaKokoroVoiceGlobal");
    return TtsLanguageCatalog::speakerDisplayName(*m_draft.kokoroSpeakerId);
}

QString PersonaEditorModel::kokoroSpeedSubtitle() const
{
    if (!m_draft.kokoroSpeed) return voiceText("personaKokoroSpeedGlobal");
    return KokoroSpeakerResolver::speedLabel(*m_draft.kokoroSpeed);
}

double PersonaEditorModel::kokoroSpeedPosition() const
{
    if (m_draft.kokoroSpeed) return KokoroSpeakerResolver::clampSpeed(*m_draft.kokoroSpeed);
    const double global = m_settings ? m_settings->settings().voiceKokoroSpeed : 1.0;
    return KokoroSpeakerResolver::clampSpeed(global);
}

QString PersonaEditorModel::speedLabel(double speed) const
{
    return KokoroSpeakerResolver::speedLabel(speed);
}

QVariantList PersonaEditorModel::kokoroSpeakers() const
{
    return CloudVoiceRows::kokoroSpeakers();
}

QString PersonaEditorModel::cloudVoiceId() const
{
    const QString provider = voiceProvider();
    if (provider == u"elevenlabs") return m_draft.elevenLabsVoiceId.value_or(QString());
    if (provider == u"grok") return m_draft.grokVoiceId.value_or(QString());
    return {};
}

QString PersonaEditorModel::cloudVoiceSubtitle() const
{
    return CloudVoiceRows::subtitleFor(voiceProvider(), cloudVoiceId(), m_elevenLabs, m_grok);
}

QVariantList PersonaEditorModel::voiceProviderChoices() const
{
    const bool elevenLabsKey = m_settings && m_settings->settings().hasElevenLabsApiKey();
    const bool grokKey = m_settings && m_settings->settings().hasGrokApiKey();
    const QString current = voiceProvider();
    QVariantList out;
    for (const VoiceProviderRow &row : kVoiceProviders) {
        const QString id = QString::fromLatin1(row.id);
        const bool enabled = id == u"elevenlabs" ? elevenLabsKey : id == u"grok" ? grokKey : true;
        out << QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("label"), voiceProviderLabelOf(id)},
            {QStringLiteral("icon"), QString::fromLatin1(row.icon)},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("subtitle"), enabled ? QString() : voiceText("personaVoiceConfigureInSettings")},
            {QStringLiteral("checked"), id == current}};
    }
    return out;
}

void PersonaEditorModel::chooseVoiceProvider(const QString &id)
{
    bool known = false;
    for (const VoiceProviderRow &row : kVoiceProviders)
        known = known || id == QLatin1String(row.id);
    if (!known) return;
    changeDraft([&](auto &d) { d.voiceProvider = id.isEmpty() ? std::nullopt : std::optional<QString>(id); });
}

void PersonaEditorModel::chooseKokoroSpeaker(int id)
{
    changeDraft([&](auto &d) { d.kokoroSpeakerId = id < 0 ? std::nullopt : std::optional<int>(id); });
}

void PersonaEditorModel::setKokoroSpeed(double speed)
{
    if (!std::isfinite(speed)) return;
    // Whole tenths, so the stored value reads back as exactly one decimal.
    const double tenths = std::round(KokoroSpeakerResolver::clampSpeed(speed) * 10.0);
    changeDraft([&](auto &d) { d.kokoroSpeed = tenths / 10.0; });
}

void PersonaEditorModel::clearKokoroSpeed()
{
    changeDraft([](auto &d) { d.kokoroSpeed.reset(); });
}

void PersonaEditorModel::chooseCloudVoice(const QString &id)
{
    const QString provider = voiceProvider();
    const std::optional<QString> value = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (provider == u"elevenlabs")
        changeDraft([&](auto &d) { d.elevenLabsVoiceId = value; });
    else if (provider == u"grok")
        changeDraft([&](auto &d) { d.grokVoiceId = value; });
}

void PersonaEditorModel::loadCloudVoices()
{
    loadCloudVoicesAwaited();
}

QCoro::Task<void> PersonaEditorModel::loadCloudVoicesAwaited()
{
    QPointer<PersonaEditorModel> self(this);
    const QString provider = voiceProvider();
    if (provider != u"elevenlabs" && provider != u"grok") co_return;
    const AppSettings settings = m_settings ? m_settings->settings() : AppSettings{};
    const QString chosen = cloudVoiceId();
    QCoro::Task<std::optional<QVariantList>> loading =
        CloudVoiceRows::load(provider, chosen, settings, m_elevenLabs, m_grok);
    const std::optional<QVariantList> rows = co_await std::move(loading);
    if (!self) co_return;
    if (!rows) {
        Q_EMIT message(CloudVoiceRows::noVoicesText(provider));
        co_return;
    }
    Q_EMIT cloudVoicesReady(provider, *rows);
}
