// Tool work handed to the cloud service's workers through task documents, on
// the local cloud stand-in with the test as the worker: what the task
// document holds, each way a worker can finish it, a worker that never comes,
// and the built-in tools that use it.
#include "tools/CloudToolTasks.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "support/TestUtil.h"
#include "tools/ToolService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>
#include <memory>

using json = nlohmann::ordered_json;

namespace
{

// What the worker does with a pending task: fields to merge in, or delete it.
struct TaskAnswer {
    // Merged over the task document, so a worker names just what it changes, usually the status
    // and a result or error.
    json fields = json::object();
    bool deleteIt = false;
};
using TaskWorkerFn = std::function<std::optional<TaskAnswer>(const json &task)>;

// Polls both task collections of the store as a cloud worker would.
QCoro::Task<> cloudTaskWorker(LocalCloudBackend *cloud, TaskWorkerFn answer, std::shared_ptr<bool> stop,
                              std::shared_ptr<QList<json>> seen)
{
    // The flag is read once per round, so a worker told to stop still finishes the round it is in.
    // It is shared with withWorker(), which sets it and then waits for this coroutine.
    while (!*stop) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        for (const char *collection : {"search_tasks", "sandbox_tasks"}) {
            // Only pending tasks are fetched. Once an answer changes the status, even to
            // "running", the task isn't picked up again.
            CloudQuery query{.collection = QString::fromLatin1(collection),
                             .whereEqual = {{QStringLiteral("status"), json("pending")}}};
            const QList<CloudDocument> pending = co_await cloud->queryDocuments(query);
            for (const CloudDocument &doc : pending) {
                // No answer means the worker ignores the task: it stays pending and is offered
                // again on the next round.
                const std::optional<TaskAnswer> a = answer(doc.data);
                if (!a) continue;
                // Records the document as it was before the answer is merged, so tests can inspect
                // what the caller wrote. Ignored tasks are not recorded.
                seen->append(doc.data);
                if (a->deleteIt) {
                    co_await cloud->deleteDocument(query.collection, doc.id);
                } else {
                    // The last argument asks for a merge; the other fields of the task must
                    // survive the worker's update.
                    co_await cloud->setDocument(query.collection, doc.id, a->fields, true);
                }
            }
        }
    }
}

// Puts a LocalCloudBackend in place of the process-wide cloud backend, signed in anonymously and
// marked as serving tool tasks. Each test then runs a call through withWorker() and checks the
// text it gave, the tasks in seen and the documents left behind.
class CloudToolTasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<LocalCloudBackend>(dir.path());
        cloud->initializeApp();
        cloud->signInAnonymously();
        cloud->setServesToolTasks(true);
        CloudBackend::setInstanceForTests(cloud.get());
        CloudBackend::markReady();
        CloudToolTasks::setTimingForTests(20, 2); // 30 s becomes 0.6 s
    }
    void TearDown() override
    {
        // Timing and backend instance are process-wide, so both are reset here. The instance must
        // be cleared before the fixture destroys the backend, or the global pointer would dangle.
        CloudToolTasks::setTimingForTests(0, 0);
        CloudBackend::setInstanceForTests(nullptr);
    }

    // Runs `call` while the worker answers; gives its text or its failure.
    template <typename Call> QString withWorker(TaskWorkerFn answer, Call call)
    {
        auto stop = std::make_shared<bool>(false);
        // A QCoro task starts running when it is created, so the worker is already polling by the
        // time the call below writes its document.
        QCoro::Task<> worker = cloudTaskWorker(cloud.get(), std::move(answer), stop, seen);
        QString out;
        // A failure is turned into text with a "failed: " prefix, so one table can compare
        // successes and failures alike, and the worker is stopped on both paths.
        try {
            out = TestUtil::await(call());
        } catch (const std::exception &e) {
            out = QStringLiteral("failed: ") + QString::fromUtf8(e.what());
        }
        *stop = true;
        // Waits until the worker has really ended; otherwise it could wake up later and touch a
        // backend that is gone.
        TestUtil::await(std::move(worker));
        return out;
    }

    int documentsLeft()
    {
        // Counts tasks of any status in both collections, so a finished or half-done task left
        // behind shows up too.
        int n = 0;
        for (const char *collection : {"search_tasks", "sandbox_tasks"})
            n += TestUtil::await(cloud->queryDocuments(CloudQuery{.collection = QString::fromLatin1(collection)}))
                     .size();
        return n;
    }

    static TaskWorkerFn finishWith(json fields)
    {
        return [fields](const json &) { return std::optional<TaskAnswer>(TaskAnswer{.fields = fields}); };
    }

    // Declared before the backend, so the folder is removed only after the backend using it is
    // destroyed.
    QTemporaryDir dir;
    std::unique_ptr<LocalCloudBackend> cloud;
    std::shared_ptr<QList<json>> seen = std::make_shared<QList<json>>();
};

TEST_F(CloudToolTasksTest, ATaskDocumentCarriesTheWorkAndIsDeletedOnceAnswered)
{
    const QString result = withWorker(finishWith({{"status", "completed"}, {"result", "1. Oslo: 5 °C"}}),
                                      [] { return CloudToolTasks::search(QStringLiteral("oslo"), 3); });
    EXPECT_EQ(result, QStringLiteral("1. Oslo: 5 °C"));
    ASSERT_EQ(seen->size(), 1);
    // This is the copy taken before the answer was merged, hence the status is still "pending".
    const json task = seen->first();
    EXPECT_EQ(task["type"], "search");
    EXPECT_EQ(task["query"], "oslo");
    EXPECT_EQ(task["numResults"], 3);
    EXPECT_EQ(task["status"], "pending");
    EXPECT_TRUE(CloudTimestamp::is(task["createdAt"]));
    EXPECT_EQ(task["uid"], cloud->currentUserId()->toStdString());
    // The caller removes its own document after reading the result; the worker only updated it.
    EXPECT_EQ(documentsLeft(), 0);
}

TEST_F(CloudToolTasksTest, EachWayAWorkerFinishesGivesItsText)
{
    using Call = std::function<QCoro::Task<QString>()>;
    const Call search = [] { return CloudToolTasks::search(QStringLiteral("q"), 5); };
    const Call read = [] { return CloudToolTasks::readUrl(QStringLiteral("https://example.org/a")); };
    const Call run = [] { return CloudToolTasks::runCode(QStringLiteral("print(1)"), QStringLiteral("python"), 12); };
    // One way for a task to end: the call, how the worker reacts, the text expected from
    // withWorker() and the number of documents that may remain.
    struct Case {
        const char *name;
        Call call;
        TaskWorkerFn worker;
        QString expected;
        int left;
    };
    // A completed task without a result gives a fixed text for its kind. Errors of search and
    // sandbox name their worker in front, while a page error is passed on as it is. The expected
    // count is 0 in every row, so a caller that gives up waiting also cleans up its task.
    const std::vector<Case> cases = {
        {"search without result", search, finishWith({{"status", "completed"}}), QStringLiteral("No results."), 0},
        {"page without result", read, finishWith({{"status", "completed"}}), QStringLiteral("No content."), 0},
        {"code without output", run, finishWith({{"status", "completed"}}), QStringLiteral("No output."), 0},
        {"search error without text", search, finishWith({{"status", "error"}}),
         QStringLiteral("failed: Search worker error: Unknown error"), 0},
        {"page error", read, finishWith({{"status", "error"}, {"error", "blocked"}}), QStringLiteral("failed: blocked"),
         0},
        {"sandbox error", run, finishWith({{"status", "error"}, {"error", "SyntaxError"}}),
         QStringLiteral("failed: Sandbox worker error: SyntaxError"), 0},
        {"worker deleted it", search,
         [](const json &) { return std::optional<TaskAnswer>(TaskAnswer{.deleteIt = true}); },
         QStringLiteral("failed: Task disappeared"), 0},
        {"no worker at all", search, [](const json &) { return std::optional<TaskAnswer>(); },
         QStringLiteral("failed: Search timed out (no worker responded in 30s)"), 0},
        {"still running", run,
         [](const json &) {
             // Taking the task isn't enough: a status of "running" that never moves on ends in the
             // timeout. The message gives the real limit of 45 s, not the shortened time used in
             // tests.
             return std::optional<TaskAnswer>(TaskAnswer{.fields = {{"status", "running"}}});
         },
         QStringLiteral("failed: Sandbox timed out (no worker responded in 45s)"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withWorker(c.worker, c.call), c.expected);
        EXPECT_EQ(documentsLeft(), c.left);
    }
}

TEST_F(CloudToolTasksTest, WithoutAnAccountNothingIsWritten)
{
    // The worker would complete any task it saw, so both the failure text and the empty record
    // show that the account is checked before writing.
    cloud->signOut();
    EXPECT_EQ(withWorker(finishWith({{"status", "completed"}}),
                         [] { return CloudToolTasks::readUrl(QStringLiteral("https://example.org")); }),
              QStringLiteral("failed: Not authenticated"));
    EXPECT_EQ(documentsLeft(), 0);
    EXPECT_TRUE(seen->isEmpty());
}

TEST_F(CloudToolTasksTest, TheCodeToolHoldsItsTimeoutAndNamesTheSandboxFailure)
{
    const auto run = [](json arguments) {
        return [arguments] { return ToolService::executeTool(QStringLiteral("run_code"), arguments, {}); };
    };
    // The spaces around the language must be gone in the task document, as checked below.
    const json code = {{"language", " python "}, {"code", "print(2+2)"}};
    // The timeout is cut to whole seconds and then held between 5 and 20. So 3.9 becomes 3 and is
    // raised to 5, 99 drops to 20 and 7.6 becomes 7. The null entry leaves the argument out, which
    // gives 12.
    for (const auto &[given, held] : std::vector<std::pair<json, int>>{{3.9, 5}, {99, 20}, {json(), 12}, {7.6, 7}}) {
        SCOPED_TRACE(given.dump());
        // The record is shared by the whole test, so it must be emptied for the size check below
        // to count this round alone.
        seen->clear();
        json arguments = code;
        if (!given.is_null()) arguments["timeout_sec"] = given;
        EXPECT_EQ(withWorker(finishWith({{"status", "completed"}, {"result", "4"}}), run(arguments)),
                  QStringLiteral("4"));
        ASSERT_EQ(seen->size(), 1);
        EXPECT_EQ(seen->first()["timeoutSec"], held);
        EXPECT_EQ(seen->first()["language"], "python");
        EXPECT_EQ(seen->first()["type"], "run_code");
    }
    // At this level a failure comes back as ordinary text naming the tool, not as an exception, so
    // withWorker() adds no prefix.
    EXPECT_EQ(withWorker(finishWith({{"status", "error"}, {"error", "killed"}}), run(code)),
              QStringLiteral("Error executing tool \"run_code\": Exception: Sandbox worker error: killed"));
    // Code made of spaces counts as missing. Had a task been sent, the willing worker would have
    // produced "No output." instead.
    EXPECT_EQ(withWorker(finishWith({{"status", "completed"}}), run(json{{"language", "python"}, {"code", "  "}})),
              QStringLiteral("Error: run_code requires language and code."));
}

TEST_F(CloudToolTasksTest, SearchAndPageReadingUseTheWorkersFirst)
{
    // No SearXNG: the hosted search answers.
    EXPECT_EQ(withWorker(finishWith({{"status", "completed"}, {"result", "hosted results"}}),
                         [] {
                             return ToolService::executeTool(QStringLiteral("web_search"), json{{"query", "oslo"}}, {});
                         }),
              QStringLiteral("hosted results"));
    // A page whose headers broke the worker's reader is not read again from here.
    const QString broken = withWorker(finishWith({{"status", "error"}, {"error", "Parse Error: Header overflow"}}), [] {
        return ToolService::executeTool(QStringLiteral("read_url"), json{{"url", "https://example.org/big"}}, {});
    });
    // Only the beginning is compared, because the text goes on after the reason.
    EXPECT_TRUE(broken.startsWith(QLatin1String("Could not fetch https://example.org/big (the site returned "
                                                "oversized or invalid HTTP headers)")))
        << broken.toStdString();
    // Without workers the search does not wait for one.
    cloud->setServesToolTasks(false);
    // Drops the tasks of the two calls above. The worker keeps polling and would answer, so an
    // empty record afterwards means that no task was offered.
    seen->clear();
    EXPECT_EQ(withWorker(finishWith({{"status", "completed"}, {"result", "x"}}),
                         [] {
                             return ToolService::executeTool(QStringLiteral("web_search"), json{{"query", "oslo"}}, {});
                         }),
              QStringLiteral("Search temporarily unavailable for \"oslo\". Please try again."));
    EXPECT_TRUE(seen->isEmpty());
}

} // namespace
