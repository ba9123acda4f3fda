/*
 * Builds one list of generated pictures from the rows the database holds and the files found in
 * the images folder, and deletes pictures from both. The two sides are matched by file name alone,
 * through generatedFileKey, so a stored path still finds its file after the folder has moved. The
 * free functions work on messages in memory, while the service methods go through the database and
 * the disk. A delete takes the names out of the stored messages before it removes files, and
 * isDeletableGeneratedFile has to agree to each removal.
 */
#include "services/imagegen/GeneratedImageLibraryService.h"

#include "models/ChatMessage.h"
#include "models/GeneratedImageLibrary.h"
#include "services/imagegen/GeneratedImageInfo.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/PictureTiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

QString generatedFileKey(const QString &path)
{
    // Both kinds of separator are accepted, so "C:\pics\a.png" and "/data/pics/a.png" share the
    // key "a.png" and count as the same picture.
    QString normalised = path;
    normalised.replace(u'\\', u'/');
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text.
    return normalised.mid(normalised.lastIndexOf(u'/') + 1);
}

QString generatedItemFileName(const GeneratedImageLibraryItem &item)
{
    const QString key = generatedFileKey(item.path);
    return key.isEmpty() ? item.path : key;
}

// The prompt read from the info text goes before the stored one. The second test matters when the
// parsed prompt is blank but the stored one is not. A returned prompt is trimmed and has at least
// one character.
std::optional<QString> generatedItemDisplayPrompt(const GeneratedImageLibraryItem &item)
{
    const ParsedGeneratedImageInfo parsed = parseGeneratedImageInfo(item.info, item.prompt);
    if (parsed.prompt && !parsed.prompt->trimmed().isEmpty()) return parsed.prompt->trimmed();
    if (item.prompt && !item.prompt->trimmed().isEmpty()) return item.prompt->trimmed();
    return std::nullopt;
}

QList<GeneratedImageLibraryItem> libraryItemsFromMessages(const QList<ChatMessage> &messages,
                                                          const QString &conversationId,
                                                          const std::optional<QString> &conversationTitle)
{
    QList<GeneratedImageLibraryItem> items;
    for (const ChatMessage &message : messages)
        items.append(libraryItemsFromMessage(conversationId, conversationTitle, message));
    // Stable, so items with the same time keep the order of their messages.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return a.createdAt > b.createdAt; });
    return items;
}

// Calls itself for each alternative, so nested ones are reached at any depth. An empty result
// tells callers that there is nothing to write back.
std::optional<ChatMessage> stripGeneratedImageFiles(const ChatMessage &message, const QSet<QString> &keys)
{
    if (keys.isEmpty()) return std::nullopt;
    const QStringList all = message.allGeneratedImagePaths();
    QStringList remaining;
    for (const QString &path : all)
        if (!keys.contains(generatedFileKey(path))) remaining.append(path);
    // Paths are only ever dropped here, so a different count is proof enough of a change.
    const bool pathsChanged = remaining.size() != all.size();
    bool alternativesChanged = false;
    std::optional<QList<ChatMessage>> alternatives = message.alternatives;
    if (alternatives) {
        for (ChatMessage &alternative : *alternatives) {
            if (std::optional<ChatMessage> stripped = stripGeneratedImageFiles(alternative, keys)) {
                alternative = std::move(*stripped);
                alternativesChanged = true;
            }
        }
    }
    if (!pathsChanged && !alternativesChanged) return std::nullopt;
    ChatMessage copy = message;
    if (pathsChanged) {
        // The single path follows the list: with a.png and b.png stored and a.png deleted, it
        // becomes b.png and the list holds b.png alone. With nothing left both are unset, and the
        // info text goes with the last picture.
        copy.generatedImagePath = remaining.isEmpty() ? std::nullopt : std::optional(remaining.first());
        copy.generatedImagePaths = remaining.isEmpty() ? std::nullopt : std::optional(remaining);
        if (remaining.isEmpty()) copy.generatedImageInfo.reset();
    }
    if (alternativesChanged) copy.alternatives = alternatives;
    return copy;
}

QList<ChatMessage> applyGeneratedImageDeletes(const QList<ChatMessage> &messages,
                                              const QList<GeneratedImageLibraryItem> &items)
{
    QSet<QString> keys;
    for (const GeneratedImageLibraryItem &item : items) {
        const QString key = generatedFileKey(item.path);
        // An empty key identifies no file, so such an item takes no part in the matching.
        if (!key.isEmpty()) keys.insert(key);
    }
    if (keys.isEmpty()) return messages;
    QList<ChatMessage> out = messages;
    for (ChatMessage &message : out)
        if (std::optional<ChatMessage> stripped = stripGeneratedImageFiles(message, keys))
            message = std::move(*stripped);
    return out;
}

QString GeneratedImageLibraryService::imagesDirectory()
{
    return AppPaths::generatedImagesDir();
}

// A stored path that still works wins, then a file of the same name in the current folder.
// Otherwise the path comes back unchanged, so a caller can't take the result as proof that the
// file exists.
QString GeneratedImageLibraryService::resolvePath(const QString &path)
{
    if (QFileInfo(path).isFile()) return path;
    const QString key = generatedFileKey(path);
    // These keys would name the folder itself or its parent instead of a file.
    if (key.isEmpty() || key == u"."_s || key == u".."_s) return path;
    const QString local = imagesDirectory() + u'/' + key;
    return QFileInfo(local).isFile() ? local : path;
}

bool GeneratedImageLibraryService::isDeletableGeneratedFile(const QString &path)
{
    const QFileInfo info(path);
    // A link is never followed: deleting through it could reach any file.
    if (!info.isAbsolute() || info.isSymLink() || !info.isFile()) return false;
    // canonicalFilePath is empty for a folder that does not exist, and then there is no root to
    // compare with.
    const QString root = QFileInfo(imagesDirectory()).canonicalFilePath();
    if (root.isEmpty()) return false;
    // The parent folders are compared with links and ".." resolved, so another spelling of the
    // same folder matches, while a file in a subfolder does not.
    return QFileInfo(info.absolutePath()).canonicalFilePath() == root;
}

// Works in two passes that share `seen`: the first repairs the paths of the stored rows and notes
// their keys, the second adds the files whose key was not noted. The second pass must come last,
// or pictures named by messages would turn up as orphans too.
QCoro::Task<QList<GeneratedImageLibraryItem>> GeneratedImageLibraryService::listAll()
{
    // The stored rows are taken over and completed in place.
    QList<GeneratedImageLibraryItem> items = co_await m_database.listGeneratedImageLibraryItems();
    const qsizetype storedCount = items.size();
    QSet<QString> seen;
    seen.reserve(storedCount);
    const QString folder = imagesDirectory();
    // One listing of the folder serves the stored paths inside it, the namesake
    // look-ups and the orphans. Unsorted: the items are sorted by date below.
    QHash<QString, QFileInfo> files;
    if (QFileInfo(folder).isDir()) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            files.insert(it.fileName(), it.fileInfo());
        }
    }
    const QString folderPrefix = folder + u'/';
    // A stored path right inside the folder is a file when the listing has it as
    // one (its type comes with the listing); only paths elsewhere cost a look at the disk.
    const auto storedIsFile = [&](const QString &path) {
        if (path.startsWith(folderPrefix) && path.indexOf(u'/', folderPrefix.size()) < 0) {
            const auto found = files.constFind(path.mid(folderPrefix.size()));
            return found != files.constEnd() && found->isFile();
        }
        return QFileInfo(path).isFile();
    };
    for (GeneratedImageLibraryItem &item : items) {
        const QString storedKey = generatedFileKey(item.path);
        // Noted even when no file is found, since the key belongs to a stored row either way.
        seen.insert(storedKey);
        if (!storedIsFile(item.path)) {
            const auto found = files.constFind(storedKey);
            // The stored place is gone but the folder has a file of the same name, so the item is
            // pointed there. Only the returned item changes, not the database row.
            if (!storedKey.isEmpty() && found != files.constEnd() && found->isFile()) {
                item.path = found->absoluteFilePath();
                seen.insert(generatedFileKey(item.path));
            }
        }
        if (item.conversationId && item.conversationId->isEmpty()) item.conversationId.reset();
        item.isOrphan = false;
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString &key = it.key();
        // Names starting with a dot are in the listing for the look-ups of stored paths, but are
        // not offered as orphans.
        if (key.startsWith(u'.') || seen.contains(key) || !it->isFile()) continue;
        seen.insert(key);
        // No message gives a date for an orphan, so the file's last modification stands in for it.
        items.append(GeneratedImageLibraryItem{
            .path = it->absoluteFilePath(),
            .createdAt = Timestamp::fromMillisecondsSinceEpoch(it->lastModified().toMSecsSinceEpoch()),
            .isOrphan = true,
        });
    }
    const auto newerFirst = [](const GeneratedImageLibraryItem &a, const GeneratedImageLibraryItem &b) {
        return a.createdAt > b.createdAt;
    };
    // The stored rows come newest first already: then only the orphans need
    // sorting, and a stable merge gives what a stable sort of all would.
    const auto orphansBegin = items.begin() + storedCount;
    // The merge needs both halves sorted, hence the check. For equal dates it keeps stored rows
    // ahead of orphans.
    if (std::is_sorted(items.begin(), orphansBegin, newerFirst)) {
        std::stable_sort(orphansBegin, items.end(), newerFirst);
        std::inplace_merge(items.begin(), orphansBegin, items.end(), newerFirst);
    } else {
        std::stable_sort(items.begin(), items.end(), newerFirst);
    }
    co_return items;
}

// Works in two stages, messages and then files. A message shared by several items is read once and
// stripped of all the keys together, so it is written at most once.
QCoro::Task<int> GeneratedImageLibraryService::deleteItems(QList<GeneratedImageLibraryItem> items)
{
    if (items.isEmpty()) co_return 0;
    QSet<QString> keys;
    QStringList messageIds;
    for (const GeneratedImageLibraryItem &item : std::as_const(items)) {
        const QString key = generatedFileKey(item.path);
        if (!key.isEmpty()) keys.insert(key);
        if (item.messageId && !item.messageId->isEmpty() && !messageIds.contains(*item.messageId))
            messageIds.append(*item.messageId);
    }
    // Messages first: no stored message is left naming a deleted file.
    for (const QString &id : std::as_const(messageIds)) {
        const std::optional<ChatMessage> message = co_await m_database.getMessage(id);
        if (!message) continue;
        // Messages that name none of the keys are not written.
        if (std::optional<ChatMessage> stripped = stripGeneratedImageFiles(*message, keys))
            co_await m_database.updateMessage(*stripped);
    }
    int deleted = 0;
    // Each item adds at most one to the count. When two items name the same file, the second finds
    // it gone and adds nothing, so three such items give 2.
    for (const GeneratedImageLibraryItem &item : std::as_const(items)) {
        QStringList candidates{item.path};
        const QString resolved = resolvePath(item.path);
        // When the stored path is stale, the namesake in the images folder is the second
        // candidate.
        if (resolved != item.path) candidates.append(resolved);
        for (const QString &candidate : std::as_const(candidates)) {
            if (!QFileInfo::exists(candidate)) continue;
            // Only the app's own files: a stored path elsewhere is left alone.
            if (!isDeletableGeneratedFile(candidate)) continue;
            if (QFile::remove(candidate)) {
                // Called only after a successful removal, so a file that could not be removed
                // keeps its entry.
                PictureTiles::forget(candidate);
                ++deleted;
                break;
            }
        }
    }
    co_return deleted;
}
