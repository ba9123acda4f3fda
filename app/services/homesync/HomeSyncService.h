#pragma once

#include "models/SystemPrompt.h"
#include "services/homesync/HomeSyncPreview.h"
#include "services/homesync/HomeSyncSnapshot.h"
#include "services/storage/DatabaseService.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class HomeSyncConnections;
class HomeSyncTransport;
class MemoryService;
class Preferences;
struct AppSettings;

// The answer of the home host's sync route: a JSON object's text and a status.
struct HomeSyncHostAnswer {
    QString json;
    int status = 200;
};

// Keeps conversations, folders, chosen personas with their memories, deletions
// and the files messages point to equal between a device and its home host.
// On a device it runs sync passes against the host's "/parvel/sync"; on the host
// it answers that route; both sides merge and apply the same way.
//
// It runs on the thread that owns it (the UI thread); what grows with the
// number of conversations (reading and writing the chat store, decoding,
// merging and encoding snapshots) runs on pool threads, the store on a
// connection of the pool thread's own.
class HomeSyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
public:
    static constexpr int kScheduleDelayMs = 3000;
    static constexpr int kFirstPollDelayMs = 2000;
    static constexpr int kMaxTombstones = 400;
    static constexpr int kMaxFolderTombstones = kMaxTombstones;
    static constexpr qsizetype kWorkerJsonThreshold = 200000;
    static constexpr int kWorkerEncodeConversations = 20;
    static constexpr qint64 kMaxAvatarBytes = 700000;
    static constexpr int kMaxPathList = 2000;
    static constexpr int kMaxSentFiles = 5000;
    static constexpr const char *kBuiltinPersonaId = "builtin_persona_default";
    static constexpr const char *kDeletedConversationsKey = "home_sync_deleted_convos";
    static constexpr const char *kDeletedFoldersKey = "home_sync_deleted_folders";
    static constexpr const char *kDeletedPersonasKey = "home_sync_deleted_personas";
    static constexpr const char *kDeletedMemoriesKey = "home_sync_deleted_memories";
    static constexpr const char *kSentManifestKey = "home_sync_sent_manifest";
    static constexpr const char *kSentFilesKey = "home_sync_sent_files";
    static constexpr const char *kOwedFilesKey = "home_sync_owed_files";
    static constexpr const char *kWantFilesKey = "home_sync_want_files";
    static constexpr const char *kHostFilesKey = "home_sync_host_files";
    // Which host the bookkeeping above belongs to; another host starts afresh.
    static constexpr const char *kBookkeepingHostKey = "home_sync_bookkeeping_host";
    static constexpr const char *kUnreachableText = "Can't reach your computer. Open Share with phone in Parvel Zudu.";

    static HomeSyncService &instance();
    explicit HomeSyncService(Preferences &prefs, QObject *parent = nullptr);
    ~HomeSyncService() override;

    // Collaborators; the defaults are the process-wide memory store, the
    // application's documents folder and the settings' pairing.
    void setMemoryService(MemoryService *memory) { m_memory = memory; }
    void setDocumentsDir(const QString &dir) { m_docsDir = dir; }
    void setTransport(std::shared_ptr<HomeSyncTransport> transport);

    // What the app wires once its settings have loaded.
    using ApplyPersonas = std::function<QCoro::Task<std::optional<bool>>(
        QList<SystemPrompt> prompts, QStringList syncIds, bool enabled, std::optional<Timestamp> updatedAt)>;
    using OnChanged = std::function<QCoro::Task<void>()>;
    using RemovePersonas = std::function<QCoro::Task<std::optional<bool>>(QSet<QString> ids)>;
    using SettingsSource = std::function<std::optional<AppSettings>()>;
    using GenerationTest = std::function<bool()>;
    void attach(ApplyPersonas applyPersonas, OnChanged onChanged, RemovePersonas removePersonas,
                SettingsSource settings, GenerationTest isGenerating);

    // ---- scheduling --------------------------------------------------------
    // A pass 3 seconds after the last call; dropped while a pass runs or a reply
    // is being generated.
    void schedule();
    bool isScheduled() const { return m_scheduleTimer.isActive(); }
    void cancelPendingSchedule() { m_scheduleTimer.stop(); }
    // One pass after 2 s, then one after each nextPollDelay.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_polling; }
    static std::chrono::seconds nextPollDelay(int failures);
    // Whether to offer home sync: paired with a home host, not on, not yet asked.
    static bool shouldPrompt(const AppSettings &settings);

    // ---- tombstones ----------------------------------------------------------
    QCoro::Task<void> rememberDeletedConversation(QString id);
    QCoro::Task<void> rememberDeletedFolder(QString folderId);
    QCoro::Task<void> rememberDeletedPersona(QString id);
    QList<HomeSyncTombstone> _readTombstones(const QString &key) const;
    void _writeTombstones(const QString &key, const QList<HomeSyncTombstone> &list);
    // Adds {id, now} in place of any older marker of the id, keeping the 400 newest.
    void _addTombstone(const QString &key, const QString &id);

    // ---- the host's route ------------------------------------------------------
    // Requests run one at a time in arrival order. GET and HEAD answer this
    // side's snapshot; POST and PUT merge the requester's snapshot into this
    // side's stores and answer what the requester lacks; other methods get 405;
    // any failure 500 {"error": text}. Never throws.
    QCoro::Task<HomeSyncHostAnswer> handleHostHttp(std::optional<QString> body, QString method);
    QCoro::Task<HomeSyncHostAnswer> _handleHostHttp(std::optional<QString> body, QString method);
    // Replaces what the route answers (tests of the request pipeline).
    using HostSnapshotExchange = std::function<QCoro::Task<QString>(std::optional<QString> peerSnapshot)>;
    void setHostSnapshotExchange(HostSnapshotExchange exchange) { m_hostExchange = std::move(exchange); }
    // Tests: called with a file's path just before it is read to be sent.
    void setBeforeFileReadForTesting(std::function<void(const QString &path)> hook)
    {
        m_beforeFileRead = std::move(hook);
    }

    // ---- a device's pass --------------------------------------------------------
    // One pass; true when this device's stored data changed.
    QCoro::Task<bool> _proSyncNow();
    bool _canSync(const AppSettings &settings) const;
    // The host's whole snapshot, read-only; nothing when it cannot be had.
    QCoro::Task<std::optional<HomeSyncSnapshot>> _proFetchRemoteSnapshot();
    QCoro::Task<HomeSyncPreview> _proPreview();
    std::optional<QString> lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    int failures() const { return m_failures; }
    bool isRunning() const { return m_running; }
    // Passes that ran to their end (not those that failed or never started).
    int completedPasses() const { return m_completedPasses; }
    // The route of a base URL: one trailing "/" removed, then "/parvel/sync".
    static QString syncRoute(const QString &baseUrl);
    // 45 s plus one second per whole 524,288 characters of the body.
    static int requestTimeoutMs(qsizetype bodyLength);

    // ---- the local snapshot -----------------------------------------------------
    struct SnapshotRequest {
        std::optional<QSet<QString>> onlyConversationIds{};
        std::optional<HomeSyncManifest> known{};
        std::optional<QSet<QString>> extraPackIds{};
    };
    QCoro::Task<HomeSyncSnapshot> _loadLocalSnapshot(SnapshotRequest request);
    QCoro::Task<HomeSyncSnapshot> _loadLocalSnapshot() { return _loadLocalSnapshot(SnapshotRequest{}); }
    QCoro::Task<HomeSyncManifest> _manifest();
    QCoro::Task<HomeSyncPersona> _packPersona(SystemPrompt persona, QList<JsonObject> memories);
    static bool _isBundledAvatar(const QString &path);
    QCoro::Task<QList<JsonObject>> _memoriesFor(QString personaId);
    QCoro::Task<QList<HomeSyncTombstone>> _localMemoryTombstones();
    // A draft that never got a message travels nowhere.
    static bool isEmptyDraft(const ChatConversation &conversation, const std::optional<QString> &fingerprint);
    static QString manifestEntry(const ChatConversation &conversation, const std::optional<QString> &fingerprint);

    // ---- the chat store off the UI thread -------------------------------------------
    // Every conversation's manifest entry and, with its messages, each one
    // `withMessages` names (all when it is none); empty drafts are left out.
    // One read transaction on a pool thread.
    struct LocalConversations {
        HomeSyncManifest manifest;
        QList<HomeSyncConversation> entries;
        QList<ChatFolder> folders;
    };
    QCoro::Task<LocalConversations> _readLocalConversations(std::optional<QSet<QString>> withMessages);
    // The conversation and folder rows a merged snapshot changes, planned from
    // the stored rows and written in one transaction on a pool thread.
    struct AppliedRows {
        bool changed = false;
        QStringList deletedConversationIds;
        QStringList writtenConversationIds;
        // Read before the transaction commits: the conversations the manifest
        // covers now, and the entries of those written. No present set when
        // nothing was written and only the rows the snapshot names were read:
        // the manifest read before the merge then still holds.
        std::optional<QSet<QString>> present;
        HomeSyncManifest afterWritten;
    };
    QCoro::Task<AppliedRows> _applyRows(HomeSyncSnapshot merged);
    // A device's side before its request, in one read on a pool thread: the
    // manifest, the conversations whose entry differs from `sent` with their
    // messages, the folders, and the files its messages name that were never
    // sent; the request's body too when nothing is to be packed.
    struct PassReadRequest {
        HomeSyncSnapshot parts;
        HomeSyncManifest sent;
        bool hostFiles = false;
        QSet<QString> sentFiles;
        QString documentsDir;
        QStringList owedFiles;
        QStringList wantFiles;
    };
    struct PassRead {
        HomeSyncSnapshot snapshot;
        HomeSyncManifest current;
        QStringList changedIds;
        QStringList freshFiles;
        // The body as UTF-8, and its length in characters (the time-out's measure).
        std::optional<QByteArray> body;
        qsizetype bodyLength = 0;
    };
    QCoro::Task<PassRead> _readPassSide(PassReadRequest request);
    // The merge with the other side's snapshot and the rows it changes here,
    // on a pool thread.
    struct MergedRows {
        HomeSyncSnapshot merged;
        AppliedRows rows;
    };
    QCoro::Task<MergedRows> _mergeAndApplyRows(HomeSyncSnapshot own, HomeSyncSnapshot other);
    // The host's merge of a request and the rows it changes, in one writing
    // transaction on a pool thread; `lacking` are the merged conversations
    // whose entry here differs from the requester's "known" (all without it).
    struct HostRows {
        HomeSyncSnapshot merged;
        AppliedRows rows;
        QList<HomeSyncConversation> lacking;
    };
    QCoro::Task<HostRows> _hostMergeRows(HomeSyncSnapshot parts, HomeSyncSnapshot requester);
    // HomeSyncMerge::merge, on a pool thread for larger snapshots.
    static QCoro::Task<HomeSyncSnapshot> _mergeSnapshots(HomeSyncSnapshot own, HomeSyncSnapshot other);

    // ---- JSON off the UI thread -------------------------------------------------
    // A sync body as a snapshot: nothing when it is JSON but not an object;
    // throws when it is not JSON or holds a record the reader refuses. Long
    // bodies are decoded on a pool thread.
    static QCoro::Task<std::optional<HomeSyncSnapshot>> _decodeSnapshot(QString text);
    // Throws when the text is not JSON. Long texts are decoded on a pool thread.
    static QCoro::Task<nlohmann::ordered_json> _decodeJson(QString text);
    // On a pool thread when the snapshot carries files or 20 or more conversations.
    static QCoro::Task<QString> _encodeJson(HomeSyncSnapshot snapshot);
    static QString encodeSnapshot(const HomeSyncSnapshot &snapshot);
    // The same text as UTF-8; the conversations of a long snapshot are written
    // on several pool threads at once.
    static std::string encodeSnapshotUtf8(const HomeSyncSnapshot &snapshot);
    static bool encodesOnWorker(const HomeSyncSnapshot &snapshot);

    // ---- files --------------------------------------------------------------
    struct PackedFiles {
        QStringList deferred;
        QList<HomeSyncFile> files;
        QHash<QString, qint64> sizes;
        QStringList unavailable;
    };
    QCoro::Task<PackedFiles> _packFiles(QStringList paths);
    QCoro::Task<QStringList> _missingFiles(QStringList paths);
    // The wire paths present here after the call. Never overwrites a file.
    QCoro::Task<QSet<QString>> _writeFiles(QList<HomeSyncFile> files);
    QCoro::Task<HomeSyncSnapshot> _hostFiles(HomeSyncSnapshot answer, HomeSyncSnapshot requester,
                                             HomeSyncManifest known, QSet<QString> written);
    QString _docsDir() const;
    // The documents folder joined with a wire path, only when it stays inside
    // that folder with links resolved.
    static std::optional<QString> pathInsideDocuments(const QString &documentsDir, const QString &wirePath);
    // Called for every conversation a sync deletes (the iCloud side forgets it).
    void setForgetConversation(std::function<QCoro::Task<void>(QString id)> forget) { m_forget = std::move(forget); }

    // ---- applying a merged snapshot ---------------------------------------------
    // True when any store changed; adds every conversation id it wrote or deleted to `touched`.
    QCoro::Task<bool> _proApplySnapshot(HomeSyncSnapshot merged, QSet<QString> *touched = nullptr);
    // The steps after the rows: tombstone lists, memories and personas.
    QCoro::Task<bool> _applyAfterRows(HomeSyncSnapshot merged, AppliedRows rows, QSet<QString> *touched);
    // This side's snapshot without conversations and folders: personas,
    // catalogue and tombstones, from the settings, memory store and preferences.
    QCoro::Task<HomeSyncSnapshot> _snapshotParts(std::optional<QSet<QString>> extraPackIds);
    QCoro::Task<bool> _removeDeletedMemories(QList<HomeSyncTombstone> tombstones);
    QCoro::Task<bool> _applyPersonaMemories(QList<HomeSyncPersona> personas, QList<HomeSyncTombstone> tombstones);
    QCoro::Task<SystemPrompt> _materializePersona(HomeSyncPersona persona);
    QCoro::Task<std::optional<QString>> _writeSyncedAvatar(QString data, std::optional<QString> extension,
                                                           QString personaId);
    // "images/sync_<id with unsafe characters as _>.<ext>"; the extension is a
    // point and 1 to 8 letters or digits, else ".jpg".
    static QString syncedAvatarPath(const QString &personaId, const std::optional<QString> &extension);

    // ---- client bookkeeping -------------------------------------------------------
    struct SentFiles {
        QStringList order;
        QHash<QString, qint64> sizes;
        void set(const QString &path, qint64 size);
    };
    HomeSyncManifest _readSent() const;
    void _writeSent(const HomeSyncManifest &sent);
    SentFiles _readSentFiles() const;
    void _writeSentFiles(const SentFiles &files);
    QStringList _readPaths(const QString &key) const;
    void _writePaths(const QString &key, const QStringList &paths);
    QCoro::Task<bool> _recordFileRound(QStringList owed, PackedFiles packed, QSet<QString> written,
                                       HomeSyncSnapshot answer, SentFiles sentFiles, QStringList want);

Q_SIGNALS:
    void hostRequestDone();
    void lastErrorChanged();
    // A pass ended (ran or not); `changed` as _proSyncNow returned.
    void passFinished(bool changed);

private:
    std::optional<AppSettings> currentSettings() const;
    MemoryService &memory() const;
    void setLastError(std::optional<QString> text);
    void armPoll(int delayMs);
    QCoro::Task<void> runPolledPass();
    QCoro::Task<bool> runPass(AppSettings settings);

    Preferences &m_prefs;
    DatabaseService database;
    // The store connection the pool jobs share (kept open between them).
    std::shared_ptr<HomeSyncConnections> m_connections;
    MemoryService *m_memory = nullptr;
    QString m_docsDir;
    std::shared_ptr<HomeSyncTransport> m_transport;
    HostSnapshotExchange m_hostExchange;
    std::function<void(const QString &path)> m_beforeFileRead;
    quint64 m_hostTickets = 0;
    quint64 m_hostServing = 0;
    QTimer m_scheduleTimer;
    QTimer m_pollTimer;
    bool m_polling = false;
    bool m_running = false;
    int m_failures = 0;
    int m_completedPasses = 0;
    std::optional<QString> m_lastError;
    ApplyPersonas m_applyPersonas;
    OnChanged m_onChanged;
    RemovePersonas m_removePersonas;
    SettingsSource m_settings;
    GenerationTest m_isGenerating;
    std::function<QCoro::Task<void>(QString id)> m_forget;
    // The sent manifest as last read or written, with its stored text: most
    // passes find the text unchanged and need not decode it again.
    mutable std::optional<std::pair<QString, HomeSyncManifest>> m_sentCache;
};
