// One table of the cloud interface run against both back-ends: the embedded
// store of this machine (rules on, as the app runs it) and the multi-user
// host over HTTPS on 127.0.0.1 with PostgreSQL behind it. Paths, queries,
// field values, batches, transactions and e-mail accounts must behave alike.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudQueryEval.h"
#include "services/cloud/CloudTransaction.h"
#include "services/cloud/LocalCloudBackend.h"
#include "support/TestUtil.h"
#include "utils/AppAdminConfig.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <memory>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// The test parameter picks the back-end, and the tests see it only through CloudBackend, so one
// expectation has to hold for both. Where the two may differ, a test asks remote().
class CloudInterface : public ::testing::TestWithParam<const char *>
{
protected:
    // Each test begins as a new guest, with a collection below its own user id, since the rules
    // close other accounts' areas to it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = makeClient();
        uid = cloud->signInAnonymously();
        items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    }

    bool remote() const { return QLatin1String(GetParam()) == QLatin1String("host"); }

    // A further client of the same store, not yet signed in.
    std::unique_ptr<CloudBackend> makeClient()
    {
        if (remote()) {
            // The host is made with the first client and kept, so later clients of the same test
            // reach the same accounts and data.
            if (!host) host = std::make_unique<CloudHostFixture>();
            return host->client();
        }
        // For the embedded store, the shared folder plays the host's part: each client is a
        // separate object over the same files.
        auto local = std::make_unique<LocalCloudBackend>(dir.path());
        local->initializeApp();
        // With the rules on, the embedded store has to refuse other accounts' areas just as the
        // host does.
        local->setEnforcesRules(true);
        return local;
    }

    // Writes without merging, so whatever the document held before is replaced.
    void put(const QString &collection, const QString &id, json data)
    {
        TestUtil::await(cloud->setDocument(collection, id, std::move(data), false));
    }
    // A missing document gives a null value, which the tests check with is_null().
    json get(const QString &collection, const QString &id)
    {
        const auto doc = TestUtil::await(cloud->getDocument(collection, id));
        return doc ? doc->data : json();
    }
    // Keeps the order of the result, so comparing with a list of ids checks the sorting as well as
    // the filter.
    QStringList ids(CloudQuery query)
    {
        QStringList out;
        for (const CloudDocument &doc : TestUtil::await(cloud->queryDocuments(std::move(query)))) {
            out << doc.id;
        }
        return out;
    }

    // Members are destroyed from the last to the first: the client goes before the host it talks
    // to, and the folder goes last, when nothing uses it any more.
    QTemporaryDir dir;
    std::unique_ptr<CloudHostFixture> host;
    std::unique_ptr<CloudBackend> cloud;
    QString uid;
    QString items;
};

TEST_P(CloudInterface, MalformedPathsAreRefused)
{
    // "users/a" has two parts and so names a document rather than a collection, and "a//b" has an
    // empty part in the middle. The "themes" entries have a well-formed collection, so there the
    // id alone is at fault: it is empty, or it contains a slash.
    const struct {
        const char *collection;
        const char *id;
    } cases[] = {{"users/a", "x"}, {"", "x"}, {"a//b", "x"}, {"themes", ""}, {"themes", "a/b"}};
    for (const auto &c : cases) {
        EXPECT_EQ(
            codeOf(cloud->setDocument(QString::fromUtf8(c.collection), QString::fromUtf8(c.id), {{"a", 1}}, false)),
            u"invalid-argument")
            << c.collection << " " << c.id;
    }
}

// Each entry sends something that has no valid stored form. It must come back as invalid-argument,
// not as a failure of the store, and the document "a" must stay as it was.
TEST_P(CloudInterface, NamesAndFieldValuesTheStoreCannotHoldAreTheCallersError)
{
    // The field "big" already holds the largest 64-bit integer, 9223372036854775807, so adding 1
    // to it has no 64-bit result.
    put(items, QStringLiteral("a"), {{"n", 1}, {"big", std::numeric_limits<qint64>::max()}});
    // Each 'x' takes one byte in UTF-8, so this name is exactly one byte over the limit.
    const QString tooLong(CloudQueryEval::kMaxNameBytes + 1, QLatin1Char('x'));
    const struct {
        const char *what;
        std::function<QCoro::Task<void>()> action;
    } cases[] = {
        // A NUL would cut the id short in the database: "a\0b" is no "a".
        {"an id with a NUL",
         [&] {
             return cloud->setDocument(items, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), {{"n", 9}},
                                       false);
         }},
        {"a collection with a NUL",
         [&] {
             // If this name were cut at the NUL, it would be the caller's own collection, and the
             // write would succeed there.
             return cloud->setDocument(items + QChar(u'\0'), QStringLiteral("x"), {{"n", 9}}, false);
         }},
        {"an over-long id",
         [&] {
             return cloud->setDocument(items, tooLong, {{"n", 9}}, false);
         }},
        {"an over-long id read", [&]() -> QCoro::Task<void> { co_await cloud->getDocument(items, tooLong); }},
        {"an increment by a text",
         [&] {
             // Starts from a valid increment and spoils only its amount, so the refusal concerns
             // the amount and not the marker.
             json by = CloudFieldValue::increment(1);
             by["by"] = "x";
             return cloud->updateDocument(items, QStringLiteral("a"), {{"n", by}});
         }},
        {"an increment without a number",
         [&] {
             // This marker has the right kind but carries no amount at all.
             return cloud->updateDocument(items, QStringLiteral("a"), {{"n", CloudFieldValue::marker("increment")}});
         }},
        {"an increment past 64 bits",
         [&] { return cloud->incrementField(items, QStringLiteral("a"), QStringLiteral("big"), 1); }},
        {"an array change without a list",
         [&] {
             // The same approach as with the increment: a valid array change whose list is then
             // replaced by a number.
             json change = CloudFieldValue::arrayUnion(json::array());
             change["elements"] = 3;
             return cloud->updateDocument(items, QStringLiteral("a"), {{"list", change}});
         }},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codeOf(c.action()), u"invalid-argument") << c.what;
    }
    // Several of the refused writes carry n = 9 and would have shown here, above all the id that a
    // NUL would shorten to "a".
    EXPECT_EQ(get(items, QStringLiteral("a"))["n"], 1) << "nothing was overwritten";
    EXPECT_EQ(get(items, QStringLiteral("a"))["big"], std::numeric_limits<qint64>::max());
}

// Six documents are laid out so that each query has something to leave out: "d" has no rank, "e"
// has a number as its kind and no tags, and "a" and "f" share rank 3.
TEST_P(CloudInterface, QueriesFilterOrderAndPage)
{
    const QString c = items;
    put(c, QStringLiteral("a"), {{"kind", "x"}, {"rank", 3}, {"tags", {"red", "blue"}}});
    put(c, QStringLiteral("b"), {{"kind", "y"}, {"rank", 1}, {"tags", {"blue"}}});
    put(c, QStringLiteral("c"), {{"kind", "z"}, {"rank", 2}, {"tags", json::array()}});
    put(c, QStringLiteral("d"), {{"kind", "x"}, {"tags", {"red"}}});
    put(c, QStringLiteral("e"), {{"kind", 1}, {"rank", 5}});
    // The tags of "f" are [["red"]]: the text sits one level down, so a search for the element
    // "red" must pass it by.
    put(c, QStringLiteral("f"), {{"kind", "w"}, {"rank", 3}, {"tags", {{"red"}}}});

    // Sorted by rank, the documents run b (1), c (2), a (3), f (3), e (5); "d" has no rank and
    // drops out. Descending order turns the ranks but not the ties, so "a" still comes before "f"
    // and a limit of 3 gives e, a, f. A start after c with limit 2 gives a, f. A start after "a"
    // has to compare the id as well as the rank, or it would skip "f", which has the same rank.
    const struct {
        const char *name;
        CloudQuery query;
        QStringList expected;
    } cases[] = {
        {"equal text", {.collection = c, .whereEqual = {{QStringLiteral("kind"), "x"}}}, {"a", "d"}},
        {"equal keeps types apart", {.collection = c, .whereEqual = {{QStringLiteral("kind"), 1}}}, {"e"}},
        {"in",
         {.collection = c, .filters = {{.field = "kind", .op = CloudFilter::Op::in, .value = {"y", "z"}}}},
         {"b", "c"}},
        {"array contains an element, not a nested list",
         {.collection = c, .filters = {{.field = "tags", .op = CloudFilter::Op::arrayContains, .value = "red"}}},
         {"a", "d"}},
        {"order skips documents without the field, ties by id",
         {.collection = c, .orderBy = QStringLiteral("rank")},
         {"b", "c", "a", "f", "e"}},
        {"descending with limit",
         {.collection = c, .orderBy = QStringLiteral("rank"), .descending = true, .limit = 3},
         {"e", "a", "f"}},
        {"start after",
         {.collection = c,
          .orderBy = QStringLiteral("rank"),
          .limit = 2,
          .startAfter = CloudDocument{.id = "c", .data = {{"rank", 2}}}},
         {"a", "f"}},
        {"start after within a tie",
         {.collection = c,
          .orderBy = QStringLiteral("rank"),
          .startAfter = CloudDocument{.id = "a", .data = {{"rank", 3}}}},
         {"f", "e"}},
        {"a field name that is not plain matches nothing",
         {.collection = c, .whereEqual = {{QStringLiteral("kind') OR ('1'='1"), "x"}}},
         {}},
    };
    for (const auto &test : cases) {
        const QString name = QString::fromUtf8(test.name);
        // The case is recognised by the start of its name, so renaming the entry would send it to
        // the plain comparison below, which the host's refusal cannot pass.
        if (name.startsWith(u"a field name")) {
            // Refused outright by the host; the embedded store finds no such field.
            const QString code = codeOf(cloud->queryDocuments(test.query));
            EXPECT_TRUE(code == u"invalid-argument" || code == u"ok") << code.toStdString();
            if (code == u"ok") {
                // Where the name is accepted, the quotes and the OR in it must stay part of a
                // name; read as a condition, they would match every document.
                EXPECT_TRUE(ids(test.query).isEmpty());
            }
            continue;
        }
        EXPECT_EQ(ids(test.query), test.expected) << test.name;
    }
}

TEST_P(CloudInterface, FiltersMatchStoredValuesOfEveryForm)
{
    // Filtered values stored as text that needs the general reader (a control
    // character, a fraction), and a filtered name that also appears inside
    // another member's text and inside a nested map.
    const QString c = items;
    // JSON text has to escape the control character, so the stored form of this value differs from
    // its plain characters.
    const std::string odd = "caf\u00e9 \x01";
    put(c, QStringLiteral("g"), {{"kind", odd}, {"rank", 2.5}});
    // This document is a trap for a filter that searches the raw text: kind "x" appears inside the
    // note and in the nested map, but its own kind is "y".
    put(c, QStringLiteral("h"), {{"note", "\"kind\": \"x\", \\"}, {"kind", "y"}, {"nested", {{"kind", "x"}}}});
    // The tags hold a quote and a backslash, both escaped in JSON, so the wanted element has to be
    // compared by value and not by its stored form.
    put(c, QStringLiteral("i"), {{"tags", {"a\"b", "c\\"}}, {"rank", -7}, {"kind", "x"}});

    const struct {
        const char *name;
        CloudQuery query;
        QStringList expected;
    } cases[] = {
        {"escaped text", {.collection = c, .whereEqual = {{QStringLiteral("kind"), odd}}}, {"g"}},
        {"a fraction", {.collection = c, .whereEqual = {{QStringLiteral("rank"), 2.5}}}, {"g"}},
        {"a negative integer", {.collection = c, .whereEqual = {{QStringLiteral("rank"), -7}}}, {"i"}},
        {"only the top-level member", {.collection = c, .whereEqual = {{QStringLiteral("kind"), "x"}}}, {"i"}},
        {"in",
         {.collection = c, .filters = {{.field = "kind", .op = CloudFilter::Op::in, .value = {"y", odd}}}},
         {"g", "h"}},
        {"array contains quoted text",
         {.collection = c, .filters = {{.field = "tags", .op = CloudFilter::Op::arrayContains, .value = "a\"b"}}},
         {"i"}},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(ids(test.query), test.expected) << test.name;
    }
}

// A document found by a query must equal both what was written and what a get returns. The number
// 9007199254740993 is 2^53 + 1, which a double cannot hold; a path through floating point would
// return it as 9007199254740992.
TEST_P(CloudInterface, QueriedDocumentsReadAsWritten)
{
    // Values whose text needs care: escapes, characters beyond ASCII, nested
    // lists and maps, numbers of each kind, an id with a quote.
    const json written = {
        {"text", "tab\t \"quoted\" back\\slash caf\u00e9 \U0001F600 \x01"},
        {"nested", {{"list", {1, "two", nullptr, {{"deep", {true, false}}}}}, {"empty", json::object()}}},
        {"big", 9007199254740993LL},
        {"negative", -42},
        {"real", 0.1},
        {"rank", 1}};
    const QString odd = QStringLiteral("id \"odd\" é");
    put(items, odd, written);
    put(items, QStringLiteral("plain"), {{"rank", 2}});
    // Ordering by rank fixes the positions: the odd id has rank 1 and comes first, the plain one
    // has rank 2.
    const QList<CloudDocument> found =
        TestUtil::await(cloud->queryDocuments(CloudQuery{.collection = items, .orderBy = QStringLiteral("rank")}));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].id, odd);
    EXPECT_EQ(found[0].data, get(items, odd)) << "a query reads what a get reads";
    // The loop below looks only at fields that were written, so the size check is what catches an
    // extra one.
    EXPECT_EQ(found[0].data.size(), written.size());
    for (const auto &[key, value] : written.items()) {
        // Fields are looked up by name, so the order of the top-level members does not matter. A
        // missing one reads as null and fails, since no top-level value written here is null.
        EXPECT_EQ(found[0].data.value(key, json()), value) << key;
    }
    EXPECT_EQ(found[1].data, json({{"rank", 2}}));
}

TEST_P(CloudInterface, FieldValuesBecomeValuesWhenWritten)
{
    const QString c = items;
    put(c, QStringLiteral("a"), {{"n", 1}, {"f", 1.5}, {"list", {"x"}}, {"gone", true}});
    // One update applies each kind of field value: n goes from 1 to 3, f from 1.5 to 2.5, and
    // "fresh", which did not exist, counts from 0 to -1. The union adds only "y", because "x" is
    // already in the list.
    TestUtil::await(cloud->updateDocument(c, QStringLiteral("a"),
                                          {{"n", CloudFieldValue::increment(2)},
                                           {"f", CloudFieldValue::increment(1)},
                                           {"fresh", CloudFieldValue::increment(-1)},
                                           {"list", CloudFieldValue::arrayUnion({"x", "y"})},
                                           {"gone", CloudFieldValue::deleteField()},
                                           {"at", CloudFieldValue::serverTimestamp()}}));
    json doc = get(c, QStringLiteral("a"));
    EXPECT_EQ(doc["n"], 3);
    EXPECT_DOUBLE_EQ(doc["f"].get<double>(), 2.5);
    EXPECT_EQ(doc["fresh"], -1);
    EXPECT_EQ(doc["list"], json({"x", "y"}));
    EXPECT_FALSE(doc.contains("gone"));
    ASSERT_TRUE(CloudTimestamp::is(doc["at"])) << doc["at"].dump();
    // The minute of tolerance covers the time between the write and this check, so the test does
    // not hang on a slow run.
    EXPECT_NEAR(double(*CloudTimestamp::millis(doc["at"])), double(QDateTime::currentMSecsSinceEpoch()), 60000.0);

    // Removing "z", which is not in the list, is no error; only "x" goes, and "y" stays.
    TestUtil::await(
        cloud->updateDocument(c, QStringLiteral("a"), {{"list", CloudFieldValue::arrayRemove({"x", "z"})}}));
    EXPECT_EQ(get(c, QStringLiteral("a"))["list"], json({"y"}));
    TestUtil::await(cloud->incrementField(c, QStringLiteral("a"), QStringLiteral("n"), 10));
    EXPECT_EQ(get(c, QStringLiteral("a"))["n"], 13);
    // An update needs an existing document, unlike a set, which creates one.
    EXPECT_EQ(codeOf(cloud->updateDocument(c, QStringLiteral("missing"), {{"n", 1}})), u"not-found");

    TestUtil::await(cloud->setDocument(c, QStringLiteral("a"), {{"more", true}}, true));
    EXPECT_EQ(get(c, QStringLiteral("a"))["n"], 13) << "a merge keeps the other fields";
    // The caller gives no id here, so the returned one is the only way to reach the new document.
    const QString added = TestUtil::await(cloud->addDocument(c, {{"k", "v"}}));
    EXPECT_FALSE(added.isEmpty());
    EXPECT_EQ(get(c, added)["k"], "v");
    TestUtil::await(cloud->deleteDocument(c, added));
    EXPECT_TRUE(get(c, added).is_null());
}

TEST_P(CloudInterface, BatchWritesAllOrNothing)
{
    const QString c = items;
    put(c, QStringLiteral("keep"), {{"n", 1}});
    // The write that fails stands last, behind a set and a removal that would succeed alone, so
    // the checks show whether those two take effect when the batch fails.
    QList<CloudBatchWrite> failing{
        {.collection = c, .id = "new", .data = {{"n", 2}}},
        {.collection = c, .id = "keep", .kind = CloudBatchWrite::Kind::remove},
        {.collection = c, .id = "missing", .data = {{"n", 3}}, .kind = CloudBatchWrite::Kind::update},
    };
    EXPECT_EQ(codeOf(cloud->commitBatch(failing)), u"not-found");
    EXPECT_TRUE(get(c, QStringLiteral("new")).is_null());
    EXPECT_EQ(get(c, QStringLiteral("keep"))["n"], 1);

    // A refused write refuses the whole batch.
    QList<CloudBatchWrite> refused{
        {.collection = c, .id = "new", .data = {{"n", 2}}},
        {.collection = QStringLiteral("users/someone-else/items"), .id = "x", .data = {{"n", 1}}},
    };
    // The first write is in the caller's own area and allowed; the one into another account's area
    // must stop it too.
    EXPECT_EQ(codeOf(cloud->commitBatch(refused)), u"permission-denied");
    EXPECT_TRUE(get(c, QStringLiteral("new")).is_null());

    // Without the update of the missing document, the very same set and removal go through, so
    // that update alone had held them back.
    failing.removeLast();
    TestUtil::await(cloud->commitBatch(failing));
    EXPECT_EQ(get(c, QStringLiteral("new"))["n"], 2);
    EXPECT_TRUE(get(c, QStringLiteral("keep")).is_null());
}

// The body of a transaction that adds 1 to a counter while another writer gets in its way during
// the first `conflicts` runs. The run count is a reference, because it has to survive from one try
// to the next; the collection name is a copy, so that the coroutine keeps its own across each
// co_await.
QCoro::Task<void> bumpSharedCounter(CloudTransaction &tx, CloudBackend &other, QString collection, int &runs,
                                    int conflicts)
{
    ++runs;
    const std::optional<CloudDocument> doc = co_await tx.get(collection, QStringLiteral("counter"));
    // A counter that does not exist yet counts as 0.
    const qint64 n = doc ? doc->data.value("n", qint64(0)) : 0;
    // Another writer changes the document between the read and the commit.
    if (runs <= conflicts) {
        json changed = json::object();
        changed["n"] = n + 100;
        // This write goes around the transaction and takes effect at once, which makes the value
        // just read out of date.
        co_await other.setDocument(collection, QStringLiteral("counter"), changed, false);
    }
    json mine = json::object();
    mine["n"] = n + 1;
    // The set only becomes part of the transaction; it reaches the store if the commit succeeds,
    // and is dropped when a conflict forces another run.
    tx.set(collection, QStringLiteral("counter"), mine);
}

// With two conflicts, the runs read 0, 100 and 200, and the third commits 201. With a conflict in
// each run, the other writer adds 100 five times, 201 + 500 = 701, and the transaction gives up
// without its own + 1.
TEST_P(CloudInterface, TransactionsRetryOnConflictAndGiveUpAfterFive)
{
    int runs = 0;
    int conflicts = 2;
    CloudBackend *store = cloud.get();
    const QString c = items;
    // The store calls this body again for each try, so it must read afresh through the transaction
    // each time and keep nothing from an earlier run.
    CloudBackend::TransactionBody body = [&](CloudTransaction &tx) {
        return bumpSharedCounter(tx, *store, c, runs, conflicts);
    };
    TestUtil::await(cloud->runTransaction(body));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(get(c, QStringLiteral("counter"))["n"], 201) << "the third run saw 200";

    runs = 0;
    // More conflicts than there are tries, so no run can commit.
    conflicts = 100;
    EXPECT_EQ(codeOf(cloud->runTransaction(body)), u"aborted");
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(get(c, QStringLiteral("counter"))["n"], 701) << "only the other writer wrote";
}

// Queues a write and then fails, to show that a queued write does not outlive its body.
QCoro::Task<void> failingTransactionBody(CloudTransaction &tx, QString collection)
{
    json data = json::object();
    data["n"] = 1;
    tx.set(collection, QStringLiteral("x"), data);
    throw std::runtime_error("stop");
    // Never reached, but needed: without a co_return the function would be no coroutine, and the
    // exception would leave at the call instead of travelling in the task.
    co_return;
}

TEST_P(CloudInterface, AFailingTransactionWritesNothing)
{
    const QString c = items;
    CloudBackend::TransactionBody body = [c](CloudTransaction &tx) { return failingTransactionBody(tx, c); };
    // The body throws a plain runtime_error with no cloud code, which codeOf reports as "other".
    EXPECT_EQ(codeOf(cloud->runTransaction(body)), u"other");
    EXPECT_TRUE(get(c, QStringLiteral("x")).is_null());
}

TEST_P(CloudInterface, FilesUploadFromDiskPieceByPiece)
{
    // Larger than one piece of the host's uploads, and not a multiple of it.
    QByteArray bytes(qsizetype(RemoteCloudBackend::kUploadPieceBytes) + 3, Qt::Uninitialized);
    // The pattern changes within each 512-byte block and from one block to the next: byte 0 is 0,
    // while byte 512 is 0 ^ 1 = 1. Bytes lost or shifted on the way would therefore show in the
    // comparison.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 131) ^ (i >> 9));
    }
    const QString local = dir.filePath(QStringLiteral("upload.bin"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Closing writes out what is still buffered, so the upload reads the complete file.
    file.close();
    const QString path = QStringLiteral("backups/") + uid + QStringLiteral("/big.enc.gz");
    QList<std::pair<qint64, qint64>> progress;
    CloudBackend::UploadProgress onProgress = [&progress](qint64 sent, qint64 total) {
        progress.append({sent, total});
    };
    TestUtil::await(cloud->uploadFile(path, local, QStringLiteral("application/octet-stream"), onProgress));
    EXPECT_EQ(TestUtil::await(cloud->downloadBytes(path, bytes.size())), bytes);
    ASSERT_FALSE(progress.isEmpty());
    // The last report has to say that everything was sent, so a progress display ends at its full
    // length.
    EXPECT_EQ(progress.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    for (qsizetype i = 1; i < progress.size(); ++i) {
        // Strictly rising values rule out a report that is repeated or goes back.
        EXPECT_LT(progress[i - 1].first, progress[i].first);
    }
    if (remote()) {
        // The file is one full piece and three bytes more, which makes two pieces.
        EXPECT_EQ(progress.size(), 2) << "one report per piece";
    }

    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    QFile emptyFile(empty);
    ASSERT_TRUE(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    const QString emptyPath = QStringLiteral("backups/") + uid + QStringLiteral("/empty.enc.gz");
    // An empty file has no bytes to send, yet it must still be created; otherwise the download
    // that follows would not find it.
    TestUtil::await(cloud->uploadFile(emptyPath, empty, QStringLiteral("application/octet-stream"), {}));
    EXPECT_EQ(TestUtil::await(cloud->downloadBytes(emptyPath, 10)), QByteArray());

    // A local file that cannot be read is the caller's mistake and is reported as such, not as a
    // missing object in the store.
    EXPECT_EQ(codeOf(cloud->uploadFile(path, dir.filePath(QStringLiteral("missing.bin")),
                                       QStringLiteral("application/octet-stream"), {})),
              u"invalid-argument");
    // Another account's area stays closed to uploads from disk too.
    EXPECT_EQ(codeOf(cloud->uploadFile(QStringLiteral("backups/someone-else/x.enc.gz"), local,
                                       QStringLiteral("application/octet-stream"), {})),
              u"unauthorized");
}

// A second guest of the same store tries to read, query, overwrite and delete the first one's
// document.
TEST_P(CloudInterface, AnotherAccountsAreaIsClosed)
{
    put(items, QStringLiteral("mine"), {{"secret", "tea"}});
    std::unique_ptr<CloudBackend> other = makeClient();
    const QString otherUid = other->signInAnonymously();
    ASSERT_NE(otherUid, uid);
    EXPECT_EQ(codeOf(other->getDocument(items, QStringLiteral("mine"))), u"permission-denied");
    EXPECT_EQ(codeOf(other->queryDocuments(CloudQuery{.collection = items})), u"permission-denied");
    EXPECT_EQ(codeOf(other->setDocument(items, QStringLiteral("mine"), {{"secret", "coffee"}}, false)),
              u"permission-denied");
    EXPECT_EQ(codeOf(other->deleteDocument(items, QStringLiteral("mine"))), u"permission-denied");
    // Reading through the owner shows that neither the overwrite nor the delete had any effect
    // behind the refusal.
    EXPECT_EQ(get(items, QStringLiteral("mine"))["secret"], "tea");
    // A collection name the rules do not provide for is refused too; being signed in is not
    // enough.
    EXPECT_EQ(codeOf(other->setDocument(QStringLiteral("unknown_collection"), QStringLiteral("x"), {{"a", 1}}, false)),
              u"permission-denied");
}

TEST_P(CloudInterface, EmailAccountsSignInAndReauthenticate)
{
    // The guest becomes the account and keeps its id and data.
    put(items, QStringLiteral("note"), {{"n", 1}});
    // The address is given in mixed case here and in other spellings below, which must all lead to
    // the same account.
    TestUtil::await(cloud->createAccountWithEmail(QStringLiteral("Ada@Example.org"), QStringLiteral("secret1")));
    EXPECT_EQ(cloud->currentUserId(), uid);
    ASSERT_TRUE(cloud->currentUser());
    EXPECT_FALSE(cloud->currentUser()->isAnonymous);
    EXPECT_EQ(cloud->currentUser()->providers, QStringList{QStringLiteral("password")});

    std::unique_ptr<CloudBackend> second = makeClient();
    second->signInAnonymously();
    // The password differs from Ada's, so it is the address alone, compared without regard to
    // case, that is already taken.
    EXPECT_EQ(codeOf(second->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("other12"))),
              u"email-already-in-use");
    // The successful sign-in stands last because it moves the second client to Ada's account. Its
    // address has a leading space and capitals, and still has to match.
    const struct {
        const char *email;
        const char *password;
        const char *code;
    } signIns[] = {{"nobody@example.org", "secret1", "user-not-found"},
                   {"ada@example.org", "wrong!!", "wrong-password"},
                   {" ADA@example.org", "secret1", "ok"}};
    for (const auto &c : signIns) {
        EXPECT_EQ(codeOf(second->signInWithEmail(QString::fromUtf8(c.email), QString::fromUtf8(c.password))),
                  QString::fromUtf8(c.code))
            << c.email;
    }
    EXPECT_EQ(second->currentUserId(), uid);
    EXPECT_EQ(get(items, QStringLiteral("note"))["n"], 1);

    // Reauthentication concerns the account already signed in: a wrong password fails as such,
    // while another address is a mismatch even with a password that is right for Ada.
    EXPECT_EQ(codeOf(cloud->reauthenticateWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1"))),
              u"ok");
    EXPECT_EQ(codeOf(cloud->reauthenticateWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("nope!!"))),
              u"wrong-password");
    EXPECT_EQ(codeOf(cloud->reauthenticateWithEmail(QStringLiteral("eve@example.org"), QStringLiteral("secret1"))),
              u"user-mismatch");

    TestUtil::await(cloud->signOutToGuest());
    // Signing out does not leave the client without a user: a new guest is there at once, with an
    // id of its own. The check has to stop the test here, because the next line dereferences the
    // id.
    ASSERT_TRUE(cloud->currentUserId());
    EXPECT_NE(*cloud->currentUserId(), uid);
    EXPECT_TRUE(CloudUser::isGuest(cloud->currentUser()));
}

TEST(CloudHostConfig, TheAppLoadsTheHostsAdminListsAndTheHostOnlyThem)
{
    CloudHostFixture host(json{{"admins", {"a1", "a2"}},
                               {"moderators", {"m1"}},
                               {"changelogPublishers", {"p1"}},
                               {"database", "host=/secret"}});
    // What the app knows comes from the host, not from this process.
    AppAdminConfig::setAdminAccountIds({});
    AppAdminConfig::setModeratorAccountIds({});
    AppAdminConfig::setChangelogPublisherIds({});
    // Making the client is enough to load the lists, which is why they can be checked right after
    // it.
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    EXPECT_EQ(AppAdminConfig::adminAccountIds(), (QStringList{"a1", "a2"}));
    EXPECT_EQ(AppAdminConfig::moderatorAccountIds(), QStringList{"m1"});
    EXPECT_EQ(AppAdminConfig::changelogPublisherIds(), QStringList{"p1"});
    // The lists belong to the whole process, so they are emptied again; otherwise later tests
    // would run with these accounts as admins.
    AppAdminConfig::setAdminAccountIds({});
    AppAdminConfig::setModeratorAccountIds({});
    AppAdminConfig::setChangelogPublisherIds({});
}

TEST(CloudHostConfig, OnlyHttpsWithAVerifiedCertificateReachesTheHost)
{
    CloudHostFixture host;
    // The address is right and only the scheme is wrong. The refusal comes from initializeApp
    // itself, before any sign-in is tried.
    RemoteCloudBackend plain(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(host.host->port())));
    EXPECT_THROW(plain.initializeApp(), CloudError);
    // Without the test's authority the host's certificate is not trusted.
    RemoteCloudBackend untrusting(host.url());
    // Here initializeApp does not throw; the certificate is refused when the sign-in connects, and
    // that shows as a network failure.
    untrusting.initializeApp();
    EXPECT_EQ(codeOf(untrusting.signInAnonymouslyAsync()), u"network-request-failed");
    // The failed sign-in must not leave the client looking signed in.
    EXPECT_FALSE(untrusting.currentUserId().has_value());
}

// The word "host" must match the one remote() compares with, since any other value selects the
// embedded store. The same words end the test names, where GoogleTest allows only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, CloudInterface, ::testing::Values("embedded", "host"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
