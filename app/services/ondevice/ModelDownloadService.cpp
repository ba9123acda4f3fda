/*
 * Fetches model files over HTTP into a partial file, moves them into place and unpacks archives.
 * runSingleFile and runArchive build a job for _runJob, which gets the bytes through
 * _downloadUrlToFile; downloadUrlToPartial shares that transfer but works outside the job table
 * and reports failure by throwing. The table (m_jobs, with m_order for its order) is saved as JSON
 * in the preferences and read back by init. cancel records the id and closes the transfer's
 * client, and the suspended coroutine finds the request once it resumes. Run numbers keep a stale
 * run from clearing the state of a newer one.
 */
#include "services/ondevice/ModelDownloadService.h"

#include "services/speech/ArchiveExtractor.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"
#include "utils/Timestamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <coroutine>

#include <qcoro/qcorofuture.h>

#include <cmath>

using namespace Qt::StringLiterals;

// The HTTP client of one running transfer; closing it aborts the open request.
class ModelDownloadTransfer
{
public:
    ModelDownloadTransfer() : m_nam(std::make_unique<QNetworkAccessManager>()) {}
    ~ModelDownloadTransfer() { close(); }

    // Starts one request and makes it the one close() aborts. It is called again for every
    // redirect hop, so each hop gets its own connect timeout and a fresh timedOut flag.
    QNetworkReply *get(const QNetworkRequest &request)
    {
        m_timedOut = false;
        QNetworkReply *reply = m_nam->get(request);
        m_reply = reply;
        // After close() the caller still gets a reply, already aborted, so its wait ends at once
        // instead of needing a null check.
        if (m_closed) {
            reply->abort();
            return reply;
        }
        // The timer is a child of the reply and is deleted with it, so it cannot fire for a reply
        // that is gone.
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        // The reply is the context: the connection ends with it.
        QObject::connect(timer, &QTimer::timeout, reply, [this, reply] {
            m_timedOut = true;
            reply->abort();
        });
        // The first headers stop the timer: the limit covers the wait for an answer, not the time
        // the body takes.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
        timer->start(ModelDownloadService::kConnectTimeoutMs);
        return reply;
    }
    void close()
    {
        m_closed = true;
        if (m_reply && !m_reply->isFinished()) m_reply->abort();
    }
    bool timedOut() const { return m_timedOut; }
    // The receiver for queued resumes. It must be a QObject that lives as long as the transfer,
    // which the request manager does.
    QObject *context() const { return m_nam.get(); }

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
    QPointer<QNetworkReply> m_reply;
    bool m_closed = false;
    bool m_timedOut = false;
};

namespace
{

// Resumes the awaiting transfer when the reply has bytes to read or has ended.
// Resuming is queued, so an abort inside cancel() never re-enters the caller.
struct DownloadReplyActivity {
    QPointer<QNetworkReply> reply;
    QObject *context;
    // Checked before suspending, because the signals for bytes already buffered or a reply already
    // finished have been emitted and would not wake the coroutine again. A deleted reply counts as
    // ready too.
    bool await_ready() const { return !reply || reply->bytesAvailable() > 0 || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Several of the three signals can be queued before the first one is handled, and a
        // coroutine may be resumed only once per suspension. The shared flag lets the first call
        // through and turns the others into no-ops.
        auto done = std::make_shared<bool>(false);
        // Shared because the lambda is created before the connections exist and has to see them
        // once they are filled in below.
        auto connections = std::make_shared<std::array<QMetaObject::Connection, 3>>();
        auto resume = [handle, done, connections] {
            if (*done) return;
            *done = true;
            // Disconnected before resuming, since the resumed code may await the same reply again
            // with new connections of its own.
            for (const QMetaObject::Connection &c : *connections)
                QObject::disconnect(c);
            handle.resume();
        };
        (*connections)[0] = QObject::connect(reply, &QNetworkReply::readyRead, context, resume, Qt::QueuedConnection);
        (*connections)[1] = QObject::connect(reply, &QNetworkReply::finished, context, resume, Qt::QueuedConnection);
        (*connections)[2] =
            QObject::connect(reply, &QNetworkReply::metaDataChanged, context, resume, Qt::QueuedConnection);
    }
    void await_resume() const {}
};

// A missing or unreadable file gives an empty string, and the resume request then goes out without
// If-Range.
QString readDownloadValidator(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// An empty validator removes the stored one, so a value from an earlier response is not paired
// with the new bytes. QSaveFile replaces the old file only at commit, so a half-written validator
// is not left under this name.
void writeDownloadValidator(const QString &path, const QString &validator)
{
    if (validator.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(validator.toUtf8());
        file.commit();
    }
}

// A strong ETag, else Last-Modified: what If-Range may carry.
QString downloadValidatorOf(const QNetworkReply *reply)
{
    const QString etag = QString::fromLatin1(reply->rawHeader("ETag")).trimmed();
    if (!etag.isEmpty() && !etag.startsWith(u"W/"_s)) return etag;
    return QString::fromLatin1(reply->rawHeader("Last-Modified")).trimmed();
}

std::optional<qint64> positiveNumber(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n <= 0) return std::nullopt;
    return n;
}

// A ModelDownloadError carries its text as a QString; other exceptions fall back to what(), read
// as UTF-8.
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
    return m_preferences ? *m_preferences : Preferences::instance();
}

// Closes the clients first so that open requests are aborted, then empties the table. m_nextRun is
// left alone: a run that ends after the reset holds an old number and cannot match a run started
// since.
void ModelDownloadService::resetForTesting(Preferences *preferences)
{
    for (const auto &client : std::as_const(m_clients))
        client->close();
    m_preferences = preferences;
    m_order.clear();
    m_jobs.clear();
    m_clients.clear();
    m_speed.clear();
    m_running.clear();
    m_cancelRequests.clear();
    m_loaded = false;
}

// Loads the saved table once. m_loaded is set before any work, so later calls return at once, and
// _runJob can await this at the start of each run. Unreadable JSON is not an error for the caller:
// the jobs read up to that point stay, and nothing is written back.
QCoro::Task<void> ModelDownloadService::init()
{
    if (m_loaded) co_return;
    m_loaded = true;
    const QString raw = preferences().getString(QString::fromLatin1(kPreferenceKey)).value_or(QString());
    if (raw.isEmpty()) co_return;
    try {
        const nlohmann::ordered_json array = JsonInput::parse(raw.toStdString());
        if (!array.is_array()) co_return;
        for (const nlohmann::ordered_json &element : array) {
            if (!element.is_object()) continue;
            auto job = std::make_shared<ModelDownloadJob>(ModelDownloadJob::fromJson(element));
            // No transfer survives a restart, so a job saved as active is marked interrupted. An
            // error text it already had is kept.
            if (job->isActive()) {
                job->status = ModelDownloadJobStatus::interrupted;
                if (!job->errorMessage) job->errorMessage = u"Download was interrupted. Resuming automatically…"_s;
            }
            putJob(job);
        }
    } catch (...) {
        co_return;
    }
    persist();
    notify();
}

// A new id goes to the end of m_order; a known id keeps its place and only its job object is
// replaced. This keeps m_order and m_jobs in step, which persist and jobs rely on when they
// dereference each looked-up job.
void ModelDownloadService::putJob(const std::shared_ptr<ModelDownloadJob> &job)
{
    if (!m_jobs.contains(job->id)) m_order.append(job->id);
    m_jobs.insert(job->id, job);
}

// Writes the whole table in m_order's order. It runs when a job starts, ends or is cancelled, not
// for each chunk.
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
    const auto job = m_jobs.value(id);
    return job && job->isActive();
}

// Returns a copy, so the caller holds a snapshot that does not follow the running download.
std::optional<ModelDownloadJob> ModelDownloadService::job(const QString &id) const
{
    const auto job = m_jobs.value(id);
    if (!job) return std::nullopt;
    return *job;
}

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
    const std::function<QCoro::Task<bool>()> noCheck;
    const std::function<QCoro::Task<void>()> noStep;
    // Weight 1.0 gives the whole progress bar to the download, as there is nothing to extract.
    const bool ok = co_await _runJob(job, 1.0, onProgress, expectedSha256, noCheck, noStep);
    co_return ok;
}

QCoro::Task<bool> ModelDownloadService::runArchive(QString archivePath, QString displayName,
                                                   std::optional<QString> extractDir, QString id,
                                                   JobProgress onProgress, QString sourceUrl,
                                                   std::function<QCoro::Task<bool>()> validateReady,
                                                   std::function<QCoro::Task<void>()> postExtract)
{
    auto job = std::make_shared<ModelDownloadJob>();
    job->id = id;
    job->displayName = displayName;
    job->kind = ModelDownloadJobKind::archive;
    job->sourceUrl = sourceUrl;
    job->destPath = archivePath;
    job->extractDir = extractDir;
    const std::optional<QString> noDigest;
    // The download fills the bar to 0.85 and extraction the remaining 0.15. Archives get no
    // checksum; validateReady judges the unpacked result instead.
    const bool ok = co_await _runJob(job, 0.85, onProgress, noDigest, validateReady, postExtract);
    co_return ok;
}

// Clears a run's shared state only while that run still owns the id. If run 5 was cancelled and
// run 6 has started, the late end of run 5 finds 6 here and returns, so it does not close run 6's
// client.
void ModelDownloadService::forgetTransfer(const QString &id, quint64 run)
{
    if (m_running.value(id) != run) return;
    m_running.remove(id);
    if (const auto client = m_clients.take(id)) client->close();
    m_speed.remove(id);
}

// Takes a job from start to ready, failed or cancelled, and returns true only for ready. Failures
// end up in the job's status and errorMessage rather than reaching the caller as exceptions. The
// parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<bool> ModelDownloadService::_runJob(std::shared_ptr<ModelDownloadJob> job, double weight,
                                                JobProgress onProgress, std::optional<QString> expectedSha256,
                                                std::function<QCoro::Task<bool>()> validateReady,
                                                std::function<QCoro::Task<void>()> postExtract)
{
    // The service can be destroyed while this coroutine is suspended. The guard is tested after a
    // wait, before members are touched again.
    QPointer<ModelDownloadService> self(this);
    co_await init();
    const QString id = job->id;
    // One run per id: a second call returns false and leaves the running job as it is.
    if (m_running.contains(id)) co_return false;
    // A cancel applies to the runs before it. Without this, a model cancelled once could not be
    // downloaded again.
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
        const QString destDir = QFileInfo(job->destPath).absolutePath();
        if (!QDir().mkpath(destDir)) throw ModelDownloadError(u"Could not create the folder "_s + destDir);
        const bool isArchive = job->kind == ModelDownloadJobKind::archive;
        // An archive that is in place with no partial file beside it was fully downloaded by an
        // earlier run, so only the extraction is repeated. A single file is downloaded again even
        // if the target exists.
        const bool download = !isArchive || !(QFile::exists(job->destPath) && !QFile::exists(partial));
        if (download) {
            if (QFileInfo partialNow(partial); partialNow.exists() && partialNow.size() == 0) QFile::remove(partial);
            co_await _downloadUrlToFile(job, job->sourceUrl, partial, weight, report);
            if (expectedSha256 && !expectedSha256->trimmed().isEmpty()) {
                // Hashing runs on another thread, so the service may have gone or a cancel may
                // have arrived meanwhile; both are checked before the digest is used. An
                // unreadable file gives an empty digest, which counts as a mismatch.
                const QString digest = co_await sha256OfFile(partial);
                if (!self) co_return false;
                if (m_cancelRequests.contains(id)) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
                if (digest != expectedSha256->trimmed().toLower()) {
                    // Damaged or different bytes: never resume from them.
                    QFile::remove(partial);
                    QFile::remove(validatorPathFor(partial));
                    throw ModelDownloadError(u"The downloaded file does not match its expected checksum."_s);
                }
            }
            // QFile::rename does not overwrite, so the old file has to go first. That happens only
            // now, when the new download is complete and has passed its checksum if one was given.
            if (QFile::exists(job->destPath)) QFile::remove(job->destPath);
            if (!QFile::rename(partial, job->destPath))
                throw ModelDownloadError(u"Could not move the download into place: "_s + job->destPath);
            QFile::remove(validatorPathFor(partial));
        }
        if (isArchive) {
            job->status = ModelDownloadJobStatus::extracting;
            job->progress = weight;
            report();
            const double extractWeight = std::clamp(1.0 - weight, 0.05, 1.0);
            const QString target = job->extractDir.value_or(QFileInfo(job->destPath).absolutePath());
            // Maps the extraction's own 0..1 onto the rest of the bar: with weight 0.85, f = 0.5
            // gives 0.85 + 0.5 * 0.15 = 0.925.
            const std::function<void(double)> onExtract = [self, job, weight, extractWeight, report](double f) {
                if (!self) return;
                job->progress = weight + f * extractWeight;
                report();
            };
            co_await extractTarBz2Archive(job->destPath, onExtract, target);
            if (!self) co_return false;
            // The archive is removed before validation. If files then turn out to be missing, the
            // next run finds no archive and downloads it again rather than unpacking the same one.
            if (QFile::exists(job->destPath)) QFile::remove(job->destPath);
            if (postExtract) co_await postExtract();
            if (validateReady) {
                const bool valid = co_await validateReady();
                if (!valid) throw ModelDownloadError(u"Files missing after extraction"_s);
            }
        }
        if (!self) co_return false;
        job->status = ModelDownloadJobStatus::ready;
        job->progress = 1.0;
        job->completedAt = Timestamp::now().toUtc().toIso8601();
        ok = true;
    } catch (const std::exception &error) {
        failure = downloadFailureText(error);
    }
    if (!self) co_return false;
    if (!ok) {
        // The cancel decides: a failure text that merely mentions "cancelled" is a failure.
        if (job->status == ModelDownloadJobStatus::cancelled || m_cancelRequests.contains(id)) {
            job->status = ModelDownloadJobStatus::cancelled;
        } else {
            job->status = ModelDownloadJobStatus::failed;
            job->progress = 0;
            job->errorMessage = failure;
        }
    }
    // The id is released before anyone is notified, so a listener that starts a new run for it is
    // not turned away as already running.
    forgetTransfer(id, run);
    persist();
    notify();
    if (onProgress) onProgress(*job);
    co_return ok;
}

// Fetches one file into partialPath and leaves it there; moving it is up to the caller. The job
// made here only carries the transfer's numbers and is not put in the table. Failures and cancels
// are thrown.
QCoro::Task<void> ModelDownloadService::downloadUrlToPartial(QString displayName, QString id, BytesProgress onProgress,
                                                             QString partialPath, QString sourceUrl)
{
    // Unlike _runJob this does not clear an earlier cancel. A caller fetching several files under
    // one id is therefore stopped at the next file too.
    if (m_cancelRequests.contains(id)) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
    QPointer<ModelDownloadService> self(this);
    const quint64 run = ++m_nextRun;
    m_running.insert(id, run);
    auto job = std::make_shared<ModelDownloadJob>();
    job->id = id;
    job->displayName = displayName;
    job->status = ModelDownloadJobStatus::downloading;
    job->sourceUrl = sourceUrl;
    // The suffix ".part" is five characters: "model.gguf.part" becomes "model.gguf".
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
    if (!self) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
    forgetTransfer(id, run);
    if (failure) {
        // Closing the client surfaces as a network error, so the cancel request decides which
        // message the caller sees.
        if (m_cancelRequests.contains(id)) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
        throw ModelDownloadError(*failure);
    }
}

// Sends the request, following redirects and resuming from the partial file where the server
// allows it, then appends the body. afterChunk runs after every write and may throw to stop the
// transfer. On failure the partial file usually stays, so a later call can continue from it.
QCoro::Task<void> ModelDownloadService::_downloadUrlToFile(std::shared_ptr<ModelDownloadJob> job, QString sourceUrl,
                                                           QString partialPath, double weight,
                                                           std::function<void()> afterChunk)
{
    QPointer<ModelDownloadService> self(this);
    const QString id = job->id;
    auto client = std::make_shared<ModelDownloadTransfer>();
    // Registered so that cancel can close it. The local shared pointer keeps the client alive
    // after cancel has taken it out of the map.
    m_clients.insert(id, client);
    // Both signs are needed: a new run for the same id removes the request, but the old run's job
    // object keeps its cancelled status.
    const auto cancelled = [this, id, job] {
        return m_cancelRequests.contains(id) || job->status == ModelDownloadJobStatus::cancelled;
    };

    const QFileInfo partialInfo(partialPath);
    qint64 offset = partialInfo.exists() && partialInfo.size() > 0 ? partialInfo.size() : 0;
    job->bytesDownloaded = offset;
    const QString validatorPath = validatorPathFor(partialPath);
    QString validator = offset > 0 ? readDownloadValidator(validatorPath) : QString();

    QUrl url(sourceUrl);
    int hops = 0;
    // Each reset aborts and releases the previous hop's reply. deleteLater defers the deletion
    // until control is back in the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(nullptr, [](QNetworkReply *r) {
        if (r) {
            r->abort();
            r->deleteLater();
        }
    });
    int status = 0;
    for (;;) {
        if (hops >= kMaxRedirects) throw ModelDownloadError(u"Too many redirects"_s);
        QNetworkRequest request(url);
        // Redirects are followed by hand so that each target can be checked and the range headers
        // are set again for it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (offset > 0) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
            // The server sends the rest only while the file is unchanged; otherwise the whole new file.
            if (!validator.isEmpty()) request.setRawHeader("If-Range", validator.toUtf8());
        }
        reply.reset(client->get(request));
        while (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull() && !reply->isFinished()) {
            // A named awaiter: GCC 12 mishandles temporaries inside co_await.
            DownloadReplyActivity headers{reply.get(), client->context()};
            co_await headers;
        }
        if (!self) co_return;
        if (cancelled()) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The reply finished without any HTTP status: the connection failed or the connect timer
        // aborted it.
        if (statusValue.isNull()) {
            throw ModelDownloadError(client->timedOut() ? u"Connection timed out"_s : reply->errorString());
        }
        status = statusValue.toInt();
        if (status >= 300 && status < 400) {
            const QByteArray location = reply->rawHeader("Location");
            // Without a target there is nothing to follow; the status is then reported as an HTTP
            // error below.
            if (location.isEmpty()) break;
            // Relative locations are resolved against the request that was answered.
            const QUrl next = url.resolved(QUrl::fromEncoded(location.trimmed()));
            if (!next.isValid() || (next.scheme() != u"http" && next.scheme() != u"https"))
                throw ModelDownloadError(u"Refused a redirect to "_s + next.toDisplayString());
            if (url.scheme() == u"https" && next.scheme() != u"https")
                throw ModelDownloadError(u"Refused a redirect from HTTPS to plain HTTP"_s);
            url = next;
            ++hops;
            continue;
        }
        if (status == 206) {
            // The rest of a different file, or a range that does not start where the file ends: start over.
            static const QRegularExpression rangeStart(u"^\\s*bytes\\s+(\\d+)-"_s);
            const QRegularExpressionMatch m = rangeStart.match(QString::fromLatin1(reply->rawHeader("Content-Range")));
            const QString served = downloadValidatorOf(reply.get());
            // With 1000 bytes on disk, "bytes 1000-4999/5000" continues the file, while "bytes
            // 0-4999/5000" would append its beginning to the end.
            const bool wrongStart = !m.hasMatch() || m.captured(1).toLongLong() != offset;
            const bool changed = !validator.isEmpty() && !served.isEmpty() && served != validator;
            if (wrongStart || changed) {
                QFile::remove(partialPath);
                offset = 0;
                validator.clear();
                job->bytesDownloaded = 0;
                // Starting over counts as a hop as well, so a server that keeps sending unusable
                // ranges cannot hold the loop forever.
                ++hops;
                continue;
            }
        }
        break;
    }

    if (status == 200) {
        // A 200 carries the whole file even though a range was asked for, so the old bytes are
        // dropped and the file is opened truncated below.
        if (offset > 0) {
            QFile::remove(partialPath);
            job->bytesDownloaded = 0;
            offset = 0;
        }
    } else if (status != 206) {
        throw ModelDownloadError(u"HTTP %1 for %2"_s.arg(status).arg(sourceUrl));
    }

    const std::optional<qint64> contentLength = positiveNumber(QString::fromLatin1(reply->rawHeader("Content-Length")));
    std::optional<qint64> total;
    if (status == 206) {
        const QString range = QString::fromLatin1(reply->rawHeader("Content-Range"));
        total = positiveNumber(range.section(u'/', -1));
        if (!total && contentLength) total = offset + *contentLength;
    } else {
        total = contentLength;
    }
    job->bytesTotal = total;
    // Stored before the first byte is written, so a transfer broken off at any later point can be
    // resumed with If-Range.
    writeDownloadValidator(validatorPath, downloadValidatorOf(reply.get()));

    QFile file(partialPath);
    if (!file.open(offset > 0 ? (QIODevice::WriteOnly | QIODevice::Append)
                              : (QIODevice::WriteOnly | QIODevice::Truncate)))
        throw ModelDownloadError(u"Could not write "_s + partialPath + u": "_s + file.errorString());
    qint64 received = 0;
    for (;;) {
        // Buffered bytes are drained before isFinished is looked at; a finished reply can still
        // hold the end of the file.
        if (reply->bytesAvailable() > 0) {
            if (cancelled()) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
            const QByteArray chunk = reply->read(reply->bytesAvailable());
            if (file.write(chunk) != chunk.size())
                throw ModelDownloadError(u"Could not write "_s + partialPath + u": "_s + file.errorString());
            received += chunk.size();
            job->bytesDownloaded = offset + received;
            // Half of the file at weight 0.85 gives 0.425. With an unknown total the progress
            // stays where it was and only the byte count moves.
            if (job->bytesTotal && *job->bytesTotal > 0)
                job->progress = double(job->bytesDownloaded) / double(*job->bytesTotal) * weight;
            _touchSpeed(*job);
            afterChunk();
            continue;
        }
        if (reply->isFinished()) break;
        DownloadReplyActivity more{reply.get(), client->context()};
        co_await more;
        if (!self) co_return;
    }
    // Writes are buffered, so a full disk may show up only here.
    if (!file.flush()) throw ModelDownloadError(u"Could not write "_s + partialPath + u": "_s + file.errorString());
    file.close();
    // Tested before the reply's error, because a cancel aborts the reply and would otherwise read
    // as a network failure.
    if (cancelled()) throw ModelDownloadError(QString::fromLatin1(kCancelledMessage));
    if (reply->error() != QNetworkReply::NoError)
        throw ModelDownloadError(client->timedOut() ? u"Connection timed out"_s : reply->errorString());
    // Catches a body that ended early without a network error. The bytes received stay on disk for
    // the next attempt.
    if (job->bytesTotal && job->bytesDownloaded < *job->bytesTotal)
        throw ModelDownloadError(u"The connection closed before the download was complete."_s);
}

// The first call for an id only sets the baseline. After that the speed is recomputed over windows
// of at least 400 ms: 2,000,000 more bytes in 500 ms give 4,000,000 bytes per second. Earlier
// calls leave the last value standing, which keeps the display steady.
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
    if (job.bytesDownloaded > it->bytes)
        job.bytesPerSecond = qint64(std::llround(double(job.bytesDownloaded - it->bytes) * 1000.0 / double(elapsed)));
    it->clock.restart();
    it->bytes = job.bytesDownloaded;
}

// The request is recorded before the client is closed, so the transfer finds it when it resumes.
// Dropping the id from m_running lets a new run start right away, and deleting the partial file
// and its validator makes that run begin at zero. An id without a job is still recorded, which is
// how downloadUrlToPartial is stopped.
QCoro::Task<void> ModelDownloadService::cancel(QString id)
{
    m_cancelRequests.insert(id);
    if (const auto client = m_clients.take(id)) client->close();
    m_running.remove(id);
    m_speed.remove(id);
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
    co_return;
}

QCoro::Task<QString> ModelDownloadService::sha256OfFile(QString path)
{
    // Runs on a pool thread so that hashing a large file does not block the event loop. The result
    // is lowercase hex, which is why _runJob lowercases the expected value; a file that cannot be
    // read gives an empty string.
    QFuture<QString> digest = QtConcurrent::run([path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file)) return QString();
        return QString::fromLatin1(hash.result().toHex());
    });
    const QString result = co_await digest;
    co_return result;
}
