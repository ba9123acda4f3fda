/*
 * Times the sync passes and keeps what must outlast them. A change calls schedule(), polling runs
 * on its own timer, and both lead to _proSyncNow(). Deletion markers, the sent manifest, the sent
 * file sizes and path lists live in Preferences as text or string lists, and stored text that does
 * not parse reads as nothing stored. Snapshots become JSON text and received text becomes JSON
 * here, with large ones handed to the global thread pool so the calling thread stays free.
 */
#include "services/homesync/HomeSyncService.h"

#include "models/AppSettings.h"
#include "remote/RemoteHostBackends.h"
#include "services/homesync/HomeSyncConnections.h"
#include "services/homesync/HomeSyncTransport.h"
#include "services/memory/MemoryService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"
#include "utils/JsonSupport.h"

#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

Q_LOGGING_CATEGORY(lcHomeSync, "parvel.homesync")

HomeSyncService &HomeSyncService::instance()
{
    // Built on the first call, and only once even if several threads make that call together.
    static HomeSyncService service(Preferences::instance());
    return service;
}

HomeSyncService::HomeSyncService(Preferences &prefs, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_connections(std::make_shared<HomeSyncConnections>()),
      m_transport(std::make_shared<HomeSyncTransport>())
{
    // Single shot: one wait leads to one pass, and schedule() has to be called again for another.
    m_scheduleTimer.setSingleShot(true);
    m_scheduleTimer.setInterval(kScheduleDelayMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, [this] { _proSyncNow(); });
    // Also single shot: runPolledPass() arms the next wait itself, so the delay counts from the
    // end of a pass and not from its start.
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { runPolledPass(); });
}

HomeSyncService::~HomeSyncService() = default;

void HomeSyncService::setTransport(std::shared_ptr<HomeSyncTransport> transport)
{
    // Passing null puts a default transport back, so m_transport is not left null.
    m_transport = transport ? std::move(transport) : std::make_shared<HomeSyncTransport>();
}

// Replaces all five callbacks at once. An empty settings source makes currentSettings() return
// nothing, and an empty generation test lets schedule() go ahead without asking.
void HomeSyncService::attach(ApplyPersonas applyPersonas, OnChanged onChanged, RemovePersonas removePersonas,
                             SettingsSource settings, GenerationTest isGenerating)
{
    m_applyPersonas = std::move(applyPersonas);
    m_onChanged = std::move(onChanged);
    m_removePersonas = std::move(removePersonas);
    m_settings = std::move(settings);
    m_isGenerating = std::move(isGenerating);
}

std::optional<AppSettings> HomeSyncService::currentSettings() const
{
    if (!m_settings) return std::nullopt;
    return m_settings();
}

MemoryService &HomeSyncService::memory() const
{
    // A memory service set on this object outranks the shared one.
    return m_memory ? *m_memory : MemoryService::instance();
}

QString HomeSyncService::_docsDir() const
{
    return m_docsDir.isEmpty() ? AppPaths::documentsDir() : m_docsDir;
}

void HomeSyncService::setLastError(std::optional<QString> text)
{
    // Listeners hear only of real changes, and the new text is in place before the signal goes
    // out, so a slot that reads it back gets the new value.
    if (m_lastError == text) return;
    m_lastError = std::move(text);
    Q_EMIT lastErrorChanged();
}

// ---- scheduling ----------------------------------------------------------------

void HomeSyncService::schedule()
{
    // A call made while m_running is set, or while the generation test says yes, starts no wait
    // and is not kept for later. A wait already under way goes on.
    if (m_running) return;
    if (m_isGenerating && m_isGenerating()) return;
    // Starting a running QTimer restarts it, so a burst of calls ends in one pass,
    // kScheduleDelayMs after the last of them.
    m_scheduleTimer.start();
}

void HomeSyncService::startPolling()
{
    // Failures from an earlier polling period must not lengthen the waits of this one.
    m_failures = 0;
    m_polling = true;
    armPoll(kFirstPollDelayMs);
}

void HomeSyncService::stopPolling()
{
    // This flag is what ends the chain: stopping the timer cannot reach a pass already under way,
    // which looks at the flag when it finishes.
    m_polling = false;
    m_pollTimer.stop();
}

void HomeSyncService::armPoll(int delayMs)
{
    m_pollTimer.start(delayMs);
}

QCoro::Task<void> HomeSyncService::runPolledPass()
{
    // The delay is worked out only after the pass has ended, so it uses the failure count as it
    // stands then.
    co_await _proSyncNow();
    // Polling stopped meanwhile: arm nothing.
    if (m_polling) armPoll(int(std::chrono::milliseconds(nextPollDelay(m_failures)).count()));
}

std::chrono::seconds HomeSyncService::nextPollDelay(int failures)
{
    if (failures <= 0) return std::chrono::seconds(60);
    // The wait doubles with each failure up to ten minutes: 1 gives 120 s, 2 gives 240 s, 3 gives
    // 480 s, and 4 would give 960 s but is cut to 600 s. The clamp keeps the shift small, since a
    // large failure count would shift past the width of int.
    const int exponent = std::clamp(failures, 0, 6);
    return std::chrono::seconds(std::min(60 * (1 << exponent), 600));
}

bool HomeSyncService::shouldPrompt(const AppSettings &settings)
{
    RemoteHostSettings remote;
    remote.remoteServerUrl = settings.remoteServerUrl.value_or(QString());
    remote.remoteAuthToken = settings.remoteAuthToken.value_or(QString());
    remote.isRemoteActive = settings.isRemoteActive;
    remote.remoteBackends = settings.remoteBackends;
    remote.activeProviderKind = settings.activeProviderKind;
    // Asks only a paired user who has neither switched sync on nor been asked before. _canSync()
    // needs homeSyncEnabled to be true, so the two never hold for the same settings.
    return RemoteHostBackends::isPairedHome(remote) && !settings.homeSyncEnabled && !settings.homeSyncPrompted;
}

bool HomeSyncService::_canSync(const AppSettings &settings) const
{
    RemoteHostSettings remote;
    remote.remoteServerUrl = settings.remoteServerUrl.value_or(QString());
    remote.remoteAuthToken = settings.remoteAuthToken.value_or(QString());
    remote.isRemoteActive = settings.isRemoteActive;
    remote.remoteBackends = settings.remoteBackends;
    remote.activeProviderKind = settings.activeProviderKind;
    return RemoteHostBackends::isPairedHome(remote) && settings.homeSyncEnabled;
}

// ---- tombstones ------------------------------------------------------------------

QList<HomeSyncTombstone> HomeSyncService::_readTombstones(const QString &key) const
{
    QList<HomeSyncTombstone> out;
    const std::optional<QString> stored = m_prefs.getString(key);
    if (!stored || stored->isEmpty()) return out;
    const nlohmann::ordered_json parsed = JsonInput::parse(stored->toStdString(), false);
    // Parsing reports bad text through a discarded value instead of an exception, and such a value
    // is not an array, so it ends here as well.
    if (!parsed.is_array()) return out;
    try {
        for (const nlohmann::ordered_json &element : parsed) {
            // Elements that are not objects are passed over, but an object that fromJson() rejects
            // with an exception makes the whole list read as empty.
            if (element.is_object()) out.append(HomeSyncTombstone::fromJson(element));
        }
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

void HomeSyncService::_writeTombstones(const QString &key, const QList<HomeSyncTombstone> &list)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const HomeSyncTombstone &tombstone : list)
        array.push_back(tombstone.toJson());
    m_prefs.setString(key, QString::fromStdString(array.dump()));
}

void HomeSyncService::_addTombstone(const QString &key, const QString &id)
{
    // Read, change and write with no wait in between, so two deletions at the
    // same moment cannot overwrite each other.
    QList<HomeSyncTombstone> list = _readTombstones(key);
    // Drops an earlier marker of the same id, so the list holds one per id, carrying the latest
    // deletion time.
    list.removeIf([&id](const HomeSyncTombstone &tombstone) { return tombstone.id == id; });
    list.append(HomeSyncTombstone{id, Timestamp::now().toUtc()});
    // Over the limit the newest markers stay and the oldest are forgotten. The sort is needed
    // before the cut because a stored list need not be in time order.
    if (list.size() > kMaxTombstones) {
        std::stable_sort(list.begin(), list.end(), [](const HomeSyncTombstone &a, const HomeSyncTombstone &b) {
            return a.deletedAt > b.deletedAt;
        });
        list.resize(kMaxTombstones);
    }
    _writeTombstones(key, list);
}

namespace
{

// Nothing in here suspends and QCoro tasks start at once, so the marker is stored by the time the
// call returns, even if the caller does not await the task.
QCoro::Task<void> rememberTombstone(HomeSyncService *service, QString key, QString id)
{
    try {
        service->_addTombstone(key, id);
    } catch (const std::exception &error) {
        // A marker that cannot be stored is logged and not passed on to the caller, and a sync is
        // still scheduled.
        qCWarning(lcHomeSync) << "HomeSync: cannot store the deletion marker:" << error.what();
    }
    service->schedule();
    co_return;
}

} // namespace

QCoro::Task<void> HomeSyncService::rememberDeletedConversation(QString id)
{
    return rememberTombstone(this, QLatin1String(kDeletedConversationsKey), std::move(id));
}

QCoro::Task<void> HomeSyncService::rememberDeletedFolder(QString folderId)
{
    return rememberTombstone(this, QLatin1String(kDeletedFoldersKey), std::move(folderId));
}

QCoro::Task<void> HomeSyncService::rememberDeletedPersona(QString id)
{
    return rememberTombstone(this, QLatin1String(kDeletedPersonasKey), std::move(id));
}

// ---- JSON ------------------------------------------------------------------------

QCoro::Task<nlohmann::ordered_json> HomeSyncService::_decodeJson(QString text)
{
    nlohmann::ordered_json value;
    // The length is in UTF-16 units, and only text above the threshold goes to the pool. The
    // lambda holds its own copy of the text, so it does not depend on this coroutine's frame.
    if (text.size() > kWorkerJsonThreshold) {
        QFuture<nlohmann::ordered_json> work = QtConcurrent::run(
            QThreadPool::globalInstance(), [text] { return JsonInput::parse(text.toStdString(), false); });
        value = co_await work;
    } else {
        value = JsonInput::parse(text.toStdString(), false);
    }
    // Both ways of parsing meet here, so the caller gets the same exception whichever thread did
    // the work.
    if (value.is_discarded()) throw std::runtime_error("The sync body is not valid JSON.");
    co_return value;
}

bool HomeSyncService::encodesOnWorker(const HomeSyncSnapshot &snapshot)
{
    // A single file is enough to leave the calling thread, however few conversations there are.
    return !snapshot.files.isEmpty() || snapshot.conversations.size() >= kWorkerEncodeConversations;
}

namespace
{

std::string serviceDump(const nlohmann::ordered_json &json)
{
    // Compact text with non-ASCII characters left as they are. Invalid UTF-8 is written as the
    // replacement character, where the default handler would throw and lose the whole snapshot.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Below this many conversations one thread writes the whole text.
constexpr qsizetype kParallelEncodeConversations = 64;

} // namespace

std::string HomeSyncService::encodeSnapshotUtf8(const HomeSyncSnapshot &snapshot)
{
    if (snapshot.conversations.size() < kParallelEncodeConversations) return serviceDump(snapshot.toJson());
    // The compact text of the whole is the text of its parts: the conversations
    // are written apart, each as the whole would write it, and put in place.
    std::vector<std::string> pieces(std::size_t(snapshot.conversations.size()));
    const QList<HomeSyncConversation> &conversations = snapshot.conversations;
    QList<qsizetype> indexes(conversations.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    // Each call writes only the slot of its own index and the vector is not resized meanwhile, so
    // no lock is needed. blockingMap returns when all are done, which keeps the captured
    // references valid.
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), indexes, [&pieces, &conversations](qsizetype i) {
        pieces[std::size_t(i)] = serviceDump(conversations[i].toJson());
    });
    // The snapshot without its two lists gives the text of all remaining keys, with empty lists at
    // its head as placeholders.
    HomeSyncSnapshot rest = snapshot;
    rest.conversations.clear();
    rest.folders.clear();
    const std::string tail = serviceDump(rest.toJson());
    static const std::string emptyHead = R"({"folders":[],"conversations":[])";
    // The splice relies on toJson() writing "folders" and then "conversations" before anything
    // else. If the head differs, the whole is written by one thread, which is slower but does not
    // depend on key order.
    if (tail.compare(0, emptyHead.size(), emptyHead) != 0) return serviceDump(snapshot.toJson());
    HomeSyncSnapshot foldersOnly;
    foldersOnly.folders = snapshot.folders;
    const std::string folders = serviceDump(foldersOnly.toJson()["folders"]);
    // Reserves once for the whole text. The fixed parts added below take 11 + 18 + 1 = 30
    // characters, within the 32, and each piece gets one more for its comma.
    std::size_t size = tail.size() + folders.size() + 32;
    for (const std::string &piece : pieces)
        size += piece.size() + 1;
    std::string text;
    text.reserve(size);
    text += R"({"folders":)";
    text += folders;
    text += R"(,"conversations":[)";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) text += ',';
        text += pieces[i];
    }
    text += ']';
    // Skips the placeholder head and adds the rest with its closing brace: a tail of
    // {"folders":[],"conversations":[],"x":1} would add ,"x":1} here.
    text.append(tail, emptyHead.size(), std::string::npos);
    return text;
}

QString HomeSyncService::encodeSnapshot(const HomeSyncSnapshot &snapshot)
{
    return QString::fromStdString(encodeSnapshotUtf8(snapshot));
}

QCoro::Task<QString> HomeSyncService::_encodeJson(HomeSyncSnapshot snapshot)
{
    // A small snapshot is encoded on the calling thread without suspending. Otherwise the worker
    // gets its own copy, so the caller may go on changing its data.
    if (!encodesOnWorker(snapshot)) co_return encodeSnapshot(snapshot);
    QFuture<QString> work =
        QtConcurrent::run(QThreadPool::globalInstance(), [snapshot] { return encodeSnapshot(snapshot); });
    QString text = co_await work;
    co_return text;
}

// ---- client bookkeeping ------------------------------------------------------------

void HomeSyncService::SentFiles::set(const QString &path, qint64 size)
{
    // A path keeps the place of its first entry: setting a, b and then a again leaves the order a,
    // b and changes only the size of a. _writeSentFiles() uses this order to decide what to drop.
    if (!sizes.contains(path)) order.append(path);
    sizes.insert(path, size);
}

HomeSyncManifest HomeSyncService::_readSent() const
{
    const QString stored = m_prefs.getString(QLatin1String(kSentManifestKey)).value_or(QString());
    // The cache counts only while the stored text is the one it was parsed from, so a preference
    // changed by other means is read afresh.
    if (m_sentCache && m_sentCache->first == stored) return m_sentCache->second;
    HomeSyncManifest sent;
    if (!stored.isEmpty()) {
        const nlohmann::ordered_json parsed = JsonInput::parse(stored.toStdString(), false);
        if (parsed.is_object()) {
            sent.reserve(qsizetype(parsed.size()));
            for (auto it = parsed.cbegin(); it != parsed.cend(); ++it)
                sent.insert(QString::fromStdString(it.key()), Json::textOf(it.value()));
        }
    }
    // Text that is empty or not an object is cached too, as an empty manifest.
    m_sentCache.emplace(stored, sent);
    return sent;
}

void HomeSyncService::_writeSent(const HomeSyncManifest &sent)
{
    const QString stored = m_prefs.getString(QLatin1String(kSentManifestKey)).value_or(QString());
    // Both must match to skip the write: the manifest, and the stored text it was cached with. If
    // the preference has changed since, it is written again.
    if (m_sentCache && m_sentCache->first == stored && m_sentCache->second == sent) return;
    // Ids in order: the same manifest is always the same text, so one that did
    // not change is never written again.
    QStringList ids = sent.keys();
    std::sort(ids.begin(), ids.end());
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Inserting through ordered_json searches the existing keys each time, which grows costly for
    // long manifests. Appending to the underlying vector avoids that and needs unique keys, which
    // the manifest's ids are.
    auto &entries = object.get_ref<nlohmann::ordered_json::object_t &>();
    entries.reserve(std::size_t(ids.size()));
    for (const QString &id : std::as_const(ids))
        entries.emplace_back(id.toStdString(), sent.value(id).toStdString());
    const QString text =
        QString::fromStdString(object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    m_prefs.setString(QLatin1String(kSentManifestKey), text);
    // Caches the text just written, so the next _readSent() finds a match and parses nothing.
    m_sentCache.emplace(text, sent);
}

HomeSyncService::SentFiles HomeSyncService::_readSentFiles() const
{
    SentFiles files;
    const std::optional<QString> stored = m_prefs.getString(QLatin1String(kSentFilesKey));
    if (!stored || stored->isEmpty()) return files;
    const nlohmann::ordered_json parsed = JsonInput::parse(stored->toStdString(), false);
    if (!parsed.is_object()) return files;
    for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) {
        const std::optional<qint64> size = it.value().is_number() ? Json::truncatedNumber(it.value()) : std::nullopt;
        // One size that cannot be read as a whole number discards all entries, not just its own.
        if (!size) return {};
        // ordered_json keeps the order of the text, so the order of the paths survives being
        // stored and read again.
        files.set(QString::fromStdString(it.key()), *size);
    }
    return files;
}

void HomeSyncService::_writeSentFiles(const SentFiles &files)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    auto &entries = object.get_ref<nlohmann::ordered_json::object_t &>();
    // Keeps the last kMaxSentFiles paths and drops the earliest: with a limit of 3 and 5 paths,
    // first is 2 and indexes 2 to 4 are written. A shorter list starts at 0.
    const qsizetype first = std::max<qsizetype>(0, files.order.size() - kMaxSentFiles);
    for (qsizetype i = first; i < files.order.size(); ++i)
        entries.emplace_back(files.order[i].toStdString(), files.sizes.value(files.order[i]));
    m_prefs.setString(QLatin1String(kSentFilesKey), QString::fromStdString(object.dump()));
}

QStringList HomeSyncService::_readPaths(const QString &key) const
{
    // A key that was never stored reads as an empty list.
    return m_prefs.getStringList(key).value_or(QStringList());
}

void HomeSyncService::_writePaths(const QString &key, const QStringList &paths)
{
    // Cuts from the end, so the first kMaxPathList paths stay, the opposite of _writeSentFiles().
    m_prefs.setStringList(key, paths.mid(0, kMaxPathList));
}
