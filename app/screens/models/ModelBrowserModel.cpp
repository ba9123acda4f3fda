/*
 * Turns the caller's models and pinned models into the flat list of entries the browser's view
 * draws. Setting a list prepares each model's map and search text once; later passes only pick
 * rows by index. A setter that alters what is listed ends in rebuild(), which filters both lists,
 * chooses the grouped, card or plain form, and passes the result to
 * ModelBrowserEntries::setEntries(). That method decides whether the view sees a reset or changes
 * to single rows. Taps go back to the caller as a signal carrying the id, which modelMap() can
 * resolve.
 */
#include "screens/models/ModelBrowserModel.h"

#include "l10n/AppLocalizations.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

QString browserText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

// Pills and badges share this one shape. Badges pass an empty icon, and their tones are the names
// ModelBrowserColors::badge() lists, while pills use those of ModelBrowserColors::tone().
QVariantMap browserChip(const QString &kind, const QString &text, const QString &icon, const QString &tone)
{
    return {{u"kind"_s, kind}, {u"text"_s, text}, {u"icon"_s, icon}, {u"tone"_s, tone}};
}

// Every searchable text of a model, lower-cased and joined, so one keystroke
// costs one substring test per model.
QString browserHaystack(const PickableModel &model)
{
    QStringList parts{model.id, model.title, model.statusText};
    for (const std::optional<QString> &field :
         {model.group, model.formatLabel, model.sizeLabel, model.quantizationLabel})
        if (field) parts.append(*field);
    // Labels are searchable as well as values, so a query that matches a detail's label finds
    // every model with such a row.
    for (const ModelDetailRow &row : model.details) {
        parts.append(row.label);
        parts.append(row.value);
    }
    // A separator no query of blanks-trimmed text can span.
    return parts.join(QChar(u'\n')).toLower();
}

// Recommended models come first, then format, then quantisation, so "GGUF" precedes "MLX" and
// "Q4_K_M" precedes "Q8_0". A missing label compares as an empty string and therefore sorts before
// a named one. Models equal on all three count as equivalent, which leaves their order to the
// stable sort.
bool browserMemberBefore(const PickableModel &a, const PickableModel &b)
{
    if (a.isRecommended != b.isRecommended) return a.isRecommended;
    const QString formatA = a.formatLabel.value_or(QString());
    const QString formatB = b.formatLabel.value_or(QString());
    if (formatA != formatB) return formatA < formatB;
    return a.quantizationLabel.value_or(QString()) < b.quantizationLabel.value_or(QString());
}

} // namespace

int ModelBrowserEntries::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ModelBrowserEntries::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so the at() below stays within m_entries.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case KindRole:
        return int(entry.kind);
    case KeyRole:
        return entry.key;
    case FamilyRole:
        return entry.family;
    case TitleRole:
        return entry.title;
    case SubtitleRole:
        return entry.subtitle;
    case ExpandedRole:
        return entry.expanded;
    case ItemRole:
        return entry.item;
    case CardsRole:
        return entry.cards;
    case LogoRole:
        return entry.logo;
    default:
        return {};
    }
}

QHash<int, QByteArray> ModelBrowserEntries::roleNames() const
{
    return {{KindRole, "kind"},   {KeyRole, "key"},           {FamilyRole, "family"},
            {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {ExpandedRole, "expanded"},
            {ItemRole, "item"},   {CardsRole, "cards"},       {LogoRole, "logo"}};
}

// Compares old and new entries pairwise by key and kind. If all match, each entry that differs is
// replaced and announced by itself, so a view can keep its delegates and scroll position; with
// three rows and one changed progress value, a single dataChanged goes out. An added, removed or
// moved entry leads to a reset.
void ModelBrowserEntries::setEntries(QList<Entry> entries)
{
    // The size test has to come first: this form of std::equal reads as many elements from
    // m_entries as the new list holds.
    const bool sameKeys = entries.size() == m_entries.size() &&
                          std::equal(entries.begin(), entries.end(), m_entries.begin(),
                                     [](const Entry &a, const Entry &b) { return a.key == b.key && a.kind == b.kind; });
    if (!sameKeys) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i] == m_entries[i]) continue;
        m_entries[i] = std::move(entries[i]);
        // Naming no roles tells the view that any role of the row may have changed.
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

// As a member, m_entries is destroyed before the QObject base and takes itself off the child list,
// so having this object as its parent does not lead to a second delete.
ModelBrowserModel::ModelBrowserModel(QObject *parent) : QObject(parent), m_entries(this) {}

// Keeps models, maps and haystacks parallel: index i means the same model in all three. Row
// indexes taken from filteredIndices() hold only until the next set(). Localised texts are
// resolved here too and stay in the maps until the list is set again.
void ModelBrowserModel::Prepared::set(QList<PickableModel> list)
{
    models = std::move(list);
    maps.clear();
    haystacks.clear();
    maps.reserve(models.size());
    haystacks.reserve(models.size());
    for (const PickableModel &model : std::as_const(models)) {
        maps.append(rowMap(model));
        haystacks.append(browserHaystack(model));
    }
}

void ModelBrowserModel::setModels(QList<PickableModel> models)
{
    m_models.set(std::move(models));
    rebuild();
}

void ModelBrowserModel::setPinned(QList<PickableModel> pinned)
{
    m_pinned.set(std::move(pinned));
    rebuild();
}

// Compares and stores the trimmed text, so typing a blank after "qwen" neither signals nor
// rebuilds, and a query of blanks alone counts as empty. queryChanged goes out before the rebuild,
// so its handlers still see the old entries.
void ModelBrowserModel::setQuery(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_query) return;
    m_query = trimmed;
    Q_EMIT queryChanged();
    rebuild();
}

// "all" lets every model through; any other value has to equal a model's availability exactly.
void ModelBrowserModel::setSelectedFilter(const QString &value)
{
    if (value == m_selectedFilter) return;
    m_selectedFilter = value;
    rebuild();
}

void ModelBrowserModel::setGroupByFamily(bool on)
{
    if (on == m_groupByFamily) return;
    m_groupByFamily = on;
    rebuild();
}

void ModelBrowserModel::setSingleColumn(bool on)
{
    if (on == m_singleColumn) return;
    m_singleColumn = on;
    rebuild();
}

void ModelBrowserModel::setFamilyOrder(const QStringList &order)
{
    if (order == m_familyOrder) return;
    m_familyOrder = order;
    rebuild();
}

// std::function objects cannot be compared, so each call rebuilds. An empty function makes
// groupedEntries() use its own default for that part.
void ModelBrowserModel::setGroupPresentation(GroupPresentation presentation)
{
    m_presentation = std::move(presentation);
    rebuild();
}

void ModelBrowserModel::setAvailableWidth(double width)
{
    // qFuzzyCompare is relative and of no use when one side is 0, which is the initial width;
    // adding 1 to both sides avoids that.
    if (qFuzzyCompare(width + 1, m_width + 1)) return;
    // Form and columns both derive from m_width, so the old ones must be read before it is
    // overwritten. If the grid form holds at both widths, going from 1000 to 1100 keeps two
    // columns: the entries stay, and layoutChanged only has cardWidth read again.
    const bool wasGrid = gridForm();
    const int oldColumns = columns();
    m_width = width;
    // Only a change of form or of columns changes the entries.
    if (wasGrid != gridForm() || (gridForm() && oldColumns != columns()))
        rebuild();
    else
        Q_EMIT layoutChanged();
}

bool ModelBrowserModel::gridForm() const
{
    return m_width >= kTabletWidth && !m_singleColumn;
}

int ModelBrowserModel::columnsFor(double width)
{
    // The limits belong to the wider layout: 719 gives one column, 720 two and 1200 three.
    if (width >= 1200) return 3;
    if (width >= 720) return 2;
    return 1;
}

double ModelBrowserModel::cardWidthFor(double width)
{
    const int n = columnsFor(width);
    // n cards have n - 1 gaps between them. A width of 1000 gives two columns and (1000 - 14) / 2
    // = 493 per card. The lower bound keeps a negative width from giving a negative card.
    return std::max(0.0, (width - (n - 1) * kCardSpacing) / n);
}

// Holds only for a selected LM Studio model that is neither in memory nor on its way there; models
// of other providers never get the "not loaded" marks.
bool ModelBrowserModel::needsLoading(const PickableModel &model)
{
    return model.isSelected && !model.isLoaded && !model.isLoading && model.providerKind == ModelProviderKind::lmStudio;
}

// Prepares the given list from scratch, maps included, and leaves the visible state alone.
// rebuild() avoids that cost by filtering the lists already prepared.
QList<PickableModel> ModelBrowserModel::_filtered(const QList<PickableModel> &list) const
{
    Prepared prepared;
    prepared.set(list);
    QList<PickableModel> out;
    for (qsizetype row : filteredIndices(prepared))
        out.append(list[row]);
    return out;
}

QList<qsizetype> ModelBrowserModel::filteredIndices(const Prepared &list) const
{
    // The haystacks are lower-cased, so the needle must be too. It is matched as one piece, not
    // word by word: "llama 8b" needs both words next to each other in that order.
    const QString needle = m_query.toLower();
    const bool everySegment = m_selectedFilter == u"all";
    QList<qsizetype> out;
    for (qsizetype i = 0; i < list.models.size(); ++i) {
        if (!everySegment && list.models[i].availability != m_selectedFilter) continue;
        if (!needle.isEmpty() && !list.haystacks[i].contains(needle)) continue;
        out.append(i);
    }
    return out;
}

// Members without a size still count towards the number of formats but are left out of the size
// part. One size stands alone; with several, the first and last in the given order are shown, so
// the order of `members` matters.
QString ModelBrowserModel::groupSubtitle(const QList<PickableModel> &members)
{
    QString text =
        AppLocalizations::instance().plural(u"modelBrowserFormats"_s, members.size(), {{u"count"_s, members.size()}});
    QStringList sizes;
    for (const PickableModel &member : members)
        if (member.sizeLabel && !member.sizeLabel->isEmpty()) sizes.append(*member.sizeLabel);
    if (sizes.size() == 1) text += u" · "_s + sizes.first();
    if (sizes.size() > 1) text += u" · "_s + sizes.first() + u" – "_s + sizes.last();
    return text;
}

QVariantMap ModelBrowserModel::rowMap(const PickableModel &model)
{
    const bool loadNeeded = needsLoading(model);
    const QString size = model.sizeLabel.value_or(QString());
    const QString format = model.formatLabel.value_or(QString());
    const QString quant = model.quantizationLabel.value_or(QString());
    // Keeps what follows the last dot, or the whole name if it has none.
    const QString kindName = toString(model.providerKind).section(u'.', -1);

    // Status pills come before capability pills. needsLoading() is false for a loaded or loading
    // model, so the "not loaded" pill never stands beside either of those.
    QVariantList pills;
    if (model.isRecommended)
        pills.append(browserChip(u"status"_s, browserText(u"modelRecommended"_s), u"auto_awesome"_s, u"primary"_s));
    if (model.isLoading)
        pills.append(browserChip(u"status"_s, browserText(u"loadingLabel"_s), u"hourglass_top"_s, u"primary"_s));
    if (model.isLoaded) pills.append(browserChip(u"status"_s, browserText(u"loadedLabel"_s), u"memory"_s, u"green"_s));
    if (loadNeeded)
        pills.append(browserChip(u"status"_s, browserText(u"notLoadedLabel"_s), u"hourglass_empty"_s, u"error"_s));
    if (!quant.isEmpty()) pills.append(browserChip(u"capability"_s, quant, u"tune"_s, u"amber"_s));
    if (model.supportsReasoning)
        pills.append(browserChip(u"capability"_s, browserText(u"reasoningLabel"_s), u"psychology"_s, u"lilac"_s));
    if (model.supportsVision)
        pills.append(browserChip(u"capability"_s, browserText(u"imagesLabel"_s), u"image"_s, u"blue"_s));

    // The card's badges, in their fixed order.
    QVariantList badges;
    if (model.isLoaded) badges.append(browserChip(u"badge"_s, browserText(u"loadedLabel"_s), {}, u"loaded"_s));
    if (model.showsSelectedBadge())
        badges.append(browserChip(u"badge"_s, browserText(u"modelBadgeSelected"_s), {}, u"selected"_s));
    if (!format.isEmpty()) badges.append(browserChip(u"badge"_s, format, {}, u"format"_s));
    if (!quant.isEmpty()) badges.append(browserChip(u"badge"_s, quant, {}, u"quant"_s));
    if (model.supportsVision)
        badges.append(browserChip(u"badge"_s, browserText(u"modelBadgeVision"_s), {}, u"neutral"_s));
    if (model.supportsReasoning)
        badges.append(browserChip(u"badge"_s, browserText(u"reasoningLabel"_s), {}, u"reasoning"_s));

    QVariantList details;
    for (const ModelDetailRow &row : model.details)
        details.append(QVariantMap{{u"label"_s, row.label}, {u"value"_s, row.value}});

    // At most one accent applies, and loaded wins over loading. The statusTone below is chosen
    // separately: there loading comes first and being loaded has no tone of its own.
    QString accent;
    if (model.isLoaded)
        accent = u"loaded"_s;
    else if (model.isLoading)
        accent = u"loading"_s;
    else if (loadNeeded)
        accent = u"needsLoading"_s;

    // Falls back from the status text to the group, and to the provider kind when there is no
    // group.
    QString description = model.statusText;
    if (description.isEmpty()) description = model.group.value_or(kindName);

    QStringList meta;
    if (!size.isEmpty()) meta.append(size);
    if (!format.isEmpty()) meta.append(format);

    // An on-device row's title names its format and quantisation, which the
    // badges show already; the browser names the model instead, so a grid of
    // cards does not read "GGUF · Q4_K_M" on every card.
    QString title = model.title;
    if (const auto *onDevice = std::get_if<LocalModelSpec>(&model.source); onDevice && !onDevice->displayName.isEmpty())
        title = onDevice->displayName;

    // Absent optional labels become empty strings here, so readers of the map need no null checks.
    // Progress is held within 0 to 1, so 1.2 becomes 1, and it is 0 when there is none;
    // hasProgress tells that case from a download standing at 0.
    return {
        {u"id"_s, model.id},
        {u"title"_s, title},
        {u"statusText"_s, model.statusText},
        {u"statusTone"_s, model.isLoading ? u"loading"_s
                          : loadNeeded    ? u"error"_s
                                          : u"muted"_s},
        {u"isLoaded"_s, model.isLoaded},
        {u"isSelected"_s, model.isSelected},
        {u"isPinned"_s, model.isPinned},
        {u"isLoading"_s, model.isLoading},
        {u"isRecommended"_s, model.isRecommended},
        {u"needsLoading"_s, loadNeeded},
        {u"accent"_s, accent},
        {u"family"_s, model.group.value_or(QString())},
        {u"sizeLabel"_s, size},
        {u"formatLabel"_s, format},
        {u"quantLabel"_s, quant},
        {u"providerKind"_s, kindName},
        {u"hasProgress"_s, model.downloadProgress.has_value()},
        {u"progress"_s, std::clamp(model.downloadProgress.value_or(0.0), 0.0, 1.0)},
        {u"pills"_s, pills},
        {u"badges"_s, badges},
        {u"metaLine"_s, meta.join(u" · "_s)},
        {u"description"_s, description},
        {u"details"_s, details},
    };
}

// Collects the visible rows by family, settles the family order, then writes each group as a label
// with card lines, or as a header with its rows if open. It is not const because it records the
// initial open state of families in m_expanded.
QList<ModelBrowserEntries::Entry> ModelBrowserModel::groupedEntries()
{
    // Groups in the order first met; then familyOrder's groups move to the front.
    QStringList met;
    QHash<QString, QList<qsizetype>> members;
    for (qsizetype row : std::as_const(m_visibleRows)) {
        const QString family = m_models.models[row].groupOrOther();
        if (!members.contains(family)) met.append(family);
        members[family].append(row);
    }
    // With families met as A, B, C and a familyOrder of B, X, the result is B, A, C. X has no
    // visible member and is skipped, and a name listed twice is taken once.
    QStringList order;
    for (const QString &family : std::as_const(m_familyOrder))
        if (members.contains(family) && !order.contains(family)) order.append(family);
    for (const QString &family : std::as_const(met))
        if (!order.contains(family)) order.append(family);

    QList<ModelBrowserEntries::Entry> out;
    const bool grid = gridForm();
    for (qsizetype g = 0; g < order.size(); ++g) {
        const QString &family = order[g];
        QList<qsizetype> group = members.value(family);
        const QString title = m_presentation.title ? m_presentation.title(family) : family;
        if (grid) {
            out.append({.kind = ModelBrowserEntries::GridLabelEntry,
                        .key = u"label:"_s + family,
                        .family = family,
                        .title = title.toUpper()});
            // The family in the prefix keeps line keys distinct between groups, since the line
            // numbers start at 0 in each. Cards keep the list's order; only the list form below
            // sorts members.
            appendCardLines(out, group, u"cards:"_s + family + u':');
            continue;
        }
        const QList<PickableModel> &all = m_models.models;
        // Sorts row numbers rather than models, so that each still leads to its prepared map.
        std::stable_sort(group.begin(), group.end(),
                         [&all](qsizetype a, qsizetype b) { return browserMemberBefore(all[a], all[b]); });
        QList<PickableModel> sorted;
        for (qsizetype row : std::as_const(group))
            sorted.append(all[row]);
        // The default is set once, when a family is first listed in this form, and from then on
        // only toggleGroup() changes it. In single-column mode a family starts open if a visible
        // member is recommended, loaded, loading or selected; otherwise only the first group
        // starts open.
        if (!m_expanded.contains(family)) {
            const auto matters = [](const PickableModel &m) {
                return m.isRecommended || m.isLoaded || m.isLoading || m.isSelected;
            };
            m_expanded.insert(family, m_singleColumn ? std::any_of(sorted.begin(), sorted.end(), matters) : g == 0);
        }
        const bool expanded = m_expanded.value(family);
        out.append({.kind = ModelBrowserEntries::HeaderEntry,
                    .key = u"model-line-"_s + family,
                    .family = family,
                    .title = title,
                    .subtitle = m_presentation.subtitle ? m_presentation.subtitle(family, int(sorted.size()))
                                                        : groupSubtitle(sorted),
                    .expanded = expanded,
                    .logo = m_presentation.logo ? m_presentation.logo(family) : QString()});
        if (!expanded) continue;
        for (qsizetype row : std::as_const(group))
            out.append({.kind = ModelBrowserEntries::ModelEntry,
                        .key = u"model:"_s + family + u':' + all[row].id,
                        .family = family,
                        .item = m_models.maps[row]});
    }
    return out;
}

void ModelBrowserModel::appendCardLines(QList<ModelBrowserEntries::Entry> &out, const QList<qsizetype> &rows,
                                        const QString &keyPrefix) const
{
    // columnsFor() returns at least 1, so the loop always advances and i / n cannot divide by
    // zero. Five rows in two columns start lines at i = 0, 2 and 4, numbered 0, 1 and 2, and the
    // last line holds one card.
    const int n = columns();
    for (qsizetype i = 0; i < rows.size(); i += n) {
        ModelBrowserEntries::Entry line{.kind = ModelBrowserEntries::CardLineEntry,
                                        .key = keyPrefix + QString::number(i / n)};
        for (qsizetype j = i; j < std::min(rows.size(), i + n); ++j)
            line.cards.append(m_models.maps[rows[j]]);
        out.append(line);
    }
}

// Recomputes everything derived from the lists and settings. The row numbers must be refreshed
// first, because the visible copies and all three forms below are built from them.
void ModelBrowserModel::rebuild()
{
    m_visibleRows = filteredIndices(m_models);
    m_visiblePinnedRows = filteredIndices(m_pinned);
    m_visible.clear();
    for (qsizetype row : std::as_const(m_visibleRows))
        m_visible.append(m_models.models[row]);
    m_visiblePinned.clear();
    for (qsizetype row : std::as_const(m_visiblePinnedRows))
        m_visiblePinned.append(m_pinned.models[row]);
    QList<ModelBrowserEntries::Entry> out;
    // Grouping is tested before the grid because groupedEntries() handles the grid form itself. In
    // the plain list, the "pinned:" and "model:" prefixes keep the keys apart when one model is in
    // both lists.
    if (m_groupByFamily) {
        out = groupedEntries();
    } else if (gridForm()) {
        appendCardLines(out, m_visibleRows, u"cards:"_s);
    } else {
        // The plain list alone shows the pinned models, before all others.
        for (qsizetype row : std::as_const(m_visiblePinnedRows))
            out.append({.kind = ModelBrowserEntries::ModelEntry,
                        .key = u"pinned:"_s + m_pinned.models[row].id,
                        .item = m_pinned.maps[row]});
        for (qsizetype row : std::as_const(m_visibleRows))
            out.append({.kind = ModelBrowserEntries::ModelEntry,
                        .key = u"model:"_s + m_models.models[row].id,
                        .item = m_models.maps[row]});
    }
    // The entries are replaced before layoutChanged goes out, so its handlers read the new state.
    m_entries.setEntries(std::move(out));
    Q_EMIT layoutChanged();
}

// An unknown family counts as closed, so its first toggle opens it. The stored value also stops
// groupedEntries() from applying its default later.
void ModelBrowserModel::toggleGroup(const QString &family)
{
    m_expanded[family] = !m_expanded.value(family);
    rebuild();
}

// Searches the complete lists, so a model hidden by the filter is still found. The pinned list
// goes first and wins when an id is in both.
QVariantMap ModelBrowserModel::modelMap(const QString &id) const
{
    for (const Prepared *list : {&m_pinned, &m_models})
        for (qsizetype i = 0; i < list->models.size(); ++i)
            if (list->models[i].id == id) return list->maps[i];
    return {};
}

void ModelBrowserModel::tap(const QString &id)
{
    Q_EMIT tapped(id);
}
