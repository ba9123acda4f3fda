/*
 * Runs file downloads from request to finished file and keeps their records in a table stored as a
 * JSON array in the preferences. runSingleFile and runArchive build a job and hand it to _runJob,
 * which awaits the transfer loop, checks the digest, moves the partial file into place and unpacks
 * archives. downloadUrlToPartial uses the same loop but leaves the table alone. Maps keyed by job
 * id tie it together: cancel() changes them and the waiting coroutine notices when it next wakes.
 * The service can be destroyed during a wait, which is what the QPointer copies named self are
 * for.
 */
#include "services/downloads/ModelDownloadService.h"

#include "l10n/L10nText.h"
#include "services/downloads/ArchiveExtractor.h"
#include "services/downloads/ModelDownloadTransfer.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"
#include "utils/Timestamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace
{

// Reads at most 4096 bytes and trims them; a file that cannot be opened gives an empty string.
QString readDownloadValidator(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// The sentence for a transfer that ended without its file.
QString modelTransferFailureText(const ModelDownloadTransferState &state, const QString &sourceUrl,
                                 const QString &partialPath)
{
    switch (state.failure) {
    // The transfer loop asks for a text only when failure is not none, so this case just falls to
    // the empty text at the end.
    case ModelDownloadFailure::none:
        break;
    case ModelDownloadFailure::closed:
        return QString::fromLatin1(ModelDownloadService::kCancelledMessage);
    case ModelDownloadFailure::tooManyRedirects:
        return l10nText("modelDownloadTooManyRedirects");
    case ModelDownloadFailure::redirectRefused:
        return l10nText("modelDownloadRedirectRefused", {{u"url"_s, state.detail}});
    case ModelDownloadFailure::insecureRedirect:
        return l10nText("modelDownloadInsecureRedirect");
    case ModelDownloadFailure::httpStatus:
        return l10nText("modelDownloadHttpStatus", {{u"status"_s, state.detail}, {u"url"_s, sourceUrl}});
    case ModelDownloadFailure::writeFailed:
        return l10nText("modelDownloadWriteFailed", {{u"path"_s, partialPath}, {u"error"_s, state.detail}});
    case ModelDownloadFailure::timedOut:
        return l10nText("connectionTimedOut");
    case ModelDownloadFailure::network:
        return state.detail;
    case ModelDownloadFailure::incomplete:
        return l10nText("modelDownloadIncomplete");
    case ModelDownloadFailure::unsupportedUrl:
        return l10nText("modelDownloadUnsupportedUrl", {{u"url"_s, state.detail}});
    }
    return {};
}

// ModelDownloadError carries its text as a QString, which is used directly. Other exceptions, such
// as the std::runtime_error from unpacking, have only the bytes of what(), read here as UTF-8.
QString downloadFailureText(const std::exception &error)
{
    if (const auto *download = dynamic_cast<const ModelDownloadError *>(&error)) return download->message();
    return QString::fromUtf8(error.what());
}

} // namespace

ModelDownloadService::ModelDownloadService(QObject *parent) : QObject(parent) {}

ModelDownloadService &ModelDownloadService::instance()
{
    static ModelDownloadService service;
    return service;
}

Preferences &ModelDownloadService::preferences() const
{
    // A store set by resetForTesting() takes precedence over the shared one.
    return m_preferences ? *m_preferences : Preferences::instance();
}

void ModelDownloadService::resetForTesting(Preferences *preferences)
{
    for (const auto &client : std::as_const(m_clients))
        client->close();
    m_preferences = preferences;
    m_order.clear();
    m_jobs.clear();
    m_clients.clear();
    m_speed.clear();
    // m_nextRun is left counting, so a coroutine still unwinding from before the reset cannot
    // match a run number given out after it.
    m_running.clear();
    m_cancelRequests.clear();
    m_loaded = false;
}

QCoro::Task<void> ModelDownloadService::init()
{
    if (m_loaded) co_return;
    // Set before the read, so the stored table is loaded at most once until resetForTesting()
    // clears the flag. _runJob() awaits init() each time, and later calls return at once.
    m_loaded = true;
    const QString raw = preferences().getString(QString::fromLatin1(kPreferenceKey)).value_or(QString());
    if (raw.isEmpty()) co_return;
    try {
        const nlohmann::ordered_json array = JsonInput::parse(raw.toStdString());
        if (!array.is_array()) co_return;
        for (const nlohmann::ordered_json &element : array) {
            if (!element.is_object()) continue;
            auto job = std::make_shared<ModelDownloadJob>(ModelDownloadJob::fromJson(element));
            // A transfer does not outlive its process, so a job stored as queued, downloading or
            // extracting cannot be running now. It becomes interrupted, and an error text it
            // already has is kept.
            if (job->isActive()) {
                job->status = ModelDownloadJobStatus::interrupted;
                if (!job->errorMessage) job->errorMessage = l10nText("modelDownloadInterrupted");
            }
            putJob(job);
        }
    } catch (...) {
        co_return;
    }
    // Writes the changed statuses back, so the store agrees with the table.
    persist();
    notify();
}

// Putting a known id again replaces its record but keeps its place: with the order a, b, a new job
// a still comes first. m_order and m_jobs must hold the same ids, because persist() and jobs()
// dereference the looked-up record without a null check.
void ModelDownloadService::putJob(const std::shared_ptr<ModelDownloadJob> &job)
{
    if (!m_jobs.contains(job->id)) m_order.append(job->id);
    m_jobs.insert(job->id, job);
}

// Rewrites the whole table in m_order. It is called after loading, at the start and end of a run
// and on cancel, but not for each chunk, so the stored progress lags behind the live one.
void ModelDownloadService::persist()
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString &id : std::as_const(m_order))
        array.push_back(m_jobs.value(id)->toJson());
    try {
        preferences().setString(QString::fromLatin1(kPreferenceKey), QString::fromStdString(array.dump()));
    } catch (...) {
        // The table in memory stays; the next persist tries again.
    }
}

bool ModelDownloadService::isJobActive(const QString &id) const
{
    // An unknown id gives a null pointer here, which counts as not active.
    const auto job = m_jobs.value(id);
    return job && job->isActive();
}

std::optional<ModelDownloadJob> ModelDownloadService::job(const QString &id) const
{
    const auto job = m_jobs.value(id);
    if (!job) return std::nullopt;
    // Hands out a copy, so the caller does not see later changes to the live record.
    return *job;
}

// Goes by the order in which ids first entered the table, not by when their runs started.
std::optional<ModelDownloadJob> ModelDownloadService::firstActiveJob() const
{
    for (const QString &id : m_order)
        if (const auto job = m_jobs.value(id); job && job->isActive()) return *job;
    return std::nullopt;
}

QList<ModelDownloadJob> ModelDownloadService::jobs() const
{
    QList<ModelDownloadJob> list;
    for (const QString &id : m_order)
        list.append(*m_jobs.value(id));
    return list;
}

QCoro::Task<bool> ModelDownloadService::runSingleFile(QString id, QString displayName, QString sourceUrl,
                                                      QString destPath, JobProgress onProgress,
                                                      std::optional<QString> expectedSha256)
{
    auto job = std::make_shared<ModelDownloadJob>();
    job->id = id;
    job->displayName = displayName;
    job->kind = ModelDownloadJobKind::singleFile;
    job->sourceUrl = sourceUrl;
    job->destPath = destPath;
    // Empty functions make _runJob() skip these steps, as it tests both before calling them. The
    // weight of 1.0 below lets the download fill the whole progress range.
    const std::function<QCoro::Task<bool>()> noCheck;
    const std::function<QCoro::Task<void>()> noStep;
    const bool ok = co_await _runJob(job, 1.0, onProgress, expectedSha256, noCheck, noStep);
    co_return ok;
}

QCoro::Task<bool> ModelDownloadService::runArchive(QString archivePath, QString displayName,
                                                   std::optional<QString> extractDir, QString id,
                                                   JobProgress onProgress, QString sourceUrl,
                                                   std::function<QCoro::Task<bool>()> validateReady,
                                                   std::function<QCoro::Task<void>()> postExtract,
                                                   std::optional<QString> expectedSha256)
{
    auto job = std::make_shared<ModelDownloadJob>();
    job->id = id;
    job->displayName = displayName;
    job->kind = ModelDownloadJobKind::archive;
    job->sourceUrl = sourceUrl;
    job->destPath = archivePath;
    job->extractDir = extractDir;
    // The download takes progress from 0 to 0.85 and unpacking the rest, so half of the bytes
    // shows as 0.425.
    const bool ok = co_await _runJob(job, 0.85, onProgress, expectedSha256, validateReady, postExtract);
    co_return ok;
}

// Cleans up only while the given run still owns the id. If run 5 was cancelled and run 6 has
// started, run 5 finds 6 here and leaves the newer client and speed sample alone. An id without an
// entry gives 0, which matches no run because numbering starts at 1.
void ModelDownloadService::forgetTransfer(const QString &id, quint64 run)
{
    if (m_running.value(id) != run) return;
    m_running.remove(id);
    if (const auto client = m_clients.take(id)) client->close();
    m_speed.remove(id);
}

// Takes one job to its final status. Exceptions derived from std::exception inside the main try
// block do not reach the caller: they end up in the job's status and errorMessage, and the result
// is false.
QCoro::Task<bool> ModelDownloadService::_runJob(std::shared_ptr<ModelDownloadJob> job, double weight,
                                                JobProgress onProgress, std::optional<QString> expectedSha256,
                                                std::function<QCoro::Task<bool>()> validateReady,
                                                std::function<QCoro::Task<void>()> postExtract)
{
    QPointer<ModelDownloadService> self(this);
    co_await init();
    const QString id = job->id;
    // One run per id: a second call for a busy id returns false and leaves the record of the
    // running job untouched.
    if (m_running.contains(id)) co_return false;
    // A request left over from an earlier cancel would otherwise end this run at its first pulse.
    m_cancelRequests.remove(id);
    const QString partial = job->partialPath();
    const QFileInfo partialInfo(partial);
    const bool resumable = partialInfo.exists() && partialInfo.size() > 0;
    job->status = ModelDownloadJobStatus::downloading;
    if (!resumable) {
        job->progress = 0;
        job->bytesDownloaded = 0;
        job->bytesTotal.reset();
    }
    job->bytesPerSecond = 0;
    job->errorMessage.reset();
    job->completedAt.reset();
    putJob(job);
    m_speed.remove(id);
    persist();
    notify();
    if (onProgress) onProgress(*job);
    const quint64 run = ++m_nextRun;
    m_running.insert(id, run);

    const std::function<void()> report = [this, job, onProgress] {
        notify();
        if (onProgress) onProgress(*job);
    };
    bool ok = false;
    QString failure;
    try {
        // mkpath() also succeeds when the folder is already there.
        const QString destDir = QFileInfo(job->destPath).absolutePath();
        if (!QDir().mkpath(destDir))
            throw ModelDownloadError(l10nText("modelDownloadFolderFailed", {{u"path"_s, destDir}}));
        const bool isArchive = job->kind == ModelDownloadJobKind::archive;
        // An archive at destPath with no partial file beside it goes straight to unpacking. This
        // is the state after a failed unpack, which leaves the archive in place, so the next run
        // need not fetch it again. With a partial file present the download continues.
        const bool download = !isArchive || !(QFile::exists(job->destPath) && !QFile::exists(partial));
        if (download) {
            if (QFileInfo partialNow(partial); partialNow.exists() && partialNow.size() == 0) QFile::remove(partial);
            co_await _downloadUrlToFile(job, job->sourceUrl, partial, weight, report);
            if (expectedSha256 && !expectedSha256->trimmed().isEmpty()) {
                const QString digest = co_await sha256OfFile(partial);
                if (!self) co_return false;
                // While the digest is computed no transfer pulse can report a cancel, so it is
                // looked for here, before the mismatch branch or the move.
                if (m_cancelRequests.contains(id)) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
                // sha256OfFile() gives lower-case hex, so an expected value like " AB12 " is
                // brought to "ab12" first. An unreadable file gives an empty digest, which never
                // equals the non-blank expected value and so counts as a mismatch.
                if (digest != expectedSha256->trimmed().toLower()) {
                    // Damaged or different bytes: never resume from them.
                    QFile::remove(partial);
                    QFile::remove(validatorPathFor(partial));
                    throw ModelDownloadError(l10nText("modelDownloadChecksumMismatch"));
                }
            }
            // QFile::rename() does not overwrite, so an older file at the destination has to go
            // first.
            if (QFile::exists(job->destPath)) QFile::remove(job->destPath);
            if (!QFile::rename(partial, job->destPath))
                throw ModelDownloadError(l10nText("modelDownloadMoveFailed", {{u"path"_s, job->destPath}}));
            // The validator describes the bytes of the partial file, which no longer exists under
            // that name. Left behind, it could be paired with a later partial file at the same
            // path.
            QFile::remove(validatorPathFor(partial));
        }
        if (isArchive) {
            job->status = ModelDownloadJobStatus::extracting;
            job->progress = weight;
            report();
            // With the weight of 0.85 this is 0.15, so an archive unpacked halfway shows 0.85 +
            // 0.5 * 0.15 = 0.925.
            const double extractWeight = std::clamp(1.0 - weight, 0.05, 1.0);
            const QString target = job->extractDir.value_or(QFileInfo(job->destPath).absolutePath());
            // The callback checks self first because report() uses the service through this.
            const std::function<void(double)> onExtract = [self, job, weight, extractWeight, report](double f) {
                if (!self) return;
                job->progress = weight + f * extractWeight;
                report();
            };
            co_await extractTarBz2Archive(job->destPath, onExtract, target);
            if (!self) co_return false;
            // A failed unpack throws past this line, so the archive is deleted only once its
            // contents are in place.
            if (QFile::exists(job->destPath)) QFile::remove(job->destPath);
            // Runs before validateReady, so the check sees the files as this step leaves them.
            if (postExtract) co_await postExtract();
            if (validateReady) {
                const bool valid = co_await validateReady();
                if (!valid) throw ModelDownloadError(l10nText("modelDownloadFilesMissing"));
            }
        }
        if (!self) co_return false;
        job->status = ModelDownloadJobStatus::ready;
        job->progress = 1.0;
        job->completedAt = Timestamp::now().toUtc().toIso8601();
        ok = true;
    } catch (const std::exception &error) {
        // A catch block cannot contain co_await and is left quickly here: only the text is kept,
        // and the final status is decided below.
        failure = downloadFailureText(error);
    }
    // Also covers the catch path, since an exception can arrive after the service is gone and the
    // steps below use its members.
    if (!self) co_return false;
    if (!ok) {
        // The cancel decides: a failure text that merely mentions "cancelled" is a failure.
        if (job->status == ModelDownloadJobStatus::cancelled || m_cancelRequests.contains(id)) {
            job->status = ModelDownloadJobStatus::cancelled;
        } else {
            job->status = ModelDownloadJobStatus::failed;
            // Only the shown progress goes back to zero. Unless the checksum branch deleted it, a
            // partial file stays and the next run continues from its size.
            job->progress = 0;
            job->errorMessage = failure;
        }
    }
    // Comes before notify(), so a listener that asks isTransferActive() in response no longer sees
    // this run.
    forgetTransfer(id, run);
    persist();
    notify();
    if (onProgress) onProgress(*job);
    co_return ok;
}

QCoro::Task<void> ModelDownloadService::downloadUrlToPartial(QString displayName, QString id, BytesProgress onProgress,
                                                             QString partialPath, QString sourceUrl)
{
    // Unlike _runJob(), this does not clear an earlier request. A cancel that lands between two
    // calls with the same id therefore stops the second one too, until resetCancelRequest() is
    // called.
    if (m_cancelRequests.contains(id)) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
    QPointer<ModelDownloadService> self(this);
    const quint64 run = ++m_nextRun;
    m_running.insert(id, run);
    // This record never enters m_jobs, so it is neither listed nor stored; it only carries the id
    // and counters for the transfer loop.
    auto job = std::make_shared<ModelDownloadJob>();
    job->id = id;
    job->displayName = displayName;
    job->status = ModelDownloadJobStatus::downloading;
    job->sourceUrl = sourceUrl;
    // Drops the five characters of ".part", so "model.bin.part" becomes "model.bin" and
    // partialPath() leads back to the file being written.
    job->destPath = partialPath.endsWith(u".part"_s) ? partialPath.chopped(5) : partialPath;
    std::optional<QString> failure;
    try {
        const std::function<void()> afterChunk = [this, id, job, onProgress] {
            if (m_cancelRequests.contains(id)) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
            if (onProgress) onProgress(job->bytesDownloaded, job->bytesTotal, job->bytesPerSecond);
        };
        co_await _downloadUrlToFile(job, sourceUrl, partialPath, 1.0, afterChunk);
    } catch (const std::exception &error) {
        failure = downloadFailureText(error);
    }
    // _downloadUrlToFile() returns normally when the service is gone, so without this throw the
    // caller would take an unfinished file for a complete one.
    if (!self) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
    // Needed after success and failure alike, which is why the failure is held as text until the
    // clean-up is done.
    forgetTransfer(id, run);
    if (failure) {
        // A pending cancel wins over whatever text the transfer ended with.
        if (m_cancelRequests.contains(id)) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
        throw ModelDownloadError(*failure);
    }
}

QCoro::Task<void> ModelDownloadService::_downloadUrlToFile(std::shared_ptr<ModelDownloadJob> job, QString sourceUrl,
                                                           QString partialPath, double weight,
                                                           std::function<void()> afterChunk)
{
    QPointer<ModelDownloadService> self(this);
    const QString id = job->id;
    auto client = std::make_shared<ModelDownloadTransfer>();
    // Registered so that cancel() and forgetTransfer() can close it. The local shared pointer
    // keeps the transfer alive for the loop below even after they take it out of the map.
    m_clients.insert(id, client);
    // Both signs are needed. A new run of the same id clears the request, but the old run still
    // finds cancelled on its own job object; a job from downloadUrlToPartial() is not in the
    // table, so there only the request shows the cancel.
    const auto cancelled = [this, id, job] {
        return m_cancelRequests.contains(id) || job->status == ModelDownloadJobStatus::cancelled;
    };

    const QFileInfo partialInfo(partialPath);
    ModelDownloadTransfer::Request request;
    request.url = QUrl(sourceUrl);
    request.partialPath = partialPath;
    request.validatorPath = validatorPathFor(partialPath);
    // The size on disk is the resume point: a partial file of 600 bytes asks for the rest from
    // offset 600, and a missing or empty one starts at 0.
    request.offset = partialInfo.exists() && partialInfo.size() > 0 ? partialInfo.size() : 0;
    request.validator = request.offset > 0 ? readDownloadValidator(request.validatorPath) : QString();
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.maxRedirects = kMaxRedirects;
    // Starts the count at the resume point, so a pulse that brings no new bytes does not trigger
    // afterChunk.
    job->bytesDownloaded = request.offset;
    client->start(request);

    // Each pulse is handled in a fixed order: cancel first, so that it wins over a failure seen at
    // the same time, then new bytes, then the end, so that the last bytes are still reported.
    for (;;) {
        // A named awaiter: GCC 12 mishandles temporaries inside co_await.
        ModelDownloadTransfer::Pulse pulse = client->nextPulse();
        co_await pulse;
        // A normal return, not an error, so callers have to check for themselves whether the
        // service still exists.
        if (!self) co_return;
        if (cancelled()) {
            client->close();
            throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
        }
        const ModelDownloadTransferState state = client->state();
        if (state.bodyStarted) {
            job->bytesTotal = state.total;
            // Uses the offset reported by the transfer rather than the requested one. Comparing
            // with != below also catches a count that went down because the transfer began again
            // from zero.
            const qint64 downloaded = state.offset + state.received;
            if (downloaded != job->bytesDownloaded) {
                job->bytesDownloaded = downloaded;
                // An unknown or zero total leaves progress as it was and avoids dividing by zero.
                // With 800 of 1000 bytes and a weight of 0.85 the result is 0.68.
                if (job->bytesTotal && *job->bytesTotal > 0)
                    job->progress = double(job->bytesDownloaded) / double(*job->bytesTotal) * weight;
                // Before afterChunk, so the callback reads the speed that belongs to these bytes.
                _touchSpeed(*job);
                // May throw; the transfer then ends with the client.
                afterChunk();
            }
        }
        if (state.finished) {
            if (state.failure != ModelDownloadFailure::none)
                throw ModelDownloadError(modelTransferFailureText(state, sourceUrl, partialPath));
            co_return;
        }
    }
}

// Measures speed over windows of at least 400 ms. The first call for an id only starts the clock;
// after that, 2,000,000 more bytes in 500 ms give 4,000,000 bytes per second.
void ModelDownloadService::_touchSpeed(ModelDownloadJob &job)
{
    auto it = m_speed.find(job.id);
    if (it == m_speed.end()) {
        SpeedSample sample;
        sample.clock.start();
        sample.bytes = job.bytesDownloaded;
        m_speed.insert(job.id, sample);
        return;
    }
    const qint64 elapsed = it->clock.elapsed();
    if (elapsed < 400) return;
    // If the count has not grown, as after a fresh start from zero, the old speed stays, but the
    // sample is still renewed below so the next window counts from the new value.
    if (job.bytesDownloaded > it->bytes)
        job.bytesPerSecond = qint64(std::llround(double(job.bytesDownloaded - it->bytes) * 1000.0 / double(elapsed)));
    it->clock.restart();
    it->bytes = job.bytesDownloaded;
}

QCoro::Task<void> ModelDownloadService::cancel(QString id)
{
    // Recorded before the client is closed, so a loop that wakes because of the close already
    // finds the request.
    m_cancelRequests.insert(id);
    if (const auto client = m_clients.take(id)) client->close();
    // Frees the id at once, so a new run may start while the old coroutine is still unwinding.
    m_running.remove(id);
    m_speed.remove(id);
    // Only jobs in the table lose their partial file here; one started through
    // downloadUrlToPartial() alone keeps its bytes.
    if (const auto job = m_jobs.value(id)) {
        job->status = ModelDownloadJobStatus::cancelled;
        job->progress = 0;
        job->bytesPerSecond = 0;
        job->errorMessage.reset();
        QFile::remove(job->partialPath());
        QFile::remove(validatorPathFor(job->partialPath()));
        persist();
    }
    notify();
    // Nothing above waits, and this statement is what makes the function a coroutine that can
    // return a Task.
    co_return;
}

QCoro::Task<QString> ModelDownloadService::sha256OfFile(QString path)
{
    // The lambda holds its own copy of the path and touches no member of the service, so the
    // worker does not depend on the service staying alive.
    QFuture<QString> digest = QtConcurrent::run([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Reads the device to its end in pieces, so a large file is not held in memory whole; a
        // read error gives the same empty result as a failed open.
        if (!hash.addData(&file)) return QString();
        return QString::fromLatin1(hash.result().toHex());
    });
    const QString result = co_await digest;
    co_return result;
}
