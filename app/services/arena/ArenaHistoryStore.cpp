/*
 * Keeps a user's finished races in the cloud, one document per run in a collection under the
 * user's id. Reading, saving and deleting each obtain the id first, which may sign the user in
 * anonymously, and without one they end with no access to the collection. Backend errors derived
 * from std::exception are logged and turned into a flag or a return value, or just dropped when
 * deleting.
 */
#include "services/arena/ArenaHistoryStore.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/http/ClientLog.h"
#include "utils/JsonFormatError.h"

#include <exception>

using json = nlohmann::ordered_json;

ArenaHistoryStore &ArenaHistoryStore::instance()
{
    static ArenaHistoryStore store;
    return store;
}

CloudBackend &ArenaHistoryStore::cloud() const
{
    // Looked up on each call, so a backend set in m_cloud takes the place of the shared one.
    return m_cloud ? *m_cloud : CloudBackend::instance();
}

QString ArenaHistoryStore::runsCollection(const QString &userId)
{
    // User "abc" gets "users/abc/arena_runs", which keeps each user's runs apart.
    return QStringLiteral("users/") + userId + QStringLiteral("/arena_runs");
}

bool ArenaHistoryStore::_firebaseAvailable() const
{
    return cloud().hasApp();
}

QCoro::Task<std::optional<QString>> ArenaHistoryStore::_currentUserId()
{
    // Has to precede the other backend calls here: without an app there is no user to ask for.
    if (!_firebaseAvailable()) co_return std::nullopt;
    std::optional<QString> uid = cloud().currentUserId();
    // A user who is already signed in is kept; the anonymous sign-in below runs only when there is
    // no id.
    if (uid && !uid->isEmpty()) co_return uid;
    try {
        const QString signedIn = co_await cloud().signInAnonymouslyAsync();
        if (!signedIn.isEmpty()) uid = signedIn;
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("Arena history: anonymous sign-in failed: ") + QString::fromUtf8(e.what()));
        uid.reset();
    }
    co_return uid;
}

QCoro::Task<ArenaHistoryPage> ArenaHistoryStore::fetch()
{
    ArenaHistoryPage page;
    const std::optional<QString> uid = co_await _currentUserId();
    // No user means an empty page with failed left unset, which callers can tell from a read
    // error.
    if (!uid) co_return page;
    CloudQuery query;
    query.collection = runsCollection(*uid);
    query.orderBy = QStringLiteral("createdAt");
    // Newest first, so that the limit cuts off the oldest runs.
    query.descending = true;
    query.limit = kHistoryLimit;
    QList<CloudDocument> documents;
    try {
        // Awaited from a named query: GCC 12 destroys a braced temporary inside co_await twice.
        documents = co_await cloud().queryDocuments(std::move(query));
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("Arena history: could not be read: ") + QString::fromUtf8(e.what()));
        page.failed = true;
        co_return page;
    }
    for (const CloudDocument &document : documents) {
        // The try stands inside the loop so that one unreadable run costs only itself. Only format
        // errors are caught here; other exceptions leave fetch.
        try {
            page.runs.append(ArenaRun::fromJson(document.data));
        } catch (const JsonFormatError &e) {
            clientLog(QStringLiteral("Arena history: skipped unreadable run ") + document.id + QStringLiteral(": ") +
                      QString::fromUtf8(e.what()));
        }
    }
    co_return page;
}

// Takes the run by value, as it is still needed after the wait for the user id.
QCoro::Task<bool> ArenaHistoryStore::savePrivate(ArenaRun run)
{
    const std::optional<QString> uid = co_await _currentUserId();
    if (!uid) co_return false;
    json data = run.toJson();
    // Added beside the run's own fields; the backend fills in the time when it writes the
    // document.
    data["createdAtServer"] = CloudFieldValue::serverTimestamp();
    const QString collection = runsCollection(*uid);
    try {
        // The run's id is the document id, so saving the same run again addresses the same
        // document and deleteRun can find it.
        co_await cloud().setDocument(collection, run.id, std::move(data), false);
    } catch (const std::exception &e) {
        clientLog(QStringLiteral("Arena history: save failed: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<> ArenaHistoryStore::deleteRun(QString runId)
{
    const std::optional<QString> uid = co_await _currentUserId();
    if (!uid) co_return;
    const QString collection = runsCollection(*uid);
    try {
        co_await cloud().deleteDocument(collection, runId);
    } catch (const std::exception &e) {
        // The caller is not told of a failed delete; the log is the only trace.
        clientLog(QStringLiteral("Arena history: delete failed: ") + QString::fromUtf8(e.what()));
    }
}
