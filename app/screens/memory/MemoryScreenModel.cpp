/*
 * Shows the stored memories as a filtered list model and carries out the page's edits on them.
 * MemoryService owns the data: an edit goes to the store through a coroutine, and the rows change
 * when the store's changed signal leads to _refilter, not when the edit returns. _refilter also
 * renews the cached persona ids and the counts behind the chips, and then turns the old rows into
 * the new ones with small row signals. Each coroutine checks m_life after an await, since the page
 * may have closed meanwhile.
 */
#include "screens/memory/MemoryScreenModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/memory/MemoryLabels.h"
#include "services/memory/PersonaMemoryService.h"

#include <QDebug>

#include <utility>

#include <nlohmann/json.hpp>

namespace
{

// The chips and the category picker follow this order. "all" must stay first, because categories()
// drops the first entry to get the real categories.
const QStringList kCategoryKeys{QStringLiteral("all"),       QStringLiteral("personal"),  QStringLiteral("preference"),
                                QStringLiteral("lifestyle"), QStringLiteral("emotional"), QStringLiteral("technical"),
                                QStringLiteral("work"),      QStringLiteral("general")};
// setScopeFilter accepts these keys and no others. "all" and "orphaned" are not stored scopes: the
// first turns the filter off and the second is worked out from the personas.
const QStringList kScopeFilters{QStringLiteral("all"), QStringLiteral("global"), QStringLiteral("private"),
                                QStringLiteral("lore"), QStringLiteral("orphaned")};

QString l10n(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

QString fmt(const char *key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(QString::fromLatin1(key), args);
}

// Theme role names, or "#RRGGBB" for the fixed colours; the page resolves them.
QString categoryColorKey(const QString &key)
{
    // "general" and any key not listed here end at "secondary", so a category unknown to this
    // function still gets a colour.
    if (key == QLatin1String("all") || key == QLatin1String("personal")) return QStringLiteral("primary");
    if (key == QLatin1String("preference")) return QStringLiteral("tertiary");
    if (key == QLatin1String("lifestyle")) return QStringLiteral("#3E9AE0");
    if (key == QLatin1String("emotional")) return QStringLiteral("#D1618A");
    if (key == QLatin1String("technical")) return QStringLiteral("#E09A3E");
    if (key == QLatin1String("work")) return QStringLiteral("#2E9E6B");
    return QStringLiteral("secondary");
}

// Uses the parser for stored scope names, which takes a JSON value, so the strings used by the
// page and those in storage are read by the same rules.
MemoryScope scopeOf(const QString &scope)
{
    return memoryScopeFromWire(nlohmann::ordered_json(scope.toStdString()));
}

// The page passes an empty string for no persona. It has to become nullopt, because _isOrphaned
// treats any id that is present as a persona that must exist.
std::optional<QString> personaOf(const QString &personaId)
{
    return personaId.isEmpty() ? std::nullopt : std::optional<QString>(personaId);
}

// Compares rows already matched by id, so the id is left out. updatedAt counts because the age
// text depends on it: a memory saved again with the same content still needs its row redrawn.
bool sameItem(const MemoryItem &a, const MemoryItem &b)
{
    return a.content == b.content && a.category == b.category && a.scope == b.scope && a.personaId == b.personaId &&
           a.updatedAt == b.updatedAt;
}

} // namespace

MemoryScreenModel::MemoryScreenModel(QObject *parent)
    : QAbstractListModel(parent), m_store(MemoryService::instance()), m_personas(PersonaMemoryService::instance())
{
    connect(&m_store, &MemoryService::changed, this, &MemoryScreenModel::_onStoreChanged);
    // A change in the persona service touches its switches but no rows, so it is passed on without
    // a refilter.
    connect(&m_personas, &PersonaMemoryService::changed, this, &MemoryScreenModel::stateChanged);
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this, [this] {
        // No roles are named, which means all of them: labels are translated in data(), so the
        // view has to read them again.
        if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        Q_EMIT stateChanged();
    });
    // The task starts running at once and goes on after the returned object is dropped, so the
    // constructor does not wait for it.
    _load();
}

MemoryScreenModel::~MemoryScreenModel() = default;

// Loads the store first and then the personas. m_loading stays true until both are done, and until
// then _refilter keeps the row list empty, though its counts are already updated.
QCoro::Task<void> MemoryScreenModel::_load()
{
    // m_life dies with the model, so an expired weak pointer means that this is gone. The check
    // has to come before any member is touched after an await, including m_personas.
    const std::weak_ptr<int> alive = m_life;
    co_await m_store.load();
    if (alive.expired()) co_return;
    co_await m_personas.load();
    if (alive.expired()) co_return;
    m_loading = false;
    _refilter();
    Q_EMIT stateChanged();
}

SettingsProvider *MemoryScreenModel::settingsProvider() const
{
    return m_settings;
}

void MemoryScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    m_settings = provider;
    // The provider supplies the personas, so a new one changes names and orphan marks and the rows
    // need the full update. With no provider there are no known personas, and each memory tied to
    // one counts as orphaned.
    _onStoreChanged();
    Q_EMIT settingsProviderChanged();
}

int MemoryScreenModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid()) return 0;
    // During a merge the list is the finished new rows followed by the old rows not yet reached.
    // With 3 new rows, 10 old ones and the cursor at 4, the count is 3 + (10 - 4) = 9.
    return int(m_merging ? m_rows.size() + (m_mergeOld.size() - m_mergePos) : m_rows.size());
}

QHash<int, QByteArray> MemoryScreenModel::roleNames() const
{
    return {{IdRole, "memoryId"},
            {ContentRole, "content"},
            {CategoryRole, "category"},
            {CategoryLabelRole, "categoryLabel"},
            {CategoryIconRole, "categoryIcon"},
            {CategoryColorRole, "categoryColor"},
            {ScopeRole, "scope"},
            {PersonaIdRole, "personaId"},
            {AgeRole, "age"},
            {VisibilityTextRole, "visibilityText"},
            {VisibilityIconRole, "visibilityIcon"},
            {VisibilityColorRole, "visibilityColor"},
            {OrphanedRole, "orphaned"},
            {SelectedRole, "selected"}};
}

QVariant MemoryScreenModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index that is out of range, from another model or with a parent, so _rowAt can do
    // without bounds checks.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const MemoryItem &item = _rowAt(index.row());
    const QString scope = memoryScopeName(item.scope);
    const bool orphaned = _isOrphaned(item);
    switch (role) {
    case IdRole:
        return item.id;
    case ContentRole:
        return item.content;
    case CategoryRole:
        return item.category;
    case CategoryLabelRole:
        return categoryLabel(item.category);
    case CategoryIconRole:
        return memoryCategoryIcon(item.category);
    case CategoryColorRole:
        return categoryColorKey(item.category);
    case ScopeRole:
        return scope;
    case PersonaIdRole:
        return item.personaId.value_or(QString());
    case AgeRole:
        // Worked out when the view asks, so a shown age grows only after a dataChanged signal that
        // includes this role.
        return timeAgo(item.updatedAt, QDateTime::currentDateTime());
    case VisibilityTextRole:
        // Being orphaned wins over the scope in the text, icon and colour alike, so the three
        // always agree. Otherwise a private memory shows the bare persona name, while the other
        // scopes go through visibilityLabel.
        if (orphaned) return l10n("memoryOrphaned");
        if (item.scope == MemoryScope::private_) return personaName(item.personaId.value_or(QString()));
        return visibilityLabel(scope, item.personaId.value_or(QString()));
    case VisibilityIconRole:
        return orphaned ? QStringLiteral("link_off") : scopeIcon(scope);
    case VisibilityColorRole:
        return orphaned ? QStringLiteral("error") : scopeColorKey(scope);
    case OrphanedRole:
        return orphaned;
    case SelectedRole:
        return m_selected.contains(item.id);
    }
    return {};
}

bool MemoryScreenModel::memoryEnabled() const
{
    return m_store.enabledSetting();
}

void MemoryScreenModel::setMemoryEnabled(bool value)
{
    if (value == memoryEnabled()) return;
    m_store.setEnabled(value);
    Q_EMIT stateChanged();
}

bool MemoryScreenModel::personaMemoryEnabled() const
{
    return m_personas.enabled();
}

void MemoryScreenModel::setPersonaMemoryEnabled(bool value)
{
    // Emits nothing itself; the page hears of the change through the service's changed signal,
    // which the constructor passes on.
    m_personas.setEnabled(value);
}

bool MemoryScreenModel::onDeviceExtractionEnabled() const
{
    return m_personas.onDeviceExtractionEnabled();
}

void MemoryScreenModel::setOnDeviceExtractionEnabled(bool value)
{
    m_personas.setOnDeviceExtractionEnabled(value);
}

int MemoryScreenModel::totalCount() const
{
    // The number of stored memories before any filter, as of the last _refilter; rowCount() gives
    // the filtered number.
    return m_totalCount;
}

void MemoryScreenModel::setCategory(const QString &key)
{
    if (m_category == key) return;
    m_category = key;
    _refilter();
    Q_EMIT stateChanged();
}

void MemoryScreenModel::setScopeFilter(const QString &filter)
{
    if (m_scopeFilter == filter || !kScopeFilters.contains(filter)) return;
    m_scopeFilter = filter;
    _refilter();
    Q_EMIT stateChanged();
}

void MemoryScreenModel::setQuery(const QString &text)
{
    // Compared after trimming, so typing a space after "tea" neither filters again nor signals.
    const QString trimmed = text.trimmed();
    if (m_query == trimmed) return;
    m_query = trimmed;
    _refilter();
    Q_EMIT stateChanged();
}

// Returned as a set because the orphan test runs for each stored memory, and a walk through the
// personas each time would multiply the two sizes.
QSet<QString> MemoryScreenModel::_knownPersonaIds() const
{
    QSet<QString> ids;
    if (m_settings && m_settings->settings().savedSystemPrompts) {
        for (const SystemPrompt &p : *m_settings->settings().savedSystemPrompts)
            ids.insert(p.id);
    }
    return ids;
}

bool MemoryScreenModel::_isOrphaned(const MemoryItem &item) const
{
    // Reads the cached m_known, which must be renewed from _knownPersonaIds() before a pass over
    // the items. A memory without a persona id is never orphaned.
    return item.personaId && !m_known.contains(*item.personaId);
}

int MemoryScreenModel::orphanCount() const
{
    return m_orphanCount;
}

bool MemoryScreenModel::hasActiveFilter() const
{
    return m_category != QLatin1String("all") || m_scopeFilter != QLatin1String("all") || !m_query.isEmpty();
}

bool MemoryScreenModel::_passes(const MemoryItem &item) const
{
    if (m_category != QLatin1String("all") && item.category != m_category) return false;
    // "orphaned" needs its own branch because it is a state of the persona link and not a value of
    // item.scope. Category, scope and query must all match; the query is looked for in the content
    // only.
    if (m_scopeFilter == QLatin1String("orphaned")) {
        if (!_isOrphaned(item)) return false;
    } else if (m_scopeFilter != QLatin1String("all") && memoryScopeName(item.scope) != m_scopeFilter) {
        return false;
    }
    return m_query.isEmpty() || item.content.contains(m_query, Qt::CaseInsensitive);
}

// Uses the same split as rowCount(). With 3 finished rows and the cursor at 4, row 5 is old row 4
// + (5 - 3) = 6. The caller must pass a row below rowCount().
const MemoryItem &MemoryScreenModel::_rowAt(qsizetype row) const
{
    if (row < m_rows.size()) return m_rows[row];
    return m_mergeOld[m_mergePos + (row - m_rows.size())];
}

void MemoryScreenModel::_refilter()
{
    _refilter(m_store.items());
}

void MemoryScreenModel::_refilter(const QList<MemoryItem> &all)
{
    // Has to come before the loop, since _isOrphaned looks ids up in this set.
    m_known = _knownPersonaIds();
    m_totalCount = int(all.size());
    m_orphanCount = 0;
    m_scopeCounts.clear();
    m_categoryCounts.clear();
    for (const MemoryItem &item : all) {
        const bool orphaned = _isOrphaned(item);
        m_orphanCount += orphaned ? 1 : 0;
        // An orphaned memory counts under its own scope and again under "orphaned", so the scope
        // counts can add up to more than the total.
        m_scopeCounts[memoryScopeName(item.scope)] += 1;
        if (orphaned) m_scopeCounts[QStringLiteral("orphaned")] += 1;
        m_categoryCounts[item.category] += 1;
    }
    QList<MemoryItem> wanted;
    if (!m_loading) {
        wanted.reserve(all.size());
        for (const MemoryItem &item : all)
            if (_passes(item)) wanted.append(item);
    }
    // Rows that stay in place at both ends need no look-ups: one stored fact
    // changes one row, and hashing every id of a 10,000-row page per change
    // blocked the window while an extraction stored its facts. Ids are unique,
    // so an id of the middle part never occurs at either end.
    const qsizetype oldSize = m_rows.size();
    const qsizetype newSize = wanted.size();
    // Finds the equal rows at the start and then at the end, leaving only the middle to be looked
    // at by id. From a b c d to a b x c d, head is 2 and tail is 2, so the old middle is empty and
    // the new one is just x.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && m_rows[head].id == wanted[head].id)
        ++head;
    // The limits subtract head so that no row is counted at both ends, which would put oldEnd or
    // newEnd before head.
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head &&
           m_rows[oldSize - 1 - tail].id == wanted[newSize - 1 - tail].id)
        ++tail;
    const qsizetype oldEnd = oldSize - tail;
    const qsizetype newEnd = newSize - tail;
    QSet<QString> wantedIds;
    QSet<QString> oldIds;
    for (qsizetype k = head; k < newEnd; ++k)
        wantedIds.insert(wanted[k].id);
    for (qsizetype k = head; k < oldEnd; ++k)
        oldIds.insert(m_rows[k].id);
    // Rows kept must be in the same order in both lists; a reload that
    // reordered them resets (never a search or a filter).
    {
        // Walks both middles together to prove that the kept rows have the same order. From a b c
        // to c a b, a and b are found at places 1 and 2, then c has nothing left to match and the
        // list resets. The merge below relies on this check.
        qsizetype j = head;
        for (qsizetype k = head; k < oldEnd; ++k) {
            const MemoryItem &row = m_rows[k];
            if (!wantedIds.contains(row.id)) continue;
            while (j < newEnd && wanted[j].id != row.id)
                ++j;
            if (j == newEnd) {
                beginResetModel();
                m_rows = wanted;
                endResetModel();
                return;
            }
            ++j;
        }
    }
    // One merge pass: the rows before the cursor are the new list, the rows
    // after it what is left of the old one, so each run of removed or added
    // rows costs its own length, never a move of the whole list.
    m_mergeOld = std::exchange(m_rows, {});
    m_rows.reserve(wanted.size());
    m_mergePos = 0;
    m_merging = true;
    // From a b c to a d c, the pass matches a, removes b at row 1, inserts d at row 1 and then
    // matches c.
    qsizetype j = 0;
    while (m_mergePos < m_mergeOld.size() || j < wanted.size()) {
        // The finished rows come first in the view, so their number is also the view row at which
        // the next change takes place.
        const int at = int(m_rows.size());
        // A match appends one new row and uses up one old one, leaving the row count as it was.
        // Both steps come before the signal, because the view may read data() while it handles it.
        if (m_mergePos < m_mergeOld.size() && j < wanted.size() && m_mergeOld[m_mergePos].id == wanted[j].id) {
            const bool changed = !sameItem(m_mergeOld[m_mergePos], wanted[j]);
            m_rows.append(wanted[j]);
            ++m_mergePos;
            ++j;
            if (changed) Q_EMIT dataChanged(index(at), index(at));
            continue;
        }
        // The limit oldEnd matters: ids of the equal tail were never put into wantedIds, so
        // without it those rows would look removed.
        if (m_mergePos < oldEnd && !wantedIds.contains(m_mergeOld[m_mergePos].id)) {
            qsizetype count = 1;
            while (m_mergePos + count < oldEnd && !wantedIds.contains(m_mergeOld[m_mergePos + count].id))
                ++count;
            beginRemoveRows({}, at, at + int(count) - 1);
            // Moving the cursor is what takes the rows out of rowCount(), so it has to happen
            // between the begin and end calls.
            m_mergePos += count;
            endRemoveRows();
            continue;
        }
        // Here wanted[j] must be new: a kept row would have met its match, as the order was
        // checked above. Hence the run starts at 1. newEnd keeps it out of the tail, whose ids are
        // missing from oldIds.
        qsizetype count = 1;
        while (j + count < newEnd && !oldIds.contains(wanted[j + count].id))
            ++count;
        beginInsertRows({}, at, at + int(count) - 1);
        for (qsizetype k = 0; k < count; ++k)
            m_rows.append(wanted[j + k]);
        j += count;
        endInsertRows();
    }
    // By now the cursor is at the end of the old list, so rowCount() gives the same number before
    // and after the switch.
    m_merging = false;
    m_mergeOld.clear();
    m_mergePos = 0;
}

void MemoryScreenModel::_onStoreChanged()
{
    // Selected ids of memories that are gone leave the selection.
    const QList<MemoryItem> all = m_store.items();
    // Only deleted memories leave the selection. Those hidden by a filter stay selected, because
    // the test uses the whole store and not the shown rows.
    if (!m_selected.isEmpty()) {
        QSet<QString> present;
        for (const MemoryItem &item : all)
            present.insert(item.id);
        m_selected.removeIf([&](const QString &id) { return !present.contains(id); });
    }
    // Runs before the signal below so that data() sees the renewed persona ids. The merge compares
    // stored fields only and would miss a renamed or deleted persona, hence the extra signal for
    // the roles that depend on one.
    _refilter(all);
    // Persona names and orphan marks follow the personas as they are now.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                           {VisibilityTextRole, VisibilityIconRole, VisibilityColorRole, OrphanedRole, AgeRole});
    Q_EMIT stateChanged();
}

QVariantList MemoryScreenModel::scopeChips() const
{
    QHash<QString, int> counts = m_scopeCounts;
    // Added to a copy, so the cached counts hold nothing but real scopes and "orphaned".
    counts[QStringLiteral("all")] = m_totalCount;
    QVariantList chips;
    for (const QString &key : kScopeFilters) {
        const int count = counts.value(key);
        // Empty scopes are left out, but the current one stays even at 0 so that the user can see
        // which filter is on.
        if (key != QLatin1String("all") && key != m_scopeFilter && count < 1) continue;
        const QString label = key == QLatin1String("all") ? l10n("memoryScopeAll") : scopeLabel(key);
        chips.append(
            QVariantMap{{QStringLiteral("key"), key},
                        {QStringLiteral("label"), QString(label + QStringLiteral(" · ") + QString::number(count))},
                        {QStringLiteral("icon"), key == QLatin1String("all") ? QString() : scopeIcon(key)},
                        {QStringLiteral("colorKey"), scopeColorKey(key)},
                        {QStringLiteral("count"), count},
                        {QStringLiteral("current"), key == m_scopeFilter}});
    }
    // A lone "all" chip offers no choice, so the page gets an empty list.
    if (chips.size() < 2) return {};
    return chips;
}

QVariantList MemoryScreenModel::categoryChips() const
{
    QVariantList chips;
    for (const QString &key : kCategoryKeys) {
        // Counts cover the whole store and ignore the other filters, so a chip can show 5 while a
        // search leaves fewer rows.
        const int count = key == QLatin1String("all") ? m_totalCount : m_categoryCounts.value(key);
        if (key != QLatin1String("all") && count < 1) continue;
        chips.append(QVariantMap{
            {QStringLiteral("key"), key},
            {QStringLiteral("label"), QString(categoryLabel(key) + QStringLiteral(" · ") + QString::number(count))},
            {QStringLiteral("icon"), memoryCategoryIcon(key)},
            {QStringLiteral("colorKey"), categoryColorKey(key)},
            {QStringLiteral("count"), count},
            {QStringLiteral("current"), key == m_category}});
    }
    return chips;
}

QVariantList MemoryScreenModel::categories() const
{
    QVariantList list;
    for (const QString &key : kCategoryKeys.mid(1))
        list.append(QVariantMap{{QStringLiteral("key"), key},
                                {QStringLiteral("label"), categoryLabel(key)},
                                {QStringLiteral("icon"), memoryCategoryIcon(key)},
                                {QStringLiteral("colorKey"), categoryColorKey(key)}});
    return list;
}

QVariantList MemoryScreenModel::personas() const
{
    QVariantList list;
    if (m_settings && m_settings->settings().savedSystemPrompts) {
        for (const SystemPrompt &p : *m_settings->settings().savedSystemPrompts)
            list.append(QVariantMap{{QStringLiteral("id"), p.id}, {QStringLiteral("name"), p.name}});
    }
    return list;
}

// Empty when there is no provider or no saved persona; newNoteDefaults takes that to mean that no
// persona scope can be offered.
QString MemoryScreenModel::firstPersonaId() const
{
    if (m_settings && m_settings->settings().savedSystemPrompts &&
        !m_settings->settings().savedSystemPrompts->isEmpty())
        return m_settings->settings().savedSystemPrompts->first().id;
    return {};
}

QString MemoryScreenModel::title() const
{
    if (m_selectionMode) return fmt("nSelected", {{QStringLiteral("count"), selectedCount()}});
    return l10n("memory");
}

QString MemoryScreenModel::emptyIcon() const
{
    return hasActiveFilter() ? QStringLiteral("filter_list") : QStringLiteral("auto_awesome");
}

QString MemoryScreenModel::emptyTitle() const
{
    // The most specific reason wins: a search text first, then the category. With neither, a scope
    // filter may still be on, and hasActiveFilter() tells that from an empty store.
    if (!m_query.isEmpty()) return fmt("memoryNoSearchResults", {{QStringLiteral("query"), m_query}});
    if (m_category == QLatin1String("all"))
        return hasActiveFilter() ? l10n("memoryEmptyFilteredHint") : l10n("noMemoriesYet");
    return fmt("noMemoriesInCategory", {{QStringLiteral("category"), categoryLabel(m_category)}});
}

QString MemoryScreenModel::emptyText() const
{
    return hasActiveFilter() ? l10n("memoryEmptyFilteredHint") : l10n("memoryEmptyHint");
}

// Starts a new selection and drops any earlier one. An empty id opens selection mode with nothing
// chosen.
void MemoryScreenModel::enterSelection(const QString &id)
{
    m_selectionMode = true;
    m_selected.clear();
    if (!id.isEmpty()) m_selected.append(id);
    if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    Q_EMIT stateChanged();
}

void MemoryScreenModel::toggleSelected(const QString &id)
{
    // removeOne reports whether the id was there, so one call both tests and unselects. Taking out
    // the last id leaves selection mode; adding one does not turn it on, which is up to
    // enterSelection or selectOrphans.
    if (!m_selected.removeOne(id)) {
        m_selected.append(id);
    } else if (m_selected.isEmpty()) {
        m_selectionMode = false;
    }
    // Signals only the row that shows this id, and nothing if a filter hides it.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == id) Q_EMIT dataChanged(index(int(i)), index(int(i)), {SelectedRole});
    Q_EMIT stateChanged();
}

void MemoryScreenModel::exitSelection()
{
    m_selectionMode = false;
    m_selected.clear();
    if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    Q_EMIT stateChanged();
}

void MemoryScreenModel::selectOrphans()
{
    // Renewed here because the personas may have changed since the last _refilter without the
    // store signalling.
    m_known = _knownPersonaIds();
    m_selectionMode = true;
    m_selected.clear();
    // Goes through the store and not the rows, so orphans hidden by the current filter are
    // selected as well and a bulk action will reach them.
    for (const MemoryItem &item : m_store.items())
        if (_isOrphaned(item)) m_selected.append(item.id);
    if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    Q_EMIT stateChanged();
}

QString MemoryScreenModel::personaName(const QString &personaId) const
{
    if (personaId.isEmpty()) return l10n("memoryScopeGlobal");
    if (m_settings && m_settings->settings().savedSystemPrompts) {
        for (const SystemPrompt &p : *m_settings->settings().savedSystemPrompts)
            if (p.id == personaId) return p.name;
    }
    // An id with no matching persona gets the general word for a persona, so the text is never
    // blank.
    return l10n("personaLabel");
}

QString MemoryScreenModel::visibilityLabel(const QString &scope, const QString &personaId) const
{
    // A global memory belongs to no persona, so its label stands alone; other scopes read as
    // scope, dot, persona.
    if (scopeOf(scope) == MemoryScope::global) return l10n("memoryScopeGlobal");
    return scopeLabel(scope) + QStringLiteral(" · ") + personaName(personaId);
}

QString MemoryScreenModel::scopeLabel(const QString &scope) const
{
    // Caught before scopeOf, since "orphaned" is a filter key and not a scope.
    if (scope == QLatin1String("orphaned")) return l10n("memoryOrphaned");
    return memoryScopeLabel(scopeOf(scope), AppLocalizations::instance());
}

QString MemoryScreenModel::scopeIcon(const QString &scope) const
{
    if (scope == QLatin1String("private")) return QStringLiteral("lock");
    if (scope == QLatin1String("lore")) return QStringLiteral("menu_book");
    if (scope == QLatin1String("orphaned")) return QStringLiteral("link_off");
    return QStringLiteral("public");
}

QString MemoryScreenModel::scopeColorKey(const QString &scope) const
{
    if (scope == QLatin1String("all")) return QStringLiteral("primary");
    if (scope == QLatin1String("private")) return QStringLiteral("#7C6BD6");
    if (scope == QLatin1String("lore")) return QStringLiteral("#C77B33");
    if (scope == QLatin1String("orphaned")) return QStringLiteral("error");
    return QStringLiteral("secondary");
}

QString MemoryScreenModel::categoryLabel(const QString &key) const
{
    return memoryCategoryLabel(key, AppLocalizations::instance());
}

QVariantMap MemoryScreenModel::newNoteDefaults() const
{
    QString scope = QStringLiteral("global");
    QString persona;
    // A new note starts out matching the current scope filter. Private and lore need a persona, so
    // when none is saved the scope stays global. For "orphaned" it is global too.
    if (m_scopeFilter == QLatin1String("private") || m_scopeFilter == QLatin1String("lore")) {
        persona = firstPersonaId();
        if (!persona.isEmpty()) scope = m_scopeFilter;
    }
    // "all" is not a category a memory can have, so it becomes "general".
    return {{QStringLiteral("category"), m_category == QLatin1String("all") ? QStringLiteral("general") : m_category},
            {QStringLiteral("scope"), scope},
            {QStringLiteral("personaId"), persona}};
}

QString MemoryScreenModel::contentOf(const QString &id) const
{
    for (const MemoryItem &item : m_store.items())
        if (item.id == id) return item.content;
    return {};
}

// Uses the largest unit that fits and rounds down. 90 minutes is 5400 seconds, giving 0 days and 1
// hour; 30 days still reads as days, while 45 days gives 45 / 30 = 1 month. A time in the future
// gives no positive unit and reads as just now.
QString MemoryScreenModel::timeAgo(const QDateTime &time, const QDateTime &now)
{
    const qint64 seconds = time.secsTo(now);
    const qint64 days = seconds / 86400;
    if (days > 30) return fmt("monthsAgo", {{QStringLiteral("count"), days / 30}});
    if (days > 0) return fmt("daysAgo", {{QStringLiteral("count"), days}});
    const qint64 hours = seconds / 3600;
    if (hours > 0) return fmt("hoursAgo", {{QStringLiteral("count"), hours}});
    const qint64 minutes = seconds / 60;
    if (minutes > 0) return fmt("minutesAgo", {{QStringLiteral("count"), minutes}});
    return l10n("justNow");
}

void MemoryScreenModel::addMemory(const QString &text, const QString &category, const QString &scope,
                                  const QString &personaId)
{
    const QString trimmed = text.trimmed();
    // Blank text ends here without a finished signal, so the page cannot wait for one in that
    // case.
    if (trimmed.isEmpty()) return;
    _runAdd(trimmed, category, scopeOf(scope), personaOf(personaId));
}

// The parameters are taken by value: the caller returns at the first suspension, and references to
// its strings would dangle.
QCoro::Task<void> MemoryScreenModel::_runAdd(QString text, QString category, MemoryScope scope,
                                             std::optional<QString> personaId)
{
    const std::weak_ptr<int> alive = m_life;
    // A counter and not a flag, so that the page stays busy until the last of several overlapping
    // operations is done.
    ++m_busy;
    Q_EMIT stateChanged();
    // No id means that the memory was not saved; the page then gets an error text along with the
    // failed result.
    const std::optional<qint64> id = co_await m_store.addItem(text, category, personaId, scope);
    if (alive.expired()) co_return;
    --m_busy;
    Q_EMIT stateChanged();
    Q_EMIT finished(QStringLiteral("add"), id.has_value(), id ? QString() : l10n("memorySaveFailed"));
}

void MemoryScreenModel::editMemory(const QString &id, const QString &text, const QString &category,
                                   const QString &scope, const QString &personaId)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    const MemoryScope chosen = scopeOf(scope);
    // A global memory may not keep a persona, so clearPersonaId is set with that scope. An unset
    // personaId alone would look the same as in a change that leaves the persona as it is, such as
    // bulkMoveCategory.
    _runEdit(QStringLiteral("edit"), id,
             MemoryItemChange{.content = trimmed,
                              .category = category,
                              .scope = chosen,
                              .personaId = personaOf(personaId),
                              .clearPersonaId = chosen == MemoryScope::global});
}

void MemoryScreenModel::changeScope(const QString &id, const QString &scope, const QString &personaId)
{
    const MemoryScope chosen = scopeOf(scope);
    _runEdit(QStringLiteral("scope"), id,
             MemoryItemChange{
                 .scope = chosen, .personaId = personaOf(personaId), .clearPersonaId = chosen == MemoryScope::global});
}

// Shared by the full edit and the scope change; the operation name comes back in finished so that
// the page can tell which of them ended.
QCoro::Task<void> MemoryScreenModel::_runEdit(QString operation, QString id, MemoryItemChange change)
{
    const std::weak_ptr<int> alive = m_life;
    ++m_busy;
    Q_EMIT stateChanged();
    const bool ok = co_await m_store.updateItemFields(id, change);
    if (alive.expired()) co_return;
    --m_busy;
    Q_EMIT stateChanged();
    Q_EMIT finished(operation, ok, ok ? QString() : l10n("memorySaveFailed"));
}

void MemoryScreenModel::deleteMemory(const QString &id)
{
    _runDelete(id);
}

QCoro::Task<void> MemoryScreenModel::_runDelete(QString id)
{
    const std::weak_ptr<int> alive = m_life;
    ++m_busy;
    Q_EMIT stateChanged();
    const bool ok = co_await m_store.removeItem(id);
    if (alive.expired()) co_return;
    --m_busy;
    Q_EMIT stateChanged();
    Q_EMIT finished(QStringLiteral("delete"), ok, ok ? QString() : l10n("memoryDeleteFailed"));
}

void MemoryScreenModel::bulkChangeScope(const QString &scope, const QString &personaId)
{
    if (m_selected.isEmpty()) return;
    const MemoryScope chosen = scopeOf(scope);
    // The selection is copied into the task. The store's signals can shrink m_selected while the
    // writes run, and the task must not loop over a list that changes.
    _runBulk(QStringLiteral("bulkScope"), m_selected,
             MemoryItemChange{
                 .scope = chosen, .personaId = personaOf(personaId), .clearPersonaId = chosen == MemoryScope::global},
             fmt("memoryMovedToScope", {{QStringLiteral("scope"), scopeLabel(scope)}}));
}

void MemoryScreenModel::bulkMoveCategory(const QString &category)
{
    if (m_selected.isEmpty()) return;
    _runBulk(QStringLiteral("bulkCategory"), m_selected, MemoryItemChange{.category = category},
             fmt("movedToCategory", {{QStringLiteral("category"), categoryLabel(category)}}));
}

void MemoryScreenModel::bulkDelete()
{
    if (m_selected.isEmpty()) return;
    // No change value means deletion. The success text is empty, so only a failure brings a
    // message.
    _runBulk(QStringLiteral("bulkDelete"), m_selected, std::nullopt, QString());
}

void MemoryScreenModel::makeOrphansGlobal()
{
    m_known = _knownPersonaIds();
    QStringList orphans;
    for (const MemoryItem &item : m_store.items())
        if (_isOrphaned(item)) orphans.append(item.id);
    if (orphans.isEmpty()) return;
    // Named "orphans" and not "bulkScope" because _runBulk ends this operation in another way: it
    // resets the filter and leaves the selection alone.
    _runBulk(QStringLiteral("orphans"), orphans, MemoryItemChange{.scope = MemoryScope::global, .clearPersonaId = true},
             fmt("memoryMovedToScope", {{QStringLiteral("scope"), scopeLabel(QStringLiteral("global"))}}));
}

QCoro::Task<void> MemoryScreenModel::_runBulk(QString operation, QStringList ids,
                                              std::optional<MemoryItemChange> change, QString doneMessage)
{
    const std::weak_ptr<int> alive = m_life;
    // The store outlives the page: the writes go on when the page closes.
    MemoryService &store = m_store;
    ++m_busy;
    Q_EMIT stateChanged();
    int failed = 0;
    for (const QString &id : ids) {
        // Awaited into the variable on each branch: GCC 12 frees a temporary of an await inside ?: early.
        bool ok = false;
        // One write at a time, in the order of the ids. A failure is counted and the rest still
        // run, so part of the batch may be changed when the result is reported.
        if (change)
            ok = co_await store.updateItemFields(id, *change);
        else
            ok = co_await store.removeItem(id);
        if (!ok) ++failed;
    }
    // Logged before the life check, so failures leave a trace even when the page has closed; this
    // part uses only locals.
    if (failed > 0)
        qWarning().noquote()
            << QStringLiteral("⚠️ %1 of %2 memories could not be changed").arg(failed).arg(ids.size());
    if (alive.expired()) co_return;
    --m_busy;
    // Once the orphans are global the "orphaned" filter would have little or nothing to show, so
    // the page goes back to "all". The other operations came from a selection, which ends here
    // even if some writes failed.
    if (operation == QLatin1String("orphans")) {
        m_scopeFilter = QStringLiteral("all");
        _refilter();
    } else {
        m_selectionMode = false;
        m_selected.clear();
        if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole});
    }
    Q_EMIT stateChanged();
    const QString message =
        failed > 0 ? fmt("memoryBulkFailed", {{QStringLiteral("count"), failed}, {QStringLiteral("total"), ids.size()}})
                   : doneMessage;
    // One failure is enough to report the whole operation as failed: with 2 of 10 ids failing, the
    // message carries count 2 and total 10 in place of the success text.
    Q_EMIT finished(operation, failed == 0, message);
}
