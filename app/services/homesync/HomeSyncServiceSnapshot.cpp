// The local snapshot: what this side holds, as home sync describes it.
#include "services/homesync/HomeSyncService.h"

#include "models/AppSettings.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncTime.h"
#include "services/memory/MemoryService.h"
#include "utils/JsonSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <nlohmann/json.hpp>

// Builds the description of this device that a sync pass sends or merges: a manifest of
// conversations, a catalog of personas with their memories and avatars, folders and deletion
// tombstones. _loadLocalSnapshot first takes personas and tombstones from _snapshotParts, then
// adds the conversations and folders that _readLocalConversations reads on a pool thread.
// isEmptyDraft and manifestEntry are also used by the chat store's side of a pass, which compares
// entries as whole strings, so both sides must build them alike.
Q_DECLARE_LOGGING_CATEGORY(lcHomeSync)

namespace
{

// The count is the text before the first '|': "12|ab" gives 12. A missing fingerprint or a first
// part that is no number gives 0.
int snapshotMessageCount(const std::optional<QString> &fingerprint)
{
    if (!fingerprint) return 0;
    bool ok = false;
    const int count = fingerprint->section(u'|', 0, 0).toInt(&ok);
    return ok ? count : 0;
}

// The file a stored avatar path names, only when it lies inside the documents
// folder once links are resolved: a peer must not make us send another file.
std::optional<QString> snapshotFileInside(const QString &documentsDir, const QString &stored)
{
    QString relative = stored.trimmed();
    const QString root = QFileInfo(documentsDir).canonicalFilePath();
    if (root.isEmpty() || relative.isEmpty()) return std::nullopt;
    if (QDir::isAbsolutePath(relative)) {
        // A stored absolute path may spell the folder as given or with its links resolved, so both
        // prefixes are tried. The trailing slash matters: without it "/data/docs2/a.png" would
        // pass for a file in "/data/docs".
        QString folder = QDir(documentsDir).absolutePath() + u'/';
        if (relative.startsWith(folder)) {
            relative = relative.mid(folder.size());
        } else if (relative.startsWith(root + u'/')) {
            relative = relative.mid(root.size() + 1);
        } else {
            return std::nullopt;
        }
    }
    // The prefix is checked after ".." and links are resolved: with root "/data/docs",
    // "../keys/a.png" becomes "/data/keys/a.png" and is refused. A file that does not exist
    // resolves to an empty path.
    const QString resolved = QFileInfo(QDir(root).filePath(relative)).canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(root + u'/')) return std::nullopt;
    if (!QFileInfo(resolved).isFile()) return std::nullopt;
    return resolved;
}

} // namespace

// Only a JSON boolean true marks a draft; a string or number there does not. A draft without a
// fingerprint counts as empty.
bool HomeSyncService::isEmptyDraft(const ChatConversation &conversation, const std::optional<QString> &fingerprint)
{
    const nlohmann::ordered_json *draft = conversation.settings.find("isDraft");
    if (!draft || !draft->is_boolean() || !draft->get<bool>()) return false;
    return snapshotMessageCount(fingerprint) == 0;
}

// Time 1700000000000, folder "f1", title "Trip" and fingerprint "3|x" give
// "1700000000000|f1|Trip#3|x"; with no folder and no fingerprint it is "1700000000000||Trip#0".
// Changing this format makes entries differ from those a peer already holds, so unchanged
// conversations are sent again.
QString HomeSyncService::manifestEntry(const ChatConversation &conversation, const std::optional<QString> &fingerprint)
{
    return QString::number(conversation.updatedAt.millisecondsSinceEpoch()) + u'|' +
           conversation.folderId.value_or(QString()) + u'|' + conversation.title + u'#' +
           fingerprint.value_or(QStringLiteral("0"));
}

QCoro::Task<HomeSyncManifest> HomeSyncService::_manifest()
{
    // No conversation's messages: the list and its fingerprints only.
    const std::optional<QSet<QString>> none = QSet<QString>();
    // An empty set skips the messages of every conversation, whereas nullopt would read them all.
    const LocalConversations local = co_await _readLocalConversations(none);
    co_return local.manifest;
}

QCoro::Task<HomeSyncSnapshot> HomeSyncService::_loadLocalSnapshot(SnapshotRequest request)
{
    HomeSyncSnapshot snapshot = co_await _snapshotParts(request.extraPackIds);
    LocalConversations local = co_await _readLocalConversations(request.onlyConversationIds);
    snapshot.conversations = std::move(local.entries);
    snapshot.folders = std::move(local.folders);
    snapshot.known = request.known;
    co_return snapshot;
}

QCoro::Task<HomeSyncSnapshot> HomeSyncService::_snapshotParts(std::optional<QSet<QString>> extraPackIds)
{
    HomeSyncSnapshot snapshot;
    const std::optional<AppSettings> settings = currentSettings();
    snapshot.personasEnabled = settings && settings->homeSyncPersonasEnabled;
    QSet<QString> packSet;
    if (settings) packSet = QSet<QString>(settings->homeSyncPersonaIds.cbegin(), settings->homeSyncPersonaIds.cend());
    // Extra ids get personas packed even while persona sync is off. With neither, the catalog is
    // still filled but no persona is packed.
    const bool extra = extraPackIds && !extraPackIds->isEmpty();
    if (extraPackIds) packSet.unite(*extraPackIds);
    const bool pack = snapshot.personasEnabled || extra;
    if (settings && settings->savedSystemPrompts) {
        for (const SystemPrompt &persona : *settings->savedSystemPrompts) {
            if (persona.id == QLatin1String(kBuiltinPersonaId)) continue;
            // Read even for a persona that is not packed, since the catalog entry carries the
            // memory count.
            QList<JsonObject> memories = co_await _memoriesFor(persona.id);
            HomeSyncPersonaInfo info;
            info.id = persona.id;
            info.name = persona.name;
            info.updatedAt = persona.updatedAt;
            info.memoryCount = int(memories.size());
            info.hasAvatar = persona.avatarPath && !persona.avatarPath->isEmpty();
            info.color = persona.color;
            snapshot.personaCatalog.append(info);
            if (pack && packSet.contains(persona.id)) {
                HomeSyncPersona packed = co_await _packPersona(persona, memories);
                snapshot.personas.append(std::move(packed));
            }
        }
    }

    snapshot.deletedConversations = _readTombstones(QLatin1String(kDeletedConversationsKey));
    snapshot.deletedFolders = _readTombstones(QLatin1String(kDeletedFoldersKey));
    snapshot.deletedPersonas = _readTombstones(QLatin1String(kDeletedPersonasKey));
    const QList<HomeSyncTombstone> localMemoryDeletions = co_await _localMemoryTombstones();
    // Memory deletions come from two places, the list kept under this key and the memory store's
    // own deleted records, and are merged into one.
    snapshot.deletedMemories =
        HomeSyncMerge::mergeTombstones(_readTombstones(QLatin1String(kDeletedMemoriesKey)), localMemoryDeletions);
    if (settings) {
        snapshot.syncPersonaIds = settings->homeSyncPersonaIds;
        snapshot.personasUpdatedAt = settings->homeSyncPersonasUpdatedAt;
    }
    co_return snapshot;
}

QCoro::Task<QList<JsonObject>> HomeSyncService::_memoriesFor(QString personaId)
{
    MemoryService &store = memory();
    co_await store.load();
    QList<JsonObject> out;
    // No co_await may be added inside this loop without copying the items first: other code could
    // change the store during the suspension.
    for (const MemoryItem &item : store.items()) {
        if (!item.personaId || *item.personaId != personaId) continue;
        nlohmann::ordered_json entry = {
            {"content", item.content.toStdString()},
            {"category", item.category.toStdString()},
            {"scope", memoryScopeName(item.scope).toStdString()},
            {"personaId", item.personaId->toStdString()},
            {"createdAt", HomeSyncTime::write(Timestamp::fromDateTime(item.createdAt)).toStdString()},
            {"updatedAt", HomeSyncTime::write(Timestamp::fromDateTime(item.updatedAt)).toStdString()},
        };
        out.append(JsonObject(std::move(entry)));
    }
    co_return out;
}

bool HomeSyncService::_isBundledAvatar(const QString &path)
{
    return path.startsWith(QLatin1String("assets/")) || path.contains(QLatin1String("persona_pack"));
}

// Every avatar problem returns the persona with its prompt and memories but no image, so a bad
// file never holds back the rest. The parameters are taken by value because a coroutine's
// references could dangle once it suspends.
QCoro::Task<HomeSyncPersona> HomeSyncService::_packPersona(SystemPrompt persona, QList<JsonObject> memories)
{
    HomeSyncPersona packed;
    packed.prompt = persona;
    packed.memories = std::move(memories);
    const QString stored = persona.avatarPath.value_or(QString());
    if (stored.isEmpty() || _isBundledAvatar(stored)) co_return packed;
    const std::optional<QString> file = snapshotFileInside(_docsDir(), stored);
    if (!file) co_return packed;
    QFile in(*file);
    const qint64 size = in.size();
    // Checked before reading, so an oversized file is never loaded into memory.
    if (size < 1 || size > kMaxAvatarBytes) co_return packed;
    if (!in.open(QIODevice::ReadOnly)) {
        qCDebug(lcHomeSync) << "HomeSync persona avatar skip: " << in.errorString();
        co_return packed;
    }
    const QByteArray bytes = in.readAll();
    // Also catches a file that grew after its size was checked, which keeps the limit above true
    // for the bytes sent.
    if (bytes.size() != size) {
        qCDebug(lcHomeSync) << "HomeSync persona avatar skip: short read";
        co_return packed;
    }
    packed.avatarBase64 = QString::fromLatin1(bytes.toBase64());
    const QString suffix = QFileInfo(*file).suffix();
    // suffix() returns the part after the last dot without the dot, so "a.b.png" gives ".png"; a
    // name without one is sent as ".jpg".
    packed.avatarExt = suffix.isEmpty() ? QStringLiteral(".jpg") : u'.' + suffix;
    co_return packed;
}

QCoro::Task<QList<HomeSyncTombstone>> HomeSyncService::_localMemoryTombstones()
{
    QList<HomeSyncTombstone> out;
    try {
        const nlohmann::ordered_json records = co_await memory().deletedItems();
        if (!records.is_array()) co_return out;
        for (const nlohmann::ordered_json &record : records) {
            if (!record.is_object()) continue;
            // A record whose deletion time is missing or unreadable still yields a tombstone,
            // dated at the epoch.
            Timestamp at = HomeSyncTime::epoch();
            if (const nlohmann::ordered_json *when = Json::find(record, "deletedAt")) {
                if (const std::optional<Timestamp> parsed = HomeSyncTime::parse(Json::textOf(*when))) at = *parsed;
            }
            out.append(HomeSyncTombstone{HomeSyncMerge::memoryKey(record), at});
        }
    } catch (const std::exception &) {
        // Drops the tombstones gathered so far as well, so a failure yields an empty list and the
        // snapshot goes on without them.
        co_return QList<HomeSyncTombstone>();
    }
    co_return out;
}
