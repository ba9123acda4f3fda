// The cloud store's interface on the embedded back-end: paths, queries,
// field values, batches, transactions, live queries, file storage and
// reauthentication.
#include "cloud/CloudTestSupport.h"
#include "services/account/FirebaseAuthSession.h"
#include "services/backup/CloudBackupService.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudTransaction.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/storage/SqliteDatabase.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

class CloudStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud.initializeApp();
        uid = cloud.signInAnonymously();
    }

    void put(const QString &collection, const QString &id, json data)
    {
        TestUtil::await(cloud.setDocument(collection, id, std::move(data), false));
    }
    json get(const QString &collection, const QString &id)
    {
        const auto doc = TestUtil::await(cloud.getDocument(collection, id));
        return doc ? doc->data : json();
    }
    QStringList ids(CloudQuery query)
    {
        QStringList out;
        for (const CloudDocument &doc : TestUtil::await(cloud.queryDocuments(std::move(query)))) {
            out << doc.id;
        }
        return out;
    }

    QTemporaryDir dir;
    LocalCloudBackend cloud{dir.path()};
    QString uid;
};

TEST_F(CloudStore, SubCollectionsAreTheirOwnCollections)
{
    const QString backups = QStringLiteral("users/") + uid + QStringLiteral("/backups");
    put(backups, QStringLiteral("1"), {{"n", 1}});
    put(QStringLiteral("users/other/backups"), QStringLiteral("1"), {{"n", 2}});
    EXPECT_EQ(get(backups, QStringLiteral("1"))["n"], 1);
    EXPECT_EQ(ids(CloudQuery{.collection = backups}), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(ids(CloudQuery{.collection = QStringLiteral("users")}).isEmpty());
}

TEST_F(CloudStore, MalformedPathsAreRefused)
{
    const struct {
        const char *collection;
        const char *id;
    } cases[] = {{"users/a", "x"}, {"", "x"}, {"a//b", "x"}, {"themes", ""}, {"themes", "a/b"}};
    for (const auto &c : cases) {
        EXPECT_EQ(
            codeOf(cloud.setDocument(QString::fromUtf8(c.collection), QString::fromUtf8(c.id), {{"a", 1}}, false)),
            u"invalid-argument")
            << c.collection << " " << c.id;
    }
}

TEST_F(CloudStore, QueriesFilterOrderAndPage)
{
    const QString c = QStringLiteral("items");
    put(c, QStringLiteral("a"), {{"kind", "x"}, {"rank", 3}, {"tags", {"red", "blue"}}});
    put(c, QStringLiteral("b"), {{"kind", "y"}, {"rank", 1}, {"tags", {"blue"}}});
    put(c, QStringLiteral("c"), {{"kind", "z"}, {"rank", 2}, {"tags", json::array()}});
    put(c, QStringLiteral("d"), {{"kind", "x"}, {"tags", {"red"}}});
    put(c, QStringLiteral("e"), {{"kind", 1}, {"rank", 5}});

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
        {"array contains",
         {.collection = c, .filters = {{.field = "tags", .op = CloudFilter::Op::arrayContains, .value = "red"}}},
         {"a", "d"}},
        {"order skips documents without the field",
         {.collection = c, .orderBy = QStringLiteral("rank")},
         {"b", "c", "a", "e"}},
        {"descending with limit",
         {.collection = c, .orderBy = QStringLiteral("rank"), .descending = true, .limit = 2},
         {"e", "a"}},
        {"start after",
         {.collection = c,
          .orderBy = QStringLiteral("rank"),
          .limit = 2,
          .startAfter = CloudDocument{.id = "c", .data = {{"rank", 2}}}},
         {"a", "e"}},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(ids(test.query), test.expected) << test.name;
    }
}

TEST_F(CloudStore, FieldValuesBecomeValuesWhenWritten)
{
    const QString c = QStringLiteral("items");
    put(c, QStringLiteral("a"), {{"n", 1}, {"f", 1.5}, {"list", {"x"}}, {"gone", true}});
    TestUtil::await(cloud.updateDocument(c, QStringLiteral("a"),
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
    EXPECT_NEAR(double(*CloudTimestamp::millis(doc["at"])), double(QDateTime::currentMSecsSinceEpoch()), 60000.0);

    TestUtil::await(cloud.updateDocument(c, QStringLiteral("a"), {{"list", CloudFieldValue::arrayRemove({"x", "z"})}}));
    EXPECT_EQ(get(c, QStringLiteral("a"))["list"], json({"y"}));
    EXPECT_EQ(codeOf(cloud.updateDocument(c, QStringLiteral("missing"), {{"n", 1}})), u"not-found");
}

TEST_F(CloudStore, BatchWritesAllOrNothing)
{
    const QString c = QStringLiteral("items");
    put(c, QStringLiteral("keep"), {{"n", 1}});
    QList<CloudBatchWrite> failing{
        {.collection = c, .id = "new", .data = {{"n", 2}}},
        {.collection = c, .id = "keep", .kind = CloudBatchWrite::Kind::remove},
        {.collection = c, .id = "missing", .data = {{"n", 3}}, .kind = CloudBatchWrite::Kind::update},
    };
    EXPECT_EQ(codeOf(cloud.commitBatch(failing)), u"not-found");
    EXPECT_TRUE(get(c, QStringLiteral("new")).is_null());
    EXPECT_EQ(get(c, QStringLiteral("keep"))["n"], 1);

    failing.removeLast();
    TestUtil::await(cloud.commitBatch(failing));
    EXPECT_EQ(get(c, QStringLiteral("new"))["n"], 2);
    EXPECT_TRUE(get(c, QStringLiteral("keep")).is_null());
}

QCoro::Task<void> bumpCounter(CloudTransaction &tx, LocalCloudBackend &cloud, int &runs, int conflicts)
{
    ++runs;
    const std::optional<CloudDocument> doc = co_await tx.get(QStringLiteral("items"), QStringLiteral("counter"));
    const qint64 n = doc ? doc->data.value("n", qint64(0)) : 0;
    // Another writer changes the document between the read and the commit.
    if (runs <= conflicts) {
        json other = json::object();
        other["n"] = n + 100;
        co_await cloud.setDocument(QStringLiteral("items"), QStringLiteral("counter"), other, false);
    }
    json mine = json::object();
    mine["n"] = n + 1;
    tx.set(QStringLiteral("items"), QStringLiteral("counter"), mine);
}

TEST_F(CloudStore, TransactionsRetryOnConflictAndGiveUpAfterFive)
{
    int runs = 0;
    int conflicts = 2;
    CloudBackend::TransactionBody body = [&](CloudTransaction &tx) { return bumpCounter(tx, cloud, runs, conflicts); };
    TestUtil::await(cloud.runTransaction(body));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(get(QStringLiteral("items"), QStringLiteral("counter"))["n"], 201) << "the third run saw 200";

    runs = 0;
    conflicts = 100;
    EXPECT_EQ(codeOf(cloud.runTransaction(body)), u"aborted");
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(get(QStringLiteral("items"), QStringLiteral("counter"))["n"], 701) << "only the other writer wrote";
}

QCoro::Task<void> failingBody(CloudTransaction &tx)
{
    json data = json::object();
    data["n"] = 1;
    tx.set(QStringLiteral("items"), QStringLiteral("x"), data);
    throw std::runtime_error("stop");
    co_return;
}

TEST_F(CloudStore, AFailingTransactionWritesNothing)
{
    CloudBackend::TransactionBody body = failingBody;
    EXPECT_EQ(codeOf(cloud.runTransaction(body)), u"other");
    EXPECT_TRUE(get(QStringLiteral("items"), QStringLiteral("x")).is_null());
}

TEST_F(CloudStore, LiveQueriesDeliverTheWholeResultAfterEachChange)
{
    put(QStringLiteral("items"), QStringLiteral("a"), {{"rank", 1}});
    std::unique_ptr<CloudLiveQuery> live(cloud.watchQuery(
        CloudQuery{.collection = QStringLiteral("items"), .orderBy = QStringLiteral("rank")}, nullptr));
    QList<QStringList> results;
    QObject::connect(live.get(), &CloudLiveQuery::changed, [&](const QList<CloudDocument> &docs) {
        QStringList out;
        for (const CloudDocument &doc : docs) {
            out << doc.id;
        }
        results.append(out);
    });
    QSignalSpy spy(live.get(), &CloudLiveQuery::changed);
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(results, QList<QStringList>{{"a"}});

    put(QStringLiteral("items"), QStringLiteral("b"), {{"rank", 0}});
    put(QStringLiteral("items"), QStringLiteral("c"), {{"rank", 2}});
    const auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    };
    settle();
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results.last(), (QStringList{"b", "a", "c"}));
    EXPECT_LE(results.size(), 3) << "at most one result per change";

    // A change of another collection gives none.
    const qsizetype before = results.size();
    put(QStringLiteral("other"), QStringLiteral("z"), {{"rank", 0}});
    settle();
    EXPECT_EQ(results.size(), before);

    TestUtil::await(cloud.deleteDocument(QStringLiteral("items"), QStringLiteral("a")));
    settle();
    EXPECT_EQ(results.last(), (QStringList{"b", "c"}));
}

TEST_F(CloudStore, FilesAreStoredUnderTheHashOfTheirPath)
{
    const QString path = QStringLiteral("backups/") + uid + QStringLiteral("/../../escape.enc.gz");
    const QByteArray bytes(3 * 1024 * 1024 + 5, 'x');
    QList<std::pair<qint64, qint64>> progress;
    TestUtil::await(
        cloud.uploadBytes(path, bytes, QStringLiteral("application/octet-stream"), [&](qint64 sent, qint64 total) {
            progress.append({sent, total});
        }));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    for (int i = 1; i < progress.size(); ++i) {
        EXPECT_GT(progress[i].first, progress[i - 1].first);
    }

    const QString hashed =
        QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QFileInfo stored(dir.path() + QStringLiteral("/files/") + hashed);
    ASSERT_TRUE(stored.exists());
    EXPECT_EQ(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/escape.enc.gz")));
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/files")).entryList(QDir::Files), QStringList{hashed});

    EXPECT_EQ(TestUtil::await(cloud.downloadBytes(path, bytes.size())), bytes);
    EXPECT_EQ(codeOf(cloud.downloadBytes(path, bytes.size() - 1)), u"download-size-exceeded");
    EXPECT_TRUE(TestUtil::await(cloud.downloadUrl(path)).startsWith(QStringLiteral("file://")));
    TestUtil::await(cloud.deleteFile(path));
    EXPECT_FALSE(QFileInfo::exists(stored.filePath()));
    EXPECT_EQ(codeOf(cloud.downloadBytes(path, 10)), u"object-not-found");
    EXPECT_EQ(codeOf(cloud.deleteFile(path)), u"object-not-found");
}

TEST(CloudStoreFile, AnOlderDocumentFileGainsVersions)
{
    QTemporaryDir dir;
    {
        SqliteDatabase old(dir.path() + QStringLiteral("/documents.db"));
        old.exec("CREATE TABLE documents (collection TEXT NOT NULL, id TEXT NOT NULL, data TEXT NOT NULL, "
                 "PRIMARY KEY (collection, id));"
                 "INSERT INTO documents VALUES ('items', 'a', '{\"n\":1}')");
    }
    LocalCloudBackend cloud(dir.path());
    cloud.initializeApp();
    TestUtil::await(cloud.incrementField(QStringLiteral("items"), QStringLiteral("a"), QStringLiteral("n"), 1));
    EXPECT_EQ(TestUtil::await(cloud.getDocument(QStringLiteral("items"), QStringLiteral("a")))->data["n"], 2);
}

TEST(CloudAccounts, ReauthenticationConfirmsTheSignedInAccount)
{
    QTemporaryDir dir;
    LocalCloudBackend cloud(dir.path());
    cloud.initializeApp();
    cloud.signInAnonymously();
    EXPECT_EQ(codeOf(cloud.reauthenticateWithEmail(QStringLiteral("a@b.c"), QStringLiteral("secret1"))),
              u"no-current-user");
    TestUtil::await(cloud.createAccountWithEmail(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
    const QString uid = *cloud.currentUserId();

    const struct {
        const char *email;
        const char *password;
        const char *code;
    } cases[] = {
        {"A@b.c ", "secret1", "ok"}, {"a@b.c", "secret2", "wrong-password"}, {"x@b.c", "secret1", "user-mismatch"}};
    for (const auto &c : cases) {
        EXPECT_EQ(codeOf(cloud.reauthenticateWithEmail(QString::fromUtf8(c.email), QString::fromUtf8(c.password))),
                  QString::fromUtf8(c.code))
            << c.email << " " << c.password;
        EXPECT_EQ(cloud.currentUserId(), uid);
    }

    // The account layer reauthenticates a signed-in account instead of signing in again.
    CloudBackupService account(cloud);
    EXPECT_TRUE(TestUtil::await(account.signInWithEmail(QStringLiteral("a@b.c"), QStringLiteral("secret1"))));
    EXPECT_FALSE(TestUtil::await(account.signInWithEmail(QStringLiteral("a@b.c"), QStringLiteral("nope!!"))));
    EXPECT_EQ(account.lastErrorCode(), u"wrong-password");
    EXPECT_EQ(cloud.currentUserId(), uid);
}

// A back-end whose file actions the test refuses with a code, counting token fetches.
class TokenRefusingCloud : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    QCoro::Task<std::optional<QString>> fetchIdToken(bool forceRefresh) override
    {
        fetches.append(forceRefresh);
        if (failFetches) throw CloudError(QStringLiteral("network-request-failed"), QStringLiteral("offline"));
        co_return QStringLiteral("token");
    }
    QList<bool> fetches;
    bool failFetches = false;
};

QCoro::Task<void> refusingAction(QStringList &codes, int &calls)
{
    const QString code = calls < codes.size() ? codes[calls] : QString();
    ++calls;
    if (!code.isEmpty()) throw CloudError(code, QStringLiteral("refused"));
    co_return;
}

TEST(CloudAuthSession, WithFreshTokenRetriesOnceAfterARefusedToken)
{
    const struct {
        QStringList codes;
        const char *outcome;
        int calls;
    } cases[] = {
        {{}, "ok", 1},
        {{"unauthorized"}, "ok", 2},
        {{"unauthenticated"}, "ok", 2},
        {{"unauthorized", "unauthorized"}, "unauthorized", 2},
        {{"permission-denied"}, "permission-denied", 1},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        TokenRefusingCloud cloud(dir.path());
        cloud.initializeApp();
        QStringList codes = c.codes;
        int calls = 0;
        std::function<QCoro::Task<void>()> action = [&] { return refusingAction(codes, calls); };
        EXPECT_EQ(codeOf(FirebaseAuthSession::withFreshToken(cloud, action)), QString::fromUtf8(c.outcome))
            << c.codes.join(',').toStdString();
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(cloud.currentUserId().has_value()) << "signed in anonymously first";
        if (c.calls == 2) EXPECT_TRUE(cloud.fetches.contains(true)) << "a forced refresh came before the retry";
    }
}

TEST(CloudAuthSession, AFailedTokenFetchIsTriedOnceMoreForced)
{
    QTemporaryDir dir;
    TokenRefusingCloud cloud(dir.path());
    cloud.initializeApp();
    cloud.failFetches = true;
    const std::optional<CloudUser> user = TestUtil::await(FirebaseAuthSession::ensureUser(cloud));
    ASSERT_TRUE(user.has_value()) << "a failed fetch is only logged";
    EXPECT_EQ(cloud.fetches, (QList<bool>{false, true}));
}

TEST(CloudAuthSession, NoAccountMeansNotSignedIn)
{
    QTemporaryDir dir;
    LocalCloudBackend cloud(dir.path()); // never initialised: sign-in fails
    int calls = 0;
    QStringList codes;
    std::function<QCoro::Task<void>()> action = [&] { return refusingAction(codes, calls); };
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(FirebaseAuthSession::withFreshToken(cloud, action))),
              u"You must be signed in.");
    EXPECT_EQ(calls, 0);
}

} // namespace
