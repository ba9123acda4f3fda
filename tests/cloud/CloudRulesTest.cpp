// The access rules as both stores run them, the embedded one and the
// multi-user host: two accounts (and an admin) call the store directly,
// without the app's own checks, and every role and limit holds.
#include "services/cloud/CloudRules.h"
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "providers/ThemeProvider.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "support/TestUtil.h"
#include "utils/AppAdminConfig.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// A comment is a document in one of these collections, while its tally, commentCount, sits on the
// request in the other, so a change to a comment has to touch both in one batch.
const QString kRequests = QStringLiteral("feature_requests");
const QString kComments = QStringLiteral("feature_comments");

// Runs each test body once per store, chosen by the string parameter. Every test starts from a
// fresh store with three signed-in clients, so fixed ids such as "entry1" or "v1" cannot clash
// between tests.
class CloudRulesTest : public ::testing::TestWithParam<const char *>
{
protected:
    // The order matters: an account id exists only once its client has signed in, so the admin
    // list can be filled only after client(adminId) has written the id. Alice and bob stay
    // ordinary members until a test gives them more.
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs on null clients.
        ASSERT_TRUE(dir.isValid());
        alice = client(aliceId);
        bob = client(bobId);
        admin = client(adminId);
        AppAdminConfig::setAdminAccountIds({adminId});
    }
    // The lists are set through static calls and outlive the fixture. All three are emptied,
    // though SetUp fills only the first, because single tests name moderators and publishers
    // themselves.
    void TearDown() override
    {
        AppAdminConfig::setAdminAccountIds({});
        AppAdminConfig::setModeratorAccountIds({});
        AppAdminConfig::setChangelogPublisherIds({});
    }

    // The parameter is a plain char pointer; wrapping both sides compares the text, where a bare
    // == would compare addresses.
    bool remote() const { return QLatin1String(GetParam()) == QLatin1String("host"); }

    // One client of the shared store, signed in as its own account.
    std::unique_ptr<CloudBackend> client(QString &uid)
    {
        // The host is made by the first call and reused by the next two, so the three clients
        // share one store. The embedded store does the same job through the directory: three
        // backends opened on one path.
        if (remote()) {
            if (!host) host = std::make_unique<CloudHostFixture>();
            std::unique_ptr<RemoteCloudBackend> backend = host->client();
            uid = backend->signInAnonymously();
            return backend;
        }
        // Unlike the host's clients, an embedded backend is told to enforce the rules, and this
        // happens per instance. Without that call the refusals expected below would not be asked
        // of it.
        auto backend = std::make_unique<LocalCloudBackend>(dir.path());
        backend->initializeApp();
        uid = backend->signInAnonymously();
        backend->setEnforcesRules(true);
        return backend;
    }

    // A request in the state a member may file it: pending, with no reply, and with the submitter
    // already counted as its one voter. That first vote matters later, since it uses up a place in
    // the submitter's vote budget.
    static json request(const QString &uid)
    {
        return {{"userId", uid.toStdString()},     {"title", "t"},      {"status", "pending"},  {"voteCount", 1},
                {"voterIds", {uid.toStdString()}}, {"commentCount", 0}, {"adminReply", nullptr}};
    }
    // The store picks the id, which the tests need for every later update, comment or vote on this
    // request.
    QString fileRequest(CloudBackend &as, const QString &uid)
    {
        return TestUtil::await(as.addDocument(kRequests, request(uid)));
    }
    // The sign of the step picks the array operation, so count and voter list move together:
    // vote(1, bob) adds 1 and puts bob in the list, vote(-1, bob) takes both back. Pass only 1 or
    // -1, as 0 would remove the voter and leave the count.
    static json vote(qint64 by, const QString &uid)
    {
        return {{"voteCount", CloudFieldValue::increment(by)},
                {"voterIds", by > 0 ? CloudFieldValue::arrayUnion({uid.toStdString()})
                                    : CloudFieldValue::arrayRemove({uid.toStdString()})}};
    }
    // A comment and its count, in one batch as the board writes them.
    QString comment(CloudBackend &as, const QString &uid, const QString &requestId, json extra = json::object())
    {
        // Stepping the clock gives every comment its own time, one millisecond after the one
        // before, so the order of comments within a test is well defined.
        json data{{"requestId", requestId.toStdString()},
                  {"userId", uid.toStdString()},
                  {"content", "hi"},
                  {"isAdmin", false},
                  {"isModerator", false},
                  {"createdAt", CloudTimestamp::make(++clock)}};
        // Merged last so that a caller's fields win over the defaults. For example, extra
        // {"userId": alice} sent through bob's client yields a comment that claims to be alice's.
        data.update(extra);
        // Uses the clock value already stepped for createdAt, so the id is as unique as the time.
        // A refused comment uses up its number too, and the next one gets a new id.
        const QString id = QStringLiteral("c%1").arg(clock);
        // The result code goes to lastCode because the return value is the id. Check it before the
        // next call, which overwrites it.
        lastCode = codeOf(as.commitBatch({
            {.collection = kComments, .id = id, .data = data},
            {.collection = kRequests,
             .id = requestId,
             .data = {{"commentCount", CloudFieldValue::increment(1)}},
             .kind = CloudBatchWrite::Kind::update},
        }));
        return id;
    }
    // The mirror of comment(): the document goes and the count drops by one in the same batch.
    // Here the code is returned directly, and lastCode is left alone.
    QString removeComment(CloudBackend &as, const QString &id, const QString &requestId)
    {
        return codeOf(as.commitBatch({
            {.collection = kComments, .id = id, .kind = CloudBatchWrite::Kind::remove},
            {.collection = kRequests,
             .id = requestId,
             .data = {{"commentCount", CloudFieldValue::increment(-1)}},
             .kind = CloudBatchWrite::Kind::update},
        }));
    }

    // Members are destroyed in reverse order of declaration, so the directory, declared first, is
    // removed only after the backends that work in it are gone.
    QTemporaryDir dir;
    QString aliceId, bobId, adminId;
    // Stays null in the embedded runs. Declared before the clients so that it outlives them.
    std::unique_ptr<CloudHostFixture> host;
    std::unique_ptr<CloudBackend> alice, bob, admin;
    // Comments carry the time they are written (the stores hold them to it).
    qint64 clock = QDateTime::currentMSecsSinceEpoch();
    // Result of the latest comment() call: "ok" or the error code.
    QString lastCode;
};

// The cases run from top to bottom on shared state, so their order is part of the test: the
// publisher's entry has to exist before its deletion is tried, and the request is deleted last
// because the earlier cases update it.
TEST_P(CloudRulesTest, StaffActionsAreRefusedToOthers)
{
    const QString request = fileRequest(*alice, aliceId);
    // Makes alice a publisher but nothing more: she may write a changelog entry, yet cannot delete
    // the one she wrote.
    AppAdminConfig::setChangelogPublisherIds({aliceId});
    const json entry{{"version", "1.2"}, {"title", "New"}, {"changes", {"a"}}};
    const QString changelogId = QStringLiteral("entry1");

    // Each action is wrapped in a function, so its call starts only when the loop reaches it.
    // Storing the tasks themselves would issue the calls while the table is being built.
    const struct {
        const char *name;
        std::function<QCoro::Task<void>()> action;
        const char *code;
    } cases[] = {
        {"status by a member",
         [&] {
             return bob->updateDocument(kRequests, request, {{"status", "planned"}});
         },
         "permission-denied"},
        {"status by its submitter",
         [&] {
             // Owning the request gives no right over its status.
             return alice->updateDocument(kRequests, request, {{"status", "completed"}});
         },
         "permission-denied"},
        {"reply by a member",
         [&] {
             return bob->updateDocument(kRequests, request, {{"adminReply", "no"}});
         },
         "permission-denied"},
        {"status by an admin",
         [&] {
             // The same field and value that bob was refused above, so only the role differs.
             return admin->updateDocument(kRequests, request,
                                          {{"status", "planned"}, {"updatedAt", CloudFieldValue::serverTimestamp()}});
         },
         "ok"},
        {"profile by a member",
         [&] {
             // Bob aims at his own profile: a member cannot make himself a moderator, even though
             // the document carries his id.
             return bob->setDocument(QStringLiteral("user_community_profiles"), bobId, {{"isModerator", true}}, true);
         },
         "permission-denied"},
        {"profile by an admin",
         [&] {
             return admin->setDocument(QStringLiteral("user_community_profiles"), bobId, {{"isExperiencedUser", true}},
                                       true);
         },
         "ok"},
        {"changelog entry by a member",
         [&] { return bob->setDocument(QStringLiteral("changelog"), QStringLiteral("x"), entry, false); },
         "permission-denied"},
        {"changelog entry by a publisher",
         [&] { return alice->setDocument(QStringLiteral("changelog"), changelogId, entry, false); }, "ok"},
        {"changelog deletion by a publisher",
         [&] { return alice->deleteDocument(QStringLiteral("changelog"), changelogId); }, "permission-denied"},
        {"changelog deletion by an admin",
         [&] { return admin->deleteDocument(QStringLiteral("changelog"), changelogId); }, "ok"},
        {"request deletion by a member", [&] { return bob->deleteDocument(kRequests, request); }, "permission-denied"},
        {"request deletion by its submitter", [&] { return alice->deleteDocument(kRequests, request); }, "ok"},
        {"unknown collection",
         [&] {
             // A collection the rules do not know is closed, even for a document named after the
             // caller.
             return bob->setDocument(QStringLiteral("secrets"), bobId, {{"a", 1}}, false);
         },
         "permission-denied"},
    };
    for (const auto &c : cases) {
        // EXPECT rather than ASSERT, so one wrong answer does not hide the cases after it; the
        // name tells which one failed.
        EXPECT_EQ(codeOf(c.action()), QString::fromUtf8(c.code)) << c.name;
    }
}

// Both comments are alice's, so one can be removed by its author and the other by the admin, with
// bob's attempt made first while the comment still exists.
TEST_P(CloudRulesTest, CommentsAreDeletedByTheirAuthorOrAnAdmin)
{
    const QString request = fileRequest(*alice, aliceId);
    const QString first = comment(*alice, aliceId, request);
    ASSERT_EQ(lastCode, u"ok");
    const QString second = comment(*alice, aliceId, request);
    EXPECT_EQ(removeComment(*bob, first, request), u"permission-denied");
    EXPECT_EQ(removeComment(*alice, first, request), u"ok");
    EXPECT_EQ(removeComment(*admin, second, request), u"ok");
    // Two comments bring the count to 2, bob's refused batch changes nothing, and the two accepted
    // removals take it to 0. A refusal that still applied the decrement would end at -1.
    EXPECT_EQ(TestUtil::await(admin->getDocument(kRequests, request))->data["commentCount"], 0);
}

// The limit concerns an unbroken run by one account on one request, not a total: bob ends with six
// comments here, five before alice's reply and one after it.
TEST_P(CloudRulesTest, FiveCommentsInARowAtMostForMembers)
{
    const QString request = fileRequest(*alice, aliceId);
    for (int i = 0; i < 5; ++i) {
        // ASSERT, because the check of the sixth means nothing unless these five were stored.
        comment(*bob, bobId, request);
        ASSERT_EQ(lastCode, u"ok") << i;
    }
    comment(*bob, bobId, request);
    EXPECT_EQ(lastCode, u"permission-denied") << "a sixth in a row";
    // Back-dating the comment does not get round the limit.
    comment(*bob, bobId, request, {{"createdAt", CloudTimestamp::make(1)}});
    // With createdAt 1 the comment claims to be far older than the five before it, so a check that
    // trusted the sent time would not see it as the sixth.
    EXPECT_EQ(lastCode, u"permission-denied");

    // Alice's comment is now the newest, so bob's next one starts a new run at one.
    comment(*alice, aliceId, request);
    EXPECT_EQ(lastCode, u"ok");
    comment(*bob, bobId, request);
    EXPECT_EQ(lastCode, u"ok") << "another's reply breaks the row";

    // A moderator (by the profile flag an admin set) has no limit.
    TestUtil::await(
        admin->setDocument(QStringLiteral("user_community_profiles"), aliceId, {{"isModerator", true}}, true));
    // Six in a row is one more than a member gets. The flag each comment carries is itself
    // accepted only because the profile was set first; a member sending it is refused.
    for (int i = 0; i < 6; ++i) {
        comment(*alice, aliceId, request, {{"isModerator", true}});
        EXPECT_EQ(lastCode, u"ok") << i;
    }
    // Bob's 5, alice's 1, bob's 1 and alice's 6 as moderator make 13. The two refused comments add
    // nothing, which shows that a refused batch leaves the count alone as well.
    EXPECT_EQ(TestUtil::await(admin->getDocument(kRequests, request))->data["commentCount"], 13);
}

// Bob, a plain member, sends comments that are valid except for one field, so a refusal can be put
// down to that field.
TEST_P(CloudRulesTest, CommentFieldsAndCountsBelongToTheCaller)
{
    const QString request = fileRequest(*alice, aliceId);
    const struct {
        const char *name;
        json extra;
    } refused[] = {
        {"as someone else", {{"userId", aliceId.toStdString()}}},
        {"admin flag", {{"isAdmin", true}}},
        {"moderator flag", {{"isModerator", true}}},
    };
    for (const auto &c : refused) {
        comment(*bob, bobId, request, c.extra);
        EXPECT_EQ(lastCode, u"permission-denied") << c.name;
    }
    // The same increment that passes inside a comment's batch is refused when it comes alone.
    EXPECT_EQ(codeOf(bob->updateDocument(kRequests, request, {{"commentCount", CloudFieldValue::increment(1)}})),
              u"permission-denied")
        << "a count without its comment";
    // An admin may carry both flags; neither the profile nor the moderator list names this account
    // a moderator.
    comment(*admin, adminId, request, {{"isAdmin", true}, {"isModerator", true}});
    EXPECT_EQ(lastCode, u"ok");
}

// The budget is five votes on open requests. Six requests by alice give bob enough to vote on,
// with the last one, requests[5], kept free of his vote for the cases further down.
TEST_P(CloudRulesTest, VotesAddOrRemoveOnlyTheCallerWithinTheBudget)
{
    QStringList requests;
    for (int i = 0; i < 6; ++i) {
        requests << fileRequest(*alice, aliceId);
    }
    // Filing makes bob the first voter, so one of his five places is taken before he votes
    // anywhere else.
    const QString own = fileRequest(*bob, bobId); // bob's own vote counts too
    // Own request plus four makes five, which fills the budget; the vote after this loop would be
    // the sixth.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(codeOf(bob->updateDocument(kRequests, requests[i], vote(1, bobId))), u"ok") << i;
    }
    EXPECT_EQ(codeOf(bob->updateDocument(kRequests, requests[4], vote(1, bobId))), u"permission-denied")
        << "a sixth open vote";
    // A vote on a finished request frees a place.
    TestUtil::await(admin->updateDocument(kRequests, requests[0], {{"status", "completed"}}));
    // With requests[0] completed, bob holds four open votes: his own request and requests 1 to 3.
    // The same vote that was refused a moment ago now brings him back to five.
    EXPECT_EQ(codeOf(bob->updateDocument(kRequests, requests[4], vote(1, bobId))), u"ok");

    const struct {
        const char *name;
        std::function<QCoro::Task<void>()> action;
        const char *code;
    } cases[] = {
        {"count a vote twice",
         [&] {
             // The count stands at 2, alice's as submitter and bob's, so 3 would count bob again
             // without a change to the voter list.
             return bob->updateDocument(kRequests, requests[1], {{"voteCount", 3}});
         },
         "permission-denied"},
        {"vote for another", [&] { return bob->updateDocument(kRequests, requests[5], vote(1, aliceId)); },
         "permission-denied"},
        {"count without the voter",
         [&] {
             // Raises the count but leaves the voter list as it was; the two have to change
             // together.
             return bob->updateDocument(kRequests, requests[5], {{"voteCount", CloudFieldValue::increment(1)}});
         },
         "permission-denied"},
        {"remove the submitter's own vote",
         [&] { return alice->updateDocument(kRequests, requests[5], vote(-1, aliceId)); }, "permission-denied"},
        {"remove own vote", [&] { return bob->updateDocument(kRequests, requests[1], vote(-1, bobId)); }, "ok"},
        {"remove own vote from own request", [&] { return bob->updateDocument(kRequests, own, vote(-1, bobId)); },
         "permission-denied"},
        {"file as someone else",
         [&] { return bob->setDocument(kRequests, QStringLiteral("n1"), request(aliceId), false); },
         "permission-denied"},
        {"file as already planned",
         [&] {
             // By now bob has taken back his vote on requests[1] and holds four open ones, so the
             // budget leaves room for a new request and the status is what gets it refused.
             json data = request(bobId);
             data["status"] = "planned";
             return bob->setDocument(kRequests, QStringLiteral("n2"), data, false);
         },
         "permission-denied"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codeOf(c.action()), QString::fromUtf8(c.code)) << c.name;
    }
}

// Ownership shows in two places, the uid before "__" in the document id and the uploadedBy field.
// The upload comes first because the cases below act on it, and the deletion that succeeds stands
// last.
TEST_P(CloudRulesTest, ThemesAreWrittenByTheirUploaderAndCountedByAnyone)
{
    // Starting from a built-in theme gives a body with the fields of a real theme; only the id,
    // the uploader and the counter are replaced.
    json theme = ThemeProvider::builtInThemes().at(1).toJson();
    const QString id = aliceId + QStringLiteral("__sunset");
    theme["id"] = id.toStdString();
    theme["uploadedBy"] = aliceId.toStdString();
    theme["downloadCount"] = 0;
    ASSERT_EQ(codeOf(alice->setDocument(QStringLiteral("themes"), id, theme, true)), u"ok");

    const struct {
        const char *name;
        std::function<QCoro::Task<void>()> action;
        const char *code;
    } cases[] = {
        {"a download",
         [&] { return bob->incrementField(QStringLiteral("themes"), id, QStringLiteral("downloadCount"), 1); }, "ok"},
        {"two downloads at once",
         [&] { return bob->incrementField(QStringLiteral("themes"), id, QStringLiteral("downloadCount"), 2); },
         "permission-denied"},
        {"a rename by another",
         [&] {
             // A member who may raise the counter still cannot touch another field of the same
             // document.
             return bob->updateDocument(QStringLiteral("themes"), id, {{"name", "Mine"}});
         },
         "permission-denied"},
        {"an upload under another's id",
         [&] { return bob->setDocument(QStringLiteral("themes"), aliceId + QStringLiteral("__x"), theme, false); },
         "permission-denied"},
        {"an upload that is no theme",
         [&] {
             // The id and the uploader are rightly bob's, so what is left to refuse is the body,
             // which lacks the rest of a theme.
             return bob->setDocument(QStringLiteral("themes"), bobId + QStringLiteral("__x"),
                                     {{"uploadedBy", bobId.toStdString()}, {"name", "x"}}, false);
         },
         "permission-denied"},
        {"a deletion by another", [&] { return bob->deleteDocument(QStringLiteral("themes"), id); },
         "permission-denied"},
        {"a rename by the uploader",
         [&] {
             return alice->updateDocument(QStringLiteral("themes"), id, {{"name", "Dusk"}});
         },
         "ok"},
        {"a deletion by the uploader", [&] { return alice->deleteDocument(QStringLiteral("themes"), id); }, "ok"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codeOf(c.action()), QString::fromUtf8(c.code)) << c.name;
    }
}

// Covers documents first and stored files second. The two kinds of call name a refusal
// differently: "permission-denied" for documents, "unauthorized" for files.
TEST_P(CloudRulesTest, OwnerAreasAreTheOwnersAlone)
{
    const QString aliceBackups = QStringLiteral("users/") + aliceId + QStringLiteral("/backups");
    ASSERT_EQ(codeOf(alice->setDocument(aliceBackups, QStringLiteral("1"), {{"sizeBytes", 1}}, false)), u"ok");
    EXPECT_EQ(codeOf(bob->getDocument(aliceBackups, QStringLiteral("1"))), u"permission-denied");
    // Listing is refused outright rather than answered with an empty result.
    EXPECT_EQ(codeOf(bob->queryDocuments(CloudQuery{.collection = aliceBackups})), u"permission-denied");
    EXPECT_EQ(codeOf(bob->setDocument(aliceBackups, QStringLiteral("2"), {{"a", 1}}, false)), u"permission-denied");
    // The document above the subcollection is closed to others as well, not just what lies beneath
    // it.
    EXPECT_EQ(codeOf(bob->getDocument(QStringLiteral("users"), aliceId)), u"permission-denied");
    // The text alone is as long as the limit, so with its field name the document is over it.
    // Alice writes to her own area here, which leaves size as the reason for the refusal.
    EXPECT_EQ(codeOf(alice->setDocument(aliceBackups, QStringLiteral("big"),
                                        {{"blob", std::string(CloudRules::kMaxDocumentBytes, 'x')}}, false)),
              u"permission-denied")
        << "within the size limit";

    const QString blob = QStringLiteral("backups/") + aliceId + QStringLiteral("/1.enc.gz");
    // The file has to exist before bob tries to read, delete or replace it; otherwise a failure
    // could simply mean a missing file.
    ASSERT_EQ(codeOf(alice->uploadBytes(blob, "data", QStringLiteral("application/octet-stream"), {})), u"ok");
    EXPECT_EQ(codeOf(bob->downloadBytes(blob, 100)), u"unauthorized");
    EXPECT_EQ(codeOf(bob->deleteFile(blob)), u"unauthorized");
    EXPECT_EQ(codeOf(bob->uploadBytes(blob, "mine", QStringLiteral("application/octet-stream"), {})), u"unauthorized");
    // Reading the first content back shows that neither bob's deletion nor his overwrite took
    // effect.
    EXPECT_EQ(TestUtil::await(alice->downloadBytes(blob, 100)), QByteArray("data"));
    // A path outside the known areas is closed even to a signed-in account.
    EXPECT_EQ(codeOf(alice->uploadBytes(QStringLiteral("elsewhere/x"), "x", QString(), {})), u"unauthorized");
}

// The extension decides who may read: a photo in the folder is open to other members, a log beside
// it is not.
TEST_P(CloudRulesTest, LogsAreReadByTheirUploaderAndAdmins)
{
    // The uid in the second part of the path marks whose folder it is; alice may write below it,
    // bob may not.
    const QString scope = QStringLiteral("feature_requests/") + aliceId + QStringLiteral("/request_1/");
    const QString log = scope + QStringLiteral("1_0.log");
    const QString photo = scope + QStringLiteral("1_1.png");
    ASSERT_EQ(codeOf(alice->uploadBytes(log, "trace", QStringLiteral("text/plain"), {})), u"ok");
    ASSERT_EQ(codeOf(alice->uploadBytes(photo, "png", QStringLiteral("image/png"), {})), u"ok");
    EXPECT_EQ(codeOf(bob->downloadBytes(log, 100)), u"unauthorized");
    // Handing out a link would be another way to read the log, so it is refused like the download
    // itself.
    EXPECT_EQ(codeOf(bob->downloadUrl(log)), u"unauthorized");
    EXPECT_EQ(codeOf(admin->downloadBytes(log, 100)), u"ok");
    EXPECT_EQ(codeOf(alice->downloadBytes(log, 100)), u"ok");
    EXPECT_EQ(codeOf(bob->downloadUrl(photo)), u"ok");

    // Per-kind limits, at the limit and one byte over.
    const struct {
        // The upload in the loop gives the same content type for every row, so the name has to
        // tell the kinds apart: a log of exactly kMaxLogBytes passes, while ten bytes named .exe
        // do not.
        const char *name;
        qint64 size;
        const char *code;
    } limits[] = {{"2_0.log", CloudRules::kMaxLogBytes, "ok"},
                  {"2_1.log", CloudRules::kMaxLogBytes + 1, "unauthorized"},
                  {"2_2.jpg", CloudRules::kMaxPhotoBytes + 1, "unauthorized"},
                  {"2_3.exe", 10, "unauthorized"}};
    for (const auto &c : limits) {
        EXPECT_EQ(codeOf(alice->uploadBytes(scope + QString::fromUtf8(c.name), QByteArray(c.size, 'x'),
                                            QStringLiteral("application/octet-stream"), {})),
                  QString::fromUtf8(c.code))
            << c.name;
    }
    // One byte of an allowed kind, so neither size nor type can be the cause.
    EXPECT_EQ(codeOf(bob->uploadBytes(scope + QStringLiteral("3_0.png"), "x", QStringLiteral("image/png"), {})),
              u"unauthorized")
        << "under another's folder";
}

// Roles are changed between calls on the same signed-in clients, so the test also shows that a new
// role counts from the next call without signing in again.
TEST_P(CloudRulesTest, TheVoiceCatalogueIsWrittenByAdminsAndModerators)
{
    const QString catalog = QStringLiteral("voice_catalog");
    // Entries point at an https download (the store refuses other links).
    const json voice{{"name", "Ana"}, {"downloadUrl", "https://voices.invalid/ana.tar.bz2"}};
    EXPECT_EQ(codeOf(bob->setDocument(catalog, QStringLiteral("v1"), voice, false)), u"permission-denied");
    EXPECT_EQ(codeOf(admin->setDocument(catalog, QStringLiteral("v1"), voice, false)), u"ok");
    // Moderators come from two sources, this configured list and the isModerator flag on the
    // profile. Bob gets the role by the first, alice further down by the second.
    AppAdminConfig::setModeratorAccountIds({bobId});
    EXPECT_EQ(codeOf(bob->setDocument(catalog, QStringLiteral("v2"), voice, false)), u"ok") << "configured list";
    EXPECT_EQ(codeOf(alice->setDocument(catalog, QStringLiteral("v3"), voice, false)), u"permission-denied");
    TestUtil::await(
        admin->setDocument(QStringLiteral("user_community_profiles"), aliceId, {{"isModerator", true}}, true));
    EXPECT_EQ(codeOf(alice->setDocument(catalog, QStringLiteral("v3"), voice, false)), u"ok") << "profile flag";
    // v1, v2 and v3. The refused first tries at v1 and v3 left nothing behind, and both ids could
    // be used afterwards.
    EXPECT_EQ(TestUtil::await(bob->queryDocuments(CloudQuery{.collection = catalog})).size(), 3) << "read by all";

    // A loopback link would point at each reader's own machine: the shared
    // host takes https alone; this machine's own store also its own loopback.
    const json loopback{{"name", "Lo"}, {"downloadUrl", "http://127.0.0.1:9/lo.tar.bz2"}};
    // The one rule on which the two stores differ, hence an expectation that depends on the
    // parameter.
    EXPECT_EQ(codeOf(admin->setDocument(catalog, QStringLiteral("v4"), loopback, false)),
              remote() ? u"permission-denied" : u"ok");
    const json cleartext{{"name", "Cl"}, {"downloadUrl", "http://voices.invalid/cl.tar.bz2"}};
    // Plain http to a host that is not loopback is refused by both stores, so what the embedded
    // one grants above is an exception for loopback only.
    EXPECT_EQ(codeOf(admin->setDocument(catalog, QStringLiteral("v5"), cleartext, false)), u"permission-denied");
    // Nor over https to a host of each reader's own machine or network.
    int n = 5;
    for (const char *link :
         {"https://127.0.0.1/lo.tar.bz2", "https://localhost:8443/lo.tar.bz2", "https://[::1]/lo.tar.bz2",
          "https://[::ffff:127.0.0.1]/lo.tar.bz2", "https://192.168.1.20/lo.tar.bz2", "https://10.0.0.7/lo.tar.bz2",
          "https://169.254.169.254/lo.tar.bz2", "https://[fd00::1]/lo.tar.bz2"}) {
        const json local{{"name", "Lo"}, {"downloadUrl", link}};
        // The counter is stepped before use, so the eight links go to v6 up to v13, clear of v4
        // and v5 above and v99 below.
        EXPECT_EQ(codeOf(admin->setDocument(catalog, QStringLiteral("v%1").arg(++n), local, false)),
                  remote() ? u"permission-denied" : u"ok")
            << link;
    }
    // A bare address is not refused as such: this one lies outside the local ranges and passes on
    // both stores.
    const json publicHost{{"name", "Pu"}, {"downloadUrl", "https://93.184.216.34/pu.tar.bz2"}};
    EXPECT_EQ(codeOf(admin->setDocument(catalog, QStringLiteral("v99"), publicHost, false)), u"ok");
}

// The five comments differ only in createdAt. Four are refused, so bob has a single stored comment
// at the end and the limit on comments in a row plays no part.
TEST_P(CloudRulesTest, ACommentCarriesTheTimeItIsWritten)
{
    const QString request = fileRequest(*alice, aliceId);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const struct {
        const char *what;
        json createdAt; // null: left out
        const char *code;
    } cases[] = {
        {"left out", json(), "permission-denied"},
        {"as text", "2026-01-01T10:00:00.000", "permission-denied"},
        {"long ago", CloudTimestamp::make(1), "permission-denied"},
        {"far ahead", CloudTimestamp::make(now + 2 * CloudRules::kCommentClockSkewMs), "permission-denied"},
        {"now", CloudTimestamp::make(now), "ok"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Built by hand because comment() always sends a createdAt, which its extra fields can
        // replace but not take out. The isAdmin and isModerator flags are absent here, and the
        // last case shows that a comment is accepted without them.
        json data{{"requestId", request.toStdString()}, {"userId", bobId.toStdString()}, {"content", "hi"}};
        // Leaves the key out altogether; a null stored under it would be a different case.
        if (!c.createdAt.is_null()) data["createdAt"] = c.createdAt;
        EXPECT_EQ(codeOf(bob->commitBatch({
                      {.collection = kComments, .id = QStringLiteral("t%1").arg(++n), .data = data},
                      {.collection = kRequests,
                       .id = request,
                       .data = {{"commentCount", CloudFieldValue::increment(1)}},
                       .kind = CloudBatchWrite::Kind::update},
                  })),
                  QString::fromUtf8(c.code))
            << c.what;
    }
}

// Each update in the batch is a harmless +1 on its own, so the rule must weigh the batch as a
// whole: one new comment allows one step.
TEST_P(CloudRulesTest, OneCommentMovesTheCountByOne)
{
    const QString request = fileRequest(*alice, aliceId);
    const json bump{{"commentCount", CloudFieldValue::increment(1)}};
    const json data{{"requestId", request.toStdString()},
                    {"userId", bobId.toStdString()},
                    {"content", "hi"},
                    {"createdAt", CloudTimestamp::make(QDateTime::currentMSecsSinceEpoch())}};
    // Becomes one comment followed by three increments, which would take the count from 0 to 3.
    QList<CloudBatchWrite> inflated{{.collection = kComments, .id = QStringLiteral("one"), .data = data}};
    for (int i = 0; i < 3; ++i)
        inflated.append({.collection = kRequests, .id = request, .data = bump, .kind = CloudBatchWrite::Kind::update});
    EXPECT_EQ(codeOf(bob->commitBatch(inflated)), u"permission-denied");
    // Still 0: not even the first increment of the refused batch was applied.
    EXPECT_EQ(TestUtil::await(alice->getDocument(kRequests, request))->data["commentCount"], 0);
    // Cuts the list to the comment and one increment. Nothing else changes, so the surplus
    // increments were the cause of the refusal.
    inflated.resize(2);
    EXPECT_EQ(codeOf(bob->commitBatch(inflated)), u"ok");
    EXPECT_EQ(TestUtil::await(alice->getDocument(kRequests, request))->data["commentCount"], 1);
}

// A query is judged by its filter, a single read by the document's uid. A refused query gives an
// error, whereas a read of another's task looks like a missing document.
TEST_P(CloudRulesTest, ToolTasksAreReadByTheirWriterAlone)
{
    const QString tasks = QStringLiteral("search_tasks");
    const json task{
        {"type", "search"}, {"query", "private words"}, {"status", "pending"}, {"uid", aliceId.toStdString()}};
    const QString id = TestUtil::await(alice->addDocument(tasks, task));
    // The filter on uid is what makes a listing acceptable; without it even a member with no tasks
    // is refused.
    const auto byUid = [&](const QString &uid) {
        return CloudQuery{.collection = tasks, .whereEqual = {{QStringLiteral("uid"), uid.toStdString()}}};
    };
    EXPECT_EQ(codeOf(alice->getDocument(tasks, id)), u"ok");
    EXPECT_EQ(TestUtil::await(alice->queryDocuments(byUid(aliceId))).size(), 1);
    EXPECT_EQ(codeOf(admin->getDocument(tasks, id)), u"ok") << "the workers' side";
    // queryDocuments yields a result while the table holds functions returning Task<void>, so each
    // lambda is a coroutine that awaits the query and drops the result. The captures live in the
    // closure, which the table keeps until the loop is done.
    const struct {
        const char *what;
        std::function<QCoro::Task<void>()> read;
        const char *code;
    } cases[] = {
        {"every task", [&]() -> QCoro::Task<void> { co_await bob->queryDocuments(CloudQuery{.collection = tasks}); },
         "permission-denied"},
        {"another's tasks", [&]() -> QCoro::Task<void> { co_await bob->queryDocuments(byUid(aliceId)); },
         "permission-denied"},
        {"own tasks", [&]() -> QCoro::Task<void> { co_await bob->queryDocuments(byUid(bobId)); }, "ok"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codeOf(c.read()), QString::fromUtf8(c.code)) << c.what;
    }
    // Another's task answers as a missing one does: nothing tells which ids
    // are taken.
    for (const QString &asked : {id, QStringLiteral("none")}) {
        // Starts at a value the call should not return, so the 0 expected below must have been
        // written by readVersioned.
        qint64 version = -1;
        std::optional<CloudDocument> read;
        // The closure is a temporary that lasts to the end of the full expression. codeOf gets its
        // result within that expression, so the captured references hold while the coroutine runs.
        EXPECT_EQ(codeOf([&]() -> QCoro::Task<void> { read = co_await bob->readVersioned(tasks, asked, &version); }()),
                  u"ok")
            << asked.toStdString();
        EXPECT_FALSE(read.has_value()) << asked.toStdString();
        EXPECT_EQ(version, 0) << asked.toStdString();
        EXPECT_FALSE(TestUtil::await(bob->getDocument(tasks, asked)).has_value()) << asked.toStdString();
    }
}

// A checked commit names the versions its caller has read. If they were compared before the right
// to read was checked, the answer would reveal whether a document exists or has changed.
TEST_P(CloudRulesTest, ATransactionReadsOnlyWhatItsCallerMayRead)
{
    const QString aliceItems = QStringLiteral("users/") + aliceId + QStringLiteral("/items");
    ASSERT_EQ(codeOf(alice->setDocument(aliceItems, QStringLiteral("secret"), {{"n", 1}}, false)), u"ok");
    qint64 version = 0;
    TestUtil::await(alice->readVersioned(aliceItems, QStringLiteral("secret"), &version));
    // Version 0 stands for a missing document, so a real one has to be above it; otherwise the
    // first and third case below would be the same.
    ASSERT_GT(version, 0);
    const QString task = TestUtil::await(
        alice->addDocument(QStringLiteral("search_tasks"), {{"status", "pending"}, {"uid", aliceId.toStdString()}}));
    // The write goes to bob's own area and would be allowed by itself, which leaves the listed
    // read as the reason for a refusal.
    const QList<CloudBatchWrite> own{{.collection = QStringLiteral("users/") + bobId + QStringLiteral("/items"),
                                      .id = QStringLiteral("mine"),
                                      .data = {{"n", 1}}}};
    // Right version or wrong, the answer is the same: nothing is learnt.
    const struct {
        const char *what;
        CloudReadVersion read;
    } cases[] = {
        {"another's document, its version", {aliceItems, QStringLiteral("secret"), version}},
        {"another's document, a wrong version", {aliceItems, QStringLiteral("secret"), version + 1}},
        {"another's document, as missing", {aliceItems, QStringLiteral("secret"), 0}},
        {"another's task", {QStringLiteral("search_tasks"), task, 1}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codeOf(bob->commitChecked(own, {c.read})), u"permission-denied") << c.what;
    }
    // The refused read held back the write too, although bob had every right to it.
    EXPECT_FALSE(TestUtil::await(bob->getDocument(own.first().collection, QStringLiteral("mine"))).has_value());
}

// The last argument turns the parameter into the test's suffix, such as ".../host", in place of an
// index. GoogleTest wants these suffixes unique and free of characters other than letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, CloudRulesTest, ::testing::Values("embedded", "host"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
