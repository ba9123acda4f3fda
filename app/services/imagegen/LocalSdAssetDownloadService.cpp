/*
 * Downloads on-device image assets from the model hub, keeps one entry per asset in memory and
 * stores the list in the preferences. init() restores that list, checks it against the disk and
 * restarts interrupted downloads; download() runs it first and then hands over to fetchAsset(),
 * which lists, fetches, verifies and marks the asset ready. The coroutines share m_entries and
 * m_runs, so after a suspension they check that the service still exists, and a download also
 * checks that its run still owns the asset. Cancelling or removing works by taking the id out of
 * m_runs before touching files.
 */
#include "services/imagegen/LocalSdAssetDownloadService.h"

#include "services/downloads/ModelDownloadService.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/ondevice/models/HuggingFaceHubService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"
#include "utils/Timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

using namespace Qt::StringLiterals;

namespace
{

// Repository folders listed at most for one asset (one request each).
constexpr int kMaxAssetFolders = 256;
// The stored entry keeps its asset record under this key (the stored list's format).
constexpr const char *kStoredAssetKey = "asset";

// Only the asset record, status, path and completion time are stored. Progress, speed, byte counts
// and the error message belong to the session, so an entry stored as failed comes back without its
// message.
nlohmann::ordered_json sdEntryToStoredJson(const LocalSdAssetEntry &entry)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[kStoredAssetKey] = entry.sdAsset.toJson();
    json["status"] = Json::fromQString(localSdAssetStatusName(entry.status));
    json["localPath"] = Json::fromOptional(entry.localPath);
    json["completedAt"] = Json::fromOptional(entry.completedAt);
    return json;
}

// Throws when the element is not an object or its asset record does not read; init() relies on
// that to set the element aside unchanged. A missing or unknown status does not throw and counts
// as notDownloaded.
LocalSdAssetEntry sdEntryFromStoredJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "LocalSdAssetEntry");
    const Json::Value *sdAsset = Json::find(json, kStoredAssetKey);
    if (!sdAsset || !sdAsset->is_object()) Json::fail(kStoredAssetKey, "not an object");
    LocalSdAssetEntry entry;
    entry.sdAsset = LocalSdAssetSpec::fromJson(*sdAsset);
    entry.status = localSdAssetStatusFromName(Json::optString(json, "status").value_or(QString()))
                       .value_or(LocalSdAssetStatus::notDownloaded);
    entry.localPath = Json::optString(json, "localPath");
    entry.completedAt = Json::optString(json, "completedAt");
    return entry;
}

// Files come from the repository's main branch: repository "org/model" and file "a/b.safetensors"
// give the hub address followed by "/org/model/resolve/main/a/b.safetensors?download=true".
QString sdResolveUrl(const QString &repo, const QString &filePath)
{
    return HuggingFaceHubService::hubBaseUrl() + u'/' + repo + u"/resolve/main/"_s + filePath + u"?download=true"_s;
}

} // namespace

LocalSdAssetDownloadService::LocalSdAssetDownloadService(QObject *parent) : QObject(parent) {}

LocalSdAssetDownloadService &LocalSdAssetDownloadService::instance()
{
    static LocalSdAssetDownloadService service;
    return service;
}

Preferences &LocalSdAssetDownloadService::preferences() const
{
    return m_preferences ? *m_preferences : Preferences::instance();
}

// A null argument returns the service to the shared preferences. Clearing m_runs also disowns a
// download that is still suspended: its next ownership check fails and it ends without changing an
// entry. Resetting m_initStarted lets init() load again.
void LocalSdAssetDownloadService::resetForTesting(Preferences *preferences)
{
    m_preferences = preferences;
    m_entries.clear();
    m_unreadStored.clear();
    m_speed.clear();
    m_runs.clear();
    m_initStarted = false;
    Q_EMIT changed();
}

// Writes the whole list each time, so it has to follow the in-memory change it is meant to record.
void LocalSdAssetDownloadService::persist()
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const LocalSdAssetEntry &entry : std::as_const(m_entries))
        array.push_back(sdEntryToStoredJson(entry));
    // Stored entries this version could not read go back as they were.
    for (const nlohmann::ordered_json &kept : std::as_const(m_unreadStored))
        array.push_back(kept);
    try {
        preferences().setString(QString::fromLatin1(kPreferenceKey), QString::fromStdString(array.dump()));
    } catch (...) {
        // The entries in memory stay; the next persist tries again.
    }
}

// The pointer leads into m_entries and holds only until that list changes. Code that suspends has
// to call this again afterwards, since another call may have added or removed entries meanwhile.
LocalSdAssetEntry *LocalSdAssetDownloadService::find(const QString &id)
{
    for (LocalSdAssetEntry &entry : m_entries)
        if (entry.sdAsset.id == id) return &entry;
    return nullptr;
}

// An existing entry takes over the given asset record but keeps its status and path. The returned
// reference is subject to the same limit as the pointer from find().
LocalSdAssetEntry &LocalSdAssetDownloadService::entryFor(const LocalSdAssetSpec &sdAsset)
{
    if (LocalSdAssetEntry *entry = find(sdAsset.id)) {
        entry->sdAsset = sdAsset;
        return *entry;
    }
    LocalSdAssetEntry entry;
    entry.sdAsset = sdAsset;
    m_entries.append(entry);
    return m_entries.last();
}

std::optional<LocalSdAssetEntry> LocalSdAssetDownloadService::entryById(const QString &id) const
{
    for (const LocalSdAssetEntry &entry : m_entries)
        if (entry.sdAsset.id == id) return entry;
    return std::nullopt;
}

// Creates the folder on every call. The containment checks depend on this, because
// canonicalFilePath() is empty for a path that does not exist and they would then refuse
// everything.
QString LocalSdAssetDownloadService::assetsRoot() const
{
    const QString root = AppPaths::documentsDir() + u'/' + QString::fromLatin1(kFolderName);
    QDir().mkpath(root);
    return root;
}

// The folder is the kind's name plus the slug, such as "lora/org_model__all" for the whole
// repository "org/model". An empty result means there is no acceptable place for the asset, and
// callers must then leave the disk alone.
std::optional<QString> LocalSdAssetDownloadService::ownFolderFor(const LocalSdAssetSpec &sdAsset) const
{
    return LocalModelDownloadService::containedPath(assetsRoot(),
                                                    sdAssetKindName(sdAsset.kind) + u'/' + sdAsset.diskSlug());
}

// For a one-file asset this is the file inside its own folder, otherwise the folder itself. Only
// the last part of the repository path is kept: "sub/model.safetensors" lands as
// "model.safetensors".
std::optional<QString> LocalSdAssetDownloadService::targetPathFor(const LocalSdAssetSpec &sdAsset) const
{
    if (!sdAsset.isOneFile()) return ownFolderFor(sdAsset);
    return LocalModelDownloadService::containedPath(assetsRoot(), sdAssetKindName(sdAsset.kind) + u'/' +
                                                                      sdAsset.diskSlug() + u'/' +
                                                                      sdAsset.hfFile->trimmed().section(u'/', -1));
}

// Returns the absolute path only if it exists, is not itself a link and resolves to something
// below the assets folder; in other cases it returns nothing. init() uses it both for computed
// targets and for paths read from the preferences.
std::optional<QString> LocalSdAssetDownloadService::storedPathInside(const std::optional<QString> &path) const
{
    if (!path || path->isEmpty()) return std::nullopt;
    const QFileInfo info(*path);
    const QString canonicalRoot = QFileInfo(assetsRoot()).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || info.isSymLink()) return std::nullopt;
    // The added slash matters: without it a sibling such as "assets-old" would pass as lying
    // inside "assets". It also excludes the root folder itself.
    if (!canonical.startsWith(canonicalRoot + u'/')) return std::nullopt;
    return info.absoluteFilePath();
}

// Decides by path alone and ignores case. For example "Unet.mlmodelc/weights/weight.bin" is kept
// and "unet/model.bin" is dropped. Endings that no rule names pass, so configuration and tokenizer
// files come along with the weights. Only listed files go through here; a one-file asset is taken
// as named.
bool LocalSdAssetDownloadService::isWantedFile(const QString &path)
{
    const QString lower = path.toLower();
    const QString name = lower.section(u'/', -1);
    static const QStringList skippedNames{u".gitattributes"_s, u"readme.md"_s,  u"license"_s,
                                          u"license.txt"_s,    u"license.md"_s, u"notice"_s};
    if (skippedNames.contains(name)) return false;
    // Core ML's usage analytics are not part of the model.
    if (lower.contains(u".mlmodelc/analytics/"_s)) return false;
    // Weights in ".bin" files count only inside a Core ML bundle; elsewhere they
    // are another runtime's copy of the model.
    if (lower.endsWith(u".bin"_s)) return lower.contains(u".mlmodelc/"_s);
    static const QStringList skippedEndings{u".pt"_s,  u".pth"_s,  u".onnx"_s, u".h5"_s,  u".tflite"_s, u".png"_s,
                                            u".jpg"_s, u".jpeg"_s, u".gif"_s,  u".mp4"_s, u".webp"_s};
    return std::none_of(skippedEndings.begin(), skippedEndings.end(),
                        [&](const QString &ending) { return lower.endsWith(ending); });
}

// Wider than isWantedFile(): ".pt", ".pth" and a loose ".bin" never survive the filter on a
// listing, but a one-file asset may name one directly and must still count as holding weights.
bool LocalSdAssetDownloadService::isWeightFile(const QString &path)
{
    const QString lower = path.toLower();
    static const QStringList endings{u".safetensors"_s, u".ckpt"_s, u".bin"_s, u".gguf"_s, u".pt"_s, u".pth"_s};
    return std::any_of(endings.begin(), endings.end(), [&](const QString &ending) { return lower.endsWith(ending); });
}

namespace
{
// Matches files below the bundle as well as the bundle's own path. The bundle name must be given
// in lower case, like the path. The first test needs no slash before the name, so
// "controlledunet.mlmodelc/model.mil" also counts as lying in "unet.mlmodelc".
bool sdLiesInBundle(const QString &lowerPath, const QString &bundle)
{
    return lowerPath.contains(bundle + u'/') || lowerPath.endsWith(u'/' + bundle);
}
} // namespace

// A repository may carry the Unet both whole and split in two. When both chunks are listed, the
// whole version is dropped to spare the download; with only one chunk listed nothing is dropped,
// because the whole Unet is then still needed. coreMlProblem() applies the same both-chunks rule.
QStringList LocalSdAssetDownloadService::withoutRedundantUnetBundles(const QStringList &paths)
{
    const auto listed = [&paths](const QString &bundle) {
        return std::any_of(paths.begin(), paths.end(),
                           [&](const QString &p) { return sdLiesInBundle(p.toLower(), bundle); });
    };
    if (!listed(u"unetchunk1.mlmodelc"_s) || !listed(u"unetchunk2.mlmodelc"_s)) return paths;
    QStringList kept;
    for (const QString &path : paths) {
        const QString lower = path.toLower();
        if (sdLiesInBundle(lower, u"unet.mlmodelc"_s) && !lower.contains(u"unetchunk"_s)) continue;
        if (sdLiesInBundle(lower, u"controlledunet.mlmodelc"_s) && !lower.contains(u"controlledunetchunk"_s)) continue;
        kept.append(path);
    }
    return kept;
}

// Returns a message for the first problem found, or nothing when the pipeline is complete. It
// looks only at the folder's direct subfolders, so the bundles have to sit at the top of the asset
// folder, where fetchAsset() places the content of the repository's subfolder.
std::optional<QString> LocalSdAssetDownloadService::coreMlProblem(const QString &folder)
{
    const QFileInfoList subfolders = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QFileInfoList bundles;
    QStringList names;
    for (const QFileInfo &info : subfolders) {
        if (!info.fileName().toLower().endsWith(u".mlmodelc"_s)) continue;
        bundles.append(info);
        names.append(info.fileName().toLower());
    }
    if (bundles.isEmpty()) return u"Download incomplete: no .mlmodelc bundles in %1."_s.arg(folder);
    const bool chunked = names.contains(u"unetchunk1.mlmodelc"_s) && names.contains(u"unetchunk2.mlmodelc"_s);
    for (const QFileInfo &bundle : std::as_const(bundles)) {
        const QString lower = bundle.fileName().toLower();
        // With both chunks present the whole Unet is not used for the verdict, so a partial copy
        // of it does not make the asset fail.
        if (chunked && (lower == u"unet.mlmodelc" || lower == u"controlledunet.mlmodelc")) continue;
        const QDir dir(bundle.filePath());
        const QStringList weights = QDir(dir.filePath(u"weights"_s)).entryList(QDir::Files);
        const bool hasWeights =
            std::any_of(weights.begin(), weights.end(), [](const QString &name) { return name.endsWith(u".bin"_s); });
        // A usable bundle needs its program, its metadata and at least one weights file. An
        // interrupted download can leave the folder with just some of them, which a check for the
        // folder's existence would miss.
        if (!QFileInfo(dir.filePath(u"model.mil"_s)).isFile() ||
            !QFileInfo(dir.filePath(u"coremldata.bin"_s)).isFile() || !hasWeights)
            return u"Incomplete Core ML bundle \"%1\". Missing weight binaries — delete and re-download."_s.arg(
                bundle.fileName());
    }
    // The required set depends on the form of the Unet: both chunks when chunked, else the whole
    // one. A folder with just chunk 1 therefore counts as not chunked and is reported as missing
    // "unet.mlmodelc".
    QStringList required{u"textencoder.mlmodelc"_s, u"vaedecoder.mlmodelc"_s};
    if (chunked)
        required << u"unetchunk1.mlmodelc"_s << u"unetchunk2.mlmodelc"_s;
    else
        required << u"unet.mlmodelc"_s;
    for (const QString &name : std::as_const(required))
        if (!names.contains(name)) return u"Download incomplete: missing %1 under %2."_s.arg(name, folder);
    return std::nullopt;
}

void LocalSdAssetDownloadService::removeInside(const QString &root, const QString &path)
{
    // Only what lies inside the assets folder goes, and no link is followed out of it.
    const QFileInfo info(path);
    // A path that does not exist has an empty canonical form, so removing something already gone
    // does nothing. The root itself never matches the prefix test below and cannot be deleted
    // through here.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || info.isSymLink()) return;
    if (!canonical.startsWith(canonicalRoot + u'/')) return;
    if (info.isDir())
        QDir(canonical).removeRecursively();
    else if (info.isFile())
        QFile::remove(canonical);
}

QCoro::Task<void> LocalSdAssetDownloadService::init()
{
    if (m_initStarted) co_return;
    // Set before the first suspension, so a second call cannot load the list twice. The download()
    // calls at the end of this method come back through init() and return from it at once.
    m_initStarted = true;
    QPointer<LocalSdAssetDownloadService> self(this);
    co_await ModelDownloadService::instance().init();
    if (!self) co_return;
    const QString raw = preferences().getString(QString::fromLatin1(kPreferenceKey)).value_or(QString());
    if (raw.isEmpty()) co_return;
    // Interrupted downloads are collected and started after the loop, because each one adds to or
    // changes m_entries and stores the list, which must not happen while the list is only partly
    // read.
    QList<LocalSdAssetSpec> restart;
    bool damaged = false;
    try {
        const nlohmann::ordered_json array = JsonInput::parse(raw.toStdString());
        if (!array.is_array()) throw std::runtime_error("not a list");
        for (const nlohmann::ordered_json &element : array) {
            LocalSdAssetEntry entry;
            try {
                entry = sdEntryFromStoredJson(element);
            } catch (...) {
                // One unreadable entry does not hide the others; it is kept as
                // stored, and the start writes nothing back.
                m_unreadStored.append(element);
                damaged = true;
                continue;
            }
            // The catalogue's current record replaces the stored one, so a changed repository,
            // size or name takes effect. An asset that is no longer in the catalogue keeps the
            // record it was stored with.
            if (const std::optional<LocalSdAssetSpec> row = LocalSdAssetCatalog::findById(entry.sdAsset.id))
                entry.sdAsset = *row;
            if (entry.status == LocalSdAssetStatus::ready) {
                const bool oneFile = entry.sdAsset.isOneFile();
                // Where the asset belongs; else where it was stored (an earlier
                // version kept each asset in a folder named by its id), as long
                // as that lies inside the assets folder.
                std::optional<QString> found;
                if (const std::optional<QString> target = targetPathFor(entry.sdAsset))
                    found = storedPathInside(*target);
                if (!found) found = storedPathInside(entry.localPath);
                // An earlier one-file asset was stored as its folder: the file in it.
                if (found && oneFile && QFileInfo(*found).isDir()) {
                    const QString name = entry.sdAsset.hfFile->trimmed().section(u'/', -1);
                    found = storedPathInside(QDir(*found).filePath(name));
                }
                // What was found must also be of the right sort: a file for a one-file asset, a
                // folder otherwise. If nothing fits, the ready state is withdrawn, so the page
                // does not offer an asset that has vanished from the disk.
                if (found && (oneFile ? QFileInfo(*found).isFile() : QFileInfo(*found).isDir())) {
                    entry.localPath = found;
                    // A Core ML pipeline missing a part cannot run: it shows as failed, to download again.
                    if (entry.sdAsset.engine == SdEngine::coreml && !oneFile) {
                        if (const std::optional<QString> problem = coreMlProblem(*found)) {
                            entry.status = LocalSdAssetStatus::failed;
                            entry.errorMessage = problem;
                        }
                    }
                } else {
                    entry.status = LocalSdAssetStatus::notDownloaded;
                    entry.localPath.reset();
                }
            } else {
                entry.localPath.reset();
                if (entry.status == LocalSdAssetStatus::downloading) restart.append(entry.sdAsset);
            }
            // Two stored elements with the same id end as one entry, and the later one wins.
            if (LocalSdAssetEntry *existing = find(entry.sdAsset.id))
                *existing = entry;
            else
                m_entries.append(entry);
        }
    } catch (...) {
        // What was read so far stays, and the stored text is left for a later version to read.
        damaged = true;
    }
    // Writing back after a damaged read could replace text that was not fully understood, so the
    // list is stored only when everything was read.
    if (!damaged) persist();
    notify();
    for (const LocalSdAssetSpec &sdAsset : std::as_const(restart))
        download(sdAsset);
}

// The asset is taken by value because the coroutine outlives the caller's argument. A catalogue
// row with the same id takes precedence over what the caller passed.
QCoro::Task<void> LocalSdAssetDownloadService::download(LocalSdAssetSpec sdAsset)
{
    QPointer<LocalSdAssetDownloadService> self(this);
    co_await init();
    if (!self) co_return;
    const LocalSdAssetSpec asset = LocalSdAssetCatalog::findById(sdAsset.id).value_or(sdAsset);
    // No suspension lies between this test and the insert at the start of fetchAsset(), so two
    // calls for one asset cannot both pass.
    if (m_runs.contains(asset.id)) co_return; // already running
    co_await fetchAsset(asset);
}

// Changes the entry in memory only; the caller stores the list and notifies. It does nothing if
// the entry was removed meanwhile.
void LocalSdAssetDownloadService::setFailed(const QString &id, const QString &message)
{
    LocalSdAssetEntry *entry = find(id);
    if (!entry) return;
    entry->status = LocalSdAssetStatus::failed;
    entry->progress = 0;
    entry->bytesPerSecond = 0;
    entry->errorMessage = message;
    entry->localPath.reset();
}

// Smooths the speed over samples at least 400 ms apart. The first call only sets the starting
// point. Example: 2,000,000 new bytes in 500 ms are 4,000,000 per second; with 3,000,000 shown
// before, the new value is 0.7 * 3,000,000 + 0.3 * 4,000,000 = 3,300,000.
void LocalSdAssetDownloadService::touchSpeed(LocalSdAssetEntry &entry)
{
    auto it = m_speed.find(entry.sdAsset.id);
    if (it == m_speed.end()) {
        SpeedSample sample;
        sample.clock.start();
        sample.bytes = entry.bytesDownloaded;
        m_speed.insert(entry.sdAsset.id, sample);
        return;
    }
    const qint64 elapsed = it->clock.elapsed();
    if (elapsed < 400) return;
    const qint64 diff = entry.bytesDownloaded - it->bytes;
    // A count that stood still or fell back, as when a file starts over, leaves the shown speed
    // alone. The sample is still renewed below, so the next difference is measured from the new
    // count.
    if (diff > 0) {
        const qint64 instant = qint64(std::llround(double(diff) * 1000.0 / double(elapsed)));
        entry.bytesPerSecond = entry.bytesPerSecond != 0
                                   ? qint64(std::llround(double(entry.bytesPerSecond) * 0.7 + double(instant) * 0.3))
                                   : instant;
    }
    it->clock.restart();
    it->bytes = entry.bytesDownloaded;
}

// Walks the folders breadth first, with one request per folder, and returns the files with paths
// relative to the repository. An empty folder name starts at the repository's root. Any failed
// request ends the whole listing with an exception, so a partial list is never taken for the full
// asset.
QCoro::Task<QList<LocalSdAssetDownloadService::HubFile>>
LocalSdAssetDownloadService::listRepository(ServerHttpClient *client, QString repo, QString folder)
{
    QList<HubFile> files;
    QStringList queue{folder};
    const QString base = HuggingFaceHubService::hubBaseUrl();
    int listed = 0;
    while (!queue.isEmpty()) {
        const QString current = queue.takeFirst();
        // Counts the requests made: folder 256 is still listed, and the next one throws. This
        // bounds the walk however the listing is nested.
        if (++listed > kMaxAssetFolders) throw ModelDownloadError(u"%1 has too many folders to download."_s.arg(repo));
        QString address = base + u"/api/models/"_s + repo + u"/tree/main"_s;
        if (!current.isEmpty()) address += u'/' + current;
        const HttpResponse response = co_await client->fetch("GET", QUrl(address), {}, {}, 20000);
        if (response.status != 200)
            throw ModelDownloadError(u"Could not list %1 on the model hub (HTTP %2)."_s.arg(repo).arg(response.status));
        const Json::Value json = JsonInput::parse(
            std::string_view(response.body.constData(), size_t(response.body.size())), /*allowExceptions=*/false);
        if (!json.is_array()) throw ModelDownloadError(u"The model hub sent an unexpected listing for %1."_s.arg(repo));
        for (const Json::Value &item : json) {
            if (!item.is_object()) continue;
            const Json::Value *path = Json::find(item, "path");
            const Json::Value *type = Json::find(item, "type");
            if (!path || !path->is_string() || !type || !type->is_string()) continue;
            const QString itemPath = Json::toQString(*path);
            // A listing only ever names what lies below the folder asked for.
            if (!current.isEmpty() && !itemPath.startsWith(current + u'/')) continue;
            const QString kind = Json::toQString(*type);
            if (kind == u"directory") {
                queue.append(itemPath);
            } else if (kind == u"file") {
                HubFile file{itemPath, std::nullopt, std::nullopt};
                // Size and checksum are optional. A missing size is asked for later by
                // fetchAsset(), and a file without a checksum is accepted without that check. The
                // checksum is lowered because it is compared as text with the computed digest.
                if (const Json::Value *size = Json::find(item, "size")) file.size = Json::truncatedNumber(*size);
                if (const Json::Value *lfs = Json::find(item, "lfs"); lfs && lfs->is_object())
                    if (const Json::Value *oid = Json::find(*lfs, "oid"); oid && oid->is_string())
                        file.sha256 = Json::toQString(*oid).toLower();
                files.append(file);
            }
        }
    }
    co_return files;
}

// Runs one download from listing to ready. Failures inside the try block end as a failed entry,
// unless the run has lost the asset, in which case the entry is left as it is.
QCoro::Task<void> LocalSdAssetDownloadService::fetchAsset(LocalSdAssetSpec sdAsset)
{
    QPointer<LocalSdAssetDownloadService> self(this);
    ModelDownloadService &engine = ModelDownloadService::instance();
    const QString id = sdAsset.id;
    // Each run gets a new number. Comparing numbers, not just the presence of the id, keeps an old
    // run from going on when the asset was cancelled and started again while it was suspended.
    const quint64 run = ++m_nextRun;
    m_runs.insert(id, run);
    engine.resetCancelRequest(id);
    {
        // The reference is confined to this block on purpose: it would not be reliable after a
        // suspension, so later steps look the entry up again.
        LocalSdAssetEntry &entry = entryFor(sdAsset);
        entry.status = LocalSdAssetStatus::downloading;
        entry.progress = 0;
        entry.bytesDownloaded = 0;
        entry.bytesTotal.reset();
        entry.bytesPerSecond = 0;
        entry.errorMessage.reset();
        entry.localPath.reset();
    }
    m_speed.remove(id);
    // Stored as downloading, so a quit part-way restarts it on the next start.
    persist();
    notify();
    // A cancel (or a newer run after it) takes the asset from this run.
    const auto stillMine = [self, id, run] { return self && self->m_runs.value(id) == run; };
    // Has to follow each co_await in the try block before any member is used, as the service may
    // have been destroyed meanwhile. The exception leads to the catch block, which then leaves
    // without touching the entry.
    const auto ensureMine = [&stillMine] {
        if (!stillMine()) throw ModelDownloadError(QString::fromLatin1(ModelDownloadService::kCancelledMessage));
    };
    auto client = std::make_shared<ServerHttpClient>(ModelDownloadService::kConnectTimeoutMs);
    try {
        const std::optional<QString> folder = ownFolderFor(sdAsset);
        const std::optional<QString> target = targetPathFor(sdAsset);
        if (!folder || !target) throw ModelDownloadError(u"The asset's folder would lie outside the assets folder."_s);
        QDir().mkpath(*folder);
        const QString subfolder = sdAsset.hfSubfolder.value_or(QString()).trimmed();
        // Rejects absolute paths and any ".." part before the value goes into a hub address or a
        // local path. The same rule holds for the single file below.
        if (subfolder.startsWith(u'/') || subfolder.split(u'/').contains(u".."_s))
            throw ModelDownloadError(u"The asset's repository folder is not valid."_s);
        const QString oneFile = sdAsset.hfFile.value_or(QString()).trimmed();
        if (oneFile.startsWith(u'/') || oneFile.split(u'/').contains(u".."_s))
            throw ModelDownloadError(u"The asset's repository file is not valid."_s);
        struct Wanted {
            HubFile file;
            QString local;
        };
        QList<Wanted> wanted;
        if (!oneFile.isEmpty()) {
            // One file: no listing, the file lands in the asset's folder under its own name.
            wanted.append({HubFile{.path = oneFile}, *target});
        } else {
            const QList<HubFile> listed = co_await listRepository(client.get(), sdAsset.hfRepo, subfolder);
            ensureMine();
            QStringList paths;
            for (const HubFile &file : listed)
                if (isWantedFile(file.path)) paths.append(file.path);
            paths = withoutRedundantUnetBundles(paths);
            for (const HubFile &file : listed) {
                if (!paths.contains(file.path)) continue;
                // Cuts the subfolder and its slash: with "split/compiled" (14 characters),
                // "split/compiled/Unet.mlmodelc/model.mil" is cut at 15 and gives
                // "Unet.mlmodelc/model.mil". An offset without the + 1 would leave a leading
                // slash.
                const QString relative = subfolder.isEmpty() ? file.path : file.path.mid(subfolder.size() + 1);
                const std::optional<QString> local = LocalModelDownloadService::containedPath(*folder, relative);
                if (!local) throw ModelDownloadError(u"The hub listed a file outside the asset: %1"_s.arg(file.path));
                wanted.append({file, *local});
            }
        }
        // Checked before anything is fetched, so a repository with only configuration files fails
        // early and does not end as a ready asset.
        if (std::none_of(wanted.begin(), wanted.end(), [](const Wanted &w) { return isWeightFile(w.file.path); }))
            throw ModelDownloadError(u"%1 holds no model weights."_s.arg(sdAsset.hfRepo));

        qint64 total = 0;
        for (Wanted &w : wanted) {
            // Sizes feed both the total and the test for files already present. One that stays
            // unknown counts as 0 in the total; if no size is known, bytesTotal stays empty and
            // the progress stays at 0 until the end.
            if (!w.file.size || *w.file.size <= 0) {
                w.file.size = co_await HuggingFaceHubService::probeContentLength(
                    client.get(), QUrl(sdResolveUrl(sdAsset.hfRepo, w.file.path)));
                ensureMine();
            }
            total += w.file.size.value_or(0);
        }
        qint64 done = 0;
        if (LocalSdAssetEntry *entry = find(id); entry && total > 0) entry->bytesTotal = total;

        for (const Wanted &w : std::as_const(wanted)) {
            const QFileInfo existing(w.local);
            // Lets a retry skip files that an earlier attempt finished. The size alone decides
            // here, and the checksum below still covers skipped files when the hub gave one.
            // Without a known size the file is fetched again.
            const bool complete = existing.isFile() && w.file.size && existing.size() == *w.file.size;
            if (!complete) {
                QDir().mkpath(existing.absolutePath());
                const qint64 doneBefore = done;
                const std::optional<qint64> fileTotal = w.file.size;
                const ModelDownloadService::BytesProgress onProgress =
                    [self, id, run, doneBefore, fileTotal](qint64 count, std::optional<qint64> reported, qint64) {
                        if (!self || self->m_runs.value(id) != run) return;
                        LocalSdAssetEntry *e = self->find(id);
                        if (!e) return;
                        const std::optional<qint64> known = fileTotal && *fileTotal > 0 ? fileTotal : reported;
                        e->bytesDownloaded = doneBefore + (known ? std::min(count, *known) : count);
                        if (e->bytesTotal && *e->bytesTotal > 0)
                            e->progress = std::clamp(double(e->bytesDownloaded) / double(*e->bytesTotal), 0.0, 1.0);
                        self->touchSpeed(*e);
                        self->notify();
                    };
                // The data goes to a ".part" file and gets its final name only when complete, so
                // an interrupted transfer is not mistaken for a finished file.
                const QString partial = w.local + u".part"_s;
                co_await engine.downloadUrlToPartial(sdAsset.displayName, id, onProgress, partial,
                                                     sdResolveUrl(sdAsset.hfRepo, w.file.path));
                ensureMine();
                // QFile::rename() does not overwrite, so an older file of another size has to go
                // first.
                if (QFile::exists(w.local)) QFile::remove(w.local);
                if (!QFile::rename(partial, w.local))
                    throw ModelDownloadError(u"Could not move the downloaded file into place: %1"_s.arg(w.local));
                QFile::remove(ModelDownloadService::validatorPathFor(partial));
            }
            if (w.file.sha256) {
                const QString digest = co_await ModelDownloadService::sha256OfFile(w.local);
                ensureMine();
                if (digest != *w.file.sha256) {
                    // The file must go: its size may be right, and the next attempt would then
                    // skip the download and fail on the same content again.
                    QFile::remove(w.local);
                    throw ModelDownloadError(u"%1 did not match its checksum; try again."_s.arg(w.file.path));
                }
            }
            // Uses the size on disk, not the announced one, which corrects the running count after
            // each file.
            done += QFileInfo(w.local).size();
            if (LocalSdAssetEntry *e = find(id)) {
                e->bytesDownloaded = done;
                if (e->bytesTotal && *e->bytesTotal > 0)
                    e->progress = std::clamp(double(done) / double(*e->bytesTotal), 0.0, 1.0);
            }
            notify();
        }
        // Files that each arrived intact can still lack a part the pipeline needs, so the folder
        // is judged as a whole before the asset becomes ready. A single file has no bundles to
        // check.
        if (sdAsset.engine == SdEngine::coreml && oneFile.isEmpty()) {
            if (const std::optional<QString> problem = coreMlProblem(*folder)) throw ModelDownloadError(*problem);
        }
        client->close();
        // The run gives up the asset before the entry turns ready. No suspension follows, so other
        // code on this thread sees both changes together.
        m_runs.remove(id);
        LocalSdAssetEntry *entry = find(id);
        if (!entry) co_return;
        entry->status = LocalSdAssetStatus::ready;
        entry->localPath = *target;
        entry->progress = 1.0;
        entry->bytesPerSecond = 0;
        entry->completedAt = Timestamp::now().toUtc().toIso8601();
        m_speed.remove(id);
        persist();
        notify();
    } catch (const std::exception &error) {
        client->close();
        if (!stillMine()) co_return; // cancelled: the cancel has put the entry back
        m_runs.remove(id);
        const auto *failure = dynamic_cast<const ModelDownloadError *>(&error);
        setFailed(id, LocalModelDownloadService::_friendlyDownloadError(failure ? failure->message()
                                                                                : QString::fromUtf8(error.what())));
        m_speed.remove(id);
        // Finished files stay in the asset's folder for the retry.
        persist();
        notify();
    }
}

// Stops a running download, deletes its partial and finished files and puts the entry back to
// notDownloaded.
QCoro::Task<void> LocalSdAssetDownloadService::cancel(QString id)
{
    QPointer<LocalSdAssetDownloadService> self(this);
    // Must come before the wait below: a transfer that ends with an error meanwhile finds that it
    // no longer owns the asset, and so does not mark it as failed.
    const bool running = m_runs.remove(id) > 0;
    co_await ModelDownloadService::instance().cancel(id);
    if (!self) co_return;
    LocalSdAssetEntry *entry = find(id);
    if (!entry) co_return;
    // The status test also covers an entry marked as downloading that has no run in m_runs.
    if (running || entry->status == LocalSdAssetStatus::downloading) {
        if (const std::optional<QString> folder = ownFolderFor(entry->sdAsset)) removeInside(assetsRoot(), *folder);
    }
    entry->status = LocalSdAssetStatus::notDownloaded;
    entry->progress = 0;
    entry->bytesPerSecond = 0;
    entry->bytesDownloaded = 0;
    entry->localPath.reset();
    m_speed.remove(id);
    // Stored, so the next start does not restart what the user stopped.
    persist();
    notify();
}

// Cancels a running download first, so nothing writes into the folder while it is deleted, then
// removes the asset's files and finally its entry. An unknown id does nothing.
QCoro::Task<void> LocalSdAssetDownloadService::remove(QString id)
{
    QPointer<LocalSdAssetDownloadService> self(this);
    if (!find(id)) co_return;
    if (m_runs.contains(id)) {
        co_await cancel(id);
        if (!self) co_return;
    }
    LocalSdAssetEntry *entry = find(id);
    if (!entry) co_return;
    // After a cancel the path is empty, as the cancel has already deleted the asset's folder.
    if (entry->localPath) removeInside(assetsRoot(), *entry->localPath);
    // A one-file asset's folders go with its file once they hold nothing else.
    if (entry->sdAsset.isOneFile()) {
        const QString kindFolder = assetsRoot() + u'/' + sdAssetKindName(entry->sdAsset.kind);
        // Goes upwards from the asset's folder. rmdir() removes only empty folders, so the loop
        // stops at the first one with other content, and the prefix test stops it at the kind's
        // folder, which stays.
        for (std::optional<QString> folder = ownFolderFor(entry->sdAsset);
             folder && folder->startsWith(kindFolder + u'/') && QDir().rmdir(*folder);)
            folder = QFileInfo(*folder).absolutePath();
    }
    m_entries.removeIf([&](const LocalSdAssetEntry &e) { return e.sdAsset.id == id; });
    persist();
    notify();
}

// Counts ready assets only; the files of a partial download are not included.
QCoro::Task<qint64> LocalSdAssetDownloadService::totalDiskBytes() const
{
    QStringList paths;
    for (const LocalSdAssetEntry &entry : m_entries)
        if (entry.status == LocalSdAssetStatus::ready && entry.localPath) paths.append(*entry.localPath);
    if (paths.isEmpty()) co_return 0;
    // Walking large folders would block the caller, so it runs on the thread pool. The worker gets
    // its own copy of the paths and never touches m_entries.
    QFuture<qint64> walk = QtConcurrent::run(QThreadPool::globalInstance(),
                                             [paths] { return LocalModelDownloadService::diskBytesOf(paths); });
    const qint64 total = co_await walk;
    co_return total;
}
