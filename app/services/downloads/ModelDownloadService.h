#pragma once

#include "services/downloads/ModelDownloadJob.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class Preferences;
class ModelDownloadTransfer;

// The failure of a transfer, with the text shown to the user.
class ModelDownloadError : public std::runtime_error
{
public:
    explicit ModelDownloadError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The one engine that fetches large files (models, projectors, speech and image
// assets): a table of jobs that survives restarts, HTTP downloads with resume
// (Range guarded by If-Range, so a changed file starts over), SHA-256
// verification, unpacking of .tar.bz2 archives, progress, speed and cancel.
//
// Only a cancel ends a job as "cancelled" and deletes its partial file; any
// other failure keeps the partial file for the next run to resume.
class ModelDownloadService : public QObject
{
    Q_OBJECT
public:
    using JobProgress = std::function<void(const ModelDownloadJob &)>;
    using BytesProgress = std::function<void(qint64 downloaded, std::optional<qint64> total, qint64 bytesPerSecond)>;

    static constexpr const char *kPreferenceKey = "model_download_jobs_v1";
    static constexpr const char *kCancelledMessage = "cancelled";
    static constexpr int kConnectTimeoutMs = 30000;
    static constexpr int kMaxRedirects = 6;

    static ModelDownloadService &instance();

    QCoro::Task<void> init();

    // Downloads one file to destPath; true when it is in place (and matches
    // expectedSha256 when one is given).
    QCoro::Task<bool> runSingleFile(QString id, QString displayName, QString sourceUrl, QString destPath,
                                    JobProgress onProgress = {}, std::optional<QString> expectedSha256 = std::nullopt);
    // Downloads a .tar.bz2 archive and unpacks it into extractDir (or beside it);
    // the archive must match expectedSha256 when one is given.
    QCoro::Task<bool> runArchive(QString archivePath, QString displayName, std::optional<QString> extractDir,
                                 QString id, JobProgress onProgress, QString sourceUrl,
                                 std::function<QCoro::Task<bool>()> validateReady = {},
                                 std::function<QCoro::Task<void>()> postExtract = {},
                                 std::optional<QString> expectedSha256 = std::nullopt);
    // Downloads one URL into partialPath under a job id without a stored job,
    // resuming what the file holds. Throws ModelDownloadError on failure and
    // with "cancelled" when cancelled; the partial file stays.
    QCoro::Task<void> downloadUrlToPartial(QString displayName, QString id, BytesProgress onProgress,
                                           QString partialPath, QString sourceUrl);

    QCoro::Task<void> cancel(QString id);
    void resetCancelRequest(const QString &id) { m_cancelRequests.remove(id); }
    bool isCancelRequested(const QString &id) const { return m_cancelRequests.contains(id); }

    bool isJobActive(const QString &id) const;
    bool isTransferActive(const QString &id) const { return m_running.contains(id); }
    std::optional<ModelDownloadJob> job(const QString &id) const;
    std::optional<ModelDownloadJob> firstActiveJob() const;
    QList<ModelDownloadJob> jobs() const;

    // The file beside a partial file that keeps the server's validator (ETag or
    // Last-Modified) of the bytes it holds.
    static QString validatorPathFor(const QString &partialPath) { return partialPath + QStringLiteral(".validator"); }
    // Lower-case hex SHA-256 of a file, computed off the UI thread; empty when unreadable.
    static QCoro::Task<QString> sha256OfFile(QString path);

    // Tests: forget every job and request, read and write this store instead.
    void resetForTesting(Preferences *preferences);

Q_SIGNALS:
    void changed();

private:
    struct SpeedSample {
        QElapsedTimer clock;
        qint64 bytes = 0;
    };

    explicit ModelDownloadService(QObject *parent = nullptr);
    Preferences &preferences() const;
    void persist();
    void notify() { Q_EMIT changed(); }

    QCoro::Task<bool> _runJob(std::shared_ptr<ModelDownloadJob> job, double weight, JobProgress onProgress,
                              std::optional<QString> expectedSha256, std::function<QCoro::Task<bool>()> validateReady,
                              std::function<QCoro::Task<void>()> postExtract);
    // Transfers the URL into the partial file on a thread of its own; afterChunk
    // runs on this thread whenever new bytes are reported and may throw.
    QCoro::Task<void> _downloadUrlToFile(std::shared_ptr<ModelDownloadJob> job, QString sourceUrl, QString partialPath,
                                         double weight, std::function<void()> afterChunk);
    void _touchSpeed(ModelDownloadJob &job);
    void forgetTransfer(const QString &id, quint64 run);
    void putJob(const std::shared_ptr<ModelDownloadJob> &job);

    Preferences *m_preferences = nullptr;
    QStringList m_order;
    QHash<QString, std::shared_ptr<ModelDownloadJob>> m_jobs;
    QHash<QString, std::shared_ptr<ModelDownloadTransfer>> m_clients;
    QHash<QString, SpeedSample> m_speed;
    // Job id to the run that owns it now, so an old run's clean-up leaves a newer run alone.
    QHash<QString, quint64> m_running;
    quint64 m_nextRun = 0;
    QSet<QString> m_cancelRequests;
    bool m_loaded = false;
};
