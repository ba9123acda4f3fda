/*
 * Turns a search, a page read or a code run into a document in a cloud collection, then polls that
 * document until its status says it is finished or the wait runs out. The public functions differ
 * only in the fields they send and the ToolTaskKind they pass; runToolTask does the checks, the
 * adding, the polling and the clean-up. Documents are deleted by a detached coroutine, so the
 * caller gets its answer without waiting for that. The poll interval and the wait scale are shared
 * by all tasks in the process.
 */
#include "tools/CloudToolTasks.h"

#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"

#include <QDateTime>
#include <QDebug>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

using json = nlohmann::ordered_json;

namespace
{

// The interval is in milliseconds, the scale a percentage of each kind's waitSeconds. Both are
// plain ints without a lock, so they belong to the thread that runs the tasks.
int g_toolTaskPollMs = 500;
int g_toolTaskWaitScale = 100;

// The constants and texts of one kind of task.
struct ToolTaskKind {
    const char *collection;
    // Before scaling. Some timedOut texts spell this number out, so change both together.
    int waitSeconds;
    const char *unavailable;
    const char *createdLog;
    const char *emptyResult;
    const char *errorPrefix; // before the worker's error text
    const char *timedOut;
};

const ToolTaskKind kSearchTask{"search_tasks",
                               30,
                               "Firebase not available for premium search",
                               "📤 Search task created: ",
                               "No results.",
                               "Search worker error: ",
                               "Search timed out (no worker responded in 30s)"};
// Uses the same collection as searches; the "type" field set by the caller tells the two apart.
const ToolTaskKind kReadUrlTask{
    "search_tasks",      30, "Firebase not available for URL reading", "📤 read_url task created: ", "No content.", "",
    "URL read timed out"};
const ToolTaskKind kSandboxTask{"sandbox_tasks",
                                45,
                                "Firebase not available for code sandbox",
                                "📤 Sandbox task created: ",
                                "No output.",
                                "Sandbox worker error: ",
                                "Sandbox timed out (no worker responded in 45s)"};

// Being noreturn, it can end runToolTask without a co_return after it.
[[noreturn]] void failToolTask(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QString toolTaskText(const json &data, const char *key)
{
    const auto it = data.find(key);
    return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Tells a missing text from an empty one, which toolTaskText cannot: a completed task with result
// "" gives "", one without a result gives the kind's emptyResult.
bool toolTaskHas(const json &data, const char *key)
{
    const auto it = data.find(key);
    return it != data.end() && it->is_string();
}

// Deleted without waiting; a deletion that fails leaves the document behind.
void dropToolTask(const QString &collection, const QString &id)
{
    // The strings are parameters, not captures: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the end of this statement. Nobody
    // awaits the task, so its errors are caught and logged inside.
    [](QString c, QString i) -> QCoro::Task<> {
        try {
            co_await CloudBackend::instance().deleteDocument(c, i);
        } catch (const std::exception &e) {
            qWarning().noquote()
                << QStringLiteral("⚠️ Task %1 not deleted: %2").arg(i, QString::fromUtf8(e.what()));
        }
    }(collection, id);
}

// `kind` is held by reference across suspensions, so it must outlive the task; the constants above
// do.
QCoro::Task<QString> runToolTask(const ToolTaskKind &kind, json fields)
{
    if (!CloudBackend::ready()) failToolTask(QString::fromUtf8(kind.unavailable));
    CloudBackend &store = CloudBackend::instance();
    const std::optional<QString> uid = store.currentUserId();
    if (!uid) failToolTask(QStringLiteral("Not authenticated"));
    fields["status"] = "pending";
    fields["createdAt"] = CloudFieldValue::serverTimestamp();
    fields["uid"] = uid->toStdString();
    const QString collection = QString::fromLatin1(kind.collection);
    const QString id = co_await store.addDocument(collection, fields);
    qInfo().noquote() << QString::fromUtf8(kind.createdLog) + id;

    // At scale 100 a 45 second wait is 45000 ms, at scale 2 it is 900 ms.
    const qint64 waitMs = qint64(kind.waitSeconds) * 1000 * g_toolTaskWaitScale / 100;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + waitMs;
    // The deadline is tested only before a sleep, so the last read may fall up to one interval
    // after it. A status other than "completed" or "error" keeps the loop going.
    while (QDateTime::currentMSecsSinceEpoch() < deadline) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(g_toolTaskPollMs));
        const std::optional<CloudDocument> doc = co_await CloudBackend::instance().getDocument(collection, id);
        if (!doc) failToolTask(QStringLiteral("Task disappeared"));
        const QString status = toolTaskText(doc->data, "status");
        if (status == QLatin1String("completed")) {
            // `doc` already holds the fetched data, so the deletion can start before the result is
            // read from it.
            dropToolTask(collection, id);
            co_return toolTaskHas(doc->data, "result") ? toolTaskText(doc->data, "result")
                                                       : QString::fromUtf8(kind.emptyResult);
        }
        if (status == QLatin1String("error")) {
            dropToolTask(collection, id);
            const QString error =
                toolTaskHas(doc->data, "error") ? toolTaskText(doc->data, "error") : QStringLiteral("Unknown error");
            failToolTask(QString::fromUtf8(kind.errorPrefix) + error);
        }
    }
    dropToolTask(collection, id);
    failToolTask(QString::fromUtf8(kind.timedOut));
}

} // namespace

QCoro::Task<QString> CloudToolTasks::search(QString query, qint64 numResults)
{
    json task{{"type", "search"}, {"query", query.toStdString()}, {"numResults", numResults}};
    QString result = co_await runToolTask(kSearchTask, std::move(task));
    co_return result;
}

QCoro::Task<QString> CloudToolTasks::readUrl(QString url)
{
    json task{{"type", "read_url"}, {"url", url.toStdString()}};
    QString result = co_await runToolTask(kReadUrlTask, std::move(task));
    co_return result;
}

// timeoutSec is only handed to the worker; the wait on this side stays that of kSandboxTask.
QCoro::Task<QString> CloudToolTasks::runCode(QString code, QString language, qint64 timeoutSec)
{
    json task{{"type", "run_code"},
              {"language", language.toStdString()},
              {"code", code.toStdString()},
              {"timeoutSec", timeoutSec}};
    QString result = co_await runToolTask(kSandboxTask, std::move(task));
    co_return result;
}

void CloudToolTasks::setTimingForTests(int pollMs, int waitScalePercent)
{
    // Negative values restore the defaults too.
    g_toolTaskPollMs = pollMs > 0 ? pollMs : 500;
    g_toolTaskWaitScale = waitScalePercent > 0 ? waitScalePercent : 100;
}
