/*
 * Downloads one HTTP(S) resource into a partial file on a separate thread and reports progress to
 * a coroutine on the owner's thread. The owner queues calls to the worker, and network signals
 * then drive the worker through headers, body and done. Both sides share one state record under a
 * mutex; the worker updates it before it posts a pulse, so the woken reader finds that progress.
 * Redirects and start-overs loop back to a new request under one common limit, and each outcome
 * the worker reports passes through finish().
 */
#include "services/downloads/ModelDownloadTransfer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <utility>

using namespace Qt::StringLiterals;

struct ModelDownloadTransferShared {
    // Guards state and closed, and is held around every file operation of the
    // worker, so close() and the worker's writes never interleave.
    mutable QMutex mutex;
    ModelDownloadTransferState state;
    // Goes from false to true once and is never reset. The worker checks it under the mutex before
    // it opens, writes or removes a file, so it takes effect even while the queued abort is still
    // waiting.
    bool closed = false;
    std::atomic<bool> pulsePosted{false};
};

namespace
{

// Large blocks keep the per-wake-up overhead (thread hand-off, syscalls) small.
constexpr qint64 kTransferBlockBytes = 4 * 1024 * 1024;
constexpr qint64 kTransferReplyBufferBytes = 8 * 1024 * 1024;
constexpr qint64 kTransferPulseMs = 100;

// A strong ETag, else Last-Modified: what If-Range may carry.
QString transferValidatorOf(const QNetworkReply *reply)
{
    // A weak tag such as W/"abc" is passed over, because joining two parts of a file needs a
    // byte-exact match. The result is empty when the answer has neither header, and callers treat
    // that as unknown.
    const QString etag = QString::fromLatin1(reply->rawHeader("ETag")).trimmed();
    if (!etag.isEmpty() && !etag.startsWith(u"W/"_s)) return etag;
    return QString::fromLatin1(reply->rawHeader("Last-Modified")).trimmed();
}

bool transferSchemeAllowed(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}

std::optional<qint64> transferPositiveNumber(const QString &text)
{
    bool ok = false;
    // Zero, negative and overflowing numbers, and text such as the * of an unknown size, give no
    // value, so a total is either positive or absent.
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n <= 0) return std::nullopt;
    return n;
}

} // namespace

// Runs on the transfer's thread: owns the network client, the reply and the file.
class ModelDownloadTransferWorker : public QObject
{
public:
    // Runs on the thread that calls start(), so it only stores values; begin() creates what
    // belongs to the worker's thread. m_request must stay declared before the three members
    // initialised from it.
    ModelDownloadTransferWorker(std::shared_ptr<ModelDownloadTransferShared> shared, ModelDownloadTransfer *transfer,
                                ModelDownloadTransfer::Request request)
        : m_shared(std::move(shared)), m_transfer(transfer), m_request(std::move(request)), m_url(m_request.url),
          m_offset(m_request.offset), m_validator(m_request.validator)
    {
    }

    // The network client and timers are created here because Qt ties them to the creating thread.
    // Both timers must exist before the URL check, since finish() stops them.
    void begin()
    {
        m_nam = new QNetworkAccessManager(this);
        m_connectTimer = new QTimer(this);
        m_connectTimer->setSingleShot(true);
        QObject::connect(m_connectTimer, &QTimer::timeout, this, [this] {
            // Set before abort(), because abort() emits finished() and onFinished() needs the flag
            // to report timedOut instead of a network error.
            m_timedOut = true;
            if (m_reply) m_reply->abort();
        });
        // Bytes that came just after a pulse still reach the UI when the stream pauses.
        m_latePulse = new QTimer(this);
        m_latePulse->setSingleShot(true);
        QObject::connect(m_latePulse, &QTimer::timeout, this, [this] { flushAndPulse(); });
        m_pulseClock.start();
        // The network client would also read local files and resources; a download is HTTP(S) only.
        if (!transferSchemeAllowed(m_url)) return finish(ModelDownloadFailure::unsupportedUrl, m_url.toDisplayString());
        sendRequest();
    }

    // Queued by close() to end a transfer that is waiting on the network and would not soon check
    // the closed flag itself. Queued calls keep their order, so begin() has already run.
    void abortTransfer()
    {
        if (m_phase == Phase::done) return;
        finish(ModelDownloadFailure::closed);
    }

private:
    enum class Phase { headers, body, done };

    bool isClosed() const
    {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->closed;
    }

    void dropReply()
    {
        if (!m_reply) return;
        // Disconnected first, because abort() emits finished() and would re-enter onFinished() for
        // a reply being given up. deleteLater() is needed because this can run inside one of the
        // reply's own signals.
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished()) m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    void sendRequest()
    {
        dropReply();
        // Redirects and start-overs both count, so a server that keeps sending unusable ranges
        // cannot cause an endless loop. The default of 6 allows six requests, the first included.
        if (m_hops >= m_request.maxRedirects) return finish(ModelDownloadFailure::tooManyRedirects);
        QNetworkRequest request(m_url);
        // takeHeaders() follows redirects itself, so that each target passes the scheme checks and
        // the range headers are set anew.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (m_offset > 0) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + "-");
            // The server sends the rest only while the file is unchanged; otherwise the whole new file.
            // A stored validator with a line break would add header lines of its own; without
            // If-Range the answer's own validator decides below whether the rest fits.
            if (!m_validator.isEmpty() && !m_validator.contains(u'\r') && !m_validator.contains(u'\n'))
                request.setRawHeader("If-Range", m_validator.toUtf8());
        }
        m_timedOut = false;
        m_reply = m_nam->get(request);
        // Bounded, so a slow disk holds the network back instead of filling memory.
        m_reply->setReadBufferSize(kTransferReplyBufferBytes);
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
            if (m_phase == Phase::headers) takeHeaders();
        });
        // takeHeaders() may open the body, replace m_reply or end the transfer, so the phase is
        // tested again before reading.
        QObject::connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            if (m_phase == Phase::headers) takeHeaders();
            if (m_phase == Phase::body) drainBody();
        });
        QObject::connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        // Restarted for each request and stopped once a status is known, so it limits the wait for
        // an answer, not the length of the body.
        m_connectTimer->start(m_request.connectTimeoutMs);
    }

    void restartFromZero()
    {
        QMutexLocker lock(&m_shared->mutex);
        if (!m_shared->closed) QFile::remove(m_request.partialPath);
        m_offset = 0;
    }

    void takeHeaders()
    {
        const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status, either the signal came early and a later one calls again, or the
        // request ended unanswered and is reported here.
        if (statusValue.isNull()) {
            if (!m_reply->isFinished()) return;
            if (m_timedOut) return finish(ModelDownloadFailure::timedOut);
            return finish(ModelDownloadFailure::network, m_reply->errorString());
        }
        m_connectTimer->stop();
        if (isClosed()) return finish(ModelDownloadFailure::closed);
        const int status = statusValue.toInt();
        if (status >= 300 && status < 400) {
            const QByteArray location = m_reply->rawHeader("Location");
            if (!location.isEmpty()) {
                // Relative locations are resolved against the request that was answered.
                const QUrl next = m_url.resolved(QUrl::fromEncoded(location.trimmed()));
                if (!transferSchemeAllowed(next))
                    return finish(ModelDownloadFailure::redirectRefused, next.toDisplayString());
                if (m_url.scheme() == u"https" && next.scheme() != u"https")
                    return finish(ModelDownloadFailure::insecureRedirect);
                m_url = next;
                ++m_hops;
                return sendRequest();
            }
        }
        if (status == 206) {
            // The rest of a different file, or a range that does not start where the file ends: start over.
            static const QRegularExpression rangeStart(u"^\\s*bytes\\s+(\\d+)-"_s);
            const QRegularExpressionMatch m =
                rangeStart.match(QString::fromLatin1(m_reply->rawHeader("Content-Range")));
            const QString served = transferValidatorOf(m_reply);
            // With m_offset 1000, "bytes 1000-4999/5000" fits, while "bytes 0-4999/5000" or a
            // missing header forces a start-over.
            const bool wrongStart = !m.hasMatch() || m.captured(1).toLongLong() != m_offset;
            // Counts as changed only when both validators are known; otherwise the range start
            // alone decides.
            const bool changed = !m_validator.isEmpty() && !served.isEmpty() && served != m_validator;
            if (wrongStart || changed) {
                restartFromZero();
                // Keeps the old file's validator from being compared with the next answer. With
                // the offset at 0, the next request asks for the whole file.
                m_validator.clear();
                ++m_hops;
                return sendRequest();
            }
        } else if (status == 200) {
            // A 200 carries the whole file even when a range was requested, so the old part is
            // dropped and this same reply is written from byte 0.
            if (m_offset > 0) restartFromZero();
        } else {
            return finish(ModelDownloadFailure::httpStatus, QString::number(status));
        }

        const std::optional<qint64> contentLength =
            transferPositiveNumber(QString::fromLatin1(m_reply->rawHeader("Content-Length")));
        std::optional<qint64> total;
        if (status == 206) {
            // The number after the slash is the full size: "bytes 1000-4999/5000" gives 5000. If
            // it is *, offset 1000 plus a Content-Length of 4000 gives the same.
            total = transferPositiveNumber(QString::fromLatin1(m_reply->rawHeader("Content-Range")).section(u'/', -1));
            if (!total && contentLength) total = m_offset + *contentLength;
        } else {
            total = contentLength;
        }
        {
            QMutexLocker lock(&m_shared->mutex);
            if (m_shared->closed) {
                // finish() locks the same non-recursive mutex, so holding it here would deadlock.
                lock.unlock();
                return finish(ModelDownloadFailure::closed);
            }
            // Stored before the first body byte, so a partial file left by an interrupted run
            // already has the validator its resume needs.
            writeValidator(transferValidatorOf(m_reply));
            m_file.setFileName(m_request.partialPath);
            const QIODevice::OpenMode mode = m_offset > 0 ? (QIODevice::WriteOnly | QIODevice::Append)
                                                          : (QIODevice::WriteOnly | QIODevice::Truncate);
            // Unbuffered: the blocks are already large, one copy fewer.
            if (!m_file.open(mode | QIODevice::Unbuffered)) {
                const QString error = m_file.errorString();
                lock.unlock();
                return finish(ModelDownloadFailure::writeFailed, error);
            }
            m_shared->state.bodyStarted = true;
            m_shared->state.offset = m_offset;
            m_shared->state.received = 0;
            m_shared->state.total = total;
        }
        m_phase = Phase::body;
        m_block.resize(kTransferBlockBytes);
        postPulse();
        drainBody();
    }

    // Called with the mutex held.
    void writeValidator(const QString &validator)
    {
        // An answer without a validator removes the stored one; otherwise a later run could pair
        // the new bytes with an older file's mark.
        const QString path = m_request.validatorPath;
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

    // Reads everything the reply holds into the reused block; a full block goes to the file.
    void drainBody()
    {
        char *const data = m_block.data();
        for (;;) {
            // Fills the free end of the block: with 3 MiB collected, at most 1 MiB is requested.
            const qint64 n = m_reply->read(data + m_filled, kTransferBlockBytes - m_filled);
            if (n <= 0) break;
            m_filled += n;
            // A failed write has already called finish(), which clears m_reply, so the loop must
            // not go on.
            if (m_filled == kTransferBlockBytes && !writeBlock()) return;
        }
        // Small reads collect in the block; it goes to the file when full or with the next pulse.
        const qint64 sincePulse = m_pulseClock.elapsed();
        // At 30 ms after the last pulse, the timer is set for the remaining 70 ms. A running timer
        // is left alone, so steady small reads cannot keep postponing the pulse.
        if (sincePulse >= kTransferPulseMs)
            flushAndPulse();
        else if (!m_latePulse->isActive())
            m_latePulse->start(int(kTransferPulseMs - sincePulse));
    }

    void flushAndPulse()
    {
        if (m_phase == Phase::body && m_filled > 0 && !writeBlock()) return;
        postPulse();
    }

    bool writeBlock()
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->closed) {
            lock.unlock();
            finish(ModelDownloadFailure::closed);
            return false;
        }
        if (m_file.write(m_block.constData(), m_filled) != m_filled) {
            // Copied before finish() closes the file, since closing can reset the error text.
            const QString error = m_file.errorString();
            lock.unlock();
            finish(ModelDownloadFailure::writeFailed, error);
            return false;
        }
        m_received += m_filled;
        m_shared->state.received = m_received;
        m_filled = 0;
        return true;
    }

    void onFinished()
    {
        // A short answer can finish before its headers were handled. Only if this leaves an open
        // body is there anything to complete below.
        if (m_phase == Phase::headers) takeHeaders();
        if (m_phase != Phase::body) return;
        drainBody();
        if (m_phase != Phase::body) return;
        // Whatever arrived goes to the file before any verdict, so a failed run leaves it for the resume.
        if (m_filled > 0 && !writeBlock()) return;
        // close() may have set the flag while its abort is still queued; without this check a
        // closed transfer could be reported as complete.
        if (isClosed()) return finish(ModelDownloadFailure::closed);
        if (m_reply->error() != QNetworkReply::NoError) {
            if (m_timedOut) return finish(ModelDownloadFailure::timedOut);
            return finish(ModelDownloadFailure::network, m_reply->errorString());
        }
        // Offset 1000 plus 3000 received bytes against a total of 5000 is incomplete. With no
        // known total, a reply that ends without error counts as the whole file.
        const std::optional<qint64> total = state().total;
        if (total && m_offset + m_received < *total) return finish(ModelDownloadFailure::incomplete);
        finish(ModelDownloadFailure::none);
    }

    ModelDownloadTransferState state() const
    {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->state;
    }

    void finish(ModelDownloadFailure failure, const QString &detail = {})
    {
        // The first verdict stands, so an abort that arrives after the download has ended changes
        // nothing.
        if (m_phase == Phase::done) return;
        m_phase = Phase::done;
        m_connectTimer->stop();
        m_latePulse->stop();
        dropReply();
        {
            QMutexLocker lock(&m_shared->mutex);
            // Closing can bring out an error the writes did not show, so success is confirmed only
            // afterwards.
            m_file.close();
            if (failure == ModelDownloadFailure::none && m_file.error() != QFileDevice::NoError)
                failure = ModelDownloadFailure::writeFailed;
            m_shared->state.finished = true;
            m_shared->state.failure = failure;
            m_shared->state.detail = detail;
        }
        postPulse();
    }

    // At most one pulse waits in the UI thread's queue; it reads the latest state.
    void postPulse()
    {
        m_latePulse->stop();
        m_pulseClock.restart();
        if (m_shared->pulsePosted.exchange(true)) return;
        ModelDownloadTransfer *transfer = m_transfer;
        QMetaObject::invokeMethod(
            transfer, [transfer] { transfer->deliverPulse(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<ModelDownloadTransferShared> m_shared;
    ModelDownloadTransfer *m_transfer; // outlives this thread: its destructor waits for it
    const ModelDownloadTransfer::Request m_request;
    QUrl m_url;
    qint64 m_offset;
    QString m_validator;
    int m_hops = 0;
    bool m_timedOut = false;
    Phase m_phase = Phase::headers;
    QNetworkAccessManager *m_nam = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_latePulse = nullptr;
    QFile m_file;
    QByteArray m_block;
    // Bytes waiting in m_block; m_received counts those already written, without m_offset.
    qint64 m_filled = 0;
    qint64 m_received = 0;
    QElapsedTimer m_pulseClock;
};

ModelDownloadTransfer::ModelDownloadTransfer() : m_shared(std::make_shared<ModelDownloadTransferShared>()) {}

ModelDownloadTransfer::~ModelDownloadTransfer()
{
    // Sets the closed flag before the thread is stopped. wait() is needed because the worker holds
    // a plain pointer to this object.
    close();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

void ModelDownloadTransfer::start(const Request &request)
{
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(u"ModelDownload"_s);
    m_worker = new ModelDownloadTransferWorker(m_shared, this, request);
    m_worker->moveToThread(m_thread.get());
    // Deletes the worker on its own thread, together with its child timers and network client.
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    ModelDownloadTransferWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->begin(); }, Qt::QueuedConnection);
}

void ModelDownloadTransfer::close()
{
    {
        // Waits for a file operation in progress, so none is under way when close() returns.
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->closed) return;
        m_shared->closed = true;
    }
    if (!m_worker) return;
    ModelDownloadTransferWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->abortTransfer(); }, Qt::QueuedConnection);
}

ModelDownloadTransferState ModelDownloadTransfer::state() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->state;
}

void ModelDownloadTransfer::deliverPulse()
{
    // Cleared before the waiter reads the state, so a change made after that read posts a new
    // pulse instead of being lost.
    m_shared->pulsePosted.store(false);
    // Remembers a pulse that arrives while nobody waits; the next co_await then continues without
    // suspending.
    m_unseenPulse = true;
    // Last: the resumed coroutine may drop this transfer.
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {})) waiter.resume();
}
