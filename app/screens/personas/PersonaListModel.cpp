/*
 * Builds the lists the persona screen shows and carries out its actions on the settings. The
 * prompts are not cached: the getters read them from the settings anew, and the provider's change
 * signal is passed on as listChanged so that QML asks again. Deletion takes several steps:
 * requestDelete counts the memories and asks for confirmation, then deleteEntry or
 * moveMemoriesAndDelete runs deleteAwaited, which deals with the memories before the entry.
 * Without a provider the persona and prompt lists are empty, and selecting, duplicating and
 * deleting do nothing.
 */
#include "screens/personas/PersonaListModel.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "services/speech/GrokTtsService.h"
#include "services/speech/KokoroSpeakerResolver.h"
#include "services/speech/TtsLanguageCatalog.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/memory/MemoryService.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/personas/BuiltinPersonaService.h"
#include "services/personas/PersonaLabels.h"
#include "services/personas/PersonaPalette.h"
#include "utils/AvatarFocus.h"

#include <QColor>
#include <QUrl>

PersonaListModel::PersonaListModel(QObject *parent) : QObject(parent) {}

void PersonaListModel::setSettingsProvider(SettingsProvider *provider)
{
    // Setting the same provider again must stop here, or a second connection would emit
    // listChanged twice for every change.
    if (m_settings == provider) return;
    // Cuts all links from the old provider, which would otherwise keep refreshing this list. One
    // already destroyed reads as null and is skipped.
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (provider) connect(provider, &SettingsProvider::changed, this, &PersonaListModel::listChanged);
    Q_EMIT settingsProviderChanged();
    // The provider's own signal reports only later changes, so the switch itself has to be
    // announced here.
    Q_EMIT listChanged();
}

SettingsProvider *PersonaListModel::settingsProvider() const
{
    return m_settings;
}

QList<SystemPrompt> PersonaListModel::saved() const
{
    // Returns a list by value, so callers iterate over their own copy. A missing provider and an
    // unset list both give an empty one.
    return m_settings ? m_settings->settings().savedSystemPrompts.value_or(QList<SystemPrompt>())
                      : QList<SystemPrompt>();
}

QString PersonaListModel::defaultPromptText() const
{
    // A saved entry under the default id wins over the systemPrompt setting. personas() and
    // plainPrompts() leave that entry out, so it shows only as the default.
    for (const SystemPrompt &p : saved())
        if (p.id == BuiltinPersonaService::kDefaultId) return p.content;
    return m_settings ? m_settings->settings().systemPrompt : QString();
}

bool PersonaListModel::defaultActive() const
{
    return m_settings && BuiltinPersonaService::isDefaultId(m_settings->settings().selectedSystemPromptId);
}

QVariantMap PersonaListModel::entryMap(const SystemPrompt &p, bool active)
{
    // The stored path may no longer lead to a file. avatarSource is then empty while hasAvatarPath
    // stays true, which tells a lost picture from none at all.
    const std::optional<QString> file =
        p.avatarPath ? ImagePickerHelper::resolveImagePathSync(*p.avatarPath) : std::nullopt;
    const FocusAlignment alignment = AvatarFocus::alignmentFromFocus(p.avatarFocusX, p.avatarFocusY);
    // Just a fallback for "accent": the persona's own colour comes first, then this palette's
    // primary, then an invalid QColor. "color" ignores the palette. A stored 0xFF336699 gives an
    // opaque red 51, green 102, blue 153 in both.
    const std::optional<AvatarPalette> palette = PersonaPalette::cachedOf(p);
    // The keys are what QML reads, so renaming one breaks its bindings without a compile error.
    // "allModels" is true for an unset and for an empty binding list alike.
    QVariantMap m{
        {QStringLiteral("id"), p.id},
        {QStringLiteral("name"), PersonaLabels::shownName(p)},
        {QStringLiteral("content"), p.content},
        {QStringLiteral("active"), active},
        {QStringLiteral("isPersona"), p.isPersona()},
        {QStringLiteral("avatarSource"), file ? QUrl::fromLocalFile(*file).toString() : QString()},
        {QStringLiteral("hasAvatarPath"), p.avatarPath.has_value()},
        {QStringLiteral("isPack"),
         p.avatarPath && (p.avatarPath->contains(QLatin1String("persona_pack_")) ||
                          p.avatarPath->contains(QLatin1String("assets/images/persona_pack")))},
        {QStringLiteral("focusX"), alignment.x},
        {QStringLiteral("focusY"), alignment.y},
        {QStringLiteral("focusScale"), AvatarFocus::scaleFromFocus(p.avatarFocusScale)},
        {QStringLiteral("hasColor"), p.color.has_value()},
        {QStringLiteral("color"), p.color ? QColor::fromRgba(QRgb(*p.color)) : QColor()},
        {QStringLiteral("accent"), p.color   ? QColor::fromRgba(QRgb(*p.color))
                                   : palette ? QColor::fromRgba(palette->primary.toArgb())
                                             : QColor()},
        {QStringLiteral("allModels"), !p.boundModelIds || p.boundModelIds->isEmpty()},
        {QStringLiteral("boundModels"), p.boundModelsDisplay()},
        {QStringLiteral("voiceLabel"), voiceLabelOf(p)},
    };
    return m;
}

QString PersonaListModel::voiceLabelOf(const SystemPrompt &p)
{
    QStringList parts;
    // An empty id counts as no voice. An id without a known display name still shows, under the
    // service's name.
    if (p.elevenLabsVoiceId && !p.elevenLabsVoiceId->isEmpty())
        parts << ElevenLabsTtsService::instance()
                     .displayNameFor(p.elevenLabsVoiceId)
                     .value_or(QStringLiteral("ElevenLabs"));
    if (p.grokVoiceId && !p.grokVoiceId->isEmpty())
        parts << GrokTtsService::instance().displayNameFor(p.grokVoiceId).value_or(QStringLiteral("Grok"));
    // Tests whether a speaker is set, not its number, so speaker 0 is listed too. The speed is
    // added independently and can stand alone.
    if (p.kokoroSpeakerId) parts << TtsLanguageCatalog::speakerDisplayName(*p.kokoroSpeakerId);
    if (p.kokoroSpeed) parts << KokoroSpeakerResolver::speedLabel(*p.kokoroSpeed);
    return parts.join(QStringLiteral(" · "));
}

QVariantList PersonaListModel::personas() const
{
    QVariantList out;
    // Without a selection this holds no value and equals no id, so no row is marked active.
    const std::optional<QString> selected = m_settings ? m_settings->settings().selectedSystemPromptId : std::nullopt;
    for (const SystemPrompt &p : saved())
        if (p.id != BuiltinPersonaService::kDefaultId && p.isPersona()) out.append(entryMap(p, selected == p.id));
    return out;
}

QVariantList PersonaListModel::plainPrompts() const
{
    QVariantList out;
    const std::optional<QString> selected = m_settings ? m_settings->settings().selectedSystemPromptId : std::nullopt;
    // The same filter as in personas() with the persona test reversed, so each entry other than
    // the default lands in exactly one of the two lists.
    for (const SystemPrompt &p : saved())
        if (p.id != BuiltinPersonaService::kDefaultId && !p.isPersona()) out.append(entryMap(p, selected == p.id));
    return out;
}

int PersonaListModel::columnsForWidth(double width)
{
    // Checked from the widest down, the first match wins: 1250 fails 1400, passes 1100 and gives 4
    // columns, while 719 falls through to 2.
    if (width >= 1400) return 5;
    if (width >= 1100) return 4;
    if (width >= 720) return 3;
    return 2;
}

void PersonaListModel::select(const QString &id)
{
    if (m_settings) m_settings->selectSystemPrompt(id);
}

void PersonaListModel::selectDefault()
{
    // The default is chosen by clearing the selection, not by storing its id.
    if (m_settings) m_settings->selectSystemPrompt(std::nullopt);
}

void PersonaListModel::duplicate(const QString &id)
{
    if (m_settings) m_settings->duplicateSystemPrompt(id);
}

void PersonaListModel::saveDefaultPrompt(const QString &text)
{
    if (m_settings) m_settings->updateSystemPrompt(text);
}

QVariantList PersonaListModel::reassignTargets(const QString &id) const
{
    // The global choice comes first and is there even with no other persona. deleteAwaited
    // compares against the same "__global__" text, so the two must change together.
    QVariantList out{QVariantMap{
        {QStringLiteral("id"), QStringLiteral("__global__")},
        {QStringLiteral("name"), AppLocalizations::instance().text(QStringLiteral("globalSharedMemories"))}}};
    for (const SystemPrompt &p : saved())
        if (p.id != id && p.isPersona())
            out.append(QVariantMap{{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name}});
    return out;
}

void PersonaListModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

QCoro::Task<std::optional<int>> PersonaListModel::countMemories(QString id)
{
    PersonaMemoryService &memory = PersonaMemoryService::instance();
    // Both loads are awaited before counting, so an early request does not count memories that are
    // not loaded yet.
    co_await memory.load();
    co_await MemoryService::instance().load();
    co_return memory.countForPersona(id);
}

void PersonaListModel::requestDelete(const QString &id)
{
    // Stays empty for an unknown id; the confirmation is still requested then.
    QString name;
    for (const SystemPrompt &p : saved())
        if (p.id == id) name = p.name;
    QPointer<PersonaListModel> self(this);
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine frame. Captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<PersonaListModel> self, QString id, QString name) -> QCoro::Task<void> {
        if (!self) co_return;
        const std::optional<int> count = co_await self->countMemories(id);
        if (self) Q_EMIT self->deleteConfirmRequested(id, name, count.value_or(0));
    }(self, id, name);
}

void PersonaListModel::deleteEntry(const QString &id, bool withMemories)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. A failure with the memories reaches the user through message().
    deleteAwaited(id, withMemories, std::nullopt);
}

void PersonaListModel::moveMemoriesAndDelete(const QString &id, const QString &target)
{
    deleteAwaited(id, false, target);
}

QCoro::Task<bool> PersonaListModel::deleteAwaited(QString id, bool withMemories, std::optional<QString> moveTo)
{
    // The settings owner outlives the screen; the deletion completes even when
    // the dialog (or the screen) is gone by the time the memories are done.
    const QPointer<SettingsProvider> settings = m_settings;
    const QPointer<PersonaListModel> self(this);
    if (!settings) co_return false;
    // With neither option the memories are not touched and the entry is deleted straight away,
    // without a busy phase.
    if (withMemories || moveTo) {
        setBusy(true);
        std::optional<QString> target;
        // The global choice becomes an empty target: "__global__" leaves target unset, while "p7"
        // is passed on as "p7".
        if (moveTo && *moveTo != QLatin1String("__global__")) target = *moveTo;
        const std::optional<int> moved =
            co_await PersonaMemoryService::instance().reassignMemoriesForDeletedPersona(id, withMemories, target);
        if (self) setBusy(false);
        // Tests for a missing result, not for zero: a persona with 0 memories to move still counts
        // as success and is deleted.
        if (!moved) {
            // The memories stay where they were, so the persona stays too.
            if (self)
                Q_EMIT self->message(AppLocalizations::instance().text(QStringLiteral("personaDeleteMemoriesFailed")));
            co_return false;
        }
    }
    // The provider can disappear during the wait above, so the earlier test no longer holds.
    if (!settings) co_return false;
    settings->deleteSystemPrompt(id);
    co_return true;
}
