// The embedded back-end's own parts: sub-collections, live queries, file
// storage, an older store file and reauthentication. The interface both
// back-ends share runs in CloudInterfaceTest.
#include "cloud/CloudTestSupport.h"
#include "services/account/FirebaseAuthSession.h"
#include "services/backup/CloudBackupService.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudTransaction.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/logging/ErrorReportService.h"
#include "services/storage/SqliteDatabase.h"
#include "support/TestUtil.h"
#include "utils/FirebaseFirestoreError.h"
#include "utils/FirebaseStorageError.h"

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

// Each test gets a new temporary directory with a back-end rooted in it, initialised and signed in
// as a guest, so no document or file carries over between tests. The helpers wait for every task
// to finish, which lets the test bodies read as plain steps in order.
class CloudStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so nothing runs on a
        // directory that could not be created.
        ASSERT_TRUE(dir.isValid());
        cloud.initializeApp();
        uid = cloud.signInAnonymously();
    }

    void put(const QString &collection, const QString &id, json data)
    {
        TestUtil::await(cloud.setDocument(collection, id, std::move(data), false));
    }
    // A missing document gives a null json instead of a failure. Indexing that null with a field
    // name yields null again, so a test comparing the field fails its expectation and does not
    // crash.
    json get(const QString &collection, const QString &id)
    {
        const auto doc = TestUtil::await(cloud.getDocument(collection, id));
        return doc ? doc->data : json();
    }
    // The ids keep the order in which the query returned them, so a caller can check sorting as
    // well as membership.
    QStringList ids(CloudQuery query)
    {
        QStringList out;
        for (const CloudDocument &doc : TestUtil::await(cloud.queryDocuments(std::move(query)))) {
            out << doc.id;
        }
        return out;
    }

    // Must stay above the back-end: members are built in declaration order and the back-end takes
    // this path. They are destroyed in reverse, so the store is gone before its directory is
    // removed.
    QTemporaryDir dir;
    LocalCloudBackend cloud{dir.path()};
    QString uid;
};

// Both documents have the id 1 and their paths differ only in the user part. Reading n as 1 shows
// that the second write did not replace the first, and the empty result for "users" shows that a
// query matches a collection's entire path, not a prefix of it.
TEST_F(CloudStore, SubCollectionsAreTheirOwnCollections)
{
    const QString backups = QStringLiteral("users/") + uid + QStringLiteral("/backups");
    put(backups, QStringLiteral("1"), {{"n", 1}});
    put(QStringLiteral("users/other/backups"), QStringLiteral("1"), {{"n", 2}});
    EXPECT_EQ(get(backups, QStringLiteral("1"))["n"], 1);
    EXPECT_EQ(ids(CloudQuery{.collection = backups}), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(ids(CloudQuery{.collection = QStringLiteral("users")}).isEmpty());
}

TEST_F(CloudStore, LiveQueriesDeliverTheWholeResultAfterEachChange)
{
    put(QStringLiteral("items"), QStringLiteral("a"), {{"rank", 1}});
    std::unique_ptr<CloudLiveQuery> live(cloud.watchQuery(
        CloudQuery{.collection = QStringLiteral("items"), .orderBy = QStringLiteral("rank")}, nullptr));
    // One entry per delivery, each with the full list of ids: the size counts the deliveries and
    // the last entry is the current result.
    QList<QStringList> results;
    QObject::connect(live.get(), &CloudLiveQuery::changed, [&](const QList<CloudDocument> &docs) {
        QStringList out;
        for (const CloudDocument &doc : docs) {
            out << doc.id;
        }
        results.append(out);
    });
    // The spy sees only signals sent after it is built, and the wait needs one to arrive through
    // the event loop. The first result therefore has to come after watchQuery has returned, which
    // is also what lets the handler above be connected in time.
    QSignalSpy spy(live.get(), &CloudLiveQuery::changed);
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(results, QList<QStringList>{{"a"}});

    // The later document gets the lower rank, so the expected order b, a, c can come neither from
    // the order of writing nor from the ids.
    put(QStringLiteral("items"), QStringLiteral("b"), {{"rank", 0}});
    put(QStringLiteral("items"), QStringLiteral("c"), {{"rank", 2}});
    // Runs the event loop a fixed number of rounds, as handling one event may queue another.
    // Waiting for a signal would not do here, because one step below expects that no signal comes.
    const auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    };
    settle();
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results.last(), (QStringList{"b", "a", "c"}));
    // The first result plus one for each of the two writes makes three. Fewer is allowed, since
    // two quick changes may be delivered as one result.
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

// The path holds "/../../", which taken literally would climb back out of the user's folder. The
// test expects a single stored file whose name is the digest, and nothing at the place the literal
// path would lead to.
TEST_F(CloudStore, FilesAreStoredUnderTheHashOfTheirPath)
{
    const QString path = QStringLiteral("backups/") + uid + QStringLiteral("/../../escape.enc.gz");
    // 3 MiB and 5 bytes, 3145733 in all. The size is odd, so an upload cut into pieces of an even
    // size has to handle a shorter last piece.
    const QByteArray bytes(3 * 1024 * 1024 + 5, 'x');
    QList<std::pair<qint64, qint64>> progress;
    TestUtil::await(
        cloud.uploadBytes(path, bytes, QStringLiteral("application/octet-stream"), [&](qint64 sent, qint64 total) {
            progress.append({sent, total});
        }));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    // Progress must rise strictly: reporting the same amount twice fails here. With a single
    // report the loop has nothing to compare, and the check of the last entry stands alone.
    for (int i = 1; i < progress.size(); ++i) {
        EXPECT_GT(progress[i].first, progress[i - 1].first);
    }

    // The digest is taken over the UTF-8 bytes of the path exactly as given, dots included.
    // Tidying the path before hashing would give another name, and the stored file would not be
    // found.
    const QString hashed =
        QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QFileInfo stored(dir.path() + QStringLiteral("/files/") + hashed);
    ASSERT_TRUE(stored.exists());
    // The mask keeps just the read bits of group and others, so the comparison with an empty set
    // passes when neither is set, whatever the owner may do.
    EXPECT_EQ(stored.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/escape.enc.gz")));
    // The list must equal this one name, so a partial or temporary file left visible beside it
    // after the upload would fail the test.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/files")).entryList(QDir::Files), QStringList{hashed});

    // The size limit is inclusive: a limit equal to the file's size returns all the bytes, and one
    // byte less gives an error code, not a shortened file.
    EXPECT_EQ(TestUtil::await(cloud.downloadBytes(path, bytes.size())), bytes);
    EXPECT_EQ(codeOf(cloud.downloadBytes(path, bytes.size() - 1)), u"download-size-exceeded");
    EXPECT_TRUE(TestUtil::await(cloud.downloadUrl(path)).startsWith(QStringLiteral("file://")));
    TestUtil::await(cloud.deleteFile(path));
    EXPECT_FALSE(QFileInfo::exists(stored.filePath()));
    EXPECT_EQ(codeOf(cloud.downloadBytes(path, 10)), u"object-not-found");
    // Deleting a file twice is reported, not passed over as success.
    EXPECT_EQ(codeOf(cloud.deleteFile(path)), u"object-not-found");
}

// Builds a documents table with just collection, id and data, then lets the back-end open it. The
// increment has to read the stored 1 and write 2, so the result shows that the old row was kept
// and can still be changed.
TEST(CloudStoreFile, AnOlderDocumentFileGainsVersions)
{
    QTemporaryDir dir;
    {
        // The inner scope closes this connection before the back-end opens the same file. The file
        // name has to be the one the back-end uses inside its directory, or the row would not be
        // found.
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
    // A guest is signed in at this point, yet has no account to confirm, so the answer is
    // no-current-user.
    EXPECT_EQ(codeOf(cloud.reauthenticateWithEmail(QStringLiteral("a@b.c"), QStringLiteral("secret1"))),
              u"no-current-user");
    TestUtil::await(cloud.createAccountWithEmail(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
    // Read after the account is made, so the checks below hold whether or not the guest's id was
    // kept.
    const QString uid = *cloud.currentUserId();

    // The first row shows that letter case and a trailing space in the e-mail do not matter. The
    // last row has the right password with another address and gives user-mismatch, so the address
    // is checked against the signed-in account. The user id is compared after each row, as a
    // refused attempt must not sign the account out.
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
    // The service turns the back-end's failure into false and keeps the code in lastErrorCode, so
    // callers of this method need not catch anything for a wrong password.
    EXPECT_FALSE(TestUtil::await(account.signInWithEmail(QStringLiteral("a@b.c"), QStringLiteral("nope!!"))));
    EXPECT_EQ(account.lastErrorCode(), u"wrong-password");
    EXPECT_EQ(cloud.currentUserId(), uid);
}

// Who counts as signed in: an account, or a guest with a linked Apple, Google
// or e-mail sign-in; other linked kinds do not count.
TEST(CloudAccount, ARealSignInIsAnAccountOrAGuestWithARealMethodLinked)
{
    struct Case {
        const char *name;
        std::optional<CloudUser> user;
        bool signedIn;
    };
    const auto user = [](bool anonymous, QStringList providers) {
        return std::optional<CloudUser>(
            CloudUser{.uid = QStringLiteral("u1"), .isAnonymous = anonymous, .providers = std::move(providers)});
    };
    // One counting provider is enough wherever it stands in the list: phone followed by apple.com
    // counts, phone alone does not. For a user who is not anonymous the provider makes no
    // difference, as the github.com row shows.
    const Case cases[] = {
        {"nobody", std::nullopt, false},
        {"a guest", user(true, {}), false},
        {"a guest with e-mail linked", user(true, {QStringLiteral("password")}), true},
        {"a guest with Apple linked", user(true, {QStringLiteral("phone"), QStringLiteral("apple.com")}), true},
        {"a guest with another kind only", user(true, {QStringLiteral("phone")}), false},
        {"an account", user(false, {QStringLiteral("google.com")}), true},
        {"an account of another kind", user(false, {QStringLiteral("github.com")}), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CloudBackupService::isSignedInUser(c.user), c.signedIn) << c.name;
}

// Passing failures of the cloud's documents, sign-in and files are the app's
// to explain: the error reporter only logs them.
TEST(CloudAccount, PassingCloudFailuresAreIgnoredByTheErrorReporter)
{
    struct Case {
        const char *text;
        bool documents;
        bool files;
    };
    // A code alone is not enough: the row with three bare codes and no service name matches
    // neither kind. Nor is the service name alone, since permission-denied and canceled are left
    // to be reported. Sign-in failures are recognised by the documents matcher.
    const Case cases[] = {
        {"[cloud_firestore/unavailable] The service is currently unavailable.", true, false},
        {"FirebaseFirestore: deadline-exceeded", true, false},
        {"[firebase_auth/network-request-failed] A network error", true, false},
        {"[firebase_auth/too-many-requests] Try later", true, false},
        {"[cloud_firestore/permission-denied] Missing or insufficient permissions.", false, false},
        {"[firebase_storage/object-not-found] No object exists", false, true},
        {"Firebase Storage: the network connection was lost", false, true},
        {"[firebase_storage/canceled] User canceled", false, false},
        {"unavailable: deadline-exceeded object-not-found", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(FirebaseFirestoreError::matches(text), c.documents) << c.text;
        EXPECT_EQ(FirebaseStorageError::matches(text), c.files) << c.text;
        // The reporter must ignore exactly what one of the two matchers accepts, so widening
        // either matcher also silences more reports.
        EXPECT_EQ(ErrorReportService::isIgnorable(text), c.documents || c.files) << c.text;
    }
}

// A back-end whose file actions the test refuses with a code, counting token fetches.
class TokenRefusingCloud : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    QCoro::Task<std::optional<QString>> fetchIdToken(bool forceRefresh) override
    {
        // Recorded before the possible throw, so failed fetches are counted too.
        fetches.append(forceRefresh);
        if (failFetches) throw CloudError(QStringLiteral("network-request-failed"), QStringLiteral("offline"));
        co_return QStringLiteral("token");
    }
    // The forceRefresh argument of each fetch, in the order of the calls.
    QList<bool> fetches;
    bool failFetches = false;
};

// Call number n fails with the n-th code, and calls beyond the list succeed. With {"unauthorized"}
// the first call throws, and the second finds index 1 outside a list of one and returns normally.
// Both arguments are references, so the caller's variables must outlive the task.
QCoro::Task<void> refusingAction(QStringList &codes, int &calls)
{
    const QString code = calls < codes.size() ? codes[calls] : QString();
    // Counted before the throw, so a refused call is a call as well.
    ++calls;
    if (!code.isEmpty()) throw CloudError(code, QStringLiteral("refused"));
    co_return;
}

TEST(CloudAuthSession, WithFreshTokenRetriesOnceAfterARefusedToken)
{
    // Either of the two token codes earns one more try. A second refusal is passed on after two
    // calls, and permission-denied is passed on at once because a new token is not expected to
    // change it.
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
        // A copy, because the rows are const and the action takes its list by non-const reference.
        QStringList codes = c.codes;
        int calls = 0;
        // A task stands for a single run of its coroutine, so the retry needs a function that
        // makes a new task for each attempt.
        std::function<QCoro::Task<void>()> action = [&] { return refusingAction(codes, calls); };
        EXPECT_EQ(codeOf(FirebaseAuthSession::withFreshToken(cloud, action)), QString::fromUtf8(c.outcome))
            << c.codes.join(',').toStdString();
        EXPECT_EQ(calls, c.calls);
        EXPECT_TRUE(cloud.currentUserId().has_value()) << "signed in anonymously first";
        if (c.calls == 2) {
            EXPECT_TRUE(cloud.fetches.contains(true)) << "a forced refresh came before the retry";
        }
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
    // Comparing the entire list fixes both order and number: a plain fetch, then a forced one, and
    // no third.
    EXPECT_EQ(cloud.fetches, (QList<bool>{false, true}));
}

TEST(CloudAuthSession, NoAccountMeansNotSignedIn)
{
    QTemporaryDir dir;
    LocalCloudBackend cloud(dir.path()); // never initialised: sign-in fails
    int calls = 0;
    QStringList codes;
    std::function<QCoro::Task<void>()> action = [&] { return refusingAction(codes, calls); };
    // Here the message text is compared, not a store code. The call count of zero below shows that
    // the action is not even started without a user.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(FirebaseAuthSession::withFreshToken(cloud, action))),
              u"You must be signed in.");
    EXPECT_EQ(calls, 0);
}

} // namespace
