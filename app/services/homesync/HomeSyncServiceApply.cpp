// Writing a merged snapshot into this side's stores.
#include "services/homesync/HomeSyncService.h"

#include "models/AppSettings.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncTime.h"
#include "services/icloud/ICloudSyncService.h"
#include "services/memory/MemoryService.h"
#include "services/storage/SyncedDatabaseChanges.h"
#include "utils/JsonSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <nlohmann/json.hpp>

// Takes the conversation and folder changes first, then the tombstone lists, memory deletions,
// persona removals, incoming personas and finally the personas' memories, each stage awaited
// before the next. Conflicts between a stored record and a snapshot's record are settled by
// timestamps, and a deletion wins a tie. The stages report whether they altered a store, and those
// answers are combined into the one result the caller gets. Paths and avatar data from the peer
// are checked before they reach a persona or the disk.
Q_DECLARE_LOGGING_CATEGORY(lcHomeSync)

namespace
{

// Gives a stored memory the JSON shape that HomeSyncMerge::memoryKey and memoryStamp read, so it
// can be matched with tombstones and incoming records. A memory without a persona gets an empty
// personaId.
nlohmann::ordered_json applyMemoryMap(const MemoryItem &item)
{
    return {{"content", item.content.toStdString()},
            {"scope", memoryScopeName(item.scope).toStdString()},
            {"personaId", item.personaId.value_or(QString()).toStdString()},
            {"updatedAt", HomeSyncTime::write(Timestamp::fromDateTime(item.updatedAt)).toStdString()}};
}

// An avatar path a peer may leave on a persona: a picture in our own "images"
// folder or one that ships with the app. Anything else would point this side
// at a file of the peer's choosing.
bool applyAvatarPathAllowed(const QString &path)
{
    // A bundled-looking path that contains ".." is not refused here; it still has to pass the
    // stricter checks below.
    if (HomeSyncService::_isBundledAvatar(path) && !path.contains(QLatin1String(".."))) return true;
    const QStringList parts = path.split(u'/');
    if (parts.size() < 2 || parts.first() != QLatin1String("images")) return false;
    // Every segment must be a real name: "images/a.png" passes, while "images//a.png" and
    // "images/../a.png" fail.
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return false;
    }
    // Splitting on "/" alone would miss Windows separators, drive letters and scheme prefixes, so
    // a backslash or colon anywhere refuses the path.
    return !path.contains(u'\\') && !path.contains(u':');
}

} // namespace

// The result becomes a file name under the documents folder, so both inputs are reduced to a small
// character set. The id "a b/c" with extension "png" gives "images/sync_a_b_c.png".
QString HomeSyncService::syncedAvatarPath(const QString &personaId, const std::optional<QString> &extension)
{
    QString name;
    for (const QChar c : personaId) {
        const bool safe = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                          c == u'.' || c == u'_' || c == u'-';
        name += safe ? c : u'_';
    }
    if (name.isEmpty()) name = QStringLiteral("persona");
    QString ext = extension.value_or(QString()).trimmed();
    if (!ext.isEmpty() && !ext.startsWith(u'.')) ext.prepend(u'.');
    // The size counts the leading point, hence 2 to 9 for 1 to 8 characters. "jpeg" becomes
    // ".jpeg"; "tar.gz" fails on its inner point and falls back to ".jpg".
    bool valid = ext.size() >= 2 && ext.size() <= 9;
    for (qsizetype i = 1; valid && i < ext.size(); ++i) {
        const QChar c = ext[i];
        valid = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    }
    if (!valid) ext = QStringLiteral(".jpg");
    return QStringLiteral("images/sync_") + name + ext;
}

// Returns the path relative to the documents folder, the form a persona stores, or nothing when
// the data or the place is refused or the write fails. The caller then keeps going without the new
// picture.
QCoro::Task<std::optional<QString>> HomeSyncService::_writeSyncedAvatar(QString data, std::optional<QString> extension,
                                                                        QString personaId)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Malformed base64 aborts the decoding instead of yielding a partial picture. The limit
    // applies to decoded bytes, and exactly kMaxAvatarBytes is still accepted.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kMaxAvatarBytes) co_return std::nullopt;
    const QString relative = syncedAvatarPath(personaId, extension);
    const QString docs = _docsDir();
    const std::optional<QString> before = pathInsideDocuments(docs, relative);
    if (!before || !QDir().mkpath(QFileInfo(*before).path())) {
        qCDebug(lcHomeSync) << "HomeSync write avatar failed: no place inside the documents folder";
        co_return std::nullopt;
    }
    // Resolved a second time because the folder may not have existed at the first check; now that
    // it does, links in it can be followed.
    const std::optional<QString> target = pathInsideDocuments(docs, relative);
    if (!target) co_return std::nullopt;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves an earlier avatar as it was.
    QSaveFile out(*target);
    if (!out.open(QIODevice::WriteOnly) || out.write(decoded.decoded) != decoded.decoded.size() || !out.commit()) {
        qCDebug(lcHomeSync).noquote() << "HomeSync write avatar failed: " + out.errorString();
        co_return std::nullopt;
    }
    co_return relative;
}

// Turns a persona from the wire into one that can be saved here. A usable embedded picture
// replaces the peer's path; without one the peer's path stays only if it passes
// applyAvatarPathAllowed, otherwise the persona has no avatar.
QCoro::Task<SystemPrompt> HomeSyncService::_materializePersona(HomeSyncPersona persona)
{
    SystemPrompt prompt = persona.prompt;
    if (persona.avatarBase64 && !persona.avatarBase64->isEmpty()) {
        const std::optional<QString> path =
            co_await _writeSyncedAvatar(*persona.avatarBase64, persona.avatarExt, prompt.id);
        if (path) {
            prompt.avatarPath = path;
            co_return prompt;
        }
    }
    if (prompt.avatarPath && !applyAvatarPathAllowed(*prompt.avatarPath)) prompt.avatarPath.reset();
    co_return prompt;
}

QCoro::Task<bool> HomeSyncService::_proApplySnapshot(HomeSyncSnapshot merged, QSet<QString> *touched)
{
    // The rows: planned and written in one transaction, off the UI thread.
    AppliedRows rows = co_await _applyRows(merged);
    // The snapshot was copied into the row step because it is still needed here for tombstones,
    // personas and memories.
    const bool changed = co_await _applyAfterRows(std::move(merged), std::move(rows), touched);
    co_return changed;
}

// Expects the rows to be written already and starts from their changed flag. `touched` may be
// null; otherwise it gains the deleted and written conversation ids.
QCoro::Task<bool> HomeSyncService::_applyAfterRows(HomeSyncSnapshot merged, AppliedRows rows, QSet<QString> *touched)
{
    bool changed = rows.changed;
    for (const QString &id : rows.deletedConversationIds) {
        if (touched) touched->insert(id);
        if (m_forget) {
            co_await m_forget(id);
        } else {
            co_await ICloudSyncService::instance().forgetConversation(id);
        }
    }
    if (touched) {
        for (const QString &id : rows.writtenConversationIds)
            touched->insert(id);
    }

    const std::pair<const char *, const QList<HomeSyncTombstone> *> lists[] = {
        {kDeletedConversationsKey, &merged.deletedConversations},
        {kDeletedFoldersKey, &merged.deletedFolders},
        {kDeletedPersonasKey, &merged.deletedPersonas},
        {kDeletedMemoriesKey, &merged.deletedMemories},
    };
    for (const auto &[key, list] : lists) {
        const QString name = QLatin1String(key);
        const QList<HomeSyncTombstone> storedTombstones = _readTombstones(name);
        // The stored list is read again and merged, not overwritten, so markers stored here but
        // absent from the snapshot take part. An unchanged list is not rewritten.
        const QList<HomeSyncTombstone> union_ = HomeSyncMerge::mergeTombstones(storedTombstones, *list);
        if (union_ != storedTombstones) _writeTombstones(name, union_);
    }

    if (co_await _removeDeletedMemories(merged.deletedMemories)) changed = true;

    const std::optional<AppSettings> settings = currentSettings();
    const QList<SystemPrompt> saved =
        settings ? settings->savedSystemPrompts.value_or(QList<SystemPrompt>()) : QList<SystemPrompt>();
    if (!merged.deletedPersonas.isEmpty() && m_removePersonas) {
        QHash<QString, Timestamp> deletedAt;
        for (const HomeSyncTombstone &tombstone : std::as_const(merged.deletedPersonas))
            deletedAt.insert(tombstone.id, tombstone.deletedAt);
        QSet<QString> gone;
        for (const SystemPrompt &persona : saved) {
            const auto it = deletedAt.constFind(persona.id);
            // An edit later than the deletion keeps the persona. Deleted at 100, one updated at
            // 100 is removed and one updated at 101 stays.
            if (it != deletedAt.cend() && !(*it < persona.updatedAt)) gone.insert(persona.id);
        }
        if (!gone.isEmpty()) {
            // A local copy keeps the callable and its captures alive while the task is suspended,
            // even if attach() replaces the member meanwhile.
            const RemovePersonas remove = m_removePersonas;
            const std::optional<bool> removed = co_await remove(gone);
            if (removed.value_or(false)) changed = true;
        }
    }

    // A snapshot with personas off, no chosen ids and no personas leaves the persona settings
    // untouched; the changes made so far are still reported.
    if (!merged.personasEnabled && merged.syncPersonaIds.isEmpty() && merged.personas.isEmpty()) co_return changed;

    QHash<QString, Timestamp> savedAt;
    for (const SystemPrompt &persona : saved)
        savedAt.insert(persona.id, persona.updatedAt);
    QList<SystemPrompt> incoming;
    for (const HomeSyncPersona &persona : std::as_const(merged.personas)) {
        const auto here = savedAt.constFind(persona.prompt.id);
        // Only a strictly newer persona replaces the saved one. Equal stamps are skipped, which
        // also avoids writing its avatar again.
        if (here != savedAt.cend() && !(*here < persona.prompt.updatedAt)) continue;
        SystemPrompt prompt = co_await _materializePersona(persona);
        incoming.append(std::move(prompt));
    }
    bool personasChanged = false;
    if (m_applyPersonas) {
        const ApplyPersonas apply = m_applyPersonas;
        // Called even when `incoming` is empty, because the chosen ids, the switch and their
        // timestamp may have changed on their own.
        const std::optional<bool> applied =
            co_await apply(incoming, merged.syncPersonaIds, merged.personasEnabled, merged.personasUpdatedAt);
        personasChanged = applied.value_or(false);
    }
    // Passes all merged personas, not just `incoming`: a persona whose prompt is no newer here can
    // still bring new memories.
    const bool memoriesChanged = co_await _applyPersonaMemories(merged.personas, merged.deletedMemories);
    co_return personasChanged || memoriesChanged || changed;
}

QCoro::Task<bool> HomeSyncService::_removeDeletedMemories(QList<HomeSyncTombstone> tombstones)
{
    if (tombstones.isEmpty()) co_return false;
    MemoryService &store = memory();
    co_await store.load();
    QHash<QString, Timestamp> deletedAt;
    for (const HomeSyncTombstone &tombstone : HomeSyncMerge::mergeTombstones(tombstones, {}))
        deletedAt.insert(tombstone.id, tombstone.deletedAt);
    bool changed = false;
    // A copy of the list, since the loop removes items from the store while walking it.
    const QList<MemoryItem> items = store.items();
    for (const MemoryItem &item : items) {
        // Home sync never removes a global memory.
        if (item.scope == MemoryScope::global) continue;
        const nlohmann::ordered_json map = applyMemoryMap(item);
        const auto it = deletedAt.constFind(HomeSyncMerge::memoryKey(map));
        // A memory stamped after its deletion survives; one with an equal or older stamp goes.
        if (it == deletedAt.cend() || HomeSyncMerge::memoryStamp(map) > *it) continue;
        if (co_await store.removeItemUnrecorded(item.id)) changed = true;
    }
    co_return changed;
}

// Adds memories this side lacks and updates the category of those it holds. Deletions from both
// the snapshot and this side are honoured, so a memory deleted here does not return with a peer's
// persona.
QCoro::Task<bool> HomeSyncService::_applyPersonaMemories(QList<HomeSyncPersona> personas,
                                                         QList<HomeSyncTombstone> tombstones)
{
    MemoryService &store = memory();
    co_await store.load();
    const QList<HomeSyncTombstone> local = co_await _localMemoryTombstones();
    QHash<QString, Timestamp> deletedAt;
    for (const HomeSyncTombstone &tombstone : HomeSyncMerge::mergeTombstones(tombstones, local))
        deletedAt.insert(tombstone.id, tombstone.deletedAt);
    struct Held {
        QString id;
        QString category;
        Timestamp updatedAt;
    };
    QHash<QString, Held> here;
    for (const MemoryItem &item : store.items()) {
        here.insert(HomeSyncMerge::memoryKey(applyMemoryMap(item)),
                    Held{item.id, item.category, Timestamp::fromDateTime(item.updatedAt)});
    }
    bool changed = false;
    for (const HomeSyncPersona &persona : std::as_const(personas)) {
        for (const JsonObject &entry : persona.memories) {
            // Caught per record, so one malformed memory is skipped and the rest are still
            // applied.
            try {
                const nlohmann::ordered_json &json = entry.json();
                const auto text = [&json](const char *key) -> std::optional<QString> {
                    const nlohmann::ordered_json *value = Json::find(json, key);
                    if (!value) return std::nullopt;
                    return Json::textOf(*value);
                };
                const QString content = text("content").value_or(QString()).trimmed();
                if (content.isEmpty()) continue;
                const QString personaId = text("personaId").value_or(persona.prompt.id);
                const QString scopeText = text("scope").value_or(QString());
                // A missing or unrecognised scope is treated as global.
                const MemoryScope scope = scopeText == QLatin1String("private") ? MemoryScope::private_
                                          : scopeText == QLatin1String("lore")  ? MemoryScope::lore
                                                                                : MemoryScope::global;
                const QString category = text("category").value_or(QStringLiteral("general"));
                // Same fields as applyMemoryMap, so the key computed here can match those in
                // `here` and `deletedAt`. Timestamps are passed through as the peer wrote them.
                nlohmann::ordered_json map = {{"content", content.toStdString()},
                                              {"scope", memoryScopeName(scope).toStdString()},
                                              {"personaId", personaId.toStdString()}};
                if (const nlohmann::ordered_json *updated = Json::find(json, "updatedAt")) map["updatedAt"] = *updated;
                if (const nlohmann::ordered_json *created = Json::find(json, "createdAt")) map["createdAt"] = *created;
                const QString key = HomeSyncMerge::memoryKey(map);
                const Timestamp stamp = HomeSyncMerge::memoryStamp(map);
                const auto deleted = deletedAt.constFind(key);
                // Mirrors _removeDeletedMemories: a record must be strictly newer than its
                // deletion to be taken.
                if (deleted != deletedAt.cend() && !(stamp > *deleted)) continue;
                const auto held = here.constFind(key);
                if (held == here.cend()) {
                    std::optional<QString> owner;
                    if (scope != MemoryScope::global) owner = personaId;
                    const std::optional<qint64> id = co_await store.addItem(content, category, owner, scope);
                    if (!id) continue;
                    // Recorded at once so that a second record with the same key, under this or
                    // another persona, does not add the memory twice.
                    here.insert(key, Held{QString::number(*id), category, Timestamp::now()});
                    changed = true;
                    continue;
                }
                // Only the category is updated, and only by a newer record. Held as "general" at
                // 100, an incoming "work" stamped 120 is applied, while one stamped 100 is
                // ignored.
                if (held->category == category || !(held->updatedAt < stamp)) continue;
                const QString heldId = held->id;
                MemoryItemChange change;
                change.category = category;
                if (co_await store.updateItemFields(heldId, change)) changed = true;
            } catch (const std::exception &error) {
                qCDebug(lcHomeSync) << "HomeSync memory skip: " << error.what();
            }
        }
    }
    co_return changed;
}
