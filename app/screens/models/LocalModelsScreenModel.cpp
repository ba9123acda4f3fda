// The on-device models screen: its rows, filters and header texts. The actions
// (activation, downloads, imports, the system model) are in LocalModelsScreenActions.cpp.
#include "screens/models/LocalModelsScreenModel.h"

#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "providers/settings/SettingsProvider.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/ondevice/models/OnDeviceModelAdapter.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

// This is a group key that the header functions match exactly, not display text: the title people
// read comes from the localized "olderModelsTitle".
const QString kOlderModelsGroup = u"Older models"_s;

// One row-menu item in the glass menu's form: value, label, icon, and
// whether it destroys something.
QVariantMap localMenuItem(const QString &value, const QString &label, const QString &icon)
{
    return {{u"value"_s, value}, {u"label"_s, label}, {u"icon"_s, icon}, {u"destructive"_s, value == u"delete"}};
}

} // namespace

LocalModelsScreenModel::LocalModelsScreenModel(QObject *parent) : QObject(parent)
{
    // The page shows one centred column of rows, grouped by model line under
    // the line's own name, maker and count.
    m_browser.setSingleColumn(true);
    // All three are static functions of the group key, so the browser can call them without
    // holding a pointer to this object.
    m_browser.setGroupPresentation({.title = &LocalModelsScreenModel::groupTitle,
                                    .subtitle = &LocalModelsScreenModel::groupSubtitle,
                                    .logo = &LocalModelsScreenModel::groupLogo});
}

SettingsProvider *LocalModelsScreenModel::settingsProvider() const
{
    return m_settings;
}

LocalModelsScreenModel::~LocalModelsScreenModel() = default;

// Moves the screen to another set of services, or to none when null. The old store is disconnected
// first, so that its changes no longer rebuild rows that now come from the new one.
void LocalModelsScreenModel::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    // On the first call the connection is still a default one, and disconnecting that does
    // nothing.
    disconnect(m_storeConnection);
    m_services = services;
    if (LocalModelDownloadService *models = store())
        m_storeConnection = connect(models, &LocalModelDownloadService::changed, this, [this] {
            rebuildRows();
            // Before the screen has started no disk figure is measured. The returned task is not
            // awaited, so the store's signal is not held up by the measuring.
            if (m_started) refreshStorage();
        });
    // The rows come before the signal, so a slot that reads rows() or a menu during changed() sees
    // the new state.
    rebuildRows();
    Q_EMIT changed();
    // A start() that came before the services is repeated here, once the store can be reached.
    if (m_startRequested) start();
}

// Null while there are no services, and also after they were destroyed, because m_services is a
// QPointer. Callers ask again each time and test the result instead of keeping it.
LocalModelDownloadService *LocalModelsScreenModel::store() const
{
    return m_services ? m_services->localModels : nullptr;
}

DeviceCapabilityService *LocalModelsScreenModel::capabilityService() const
{
    return m_services ? m_services->deviceCapability : nullptr;
}

OnDeviceLLMService *LocalModelsScreenModel::engine() const
{
    return m_services ? m_services->onDeviceLlm : nullptr;
}

void LocalModelsScreenModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settingsConnection) disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider)
        m_settingsConnection = connect(provider, &SettingsProvider::changed, this, [this] {
            rebuildRows();
            Q_EMIT changed();
        });
    rebuildRows();
    Q_EMIT changed();
}

// A family does more than narrow the rows: isGrouped() is true only for an empty family, so
// setting one also turns the grouping off.
void LocalModelsScreenModel::setFamily(const QString &family)
{
    if (m_family == family) return;
    m_family = family;
    rebuildRows();
    Q_EMIT changed();
}

QString LocalModelsScreenModel::pageTitle() const
{
    if (m_family.isEmpty()) return l10nText("onDeviceModels");
    // The same lookup as for a group header, so a family page and its section carry the same name.
    return groupTitle(m_family);
}

QString LocalModelsScreenModel::groupTitle(const QString &key)
{
    if (key == kOlderModelsGroup) return AppLocalizations::instance().text(u"olderModelsTitle"_s);
    const QString lines = LocalModelCatalog::familyLines(key);
    return lines.isEmpty() ? key : lines;
}

QString LocalModelsScreenModel::groupSubtitle(const QString &key, int rowCount)
{
    const QString count = AppLocalizations::instance().plural(u"aiModelsCount"_s, rowCount);
    if (key == kOlderModelsGroup) return AppLocalizations::instance().text(u"olderModelsSubtitle"_s) + u" · "_s + count;
    const QString company = LocalModelCatalog::familyCompany(key);
    // With a known maker and three rows the text is the maker, a dot and the plural text for 3;
    // with an unknown maker the count stands alone.
    return company.isEmpty() ? count : company + u" · "_s + count;
}

QString LocalModelsScreenModel::groupLogo(const QString &key)
{
    if (key == kOlderModelsGroup) return u"icon:history"_s;
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) return u"monogram:?"_s;
    // The first grapheme, so a letter with its accents stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    // An "e" followed by a combining accent has its first boundary at 2, so both code units are
    // kept before upper-casing. When no boundary is found the result is -1, and the first code
    // unit is used.
    return u"monogram:"_s + trimmed.left(end > 0 ? end : 1).toUpper();
}

// Searches m_rows and not the browser, so a row hidden by the search or the filter segment still
// has its menu. An unknown id gives an empty list.
QVariantList LocalModelsScreenModel::menuFor(const QString &id) const
{
    for (const LocalModelRow &row : m_rows)
        if (row.model.id == id) return row.menu;
    return {};
}

QString LocalModelsScreenModel::_formatDisk(qint64 bytes)
{
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    // The unit is chosen before rounding: 1610612736 bytes give "1.5 GB", while one byte under
    // 2^30 is still in the MB branch and rounds to "1024 MB".
    if (double(bytes) >= gib) return QString::number(double(bytes) / gib, 'f', 1) + u" GB"_s;
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 0) + u" MB"_s;
}

QString LocalModelsScreenModel::machineLine() const
{
    if (!m_capability) return {};
    QString line = m_capability->ramDisplayLabel();
    if (m_capability->isAppleSilicon) line += u" · MLX ready"_s;
    // Zero means that there is nothing to report, so the part is left out instead of showing "0 MB
    // used".
    if (m_diskBytes > 0) line += u" · "_s + _formatDisk(m_diskBytes) + u" used"_s;
    return line;
}

QVariantList LocalModelsScreenModel::filters()
{
    return {QVariantMap{{u"value"_s, u"all"_s}, {u"label"_s, l10nText("categoryAll")}},
            QVariantMap{{u"value"_s, u"downloaded"_s}, {u"label"_s, l10nText("serverModelFilterDownloaded")}}};
}

void LocalModelsScreenModel::setFilterId(const QString &id)
{
    // Any value other than "downloaded" becomes "all", so m_filterId only holds ids that filters()
    // offers. The rows are not rebuilt, since the browser applies this filter to the rows it
    // already has.
    const QString next = id == u"downloaded" ? id : u"all"_s;
    if (m_filterId == next) return;
    m_filterId = next;
    m_browser.setSelectedFilter(next);
    Q_EMIT changed();
}

QString LocalModelsScreenModel::engineFilter() const
{
    if (!m_engineFilter) return u"all"_s;
    return *m_engineFilter == LocalEngine::mlx ? u"mlx"_s : u"gguf"_s;
}

void LocalModelsScreenModel::setEngineFilter(const QString &engine)
{
    // Stays empty for "all" and for any unknown text, which means no engine filter. "gguf" stands
    // for the fllama engine here, and engineFilter() maps it back.
    std::optional<LocalEngine> next;
    if (engine == u"gguf") next = LocalEngine::fllama;
    if (engine == u"mlx") next = LocalEngine::mlx;
    if (next == m_engineFilter) return;
    m_engineFilter = next;
    rebuildRows();
    Q_EMIT changed();
}

void LocalModelsScreenModel::setShowSmallModels(bool on)
{
    if (m_showSmallModels == on) return;
    m_showSmallModels = on;
    rebuildRows();
    Q_EMIT changed();
}

bool LocalModelsScreenModel::showDownloadButton() const
{
    if (!m_pending) return false;
    const std::optional<LocalModelEntry> entry = entryFor(m_pending->id);
    // A pending model without a store entry counts as not downloaded, so the button shows. It also
    // shows after a failed download, which can then be tried again.
    return !entry || (entry->status != LocalModelStatus::ready && entry->status != LocalModelStatus::downloading);
}

std::optional<QString> LocalModelsScreenModel::selectedLocalModelId() const
{
    if (!m_settings) return std::nullopt;
    return m_settings->settings().selectedLocalModelId;
}

std::optional<LocalModelEntry> LocalModelsScreenModel::entryFor(const QString &id) const
{
    const LocalModelDownloadService *models = store();
    return models ? models->entryById(id) : std::nullopt;
}

// The store's entry wins over the catalogue, because its effective spec describes what is on this
// device. The catalogue answers only for ids without an entry.
std::optional<LocalModelSpec> LocalModelsScreenModel::specFor(const QString &id) const
{
    if (const std::optional<LocalModelEntry> entry = entryFor(id))
        return LocalModelDownloadService::effectiveSpec(*entry);
    return LocalModelCatalog::byId(id);
}

bool LocalModelsScreenModel::passEngine(const LocalModelSpec &modelInfo) const
{
    // This test comes before the engine filter, so moeStream models stay off the page even when no
    // filter is set.
    if (!LocalModelCatalog::isListed(modelInfo) || modelInfo.engine == LocalEngine::moeStream) return false;
    if (m_engineFilter && modelInfo.engine != *m_engineFilter) return false;
    return m_family.isEmpty() || LocalModelCatalog::familyGroup(modelInfo) == m_family;
}

// Hides small and draft models unless the switch is on or the store already has them in some
// state. With the switch off, a 1.5 model that was never downloaded is hidden, a 3.0 one is shown,
// and the 1.5 one appears as soon as its download starts.
bool LocalModelsScreenModel::passDesktopCatalog(const LocalModelSpec &modelInfo) const
{
    if (m_showSmallModels) return true;
    if (!LocalModelCatalog::isDraft(modelInfo) && modelInfo.paramsB >= 3.0) return true;
    const std::optional<LocalModelEntry> entry = entryFor(modelInfo.id);
    return entry && entry->status != LocalModelStatus::notDownloaded;
}

// Gives at most one id: the pick for the video memory, else the best by score. If that pick fails
// the engine or family test, nothing is recommended; no second choice is looked for.
QStringList LocalModelsScreenModel::recommendedIds() const
{
    if (!m_capability) return {};
    std::optional<LocalModelSpec> best = LocalModelCatalog::recommendedForVram(*m_capability);
    if (!best) best = LocalModelCatalog::_bestByScore(*m_capability);
    if (!best || !passEngine(*best)) return {};
    return {best->id};
}

// Builds all rows again from the store, the catalogue and the current filters, then hands them to
// the browser. Nothing is patched in place, so every setter that affects the rows has to call
// this.
void LocalModelsScreenModel::rebuildRows()
{
    const LocalModelDownloadService *storeService = this->store();
    const DeviceCapabilityService *capabilities = capabilityService();
    if (!storeService || !capabilities) {
        m_rows.clear();
        m_browser.setModels({});
        return;
    }
    const LocalModelDownloadService &store = *storeService;
    const DeviceCapabilityService &capabilityService = *capabilities;
    const QStringList recommended = recommendedIds();
    const std::optional<QString> selected = selectedLocalModelId();
    auto isRecommended = [&](const LocalModelSpec &m) { return recommended.contains(m.id); };

    QList<std::pair<LocalModelSpec, std::optional<LocalModelEntry>>> installed;
    for (const LocalModelEntry &entry : store.entries()) {
        // Downloading and failed entries count as installed here. The catalogue loop skips exactly
        // these ids, so a model does not appear in both lists.
        if (entry.status == LocalModelStatus::notDownloaded) continue;
        const LocalModelSpec modelInfo = LocalModelDownloadService::effectiveSpec(entry);
        if (passEngine(modelInfo) && passDesktopCatalog(modelInfo)) installed.append({modelInfo, entry});
    }
    std::stable_sort(installed.begin(), installed.end(), [&](const auto &a, const auto &b) {
        if (isRecommended(a.first) != isRecommended(b.first)) return isRecommended(a.first);
        return a.first.displayName < b.first.displayName;
    });
    QList<std::pair<LocalModelSpec, std::optional<LocalModelEntry>>> catalogue;
    for (const LocalModelSpec &modelInfo : LocalModelCatalog::models()) {
        const std::optional<LocalModelEntry> entry = store.entryById(modelInfo.id);
        if (entry && entry->status != LocalModelStatus::notDownloaded) continue;
        if (passEngine(modelInfo) && passDesktopCatalog(modelInfo)) catalogue.append({modelInfo, std::nullopt});
    }
    // Scores are worked out once per model, not in each comparison of the sort. Without a known
    // capability the table stays empty, value() gives 0 for all, and the names decide the order.
    QHash<QString, int> scores;
    if (m_capability)
        for (const auto &item : catalogue)
            scores.insert(item.first.id, LocalModelCatalog::fitScore(item.first, *m_capability));
    std::stable_sort(catalogue.begin(), catalogue.end(), [&](const auto &a, const auto &b) {
        if (isRecommended(a.first) != isRecommended(b.first)) return isRecommended(a.first);
        const int scoreA = scores.value(a.first.id), scoreB = scores.value(b.first.id);
        if (scoreA != scoreB) return scoreA > scoreB;
        return a.first.displayName < b.first.displayName;
    });

    QList<LocalModelRow> rows;
    // Both lists need the same type for this loop, which is why catalogue items carry an entry
    // that is empty throughout. Installed rows come first, and this order also decides ties
    // between groups later.
    for (const auto &list : {installed, catalogue}) {
        for (const auto &[modelInfo, entry] : list) {
            const LocalModelStatus status = entry ? entry->status : LocalModelStatus::notDownloaded;
            LocalModelRow row;
            row.model = mapOnDeviceModel(
                selected, m_capability, capabilityService, entry, m_pending && m_pending->id == modelInfo.id,
                m_activatingId && *m_activatingId == modelInfo.id, isRecommended(modelInfo), modelInfo);
            row.status = toString(status);
            const bool rowSelected =
                (selected && *selected == modelInfo.id) || (m_pending && m_pending->id == modelInfo.id);
            // The menu follows the status: a ready model offers use and delete, or only delete
            // when it is selected or pending; a failed one offers download and delete; a
            // downloading one offers cancel.
            if (status == LocalModelStatus::ready && !rowSelected)
                row.menu.append(localMenuItem(u"use"_s, l10nText("useModel"), u"check_circle"_s));
            if (status == LocalModelStatus::notDownloaded || status == LocalModelStatus::failed)
                row.menu.append(localMenuItem(u"download"_s, l10nText("download"), u"download"_s));
            if (status == LocalModelStatus::downloading)
                row.menu.append(localMenuItem(u"cancel"_s, l10nText("cancel"), u"close"_s));
            if (status == LocalModelStatus::ready || status == LocalModelStatus::failed)
                row.menu.append(localMenuItem(u"delete"_s, l10nText("delete"), u"delete"_s));
            rows.append(row);
        }
    }

    if (isGrouped()) {
        // Groups: model lines with a recommended row first, then the largest model first.
        struct LocalGroupOrder {
            QString key;
            double weight = 0;
            bool recommended = false;
            QList<LocalModelRow> rows;
        };
        QList<LocalGroupOrder> groups;
        for (const LocalModelRow &row : rows) {
            const auto *modelInfo = std::get_if<LocalModelSpec>(&row.model.source);
            const QString key = modelInfo ? LocalModelCatalog::modelLine(*modelInfo) : row.model.groupOrOther();
            auto it =
                std::find_if(groups.begin(), groups.end(), [&](const LocalGroupOrder &g) { return g.key == key; });
            if (it == groups.end()) {
                groups.append({key, 0, false, {}});
                // append() may move the list's storage, so the iterator is taken again instead of
                // reusing the old end().
                it = groups.end() - 1;
            }
            // A group weighs as much as its largest model: one with 4 and 27 weighs 27 and goes
            // before one whose largest is 12, unless only the latter has the recommended row.
            if (modelInfo) it->weight = std::max(it->weight, modelInfo->paramsB);
            it->recommended = it->recommended || row.model.isRecommended;
            it->rows.append(row);
        }
        std::stable_sort(groups.begin(), groups.end(), [](const LocalGroupOrder &a, const LocalGroupOrder &b) {
            if (a.recommended != b.recommended) return a.recommended;
            return a.weight > b.weight;
        });
        rows.clear();
        for (LocalGroupOrder &group : groups) {
            const QString title = groupTitle(group.key);
            const QString subtitle = groupSubtitle(group.key, int(group.rows.size()));
            for (LocalModelRow &row : group.rows) {
                row.groupKey = group.key;
                row.groupTitle = title;
                row.groupSubtitle = subtitle;
                rows.append(row);
            }
        }
    }
    QList<PickableModel> models;
    QStringList groupOrder;
    for (const LocalModelRow &row : std::as_const(rows)) {
        models.append(row.model);
        if (!row.groupKey.isEmpty() && !groupOrder.contains(row.groupKey)) groupOrder.append(row.groupKey);
    }
    // Stored even while loading, so rows() and menuFor() already answer when the browser is still
    // kept empty.
    m_rows = std::move(rows);
    m_browser.setGroupByFamily(isGrouped());
    m_browser.setFamilyOrder(groupOrder);
    // Until the machine is known the page shows its spinner: the browser gets
    // no rows, so the sections it opens first are the ones with the
    // recommended or selected model, not whatever the early pass had.
    if (m_loading) models.clear();
    m_browser.setModels(std::move(models));

    // A pending pick that is now downloading or ready is done: cleared after this pass.
    if (m_pending) {
        const std::optional<LocalModelEntry> entry = entryFor(m_pending->id);
        if (entry && (entry->status == LocalModelStatus::ready || entry->status == LocalModelStatus::downloading)) {
            const QString id = m_pending->id;
            // Waits for the next turn of the event loop, because clearing here would call
            // rebuildRows() from inside itself. The id is copied, since m_pending may change
            // before the timer fires.
            QTimer::singleShot(0, this, [this, id] {
                // Several passes can queue this call before the first one runs. The first clears
                // the pick, and the later ones stop here, as they do when another model has become
                // pending.
                if (!m_pending || m_pending->id != id) return;
                m_pending.reset();
                rebuildRows();
                Q_EMIT changed();
            });
        }
    }
}
