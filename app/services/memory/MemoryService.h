#pragma once

#include "models/MemoryScope.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Preferences;
class SqliteDatabase;

// One remembered fact.
struct MemoryItem {
    QString id{}; // the row id written as text
    QString content{};
    QString category{};
    MemoryScope scope = MemoryScope::global;
    std::optional<QString> personaId{};
    QDateTime createdAt{};
    QDateTime updatedAt{};

    // A table row (also a backup row). A private or lore row without a persona
    // reads as global; a global row drops its persona.
    static MemoryItem fromMap(const nlohmann::ordered_json &row);
};

// The outcome of one memory write.
struct MemoryUpsertResult {
    QString id{};
    bool wasUpdate = false; // an existing memory was rewritten
    QString content{};
    QString category{};
    MemoryScope scope = MemoryScope::global;
    std::optional<QString> previousContent{}; // the text a rewrite replaced
    bool alreadyExisted = false;              // an equal memory was found, nothing written
};

// A memory change a tool made during a reply, kept so the user can undo it:
// a created fact is deleted again, an updated one gets its old text back, a
// deleted one is saved again.
struct MemoryEvent {
    enum class Kind { created, updated, deleted };
    Kind kind = Kind::created;
    QString memoryId{};
    QString content{};                        // the text after the change (before it, for a delete)
    std::optional<QString> previousContent{}; // an update's old text
    QString category{};
    MemoryScope scope = MemoryScope::global;
    std::optional<QString> personaId{};

    bool operator==(const MemoryEvent &) const = default;
};

// The fields an update may change; absent ones stay.
struct MemoryItemChange {
    std::optional<QString> content{};
    std::optional<QString> category{};
    std::optional<MemoryScope> scope{};
    std::optional<QString> personaId{};
    bool clearPersonaId = false;
};

namespace MemoryCategories
{
// personal, preference, lifestyle, emotional, technical, work, general.
const QStringList &keys();
// Folds the category words models produce into one of the seven keys.
QString normalize(const std::optional<QString> &category);
} // namespace MemoryCategories

// The long-term memory store: the SQLite file "memory.db" with one table,
// memory_items, mirrored in a list that serves every read. Writes go to the
// table first and patch the list after; changed() fires after each change.
// Deleted persona-bound memories are remembered in the preferences
// ("memory_deleted_items") for sync between machines.
//
// No operation throws: a failure is logged (ids and counts only, never memory
// text) and answered with none, false, 0 or an empty list.
//
// A store made without a database path (the built-in instance) keeps nothing
// and reports memory off; the composition root installs the real store.
class MemoryService : public QObject
{
    Q_OBJECT
public:
    // A store without a database: memory off.
    MemoryService();
    // The store over the given file, with its switch and deletion record in `preferences`
    // (the application's preferences when null). Nothing is opened before the first use.
    explicit MemoryService(QString databasePath, Preferences *preferences = nullptr);
    ~MemoryService() override;

    // The process-wide store.
    static MemoryService &instance();
    // Makes `service` the process-wide store; nullptr restores the built-in one.
    static void setInstance(MemoryService *service);
    // Tests install another store; nullptr restores the built-in one.
    static void setInstanceForTests(MemoryService *service);
    // "memory.db" in the application's databases folder.
    static QString defaultDatabasePath();

    // Whether memory is on ("memory_enabled", absent means on) and the store usable.
    virtual bool isEnabled() const;
    // The stored facts, newest first after a load.
    virtual QList<MemoryItem> items() const;
    // Adds the fact, or rewrites the stored memory it replaces, or finds it already
    // stored; none when writing failed.
    virtual QCoro::Task<std::optional<MemoryUpsertResult>>
    upsertItem(QString content, QString category, MemoryScope scope, std::optional<QString> personaId);
    // The stored memory a text names (same scope and persona), or none.
    virtual QCoro::Task<std::optional<MemoryItem>> findByContent(QString content, std::optional<QString> personaId,
                                                                 MemoryScope scope);
    virtual QCoro::Task<bool> updateItem(QString id, QString content, std::optional<QString> category);
    // Removes the memory and records it as deleted; false when nothing was removed.
    virtual QCoro::Task<bool> removeItem(QString id);

    // --- the full store -------------------------------------------------
    // The switch and all rows, once until a bulk change; a failure leaves the
    // store unloaded so the next call tries again.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }
    // True when the database could not be opened or read ("memory.db" is left as it is).
    bool hasFailed() const { return m_failed; }
    bool enabledSetting() const { return m_enabled; }
    void setEnabled(bool value);

    // The new row id, or none.
    QCoro::Task<std::optional<qint64>> addItem(QString content, QString category, std::optional<QString> personaId,
                                               MemoryScope scope);
    // Updates the given fields; false when no row changed.
    QCoro::Task<bool> updateItemFields(QString id, MemoryItemChange change);
    // Applies a deletion that came from elsewhere without recording it again.
    QCoro::Task<bool> removeItemUnrecorded(QString id);
    // The deleted-memory records, oldest first: {"content", "scope", "personaId", "deletedAt"}.
    QCoro::Task<nlohmann::ordered_json> deletedItems();
    int countForPersona(const QString &personaId) const;
    // The number of rows moved or removed; none when the database failed (0 means nothing to do).
    QCoro::Task<std::optional<int>> reassignPersona(QString sourcePersonaId, std::optional<QString> targetPersonaId);
    QCoro::Task<std::optional<int>> removeItemsForPersona(QString personaId);
    // The rows given to their personas; none when the database failed (the
    // transaction is rolled back), so the one-time move can be tried again.
    QCoro::Task<std::optional<int>> applyLegacyPersonaAssignments(QHash<QString, QString> assignments);
    // Replaces every memory by the given rows (a backup); an empty list changes nothing.
    QCoro::Task<int> importItems(nlohmann::ordered_json rows);
    // Every row by id ascending, as {"id", "content", "category", "scope", "persona_id", "created_at", "updated_at"}.
    QCoro::Task<nlohmann::ordered_json> exportItems();

    // --- the memory block of a request -----------------------------------
    // The text a request carries about the user (and the persona's lore), or
    // empty when memory is off or nothing applies. `sharedCategories` filters
    // the shared memories (none: no filter); `personaMemoryOn` keeps private
    // memories with their persona; `personaKeepsOwn` hides the shared ones
    // from a persona that writes its own. Works on the loaded list only.
    QString buildMemoryContext(const std::optional<QStringList> &sharedCategories, bool personaMemoryOn,
                               bool personaKeepsOwn, const std::optional<QString> &personaId,
                               const std::optional<QString> &personaName) const;
    // The items newest first by their update time, cut to `n` when 0 < n < count.
    static QList<MemoryItem> _mostRecent(QList<MemoryItem> items, int n);

    // --- duplicate rules ------------------------------------------------
    // `replaces` names a stored memory the fact takes the place of.
    QCoro::Task<std::optional<MemoryUpsertResult>> upsertItemReplacing(QString content, QString category,
                                                                       MemoryScope scope,
                                                                       std::optional<QString> personaId,
                                                                       std::optional<QString> replaces);
    std::optional<MemoryItem> findUpsertTarget(const QString &fact, const QString &category,
                                               const std::optional<QString> &personaId,
                                               const std::optional<QString> &replaces, MemoryScope scope) const;
    std::optional<MemoryItem> findByContentNow(const QString &fact, const std::optional<QString> &personaId,
                                               MemoryScope scope) const;
    // Whether two texts say the same thing.
    static bool contentOverlaps(const QString &a, const QString &b);
    // The memories the extraction model is shown as known: all of the pool, or the
    // 50 sharing the most words with the transcript.
    QList<MemoryItem> itemsForDedupPrompt(MemoryScope scope, const std::optional<QString> &personaId,
                                          const QString &transcript) const;

    // Lower-cased, trimmed, without a trailing run of "." and "!".
    static QString _normalizeFact(const QString &text);
    // The lower-cased words of letters, digits and apostrophes longer than 2 characters.
    static QSet<QString> _significantWords(const QString &text);

    // Holds `changed` back while it lives and emits it once at its end when
    // anything changed: a burst of writes (an extraction's facts) makes the
    // screens rebuild once instead of once per write.
    class ChangeBatch
    {
    public:
        explicit ChangeBatch(MemoryService &store);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch &) = delete;
        ChangeBatch &operator=(const ChangeBatch &) = delete;

    private:
        QPointer<MemoryService> m_store;
    };

Q_SIGNALS:
    void changed();

private:
    // What matching compares, computed once per text.
    struct MatchKey {
        QString lowerTrimmed;
        QString normalized;
        QSet<QString> words;
        // The distinct runs of letters and digits. A text that equals, holds on
        // word boundaries or shares a word with another shares one of these.
        QStringList tokens;
        // True when no token can find this text: none at all, or a word made of
        // apostrophes only. Such memories are always candidates.
        bool unindexed = false;
        QString slot; // the single-value opening, empty when none
        static MatchKey of(const QString &text);
    };
    struct Entry {
        MemoryItem item;
        MatchKey key;
    };

    SqliteDatabase *_database();
    void _rememberDeleted(const QList<MemoryItem> &items);
    nlohmann::ordered_json _readDeleted() const;
    Preferences &_preferences() const;
    // Postings by position counted from the end of m_items (position p is row
    // size - 1 - p), so a prepended memory adds its own postings and moves none.
    // Matching and ranking touch the memories that share a word, not the list.
    // What matching asks of a memory before it reads any of its text, by position.
    struct MatchShape {
        size_t lowerHash = 0;
        size_t normalizedHash = 0;
        qsizetype lowerLength = 0;
        qsizetype normalizedLength = 0;
        int tokenCount = 0;
        int wordCount = 0;
        int category = -1;
        int slot = -1; // -1: no single-value opening
        // Lone surrogates can hide a token from the word-boundary test's shortcut.
        bool validUtf16 = true;
        bool unindexed = false;
    };
    struct MatchIndex {
        bool valid = false;
        QHash<QString, std::vector<int>> byToken; // ascending positions
        QHash<QString, std::vector<int>> byWord;  // ascending positions
        std::vector<int> unindexed;
        std::vector<int> poolOf;       // the pool id of each position
        std::vector<qint64> updatedAt; // for ranking without touching the items
        std::vector<MatchShape> shapes;
        QHash<QString, int> pools;      // pool key -> pool id
        QHash<QString, int> categories; // category -> id
        QHash<QString, int> slots;      // single-value opening -> id
    };
    // One text looked up in one pool: the rows that may match, in list order,
    // and how many of its tokens and significant words each position shares.
    struct MatchProbe {
        std::vector<int> positions;
        std::vector<int> tokenHits;
        std::vector<int> wordHits;
    };
    const MatchIndex &_matchIndex() const;
    void _indexAppend(const Entry &entry) const;
    // The entry at `position` changed (text, category, owner or time): its
    // postings and shape follow, so the index stays valid without a rebuild.
    void _indexReplace(int position, const MatchKey &before, const Entry &after) const;
    MatchShape _shapeOf(const Entry &entry) const;
    static QString _poolKey(MemoryScope scope, const std::optional<QString> &personaId);
    MatchProbe _probe(MemoryScope scope, const std::optional<QString> &personaId, const MatchKey &key) const;
    // The first row of the probe (of that category when `category` is set) that
    // the key matches: equal text, then overlap, then containment.
    const Entry *_findInProbe(const MatchProbe &probe, const MatchKey &key,
                              const std::optional<QString> &category = std::nullopt) const;
    bool _overlapsAt(const MatchProbe &probe, int position, const MatchKey &key, size_t keyNormalizedHash,
                     int keySlot) const;
    const Entry &_entryAt(int position) const { return m_items[m_items.size() - 1 - position]; }
    const Entry *_findUpsertTarget(const QString &fact, const QString &category,
                                   const std::optional<QString> &personaId, const std::optional<QString> &replaces,
                                   MemoryScope scope) const;
    static bool _overlaps(const MatchKey &a, const MatchKey &b);
    int _indexOf(const QString &id) const;
    QCoro::Task<bool> _removeItem(QString id, bool remember);

    QString m_path;
    Preferences *m_preferences = nullptr;
    std::unique_ptr<SqliteDatabase> m_db;
    QList<Entry> m_items;
    mutable MatchIndex m_index; // rebuilt on demand after a change it cannot follow
    bool m_enabled = true;
    bool m_loaded = false;
    int m_batchDepth = 0;
    bool m_batchChanged = false;
    void _notifyChanged();
    bool m_failed = false;
};
