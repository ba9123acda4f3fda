/*
 * Keeps memory rows in a SQLite table and a list of the same rows in RAM, each entry paired with a
 * precomputed match key. Operations that touch the table go through _database(), which opens and
 * upgrades the file on first use and throws on failure; the callers catch that and turn it into an
 * empty, false or zero answer. Row writes run their SQL first. Small ones then patch m_items and
 * keep or invalidate m_index, while bulk ones clear m_loaded and call load() again. Lost
 * persona-bound texts go into a capped JSON record in the preferences, and _notifyChanged() sends
 * the signal or holds it for an open ChangeBatch.
 */
#include "services/memory/MemoryService.h"

#include "services/storage/AppPaths.h"
#include "services/storage/FilePrivacy.h"
#include "services/storage/Preferences.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "services/storage/SqliteTransaction.h"

#include <QDebug>
#include <QDir>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <stdexcept>
#include <utility>

using json = nlohmann::ordered_json;

namespace
{
// Not owned: whoever installs a service must keep it alive until another one or nullptr is set.
MemoryService *g_memoryServiceOverride = nullptr;

// Stored as the file's user version. Raising it makes _database() run the upgrade branch on older
// files, so a new column belongs in both kCreateTable and kAdded.
constexpr int kSchemaVersion = 2;
constexpr int kMaxDeletedRecords = 500;
const QString kEnabledKey = QStringLiteral("memory_enabled");
const QString kDeletedKey = QStringLiteral("memory_deleted_items");

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted row, so an id held elsewhere cannot
// come to mean a newer memory.
const char *const kCreateTable = "CREATE TABLE memory_items ("
                                 "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "content TEXT NOT NULL, "
                                 "category TEXT NOT NULL DEFAULT 'general', "
                                 "scope TEXT NOT NULL DEFAULT 'global', "
                                 "persona_id TEXT, "
                                 "created_at INTEGER NOT NULL, "
                                 "updated_at INTEGER NOT NULL)";

// rowToJson() uses these column names as JSON keys and MemoryItem::fromMap() looks them up by the
// same names, so renaming one here breaks loading and exporting.
const char *const kSelectColumns = "id, content, category, scope, persona_id, created_at, updated_at";

void warn(const char *what, const std::exception &error)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside the error text is not
    // expanded.
    qWarning().noquote() << QStringLiteral("⚠️ %1%2").arg(QLatin1String(what), QString::fromUtf8(error.what()));
}

// An empty string counts as no persona, the same as an absent value.
bool hasPersona(const std::optional<QString> &personaId)
{
    return personaId && !personaId->isEmpty();
}

// A private or lore memory needs a persona; without one it is stored as global.
MemoryScope storedScope(MemoryScope scope, const std::optional<QString> &personaId)
{
    return scope == MemoryScope::global || hasPersona(personaId) ? scope : MemoryScope::global;
}

// The counterpart of storedScope(): together they keep the rule that a global memory has no
// persona and any other scope has a non-empty one. For private with "" the scope becomes global
// and the persona none.
std::optional<QString> resolvePersonaId(MemoryScope scope, const std::optional<QString> &personaId)
{
    if (scope == MemoryScope::global || !hasPersona(personaId)) return std::nullopt;
    return personaId;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime localTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// Throws on text that is not a whole number, so call it inside the try block that turns errors
// into a failed result.
qint64 parseId(const QString &id)
{
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (!ok) throw std::invalid_argument("memory id is not an integer");
    return value;
}

// Turns the current row into an object keyed by column name. SQL NULL stays as a JSON null rather
// than a missing key, so an exported row lists all its columns.
json rowToJson(const SqliteStatement &row)
{
    json map = json::object();
    for (int column = 0; column < row.columnCount(); ++column) {
        const std::string name = row.columnName(column).toStdString();
        if (row.isNull(column)) {
            map[name] = nullptr;
        } else if (name == "id" || name == "created_at" || name == "updated_at") {
            map[name] = row.int64(column);
        } else {
            map[name] = row.text(column).toStdString();
        }
    }
    return map;
}

// A missing key, a null and a value of another type all read as none, so callers need just one
// fallback.
std::optional<QString> jsonText(const json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Identifies a deletion record by scope, persona and folded text: private, "p1" and " Likes Tea "
// give "private|p1|likes tea". Case and outer spaces therefore do not create a second record,
// while the same text under another persona does. Absent fields count as empty text.
QString deletedKey(const json &record)
{
    const auto text = [&](const char *key) { return jsonText(record, key).value_or(QString()); };
    return text("scope") + QLatin1Char('|') + text("personaId") + QLatin1Char('|') +
           text("content").trimmed().toLower();
}
} // namespace

MemoryItem MemoryItem::fromMap(const json &row)
{
    MemoryItem item;
    const std::optional<QString> persona = jsonText(row, "persona_id");
    const auto scopeIt = row.find("scope");
    const MemoryScope wireScope = scopeIt == row.end() ? MemoryScope::global : memoryScopeFromWire(*scopeIt);
    // A private row without a persona becomes global here. A global row that does carry a persona
    // keeps its global scope and loses the persona in the next step.
    item.scope = hasPersona(persona) ? wireScope : MemoryScope::global;
    item.personaId = wireScope == MemoryScope::global ? std::nullopt : persona;
    // Covers the row whose scope was just lowered to global: its persona may still be an empty
    // string, which must become none so that comparisons with other global items hold.
    if (item.scope == MemoryScope::global) item.personaId.reset();
    const auto idIt = row.find("id");
    if (idIt != row.end()) {
        // Table rows carry the id as an integer, but text is accepted too; both end up as text,
        // the form _indexOf() compares.
        if (idIt->is_number_integer())
            item.id = QString::number(idIt->get<qint64>());
        else if (idIt->is_string())
            item.id = QString::fromStdString(idIt->get<std::string>());
    }
    item.content = jsonText(row, "content").value_or(QString());
    item.category = jsonText(row, "category").value_or(QStringLiteral("general"));
    // A missing or non-integer time gives an invalid QDateTime instead of an error.
    const auto time = [&](const char *key) {
        const auto it = row.find(key);
        return it != row.end() && it->is_number_integer() ? localTime(it->get<qint64>()) : QDateTime();
    };
    item.createdAt = time("created_at");
    item.updatedAt = time("updated_at");
    return item;
}

MemoryService::MemoryService() = default;

MemoryService::MemoryService(QString databasePath, Preferences *preferences)
    : m_path(std::move(databasePath)), m_preferences(preferences)
{
}

MemoryService::~MemoryService() = default;

MemoryService &MemoryService::instance()
{
    // Constructed on the first call even when an override is set, and returned again once the
    // override is cleared.
    static MemoryService builtIn;
    return g_memoryServiceOverride ? *g_memoryServiceOverride : builtIn;
}

void MemoryService::setInstance(MemoryService *service)
{
    g_memoryServiceOverride = service;
}

void MemoryService::setInstanceForTests(MemoryService *service)
{
    setInstance(service);
}

QString MemoryService::defaultDatabasePath()
{
    return QDir(AppPaths::databasesDir()).filePath(QStringLiteral("memory.db"));
}

// Resolved at each use, so a service made without its own preferences follows whatever
// Preferences::instance() returns at that moment.
Preferences &MemoryService::_preferences() const
{
    return m_preferences ? *m_preferences : Preferences::instance();
}

bool MemoryService::isEnabled() const
{
    // All three must hold: a path was given, the last attempt to open the database did not fail,
    // and the user's switch is on.
    return !m_path.isEmpty() && !m_failed && m_enabled;
}

QList<MemoryItem> MemoryService::items() const
{
    // Hands out copies of the items without their match keys, so the caller's list is unaffected
    // by later changes to the store.
    QList<MemoryItem> list;
    list.reserve(m_items.size());
    for (const Entry &entry : m_items)
        list.append(entry.item);
    return list;
}

// Returns the open connection or sets one up. On failure it marks the store as failed and
// rethrows; since m_db stays empty, the next call tries again, and a success clears the mark.
SqliteDatabase *MemoryService::_database()
{
    if (m_db) return m_db.get();
    // Thrown outside the try block, so a store without a path is not marked as failed.
    if (m_path.isEmpty()) throw std::runtime_error("no memory database");
    try {
        auto db = std::make_unique<SqliteDatabase>(m_path);
        // The first statement reads the header: a file that is not a database fails
        // here, before anything is written to it.
        const int version = db->userVersion();
        db->exec("PRAGMA journal_mode = WAL");
        db->exec("PRAGMA synchronous = NORMAL");
        {
            // Schema changes and the version number are committed together. An error part way
            // leaves the old schema with its old version, so the upgrade starts afresh next time.
            SqliteTransaction transaction(*db);
            if (!db->tableExists(QStringLiteral("memory_items"))) {
                db->exec(kCreateTable);
                db->exec("CREATE INDEX idx_memory_category ON memory_items (category)");
                db->exec("CREATE INDEX idx_memory_persona ON memory_items (persona_id)");
            } else if (version < kSchemaVersion) {
                // Column names and definitions come from this fixed list only.
                static const std::pair<const char *, const char *> kAdded[] = {
                    {"scope", "TEXT NOT NULL DEFAULT 'global'"},
                    {"persona_id", "TEXT"},
                };
                const QStringList columns = db->columnNames(QStringLiteral("memory_items"));
                for (const auto &[column, definition] : kAdded) {
                    // SQLite refuses to add a column that exists, and a file with an old version
                    // number may already have one of these.
                    if (columns.contains(QLatin1String(column))) continue;
                    const QByteArray sql =
                        QByteArray("ALTER TABLE memory_items ADD COLUMN ") + column + ' ' + definition;
                    db->exec(sql.constData());
                }
                db->exec("CREATE INDEX IF NOT EXISTS idx_memory_persona ON memory_items (persona_id)");
                qInfo().noquote() << QStringLiteral("🧠 Memory database upgraded from version %1").arg(version);
            }
            // A file with a higher version keeps its number rather than being marked down.
            if (version < kSchemaVersion) db->setUserVersion(kSchemaVersion);
            transaction.commit();
        }
        // Done after the commit, when WAL mode has normally created the two companion files; they
        // can hold memory text just like the main file.
        for (const char *suffix : {"", "-wal", "-shm"})
            FilePrivacy::makeOwnerOnly(m_path + QLatin1String(suffix));
        // Published only after the whole setup worked, so no other method sees a half-prepared
        // connection.
        m_db = std::move(db);
        m_failed = false;
        return m_db.get();
    } catch (...) {
        m_failed = true;
        throw;
    }
}

// Returns at once when already loaded; bulk operations clear m_loaded first to force a fresh read.
// On failure m_loaded stays false, the previous list is kept and no change is announced.
QCoro::Task<void> MemoryService::load()
{
    if (m_loaded) co_return;
    if (m_path.isEmpty()) {
        // The built-in store: memory off, nothing to read and nothing failed.
        m_loaded = true;
        co_return;
    }
    try {
        SqliteDatabase *db = _database();
        // Read again on each real load, so a reload takes over the stored value of the switch.
        m_enabled = _preferences().getBool(kEnabledKey).value_or(true);
        auto statement = db->prepare(
            QByteArray(QByteArray("SELECT ") + kSelectColumns + " FROM memory_items ORDER BY updated_at DESC"));
        // Filled separately and swapped in at the end, so an error in the middle of reading cannot
        // leave a partial list.
        QList<Entry> loaded;
        while (statement->step()) {
            MemoryItem item = MemoryItem::fromMap(rowToJson(*statement));
            // The key must be computed before the item is moved into the entry on the next line.
            MatchKey key = MatchKey::of(item.content);
            loaded.append(Entry{std::move(item), std::move(key)});
        }
        m_items = std::move(loaded);
        // Index positions refer to the old list, so the index has to be rebuilt before its next
        // use.
        m_index.valid = false;
        m_loaded = true;
        qInfo().noquote() << QStringLiteral("🧠 Loaded %1 memories").arg(m_items.size());
    } catch (const std::exception &error) {
        warn("Failed to load memory: ", error);
        co_return;
    }
    _notifyChanged();
}

void MemoryService::setEnabled(bool value)
{
    // The switch takes effect and is announced before it is stored; if storing fails, the new
    // value still holds in memory and the failure is just logged.
    m_enabled = value;
    _notifyChanged();
    try {
        _preferences().setBool(kEnabledKey, value);
    } catch (const std::exception &error) {
        warn("Failed to store the memory switch: ", error);
    }
}

// Inserts without looking for duplicates. The arguments are taken by value so the coroutine owns
// them for its whole life.
QCoro::Task<std::optional<qint64>> MemoryService::addItem(QString content, QString category,
                                                          std::optional<QString> personaId, MemoryScope scope)
{
    // One timestamp serves both columns and the list item, so a new memory has equal creation and
    // update times.
    const qint64 now = nowMs();
    const MemoryScope scopeToStore = storedScope(scope, personaId);
    const std::optional<QString> personaToStore = resolvePersonaId(scope, personaId);
    qint64 rowId = 0;
    try {
        SqliteDatabase *db = _database();
        SqliteStatement &insert =
            db->statement("INSERT INTO memory_items (content, category, scope, persona_id, created_at, updated_at) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind(1, content);
        insert.bind(2, category);
        insert.bind(3, memoryScopeName(scopeToStore));
        insert.bind(4, personaToStore);
        insert.bind(5, now);
        insert.bind(6, now);
        insert.run();
        // SQLite keeps this value per connection, so it must be read before another insert runs on
        // the same one.
        rowId = qint64(sqlite3_last_insert_rowid(db->handle()));
    } catch (const std::exception &error) {
        warn("Failed to add memory: ", error);
        co_return std::nullopt;
    }
    // Built from the same values that were bound above, so the list matches the new row without
    // reading it back.
    MemoryItem item{.id = QString::number(rowId),
                    .content = content,
                    .category = category,
                    .scope = scopeToStore,
                    .personaId = personaToStore,
                    .createdAt = localTime(now),
                    .updatedAt = localTime(now)};
    MatchKey key = MatchKey::of(item.content);
    // Going to the front keeps the list newest first, as load() orders it.
    m_items.prepend(Entry{std::move(item), std::move(key)});
    // Appending is right only if the index covered exactly the list before this insert: with 3
    // indexed positions and now 4 items, 3 + 1 == 4 holds. Any other count means the index has
    // fallen behind and must be rebuilt.
    if (m_index.valid && m_index.poolOf.size() + 1 == size_t(m_items.size()))
        _indexAppend(m_items.constFirst());
    else
        m_index.valid = false;
    qInfo().noquote() << QStringLiteral("🧠 Memory %1 added").arg(rowId);
    _notifyChanged();
    co_return rowId;
}

int MemoryService::_indexOf(const QString &id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i].item.id == id) return i;
    }
    return -1;
}

QCoro::Task<bool> MemoryService::updateItem(QString id, QString content, std::optional<QString> category)
{
    MemoryItemChange change;
    change.content = std::move(content);
    change.category = std::move(category);
    co_return co_await updateItemFields(std::move(id), std::move(change));
}

// Writes the given fields to the row, then mirrors them in the list. The id may be missing from
// the list and the row still be updated; in that case just the table changes.
QCoro::Task<bool> MemoryService::updateItemFields(QString id, MemoryItemChange change)
{
    const qint64 now = nowMs();
    const int index = _indexOf(id);
    // A scope or a request to clear the persona makes this an ownership change, and scope and
    // persona are then written together.
    const bool ownerGiven = change.scope.has_value() || change.clearPersonaId;
    MemoryScope newScope = MemoryScope::global;
    std::optional<QString> newPersona;
    if (ownerGiven) {
        // Clearing wins over a given persona, and a given one wins over the stored one. For
        // example, scope private with no persona, on an item owned by "p1", stays with "p1"; scope
        // private with clearing on ends as global with no persona.
        std::optional<QString> persona = change.clearPersonaId ? std::nullopt
                                         : change.personaId    ? change.personaId
                                         : index >= 0          ? m_items[index].item.personaId
                                                               : std::nullopt;
        // Clearing the persona without a scope makes the memory global.
        newScope = change.scope && (*change.scope == MemoryScope::global || hasPersona(persona)) ? *change.scope
                                                                                                 : MemoryScope::global;
        newPersona = resolvePersonaId(newScope, persona);
    }
    try {
        const qint64 rowId = parseId(id);
        SqliteDatabase *db = _database();
        // The statement lists every column; a flag per column keeps the untouched ones.
        SqliteStatement &update = db->statement("UPDATE memory_items SET updated_at = ?1, "
                                                "content = CASE WHEN ?2 THEN ?3 ELSE content END, "
                                                "category = CASE WHEN ?4 THEN ?5 ELSE category END, "
                                                "scope = CASE WHEN ?6 THEN ?7 ELSE scope END, "
                                                "persona_id = CASE WHEN ?6 THEN ?8 ELSE persona_id END "
                                                "WHERE id = ?9");
        update.bind(1, now);
        // Parameters 2, 4 and 6 are the flags. With no new content, ?2 is 0 and the empty text
        // bound to ?3 is ignored. ?6 governs both scope and persona.
        update.bind(2, change.content ? 1 : 0);
        update.bind(3, change.content.value_or(QString()));
        update.bind(4, change.category ? 1 : 0);
        update.bind(5, change.category.value_or(QString()));
        update.bind(6, ownerGiven ? 1 : 0);
        update.bind(7, memoryScopeName(newScope));
        update.bind(8, newPersona);
        update.bind(9, rowId);
        update.run();
        // No row has this id, so return before the list, the deletion record or the signal is
        // touched.
        if (db->changes() == 0) co_return false;
    } catch (const std::exception &error) {
        warn("Failed to update memory: ", error);
        co_return false;
    }
    const int at = _indexOf(id); // the list may have changed while the row was written
    if (at >= 0) {
        Entry &entry = m_items[at];
        // Copied before the entry is changed, because the deletion record needs the old text and
        // owner.
        const MemoryItem old = entry.item;
        const bool indexed = m_index.valid && m_index.poolOf.size() == size_t(m_items.size());
        // The old key is needed to take the entry's former words out of the index, and it is about
        // to be overwritten. Without a usable index an empty key avoids the copy.
        const MatchKey before = indexed ? entry.key : MatchKey{};
        // Uses the same folding as deletedKey(): going from "Likes tea" to "likes tea " is no
        // change of text, whereas "likes coffee" is.
        const bool textChanged =
            change.content && change.content->trimmed().toLower() != old.content.trimmed().toLower();
        const bool ownerChanged = ownerGiven && (newScope != old.scope || newPersona != old.personaId);
        // Replacing the text or moving the memory to another owner ends the old version, so it is
        // recorded like a deletion.
        if (textChanged || ownerChanged) _rememberDeleted({old});
        if (change.content) {
            entry.item.content = *change.content;
            entry.key = MatchKey::of(entry.item.content);
        }
        if (change.category) entry.item.category = *change.category;
        if (ownerGiven) {
            entry.item.scope = newScope;
            entry.item.personaId = newScope == MemoryScope::global ? std::nullopt : newPersona;
        }
        entry.item.updatedAt = localTime(now);
        // Converts the list row to a position counted from the end: row 1 of 5 items is position 5
        // - 1 - 1 = 3.
        if (indexed)
            _indexReplace(int(m_items.size() - 1 - at), before, entry);
        else
            m_index.valid = false;
    }
    qInfo().noquote() << QStringLiteral("🧠 Memory %1 updated").arg(id);
    _notifyChanged();
    co_return true;
}

QCoro::Task<bool> MemoryService::removeItem(QString id)
{
    co_return co_await _removeItem(std::move(id), true);
}

QCoro::Task<bool> MemoryService::removeItemUnrecorded(QString id)
{
    co_return co_await _removeItem(std::move(id), false);
}

// Shared by the recorded and unrecorded removals. Deletes from the table first, so a database
// error leaves the list as it was.
QCoro::Task<bool> MemoryService::_removeItem(QString id, bool remember)
{
    int removedRows = 0;
    try {
        const qint64 rowId = parseId(id);
        SqliteStatement &remove = _database()->statement("DELETE FROM memory_items WHERE id = ?1");
        remove.bind(1, rowId);
        remove.run();
        removedRows = m_db->changes();
    } catch (const std::exception &error) {
        warn("Failed to remove memory: ", error);
        co_return false;
    }
    // Collected from the list, since the deletion record needs the scope, persona and text, not
    // just the id.
    QList<MemoryItem> removed;
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it->item.id == id) {
            removed.append(it->item);
            it = m_items.erase(it);
            // Positions count from the end, so taking out an entry shifts those of all entries
            // before it in the list, and the index cannot be kept.
            m_index.valid = false;
        } else {
            ++it;
        }
    }
    if (remember) _rememberDeleted(removed);
    qInfo().noquote() << QStringLiteral("🧠 Memory %1 removed").arg(id);
    _notifyChanged();
    // Decided by the table and not by whether the list held the item.
    co_return removedRows > 0;
}

// Any unreadable value counts as an empty record, and array elements that are not objects are left
// out.
json MemoryService::_readDeleted() const
{
    json records = json::array();
    try {
        const std::optional<QString> stored = _preferences().getString(kDeletedKey);
        if (!stored || stored->isEmpty()) return records;
        // With exceptions switched off, bad JSON yields a discarded value, which then fails the
        // array test.
        const json parsed = json::parse(stored->toStdString(), nullptr, false);
        if (!parsed.is_array()) return records;
        for (const json &element : parsed) {
            if (element.is_object()) records.push_back(element);
        }
    } catch (const std::exception &) {
        return json::array();
    }
    return records;
}

// Appends to the stored record with one read and one write per call, however many items are
// passed. Global memories are skipped, so a call with nothing else leaves the preferences
// untouched.
void MemoryService::_rememberDeleted(const QList<MemoryItem> &items)
{
    QList<MemoryItem> counted;
    for (const MemoryItem &item : items) {
        if (item.scope != MemoryScope::global && hasPersona(item.personaId)) counted.append(item);
    }
    if (counted.isEmpty()) return;
    const QString deletedAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The preferences are written synchronously, so the writes already run one after another.
    try {
        json existing = _readDeleted();
        std::vector<std::pair<QString, json>> ordered;
        // Passing std::move(record) is just a cast; the key is complete before the record's
        // contents are actually moved into the pair.
        for (json &record : existing)
            ordered.emplace_back(deletedKey(record), std::move(record));
        for (const MemoryItem &item : counted) {
            json record{{"content", item.content.toStdString()},
                        {"scope", memoryScopeName(item.scope).toStdString()},
                        {"personaId", item.personaId->toStdString()},
                        {"deletedAt", deletedAt.toStdString()}};
            const QString key = deletedKey(record);
            // An earlier record of the same memory is dropped and the new one goes to the end. The
            // list thus has one entry per key handled here and stays ordered from oldest to
            // newest.
            std::erase_if(ordered, [&](const auto &entry) { return entry.first == key; });
            ordered.emplace_back(key, std::move(record));
        }
        json records = json::array();
        // Drops from the front, where the oldest are: with 503 records, first is 3 and the last
        // 500 are kept.
        const size_t first = ordered.size() > kMaxDeletedRecords ? ordered.size() - kMaxDeletedRecords : 0;
        for (size_t i = first; i < ordered.size(); ++i)
            records.push_back(std::move(ordered[i].second));
        _preferences().setString(kDeletedKey, QString::fromStdString(records.dump()));
    } catch (const std::exception &error) {
        warn("Failed to record deleted memory: ", error);
    }
}

QCoro::Task<json> MemoryService::deletedItems()
{
    co_return _readDeleted();
}

int MemoryService::countForPersona(const QString &personaId) const
{
    int count = 0;
    for (const Entry &entry : m_items) {
        // An item without a persona does not equal any string, so global memories are not counted.
        if (entry.item.personaId == personaId) ++count;
    }
    return count;
}

// Moves all rows of one persona to another, or makes them global when no target is given. Zero
// means there was nothing to move, none that the database failed.
QCoro::Task<std::optional<int>> MemoryService::reassignPersona(QString sourcePersonaId,
                                                               std::optional<QString> targetPersonaId)
{
    if (sourcePersonaId.isEmpty()) co_return 0;
    const bool toGlobal = !hasPersona(targetPersonaId);
    // Taken before the update, because the reload replaces the list and with it the old owner that
    // the deletion record needs.
    QList<MemoryItem> moved;
    for (const Entry &entry : m_items) {
        if (entry.item.personaId == sourcePersonaId) moved.append(entry.item);
    }
    int changedRows = 0;
    try {
        SqliteDatabase *db = _database();
        // With a target the scope of each row is kept; without one the persona becomes NULL and
        // the scope global in the same statement, so the two never disagree.
        SqliteStatement &update = db->statement("UPDATE memory_items SET persona_id = ?1, "
                                                "scope = CASE WHEN ?2 THEN 'global' ELSE scope END, updated_at = ?3 "
                                                "WHERE persona_id = ?4");
        update.bind(1, toGlobal ? std::nullopt : targetPersonaId);
        update.bind(2, toGlobal ? 1 : 0);
        update.bind(3, nowMs());
        update.bind(4, sourcePersonaId);
        update.run();
        changedRows = db->changes();
    } catch (const std::exception &error) {
        warn("Failed to reassign memory persona: ", error);
        co_return std::nullopt;
    }
    if (changedRows > 0) {
        _rememberDeleted(moved);
        // The new update time changes the order of the list and the owner changes the index, so
        // everything is read again. load() also announces the change.
        m_loaded = false;
        co_await load();
    }
    qInfo().noquote() << QStringLiteral("🧠 Moved %1 memories of persona %2").arg(changedRows).arg(sourcePersonaId);
    co_return changedRows;
}

QCoro::Task<std::optional<int>> MemoryService::removeItemsForPersona(QString personaId)
{
    if (personaId.isEmpty()) co_return 0;
    int removedRows = 0;
    try {
        SqliteDatabase *db = _database();
        SqliteStatement &remove = db->statement("DELETE FROM memory_items WHERE persona_id = ?1");
        remove.bind(1, personaId);
        remove.run();
        removedRows = db->changes();
    } catch (const std::exception &error) {
        warn("Failed to remove persona memories: ", error);
        co_return std::nullopt;
    }
    // The list is patched here instead of reloaded, because removal keeps the order of the
    // remaining entries.
    if (removedRows > 0) {
        QList<MemoryItem> removed;
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (it->item.personaId == personaId) {
                removed.append(it->item);
                it = m_items.erase(it);
                m_index.valid = false;
            } else {
                ++it;
            }
        }
        _rememberDeleted(removed);
        qInfo().noquote() << QStringLiteral("🧠 Removed %1 memories of persona %2").arg(removedRows).arg(personaId);
        _notifyChanged();
    }
    co_return removedRows;
}

// Maps row ids written as text to persona ids and makes those rows private. Update times are left
// alone, so the memories keep their place in the list.
QCoro::Task<std::optional<int>> MemoryService::applyLegacyPersonaAssignments(QHash<QString, QString> assignments)
{
    if (assignments.isEmpty()) co_return 0;
    int sum = 0;
    try {
        SqliteDatabase *db = _database();
        // All assignments take effect or none do, so a failed run can be repeated from the start.
        SqliteTransaction transaction(*db);
        for (auto it = assignments.cbegin(); it != assignments.cend(); ++it) {
            bool ok = false;
            const qint64 rowId = it.key().toLongLong(&ok);
            // A pair that cannot be used is skipped without failing the rest: "12" with "p1" is
            // applied, "abc" with "p1" is not.
            if (!ok || it.value().isEmpty()) continue;
            SqliteStatement &update =
                db->statement("UPDATE memory_items SET scope = 'private', persona_id = ?1 WHERE id = ?2");
            update.bind(1, it.value());
            update.bind(2, rowId);
            update.run();
            // An id without a row adds 0, so the total counts rows and not pairs.
            sum += db->changes();
        }
        transaction.commit();
    } catch (const std::exception &error) {
        warn("Failed to migrate legacy memory assignments: ", error);
        co_return std::nullopt;
    }
    if (sum > 0) {
        m_loaded = false;
        co_await load();
    }
    qInfo().noquote() << QStringLiteral("🧠 Assigned %1 memories to their personas").arg(sum);
    co_return sum;
}

// Replaces the table's contents in one transaction, then reloads. Rows with missing, null or empty
// content are skipped, while a field of the wrong type throws and abandons the whole import.
QCoro::Task<int> MemoryService::importItems(json rows)
{
    if (!rows.is_array() || rows.empty()) co_return 0;
    int count = 0;
    try {
        SqliteDatabase *db = _database();
        SqliteTransaction transaction(*db);
        // Must stay inside the transaction: an error in a later row then brings the old memories
        // back.
        db->exec("DELETE FROM memory_items");
        const qint64 now = nowMs();
        for (const json &row : rows) {
            if (!row.is_object()) throw std::invalid_argument("a memory row is not an object");
            const auto content = row.find("content");
            if (content == row.end() || content->is_null()) continue;
            if (!content->is_string()) throw std::invalid_argument("a memory row's content is not text");
            if (content->get_ref<const std::string &>().empty()) continue;
            const auto optionalText = [&](const char *key) -> std::optional<QString> {
                const auto it = row.find(key);
                if (it == row.end() || it->is_null()) return std::nullopt;
                if (!it->is_string())
                    throw std::invalid_argument(std::string("a memory row's ") + key + " is not text");
                return QString::fromStdString(it->get<std::string>());
            };
            // Missing times get the one timestamp taken before the loop, so all such rows share
            // it.
            const auto time = [&](const char *key) -> qint64 {
                const auto it = row.find(key);
                if (it == row.end() || it->is_null()) return now;
                if (!it->is_number_integer())
                    throw std::invalid_argument(std::string("a memory row's ") + key + " is not a number");
                return it->get<qint64>();
            };
            const auto scopeIt = row.find("scope");
            const MemoryScope wireScope = scopeIt == row.end() ? MemoryScope::global : memoryScopeFromWire(*scopeIt);
            const std::optional<QString> persona = optionalText("persona_id");
            // Applies the same rule as MemoryItem::fromMap(): a scope without a persona is stored
            // as global, and a global row below gets no persona.
            const MemoryScope scope = hasPersona(persona) ? wireScope : MemoryScope::global;
            // The row's own id is not used; SQLite assigns new ones, so ids known before the
            // import do not carry over.
            SqliteStatement &insert =
                db->statement("INSERT INTO memory_items (content, category, scope, persona_id, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            insert.bind(1, QString::fromStdString(content->get<std::string>()));
            insert.bind(2, optionalText("category").value_or(QStringLiteral("general")));
            insert.bind(3, memoryScopeName(scope));
            insert.bind(4, scope == MemoryScope::global ? std::nullopt : persona);
            insert.bind(5, time("created_at"));
            insert.bind(6, time("updated_at"));
            insert.run();
            ++count;
        }
        transaction.commit();
    } catch (const std::exception &error) {
        warn("Failed to import memory items: ", error);
        co_return 0;
    }
    m_loaded = false;
    co_await load();
    qInfo().noquote() << QStringLiteral("🧠 Imported %1 memories").arg(count);
    co_return count;
}

// Reads the table rather than the list, so it works before load(). An error part way returns an
// empty array instead of the rows read so far.
QCoro::Task<json> MemoryService::exportItems()
{
    json rows = json::array();
    try {
        auto statement = _database()->prepare(
            QByteArray(QByteArray("SELECT ") + kSelectColumns + " FROM memory_items ORDER BY id ASC"));
        while (statement->step())
            rows.push_back(rowToJson(*statement));
    } catch (const std::exception &error) {
        warn("Failed to export memory items: ", error);
        co_return json::array();
    }
    co_return rows;
}

// Inside a batch the change is just noted; the outermost ChangeBatch sends the signal when it
// ends.
void MemoryService::_notifyChanged()
{
    if (m_batchDepth > 0) {
        m_batchChanged = true;
        return;
    }
    Q_EMIT changed();
}

// Batches may be nested, so a depth is counted rather than a flag set.
MemoryService::ChangeBatch::ChangeBatch(MemoryService &store) : m_store(&store)
{
    ++store.m_batchDepth;
}

MemoryService::ChangeBatch::~ChangeBatch()
{
    // The guarded pointer becomes null if the service was destroyed before the batch.
    if (!m_store) return;
    // The order matters: an inner batch, taking the depth from 2 to 1, returns before the flag is
    // read, so it survives for the outer one. The outer batch clears it before emitting, and stays
    // silent if nothing changed.
    if (--m_store->m_batchDepth > 0 || !std::exchange(m_store->m_batchChanged, false)) return;
    Q_EMIT m_store->changed();
}
