#pragma once

#include "services/community/FeatureRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class CloudBackend;

// Uploads the files of a request or comment (photos, videos, logs) to the
// cloud's file storage and reads stored logs back for the staff.
class FeatureAttachmentService
{
public:
    static constexpr qint64 kMaxPhotoBytes = 10LL * 1024 * 1024;
    static constexpr qint64 kMaxVideoBytes = 200LL * 1024 * 1024;
    static constexpr qint64 kMaxLogBytes = 1024 * 1024;
    static constexpr int kMaxFiles = 3;

    explicit FeatureAttachmentService(CloudBackend &backend) : m_backend(backend) {}
    static FeatureAttachmentService instance();

    // None when the batch may be uploaded, else the message to show. A file
    // whose length cannot be read throws std::runtime_error.
    static std::optional<QString> validate(const QStringList &files);
    // One reference per file, in order; the first failure ends the upload.
    QCoro::Task<QList<FeatureAttachment>> upload(QStringList files, QString scope);
    QCoro::Task<QString> downloadLogText(FeatureAttachment attachment);

    static bool isLogPath(const QString &path);
    static bool isVideoPath(const QString &path);
    static bool isPhotoPath(const QString &path);
    static QString contentTypeFor(const QString &path);
    // "feature_requests/<uid>/<scope>/<millis>_<index><ext>" with the scope made safe.
    static QString storagePath(const QString &accountId, const QString &scope, qint64 millis, int index,
                               const QString &file);
    static QString safeScope(const QString &scope);

private:
    CloudBackend &m_backend;
};
