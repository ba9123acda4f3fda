/*
 * Keeps the list of on-device models in memory, mirrors it as JSON in the preferences, and fetches
 * or removes the model files under one folder. init() loads the list, checks it against the
 * catalogue and the disk and restarts interrupted downloads; download() awaits it before choosing
 * a route by engine. GGUF transfers run in the shared ModelDownloadService, whose progress
 * callbacks find the entry again by id. A cancel or delete can happen while a download coroutine
 * is suspended, so after waiting it looks the entry up again and goes on only if that is still
 * downloading.
 */
#include "services/ondevice/models/LocalModelDownloadService.h"

#include "l10n/L10nText.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/ondevice/models/HuggingFaceHubService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"
#include "utils/Timestamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// These texts are also the stored form of the status: entryFromStoredJson() compares against them,
// so changing one makes entries saved with the old text fall back to the default status.
QString toString(LocalModelStatus status)
{
    switch (status) {
    case LocalModelStatus::downloading:
        return u"downloading"_s;
    case LocalModelStatus::ready:
        return u"ready"_s;
    case LocalModelStatus::failed:
        return u"failed"_s;
    case LocalModelStatus::notDownloaded:
        break;
    }
    return u"notDownloaded"_s;
}

namespace
{

// The download job of one part of a split model: the model's id for the first part.
QString localPartJobId(const QString &id, qsizetype partIndex)
{
    // The suffix counts from one, so index 1 of model "m" gives "m__part2". The first part keeps
    // the bare id because init() and download() ask the engine about a model by that id.
    return partIndex == 0 ? id : id + u"__part"_s + QString::number(partIndex + 1);
}

// The files of a ready GGUF model: the file itself, and beside it the other parts of a split model.
QStringList localModelFiles(const QString &localPath, const LocalModelSpec &modelInfo)
{
    QStringList files{localPath};
    // Without a hub file name there is nothing to derive the names of further parts from.
    if (!modelInfo.hfFile) return files;
    const QStringList parts = HuggingFaceHubService::splitPartPaths(*modelInfo.hfFile);
    const QString folder = QFileInfo(localPath).absolutePath();
    // Starts at 1 because localPath already stands for part 0. Only the last path segment is used,
    // so a part listed as "q4/b.gguf" is expected at folder/b.gguf, which is where _downloadGguf()
    // puts it.
    for (qsizetype i = 1; i < parts.size(); ++i)
        files.append(folder + u'/' + parts[i].section(u'/', -1));
    return files;
}

// Ids the store drops unless their model is on disk: every earlier catalogue
// id and a few ids of test builds.
const QSet<QString> &retiredLocalModelIds()
{
    // Built on the first call and shared afterwards, so the catalogue ids are merged in once.
    static const QSet<QString> ids =
        LocalModelCatalog::olderModelIds() + QSet<QString>{
                                                 u"google/gemma-4-1b/Q4_K_M"_s,
                                                 u"qwen/qwen-3.5-1b/Q4_K_M"_s,
                                                 u"qwen/qwen1.5-1.8b-chat/Q4_K_M"_s,
                                                 u"huggingface/smolLM2-1.7b-instruct/Q4_K_M"_s,
                                                 u"qwen/qwen2.5-1.5b-instruct/Q4_K_M"_s,
                                                 u"mlx-community/qwen3-4b-4bit/mlx"_s,
                                                 u"mlx-community/qwen3-8b-8bit/mlx"_s,
                                                 u"qwen/qwen3-4b/Q4_K_M"_s,
                                                 u"qwen/qwen3-8b/Q8_0"_s,
                                                 u"meta-llama/llama-3.2-3b-instruct/Q8_0"_s,
                                             };
    return ids;
}

// Progress, byte counts, speed and error text are not written; after a restart they begin at the
// entry's defaults.
nlohmann::ordered_json entryToStoredJson(const LocalModelEntry &entry)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[LocalModelDownloadService::kStoredModelKey] = entry.info.toJson();
    json["status"] = Json::fromQString(toString(entry.status));
    json["localPath"] = Json::fromOptional(entry.localPath);
    json["completedAt"] = Json::fromOptional(entry.completedAt);
    return json;
}

LocalModelEntry entryFromStoredJson(const nlohmann::ordered_json &json)
{
    Json::requireObject(json, "LocalModelEntry");
    const Json::Value *modelInfo = Json::find(json, LocalModelDownloadService::kStoredModelKey);
    // Json::fail must not return here, because the code below dereferences modelInfo.
    if (!modelInfo || !modelInfo->is_object()) Json::fail(LocalModelDownloadService::kStoredModelKey, "not an object");
    LocalModelEntry entry;
    entry.info = LocalModelSpec::fromJson(*modelInfo);
    const QString status = Json::optString(json, "status").value_or(QString());
    // A missing or unknown status text matches none of the three, and the entry keeps its default
    // status.
    for (LocalModelStatus s : {LocalModelStatus::downloading, LocalModelStatus::ready, LocalModelStatus::failed})
        if (status == toString(s)) entry.status = s;
    entry.localPath = Json::optString(json, "localPath");
    entry.completedAt = Json::optString(json, "completedAt");
    return entry;
}

// Separates engines whose model is fetched as named files from MLX, whose model is a folder.
// init() uses it to decide how a download is resumed, cancel() to decide whether part files are
// removed.
bool isGgufEngine(LocalEngine engine)
{
    return engine == LocalEngine::fllama || engine == LocalEngine::moeStream;
}

QString utcNowText()
{
    return Timestamp::now().toUtc().toIso8601();
}

} // namespace

LocalModelDownloadService::LocalModelDownloadService(QObject *parent) : QObject(parent) {}

LocalModelDownloadService &LocalModelDownloadService::instance()
{
    static LocalModelDownloadService service;
    return service;
}

// The pointer set by resetForTesting() is not owned, so that store must outlive its use here; null
// selects the app's own store.
Preferences &LocalModelDownloadService::preferences() const
{
    return m_preferences ? *m_preferences : Preferences::instance();
}

// Clearing m_initStarted lets the next init() read the given store again. The test downloader is
// dropped too, so a test has to set it after this call.
void LocalModelDownloadService::resetForTesting(Preferences *preferences)
{
    m_preferences = preferences;
    m_entries.clear();
    m_speed.clear();
    m_downloader = {};
    m_initStarted = false;
    Q_EMIT changed();
}

// Writes the whole list each time, so an entry removed from m_entries also disappears from the
// store.
void LocalModelDownloadService::persist()
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const LocalModelEntry &entry : std::as_const(m_entries))
        array.push_back(entryToStoredJson(entry));
    try {
        preferences().setString(QString::fromLatin1(kPreferenceKey), QString::fromStdString(array.dump()));
    } catch (...) {
        // The entries in memory stay; the next persist tries again.
    }
}

// The pointer leads into m_entries and stops being valid once the list grows, shrinks or is
// replaced. Callers therefore search again after a co_await instead of keeping it.
LocalModelEntry *LocalModelDownloadService::find(const QString &id)
{
    for (LocalModelEntry &entry : m_entries)
        if (entry.info.id == id) return &entry;
    return nullptr;
}

// An existing entry is returned with its own record unchanged; modelInfo is used only to create a
// new one. The reference has the same short life as the pointer from find().
LocalModelEntry &LocalModelDownloadService::entryFor(const LocalModelSpec &modelInfo)
{
    if (LocalModelEntry *entry = find(modelInfo.id)) return *entry;
    LocalModelEntry entry;
    entry.info = modelInfo;
    m_entries.append(entry);
    return m_entries.last();
}

// Keeps ids unique: when the stored array holds the same id twice, the later element replaces the
// earlier one in its place.
void LocalModelDownloadService::putEntry(const LocalModelEntry &entry)
{
    if (LocalModelEntry *existing = find(entry.info.id))
        *existing = entry;
    else
        m_entries.append(entry);
}

// Hands out a copy, so the caller may keep it while the list changes.
std::optional<LocalModelEntry> LocalModelDownloadService::entryById(const QString &id) const
{
    for (const LocalModelEntry &entry : m_entries)
        if (entry.info.id == id) return entry;
    return std::nullopt;
}

LocalModelSpec LocalModelDownloadService::effectiveSpec(const LocalModelEntry &entry)
{
    return LocalModelCatalog::byId(entry.info.id).value_or(entry.info);
}

// Whether a model is listed is judged by its current catalogue row when there is one, not by the
// record saved with the entry.
QList<LocalModelEntry> LocalModelDownloadService::readyEntries() const
{
    QList<LocalModelEntry> ready;
    for (const LocalModelEntry &entry : m_entries)
        if (entry.status == LocalModelStatus::ready && LocalModelCatalog::isListed(effectiveSpec(entry)))
            ready.append(entry);
    return ready;
}

bool LocalModelDownloadService::anyDownloading() const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [](const LocalModelEntry &e) { return e.status == LocalModelStatus::downloading; });
}

// Relies on the status and the stored path; the check against the disk happens in init().
std::optional<QString> LocalModelDownloadService::readyModelPath(const QString &id) const
{
    const std::optional<LocalModelEntry> entry = entryById(id);
    if (!entry || entry->status != LocalModelStatus::ready || !entry->localPath) return std::nullopt;
    return QFileInfo(*entry->localPath).absoluteFilePath();
}

// Takes the projector's name from the current catalogue row when there is one, and gives nothing
// unless that file is on disk.
std::optional<QString> LocalModelDownloadService::readyMmprojPath(const QString &id) const
{
    const std::optional<LocalModelEntry> entry = entryById(id);
    if (!entry || entry->status != LocalModelStatus::ready) return std::nullopt;
    return mmprojPathFor(effectiveSpec(*entry));
}

// The folder has to exist before containedPath() runs, since a missing root has no canonical path
// and every relative path would be refused.
QString LocalModelDownloadService::modelsRoot() const
{
    const QString root = AppPaths::documentsDir() + u"/local_models"_s;
    QDir().mkpath(root);
    return root;
}

// Works in two passes: first the text of the path is checked, then the steps already on disk are
// walked to see where their links lead. Empty segments are dropped, so "a//b.gguf" becomes
// root/a/b.gguf.
std::optional<QString> LocalModelDownloadService::containedPath(const QString &root, const QString &relative)
{
    // A backslash separates folders on Windows and could carry a ".." past the split on "/". A
    // null character would end the path early in system calls.
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(u'\\') || relative.contains(QChar(0)))
        return std::nullopt;
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    // Compares whole segments, so a name such as "a..b" is still accepted.
    for (const QString &part : parts)
        if (part == u".." || part == u".") return std::nullopt;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty()) return std::nullopt;
    // Every step that exists already must stay inside root once its links are followed.
    QString path = QDir(root).absolutePath();
    for (const QString &part : parts) {
        path += u'/' + part;
        const QFileInfo step(path);
        // The link test comes before exists(), because exists() follows links and would report a
        // dangling one as missing, ending the walk as if nothing were there.
        if (step.isSymLink()) {
            const QString resolved = step.canonicalFilePath(); // empty for a dangling link
            // The added slash matters: without it a link to /x/local_models2 would count as lying
            // inside /x/local_models.
            if (resolved.isEmpty() || (resolved != canonicalRoot && !resolved.startsWith(canonicalRoot + u'/')))
                return std::nullopt;
        } else if (!step.exists()) {
            // Nothing can exist below a missing step, so there are no more links to follow.
            break;
        }
    }
    // The result is absolute but not canonical; links that stay inside root remain in it as they
    // are.
    return QDir(root).absolutePath() + u'/' + parts.join(u'/');
}

// An MLX model is the slug folder itself, a GGUF model a file below it. With slug "s", the hub
// file "q4/m.gguf" gives s/q4/m.gguf, and a record without a file name gives s/s.gguf.
std::optional<QString> LocalModelDownloadService::targetPathFor(const LocalModelSpec &modelInfo) const
{
    const QString slug = modelInfo.diskSlug();
    if (modelInfo.engine == LocalEngine::mlx) return containedPath(modelsRoot(), slug);
    const QString file = modelInfo.hfFile && !modelInfo.hfFile->isEmpty() ? *modelInfo.hfFile : slug + u".gguf"_s;
    return containedPath(modelsRoot(), slug + u'/' + file);
}

// An empty result can mean that the model has no projector, that its path was refused, or that the
// file is not there yet; ensureMmproj() tells these cases apart.
std::optional<QString> LocalModelDownloadService::mmprojPathFor(const LocalModelSpec &modelInfo) const
{
    if (!modelInfo.mmprojHfFile || modelInfo.mmprojHfFile->isEmpty()) return std::nullopt;
    const std::optional<QString> path =
        containedPath(modelsRoot(), modelInfo.diskSlug() + u'/' + *modelInfo.mmprojHfFile);
    if (!path || !QFileInfo(*path).isFile()) return std::nullopt;
    return path;
}

QString LocalModelDownloadService::_hfResolveUrl(const QString &repo, const QString &filePath)
{
    return HuggingFaceHubService::hubBaseUrl() + u'/' + repo + u"/resolve/main/"_s + filePath + u"?download=true"_s;
}

// Error number 28 is "no space left on device" on Linux and macOS. That form is matched exactly,
// the wording in any letter case; other texts pass through unchanged.
QString LocalModelDownloadService::_friendlyDownloadError(const QString &text)
{
    if (text.contains(u"errno = 28"_s) || text.toLower().contains(u"no space left on device"_s))
        return l10nText("modelStoreNoSpace");
    return text;
}

// Names are compared by the last path segment in lower case, so "docs/README.md" is skipped while
// "license-notes.txt" is kept. Files with none of the listed names or endings, such as
// "model.safetensors", are wanted.
bool LocalModelDownloadService::_isWantedMlxFile(const QString &path)
{
    const QString lower = path.toLower();
    static const QStringList skippedNames{u".gitattributes"_s, u"readme.md"_s, u"license"_s,  u"license.txt"_s,
                                          u"license.md"_s,     u"notice"_s,    u"notice.md"_s};
    if (skippedNames.contains(lower.section(u'/', -1))) return false;
    static const QStringList skippedEndings{u".gguf"_s, u".bin"_s,     u".pt"_s,     u".pth"_s, u".onnx"_s,
                                            u".h5"_s,   u".msgpack"_s, u".tflite"_s, u".png"_s, u".jpg"_s,
                                            u".jpeg"_s, u".gif"_s,     u".mp4"_s,    u".webp"_s};
    return std::none_of(skippedEndings.begin(), skippedEndings.end(),
                        [&](const QString &ending) { return lower.endsWith(ending); });
}

QCoro::Task<void> LocalModelDownloadService::init()
{
    if (m_initStarted) co_return;
    // Set before the first suspension, so a second call made while this one waits does not load
    // the list again.
    m_initStarted = true;
    QPointer<LocalModelDownloadService> self(this);
    // The engine's jobs must be ready first, because the loop below asks for the state of
    // interrupted ones.
    co_await ModelDownloadService::instance().init();
    if (!self) co_return;
    const QString raw = preferences().getString(QString::fromLatin1(kPreferenceKey)).value_or(QString());
    // With nothing stored the method ends here, before persist(), and leaves the preferences
    // untouched.
    if (raw.isEmpty()) co_return;
    QList<LocalModelSpec> restart;
    try {
        const nlohmann::ordered_json array = JsonInput::parse(raw.toStdString());
        if (!array.is_array()) co_return;
        for (const nlohmann::ordered_json &element : array) {
            if (!element.is_object()) continue;
            LocalModelEntry entry = entryFromStoredJson(element);
            // A ready model is kept even when its id is retired, so the user can still reach and
            // delete the files.
            if (entry.status != LocalModelStatus::ready &&
                (retiredLocalModelIds().contains(entry.info.id) || entry.info.hfRepo.startsWith(u"google/"_s)))
                continue;
            // A changed catalogue row replaces the saved record. This has to come before the disk
            // check, because targetPathFor() builds the expected path from the record.
            if (const std::optional<LocalModelSpec> row = LocalModelCatalog::byId(entry.info.id);
                row && (row->hfRepo != entry.info.hfRepo || row->hfFile != entry.info.hfFile ||
                        row->displayName != entry.info.displayName)) {
                entry.info = *row;
                entry.bytesPerSecond = 0;
            }
            // The path computed today wins over the stored one, so an entry stays ready when the
            // documents folder has moved along with its files. Next the stored path is tried, and
            // if neither exists the model counts as not downloaded.
            if (entry.status == LocalModelStatus::ready) {
                const std::optional<QString> target = targetPathFor(entry.info);
                if (target && QFileInfo::exists(*target)) {
                    entry.localPath = target;
                } else if (!(entry.localPath && QFileInfo::exists(*entry.localPath))) {
                    entry.status = LocalModelStatus::notDownloaded;
                    entry.localPath.reset();
                }
            } else if (entry.status == LocalModelStatus::downloading) {
                // A GGUF download is taken up again only if the engine holds an interrupted job
                // under the model's id, which is the job of the first part. Otherwise the entry is
                // reset. Other engines are restarted without asking.
                if (isGgufEngine(entry.info.engine)) {
                    const std::optional<ModelDownloadJob> job = ModelDownloadService::instance().job(entry.info.id);
                    if (job && job->status == ModelDownloadJobStatus::interrupted) {
                        restart.append(entry.info);
                    } else {
                        entry.status = LocalModelStatus::notDownloaded;
                        entry.progress = 0;
                        entry.bytesDownloaded = 0;
                        entry.bytesPerSecond = 0;
                    }
                } else {
                    restart.append(entry.info);
                }
            }
            putEntry(entry);
        }
    } catch (...) {
        // What was read so far stays.
    }
    // Saves the corrections made above, such as dropped ids, refreshed records and lost files.
    persist();
    // Store and record are passed as parameters because a coroutine copies those into its own
    // frame, while captures would vanish with the temporary lambda. The tasks are not awaited, so
    // one long download does not hold up the others or init().
    for (const LocalModelSpec &modelInfo : std::as_const(restart))
        [](QPointer<LocalModelDownloadService> store, LocalModelSpec modelInfo) -> QCoro::Task<void> {
            if (store) co_await store->download(modelInfo);
        }(self, modelInfo);
}

// Changes the entry in memory only; the callers notify. An id whose entry was deleted meanwhile is
// ignored.
void LocalModelDownloadService::setFailed(const QString &id, const QString &message)
{
    LocalModelEntry *entry = find(id);
    if (!entry) return;
    entry->status = LocalModelStatus::failed;
    entry->progress = 0;
    entry->bytesPerSecond = 0;
    entry->errorMessage = message;
}

// The record is taken by value since it must survive the suspensions. The call init() makes for a
// restart passes through init() again, which returns at once because its flag is already set.
QCoro::Task<void> LocalModelDownloadService::download(LocalModelSpec info)
{
    QPointer<LocalModelDownloadService> self(this);
    co_await init();
    if (!self) co_return;
    const LocalModelSpec model = LocalModelCatalog::byId(info.id).value_or(info);
    ModelDownloadService &engine = ModelDownloadService::instance();
    // The status alone does not prove that a transfer is running: an entry restored by init() says
    // downloading before anything has started. Only a transfer or job the engine knows as active
    // makes this call a no-op.
    if (const LocalModelEntry *entry = find(model.id);
        entry && entry->status == LocalModelStatus::downloading &&
        (engine.isTransferActive(model.id) || engine.isJobActive(model.id)))
        co_return;
    if (m_downloader) {
        co_await _downloadWithTestHook(model);
    } else if (model.engine == LocalEngine::mlx) {
        co_await _downloadMlxRepo(model);
    } else {
        co_await _downloadGguf(model);
    }
}

QCoro::Task<void> LocalModelDownloadService::_downloadWithTestHook(LocalModelSpec model)
{
    QPointer<LocalModelDownloadService> self(this);
    const QString id = model.id;
    // This reference is used only up to the first co_await; afterwards the entry is looked up by
    // id.
    LocalModelEntry &entry = entryFor(model);
    if (entry.status == LocalModelStatus::downloading) co_return;
    entry.status = LocalModelStatus::downloading;
    entry.progress = 0;
    entry.bytesPerSecond = 0;
    entry.errorMessage.reset();
    notify();
    // Captures a guarded pointer and the id rather than the entry, so a late report after a
    // cancel, a delete or the end of the service does nothing.
    const std::function<void(double, qint64)> report = [self, id](double progress, qint64 speed) {
        if (!self) return;
        LocalModelEntry *e = self->find(id);
        if (!e || e->status != LocalModelStatus::downloading) return;
        e->progress = progress;
        e->bytesPerSecond = speed;
        self->notify();
    };
    const QString error = co_await m_downloader(model, report);
    if (!self) co_return;
    LocalModelEntry *done = find(id);
    if (!done || done->status != LocalModelStatus::downloading) co_return; // cancelled or deleted meanwhile
    // An empty error text means success, as the Downloader type defines it.
    done->status = error.isEmpty() ? LocalModelStatus::ready : LocalModelStatus::failed;
    done->progress = error.isEmpty() ? 1.0 : 0.0;
    done->bytesPerSecond = 0;
    if (error.isEmpty()) {
        done->localPath = targetPathFor(model);
        done->completedAt = utcNowText();
        done->errorMessage.reset();
        persist();
    } else {
        done->errorMessage = error;
    }
    notify();
}

QCoro::Task<void> LocalModelDownloadService::_downloadGguf(LocalModelSpec model)
{
    QPointer<LocalModelDownloadService> self(this);
    ModelDownloadService &engine = ModelDownloadService::instance();
    const QString id = model.id;
    if (!model.hfFile || model.hfFile->isEmpty()) {
        // Makes sure an entry exists, since setFailed() does nothing for an unknown id and the
        // message would be lost.
        entryFor(model);
        setFailed(id, l10nText("modelStoreEntryMissingFile"));
        notify();
        co_return;
    }
    {
        // The inner scope ends the reference before the first co_await, after which it could
        // dangle.
        LocalModelEntry &entry = entryFor(model);
        entry.status = LocalModelStatus::downloading;
        entry.progress = 0;
        entry.bytesDownloaded = 0;
        entry.bytesTotal.reset();
        entry.bytesPerSecond = 0;
        entry.errorMessage.reset();
    }
    // An old speed sample would measure against the byte count of the previous attempt.
    m_speed.remove(id);
    notify();

    const std::optional<QString> target = targetPathFor(model);
    if (!target) {
        setFailed(id, l10nText("modelStorePathOutside"));
        notify();
        co_return;
    }
    QDir().mkpath(QFileInfo(*target).absolutePath());
    // A split model is fetched part by part into one folder; the engines open the first part.
    const QStringList parts = HuggingFaceHubService::splitPartPaths(*model.hfFile);
    const QString folder = QFileInfo(*target).absolutePath();
    try {
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Part 0 goes to the target path that readyModelPath() later hands out; the others are
            // placed beside it under their bare file names.
            const QString partTarget = i == 0 ? *target : folder + u'/' + parts[i].section(u'/', -1);
            const QString jobId = localPartJobId(id, i);
            // Parts count equally whatever their size. With two parts the share is 0.5, so the
            // second part half done gives (1 + 0.5) * 0.5 = 0.75.
            const double share = 1.0 / double(parts.size());
            const ModelDownloadService::JobProgress onProgress = [self, id, i, share](const ModelDownloadJob &job) {
                if (!self) return;
                LocalModelEntry *e = self->find(id);
                if (!e || e->status != LocalModelStatus::downloading) return;
                // Byte counts and speed describe the part now running, while progress covers the
                // parts together.
                e->bytesDownloaded = job.bytesDownloaded;
                e->bytesTotal = job.bytesTotal;
                e->bytesPerSecond = job.bytesPerSecond;
                e->progress = (double(i) + job.progress) * share;
                self->notify();
            };
            // The checksum names the model file; the parts of a split model have none of their own.
            const std::optional<QString> digest = parts.size() == 1 ? model.sha256 : std::nullopt;
            const QString url = _hfResolveUrl(model.hfRepo, parts[i]);
            const bool ok =
                co_await engine.runSingleFile(jobId, model.displayName, url, partTarget, onProgress, digest);
            if (!self) co_return;
            if (!ok) {
                // A false result covers both a cancel and a failure, and the job's status tells
                // them apart. Only a failure goes on to the handler below.
                const std::optional<ModelDownloadJob> job = engine.job(jobId);
                if (job && job->status == ModelDownloadJobStatus::cancelled)
                    co_return; // the cancel has already reset the entry
                throw ModelDownloadError(job && job->errorMessage ? *job->errorMessage
                                                                  : l10nText("voiceDownloadFailed"));
            }
        }
        if (model.mmprojHfFile && !model.mmprojHfFile->isEmpty()) {
            // ensureMmproj() reports no progress, so the entry shows this value until the
            // projector has arrived. If it throws, the handler below marks the model as failed
            // although the model file is there.
            if (LocalModelEntry *e = find(id)) e->progress = 0.92;
            notify();
            co_await ensureMmproj(model);
            if (!self) co_return;
        }
        LocalModelEntry *done = find(id);
        // Checked once more because a cancel or delete may have come during the last wait; a
        // cancelled model must not turn ready.
        if (!done || done->status != LocalModelStatus::downloading) co_return;
        done->status = LocalModelStatus::ready;
        done->localPath = *target;
        done->progress = 1.0;
        done->bytesPerSecond = 0;
        done->completedAt = utcNowText();
        persist();
        notify();
    } catch (const std::exception &error) {
        if (!self) co_return;
        // ModelDownloadError carries its text as a QString, so that is preferred to converting
        // what().
        const QString text = dynamic_cast<const ModelDownloadError *>(&error)
                                 ? static_cast<const ModelDownloadError &>(error).message()
                                 : QString::fromUtf8(error.what());
        // The partial file stays, so the next attempt resumes.
        if (LocalModelEntry *e = find(id); e && e->status == LocalModelStatus::downloading) {
            setFailed(id, _friendlyDownloadError(text));
            notify();
        }
    }
}

// An empty result means the model has no projector; a projector already on disk is returned
// without a transfer. A refused path and a failed download both throw the same message, which
// names the file.
QCoro::Task<std::optional<QString>> LocalModelDownloadService::ensureMmproj(LocalModelSpec modelInfo)
{
    if (!modelInfo.mmprojHfFile || modelInfo.mmprojHfFile->isEmpty()) co_return std::nullopt;
    if (std::optional<QString> existing = mmprojPathFor(modelInfo)) co_return existing;
    const std::optional<QString> path =
        containedPath(modelsRoot(), modelInfo.diskSlug() + u'/' + *modelInfo.mmprojHfFile);
    const QString failure = l10nText("modelStoreProjectorDownloadFailed", {{u"file"_s, *modelInfo.mmprojHfFile}});
    if (!path) throw ModelDownloadError(failure);
    QDir().mkpath(QFileInfo(*path).absolutePath());
    // A job id of its own keeps the projector's transfer apart from that of the model file.
    const QString jobId = modelInfo.id + u"__mmproj"_s;
    const QString name = modelInfo.displayName + u" (vision projector)"_s;
    const QString url = _hfResolveUrl(modelInfo.hfRepo, *modelInfo.mmprojHfFile);
    const QString destination = *path;
    const bool ok = co_await ModelDownloadService::instance().runSingleFile(jobId, name, url, destination);
    // The file is checked as well as the result, so a returned path leads to a file that was there
    // at that moment.
    if (!ok || !QFileInfo(*path).isFile()) throw ModelDownloadError(failure);
    co_return path;
}

QCoro::Task<void> LocalModelDownloadService::cancel(QString id)
{
    // A split model downloads part after part: whichever part runs now stops.
    qsizetype partCount = 1;
    if (const LocalModelEntry *entry = find(id); entry && entry->info.hfFile)
        partCount = HuggingFaceHubService::splitPartPaths(*entry->info.hfFile).size();
    // Goes through every part's job id, because from here it is not known which part is running.
    for (qsizetype i = 0; i < partCount; ++i)
        co_await ModelDownloadService::instance().cancel(localPartJobId(id, i));
    // Searched again after the waits above, during which the entry may have been deleted.
    if (LocalModelEntry *entry = find(id)) {
        // Read before the status is overwritten: cancelling a model that was already ready must
        // not remove its finished files, only partial ones.
        const bool wasReady = entry->status == LocalModelStatus::ready;
        entry->status = LocalModelStatus::notDownloaded;
        entry->progress = 0;
        entry->bytesPerSecond = 0;
        entry->errorMessage.reset();
        m_speed.remove(id);
        if (const std::optional<QString> target = targetPathFor(entry->info);
            target && isGgufEngine(entry->info.engine)) {
            // Every part goes: the ones still coming and, for a model that never
            // became ready, the ones that had already arrived.
            for (const QString &part : localModelFiles(*target, entry->info)) {
                if (!wasReady) QFile::remove(part);
                // The partial file and its validator go together, so the next download starts from
                // the beginning instead of resuming.
                QFile::remove(part + u".part"_s);
                QFile::remove(ModelDownloadService::validatorPathFor(part + u".part"_s));
            }
        }
        notify();
    }
}

QCoro::Task<void> LocalModelDownloadService::deleteModel(QString id)
{
    LocalModelEntry *entry = find(id);
    if (!entry) co_return;
    if (entry->localPath) {
        // Only what lies inside the models folder is removed, whatever the stored path says.
        const QString root = QFileInfo(modelsRoot()).canonicalFilePath();
        // For an MLX model the list holds its folder; for a split GGUF model it holds each part,
        // and each one passes the check below separately.
        for (const QString &path : localModelFiles(*entry->localPath, entry->info)) {
            const QFileInfo info(path);
            const QString canonical = info.canonicalFilePath();
            // An empty canonical path means the file is missing. The slash after root also rules
            // out the models folder itself, which would otherwise be removed with everything in
            // it. Links are left in place.
            if (canonical.isEmpty() || !canonical.startsWith(root + u'/') || info.isSymLink()) continue;
            if (info.isDir())
                QDir(canonical).removeRecursively();
            else
                QFile::remove(canonical);
        }
    }
    // The entry goes even when files were skipped above. The pointer found at the start is no
    // longer valid from here on.
    m_entries.removeIf([&](const LocalModelEntry &e) { return e.info.id == id; });
    persist();
    notify();
}

// Smooths the speed over samples taken at least 400 ms apart. The first call for a model only
// records the starting point and leaves the speed as it is.
void LocalModelDownloadService::_touchSpeed(LocalModelEntry &entry)
{
    auto it = m_speed.find(entry.info.id);
    if (it == m_speed.end()) {
        SpeedSample sample;
        sample.clock.start();
        sample.bytes = entry.bytesDownloaded;
        m_speed.insert(entry.info.id, sample);
        return;
    }
    const qint64 elapsed = it->clock.elapsed();
    // Shorter spans are left to add up, as the sample is not moved; this also keeps the division
    // below away from zero.
    if (elapsed < 400) return;
    const qint64 diff = entry.bytesDownloaded - it->bytes;
    if (diff > 0) {
        // 1,000,000 bytes in 500 ms give 2,000,000 bytes per second. With an earlier speed of
        // 1,000,000 the result is 0.7 * 1,000,000 + 0.3 * 2,000,000 = 1,300,000; an earlier speed
        // of 0 takes the new value directly.
        const qint64 instant = qint64(std::llround(double(diff) * 1000.0 / double(elapsed)));
        entry.bytesPerSecond = entry.bytesPerSecond != 0
                                   ? qint64(std::llround(double(entry.bytesPerSecond) * 0.7 + double(instant) * 0.3))
                                   : instant;
    }
    // The sample moves on even when no bytes arrived, in which case the old speed stays. If the
    // byte count has dropped, measuring begins again from the lower value.
    it->clock.restart();
    it->bytes = entry.bytesDownloaded;
}
