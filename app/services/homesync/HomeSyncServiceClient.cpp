// A device's sync pass against its home host.
#include "services/homesync/HomeSyncService.h"

#include "models/AppSettings.h"
#include "services/homesync/HomeSyncFiles.h"
#include "services/homesync/HomeSyncMerge.h"
#include "services/homesync/HomeSyncTransport.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"

#include <QLoggingCategory>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <stdexcept>

// Sends what changed here to the paired host as one JSON request, merges the answer into the local
// store and keeps the bookkeeping that makes the next request small. _proSyncNow guards the entry,
// runPass does the exchange, and _recordFileRound decides which files are still to travel and
// whether another pass is worth starting. The state between passes lives in preferences: a
// manifest of what the host last held, the files sent, and the lists of owed and wanted paths. The
// preview functions at the end use the same route and headers, but only read and count.
Q_DECLARE_LOGGING_CATEGORY(lcHomeSync)

namespace
{

// Returned by value because runPass adds a Content-Type to its own copy, while the GET of
// _proFetchRemoteSnapshot has no body and sends the headers as they are.
HttpHeaders clientHeaders(const QString &token)
{
    return HttpHeaders{{QStringLiteral("Accept"), QStringLiteral("application/json")},
                       {QStringLiteral("X-Parvel-Token"), token},
                       {QStringLiteral("X-Parvel-Backend"), QStringLiteral("parvelDesktop")}};
}

// Keeps the first occurrence of each path, so older entries stay ahead of newer ones: [a, b] and
// [b, c] give [a, b, c]. With an empty second list it simply removes duplicates from the first.
QStringList clientOrderedUnion(const QStringList &first, const QStringList &second)
{
    QStringList out;
    QSet<QString> seen;
    for (const QStringList *list : {&first, &second}) {
        for (const QString &path : *list) {
            if (!seen.contains(path)) {
                seen.insert(path);
                out.append(path);
            }
        }
    }
    return out;
}

} // namespace

// At most one trailing slash is dropped, so "host" and "host/" both give "host/parvel/sync".
QString HomeSyncService::syncRoute(const QString &baseUrl)
{
    QString base = baseUrl;
    if (base.endsWith(u'/')) base.chop(1);
    return base + QStringLiteral("/parvel/sync");
}

// Starts at 45 seconds and adds one for each full 524288 units of body length. The division is on
// whole numbers: a length of 524287 still gives 45000 ms, and 5242880 gives 55000 ms.
int HomeSyncService::requestTimeoutMs(qsizetype bodyLength)
{
    return int(45 + bodyLength / 524288) * 1000;
}

// Returns false without emitting passFinished when a generation is running, sync is not possible
// or a pass is already under way. m_running is set before the first co_await, so a second call
// that arrives while this one is suspended is turned away. runPass clears it again before
// returning, so listeners of passFinished can start a new pass.
QCoro::Task<bool> HomeSyncService::_proSyncNow()
{
    if (m_isGenerating && m_isGenerating()) co_return false;
    const std::optional<AppSettings> settings = currentSettings();
    if (!settings || !_canSync(*settings) || m_running) co_return false;
    m_running = true;
    const bool changed = co_await runPass(*settings);
    Q_EMIT passFinished(changed);
    co_return changed;
}

QCoro::Task<bool> HomeSyncService::runPass(AppSettings settings)
{
    // Declared outside the try block so that an exception thrown after the file round, for
    // instance by the reload callback, still lets the code at the end schedule the follow-up pass.
    bool more = false;
    try {
        const std::optional<HomeSyncTransport::Endpoint> endpoint = m_transport->endpoint(settings);
        if (!endpoint) throw std::runtime_error("not paired");
        // The bookkeeping belongs to one host: another pairing starts afresh.
        const QString host = endpoint->baseUrl;
        // Must come before the bookkeeping is read below. Otherwise a new host would be treated as
        // already holding what the previous one was sent, and those conversations and files would
        // be left out of the request.
        if (m_prefs.getString(QLatin1String(kBookkeepingHostKey)).value_or(QString()) != host) {
            for (const char *key : {kSentManifestKey, kSentFilesKey, kOwedFilesKey, kWantFilesKey, kHostFilesKey})
                m_prefs.remove(QLatin1String(key));
            m_prefs.setString(QLatin1String(kBookkeepingHostKey), host);
        }
        const QString route = syncRoute(endpoint->baseUrl);

        // One read of the store: the manifest, what changed since the host last
        // held it, and (when no file is to be packed) the request's body.
        HomeSyncManifest sent = _readSent();
        const bool hostFiles = m_prefs.getBool(QLatin1String(kHostFilesKey)).value_or(false);
        const QStringList owed = _readPaths(QLatin1String(kOwedFilesKey));
        const QStringList want = _readPaths(QLatin1String(kWantFilesKey));
        const SentFiles sentFiles = _readSentFiles();
        PassReadRequest readRequest;
        readRequest.parts = co_await _snapshotParts(std::nullopt);
        readRequest.sent = sent;
        readRequest.hostFiles = hostFiles;
        readRequest.sentFiles = QSet<QString>(sentFiles.order.cbegin(), sentFiles.order.cend());
        readRequest.documentsDir = _docsDir();
        readRequest.owedFiles = owed;
        readRequest.wantFiles = want;
        PassRead side = co_await _readPassSide(std::move(readRequest));
        // These three are references into side, which therefore has to stay alive and unmoved
        // until the end of the pass.
        const HomeSyncManifest &current = side.current;
        const QStringList &changedIds = side.changedIds;
        const HomeSyncSnapshot &snapshot = side.snapshot;
        PackedFiles packed;
        QByteArray bytes;
        qsizetype bodyLength = 0;
        if (side.body) {
            bytes = *side.body;
            bodyLength = side.bodyLength;
        } else {
            // Owed files go ahead of the fresh ones, so paths left from earlier rounds come first
            // in the list given to the packing plan.
            packed = co_await _packFiles(owed + side.freshFiles);
            HomeSyncSnapshot::FileChanges fileChanges;
            fileChanges.files = packed.files;
            fileChanges.wantFiles = want;
            const QString body = co_await _encodeJson(snapshot.withFiles(fileChanges));
            bytes = body.toUtf8();
            bodyLength = body.size();
        }

        HttpHeaders headers = clientHeaders(endpoint->token);
        headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=utf-8"));
        // A local shared pointer keeps the transport alive while fetch is suspended, even if
        // m_transport is replaced meanwhile.
        const std::shared_ptr<HomeSyncTransport> transport = m_transport;
        const QUrl url(route);
        const int timeoutMs = requestTimeoutMs(bodyLength);
        const QByteArray verb = QByteArrayLiteral("POST");
        const HttpResponse response = co_await transport->fetch(verb, url, headers, bytes, timeoutMs);
        if (response.isTransportError()) throw std::runtime_error(response.errorString.toStdString());
        // Leaves directly instead of throwing, so the message built from the host's status and
        // reply is kept; the code after the catch would replace it with the general unreachable
        // text.
        if (response.status != 200) {
            qCDebug(lcHomeSync) << "HomeSync: HTTP " << response.status;
            setLastError(transport->httpErrorMessage(response.status, response.text()));
            ++m_failures;
            m_running = false;
            co_return false;
        }
        const QString replyText = response.text();
        const std::optional<HomeSyncSnapshot> decoded = co_await _decodeSnapshot(replyText);
        if (!decoded) {
            ++m_failures;
            m_running = false;
            co_return false;
        }
        const HomeSyncSnapshot answer = *decoded;
        // Files are stored before the rows that may refer to them. If a later step throws, they
        // stay on disk, and the next round finds them present and does not write them again.
        const QSet<QString> written = co_await _writeFiles(answer.files);
        // The merge and the rows it changes, in one go off this thread; what the
        // manifest holds afterwards is read in the same transaction.
        MergedRows mergedRows = co_await _mergeAndApplyRows(snapshot, answer);
        const AppliedRows rows = mergedRows.rows;
        QSet<QString> touched;
        bool didChange = co_await _applyAfterRows(std::move(mergedRows.merged), rows, &touched);
        // New files alone count as a change, so the reload below also runs when no row was
        // altered.
        if (!written.isEmpty()) didChange = true;
        more = co_await _recordFileRound(owed, packed, written, answer, sentFiles, want);
        // The entries come from current, read as the pass began, and not from the store as it is
        // now. A conversation edited while the request was travelling thus still differs from the
        // manifest and is sent by the next pass.
        for (const QString &id : changedIds) {
            const auto it = current.constFind(id);
            if (it != current.cend()) sent.insert(id, *it);
        }
        // Only what the apply step itself wrote takes the later entry; an edit
        // made here while the pass ran still differs and travels next time.
        for (const QString &id : std::as_const(touched)) {
            const auto it = rows.afterWritten.constFind(id);
            if (it != rows.afterWritten.cend()) sent.insert(id, *it);
        }
        // Gone from the store: what it holds now, or when the apply step wrote
        // nothing, what it held as the pass began.
        for (auto it = sent.begin(); it != sent.end();) {
            // For example, with a and b in sent and only a in the store, b is erased. erase()
            // returns the next iterator, so the loop advances itself only when it keeps an entry.
            const bool present = rows.present ? rows.present->contains(it.key()) : current.contains(it.key());
            if (!present)
                it = sent.erase(it);
            else
                ++it;
        }
        // Saved only once the answer has been merged and applied. A pass that fails earlier leaves
        // the old manifest, so the same changes are found and sent again.
        _writeSent(sent);
        if (didChange && m_onChanged) {
            const OnChanged reload = m_onChanged;
            co_await reload();
        }
        setLastError(std::nullopt);
        m_failures = 0;
        ++m_completedPasses;
        // Cleared before schedule(), because _proSyncNow refuses to start while the flag is set.
        m_running = false;
        if (more) schedule();
        co_return didChange;
    } catch (const std::exception &error) {
        qCDebug(lcHomeSync) << "HomeSync: " << error.what();
    }
    // Reached only through the catch above, as the other ways out return inside the try block. The
    // user-facing text is the same for each exception; the actual reason goes to the debug log.
    setLastError(QString::fromLatin1(kUnreachableText));
    ++m_failures;
    m_running = false;
    if (more) schedule();
    co_return false;
}

// Works out the owed and wanted lists for the next pass and returns true when a follow-up pass
// should be scheduled. The parameters are taken by value, so the coroutine works on its own copies
// and can change sentFiles.
QCoro::Task<bool> HomeSyncService::_recordFileRound(QStringList owed, PackedFiles packed, QSet<QString> written,
                                                    HomeSyncSnapshot answer, SentFiles sentFiles, QStringList want)
{
    m_prefs.setBool(QLatin1String(kHostFilesKey), answer.fileSync);
    // A host that does not take part in file sync clears both lists, so no paths pile up for it
    // and no follow-up pass is asked for.
    if (!answer.fileSync) {
        _writePaths(QLatin1String(kOwedFilesKey), {});
        _writePaths(QLatin1String(kWantFilesKey), {});
        co_return false;
    }
    QStringList sentNow;
    for (const HomeSyncFile &file : std::as_const(packed.files))
        sentNow.append(file.path);
    for (const QString &path : std::as_const(sentNow))
        sentFiles.set(path, packed.sizes.value(path, 0));
    // Files the host supplied are on the host already, so they are listed as sent too. Size 0
    // stands in where no size was recorded; an existing entry keeps its own.
    for (const QString &path : std::as_const(written)) {
        if (!sentFiles.sizes.contains(path)) sentFiles.set(path, 0);
    }
    _writeSentFiles(sentFiles);

    const QSet<QString> sentSet(sentNow.cbegin(), sentNow.cend());
    const QSet<QString> unavailable(packed.unavailable.cbegin(), packed.unavailable.cend());
    // An owed path stays until it was sent or turned out to be unavailable, then the host's
    // requests are added. With owed [a, b, c], a sent, b unavailable and the host wanting [c, d],
    // the result is [c, d] after duplicates are removed.
    QStringList newOwed;
    for (const QString &path : std::as_const(owed)) {
        if (!sentSet.contains(path) && !unavailable.contains(path)) newOwed.append(path);
    }
    for (const QString &path : std::as_const(answer.wantFiles)) {
        if (const std::optional<QString> clean = HomeSyncFiles::sanitize(path)) newOwed.append(*clean);
    }
    newOwed = clientOrderedUnion(newOwed, {});

    QStringList referenced;
    for (const HomeSyncConversation &entry : std::as_const(answer.conversations))
        referenced = clientOrderedUnion(referenced, HomeSyncFiles::referencedPaths(entry.messages, _docsDir()));
    const QStringList missing = co_await _missingFiles(referenced);
    const QSet<QString> hostUnavailable(answer.unavailableFiles.cbegin(), answer.unavailableFiles.cend());
    QStringList newWant;
    // A wanted path leaves the list when the file is here now or the host has reported that it
    // cannot supply it. Anything else is asked for again.
    for (const QString &path : clientOrderedUnion(want, missing)) {
        if (!written.contains(path) && !hostUnavailable.contains(path)) newWant.append(path);
    }
    _writePaths(QLatin1String(kOwedFilesKey), newOwed);
    _writePaths(QLatin1String(kWantFilesKey), newWant);

    // Another pass is worth it only if this one moved a file or brought up a path that was in
    // neither list before. Without this check, a path that can never be transferred would make
    // passes follow each other without end.
    if (newOwed.isEmpty() && newWant.isEmpty()) co_return false;
    if (!sentNow.isEmpty() || !written.isEmpty()) co_return true;
    const QSet<QString> before = QSet<QString>(owed.cbegin(), owed.cend()) + QSet<QString>(want.cbegin(), want.cend());
    for (const QStringList *list : {&newOwed, &newWant}) {
        for (const QString &path : *list) {
            if (!before.contains(path)) co_return true;
        }
    }
    co_return false;
}

// Asks the host for its snapshot without changing anything on either side. Each failure ends as
// nullopt, and neither the last error nor the failure count is touched, so a preview does not
// disturb the state of real passes.
QCoro::Task<std::optional<HomeSyncSnapshot>> HomeSyncService::_proFetchRemoteSnapshot()
{
    try {
        const std::optional<AppSettings> settings = currentSettings();
        if (!settings) co_return std::nullopt;
        AppSettings paired = *settings;
        // Set on a copy only, so that the _canSync check can pass while the user still has sync
        // switched off.
        paired.homeSyncEnabled = true;
        if (!_canSync(paired)) co_return std::nullopt;
        const std::optional<HomeSyncTransport::Endpoint> endpoint = m_transport->endpoint(*settings);
        if (!endpoint) co_return std::nullopt;
        const std::shared_ptr<HomeSyncTransport> transport = m_transport;
        const QUrl url(syncRoute(endpoint->baseUrl));
        const HttpHeaders headers = clientHeaders(endpoint->token);
        const QByteArray verb = QByteArrayLiteral("GET");
        const QByteArray noBody;
        const HttpResponse response = co_await transport->fetch(verb, url, headers, noBody, 20000);
        if (response.status != 200) co_return std::nullopt;
        // A large snapshot is read off this thread, as a pass reads it.
        std::optional<HomeSyncSnapshot> decoded = co_await _decodeSnapshot(response.text());
        co_return decoded;
    } catch (const std::exception &error) {
        qCDebug(lcHomeSync) << "HomeSync preview: " << error.what();
    }
    co_return std::nullopt;
}

// Counts both sides separately and merges nothing. When no snapshot comes back, hostReachable and
// the host counts keep their defaults, which also covers a device that is not paired.
QCoro::Task<HomeSyncPreview> HomeSyncService::_proPreview()
{
    HomeSyncPreview preview;
    const HomeSyncSnapshot local = co_await _loadLocalSnapshot();
    preview.localConversations = int(local.conversations.size());
    preview.localFolders = int(local.folders.size());
    const std::optional<HomeSyncSnapshot> host = co_await _proFetchRemoteSnapshot();
    if (host) {
        preview.hostReachable = true;
        preview.hostConversations = int(host->conversations.size());
        preview.hostFolders = int(host->folders.size());
    }
    co_return preview;
}
