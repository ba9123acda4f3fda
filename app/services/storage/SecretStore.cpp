/*
 * Splits stored documents into JSON text without secrets, which goes to the preferences, and
 * secret values, which go entry by entry to a SecureStoreBackend; loading joins the two again.
 * Saves first ask ensureWritable, which lets them on to writeObject, writeList or writeEntry, or
 * has them queued by hold. Loads go through readEntry, which answers from the cache where it can.
 * Refused calls and successful reads feed setAvailability, which arms the retry timer on a refusal
 * and flushes the queue on recovery. The cache and the degraded, unwritten and read-failed marks
 * are shared by these paths and can change across a co_await, so code that resumes compares
 * m_generation with its saved copy before it touches them.
 */
#include "services/storage/SecretStore.h"

#include "models/AppSettings.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/KeychainSecureStore.h"
#include "services/storage/Preferences.h"
#include "utils/DetachedTask.h"
#include "utils/JsonInput.h"
#include "utils/NextSignal.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

Q_LOGGING_CATEGORY(lcSecrets, "parvel.secrets")

using OrderedJson = nlohmann::ordered_json;

const QString &SecretStore::settingsDocumentKey()
{
    static const QString key = QStringLiteral("app_settings");
    return key;
}

namespace
{

// Bound through the function call, so the string exists by the time this reference is set up,
// whatever the order of static initialisation.
const QString &kSettingsKey = SecretStore::settingsDocumentKey();
// Starts with the settings prefix like the entries of plain fields, so loadObject has to test for
// this name before it cuts the prefix off to get a field name.
const QString kMcpEntry = QStringLiteral("app_settings/mcpServers");

std::string str(const QString &text)
{
    return text.toStdString();
}

// The stored form of a secret value; nothing for a value that counts as absent.
std::optional<QString> encode(const OrderedJson *value)
{
    // Null counts as absent because stripping leaves null behind: a stripped field must not come
    // back as a secret with the text "null".
    if (!value || value->is_null()) return std::nullopt;
    if ((value->is_string() || value->is_object() || value->is_array()) && value->empty()) return std::nullopt;
    // empty() of a JSON value is false for a string, even for "", so the text itself has to be
    // looked at.
    if (value->is_string() && value->get_ref<const std::string &>().empty()) return std::nullopt;
    // The JSON text keeps the type: the text abc is stored with its quotes as "abc", the number 5
    // as 5, so decode can tell them apart.
    return QString::fromStdString(value->dump());
}

// Reverses encode. A bare abc does not parse and is taken as the text itself, but a bare 123 does
// parse and comes back as a number; readString handles that case by returning the raw stored text.
OrderedJson decode(const QString &stored)
{
    const std::string text = str(stored);
    OrderedJson value = JsonInput::parse<OrderedJson>(text, false);
    if (value.is_discarded()) return OrderedJson(text); // a plain text written by something else
    return value;
}

// The result points into the object, so it must be used or copied before that field is overwritten
// or the object grows. A field that holds null is found and gives a non-null pointer.
const OrderedJson *member(const OrderedJson &object, const QString &key)
{
    if (!object.is_object()) return nullptr;
    auto it = object.find(str(key));
    return it == object.end() ? nullptr : &*it;
}

// One entry of the secure store with the encoded value it should hold; no value means that the
// entry should not exist.
struct Slot {
    QString entry;
    std::optional<QString> value;
};

// The secret slots of a settings document; with strip, the values are replaced by null.
std::vector<Slot> settingsSlots(OrderedJson &document, bool strip)
{
    std::vector<Slot> slots;
    for (const QString &key : SecretStore::settingsSecretKeys()) {
        const OrderedJson *value = member(document, key);
        // Encoded before the next line overwrites the field. A missing field gets a slot too,
        // without a value: that is how a secret taken out of the settings is also removed from the
        // secure store.
        slots.push_back({kSettingsKey + u'/' + key, encode(value)});
        // Only a field that is there is set to null; the document gains no new keys.
        if (strip && value) document[str(key)] = nullptr;
    }
    auto servers = document.find("mcpServers");
    std::optional<QString> mcpValue;
    if (servers != document.end() && servers->is_array()) {
        // One record per server, also for servers without secrets and for values that are not
        // objects, so record i belongs to server i. With three servers of which only the second
        // has a secret, the array has three records and only the middle one holds more than label
        // and url.
        OrderedJson records = OrderedJson::array();
        bool any = false;
        for (OrderedJson &server : *servers) {
            OrderedJson record = OrderedJson::object();
            if (server.is_object()) {
                // A missing label or url is recorded as null, which is also what the comparison in
                // restoreMcpSecrets uses for a missing field, so such servers still match.
                record["label"] = server.value("label", OrderedJson());
                record["url"] = server.value("url", OrderedJson());
                for (const QString &key : SecretStore::mcpServerSecretKeys()) {
                    const OrderedJson *value = member(server, key);
                    // The test leaves null and empty values out of the record; the copy is made
                    // before stripping sets the field that value points to.
                    if (encode(value)) {
                        record[str(key)] = *value;
                        any = true;
                    }
                    if (strip && value) server[str(key)] = nullptr;
                }
            }
            records.push_back(std::move(record));
        }
        // Records that hold only labels and addresses are not worth an entry; without a value the
        // slot asks for the stored entry to be removed.
        if (any) mcpValue = QString::fromStdString(records.dump());
    }
    slots.push_back({kMcpEntry, mcpValue});
    return slots;
}

// Puts the MCP servers' secrets back: the record at the same place when it names
// the same server, else the first one with the same label and address.
void restoreMcpSecrets(OrderedJson &document, const OrderedJson &records)
{
    auto servers = document.find("mcpServers");
    if (servers == document.end() || !servers->is_array() || !records.is_array()) return;
    // value() throws on anything but an object. The record is tested here, the server by the loop
    // before it calls this.
    auto sameServer = [](const OrderedJson &server, const OrderedJson &record) {
        return record.is_object() && server.value("label", OrderedJson()) == record.value("label", OrderedJson()) &&
               server.value("url", OrderedJson()) == record.value("url", OrderedJson());
    };
    // Each record is handed out once, so two servers with the same label and address take two
    // different records.
    std::vector<bool> used(records.size(), false);
    for (std::size_t i = 0; i < servers->size(); ++i) {
        OrderedJson &server = (*servers)[i];
        if (!server.is_object()) continue;
        // The size of the array stands for "no match". Example: records for A, B and a document
        // that now lists B, A. Server 0 (B) differs from record 0 and finds record 1; server 1 (A)
        // finds record 1 used and takes record 0.
        std::size_t match = records.size();
        if (i < records.size() && !used[i] && sameServer(server, records[i])) {
            match = i;
        } else {
            for (std::size_t j = 0; j < records.size(); ++j) {
                if (!used[j] && sameServer(server, records[j])) {
                    match = j;
                    break;
                }
            }
        }
        if (match == records.size()) continue;
        used[match] = true;
        for (const QString &key : SecretStore::mcpServerSecretKeys()) {
            const OrderedJson *value = member(records[match], key);
            // Only secrets the record really holds are put back; other fields keep what the
            // document has.
            if (encode(value)) server[str(key)] = *value;
        }
    }
}

// The part of the entry name that tells objects of one list apart. Without a text "id" the
// position serves instead: the object at index 2 becomes "#2", so its entry name follows its place
// in the list. saveList and loadList must both get their names from here to meet at the same
// entries.
QString objectId(const OrderedJson &object, std::size_t index)
{
    if (const OrderedJson *id = member(object, QStringLiteral("id")); id && id->is_string() && !id->empty())
        return QString::fromStdString(id->get<std::string>());
    return u'#' + QString::number(index);
}

QString listEntry(const QString &key, const QString &id, const QString &secretKey)
{
    return key + u'/' + id + u'/' + secretKey;
}

// Unlike decode, text that does not parse is an error here. The parser's exception becomes a
// runtime_error naming the document, the same type the loaders throw for JSON of the wrong shape.
OrderedJson parseStored(const QString &text, const char *what)
{
    try {
        return JsonInput::parse<OrderedJson>(str(text));
    } catch (const OrderedJson::exception &error) {
        throw std::runtime_error(std::string(what) + " is not valid JSON: " + error.what());
    }
}

} // namespace

SecretStore &SecretStore::instance()
{
    // The variable is looked at once, on the first call, and counts as set even when empty;
    // setting it later changes nothing. The casts give both branches one type, as two unique_ptr
    // of different classes have no common one.
    static SecretStore store(qEnvironmentVariableIsSet("PARVEL_TEST")
                                 ? std::unique_ptr<SecureStoreBackend>(std::make_unique<InMemorySecureStore>())
                                 : std::unique_ptr<SecureStoreBackend>(std::make_unique<KeychainSecureStore>()));
    return store;
}

SecretStore::SecretStore(std::unique_ptr<SecureStoreBackend> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_retryTimer(new QTimer(this))
{
    // One shot only: retryOnTimer arms the next wait after a retry has ended, so the wait can grow
    // and a slow retry is not overtaken by the next tick.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this,
            [this] { DetachedTask::start(retryOnTimer(), "the secure store's retry"); });
    // The process-wide store outlives the application object: no retry after it.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, m_retryTimer, &QTimer::stop);
}

// Defined here rather than in the header, where the backend is only declared: unique_ptr needs the
// complete type to delete it.
SecretStore::~SecretStore() = default;

void SecretStore::setBackend(std::unique_ptr<SecureStoreBackend> backend)
{
    m_backend = std::move(backend);
    m_cache.clear();
    m_degraded.clear();
    m_unwritten.clear();
    m_readFailed.clear();
    m_held.clear();
    // Raised before anything else can start, so coroutines waiting on the former backend see the
    // change when they resume. m_pending is not cleared above, as a write under way takes its own
    // entry out when it ends.
    ++m_generation;
    // Reset here because a retryOnTimer that resumes under another generation returns without
    // doing it.
    m_retrying = false;
    m_retryTimer->stop();
    setAvailability(Availability::unknown);
}

// The single place where the availability changes; the log, the timer, the signal and the flush of
// held saves all hang on the change.
void SecretStore::setAvailability(Availability next)
{
    // A repeated refusal ends here, so it neither logs again nor sets the growing retry wait back
    // to the first interval.
    if (m_availability == next) return;
    const Availability before = m_availability;
    // Taken before the assignment, since mayWriteDocuments reads m_availability.
    const bool documentsBefore = mayWriteDocuments();
    m_availability = next;
    if (next == Availability::notAnswering) {
        qCWarning(lcSecrets) << "The secure store does not answer: nothing that depends on a secret is written "
                                "until it does, never in clear";
    } else if (next == Availability::absent) {
        qCWarning(lcSecrets) << "No secure store runs on this desktop: secrets are kept for this run only, "
                                "never written in clear";
    }
    if (refusesOrAbsent()) {
        // A store may be unlocked or started later: it is asked again.
        if (before != Availability::notAnswering && before != Availability::absent) {
            m_retryNextMs = m_retryFirstMs;
            scheduleRetry();
        }
    } else {
        m_retryTimer->stop();
    }
    Q_EMIT availabilityChanged();
    const bool refusedBefore = before == Availability::notAnswering || before == Availability::absent;
    // Two ways lead to a flush: a store that refused answers now, or documents have just become
    // writable. The second covers a move from notAnswering to absent, where held documents can be
    // written while held secrets stay queued.
    if ((refusedBefore && next == Availability::answering) || (!documentsBefore && mayWriteDocuments()))
        DetachedTask::start(writeHeld(), "the secure store's held saves");
}

// The only way to the answering state. A write that succeeds does not report it, so after a
// refusal it takes a read to reopen the store.
void SecretStore::noteRead(bool ok, bool absent)
{
    if (ok)
        setAvailability(Availability::answering);
    else
        setAvailability(absent ? Availability::absent : Availability::notAnswering);
}

void SecretStore::noteWriteRefused(bool absent)
{
    setAvailability(absent ? Availability::absent : Availability::notAnswering);
}

// Out-of-range values are raised: (0, -5) gives 1 and 1, so the wait is never zero and the last
// interval never below the first. A wait under way starts over with the new first interval.
void SecretStore::setRetryIntervals(int firstMs, int maxMs)
{
    m_retryFirstMs = qMax(1, firstMs);
    m_retryMaxMs = qMax(m_retryFirstMs, maxMs);
    m_retryNextMs = m_retryFirstMs;
    if (m_retryTimer->isActive()) m_retryTimer->start(m_retryNextMs);
}

bool SecretStore::retryScheduled() const
{
    return m_retryTimer->isActive();
}

void SecretStore::scheduleRetry()
{
    m_retryTimer->start(m_retryNextMs);
}

QCoro::Task<void> SecretStore::retryOnTimer()
{
    // The store may have answered between the arming of the timer and this call, or an earlier
    // retry may still be running.
    if (m_retrying || !refusesOrAbsent()) co_return;
    m_retrying = true;
    QPointer<SecretStore> self(this);
    const quint64 generation = m_generation;
    co_await retryDegraded();
    // The store itself may be gone after the wait, so self is tested before any member is read.
    if (!self || generation != m_generation) co_return;
    m_retrying = false;
    if (refusesOrAbsent()) {
        // With the default intervals the waits are 5, 10, 20, 40, 80 and 160 seconds, then 300, as
        // 320 would pass the maximum.
        m_retryNextMs = qMin(m_retryNextMs * 2, m_retryMaxMs);
        scheduleRetry();
    }
}

// A backend that cannot tell gives no value, which counts as not refusing: the caller then goes on
// to a real read to find out.
QCoro::Task<bool> SecretStore::stillRefusing()
{
    const std::optional<bool> refusing = co_await m_backend->stillRefusing();
    co_return refusing.value_or(false);
}

QCoro::Task<bool> SecretStore::ensureWritable(Writing what, bool askAgain)
{
    if (m_availability == Availability::unknown) {
        co_await probeAvailability();
    } else if (askAgain && refusesOrAbsent()) {
        // A text the user saves now (a PIN, a passphrase) asks the store
        // again at once rather than waiting for the next retry; without a
        // prompt first where the store can tell it still refuses.
        const bool refusing = co_await stillRefusing();
        if (!refusing) co_await probeAvailability();
    }
    // The probe's own result is not used: it has updated the availability, and that is judged
    // differently for the two kinds. With no store at all a document may go on, a secret may not.
    co_return what == Writing::document ? mayWriteDocuments() : mayWrite();
}

void SecretStore::hold(QString key, std::function<QCoro::Task<void>()> write, bool document)
{
    // The latest save of a document replaces the one held before it.
    m_held.removeIf([&key](const Held &held) { return held.key == key; });
    // Comes after the removal, which still compares with key; here key is moved away. The new save
    // goes to the end, so held saves run in the order of their latest version.
    m_held.append(Held{std::move(key), std::move(write), document});
}

QCoro::Task<void> SecretStore::writeHeld()
{
    QPointer<SecretStore> self(this);
    const quint64 generation = m_generation;
    const auto writable = [this](const Held &held) { return held.document ? mayWriteDocuments() : mayWrite(); };
    // Searched from the start in every round, because saves may be held or discarded while one is
    // being written. If the store stops answering midway, the test fails for the rest and they
    // stay queued.
    while (true) {
        const auto found = std::find_if(m_held.begin(), m_held.end(), writable);
        if (found == m_held.end()) break;
        // Copied out and erased before the write: the copy keeps the callable and what it captured
        // alive across the wait, and a newer save of the same key held meanwhile stays in the list
        // instead of being erased with this one.
        const Held next = *found;
        m_held.erase(found);
        try {
            co_await next.write();
        } catch (const std::exception &error) {
            qCWarning(lcSecrets) << "A held save could not be written:" << error.what();
        }
        if (!self || generation != m_generation) co_return;
    }
    // Where no store runs, held documents have been written but there are no secrets to read
    // again, so nothing is announced.
    if (!isAnswering()) co_return;
    qCInfo(lcSecrets) << "The secure store answers again";
    Q_EMIT answeringAgain();
}

void SecretStore::discardUnwritten(const QString &entry)
{
    m_held.removeIf([&entry](const Held &held) { return held.key == entry; });
    // An entry that is not marked unwritten keeps its cached value. For a marked one the cache
    // goes too, so the next read asks the store instead of returning the dropped value.
    if (!m_unwritten.contains(entry)) return;
    m_unwritten.remove(entry);
    m_degraded.remove(entry);
    m_cache.remove(entry);
    m_readFailed.remove(entry);
}

QCoro::Task<bool> SecretStore::probeAvailability()
{
    const quint64 generation = m_generation;
    const SecureStoreBackend::ReadResult result = co_await m_backend->read(QStringLiteral("availability_probe"));
    // An answer from a replaced backend says nothing about the new one, so it is not noted.
    if (generation != m_generation) co_return isAnswering();
    noteRead(result.ok, result.absent);
    co_return result.ok;
}

const QStringList &SecretStore::settingsSecretKeys()
{
    // The settings record owns the list of its fields that are secrets.
    return AppSettings::secretKeys();
}

// The label and url are left out on purpose of this list: they have to stay readable in the
// document, as restoreMcpSecrets matches servers by them.
const QStringList &SecretStore::mcpServerSecretKeys()
{
    static const QStringList keys = {QStringLiteral("authorization"), QStringLiteral("headers")};
    return keys;
}

const QStringList &SecretStore::listSecretKeys()
{
    static const QStringList keys = {QStringLiteral("apiKey"), QStringLiteral("customHeaders")};
    return keys;
}

// An outcome that is ok without a value means the store answered and holds nothing; not ok means
// nothing is known. documentValue is what the caller's document has in the secret's place and is
// remembered if the read fails, so that writeEntry can recognise it in a later save.
QCoro::Task<SecretStore::ReadOutcome> SecretStore::readEntry(QString entry, std::optional<QString> documentValue,
                                                             ReadFrom from)
{
    if (from == ReadFrom::cache) {
        if (auto it = m_cache.constFind(entry); it != m_cache.constEnd()) {
            // The caller gets the stored value now (a retry read it back).
            m_readFailed.remove(entry);
            co_return ReadOutcome{true, it.value()};
        }
    }
    const quint64 generation = m_generation;
    // Example: a stripped document holds null for a key and the keyring is locked. The load hands
    // out null and documentValue is empty. When the same document is saved again, writeEntry finds
    // the same empty value here and does not delete the stored key.
    const auto refused = [&] {
        m_degraded.insert(entry);
        m_readFailed.insert(entry, documentValue);
    };
    if (from == ReadFrom::cache && refusesOrAbsent()) {
        // A store that still refuses is not asked for every entry (each ask
        // may put an unlock prompt in front of the user).
        const bool refusing = co_await stillRefusing();
        if (generation != m_generation) co_return ReadOutcome{};
        if (refusing) {
            refused();
            co_return ReadOutcome{};
        }
    }
    const SecureStoreBackend::ReadResult result = co_await m_backend->read(entry);
    if (generation != m_generation) co_return ReadOutcome{};
    if (!result.ok) {
        qCWarning(lcSecrets) << "Secure store read failed for" << entry << ":" << result.error;
        refused();
        noteRead(false, result.absent);
        co_return ReadOutcome{};
    }
    // A write issued while the read ran wins over what the read saw.
    if (from == ReadFrom::keyring && !m_unwritten.contains(entry) && !m_pending.contains(entry))
        m_cache.insert(entry, result.value);
    else if (!m_cache.contains(entry))
        m_cache.insert(entry, result.value);
    // The real value is handed out now, so a later save that differs from it, even an empty one,
    // is a true change.
    m_readFailed.remove(entry);
    // An entry whose own value still waits to be written stays degraded: reading the old one does
    // not settle it.
    if (!m_unwritten.contains(entry)) m_degraded.remove(entry);
    // Noted last, since this may start the held saves, which work on the same cache and marks.
    noteRead(true);
    // Taken from the cache rather than from the result, so a value saved while the read ran is
    // what the caller gets.
    co_return ReadOutcome{true, m_cache.value(entry)};
}

QCoro::Task<bool> SecretStore::writeEntry(QString entry, std::optional<QString> value)
{
    if (auto failed = m_readFailed.constFind(entry); failed != m_readFailed.constEnd()) {
        // The stored secret could not be read: leave it alone unless the caller
        // really changed the value the load produced.
        if (failed.value() == value) co_return false;
        m_readFailed.remove(entry);
    } else if (auto it = m_cache.constFind(entry); it != m_cache.constEnd() && it.value() == value) {
        // An unchanged value is not sent again; the answer is false if the cached value has not
        // reached the store yet.
        co_return !m_unwritten.contains(entry);
    }
    // Cached before the wait, so reads during the write already see the new value and performWrite
    // can tell whether it has been overtaken.
    m_cache.insert(entry, value);
    const bool written = co_await performWrite(entry, value);
    // performWrite also returns true when a newer value took over, so the unwritten mark has the
    // last word.
    co_return written && !m_unwritten.contains(entry);
}

// Brings one entry to its cached value. Saves of A, B and C in quick succession: A is being
// written while B and C wait. When A ends the cache holds C, so B returns without a write and C is
// written.
QCoro::Task<bool> SecretStore::performWrite(QString entry, std::optional<QString> value)
{
    const quint64 generation = m_generation;
    // One write per entry at a time; a later one waits for the one under way.
    while (m_pending.contains(entry))
        co_await NextSignal(this, &SecretStore::entryIdle);
    if (generation != m_generation) co_return false;
    if (m_cache.value(entry) != value) {
        // A newer value was cached while this write waited; its own write follows.
        co_return true;
    }
    if (m_availability == Availability::absent) {
        // No store runs to take it: kept for this run, written if one appears.
        m_degraded.insert(entry);
        m_unwritten.insert(entry);
        co_return false;
    }
    // Marked before the backend is called, so that a second write of the entry waits and a running
    // read does not put its older value into the cache.
    m_pending.insert(entry);
    // Not a conditional expression: GCC 12 destroys the result of a co_await
    // inside ?: twice, which freed the error text under the keychain job.
    SecureStoreBackend::WriteResult result;
    if (value)
        result = co_await m_backend->write(entry, *value);
    else
        result = co_await m_backend->remove(entry);
    // Cleared before the signal, because the waiting writes test m_pending when they wake, and
    // before the generation check, because otherwise a change of backend would leave them waiting.
    m_pending.remove(entry);
    Q_EMIT entryIdle();
    if (generation != m_generation) co_return false;
    if (result.ok) {
        // If a newer value was cached during the write, the marks belong to that value and stay
        // until its own write ends.
        if (m_cache.value(entry) == value) {
            m_unwritten.remove(entry);
            m_degraded.remove(entry);
        }
        co_return true;
    }
    qCWarning(lcSecrets) << "Secure store write failed for" << entry << ":" << result.error;
    m_degraded.insert(entry);
    m_unwritten.insert(entry);
    // One refused write closes the whole store: later saves are held and the timer starts asking.
    // This entry is found again by retryDegraded through the marks set above.
    noteWriteRefused(result.absent);
    co_return false;
}

QCoro::Task<void> SecretStore::saveObject(Preferences &prefs, const nlohmann::ordered_json &document)
{
    if (!document.is_object()) throw std::invalid_argument("the settings document is not a JSON object");
    // Copied before the first wait, because the caller's document is only a reference and may be
    // gone when this resumes.
    OrderedJson copy = document;
    const bool writable = co_await ensureWritable(Writing::document);
    if (!writable) {
        // The held save keeps a plain pointer, so the preferences must live until it has been
        // written or dropped. The document travels as a copy inside the lambda.
        Preferences *target = &prefs;
        hold(
            kSettingsKey, [this, target, copy] { return writeObject(*target, copy); }, true);
        co_return;
    }
    co_await writeObject(prefs, std::move(copy));
}

QCoro::Task<void> SecretStore::writeObject(Preferences &prefs, nlohmann::ordered_json document)
{
    OrderedJson stripped = std::move(document);
    const std::vector<Slot> secrets = settingsSlots(stripped, true);
    // Written before the secrets: if this throws, no entry of the secure store has been touched.
    prefs.setString(kSettingsKey, QString::fromStdString(stripped.dump()));
    for (const Slot &slot : secrets)
        co_await writeEntry(slot.entry, slot.value);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> SecretStore::loadObject(Preferences &prefs)
{
    const std::optional<QString> text = prefs.getString(kSettingsKey);
    if (!text) co_return std::nullopt;
    OrderedJson document = parseStored(*text, "the settings document");
    if (!document.is_object()) throw std::runtime_error("the settings document is not a JSON object");
    // settingsSlots takes a document it may change, so it gets a copy, although without strip it
    // changes nothing. The slots name the entries to read and carry the document's own values for
    // readEntry.
    OrderedJson probe = document;
    const std::vector<Slot> present = settingsSlots(probe, false);
    for (const Slot &slot : present) {
        const ReadOutcome outcome = co_await readEntry(slot.entry, slot.value);
        if (!outcome.ok || !outcome.value) continue; // keep what the document holds
        const OrderedJson value = decode(*outcome.value);
        if (slot.entry == kMcpEntry) {
            restoreMcpSecrets(document, value);
        } else {
            // Cuts "app_settings/" off, 12 characters plus the slash: "app_settings/example" gives
            // the field "example".
            document[str(slot.entry.mid(kSettingsKey.size() + 1))] = value;
        }
    }
    co_return document;
}

QCoro::Task<void> SecretStore::saveList(Preferences &prefs, QString key, const nlohmann::ordered_json &list)
{
    // Checked before anything is held, so a malformed list fails in the caller's hands and not
    // later in the queue, where an exception is only logged.
    if (!list.is_array()) throw std::invalid_argument("the list under " + str(key) + " is not a JSON array");
    for (const OrderedJson &object : list)
        if (!object.is_object())
            throw std::invalid_argument("the list under " + str(key) + " holds a value that is not an object");
    OrderedJson copy = list;
    const bool writable = co_await ensureWritable(Writing::document);
    if (!writable) {
        Preferences *target = &prefs;
        hold(
            key, [this, target, key, copy] { return writeList(*target, key, copy); }, true);
        co_return;
    }
    co_await writeList(prefs, key, std::move(copy));
}

QCoro::Task<void> SecretStore::writeList(Preferences &prefs, QString key, nlohmann::ordered_json list)
{
    OrderedJson stripped = std::move(list);
    std::vector<Slot> secrets;
    // Used to find objects that left. Old list a, b and new list b, c: ids holds b and c, so only
    // a gets slots without a value, one for each secret key.
    QSet<QString> ids;
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        OrderedJson &object = stripped[i];
        if (!object.is_object())
            throw std::invalid_argument("the list under " + str(key) + " holds a value that is not an object");
        const QString id = objectId(object, i);
        ids.insert(id);
        for (const QString &secretKey : listSecretKeys()) {
            const OrderedJson *value = member(object, secretKey);
            // Encoded before the next line sets the field to null, as value points into the
            // object.
            secrets.push_back({listEntry(key, id, secretKey), encode(value)});
            if (value) object[str(secretKey)] = nullptr;
        }
    }
    // Secrets of objects that left the list are removed from the secure store.
    if (const std::optional<QString> previous = prefs.getString(key)) {
        // Must be read before setString replaces the text. A former list that does not parse is
        // passed over, so it cannot block the save; no removals are derived from it.
        const OrderedJson old = JsonInput::parse<OrderedJson>(str(*previous), false);
        if (old.is_array()) {
            for (std::size_t i = 0; i < old.size(); ++i) {
                const QString id = objectId(old[i], i);
                if (ids.contains(id)) continue;
                for (const QString &secretKey : listSecretKeys())
                    secrets.push_back({listEntry(key, id, secretKey), std::nullopt});
            }
        }
    }
    prefs.setString(key, QString::fromStdString(stripped.dump()));
    for (const Slot &slot : secrets)
        co_await writeEntry(slot.entry, slot.value);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> SecretStore::loadList(Preferences &prefs, QString key)
{
    const std::optional<QString> text = prefs.getString(key);
    if (!text) co_return std::nullopt;
    OrderedJson list = parseStored(*text, "the stored list");
    if (!list.is_array()) throw std::runtime_error("the list under " + str(key) + " is not a JSON array");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_object())
            throw std::runtime_error("the list under " + str(key) + " holds a value that is not an object");
        const QString id = objectId(list[i], i);
        for (const QString &secretKey : listSecretKeys()) {
            const QString entry = listEntry(key, id, secretKey);
            // The index and id are worked out as in writeList, so the names agree. If the read
            // fails, the object keeps what the list holds, which for a stripped secret is null.
            const ReadOutcome outcome = co_await readEntry(entry, encode(member(list[i], secretKey)));
            if (outcome.ok && outcome.value) list[i][str(secretKey)] = decode(*outcome.value);
        }
    }
    co_return list;
}

QCoro::Task<bool> SecretStore::saveString(Preferences &prefs, QString key, std::optional<QString> value)
{
    Q_UNUSED(prefs);
    std::optional<QString> stored;
    // The same JSON form that encode makes. An empty text leaves stored without a value and so
    // removes the entry, just like no value.
    if (value && !value->isEmpty()) stored = QString::fromStdString(OrderedJson(str(*value)).dump());
    const bool writable = co_await ensureWritable(Writing::secret, true);
    if (!writable) {
        // Held as a secret, so it waits until the store answers; a store that is merely absent
        // does not release it as it would a document. The key is also the entry name, which lets
        // discardUnwritten find it.
        hold(
            key, [this, key, stored] { return writeHeldString(key, stored); }, false);
        co_return false;
    }
    const bool written = co_await writeEntry(key, stored);
    co_return written;
}

// Turns writeEntry's yes or no into the plain task a held save needs; a refusal is kept in the
// unwritten mark for the next retry.
QCoro::Task<void> SecretStore::writeHeldString(QString key, std::optional<QString> stored)
{
    co_await writeEntry(key, stored);
}

// Drops the answered flag: a store that refused and a text that does not exist both give nothing
// here.
QCoro::Task<std::optional<QString>> SecretStore::loadString(Preferences &prefs, QString key)
{
    const StringRead read = co_await readString(prefs, key);
    co_return read.value;
}

QCoro::Task<SecretStore::StringRead> SecretStore::readString(Preferences &prefs, QString key, ReadFrom from)
{
    Q_UNUSED(prefs);
    const ReadOutcome outcome = co_await readEntry(key, std::nullopt, from);
    if (!outcome.ok) co_return StringRead{};
    if (!outcome.value) co_return StringRead{true, std::nullopt};
    const OrderedJson value = decode(*outcome.value);
    if (value.is_string()) co_return StringRead{true, QString::fromStdString(value.get<std::string>())};
    // The entry holds JSON that is not a text, such as a bare 123456 put there without quotes; the
    // stored characters are returned unchanged rather than a number.
    co_return StringRead{true, *outcome.value};
}

QCoro::Task<bool> SecretStore::retryDegraded()
{
    const quint64 generation = m_generation;
    if (refusesOrAbsent()) {
        const bool refusing = co_await stillRefusing();
        if (generation != m_generation || refusing) co_return false;
        // One read first: the store answers again only once a read succeeds,
        // and only then may the values it could not take be written.
        const bool answered = co_await probeAvailability();
        if (generation != m_generation || !answered) co_return false;
    }
    if (m_degraded.isEmpty()) co_return false;
    bool any = false;
    // A copy, as the loop and whatever runs during its waits change m_degraded; the check below
    // skips entries settled in the meantime.
    const QList<QString> entries(m_degraded.cbegin(), m_degraded.cend());
    for (const QString &entry : entries) {
        if (!m_degraded.contains(entry)) continue;
        if (m_unwritten.contains(entry)) {
            // An earlier entry of this loop may have been refused, which closes the store again;
            // the value stays marked for the next retry.
            if (!mayWrite()) continue;
            if (co_await performWrite(entry, m_cache.value(entry))) any = true;
            if (generation != m_generation) co_return any;
            continue;
        }
        const SecureStoreBackend::ReadResult result = co_await m_backend->read(entry);
        if (generation != m_generation) co_return any;
        if (!result.ok) {
            noteRead(false, result.absent);
            continue;
        }
        // A value saved while the read ran is newer than the result and stays.
        if (!m_cache.contains(entry)) m_cache.insert(entry, result.value);
        // m_readFailed stays: a save of what the load produced still leaves
        // this secret alone until a load hands it out.
        m_degraded.remove(entry);
        any = true;
        noteRead(true);
    }
    co_return any;
}
