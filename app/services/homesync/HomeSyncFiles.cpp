/*
 * Turns stored attachment paths into wire paths and decides which files fit in one snapshot.
 * referencedPaths passes each path a message holds through wirePath, which cuts off the documents
 * folder and leaves the final say to sanitize. plan works apart from these, on paths and sizes its
 * caller supplies.
 */
#include "services/homesync/HomeSyncFiles.h"

#include "models/ChatMessage.h"
#include "models/FileAttachment.h"

#include <QSet>

std::optional<QString> HomeSyncFiles::sanitize(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    const QString path = text->trimmed();
    if (path.isEmpty() || path.size() > kMaxWirePathLength) return std::nullopt;
    if (path.startsWith(u'/') || path.startsWith(u'~')) return std::nullopt;
    if (path.contains(u'\\') || path.contains(u':')) return std::nullopt;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
    }
    const QStringList parts = path.split(u'/');
    // A bare folder name such as "images" names no file.
    if (parts.size() < 2) return std::nullopt;
    for (const QString &part : parts) {
        // Empty parts come from "images//a.png" or a trailing slash; ".." would climb out of the
        // folder.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return std::nullopt;
    }
    const QString &top = parts.first();
    if (top != QLatin1String("images") && top != QLatin1String("generated_images") &&
        top != QLatin1String("attachments"))
        return std::nullopt;
    return path;
}

std::optional<QString> HomeSyncFiles::wirePath(const std::optional<QString> &path, const QString &documentsDir)
{
    if (!path) return std::nullopt;
    QString text = path->trimmed();
    if (text.isEmpty() || text.size() > kMaxLocalPathLength) return std::nullopt;
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("data:")) || lower.contains(QLatin1String("://"))) return std::nullopt;
    if (text.startsWith(u'/')) {
        QString folder = documentsDir;
        // The closing slash keeps a sibling out: with "/home/docs" as the folder,
        // "/home/docs2/images/a.png" must not match.
        if (!folder.endsWith(u'/')) folder += u'/';
        if (text.startsWith(folder)) {
            text = text.mid(folder.size());
        } else {
            // Another device's folder is known only by this marker, so "/x/Documents/images/a.png"
            // becomes "images/a.png". The first match counts.
            const QString marker = QStringLiteral("/Documents/");
            const qsizetype at = text.indexOf(marker);
            if (at < 0) return std::nullopt;
            text = text.mid(at + marker.size());
        }
    }
    return sanitize(text);
}

QStringList HomeSyncFiles::referencedPaths(const QList<ChatMessage> &messages, const QString &documentsDir)
{
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const std::optional<QString> &stored) {
        const std::optional<QString> wire = wirePath(stored, documentsDir);
        // Compared as wire paths, so an absolute and a relative spelling of one file count once.
        if (wire && !seen.contains(*wire)) {
            seen.insert(*wire);
            out.append(*wire);
        }
    };
    for (const ChatMessage &message : messages) {
        if (message.imageUrls) {
            for (const QString &url : *message.imageUrls)
                add(url);
        }
        // The single path is read only when the list is missing or empty.
        if (message.generatedImagePaths && !message.generatedImagePaths->isEmpty()) {
            for (const QString &generated : *message.generatedImagePaths)
                add(generated);
        } else if (message.generatedImagePath && !message.generatedImagePath->isEmpty()) {
            add(message.generatedImagePath);
        }
        if (message.fileAttachments) {
            for (const FileAttachment &attachment : *message.fileAttachments)
                add(attachment.filePath);
        }
    }
    return out;
}

HomeSyncFiles::Plan HomeSyncFiles::plan(const QList<Entry> &entries)
{
    Plan plan;
    QSet<QString> seen;
    qint64 total = 0;
    for (const Entry &entry : entries) {
        // The first entry of a path decides; a repeat is ignored even if its size differs.
        if (seen.contains(entry.path)) continue;
        seen.insert(entry.path);
        if (entry.size < 1 || entry.size > kMaxFileBytes) {
            plan.refused.append(entry.path);
            continue;
        }
        const qint64 cost = base64Length(entry.size);
        // The budget counts Base64 characters. Three files of 8388608 bytes cost 11184812 each,
        // 33554436 together; a fourth would make 44739248 and is deferred. The walk goes on, so a
        // smaller file further down can still use the remaining 8388604.
        if (total + cost <= kMaxBase64PerSnapshot) {
            plan.sendNow.append(entry.path);
            total += cost;
        } else {
            plan.deferred.append(entry.path);
        }
    }
    return plan;
}
