// Saved personas and prompts, and the home-sync merge of personas.
#include "SettingsProvider.h"

#include <QDateTime>
#include <QPointer>
#include <nlohmann/json.hpp>

namespace
{
// Edits the list of saved personas, the selection and the persona sync fields inside m_settings.
// List edits work on a copy and put it back through copyWith. Adding, replacing and deleting a
// persona end in _afterPersonaListChange, which saves, notifies and may schedule a sync; the
// coroutines save with _saveAwaited and notify afterwards. The persona with the id below has a
// special role: it is not deleted, and it is the fallback selection when it is in the list.
const QString kDefaultPersonaId = QStringLiteral("builtin_persona_default");

bool hasPersona(const QList<SystemPrompt> &list, const QString &id)
{
    for (const auto &p : list)
        if (p.id == id) return true;
    return false;
}

// The same ids, in any order.
bool sameIdList(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size()) return false;
    for (const auto &id : a)
        if (!b.contains(id)) return false;
    return true;
}
} // namespace

void SettingsProvider::_maybeSchedulePersonaSync()
{
    // Both switches must be on: home sync as a whole and the sync of personas.
    if (m_settings.homeSyncEnabled && m_settings.homeSyncPersonasEnabled) m_services.personas.scheduleHomeSync();
}

// Local list changes: save, hand the list to the home screen, notify, then sync.
void SettingsProvider::_afterPersonaListChange(bool scheduleSync)
{
    // The new list must be in m_settings before this runs, since the home screen is given its list
    // from there.
    _startSave();
    m_services.personas.updateWidgetPersonas(m_settings.savedSystemPrompts.value_or(QList<SystemPrompt>{}));
    notifyListeners();
    if (scheduleSync) _maybeSchedulePersonaSync();
}

void SettingsProvider::addSystemPrompt(const SystemPrompt &prompt)
{
    auto list = m_settings.savedSystemPrompts.value_or(QList<SystemPrompt>{});
    list.append(prompt);
    m_settings = m_settings.copyWith({.savedSystemPrompts = list});
    _afterPersonaListChange(true);
}

void SettingsProvider::duplicateSystemPrompt(const QString &id)
{
    if (!m_settings.savedSystemPrompts) return;
    for (const auto &source : *m_settings.savedSystemPrompts) {
        if (source.id != id) continue;
        SystemPrompt copy = source; // every field, lists and maps by value
        const Timestamp now = Timestamp::now();
        copy.id = QStringLiteral("sp_") + QString::number(QDateTime::currentMSecsSinceEpoch());
        copy.name = source.name + QStringLiteral(" (Copy)");
        copy.createdAt = now;
        copy.updatedAt = now;
        // This call replaces m_settings, and with it the list being looped over, so source must
        // not be used afterwards; the return right after it ends the loop.
        addSystemPrompt(copy);
        return;
    }
}

void SettingsProvider::selectSystemPrompt(const std::optional<QString> &requested)
{
    const auto list = m_settings.savedSystemPrompts.value_or(QList<SystemPrompt>{});
    std::optional<QString> id = requested;
    // No request means the default persona, if it is saved; otherwise the selection is cleared.
    if (!id && hasPersona(list, kDefaultPersonaId)) id = kDefaultPersonaId;
    // An empty id in Changes cannot be told from a field that was not given, so clearing needs its
    // own flag.
    AppSettings::Changes c{.selectedSystemPromptId = id, .clearSelectedSystemPromptId = !id};
    // An id that matches no saved persona is still selected, but the prompt text stays as it was.
    if (id)
        for (const auto &p : list)
            if (p.id == *id) {
                c.systemPrompt = p.content;
                break;
            }
    _assignSaveNotify(m_settings.copyWith(c));
}

void SettingsProvider::updateSystemPrompt(const QString &text)
{
    AppSettings::Changes c{.systemPrompt = text};
    // With the default persona selected, the text is also written into its saved record, so that
    // selecting it again brings the edited text back. For another persona only the active prompt
    // changes.
    if (m_settings.selectedSystemPromptId == kDefaultPersonaId && m_settings.savedSystemPrompts) {
        auto list = *m_settings.savedSystemPrompts;
        for (auto &p : list)
            if (p.id == kDefaultPersonaId) {
                p.content = text;
                p.updatedAt = Timestamp::now();
                c.savedSystemPrompts = list;
                break;
            }
    }
    _assignSaveNotify(m_settings.copyWith(c));
}

void SettingsProvider::updateSavedSystemPrompt(const SystemPrompt &prompt)
{
    if (!m_settings.savedSystemPrompts) return;
    auto list = *m_settings.savedSystemPrompts;
    for (auto &p : list)
        if (p.id == prompt.id) {
            p = prompt;
            m_settings = m_settings.copyWith({.savedSystemPrompts = list});
            _afterPersonaListChange(true);
            return;
        }
}

void SettingsProvider::deleteSystemPrompt(const QString &id)
{
    if (id == kDefaultPersonaId) return;
    // The deletion is recorded before the sync that _afterPersonaListChange may schedule below.
    m_services.personas.rememberDeletedPersona(id);

    auto list = m_settings.savedSystemPrompts.value_or(QList<SystemPrompt>{});
    list.removeIf([&](const SystemPrompt &p) { return p.id == id; });

    std::optional<QString> selected = m_settings.selectedSystemPromptId;
    // A deleted selection moves to the default persona, or to none when that one is not saved
    // either.
    if (selected == id)
        selected = hasPersona(list, kDefaultPersonaId) ? std::optional<QString>(kDefaultPersonaId) : std::nullopt;

    AppSettings::Changes c{.savedSystemPrompts = list};
    QStringList syncIds = m_settings.homeSyncPersonaIds;
    // Only a real removal stamps the sync list with a new time; deleting a persona that was not in
    // it leaves the stamp alone.
    if (syncIds.removeAll(id) > 0) {
        c.homeSyncPersonaIds = syncIds;
        c.homeSyncPersonasUpdatedAt = Timestamp::now();
    }
    c.selectedSystemPromptId = selected;
    c.clearSelectedSystemPromptId = !selected;
    if (selected == kDefaultPersonaId) c.systemPrompt = QString();
    m_settings = m_settings.copyWith(c);
    _afterPersonaListChange(true);
}

QCoro::Task<void> SettingsProvider::setHomeSyncEnabled(bool value)
{
    QPointer<SettingsProvider> self(this);
    m_settings = m_settings.copyWith({.homeSyncEnabled = value, .homeSyncPrompted = true});
    co_await _saveAwaited();
    if (self) notifyListeners();
}

QCoro::Task<void> SettingsProvider::setHomeSyncPersonaIds(QStringList ids)
{
    QPointer<SettingsProvider> self(this);
    // Choosing ids also turns persona sync on, even for an empty list.
    m_settings = m_settings.copyWith(
        {.homeSyncPersonasEnabled = true, .homeSyncPersonaIds = ids, .homeSyncPersonasUpdatedAt = Timestamp::now()});
    co_await _saveAwaited();
    if (!self) co_return;
    notifyListeners();
    if (m_settings.homeSyncEnabled) m_services.personas.scheduleHomeSync();
}

QCoro::Task<void> SettingsProvider::setHomeSyncPersonasEnabled(bool value)
{
    QPointer<SettingsProvider> self(this);
    m_settings = m_settings.copyWith({.homeSyncPersonasEnabled = value, .homeSyncPersonasUpdatedAt = Timestamp::now()});
    co_await _saveAwaited();
    if (!self) co_return;
    notifyListeners();
    if (value && m_settings.homeSyncEnabled) m_services.personas.scheduleHomeSync();
}

// Merges received personas into the local list and returns whether anything was changed. A local
// persona missing from prompts stays; removal is the work of removeHomeSyncPersonas. Nothing here
// schedules a sync, so a merge does not itself start the next one.
QCoro::Task<bool> SettingsProvider::applyHomeSyncPersonas(bool enabled, QList<SystemPrompt> prompts,
                                                          QStringList syncIds, std::optional<Timestamp> updatedAt)
{
    // Index by id in list order; a repeated id keeps the first place and the later record.
    QList<SystemPrompt> merged;
    for (const auto &p : m_settings.savedSystemPrompts.value_or(QList<SystemPrompt>{})) {
        auto it = std::find_if(merged.begin(), merged.end(), [&](const SystemPrompt &m) { return m.id == p.id; });
        if (it != merged.end())
            *it = p;
        else
            merged.append(p);
    }
    const bool metadataChanged = enabled != m_settings.homeSyncPersonasEnabled ||
                                 !sameIdList(m_settings.homeSyncPersonaIds, syncIds) ||
                                 updatedAt != m_settings.homeSyncPersonasUpdatedAt;
    int changes = 0;
    for (const auto &received : prompts) {
        auto it =
            std::find_if(merged.begin(), merged.end(), [&](const SystemPrompt &m) { return m.id == received.id; });
        if (it != merged.end()) {
            if (it->updatedAt > received.updatedAt) continue; // an older copy never replaces a newer one
            // Equal times fall through to here, and then the received record wins if its content
            // differs. Stored at 10:00 against received at 9:00 is skipped; both at 10:00 with
            // different names is replaced and counted.
            if (it->toJson() == received.toJson()) continue;
            *it = received;
        } else {
            merged.append(received);
        }
        ++changes;
    }
    // Without this, a sync that brings nothing new would still save and notify.
    if (!metadataChanged && changes == 0) co_return false;

    QPointer<SettingsProvider> self(this);
    m_settings = m_settings.copyWith({.homeSyncPersonasEnabled = enabled,
                                      .homeSyncPersonaIds = syncIds,
                                      .homeSyncPersonasUpdatedAt = updatedAt,
                                      .clearHomeSyncPersonasUpdatedAt = !updatedAt});
    m_settings = m_settings.copyWith({.savedSystemPrompts = merged});
    co_await _saveAwaited();
    // The change has been made by now, so the answer stays true even if the owner is gone.
    if (!self) co_return true;
    m_services.personas.updateWidgetPersonas(merged);
    notifyListeners();
    co_return true;
}

// Removes personas by id, but keeps the default one even when its id is in the set. Unlike
// deleteSystemPrompt it records no deletion, leaves the sync time alone and schedules no sync.
QCoro::Task<bool> SettingsProvider::removeHomeSyncPersonas(QSet<QString> ids)
{
    auto list = m_settings.savedSystemPrompts.value_or(QList<SystemPrompt>{});
    const qsizetype removed =
        list.removeIf([&](const SystemPrompt &p) { return p.id != kDefaultPersonaId && ids.contains(p.id); });
    if (removed == 0) co_return false;

    std::optional<QString> selected = m_settings.selectedSystemPromptId;
    if (selected && ids.contains(*selected))
        selected = hasPersona(list, kDefaultPersonaId) ? std::optional<QString>(kDefaultPersonaId) : std::nullopt;
    QStringList syncIds = m_settings.homeSyncPersonaIds;
    syncIds.removeIf([&](const QString &id) { return ids.contains(id); });

    AppSettings::Changes c{.systemPrompt = std::nullopt,
                           .savedSystemPrompts = list,
                           .selectedSystemPromptId = selected,
                           .clearSelectedSystemPromptId = !selected,
                           .homeSyncPersonaIds = syncIds};
    if (selected == kDefaultPersonaId) c.systemPrompt = QString();

    QPointer<SettingsProvider> self(this);
    m_settings = m_settings.copyWith(c);
    co_await _saveAwaited();
    if (!self) co_return true;
    m_services.personas.updateWidgetPersonas(list);
    notifyListeners();
    co_return true;
}
