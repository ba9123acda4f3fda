/*
 * Mirrors local conversations into iCloud records and merges fetched records back into the
 * database. syncUp keeps a signature per uploaded conversation and sends the ones whose signature
 * differs; syncDown compares update times and record hashes, then stores fresh signatures for what
 * it changed so that the next syncUp skips it. The signatures, hashes and forgotten ids live in
 * the preferences as text, so they outlast the process. Each direction has its own running flag,
 * and a second call of the same direction returns at once while the first is suspended.
 */
#include "services/icloud/ICloudSyncService.h"

#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/storage/Preferences.h"
#include "utils/DebugPrint.h"
#include "utils/ErrorText.h"
#include "utils/JsonInput.h"

#include <QSet>

#include <exception>

namespace
{

// The timer used when the constructor is given none. It is single-shot, so one start leads to at
// most one callback.
class QTimerSyncTimer : public ICloudSyncService::Timer
{
public:
    QTimerSyncTimer() { m_timer.setSingleShot(true); }
    void start(int milliseconds, std::function<void()> onTimeout) override
    {
        // Drops the callback of the previous start. Without this each restart would add one more
        // connection, and a single timeout would run all the old callbacks too.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
        m_timer.start(milliseconds);
    }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

// Only a JSON boolean true counts: a missing key or the string "true" makes the conversation a
// normal one.
bool isDraft(const ChatConversation &conversation)
{
    const nlohmann::ordered_json *draft = conversation.settings.find("isDraft");
    return draft && draft->is_boolean() && draft->get<bool>();
}

// A missing list and an empty one both give an empty string, so syncDown treats them as equal
// pictures.
QString joinedImagePaths(const ChatMessage &message)
{
    return message.generatedImagePaths ? message.generatedImagePaths->join(u',') : QString();
}

} // namespace

ICloudSyncService &ICloudSyncService::instance()
{
    static ICloudSyncService service(std::make_unique<UnsupportedICloudRecordStore>(), Preferences::instance());
    return service;
}

// The preferences are held by reference and must outlive the service. A null timer selects
// QTimerSyncTimer.
ICloudSyncService::ICloudSyncService(std::unique_ptr<ICloudRecordStore> store, Preferences &preferences,
                                     std::unique_ptr<Timer> timer)
    : m_store(std::move(store)), m_preferences(preferences),
      m_timer(timer ? std::move(timer) : std::make_unique<QTimerSyncTimer>())
{
}

ICloudSyncService::~ICloudSyncService() = default;

void ICloudSyncService::log(const QString &text)
{
    debugPrint(QStringLiteral("☁️ ") + text);
}

// A null store counts as unavailable too, so callers need no null check of their own before using
// m_store.
bool ICloudSyncService::_isAvailable() const
{
    return m_store && m_store->isSupported();
}

// Missing, empty or non-object text gives an empty map, and entries that are not strings are
// dropped. For syncUp an empty map means that no conversation has been uploaded yet, so it sends
// them again.
QHash<QString, QString> ICloudSyncService::_loadMap(const char *key) const
{
    QHash<QString, QString> map;
    const std::optional<QString> text = m_preferences.getString(QString::fromLatin1(key));
    if (!text || text->isEmpty()) return map;
    const nlohmann::ordered_json json = JsonInput::parse(text->toStdString(), false);
    if (!json.is_object()) return map;
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it->is_string())
            map.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
    return map;
}

void ICloudSyncService::_saveMap(const char *key, const QHash<QString, QString> &map)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    QStringList keys = map.keys();
    // QHash has no fixed order; sorting makes the same map give the same text on each save.
    keys.sort();
    for (const QString &k : keys)
        json[k.toStdString()] = map.value(k).toStdString();
    m_preferences.setString(QString::fromLatin1(key), QString::fromStdString(json.dump()));
}

QStringList ICloudSyncService::_deletedIds() const
{
    return m_preferences.getStringList(QString::fromLatin1(kDeletedIdsKey)).value_or(QStringList{});
}

// Notes the id locally before touching the store, so syncDown leaves the conversation out even if
// its records could not be deleted.
QCoro::Task<void> ICloudSyncService::forgetConversation(QString conversationId)
{
    try {
        QStringList ids = _deletedIds();
        if (!ids.contains(conversationId)) {
            ids.append(conversationId);
            // Keeps the newest ids: with 2000 stored, appending one makes 2001, and mid(1) drops
            // the oldest.
            if (ids.size() > kMaxDeletedIds) ids = ids.mid(ids.size() - kMaxDeletedIds);
            m_preferences.setStringList(QString::fromLatin1(kDeletedIdsKey), ids);
        }
        QHash<QString, QString> signatures = _loadMap(kSignaturesKey);
        // remove tells whether there was an entry, so the preferences are written only after a
        // real change.
        if (signatures.remove(conversationId)) _saveMap(kSignaturesKey, signatures);
        QHash<QString, QString> hashes = _loadMap(kMessageHashesKey);
        if (hashes.remove(conversationId)) _saveMap(kMessageHashesKey, hashes);
    } catch (const std::exception &e) {
        log(u"iCloud Sync: forgetConversation error - " + ErrorText::of(e));
    }
    // The bookkeeping above is wanted without a store as well, which is why this check does not
    // come first.
    if (!_isAvailable()) co_return;
    const QString convoName = u"convo_" + conversationId;
    const QString msgsName = u"msgs_" + conversationId;
    // Each deletion has its own try, so a failure on the first record does not stop the second
    // from being attempted. Errors are dropped because the id is already on the forgotten list.
    try {
        co_await m_store->remove(convoName);
    } catch (const std::exception &) {
    }
    try {
        co_await m_store->remove(msgsName);
    } catch (const std::exception &) {
    }
}

// Restarts the delay on each call, so a burst of changes ends in one upload: calls at 0 ms and
// 2000 ms give a single syncUp at 5000 ms.
void ICloudSyncService::scheduleSyncUp()
{
    cancelPendingSyncUp();
    m_pendingSyncUp = true;
    m_timer->start(kSyncUpDelayMs, [this] {
        // Cleared before the upload begins, so a change made during it can schedule a new one. The
        // task returned by syncUp is not awaited; it has already started and runs on by itself.
        m_pendingSyncUp = false;
        syncUp();
    });
}

void ICloudSyncService::cancelPendingSyncUp()
{
    if (!m_pendingSyncUp) return;
    m_timer->stop();
    m_pendingSyncUp = false;
}

// The fingerprint must stay last, behind the final '#', because syncUp cuts it off there; a '#' in
// the title or settings does no harm, but one in the fingerprint would. Title "A" at 1000 ms with
// no folder, settings {} and no fingerprint gives "1000|A|null|{}#0".
QString ICloudSyncService::uploadSignature(const ChatConversation &conversation,
                                           const std::optional<QString> &fingerprint)
{
    return QString::number(conversation.updatedAt.millisecondsSinceEpoch()) + u"|" + conversation.title + u"|" +
           conversation.folderId.value_or(QStringLiteral("null")) + u"|" +
           QString::fromStdString(conversation.settings.json().dump()) + u"#" +
           fingerprint.value_or(QStringLiteral("0"));
}

// Reads the message count in front of the first '|': "12|abc" gives 12, while no fingerprint or a
// part that is not a number gives 0.
int ICloudSyncService::_countFrom(const std::optional<QString> &fingerprint)
{
    if (!fingerprint) return 0;
    bool ok = false;
    const int count = fingerprint->section(u'|', 0, 0).toInt(&ok);
    return ok ? count : 0;
}

// Multiplies modulo 2^32, the wrap-around being part of the hash, and mixes in whole 16-bit units
// rather than bytes. An empty text gives "0:2166136261" and "a" gives "1:3826002220". The results
// are stored, so changing the formula makes syncDown read each messages record once more.
QString ICloudSyncService::messageRecordHash(const QString &value)
{
    quint32 hash = 2166136261u;
    for (const QChar unit : value) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    return QString::number(value.size()) + u":" + QString::number(hash);
}

// Replaces a record that the store reports as already existing by deleting it and saving again.
// Any other error goes on to the caller and ends its pass.
QCoro::Task<void> ICloudSyncService::_safeSave(QString name, QString value)
{
    bool exists = false;
    try {
        co_await m_store->save(name, value);
    } catch (const std::exception &e) {
        if (!ErrorText::of(e).contains(u"already exists")) throw;
        // C++ forbids co_await inside a catch block, so the handler only sets this flag and the
        // replacement happens after it.
        exists = true;
    }
    if (!exists) co_return;
    co_await m_store->remove(name);
    co_await m_store->save(name, value);
}

// Uploads what differs from the stored signatures. Errors are logged here and do not reach the
// caller.
QCoro::Task<void> ICloudSyncService::syncUp()
{
    if (!_isAvailable() || m_syncingUp) co_return;
    // Set before the first co_await, so no second call can slip in between the check and this
    // line. Each exit from here on has to clear it, or later uploads would return at once.
    m_syncingUp = true;
    log(QStringLiteral("iCloud Sync: Starting syncUp() to CloudKit..."));
    try {
        const QString status = co_await m_store->accountStatus();
        if (status != u"available") {
            log(QStringLiteral("iCloud Sync: Account not available, aborting syncUp."));
            m_syncingUp = false;
            co_return;
        }
        const QList<ChatConversation> conversations = co_await m_database.getAllConversations();
        const QHash<QString, QString> fingerprints = co_await m_database.messageFingerprints();
        QHash<QString, QString> signatures = _loadMap(kSignaturesKey);
        int pushed = 0;
        int messageTotal = 0;
        for (const ChatConversation &conversation : conversations) {
            const std::optional<QString> fingerprint = fingerprints.contains(conversation.id)
                                                           ? std::optional<QString>(fingerprints.value(conversation.id))
                                                           : std::nullopt;
            const int count = _countFrom(fingerprint);
            // A draft is left out only while it has no messages; with one message it is uploaded
            // like the others.
            if (isDraft(conversation) && count == 0) continue;
            const QString signature = uploadSignature(conversation, fingerprint);
            const auto stored = signatures.constFind(conversation.id);
            // The same signature as at the last upload means nothing to send, neither the
            // conversation nor its messages.
            if (stored != signatures.cend() && *stored == signature) continue;
            const QString convoName = u"convo_" + conversation.id;
            const QString convoValue = QString::fromStdString(conversation.toJson().dump());
            co_await _safeSave(convoName, convoValue);
            const QString currentPart = fingerprint.value_or(QStringLiteral("0"));
            // Compares only the part behind the last '#'. With "1000|A|null|{}#3|x" stored and
            // fingerprint "3|x" now, a new title sends the conversation record again but not its
            // messages.
            const bool messagesUnchanged = stored != signatures.cend() && stored->section(u'#', -1) == currentPart;
            if (!messagesUnchanged && fingerprint && count > 0) {
                const QList<ChatMessage> messages = co_await m_database.getMessagesForConversation(conversation.id);
                nlohmann::ordered_json list = nlohmann::ordered_json::array();
                for (const ChatMessage &m : messages)
                    list.push_back(m.toJson());
                const QString msgsName = u"msgs_" + conversation.id;
                const QString msgsValue = QString::fromStdString(list.dump());
                co_await _safeSave(msgsName, msgsValue);
                messageTotal += int(messages.size());
            }
            // Reached only after the saves above returned without an error. The insert may
            // invalidate the iterator "stored", so it must not be used after this line.
            signatures.insert(conversation.id, signature);
            ++pushed;
        }
        // The map is written once, after the whole loop. If a save throws, the stored map stays as
        // it was and the next pass sends the conversations of this one again.
        if (pushed > 0) _saveMap(kSignaturesKey, signatures);
        log(QStringLiteral("iCloud Sync: Successfully synced up (pushed %1 conversations, %2 messages).")
                .arg(pushed)
                .arg(messageTotal));
    } catch (const std::exception &e) {
        log(u"iCloud Sync: syncUp error - " + ErrorText::of(e));
    }
    m_syncingUp = false;
}

// Reads the conversations back from the database instead of using the remote copies, since the
// signature needs the rows and fingerprints as they stand after the merge. It therefore has to run
// after the inserts and updates. An id without a row gets no signature.
QCoro::Task<void> ICloudSyncService::_markUploaded(QStringList conversationIds)
{
    const QList<ChatConversation> conversations = co_await m_database.getAllConversations();
    const QHash<QString, QString> fingerprints = co_await m_database.messageFingerprints();
    QHash<QString, QString> signatures = _loadMap(kSignaturesKey);
    for (const ChatConversation &conversation : conversations) {
        if (!conversationIds.contains(conversation.id)) continue;
        const std::optional<QString> fingerprint = fingerprints.contains(conversation.id)
                                                       ? std::optional<QString>(fingerprints.value(conversation.id))
                                                       : std::nullopt;
        signatures.insert(conversation.id, uploadSignature(conversation, fingerprint));
    }
    _saveMap(kSignaturesKey, signatures);
}

// Merges in two passes, conversations first and messages second, and answers true when at least
// one row was added or updated.
QCoro::Task<bool> ICloudSyncService::syncDown()
{
    if (!_isAvailable() || m_syncingDown) co_return false;
    // As in syncUp, set before the first suspension and cleared by hand on each way out.
    m_syncingDown = true;
    log(QStringLiteral("iCloud Sync: Starting syncDown() from CloudKit..."));
    bool changedAnything = false;
    try {
        const QString status = co_await m_store->accountStatus();
        if (status != u"available") {
            log(u"iCloud Sync: Account not available (" + status + u"), aborting syncDown.");
            m_syncingDown = false;
            co_return false;
        }
        const std::optional<ICloudRecordStore::Records> records = co_await m_store->fetchAll();
        if (!records || records->isEmpty()) {
            log(QStringLiteral("iCloud Sync: No records found on iCloud container."));
            m_syncingDown = false;
            co_return false;
        }
        const QList<ChatConversation> local = co_await m_database.getAllConversations();
        QHash<QString, ChatConversation> localById;
        for (const ChatConversation &c : local)
            localById.insert(c.id, c);
        const QStringList forgottenList = _deletedIds();
        const QSet<QString> forgotten(forgottenList.cbegin(), forgottenList.cend());
        QHash<QString, QString> hashes = _loadMap(kMessageHashesKey);
        // Collected up front because the first loop must know whether a draft has messages,
        // whatever the order of the records. mid(5) cuts off the prefix: "msgs_ab" gives "ab".
        QSet<QString> withMessages;
        for (const auto &[name, value] : *records)
            if (name.startsWith(u"msgs_")) withMessages.insert(name.mid(5));

        QStringList changed;
        const auto markChanged = [&changed](const QString &id) {
            if (!changed.contains(id)) changed.append(id);
        };
        int addedConvos = 0, updatedConvos = 0, addedMessages = 0, updatedMessages = 0;
        for (const auto &[name, value] : *records) {
            if (!name.startsWith(u"convo_")) continue;
            // One try per record: an unreadable one is logged and the rest are still merged.
            try {
                const ChatConversation remote = ChatConversation::fromJson(JsonInput::parse(value.toStdString()));
                if (forgotten.contains(remote.id)) continue;
                const auto found = localById.constFind(remote.id);
                if (found == localById.cend()) {
                    // Mirrors the rule of syncUp: an unknown draft without a messages record is
                    // not brought in.
                    if (isDraft(remote) && !withMessages.contains(remote.id)) continue;
                    co_await m_database.insertConversation(remote);
                    // If the same id turns up again in the fetched list, it is then compared by
                    // time instead of being inserted twice.
                    localById.insert(remote.id, remote);
                    ++addedConvos;
                    markChanged(remote.id);
                } else if (remote.updatedAt > found->updatedAt) {
                    // Only a strictly newer remote copy replaces the local row; with equal times
                    // the local one stays.
                    co_await m_database.updateConversation(remote);
                    ++updatedConvos;
                    markChanged(remote.id);
                }
            } catch (const std::exception &e) {
                log(u"iCloud Sync: Failed to parse remote convo (" + name + u"): " + ErrorText::of(e));
            }
        }
        // Runs after the first loop, so a newly added conversation has its row before its messages
        // are inserted.
        for (const auto &[name, value] : *records) {
            if (!name.startsWith(u"msgs_")) continue;
            const QString id = name.mid(5);
            if (forgotten.contains(id)) continue;
            const QString hash = messageRecordHash(value);
            // The record is the same text that was merged last time, so neither parsing nor a
            // database read is needed. An unknown id gives an empty string, which no hash equals.
            if (hashes.value(id) == hash) continue;
            try {
                const nlohmann::ordered_json list = JsonInput::parse(value.toStdString());
                // Caught a few lines below, like a parse error: the record is logged and its hash
                // is not stored.
                if (!list.is_array()) throw std::runtime_error("not a list of messages");
                const QList<ChatMessage> localMessages = co_await m_database.getMessagesForConversation(id);
                QHash<QString, ChatMessage> localMessageById;
                for (const ChatMessage &m : localMessages)
                    localMessageById.insert(m.id, m);
                for (const auto &item : list) {
                    ChatMessage remote = ChatMessage::fromJson(item);
                    const auto found = localMessageById.constFind(remote.id);
                    if (found == localMessageById.cend()) {
                        co_await m_database.insertMessage(remote, id);
                        ++addedMessages;
                        markChanged(id);
                        continue;
                    }
                    if (!remote.hasGeneratedImages() && found->hasGeneratedImages()) {
                        // A copy without pictures never erases the pictures made here.
                        if (found->generatedImagePath) remote.generatedImagePath = found->generatedImagePath;
                        remote.generatedImagePaths = found->generatedImagePaths;
                    }
                    // Compared after local pictures were carried over, so a remote copy that
                    // differs only by lacking them counts as equal and causes no write.
                    if (remote.content == found->content && joinedImagePaths(remote) == joinedImagePaths(*found))
                        continue;
                    co_await m_database.updateMessage(remote, false);
                    ++updatedMessages;
                    markChanged(id);
                }
                // Stored only once the whole list went through. After an error midway the old hash
                // stays and the next pass reads the record again, finding the messages already
                // inserted by their ids.
                hashes.insert(id, hash);
            } catch (const std::exception &e) {
                log(u"iCloud Sync: Failed to parse remote msgs (" + name + u"): " + ErrorText::of(e));
            }
        }
        _saveMap(kMessageHashesKey, hashes);
        if (!changed.isEmpty()) co_await _markUploaded(changed);
        changedAnything = !changed.isEmpty();
        if (changedAnything)
            log(QStringLiteral("iCloud Sync: Completed successfully. Added %1 convos, updated %2. Added %3 msgs, "
                               "updated %4.")
                    .arg(addedConvos)
                    .arg(updatedConvos)
                    .arg(addedMessages)
                    .arg(updatedMessages));
        else
            log(QStringLiteral("iCloud Sync: Completed successfully. No new changes detected."));
    } catch (const std::exception &e) {
        log(u"iCloud Sync: syncDown error: " + ErrorText::of(e));
        changedAnything = false;
    }
    m_syncingDown = false;
    co_return changedAnything;
}
