/*
 * Turns the asset catalogue into sorted, filtered list rows by joining each catalogue entry with
 * its state in the shared asset store, the selected checkpoint from the settings and the fit for
 * this machine. Store and settings signals, filter edits and the end of loading lead to rebuild(),
 * which recomputes the rows from scratch. start() must run once to load the store, the disk use
 * and the machine; until then the fit is judged without a device. User actions go to the store or
 * the settings, and the slow ones are coroutines that check after a wait whether the model still
 * exists.
 */
#include "screens/imagegen/LocalSdModelsModel.h"

#include "l10n/L10nText.h"
#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

// The checkpoint case leaves the switch, so the last return also covers a value outside the enum.
// Only "checkpoint" goes through the translation; "LoRA" and "VAE" read the same in every
// language.
QString sdTileKindWord(SdAssetKind kind)
{
    switch (kind) {
    case SdAssetKind::lora:
        return u"LoRA"_s;
    case SdAssetKind::vae:
        return u"VAE"_s;
    case SdAssetKind::checkpoint:
        break;
    }
    return l10nText("checkpoint");
}

QString sdTileKindIcon(SdAssetKind kind)
{
    switch (kind) {
    case SdAssetKind::lora:
        return u"tune"_s;
    case SdAssetKind::vae:
        return u"filter_none"_s;
    case SdAssetKind::checkpoint:
        break;
    }
    return u"image"_s;
}

} // namespace

LocalSdModelsModel::LocalSdModelsModel(QObject *parent) : QAbstractListModel(parent)
{
    // A store change can alter both a row's state and the bytes on disk, so both are brought up to
    // date.
    m_storeConnection = connect(&store(), &LocalSdAssetDownloadService::changed, this, [this] {
        rebuild();
        refreshStorage();
    });
    rebuild();
}

SettingsProvider *LocalSdModelsModel::settingsProvider() const
{
    return m_settings;
}

LocalSdModelsModel::~LocalSdModelsModel()
{
    // Cut here, while the members still exist; QObject's own destructor would drop the connection
    // only after they are gone.
    disconnect(m_storeConnection);
}

LocalSdAssetDownloadService &LocalSdModelsModel::store() const
{
    return LocalSdAssetDownloadService::instance();
}

void LocalSdModelsModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Without this, changes in the former provider would keep rebuilding rows that no longer
    // depend on it.
    if (m_settingsConnection) disconnect(m_settingsConnection);
    m_settings = provider;
    if (provider) m_settingsConnection = connect(provider, &SettingsProvider::changed, this, [this] { rebuild(); });
    rebuild();
    Q_EMIT changed();
}

void LocalSdModelsModel::setServices(ScreenServices *services)
{
    if (m_services == services) return;
    m_services = services;
    Q_EMIT changed();
}

QString LocalSdModelsModel::deviceLine() const
{
    if (!m_device) return {};
    return m_device->deviceName + u" · "_s + m_device->ramDisplayLabel();
}

void LocalSdModelsModel::setQuery(const QString &text)
{
    // The normalised text is what gets stored and what query() returns, so typing " VAE " after
    // "vae" changes nothing and triggers no rebuild. rebuild() relies on the lower case when it
    // matches.
    const QString query = text.trimmed().toLower();
    if (query == m_query) return;
    m_query = query;
    rebuild();
    Q_EMIT changed();
}

QString LocalSdModelsModel::kindFilter() const
{
    // An unset m_kind means no kind filter and is reported as an empty string.
    return m_kind ? sdAssetKindName(*m_kind) : QString();
}

void LocalSdModelsModel::setKindFilter(const QString &kind)
{
    const std::optional<SdAssetKind> next = sdAssetKindFromName(kind);
    if (next == m_kind) return;
    m_kind = next;
    rebuild();
    Q_EMIT changed();
}

std::optional<QString> LocalSdModelsModel::activeCheckpointId() const
{
    // None stands both for a missing provider and for no selection; either way no row is marked
    // active.
    if (!m_settings) return std::nullopt;
    return m_settings->settings().selectedLocalSdCheckpointId;
}

void LocalSdModelsModel::start()
{
    // The flag is never cleared, so a second call does not load again.
    if (m_started) return;
    m_started = true;
    bootstrap();
}

QCoro::Task<void> LocalSdModelsModel::bootstrap()
{
    // The page may close during any of the waits. The QPointer lives in the coroutine's own frame,
    // so it can still be tested when the model is gone.
    QPointer<LocalSdModelsModel> self(this);
    co_await store().init();
    if (!self) co_return;
    const qint64 total = co_await store().totalDiskBytes();
    if (!self) co_return;
    // Read after the earlier waits, so services set in the meantime are still used; otherwise the
    // shared instance answers.
    DeviceCapabilityService &capability = m_services && m_services->deviceCapability
                                              ? *m_services->deviceCapability
                                              : DeviceCapabilityService::instance();
    const DeviceCapability device = co_await capability.get();
    if (!self) co_return;
    m_totalBytes = total;
    m_device = device;
    m_loading = false;
    // The fit of each row depends on m_device, so rows built before the machine was known have to
    // be computed again.
    rebuild();
    Q_EMIT changed();
}

void LocalSdModelsModel::refreshStorage()
{
    // Progress notifications come many times a second: one count runs, one more waits behind it.
    if (m_counting) {
        m_countQueued = true;
        return;
    }
    countDisk();
}

QCoro::Task<void> LocalSdModelsModel::countDisk()
{
    QPointer<LocalSdModelsModel> self(this);
    m_counting = true;
    do {
        // Cleared before the count starts, so that a change arriving during the count sets it
        // again and earns another pass. Ten changes during one count lead to one further count,
        // not ten.
        m_countQueued = false;
        ++m_countsStarted;
        const qint64 total = co_await store().totalDiskBytes();
        // Leaves without touching m_counting or the loop condition, as both belong to the
        // destroyed model.
        if (!self) co_return;
        if (total != m_totalBytes) {
            m_totalBytes = total;
            Q_EMIT changed();
        }
    } while (m_countQueued);
    m_counting = false;
}

void LocalSdModelsModel::rebuild()
{
    QList<Tile> tiles;
    const std::optional<QString> active = activeCheckpointId();
    for (const LocalSdAssetSpec &sdAsset : LocalSdAssetCatalog::assets()) {
        if (m_kind && sdAsset.kind != *m_kind) continue;
        if (!m_query.isEmpty()) {
            const bool hit = sdAsset.id.toLower().contains(m_query) ||
                             sdAsset.displayName.toLower().contains(m_query) ||
                             sdAsset.description.value_or(QString()).toLower().contains(m_query) ||
                             sdAsset.hfRepo.toLower().contains(m_query);
            if (!hit) continue;
        }
        Tile tile;
        tile.sdAsset = sdAsset;
        tile.entry = store().entryById(sdAsset.id);
        tile.active = active && *active == sdAsset.id;
        tile.fit = localSdAssetFit(sdAsset, m_device);
        tiles.append(tile);
    }
    // Groups the rows by the enum's order of kinds; the stable sort keeps the catalogue order
    // within a kind.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const Tile &a, const Tile &b) { return int(a.sdAsset.kind) < int(b.sdAsset.kind); });
    // The same ids in the same order mean only the contents changed. Reporting that as dataChanged
    // lets a view keep its delegates and scroll position through frequent progress updates, where
    // a reset would rebuild them. The size test comes first and keeps the index into m_tiles in
    // range.
    bool sameRows = tiles.size() == m_tiles.size();
    for (qsizetype i = 0; sameRows && i < tiles.size(); ++i)
        sameRows = tiles[i].sdAsset.id == m_tiles[i].sdAsset.id;
    if (sameRows) {
        m_tiles = tiles;
        // With no rows there is no valid index to report.
        if (!m_tiles.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_tiles.size()) - 1));
        return;
    }
    beginResetModel();
    m_tiles = tiles;
    endResetModel();
}

QStringList LocalSdModelsModel::shownIds() const
{
    QStringList ids;
    for (const Tile &tile : m_tiles)
        ids.append(tile.sdAsset.id);
    return ids;
}

int LocalSdModelsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QHash<int, QByteArray> LocalSdModelsModel::roleNames() const
{
    // Replaces the base class's names, so QML sees only these; Qt::DisplayRole is still answered
    // in tileData().
    return {{AssetIdRole, "assetId"},   {DisplayNameRole, "displayName"}, {KindRole, "kind"},
            {KindIconRole, "kindIcon"}, {SubtitleRole, "subtitle"},       {HasDescriptionRole, "hasDescription"},
            {TightRole, "tight"},       {ActiveRole, "active"},           {StatusRole, "status"},
            {ProgressRole, "progress"}, {CanActivateRole, "canActivate"}, {ErrorRole, "errorText"}};
}

QVariant LocalSdModelsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_tiles.size()) return {};
    return tileData(m_tiles[index.row()], role);
}

QVariant LocalSdModelsModel::tileData(const Tile &tile, int role) const
{
    const LocalSdAssetSpec &sdAsset = tile.sdAsset;
    // An asset the store has no entry for counts as not downloaded.
    const LocalSdAssetStatus status = tile.entry ? tile.entry->status : LocalSdAssetStatus::notDownloaded;
    switch (role) {
    case AssetIdRole:
        return sdAsset.id;
    case Qt::DisplayRole:
    case DisplayNameRole:
        return sdAsset.displayName;
    case KindRole:
        return sdAssetKindName(sdAsset.kind);
    case KindIconRole:
        return sdTileKindIcon(sdAsset.kind);
    case SubtitleRole: {
        QString text = sdTileKindWord(sdAsset.kind) + u" · "_s + sdAssetSizeText(sdAsset.sizeMb);
        if (sdAsset.nativeResolution) text += u" · "_s + QString::number(*sdAsset.nativeResolution) + u"px"_s;
        // The description goes on its own line. An empty one is treated like a missing one, here
        // and in HasDescriptionRole.
        if (sdAsset.description && !sdAsset.description->isEmpty()) text += u'\n' + *sdAsset.description;
        return text;
    }
    case HasDescriptionRole:
        return sdAsset.description && !sdAsset.description->isEmpty();
    case TightRole:
        return tile.fit == ModelFit::tight;
    case ActiveRole:
        return tile.active;
    case StatusRole:
        return localSdAssetStatusName(status);
    case ProgressRole: {
        const double progress = tile.entry ? tile.entry->progress : 0.0;
        // Zero, negative and non-finite values become -1, and values above 1 are capped: 0.4 stays
        // 0.4, 1.2 gives 1, 0 gives -1.
        return std::isfinite(progress) && progress > 0 ? std::min(progress, 1.0) : -1.0;
    }
    case CanActivateRole:
        return sdAsset.kind == SdAssetKind::checkpoint;
    case ErrorRole:
        return tile.entry ? tile.entry->errorMessage.value_or(QString()) : QString();
    default:
        return {};
    }
}

QString LocalSdModelsModel::tightFitText(const QString &id) const
{
    const std::optional<LocalSdAssetSpec> sdAsset = LocalSdAssetCatalog::findById(id);
    // An unknown id also gives the empty text, the same answer as for an asset that fits.
    if (!sdAsset || localSdAssetFit(*sdAsset, m_device) != ModelFit::tight) return {};
    // The RAM figure is rounded to whole gigabytes: 5.7 is shown as "6".
    QString text = sdAsset->displayName + u" wants ~"_s + QString::number(sdAsset->minRamGb, 'f', 0) + u" GB RAM"_s;
    if (m_device) text += u" (this device: "_s + m_device->ramDisplayLabel() + u')';
    text += u".\n\nGeneration may be slow or fail under memory pressure. Continue?"_s;
    return text;
}

QString LocalSdModelsModel::deleteText(const QString &id) const
{
    const std::optional<LocalSdAssetSpec> sdAsset = LocalSdAssetCatalog::findById(id);
    // Falls back to the raw id when the catalogue does not know the asset.
    return u"This removes "_s + (sdAsset ? sdAsset->displayName : id) + u" from disk. You can re-download it later."_s;
}

void LocalSdModelsModel::download(const QString &id)
{
    const std::optional<LocalSdAssetSpec> sdAsset = LocalSdAssetCatalog::findById(id);
    if (sdAsset) store().download(*sdAsset);
}

void LocalSdModelsModel::cancel(const QString &id)
{
    store().cancel(id);
}

void LocalSdModelsModel::remove(const QString &id)
{
    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    // The id is taken by value because the caller's string may be gone after the first wait.
    removeAsync(id);
}

void LocalSdModelsModel::activate(const QString &id)
{
    activateAsync(id);
}

QCoro::Task<void> LocalSdModelsModel::removeAsync(QString id)
{
    QPointer<LocalSdModelsModel> self(this);
    // The selection is cleared and the update awaited before the removal starts, so the settings
    // do not point at a checkpoint being deleted.
    if (m_settings && m_settings->settings().selectedLocalSdCheckpointId == id) {
        AppSettings next = m_settings->settings();
        next.selectedLocalSdCheckpointId.reset();
        co_await m_settings->updateSettings(next);
        if (!self) co_return;
    }
    co_await store().remove(id);
}

QCoro::Task<void> LocalSdModelsModel::activateAsync(QString id)
{
    QPointer<LocalSdModelsModel> self(this);
    const std::optional<LocalSdAssetSpec> sdAsset = LocalSdAssetCatalog::findById(id);
    const std::optional<LocalSdAssetEntry> entry = store().entryById(id);
    // Only a checkpoint that the store reports as ready can become active; anything else ends here
    // without a notice.
    if (!sdAsset || sdAsset->kind != SdAssetKind::checkpoint || !entry || entry->status != LocalSdAssetStatus::ready)
        co_return;
    if (!m_settings) co_return;
    AppSettings next = m_settings->settings();
    next.selectedLocalSdCheckpointId = sdAsset->id;
    next.imageGenProvider = u"onDevice"_s;
    next.imageGenEnabled = true;
    // Activating overwrites the user's size and step count. A nativeResolution of 1024 gives 1024
    // x 1024, a missing one 512 x 512; steps become 20 with negative prompt support and 4 without.
    const int side = sdAsset->nativeResolution.value_or(512);
    next.imageGenWidth = side;
    next.imageGenHeight = side;
    next.imageGenSteps = sdAsset->supportsNegativePrompt ? 20 : 4;
    co_await m_settings->updateSettings(next);
    if (!self) co_return;
    // Sent only after the settings update has finished.
    Q_EMIT notice(u"Using "_s + sdAsset->displayName + u" for on-device image gen"_s);
    rebuild();
}
