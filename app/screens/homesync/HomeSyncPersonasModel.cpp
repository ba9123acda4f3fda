/*
 * Merges the personas saved on this device with those in the home host's catalog into one row per
 * id, and stores which of them are ticked. loadNow collects the rows in a local list across two
 * waits and then swaps them in with one model reset. setSelected changes a tick in place, and
 * saveNow passes the ticked ids to the settings callback before it runs a sync pass. Saving is
 * refused until the first load has finished. Row changes use the model's own signals, while
 * stateChanged covers the loading, saving and reach-error flags.
 */
#include "screens/homesync/HomeSyncPersonasModel.h"

#include "l10n/AppLocalizations.h"
#include "screens/homesync/HomeSyncScreenActions.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/homesync/HomeSyncService.h"
#include "services/memory/MemoryService.h"

#include <QColor>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace
{

QString personasText(const QString &key)
{
    return AppLocalizations::instance().text(key);
}

} // namespace

HomeSyncPersonasModel::HomeSyncPersonasModel(QObject *parent) : QAbstractListModel(parent) {}

HomeSyncService &HomeSyncPersonasModel::service() const
{
    // A service given by the setter wins; without one the shared instance is used.
    return m_service ? *m_service : HomeSyncService::instance();
}

MemoryService &HomeSyncPersonasModel::memory() const
{
    return m_memory ? *m_memory : MemoryService::instance();
}

int HomeSyncPersonasModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, meaning one of the rows, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> HomeSyncPersonasModel::roleNames() const
{
    return {{IdRole, "personaId"},      {NameRole, "name"},
            {PlaceRole, "place"},       {MemoriesRole, "memories"},
            {SelectedRole, "selected"}, {ColorRole, "personaColor"},
            {HasColorRole, "hasColor"}, {AvatarPathRole, "avatarSource"}};
}

QString HomeSyncPersonasModel::placeText(const Row &row)
{
    if (row.onThisDevice && row.onHome) return personasText(QStringLiteral("homeSyncPersonasOnBoth"));
    // A persona held on one side names that side: this device is the phone, the host the Mac.
    const QString device =
        row.onThisDevice ? personasText(QStringLiteral("homeSyncPersonasOnPhone")) : QStringLiteral("this computer");
    return AppLocalizations::fill(personasText(QStringLiteral("homeSyncPersonasOnDevice")),
                                  {{QStringLiteral("device"), device}});
}

QString HomeSyncPersonasModel::memoriesText(const Row &row)
{
    if (row.memoryCount > 0)
        return AppLocalizations::fill(personasText(QStringLiteral("homeSyncPersonasMemoryCount")),
                                      {{QStringLiteral("count"), row.memoryCount}});
    return personasText(QStringLiteral("homeSyncPersonasNoMemories"));
}

QVariant HomeSyncPersonasModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case PlaceRole:
        return QString(placeText(row) + QStringLiteral(" · ") + memoriesText(row));
    case MemoriesRole:
        return row.memoryCount;
    case SelectedRole:
        return row.selected;
    case ColorRole:
        // The stored number is cut to its low 32 bits and read as alpha, red, green, blue:
        // 0xFF336699 is opaque with red 0x33. Without a colour the result is an invalid QColor,
        // and HasColorRole lets a view tell the two apart.
        return row.color ? QColor::fromRgba(QRgb(quint32(*row.color))) : QColor();
    case HasColorRole:
        return row.color.has_value();
    case AvatarPathRole: {
        // A file URL the avatar can load, empty when the picture is not here.
        if (!row.avatarPath || row.avatarPath->isEmpty()) return QString();
        const std::optional<QString> file = ImagePickerHelper::resolveImagePathSync(*row.avatarPath);
        return file ? QUrl::fromLocalFile(*file).toString() : QString();
    }
    default:
        return {};
    }
}

void HomeSyncPersonasModel::load()
{
    loadNow();
}

void HomeSyncPersonasModel::save()
{
    saveNow();
}

void HomeSyncPersonasModel::setSelected(int row, bool selected)
{
    // An unchanged value ends here, so a view that writes back what it was just told causes no
    // further signal.
    if (row < 0 || row >= m_rows.size() || m_rows[row].selected == selected) return;
    m_rows[row].selected = selected;
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, {SelectedRole});
}

QCoro::Task<void> HomeSyncPersonasModel::loadNow()
{
    const QPointer<HomeSyncPersonasModel> guard(this);
    const HomeSyncScreenActions &actions = HomeSyncScreenActions::current();
    const std::optional<AppSettings> settings = actions.settings ? actions.settings() : std::nullopt;
    const QStringList chosen = settings ? settings->homeSyncPersonaIds : QStringList();
    // The lambda below holds this set by reference. Both live in the coroutine frame, so the
    // reference stays valid across the waits.
    const QSet<QString> selection(chosen.cbegin(), chosen.cend());
    const auto startsSelected = [&selection](const QString &id) {
        // An empty stored selection ticks every persona. With nothing stored, a and b both start
        // ticked; with only a stored, b starts unticked.
        return selection.isEmpty() || selection.contains(id);
    };
    MemoryService &store = memory();
    // The store is loaded first because the local rows below read their memory counts from it.
    co_await store.load();
    // The model may be destroyed while a wait is pending, so the guard is tested before any member
    // is used again.
    if (!guard) co_return;
    QList<Row> rows;
    if (settings && settings->savedSystemPrompts) {
        for (const SystemPrompt &persona : *settings->savedSystemPrompts) {
            // The built-in persona is left out here and in the host loop, so it never appears as a
            // choice.
            if (persona.id == QLatin1String(HomeSyncService::kBuiltinPersonaId)) continue;
            Row row;
            row.id = persona.id;
            row.name = persona.name;
            row.onThisDevice = true;
            row.memoryCount = store.countForPersona(persona.id);
            row.selected = startsSelected(persona.id);
            row.color = persona.color;
            row.avatarPath = persona.avatarPath;
            rows.append(row);
        }
    }
    HomeSyncService &sync = service();
    // An empty result sets the reach-error flag but does not stop the load; the personas of this
    // device are still listed.
    const std::optional<HomeSyncSnapshot> host = co_await sync._proFetchRemoteSnapshot();
    if (!guard) co_return;
    const bool reachError = !host;
    if (host) {
        for (const HomeSyncPersonaInfo &entry : host->personaCatalog) {
            if (entry.id.isEmpty() || entry.id == QLatin1String(HomeSyncService::kBuiltinPersonaId)) continue;
            // The search also covers host rows appended earlier in this loop, so an id repeated in
            // the catalog joins its first row instead of adding another.
            auto mine = std::find_if(rows.begin(), rows.end(), [&entry](const Row &r) { return r.id == entry.id; });
            if (mine != rows.end()) {
                mine->onHome = true;
                // The larger count is taken, not the sum, which would count memories held on both
                // sides twice: 3 here and 5 on the host show as 5. The name and tick of the
                // existing row stay, and its colour is replaced only when it has none.
                mine->memoryCount = std::max(mine->memoryCount, entry.memoryCount);
                if (!mine->color) mine->color = entry.color;
                continue;
            }
            Row row;
            row.id = entry.id;
            row.name = entry.name;
            row.onHome = true;
            row.memoryCount = entry.memoryCount;
            row.selected = startsSelected(entry.id);
            row.color = entry.color;
            // A host row carries no avatar path, so AvatarPathRole gives an empty string for it.
            rows.append(row);
        }
    }
    // Names are compared without case. The stable sort keeps equal names in the order they were
    // gathered, a local Anna before a host anna.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.name.toLower() < b.name.toLower(); });
    beginResetModel();
    m_rows = rows;
    endResetModel();
    // The flags change after the rows are in place, so a listener to stateChanged already finds
    // the new list.
    m_loading = false;
    m_reachError = reachError;
    Q_EMIT stateChanged();
}

QCoro::Task<void> HomeSyncPersonasModel::saveNow()
{
    // Before the first load the list is empty, and saving it would store an empty selection. A
    // second save while one runs is ignored.
    if (m_loading || m_saving) co_return;
    const QPointer<HomeSyncPersonasModel> guard(this);
    // The ids are gathered before the first wait, so ticks changed during the save do not alter
    // what is stored.
    QStringList ids;
    for (const Row &row : std::as_const(m_rows)) {
        if (row.selected) ids.append(row.id);
    }
    m_saving = true;
    Q_EMIT stateChanged();
    const HomeSyncScreenActions &actions = HomeSyncScreenActions::current();
    // The selection is handed over and awaited before the sync pass starts.
    if (actions.setHomeSyncPersonaIds) co_await actions.setHomeSyncPersonaIds(ids);
    HomeSyncService &sync = service();
    const int completedBefore = sync.completedPasses();
    co_await sync._proSyncNow();
    if (!guard) co_return;
    m_saving = false;
    Q_EMIT stateChanged();
    // Only a counter that grew counts as saved and closes the screen. Otherwise finished is not
    // emitted and the screen can offer another try, since m_saving is already down.
    if (sync.completedPasses() > completedBefore) {
        Q_EMIT toast(personasText(QStringLiteral("homeSyncPersonasSavedToast")), QStringLiteral("sync"));
        Q_EMIT finished();
    } else {
        Q_EMIT toast(sync.lastError().value_or(QString::fromLatin1(HomeSyncService::kUnreachableText)),
                     QStringLiteral("error"));
    }
}
