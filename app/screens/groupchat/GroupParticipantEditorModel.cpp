/*
 * Edits a working copy of one group-chat participant and passes changes on as they are made.
 * openFor() or edit() fills m_original and m_draft; the setters then alter m_draft and end in
 * commit(), which writes to the set-up's row if there is one and emits changed(). m_original stays
 * as it was at opening, since the fallback name and the comparison in result() depend on it. Cloud
 * voices load asynchronously and come back by signal.
 */
#include "screens/groupchat/GroupParticipantEditorModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/chat/group/GroupChatTurns.h"
#include "providers/chat/group/GroupParticipantBackend.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/groupchat/GroupChatSetupModel.h"
#include "screens/personas/CloudVoiceRows.h"
#include "screens/personas/SavedPrompt.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/speech/TtsLanguageCatalog.h"

#include <QPointer>
#include <QUrl>

namespace
{
QString editorText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// Red, pink, purple, indigo, blue, teal, green, amber, orange, brown.
const quint32 kSwatches[] = {0xFFF44336, 0xFFE91E63, 0xFF9C27B0, 0xFF3F51B5, 0xFF2196F3,
                             0xFF009688, 0xFF4CAF50, 0xFFFFC107, 0xFFFF9800, 0xFF795548};
} // namespace

GroupParticipantEditorModel::GroupParticipantEditorModel(QObject *parent) : QObject(parent) {}

// The pointers are kept without ownership and used on later calls, so both services have to
// outlive their use here.
void GroupParticipantEditorModel::setCloudVoiceServices(ElevenLabsTtsService *elevenLabs, GrokTtsService *grok)
{
    m_elevenLabs = elevenLabs;
    m_grok = grok;
}

void GroupParticipantEditorModel::openFor(int index)
{
    // A missing set-up or an index out of range leaves the participant being edited as it is, with
    // no signal.
    if (!m_setup || index < 0 || index >= m_setup->cast().size()) return;
    m_index = index;
    m_original = m_setup->cast().at(index).draft;
    m_draft = m_original;
    m_nameText = m_draft.displayName;
    Q_EMIT changed();
}

void GroupParticipantEditorModel::edit(const GroupChatParticipant &participant)
{
    // Index -1 tells commit() that no set-up row belongs to this participant. The edits then stay
    // in m_draft until result() is read.
    m_index = -1;
    m_original = participant;
    m_draft = participant;
    m_nameText = participant.displayName;
    Q_EMIT changed();
}

void GroupParticipantEditorModel::commit()
{
    if (m_setup && m_index >= 0) {
        // A cleared name field keeps the name the row had: never a nameless member.
        GroupChatParticipant row = m_draft;
        // The old name goes into the copy, not into m_draft, so the field can stay blank while the
        // user types a new one.
        if (row.displayName.isEmpty()) row.displayName = m_original.displayName;
        m_setup->replaceDraftAt(m_index, row);
    }
    Q_EMIT changed();
}

// Two forms are kept: the field shows the text as typed, the draft holds it trimmed. Typing "Ann "
// on the way to "Ann Lee" stores "Ann" but leaves the space in the field, where handing back the
// trimmed text would remove it.
void GroupParticipantEditorModel::setDisplayName(const QString &text)
{
    if (text == m_nameText) return;
    m_nameText = text;
    m_draft.displayName = text.trimmed();
    commit();
}

QString GroupParticipantEditorModel::providerModelSubtitle() const
{
    // Kind "lmStudio" with model "org/model-7b" reads "lmStudio · model-7b"; a participant without
    // a kind shows "default".
    const QString kind = m_draft.providerKind.value_or(QStringLiteral("default"));
    return kind + QStringLiteral(" · ") + m_draft.modelId.section(QLatin1Char('/'), -1);
}

QString GroupParticipantEditorModel::promptSubtitle() const
{
    const QString prompt = promptText();
    return prompt.trimmed().isEmpty() ? editorText("defaultLabel") : prompt;
}

QColor GroupParticipantEditorModel::color() const
{
    // The colour is stored as a 0xAARRGGBB number. Without one the result is an invalid QColor,
    // which hasColor() lets a caller tell apart beforehand.
    return m_draft.color ? QColor::fromRgba(quint32(*m_draft.color)) : QColor();
}

QVariantList GroupParticipantEditorModel::swatches() const
{
    QVariantList out;
    for (const quint32 argb : kSwatches)
        out << QColor::fromRgba(argb);
    return out;
}

QString GroupParticipantEditorModel::avatarSource() const
{
    if (!m_draft.avatarPath) return {};
    // The stored path is resolved to a file on each read; if that fails the source is empty, as it
    // is without an avatar.
    const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(*m_draft.avatarPath);
    return file ? QUrl::fromLocalFile(*file).toString() : QString();
}

QString GroupParticipantEditorModel::kokoroSubtitle() const
{
    if (!m_draft.kokoroSpeakerId) return editorText("personaKokoroVoiceGlobal");
    return TtsLanguageCatalog::speakerDisplayName(*m_draft.kokoroSpeakerId);
}

QVariantList GroupParticipantEditorModel::kokoroSpeakers() const
{
    return CloudVoiceRows::kokoroSpeakers();
}

bool GroupParticipantEditorModel::showElevenLabs() const
{
    return m_settings && m_settings->settings().hasElevenLabsApiKey();
}

QString GroupParticipantEditorModel::elevenLabsSubtitle() const
{
    return CloudVoiceRows::subtitleFor(QStringLiteral("elevenlabs"), m_draft.elevenLabsVoiceId.value_or(QString()),
                                       m_elevenLabs, m_grok);
}

bool GroupParticipantEditorModel::showGrok() const
{
    return m_settings && m_settings->settings().hasGrokApiKey();
}

QString GroupParticipantEditorModel::grokSubtitle() const
{
    return CloudVoiceRows::subtitleFor(QStringLiteral("grok"), m_draft.grokVoiceId.value_or(QString()), m_elevenLabs,
                                       m_grok);
}

void GroupParticipantEditorModel::setEnableToolUse(bool on)
{
    if (m_draft.enableToolUse == on) return;
    m_draft.enableToolUse = on;
    commit();
}

// Kind, model and provider id are set together before one commit(), so the set-up row doesn't
// receive a new model with the old back-end. Empty strings for kind and provider id become none.
void GroupParticipantEditorModel::setProviderModel(const QString &providerKind, const QString &modelId,
                                                   const QString &cloudProviderId)
{
    m_draft.providerKind = providerKind.isEmpty() ? std::nullopt : std::optional<QString>(providerKind);
    m_draft.modelId = modelId;
    m_draft.cloudProviderId = cloudProviderId.isEmpty() ? std::nullopt : std::optional<QString>(cloudProviderId);
    commit();
}

void GroupParticipantEditorModel::setPrompt(const QString &text)
{
    const QString trimmed = text.trimmed();
    m_draft.systemPrompt = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    commit();
}

void GroupParticipantEditorModel::setColor(const QColor &color)
{
    // An invalid colour is ignored, so this setter can replace the accent colour but not remove
    // it.
    if (!color.isValid()) return;
    // The wider type keeps the value positive: opaque red 0xFFF44336 is 4294198070, too large for
    // a signed 32-bit number.
    m_draft.color = qint64(color.rgba());
    commit();
}

void GroupParticipantEditorModel::chooseKokoroSpeaker(int id)
{
    // Any negative id is stored as none, which kokoroSpeakerId() reports as -1 again.
    m_draft.kokoroSpeakerId = id < 0 ? std::nullopt : std::optional<int>(id);
    commit();
}

bool GroupParticipantEditorModel::takePickedAvatar(const QUrl &file)
{
    const QString local = file.isLocalFile() ? file.toLocalFile() : file.toString();
    const std::optional<QString> stored = ImagePickerHelper::copyToPermanentLocation(local);
    // When the copy fails the earlier avatar stays and nothing is committed.
    if (!stored) return false;
    m_draft.avatarPath = *stored;
    commit();
    return true;
}

void GroupParticipantEditorModel::loadCloudVoices(const QString &provider)
{
    loadCloudVoicesAwaited(provider);
}

QCoro::Task<void> GroupParticipantEditorModel::loadCloudVoicesAwaited(QString provider)
{
    QPointer<GroupParticipantEditorModel> self(this);
    // A copy held by the coroutine, so the load works with the same settings to its end even if
    // the user changes them meanwhile.
    const AppSettings settings = m_settings ? m_settings->settings() : AppSettings{};
    // The voice selected at the start is handed to the loader; any provider name other than "grok"
    // reads the ElevenLabs voice.
    const QString chosen =
        provider == u"grok" ? m_draft.grokVoiceId.value_or(QString()) : m_draft.elevenLabsVoiceId.value_or(QString());
    QCoro::Task<std::optional<QVariantList>> loading =
        CloudVoiceRows::load(provider, chosen, settings, m_elevenLabs, m_grok);
    const std::optional<QVariantList> rows = co_await std::move(loading);
    // The editor may have been destroyed during the wait, and the signals below need it alive.
    if (!self) co_return;
    if (!rows) {
        Q_EMIT message(CloudVoiceRows::noVoicesText(provider));
        co_return;
    }
    Q_EMIT cloudVoicesReady(provider, *rows);
}

void GroupParticipantEditorModel::chooseCloudVoice(const QString &provider, const QString &id)
{
    // An unknown provider name returns before commit(), so neither the draft nor the set-up
    // changes and no signal goes out.
    const std::optional<QString> value = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (provider == u"elevenlabs")
        m_draft.elevenLabsVoiceId = value;
    else if (provider == u"grok")
        m_draft.grokVoiceId = value;
    else
        return;
    commit();
}

// Works on a copy, so reading the result changes neither the draft nor the original. Without a
// settings provider the kind stays as chosen, because resolving it needs the active provider and
// the personas.
GroupChatParticipant GroupParticipantEditorModel::result() const
{
    GroupChatParticipant out = m_draft;
    if (out.displayName.trimmed().isEmpty()) out.displayName = m_original.displayName;
    if (m_settings) {
        const AppSettings &s = m_settings->settings();
        const std::optional<SystemPrompt> persona =
            out.personaId ? savedPrompt(s, *out.personaId) : std::optional<SystemPrompt>();
        std::optional<QString> cloudId = out.cloudProviderId;
        // The participant's own provider id comes first; the persona's default fills in when there
        // is none. If no configured provider has the id, cloudKind stays empty.
        if (!cloudId && persona) cloudId = persona->defaultCloudProviderId;
        std::optional<QString> cloudKind;
        if (cloudId && !cloudId->isEmpty())
            for (const CloudApiProvider &p : CloudApiService::instance().providers())
                if (p.id == *cloudId) cloudKind = GroupParticipantBackend::kindOfCloudType(p.type);
        // The test captures a guarded pointer of its own instead of this editor, so it doesn't
        // depend on the editor's lifetime.
        QPointer<SettingsProvider> settings = m_settings;
        const GroupParticipantBackend::ModelTest hasModel = [settings](const QString &id) {
            return GroupChatEngine::lmStudioListsModel(settings, id);
        };
        out.providerKind =
            GroupParticipantBackend::resolve(cloudKind, s.activeProviderKind, hasModel, out.modelId,
                                             persona ? persona->defaultProviderKind : std::nullopt, out.providerKind);
    }
    // Compared last, so that the name and kind settled above are part of the comparison. Dropping
    // lastResponseId keeps a changed participant from continuing its earlier session.
    if (GroupChatTurns::sessionFieldsChanged(m_original, out)) out.lastResponseId.reset();
    return out;
}
