/*
 * Checks the files of a request or comment, uploads them one after another and returns a reference
 * for each, and reads a stored log back as text. A file's kind, content type and stored suffix all
 * come from its extension, through attachmentSuffix. Transfers run inside
 * FirebaseAuthSession::withFreshToken, which takes a function returning a task without a result;
 * the two small coroutines at the top give the transfers that form. Refusals are thrown as "Bad
 * state" errors.
 */
#include "services/community/FeatureAttachmentService.h"

#include "services/account/FirebaseAuthSession.h"
#include "services/cloud/CloudBackend.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace
{

QString attachmentSuffix(const QString &path)
{
    // Takes the part after the last dot, in lower case: "Trip.Final.MP4" gives ".mp4". A name
    // without a suffix gives an empty text, which matches none of the lists below.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
}

[[noreturn]] void badState(const QString &message)
{
    throw std::runtime_error(QString(QStringLiteral("Bad state: ") + message).toStdString());
}

// The texts are taken by value so that the coroutine keeps its own copies while it is suspended.
QCoro::Task<void> putAttachment(CloudBackend *backend, QString path, QString file, QString contentType)
{
    CloudBackend::UploadProgress progress = [](qint64, qint64) {};
    co_await backend->uploadFile(path, file, contentType, std::move(progress));
}

// The bytes go out through a pointer because the task itself has no result; the target must live
// until the task has ended.
QCoro::Task<void> readLogBytes(CloudBackend *backend, QString path, QByteArray *out)
{
    *out = co_await backend->downloadBytes(path, FeatureAttachmentService::kMaxLogBytes);
}

} // namespace

FeatureAttachmentService FeatureAttachmentService::instance()
{
    return FeatureAttachmentService(CloudBackend::instance());
}

bool FeatureAttachmentService::isPhotoPath(const QString &path)
{
    static const QStringList photos{".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".heif"};
    return photos.contains(attachmentSuffix(path));
}

bool FeatureAttachmentService::isVideoPath(const QString &path)
{
    static const QStringList videos{".mp4", ".mov", ".m4v", ".webm", ".avi", ".mkv"};
    return videos.contains(attachmentSuffix(path));
}

bool FeatureAttachmentService::isLogPath(const QString &path)
{
    const QString suffix = attachmentSuffix(path);
    return suffix == u".log" || suffix == u".txt";
}

QString FeatureAttachmentService::contentTypeFor(const QString &path)
{
    // Covers every suffix that the three kind checks accept, so a new suffix belongs in both
    // places. Logs get a "text/" type, by which FeatureAttachment::isLog knows them again.
    static const QList<std::pair<QStringList, QString>> types{
        {{".jpg", ".jpeg"}, "image/jpeg"},
        {{".png"}, "image/png"},
        {{".gif"}, "image/gif"},
        {{".webp"}, "image/webp"},
        {{".heic", ".heif"}, "image/heic"},
        {{".mp4", ".m4v"}, "video/mp4"},
        {{".mov"}, "video/quicktime"},
        {{".webm"}, "video/webm"},
        {{".avi"}, "video/x-msvideo"},
        {{".mkv"}, "video/x-matroska"},
        {{".log", ".txt"}, "text/plain"},
    };
    const QString suffix = attachmentSuffix(path);
    for (const auto &[suffixes, type] : types) {
        if (suffixes.contains(suffix)) return type;
    }
    return QStringLiteral("application/octet-stream");
}

QString FeatureAttachmentService::safeScope(const QString &scope)
{
    QString out = scope;
    // Keeps ASCII letters, digits, "_" and "-"; "req 12/a" becomes "req_12_a". A slash left in
    // would add a level to the storage path.
    for (QChar &c : out) {
        const bool keep =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!keep) c = u'_';
    }
    return out;
}

QString FeatureAttachmentService::storagePath(const QString &accountId, const QString &scope, qint64 millis, int index,
                                              const QString &file)
{
    // For account "u1", scope "a b", time 1700000000000, index 0 and "Cat.JPG" this gives
    // "feature_requests/u1/a_b/1700000000000_0.jpg". The texts are filled in together, so a "%2"
    // inside one of them is not replaced in turn.
    return QStringLiteral("feature_requests/%1/%2/%3_%4%5")
        .arg(accountId, safeScope(scope), QString::number(millis), QString::number(index), attachmentSuffix(file));
}

std::optional<QString> FeatureAttachmentService::validate(const QStringList &files)
{
    // The number in the message is written out and has to change along with kMaxFiles.
    if (files.size() > kMaxFiles) return QStringLiteral("You can attach up to 3 files.");
    for (const QString &file : files) {
        const QFileInfo info(file);
        const QString base = info.fileName();
        const bool photo = isPhotoPath(file);
        const bool video = isVideoPath(file);
        const bool log = isLogPath(file);
        if (!photo && !video && !log)
            return QStringLiteral("Only photos, videos, and log files are supported (") + base + QStringLiteral(").");
        // The size can only be judged for a readable regular file, so anything else throws instead
        // of giving a message.
        if (!info.exists() || !info.isFile() || !info.isReadable())
            throw std::runtime_error(QString(QStringLiteral("Cannot read file length: ") + file).toStdString());
        const qint64 size = info.size();
        // The limits are inclusive: a photo of 10485760 bytes passes, one byte more does not.
        if (photo && size > kMaxPhotoBytes)
            return QStringLiteral("Photos must be 10 MB or smaller (") + base + QStringLiteral(").");
        if (video && size > kMaxVideoBytes)
            return QStringLiteral("Videos must be 200 MB or smaller (") + base + QStringLiteral(").");
        if (log && size > kMaxLogBytes)
            return QStringLiteral("Log files must be 1 MB or smaller (") + base + QStringLiteral(").");
    }
    return std::nullopt;
}

QCoro::Task<QList<FeatureAttachment>> FeatureAttachmentService::upload(QStringList files, QString scope)
{
    QList<FeatureAttachment> out;
    // An empty batch succeeds without needing a signed-in user.
    if (files.isEmpty()) co_return out;
    const std::optional<CloudUser> user = co_await FirebaseAuthSession::ensureUser(m_backend);
    if (!user) badState(QStringLiteral("You must be signed in to upload attachments."));
    // The whole batch is checked before the first transfer, so a third file that is too large
    // stops the first two as well.
    if (const std::optional<QString> problem = validate(files)) badState(*problem);
    CloudBackend *backend = &m_backend;
    for (int index = 0; index < files.size(); ++index) {
        const QString file = files.at(index);
        const QString contentType = contentTypeFor(file);
        // The index keeps files of one batch apart even when they fall in the same millisecond.
        const QString path = storagePath(user->uid, scope, QDateTime::currentMSecsSinceEpoch(), index, file);
        try {
            // The upload starts when this function is called, not when it is built. The path is
            // fixed outside it, so each call would write to the same place.
            std::function<QCoro::Task<void>()> put = [backend, path, file, contentType] {
                return putAttachment(backend, path, file, contentType);
            };
            co_await FirebaseAuthSession::withFreshToken(m_backend, std::move(put));
        } catch (const std::exception &e) {
            qDebug().noquote() << QStringLiteral("❌ Attachment upload failed for ") + path + QStringLiteral(": ") +
                                      QString::fromUtf8(e.what());
            throw;
        }
        FeatureAttachment a;
        a.storagePath = path;
        a.contentType = contentType;
        a.sizeBytes = QFileInfo(file).size();
        // A log gets no URL; it is reached through its storage path, which downloadLogText
        // requires.
        if (!isLogPath(file)) a.url = co_await m_backend.downloadUrl(path);
        if (isVideoPath(file))
            qDebug().noquote() << QStringLiteral("📹 Uploaded video attachment (") + contentType + QStringLiteral(")");
        out.append(a);
    }
    co_return out;
}

QCoro::Task<QString> FeatureAttachmentService::downloadLogText(FeatureAttachment attachment)
{
    if (!attachment.isLog()) badState(QStringLiteral("Attachment is not a log file."));
    if (!attachment.storagePath || attachment.storagePath->isEmpty())
        badState(QStringLiteral("Log is missing a storage path."));
    QByteArray bytes;
    CloudBackend *backend = &m_backend;
    const QString path = *attachment.storagePath;
    // Points into this coroutine's own frame, which stays alive across the await below.
    QByteArray *target = &bytes;
    std::function<QCoro::Task<void>()> read = [backend, path, target] { return readLogBytes(backend, path, target); };
    co_await FirebaseAuthSession::withFreshToken(m_backend, std::move(read));
    if (bytes.isEmpty()) badState(QStringLiteral("Log file was empty."));
    // Stateless makes a character cut off at the end of the bytes an error instead of something
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion to QString does the work. With "auto"
    // here, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw std::runtime_error("The log is not valid UTF-8.");
    co_return text;
}
