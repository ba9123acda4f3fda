// The home host's sync route and the file transfer both sides share.
#include "services/homesync/HomeSyncService.h"

#include "services/homesync/HomeSyncFiles.h"
#include "services/homesync/HomeSyncMerge.h"
#include "utils/JsonSupport.h"
#include "utils/NextSignal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

// Answers a device's request by merging its snapshot into this store and returning what the device
// lacks, and moves files in both directions as Base64 inside the same JSON. handleHostHttp queues
// the requests, _handleHostHttp does the read or merge, and _hostFiles adds the files to the
// answer. _packFiles, _missingFiles and _writeFiles are also used by the device's own pass. These
// three put each path from the other side through HomeSyncFiles::sanitize and then
// pathInsideDocuments before touching the disk.
Q_DECLARE_LOGGING_CATEGORY(lcHomeSync)

namespace
{

// The replace handler matters because dump() by default throws on invalid UTF-8. This is also
// called inside the catch of handleHostHttp, where another exception would skip the step that lets
// the next request in.
QString hostErrorJson(const QString &text)
{
    return QString::fromStdString(nlohmann::ordered_json{{"error", text.toStdString()}}.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

// The documents folder joined with a wire path, only when the result stays
// inside the folder after links are resolved (an existing part of the path
// that is a link leading out is refused).
std::optional<QString> HomeSyncService::pathInsideDocuments(const QString &documentsDir, const QString &wirePath)
{
    const QString root = QDir(documentsDir).absolutePath();
    // cleanPath resolves ".." in the text before the check: with root /docs, "../x" becomes /x and
    // is refused. The slash after root in the comparison keeps a sibling such as /docs2 from
    // passing as /docs.
    const QString target = QDir::cleanPath(root + u'/' + wirePath);
    if (!target.startsWith(root + u'/')) return std::nullopt;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // Walk up to the deepest part that exists and check where it really lies.
    QString probe = target;
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is
    // needed to stop the walk there. Such a link has an empty canonical path and is refused below.
    while (!probe.isEmpty() && probe != root && !QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink())
        probe = QFileInfo(probe).path();
    // When the walk got up to root itself, nothing below it exists yet, so there is no link to
    // resolve and the textual check is enough.
    if (probe != root) {
        const QString real = QFileInfo(probe).canonicalFilePath();
        if (canonicalRoot.isEmpty() || real.isEmpty() || !QString(real + u'/').startsWith(canonicalRoot + u'/'))
            return std::nullopt;
    }
    return target;
}

QCoro::Task<HomeSyncHostAnswer> HomeSyncService::handleHostHttp(std::optional<QString> body, QString method)
{
    // One at a time, in the order the requests came.
    const quint64 ticket = m_hostTickets++;
    while (ticket != m_hostServing)
        co_await NextSignal(this, &HomeSyncService::hostRequestDone);
    HomeSyncHostAnswer answer;
    try {
        answer = co_await _handleHostHttp(std::move(body), std::move(method));
    } catch (...) {
        answer = HomeSyncHostAnswer{hostErrorJson(QStringLiteral("Sync failed.")), 500};
    }
    // Advanced before the signal, so that the request woken by it finds its own number.
    ++m_hostServing;
    Q_EMIT hostRequestDone();
    co_return answer;
}

QCoro::Task<HomeSyncHostAnswer> HomeSyncService::_handleHostHttp(std::optional<QString> body, QString method)
{
    const QString verb = method.toUpper();
    const bool read = verb == QLatin1String("GET") || verb == QLatin1String("HEAD");
    const bool merge = verb == QLatin1String("POST") || verb == QLatin1String("PUT");
    if (!read && !merge) co_return HomeSyncHostAnswer{hostErrorJson(QStringLiteral("Method not allowed")), 405};
    QString failure;
    try {
        // An installed exchange replaces the whole built-in handling. It gets nullopt for a read
        // and the body, or an empty string if there is none, for a merge.
        if (m_hostExchange) {
            const HostSnapshotExchange exchange = m_hostExchange;
            std::optional<QString> peer;
            if (merge) peer = body.value_or(QString());
            const QString text = co_await exchange(peer);
            co_return HomeSyncHostAnswer{text, 200};
        }
        if (read) {
            const HomeSyncSnapshot local = co_await _loadLocalSnapshot();
            const QString text = co_await _encodeJson(local);
            co_return HomeSyncHostAnswer{text, 200};
        }
        HomeSyncSnapshot requester;
        // A missing or empty body is not an error: the requester then stays a default snapshot. A
        // body that cannot be decoded throws and is answered with status 500.
        if (body && !body->isEmpty()) {
            const std::optional<HomeSyncSnapshot> parsed = co_await _decodeSnapshot(*body);
            if (!parsed) throw std::runtime_error("The sync body is not a JSON object.");
            requester = *parsed;
        }
        // Its text is not needed beside what was read from it.
        body.reset();
        std::optional<QSet<QString>> extraPackIds;
        if (requester.personasEnabled)
            extraPackIds = QSet<QString>(requester.syncPersonaIds.cbegin(), requester.syncPersonaIds.cend());
        const HomeSyncSnapshot parts = co_await _snapshotParts(extraPackIds);
        // Runs before the merge, so the files are in place when the reload callback shows the new
        // rows. The returned set also lets _hostFiles avoid sending back what the requester just
        // supplied.
        const QSet<QString> written = co_await _writeFiles(requester.files);
        // This side's conversations, the merge, the rows it changes and what the
        // requester lacks, in one transaction off this thread.
        HostRows hostRows = co_await _hostMergeRows(parts, requester);
        const HomeSyncSnapshot merged = hostRows.merged;
        const bool changed = co_await _applyAfterRows(merged, hostRows.rows, nullptr);
        if (changed && m_onChanged) {
            const OnChanged reload = m_onChanged;
            co_await reload();
        }
        // A requester that sends no manifest of what it holds gets an answer with file sync turned
        // off, even if its snapshot carried files.
        if (!requester.known) {
            HomeSyncSnapshot::FileChanges noFiles;
            noFiles.fileSync = false;
            HomeSyncSnapshot whole = merged.withFiles(noFiles);
            whole.conversations = hostRows.lacking;
            const QString text = co_await _encodeJson(whole);
            co_return HomeSyncHostAnswer{text, 200};
        }
        const QList<HomeSyncConversation> &lacking = hostRows.lacking;
        HomeSyncSnapshot answer = merged.withConversations(lacking);
        answer.fileSync = requester.fileSync;
        if (requester.fileSync) answer = co_await _hostFiles(answer, requester, *requester.known, written);
        const QString text = co_await _encodeJson(answer);
        co_return HomeSyncHostAnswer{text, 200};
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    qCWarning(lcHomeSync).noquote() << "HomeSync host error: " + failure;
    co_return HomeSyncHostAnswer{hostErrorJson(failure), 500};
}

// Builds the file part of the answer: what the requester asked for, what its new conversations
// refer to, which requests cannot be met, and what this side wants in return. It has to run after
// _writeFiles, or files that came with this very request would be asked for again.
QCoro::Task<HomeSyncSnapshot> HomeSyncService::_hostFiles(HomeSyncSnapshot answer, HomeSyncSnapshot requester,
                                                          HomeSyncManifest known, QSet<QString> written)
{
    const QString docs = _docsDir();
    QStringList wanted;
    // Only the first kMaxPathList requests are looked at, which limits the work one request can
    // cause.
    for (const QString &path : requester.wantFiles.mid(0, kMaxPathList)) {
        if (const std::optional<QString> clean = HomeSyncFiles::sanitize(path)) wanted.append(*clean);
    }
    QStringList fresh;
    QSet<QString> seen;
    for (const HomeSyncConversation &entry : std::as_const(answer.conversations)) {
        // The requester already has a version of this conversation, so any file it lacks is
        // expected among its own wantFiles. Only conversations new to it have their files offered
        // unasked.
        if (known.contains(entry.conversation.id)) continue;
        for (const QString &path : HomeSyncFiles::referencedPaths(entry.messages, docs)) {
            if (written.contains(path) || seen.contains(path)) continue;
            seen.insert(path);
            fresh.append(path);
        }
    }
    // Explicit requests come first in the list that is planned, ahead of files offered on this
    // side's initiative.
    const QStringList offered = wanted + fresh;
    const PackedFiles packed = co_await _packFiles(offered);
    QStringList referenced;
    QSet<QString> referencedSeen;
    for (const HomeSyncConversation &entry : std::as_const(requester.conversations)) {
        for (const QString &path : HomeSyncFiles::referencedPaths(entry.messages, docs)) {
            if (!referencedSeen.contains(path)) {
                referencedSeen.insert(path);
                referenced.append(path);
            }
        }
    }
    const QStringList missing = co_await _missingFiles(referenced);
    const QSet<QString> wantedSet(wanted.cbegin(), wanted.cend());
    QStringList unavailable;
    // Only paths that were asked for are reported, because the device uses this list to strike
    // entries from its wanted list. If x was requested and y merely offered, and both are gone,
    // only x is named.
    for (const QString &path : packed.unavailable) {
        if (wantedSet.contains(path)) unavailable.append(path);
    }
    co_return answer.withFiles({.fileSync = true,
                                .files = packed.files,
                                .unavailableFiles = unavailable,
                                .wantFiles = missing.mid(0, kMaxPathList)});
}

// Works in two steps: first it notes the size of each file that can be found, then it reads only
// those the plan picks for this round. Each result path is in its sanitized form; one that cannot
// be sanitized is dropped without being reported.
QCoro::Task<HomeSyncService::PackedFiles> HomeSyncService::_packFiles(QStringList paths)
{
    const QString docs = _docsDir();
    PackedFiles result;
    QList<HomeSyncFiles::Entry> noted;
    QStringList unavailable;
    for (const QString &raw : std::as_const(paths)) {
        const std::optional<QString> path = HomeSyncFiles::sanitize(raw);
        if (!path) continue;
        const std::optional<QString> target = pathInsideDocuments(docs, *path);
        const QFileInfo info(target.value_or(QString()));
        // A path leading outside the documents folder, a folder and a missing file are all
        // reported alike as unavailable.
        if (!target || !info.isFile()) {
            unavailable.append(*path);
            continue;
        }
        noted.append({*path, info.size()});
        result.sizes.insert(*path, info.size());
    }
    const HomeSyncFiles::Plan plan = HomeSyncFiles::plan(noted);
    QStringList changed;
    for (const QString &path : plan.sendNow) {
        if (m_beforeFileRead) m_beforeFileRead(path);
        QFile file(*pathInsideDocuments(docs, path));
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcHomeSync).noquote() << "HomeSync file skip " + path + ": " + file.errorString();
            unavailable.append(path);
            continue;
        }
        // No more than the size the plan was made for (within the per-file
        // and per-snapshot caps): a file that grew since is left for a later
        // round, which plans with its new size.
        const qint64 planned = result.sizes.value(path);
        // Asking for one byte more than planned reveals growth without loading the whole file:
        // with 100 planned, getting 101 bytes means it has grown. A file that shrank is still
        // sent, and its recorded size is corrected below.
        const QByteArray bytes = file.read(planned + 1);
        if (bytes.size() > planned) {
            qCDebug(lcHomeSync).noquote() << "HomeSync file " + path + " changed while it was packed";
            result.sizes.remove(path);
            changed.append(path);
            continue;
        }
        result.sizes.insert(path, bytes.size());
        result.files.append(HomeSyncFile{path, QString::fromLatin1(bytes.toBase64())});
    }
    // Files that grew are put with the deferred ones, as they can still be sent later. Files the
    // plan refused count as unavailable, so the other side stops waiting for them.
    result.deferred = plan.deferred + changed;
    result.unavailable = unavailable + plan.refused;
    co_return result;
}

// Returns the sanitized paths that have nothing at their place on disk. Paths that are refused are
// left out and so are never requested from the other side.
QCoro::Task<QStringList> HomeSyncService::_missingFiles(QStringList paths)
{
    const QString docs = _docsDir();
    QStringList missing;
    for (const QString &path : std::as_const(paths)) {
        const std::optional<QString> clean = HomeSyncFiles::sanitize(path);
        if (!clean) continue;
        const std::optional<QString> target = pathInsideDocuments(docs, *clean);
        if (!target) continue;
        if (!QFileInfo::exists(*target)) missing.append(*clean);
    }
    co_return missing;
}

// Returns the paths that are present afterwards, both those just written and those that were here
// before. A file that fails is skipped without stopping the rest, and its absence from the set
// keeps it on the device's wanted list.
QCoro::Task<QSet<QString>> HomeSyncService::_writeFiles(QList<HomeSyncFile> files)
{
    QSet<QString> present;
    if (files.isEmpty()) co_return present;
    const QString docs = _docsDir();
    for (const HomeSyncFile &entry : std::as_const(files)) {
        const std::optional<QString> path = HomeSyncFiles::sanitize(entry.path);
        if (!path) continue;
        const std::optional<QString> target = pathInsideDocuments(docs, *path);
        if (!target) continue;
        if (QFileInfo::exists(*target)) {
            // A received file never replaces one that is here.
            present.insert(*path);
            continue;
        }
        // Checked on the encoded text, so an oversized entry is dropped before memory is spent on
        // decoding it.
        if (entry.data.size() > HomeSyncFiles::kMaxFileBase64) continue;
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(entry.data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty()) {
            qCDebug(lcHomeSync).noquote() << "HomeSync write file " + *path + " failed: bad Base64";
            continue;
        }
        if (!QDir().mkpath(QFileInfo(*target).path())) {
            qCDebug(lcHomeSync).noquote() << "HomeSync write file " + *path + " failed: cannot create its folder";
            continue;
        }
        // The folder just made must still lie inside the documents folder.
        if (!pathInsideDocuments(docs, *path)) continue;
        // The data goes to a neighbouring file in the same folder and is then renamed, so a write
        // that breaks off does not leave a partial file under the real name, which later rounds
        // would take as present.
        const QString temporary = *target + QStringLiteral(".sync-tmp");
        QFile out(temporary);
        // flush() is part of the test because write() may only fill a buffer, and a full disk can
        // then show up only when the data is really written out.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(decoded.decoded) != decoded.decoded.size() || !out.flush()) {
            qCDebug(lcHomeSync).noquote() << "HomeSync write file " + *path + " failed: " + out.errorString();
            out.close();
            QFile::remove(temporary);
            continue;
        }
        out.close();
        // Looks again because the file may have appeared since the first check. The local one then
        // wins, the temporary copy is removed and the path still counts as present.
        if (QFileInfo::exists(*target)) {
            QFile::remove(temporary);
        } else if (!QFile::rename(temporary, *target)) {
            qCDebug(lcHomeSync).noquote() << "HomeSync write file " + *path + " failed: cannot rename";
            QFile::remove(temporary);
            continue;
        }
        present.insert(*path);
    }
    co_return present;
}
