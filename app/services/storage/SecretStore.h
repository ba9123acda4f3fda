#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Preferences;
class QTimer;
class SecureStoreBackend;

// The one way in and out for stored documents that hold secrets. Secret values go
// to the platform's secure store (one entry each), the rest of the document to the
// preferences store as JSON text. When the secure store refuses a read or write
// (locked, no keyring) the entry is marked degraded and retried later; a secret
// is never written anywhere else instead.
//
// The store as a whole is either answering or not answering. It stops answering
// when a read or a write is refused (a locked keyring, a cancelled unlock
// prompt, no Secret Service) and answers again only once a read succeeds. While
// it does not answer, nothing that depends on a secret is written: saves of
// documents, lists and single texts are held here (the latest of each) and
// written when it answers again, so what could not be read is never replaced
// by what this run made without it. mayWrite() is the one place that decides.
// A desktop where no secure store runs at all (absent) has no stored secret
// to lose: the documents are written without their secrets, and the secrets
// themselves are kept for this run only, until a store appears.
//
// Entries: "app_settings/<key>" for the settings document's secret keys,
// "app_settings/mcpServers" for the secrets of its MCP servers (one entry for the
// list), "<list key>/<object id>/<key>" for lists, and the key itself for single
// texts. Each entry holds the compact JSON text of the value.
class SecretStore : public QObject
{
    Q_OBJECT
public:
    // Whether the secure store answers: unknown until the first call of this
    // run (or of a new backend) reports.
    enum class Availability { unknown, answering, notAnswering, absent };
    Q_ENUM(Availability)

    // Where a read comes from: the value this run already holds, or the
    // secure store itself (asked even while it does not answer, so it may
    // prompt the user to unlock it).
    enum class ReadFrom { cache, keyring };

    // A single text as read: whether the store answered, and the text (none
    // when there is none, or when it did not answer).
    struct StringRead {
        bool answered = false;
        std::optional<QString> value;
    };

    // The process-wide store: the desktop keyring, or an in-memory store when the
    // process runs as a test (PARVEL_TEST set).
    static SecretStore &instance();

    explicit SecretStore(std::unique_ptr<SecureStoreBackend> backend, QObject *parent = nullptr);
    ~SecretStore() override;

    // Replaces the secure store and forgets all cached, degraded and held state (tests).
    void setBackend(std::unique_ptr<SecureStoreBackend> backend);
    SecureStoreBackend &backend() const { return *m_backend; }

    // The preferences key of the settings document.
    static const QString &settingsDocumentKey();
    // Settings document: the secret keys go to the secure store, the rest to
    // "app_settings". While the store does not answer nothing is written: the
    // document is held and written when it answers again. Throws when the
    // preferences cannot be written.
    QCoro::Task<void> saveObject(Preferences &prefs, const nlohmann::ordered_json &document);
    // The settings document with its secrets back in place, or nothing when none was
    // ever saved. Throws when the stored text is not a JSON object.
    QCoro::Task<std::optional<nlohmann::ordered_json>> loadObject(Preferences &prefs);

    // A list of objects under key; the secrets of each object ("apiKey",
    // "customHeaders") are told apart by the object's "id". Throws when the list
    // holds something other than objects or the preferences cannot be written.
    // Held like saveObject while the store does not answer.
    QCoro::Task<void> saveList(Preferences &prefs, QString key, const nlohmann::ordered_json &list);
    // The list, or nothing when the key is absent. Throws on undecodable text.
    QCoro::Task<std::optional<nlohmann::ordered_json>> loadList(Preferences &prefs, QString key);

    // A single secret text (nothing removes it); the preferences hold nothing of it.
    // True when the secure store holds the new value (or no longer holds a
    // removed one); false while it does not answer (the value is then held and
    // written when it answers again, unless discardUnwritten drops it).
    QCoro::Task<bool> saveString(Preferences &prefs, QString key, std::optional<QString> value);
    QCoro::Task<std::optional<QString>> loadString(Preferences &prefs, QString key);
    // The same, telling a store that did not answer apart from an absent text.
    QCoro::Task<StringRead> readString(Preferences &prefs, QString key, ReadFrom from = ReadFrom::cache);

    bool hasDegraded() const { return !m_degraded.isEmpty(); }
    // A write to the secure store is under way (entryIdle follows when one ends).
    bool hasPendingWrites() const { return !m_pending.isEmpty(); }
    // Saves held while the store does not answer.
    bool hasHeldWrites() const { return !m_held.isEmpty(); }
    // Drops what this run holds for an entry that is not in the secure store,
    // so a value whose write failed (or was held) is never written later.
    void discardUnwritten(const QString &entry);

    Availability availability() const { return m_availability; }
    bool isAnswering() const { return m_availability == Availability::answering; }
    // Whether anything that depends on a secret may be written now: only
    // while the store answers. Every save here asks it, and so does anyone
    // who must know whether a save would land.
    bool mayWrite() const { return isAnswering(); }
    // Whether the documents (without their secrets) may be written now: also
    // where no secure store runs at all, as none holds anything they could replace.
    bool mayWriteDocuments() const { return isAnswering() || m_availability == Availability::absent; }
    // Whether keys typed now will be kept: false while the store does not
    // answer or where none runs. Assumed true until a call says otherwise.
    bool isAvailable() const
    {
        return m_availability == Availability::unknown || m_availability == Availability::answering;
    }
    // Asks the secure store once (reading an entry nobody writes), so the answer
    // is known before the first secret is saved.
    QCoro::Task<bool> probeAvailability();
    // Writes the values that could not be written and reads again those that could
    // not be read; true when at least one entry succeeded. While the store does
    // not answer it first asks, without a prompt, whether it still refuses, and
    // then stops there.
    QCoro::Task<bool> retryDegraded();

    // While the store does not answer it is asked again on a timer, the wait
    // doubling from the first interval up to the last (tests shorten them).
    void setRetryIntervals(int firstMs, int maxMs);
    bool retryScheduled() const;

    // The settings document's secret keys; the MCP server keys; the secret keys of
    // list objects.
    static const QStringList &settingsSecretKeys();
    static const QStringList &mcpServerSecretKeys();
    static const QStringList &listSecretKeys();

Q_SIGNALS:
    // A write to the secure store finished (lets queued writes of an entry go on).
    void entryIdle();
    void availabilityChanged();
    // The store answers again after it did not, and what was held meanwhile
    // has been handed to it: owners read their documents again now.
    void answeringAgain();

private:
    struct ReadOutcome {
        bool ok = false;
        std::optional<QString> value;
    };

    QCoro::Task<ReadOutcome> readEntry(QString entry, std::optional<QString> documentValue,
                                       ReadFrom from = ReadFrom::cache);
    QCoro::Task<bool> writeEntry(QString entry, std::optional<QString> value);
    // The store's answer to a read (ok: it answered) or to a write.
    void noteRead(bool ok, bool absent = false);
    void noteWriteRefused(bool absent = false);
    bool refusesOrAbsent() const
    {
        return m_availability == Availability::notAnswering || m_availability == Availability::absent;
    }
    void setAvailability(Availability next);
    // Whether a save may go on now; asks the store first when nothing is known
    // yet, or (askAgain) while it does not answer. A document may go on
    // also where no store runs (mayWriteDocuments).
    enum class Writing { secret, document };
    QCoro::Task<bool> ensureWritable(Writing what, bool askAgain = false);
    // Whether the store still refuses, asked without a prompt where the store can.
    QCoro::Task<bool> stillRefusing();
    QCoro::Task<void> writeHeld();
    QCoro::Task<void> retryOnTimer();
    void scheduleRetry();
    QCoro::Task<bool> performWrite(QString entry, std::optional<QString> value);
    QCoro::Task<void> writeObject(Preferences &prefs, nlohmann::ordered_json document);
    QCoro::Task<void> writeList(Preferences &prefs, QString key, nlohmann::ordered_json list);
    QCoro::Task<void> writeHeldString(QString key, std::optional<QString> stored);

    // One save held while the store does not answer, written when it answers again.
    struct Held {
        QString key; // what it replaces: a later save of the same key takes its place
        std::function<QCoro::Task<void>()> write;
        bool document = false; // a document (written without its secrets), or a secret
    };
    void hold(QString key, std::function<QCoro::Task<void>()> write, bool document);

    std::unique_ptr<SecureStoreBackend> m_backend;
    QHash<QString, std::optional<QString>> m_cache;
    // Entries whose last read or write failed.
    QSet<QString> m_degraded;
    // Degraded entries whose cached value still has to be written.
    QSet<QString> m_unwritten;
    // Entries whose read failed, with the value the load left in place: a
    // save of that same value leaves the stored secret alone, also after a
    // retry read it, until a load hands the real value out.
    QHash<QString, std::optional<QString>> m_readFailed;
    // Entries with a write to the secure store under way.
    QSet<QString> m_pending;
    QList<Held> m_held;
    // Bumped by setBackend so that writes of a former backend do not touch new state.
    quint64 m_generation = 0;
    Availability m_availability = Availability::unknown;
    QTimer *m_retryTimer = nullptr;
    int m_retryFirstMs = 5000;
    int m_retryMaxMs = 300000;
    int m_retryNextMs = 5000;
    bool m_retrying = false;
};
