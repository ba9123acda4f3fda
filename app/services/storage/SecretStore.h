#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Preferences;
class SecureStoreBackend;

// The one way in and out for stored documents that hold secrets. Secret values go
// to the platform's secure store (one entry each), the rest of the document to the
// preferences store as JSON text. When the secure store refuses a read or write
// (locked, no keyring) the entry is marked degraded and retried later; a secret
// is never written anywhere else instead.
//
// Entries: "app_settings/<key>" for the settings document's secret keys,
// "app_settings/mcpServers" for the secrets of its MCP servers (one entry for the
// list), "<list key>/<object id>/<key>" for lists, and the key itself for single
// texts. Each entry holds the compact JSON text of the value.
class SecretStore : public QObject
{
    Q_OBJECT
public:
    // The process-wide store: the desktop keyring, or an in-memory store when the
    // process runs as a test (PARVEL_TEST set).
    static SecretStore &instance();

    explicit SecretStore(std::unique_ptr<SecureStoreBackend> backend, QObject *parent = nullptr);
    ~SecretStore() override;

    // Replaces the secure store and forgets all cached and degraded state (tests).
    void setBackend(std::unique_ptr<SecureStoreBackend> backend);
    SecureStoreBackend &backend() const { return *m_backend; }

    // The preferences key of the settings document.
    static const QString &settingsDocumentKey();
    // Settings document: the secret keys go to the secure store, the rest to
    // "app_settings". Throws when the preferences cannot be written.
    QCoro::Task<void> saveObject(Preferences &prefs, const nlohmann::ordered_json &document);
    // The settings document with its secrets back in place, or nothing when none was
    // ever saved. Throws when the stored text is not a JSON object.
    QCoro::Task<std::optional<nlohmann::ordered_json>> loadObject(Preferences &prefs);

    // A list of objects under key; the secrets of each object ("apiKey",
    // "customHeaders") are told apart by the object's "id". Throws when the list
    // holds something other than objects or the preferences cannot be written.
    QCoro::Task<void> saveList(Preferences &prefs, QString key, const nlohmann::ordered_json &list);
    // The list, or nothing when the key is absent. Throws on undecodable text.
    QCoro::Task<std::optional<nlohmann::ordered_json>> loadList(Preferences &prefs, QString key);

    // A single secret text (nothing removes it); the preferences hold nothing of it.
    // True when the secure store holds the new value (or no longer holds a removed one).
    QCoro::Task<bool> saveString(Preferences &prefs, QString key, std::optional<QString> value);
    QCoro::Task<std::optional<QString>> loadString(Preferences &prefs, QString key);

    bool hasDegraded() const { return !m_degraded.isEmpty(); }
    // A write to the secure store is under way (entryIdle follows when one ends).
    bool hasPendingWrites() const { return !m_pending.isEmpty(); }
    // Drops what this run holds for an entry that is not in the secure store,
    // so a value whose write failed is never written later by a retry.
    void discardUnwritten(const QString &entry);

    // Whether the secure store answered the last call. False when there is no
    // keyring (no Secret Service, no session bus) or it refused: secrets then
    // last for this run only. Assumed true until a call says otherwise.
    bool isAvailable() const { return m_available; }
    // Asks the secure store once (reading an entry nobody writes), so the answer
    // is known before the first secret is saved.
    QCoro::Task<bool> probeAvailability();
    // Writes the values that could not be written and reads again those that could
    // not be read; true when at least one entry succeeded.
    QCoro::Task<bool> retryDegraded();

    // The settings document's secret keys; the MCP server keys; the secret keys of
    // list objects.
    static const QStringList &settingsSecretKeys();
    static const QStringList &mcpServerSecretKeys();
    static const QStringList &listSecretKeys();

Q_SIGNALS:
    // A write to the secure store finished (lets queued writes of an entry go on).
    void entryIdle();
    void availabilityChanged();

private:
    struct ReadOutcome {
        bool ok = false;
        std::optional<QString> value;
    };

    QCoro::Task<ReadOutcome> readEntry(QString entry, std::optional<QString> documentValue);
    QCoro::Task<bool> writeEntry(QString entry, std::optional<QString> value);
    void noteAnswer(bool ok);
    QCoro::Task<bool> performWrite(QString entry, std::optional<QString> value);

    std::unique_ptr<SecureStoreBackend> m_backend;
    QHash<QString, std::optional<QString>> m_cache;
    // Entries whose last read or write failed.
    QSet<QString> m_degraded;
    // Degraded entries whose cached value still has to be written.
    QSet<QString> m_unwritten;
    // Degraded entries whose read failed, with the value the load left in place.
    QHash<QString, std::optional<QString>> m_readFailed;
    // Entries with a write to the secure store under way.
    QSet<QString> m_pending;
    // Bumped by setBackend so that writes of a former backend do not touch new state.
    quint64 m_generation = 0;
    bool m_available = true;
};
