/*
 * Downloads an MLX model, a folder of files and not a single one, from its Hugging Face
 * repository. _listHfRepoFiles walks the repository tree; _downloadMlxRepo keeps the wanted files,
 * adds up their sizes, fetches the missing ones one after another and marks the entry ready once
 * config and weights are there. Progress goes into the store entry, followed by notify(). Entries
 * are looked up again by id and not held across a wait, because the store can change or be
 * destroyed while the coroutine is suspended.
 */
#include "l10n/L10nText.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "services/ondevice/models/HuggingFaceHubService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"
#include "utils/Timestamp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

using namespace Qt::StringLiterals;

// Walks the tree breadth first with one request per folder, starting from the empty path for the
// top level. Listed paths count from the repository root, so a folder's path goes straight into
// the next address. One failed folder ends the whole listing, so the caller does not work from a
// partial one.
QCoro::Task<QList<LocalModelDownloadService::HfFile>>
LocalModelDownloadService::_listHfRepoFiles(ServerHttpClient *client, QString repo)
{
    QList<HfFile> files;
    QStringList queue{QString()};
    const QString base = HuggingFaceHubService::hubBaseUrl();
    int listed = 0;
    while (!queue.isEmpty()) {
        const QString folder = queue.takeFirst();
        // The top level counts too: 256 folders are listed and the 257th throws, which bounds the
        // number of requests.
        if (++listed > 256) throw ModelDownloadError(l10nText("modelDownloadTooManyFolders", {{u"repo"_s, repo}}));
        QString address = base + u"/api/models/"_s + repo + u"/tree/main"_s;
        if (!folder.isEmpty()) address += u'/' + folder;
        const QUrl url(address);
        const HttpResponse response = co_await client->fetch("GET", url, {}, {}, 20000);
        if (response.status != 200) {
            throw ModelDownloadError(
                u"HF tree lookup failed for %1/%2 (HTTP %3)."_s.arg(repo, folder).arg(response.status));
        }
        const Json::Value json = JsonInput::parse(
            std::string_view(response.body.constData(), size_t(response.body.size())), /*allowExceptions=*/false);
        if (!json.is_array())
            throw ModelDownloadError(
                l10nText("modelDownloadTreeUnexpected", {{u"repo"_s, repo}, {u"folder"_s, folder}}));
        for (const Json::Value &item : json) {
            if (!item.is_object()) continue;
            const Json::Value *path = Json::find(item, "path");
            const Json::Value *type = Json::find(item, "type");
            if (!path || !path->is_string()) continue;
            const QString kind = type && type->is_string() ? Json::toQString(*type) : QString();
            if (kind == u"directory") {
                queue.append(Json::toQString(*path));
            } else if (kind == u"file") {
                const Json::Value *size = Json::find(item, "size");
                // A file without a size stays in the list with nullopt, and _downloadMlxRepo
                // probes for its length.
                files.append({Json::toQString(*path), size ? Json::truncatedNumber(*size) : std::nullopt});
            }
        }
    }
    co_return files;
}

// Fetches the repository into the model's folder and reuses files from an earlier attempt. A
// failure inside the try block ends up in the entry's status and does not reach the caller as an
// exception.
QCoro::Task<void> LocalModelDownloadService::_downloadMlxRepo(LocalModelSpec model)
{
    QPointer<LocalModelDownloadService> self(this);
    ModelDownloadService &engine = ModelDownloadService::instance();
    const QString id = model.id;
    entryFor(model);
    // Clears a cancel left over from an earlier run; otherwise the catch block would take a
    // failure of this run for a cancel.
    engine.resetCancelRequest(id);
    if (LocalModelEntry *entry = find(id)) {
        entry->status = LocalModelStatus::downloading;
        entry->progress = 0;
        entry->bytesDownloaded = 0;
        entry->bytesTotal.reset();
        entry->bytesPerSecond = 0;
        entry->errorMessage.reset();
    }
    m_speed.remove(id);
    notify();
    auto client = std::make_shared<ServerHttpClient>(ModelDownloadService::kConnectTimeoutMs);
    try {
        const std::optional<QString> target = targetPathFor(model);
        if (!target) throw ModelDownloadError(l10nText("modelStoreFolderOutside"));
        QDir().mkpath(*target);
        const QList<HfFile> listed = co_await _listHfRepoFiles(client.get(), model.hfRepo);
        if (!self) co_return;
        if (listed.isEmpty()) throw ModelDownloadError(l10nText("modelDownloadNoFiles", {{u"repo"_s, model.hfRepo}}));
        QList<std::pair<HfFile, QString>> wanted; // file and its local path
        for (const HfFile &file : listed) {
            if (!_isWantedMlxFile(file.path)) continue;
            const std::optional<QString> local = containedPath(*target, file.path);
            // One wanted file that would land outside the folder stops the download before any
            // file is fetched.
            if (!local) throw ModelDownloadError(l10nText("modelStoreFileOutside", {{u"path"_s, file.path}}));
            wanted.append({file, *local});
        }
        if (wanted.isEmpty())
            throw ModelDownloadError(l10nText("modelDownloadNoMlxFiles", {{u"repo"_s, model.hfRepo}}));

        qint64 done = 0;
        qint64 total = 0;
        // Files already on disk count as done from the start. With files of 600 and 400 bytes and
        // the first one present, done is 600, total is 1000 and progress starts at 0.6.
        for (const auto &[file, local] : std::as_const(wanted)) {
            if (QFileInfo(local).isFile()) done += QFileInfo(local).size();
            if (file.size && *file.size > 0) {
                total += *file.size;
            } else {
                const QUrl probeUrl(_hfResolveUrl(model.hfRepo, file.path));
                const std::optional<qint64> probed =
                    co_await HuggingFaceHubService::probeContentLength(client.get(), probeUrl);
                if (!self) co_return;
                // An unknown size adds nothing, so total can be too low; the clamps keep progress
                // between 0 and 1 all the same.
                total += probed.value_or(0);
            }
        }
        if (LocalModelEntry *entry = find(id); entry && total > 0) {
            entry->bytesTotal = total;
            entry->bytesDownloaded = std::clamp<qint64>(done, 0, total);
            entry->progress = double(entry->bytesDownloaded) / double(total);
        }
        notify();

        for (const auto &[file, local] : std::as_const(wanted)) {
            QDir().mkpath(QFileInfo(local).absolutePath());
            // A file gets its final name only by the rename below, after its transfer has ended,
            // so a non-empty one is taken as finished.
            if (QFileInfo(local).isFile() && QFileInfo(local).size() > 0) continue;
            const std::optional<qint64> fileTotal = file.size;
            // Fixed for the callback, because done moves on after each file. With 600 done before,
            // a count of 100 gives 700 of 1000 and progress 0.7.
            const qint64 doneBefore = done;
            const ModelDownloadService::BytesProgress onProgress =
                [self, id, doneBefore, fileTotal](qint64 count, std::optional<qint64> reported, qint64 speed) {
                    if (!self) return;
                    LocalModelEntry *e = self->find(id);
                    if (!e) return;
                    // The listed size goes before the one the transfer reports, and the count is
                    // capped at it so that one file cannot add more than its share.
                    const std::optional<qint64> known = fileTotal && *fileTotal > 0 ? fileTotal : reported;
                    const qint64 counted = known ? std::min(count, *known) : count;
                    e->bytesDownloaded = doneBefore + counted;
                    // A speed of 0 leaves the last measured value standing.
                    if (speed > 0) e->bytesPerSecond = speed;
                    if (e->bytesTotal && *e->bytesTotal > 0)
                        e->progress = std::clamp(double(e->bytesDownloaded) / double(*e->bytesTotal), 0.0, 1.0);
                    self->_touchSpeed(*e);
                    self->notify();
                };
            const QString partial = local + u".part"_s;
            const QString url = _hfResolveUrl(model.hfRepo, file.path);
            co_await engine.downloadUrlToPartial(model.displayName, id, onProgress, partial, url);
            if (!self) co_return;
            // QFile::rename does not replace an existing file, and an empty one can be here, since
            // only non-empty files are skipped above.
            if (QFile::exists(local)) QFile::remove(local);
            if (!QFile::rename(local + u".part"_s, local))
                throw ModelDownloadError(l10nText("modelDownloadMoveFailed", {{u"path"_s, local}}));
            // The validator file belongs to the partial file, which has just been renamed away.
            QFile::remove(ModelDownloadService::validatorPathFor(local + u".part"_s));
            // The size on disk, not the callback's count, becomes the base for the next file.
            done += QFileInfo(local).size();
            if (LocalModelEntry *e = find(id)) {
                e->bytesDownloaded = done;
                if (e->bytesTotal && *e->bytesTotal > 0)
                    e->progress = std::clamp(double(done) / double(*e->bytesTotal), 0.0, 1.0);
            }
            notify();
        }
        client->close();

        // Partial files end in ".part", so they do not pass for weights. The weights may lie at
        // any depth, but config.json must be in the top folder.
        bool hasWeights = false;
        QDirIterator it(*target, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext() && !hasWeights)
            hasWeights = it.next().toLower().endsWith(u".safetensors"_s);
        if (!QFileInfo(*target + u"/config.json"_s).isFile() || !hasWeights)
            throw ModelDownloadError(l10nText("modelDownloadMlxIncomplete"));

        LocalModelEntry *entry = find(id);
        if (!entry) co_return;
        entry->status = LocalModelStatus::ready;
        entry->localPath = *target;
        entry->progress = 1.0;
        entry->bytesPerSecond = 0;
        entry->completedAt = Timestamp::now().toUtc().toIso8601();
        persist();
        notify();
    } catch (const std::exception &error) {
        // The client belongs to this coroutine and can be closed even if the service is gone;
        // members may be used only after the check of self.
        client->close();
        if (!self) co_return;
        LocalModelEntry *entry = find(id);
        if (!entry) co_return;
        // Finished and partial files stay in the model folder for the next attempt.
        if (engine.isCancelRequested(id)) {
            entry->status = LocalModelStatus::notDownloaded;
            entry->progress = 0;
            entry->errorMessage.reset();
        } else {
            // ModelDownloadError carries its text as a QString; other exceptions offer only
            // what(), which is read as UTF-8.
            const auto *download = dynamic_cast<const ModelDownloadError *>(&error);
            setFailed(id, _friendlyDownloadError(download ? download->message() : QString::fromUtf8(error.what())));
        }
        notify();
    }
}
