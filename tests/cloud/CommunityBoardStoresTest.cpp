// The community board over both stores, the embedded one and the multi-user
// host on the program's throwaway PostgreSQL cluster: members, an admin and a
// moderator made by the admin, driven through the board's own service, and
// the same writes sent straight to the store where the app's checks would
// have stopped them first.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/community/CommunityAdmin.h"
#include "services/community/FeatureRecords.h"
#include "services/community/FeatureRequestService.h"
#include "support/TestUtil.h"
#include "utils/AppAdminConfig.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

const QString kBoardRequests = QStringLiteral("feature_requests");
const QString kBoardComments = QStringLiteral("feature_comments");

// Every test runs once per store, chosen by the parameter. Four clients, each signed in as its own
// guest, work on the same data: three members and one whose id is put on the admin list. The
// helpers write as a given client and read back as the admin, so checks do not depend on what a
// member may read.
class BoardOnStores : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        alice = client(aliceId);
        bob = client(bobId);
        carol = client(carolId);
        admin = client(adminId);
        // The id exists only after the admin client has signed in, so this has to follow the calls
        // above.
        AppAdminConfig::setAdminAccountIds({adminId});
        FeatureRequestService::clearProfileCacheForTests();
    }
    void TearDown() override
    {
        // The id lists and the profile cache are static and outlive the fixture. Without this
        // reset, later tests in the same process would start with this test's staff.
        AppAdminConfig::setAdminAccountIds({});
        AppAdminConfig::setModeratorAccountIds({});
        FeatureRequestService::clearProfileCacheForTests();
    }

    // Compares the text, because == on the parameter itself would compare two pointers.
    bool remote() const { return QLatin1String(GetParam()) == QLatin1String("host"); }

    std::unique_ptr<CloudBackend> client(QString &uid)
    {
        if (remote()) {
            // Made at the first client and reused for the others, so all four talk to the same
            // host. Runs on the embedded store do not start one.
            if (!host) host = std::make_unique<CloudHostFixture>();
            std::unique_ptr<RemoteCloudBackend> backend = host->client();
            uid = backend->signInAnonymously();
            return backend;
        }
        // Each embedded client is a back-end of its own on the same directory: the documents are
        // shared, while the signed-in user must differ per client.
        auto backend = std::make_unique<LocalCloudBackend>(dir.path());
        backend->initializeApp();
        uid = backend->signInAnonymously();
        // The tests send writes straight to the store and expect permission-denied, so the
        // embedded store has to apply the rules here as well.
        backend->setEnforcesRules(true);
        return backend;
    }

    // Files a request through the service; gives its id.
    QString file(CloudBackend &as, const QString &title)
    {
        FeatureRequestService service(&as);
        TestUtil::await(service.submitRequest({}, FeatureCategory::newFeature, QStringLiteral("details"), std::nullopt,
                                              std::nullopt, title));
        // The new request is found again by its title, so titles must be unique within a test. An
        // empty id means that nothing was stored.
        const QList<CloudDocument> docs = TestUtil::await(admin->queryDocuments(
            CloudQuery{.collection = kBoardRequests, .whereEqual = {{QStringLiteral("title"), title.toStdString()}}}));
        return docs.isEmpty() ? QString() : docs.first().id;
    }
    void comment(CloudBackend &as, const QString &requestId, const QString &text)
    {
        // The temporary service lives until the end of the full expression, and the wait finishes
        // inside it, so the task does not outlast its service.
        TestUtil::await(FeatureRequestService(&as).addComment({}, std::nullopt, text, requestId));
        QTest::qWait(2); // distinct creation times keep the thread's order
    }
    // A missing request gives an empty optional, which lets tests check a deletion with the same
    // helper.
    std::optional<FeatureRequest> read(const QString &id)
    {
        const auto doc = TestUtil::await(admin->getDocument(kBoardRequests, id));
        return doc ? std::optional(FeatureRequest::fromFirestore(*doc)) : std::nullopt;
    }
    // The query asks for no order, so callers search the result or use it where a single comment
    // is expected.
    QList<CloudDocument> commentsOf(const QString &requestId)
    {
        return TestUtil::await(admin->queryDocuments(CloudQuery{
            .collection = kBoardComments, .whereEqual = {{QStringLiteral("requestId"), requestId.toStdString()}}}));
    }
    // Gives the failure's message, which suits the service's own checks. Refusals by the store are
    // compared by code through codeOf instead.
    template <typename T> static QString failure(QCoro::Task<T> &&task)
    {
        return TestUtil::await(TestUtil::catchFailure(std::move(task)));
    }
    static CloudBatchWrite removal(const QString &collection, const QString &id)
    {
        return CloudBatchWrite{.collection = collection, .id = id, .kind = CloudBatchWrite::Kind::remove};
    }

    // Declared before the clients on purpose: members are destroyed in reverse order, so the
    // clients go first, then the host, then the directory.
    QTemporaryDir dir;
    std::unique_ptr<CloudHostFixture> host;
    QString aliceId, bobId, carolId, adminId;
    std::unique_ptr<CloudBackend> alice, bob, carol, admin;
};

TEST_P(BoardOnStores, ASubmitterDeletesTheirRequestWithEveryonesComments)
{
    const QString mine = file(*alice, QStringLiteral("Alice's idea"));
    const QString bobs = file(*bob, QStringLiteral("Bob's idea"));
    comment(*bob, mine, QStringLiteral("me too"));
    comment(*admin, mine, QStringLiteral("noted"));
    comment(*alice, mine, QStringLiteral("thanks"));
    // A comment by the same author on another request. It must survive the deletion below, which
    // shows that the thread is chosen by request and not by author.
    comment(*alice, bobs, QStringLiteral("nice"));
    const QList<CloudDocument> thread = commentsOf(mine);
    ASSERT_EQ(thread.size(), 3);
    const QString alicesOnBobs = commentsOf(bobs).value(0).id;

    EXPECT_EQ(failure(FeatureRequestService(bob.get()).deleteRequest(mine)),
              QStringLiteral("Not authorized to delete this request"));
    // Nothing else widens: another's request with its thread, or one's own
    // request taking a comment of another request along.
    QList<CloudBatchWrite> others;
    for (const CloudDocument &c : thread) {
        others.append(removal(kBoardComments, c.id));
    }
    // The batch now removes the complete thread and the request, just what the submitter's own
    // deletion has to achieve. It is refused only because of who sends it.
    others.append(removal(kBoardRequests, mine));
    EXPECT_EQ(codeOf(bob->commitBatch(others)), u"permission-denied") << "another's request";
    // Alice's comment is one of the three asserted above, so the search has a match to
    // dereference.
    const QString aliceOnMine = std::find_if(thread.begin(), thread.end(), [&](const CloudDocument &c) {
                                    return c.data.value("userId", "") == aliceId.toStdString();
                                })->id;
    EXPECT_EQ(codeOf(bob->commitBatch({removal(kBoardComments, aliceOnMine), removal(kBoardRequests, bobs)})),
              u"permission-denied")
        << "a comment of another request";
    EXPECT_EQ(codeOf(bob->commitBatch({removal(kBoardComments, aliceOnMine)})), u"permission-denied");
    // Each refused batch also held something Bob may delete by himself: his own comment in the
    // first, his own request in the second. That all three comments and his request are still
    // there shows that a batch is refused as a whole.
    EXPECT_EQ(commentsOf(mine).size(), 3);
    EXPECT_TRUE(read(bobs));

    // The submitter's deletion takes the whole thread, whoever wrote it.
    EXPECT_EQ(failure(FeatureRequestService(alice.get()).deleteRequest(mine)), u"<no failure>");
    EXPECT_FALSE(read(mine));
    EXPECT_TRUE(commentsOf(mine).isEmpty());
    ASSERT_TRUE(read(bobs)) << "other requests stay";
    EXPECT_EQ(commentsOf(bobs).value(0).id, alicesOnBobs);
}

TEST_P(BoardOnStores, FilingVotingAndCommentingKeepTheirLimits)
{
    FeatureRequestService asAlice(alice.get());
    FeatureRequestService asBob(bob.get());
    const QString request = file(*alice, QStringLiteral("Offline mode"));
    ASSERT_FALSE(request.isEmpty());
    std::optional<FeatureRequest> filed = read(request);
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->userId, aliceId);
    EXPECT_EQ(filed->status, FeatureStatus::pending);
    // Filing a request counts as the submitter's own vote, so the count starts at one. That vote
    // cannot be taken back, as the removal attempt below shows.
    EXPECT_EQ(filed->voteCount, 1);
    EXPECT_TRUE(filed->hasVoted(aliceId));

    TestUtil::await(asBob.voteForRequest(request));
    EXPECT_EQ(read(request)->voteCount, 2);
    EXPECT_EQ(failure(asBob.voteForRequest(request)), QStringLiteral("Already voted"));
    EXPECT_EQ(failure(asAlice.removeVote(request)), QStringLiteral("Cannot remove vote from own request"));
    // Taking this vote back matters for the sum below: it frees one of Bob's five and leaves him
    // without a vote on this request.
    TestUtil::await(asBob.removeVote(request));
    EXPECT_EQ(read(request)->voteCount, 1);

    // Four open requests of his own and one vote use Bob's five.
    for (int i = 0; i < 4; ++i) {
        file(*bob, QStringLiteral("Bob %1").arg(i));
    }
    const QString other = file(*carol, QStringLiteral("Carol's"));
    // The fifth vote goes to Carol's request, so the next attempt on Alice's can fail only for the
    // limit and not as a repeated vote. Four filed and one cast leave 5 - 5 = 0.
    TestUtil::await(asBob.voteForRequest(other));
    EXPECT_EQ(TestUtil::await(asBob.getRemainingVotes(bobId)), 0);
    EXPECT_EQ(failure(asBob.voteForRequest(request)),
              QStringLiteral("No votes remaining. Remove a vote from another request first."));
    // Raises the count and adds the voter in one update, without the service and its check of the
    // remaining votes. The store has to find the limit itself.
    EXPECT_EQ(codeOf(bob->updateDocument(kBoardRequests, request,
                                         {{"voteCount", CloudFieldValue::increment(1)},
                                          {"voterIds", CloudFieldValue::arrayUnion({bobId.toStdString()})}})),
              u"permission-denied")
        << "a sixth open vote straight to the store";

    // Five comments in a row, then a reply from someone else frees the thread.
    for (int i = 0; i < 5; ++i) {
        comment(*bob, request, QStringLiteral("b%1").arg(i));
    }
    EXPECT_EQ(read(request)->commentCount, 5);
    EXPECT_FALSE(TestUtil::await(asBob.canUserComment(request, bobId)));
    EXPECT_EQ(failure(asBob.addComment({}, std::nullopt, QStringLiteral("six"), request)),
              QStringLiteral("You've posted 5 comments in a row. Please wait for another user to reply before "
                             "commenting again."));
    // A comment built by hand with both staff flags false, so it claims no exemption from the
    // limit of five in a row.
    const json sixth{{"requestId", request.toStdString()},
                     {"userId", bobId.toStdString()},
                     {"content", "six"},
                     {"isAdmin", false},
                     {"isModerator", false},
                     {"createdAt", CloudTimestamp::make(QDateTime::currentMSecsSinceEpoch())}};
    // The comment and the raised count go in one batch. Neither may take effect: the count of
    // seven checked further down would be too high if this had added one.
    EXPECT_EQ(codeOf(bob->commitBatch({{.collection = kBoardComments, .data = sixth},
                                       {.collection = kBoardRequests,
                                        .id = request,
                                        .data = {{"commentCount", CloudFieldValue::increment(1)}},
                                        .kind = CloudBatchWrite::Kind::update}})),
              u"permission-denied");
    comment(*alice, request, QStringLiteral("reply"));
    EXPECT_TRUE(TestUtil::await(asBob.canUserComment(request, bobId)));
    comment(*bob, request, QStringLiteral("again"));
    // Five by Bob, one reply and one more by Bob make seven. The two refused attempts at a sixth
    // in a row have left no trace.
    EXPECT_EQ(read(request)->commentCount, 7);

    // A comment is deleted by its author (the count follows), not by the
    // submitter of the request.
    const QList<CloudDocument> thread = commentsOf(request);
    // Any of Bob's comments will do, so the first match is taken.
    const auto bobsComment = std::find_if(thread.begin(), thread.end(), [&](const CloudDocument &c) {
        return c.data.value("userId", "") == bobId.toStdString();
    });
    ASSERT_NE(bobsComment, thread.end());
    EXPECT_EQ(failure(asAlice.deleteComment(bobsComment->id, request)),
              QStringLiteral("Not authorized to delete this comment"));
    EXPECT_EQ(codeOf(alice->deleteDocument(kBoardComments, bobsComment->id)), u"permission-denied");
    TestUtil::await(asBob.deleteComment(bobsComment->id, request));
    // Seven less one. The stored count and the number of comment documents are checked separately,
    // as they are separate data that must agree.
    EXPECT_EQ(read(request)->commentCount, 6);
    EXPECT_EQ(commentsOf(request).size(), 6);
}

TEST_P(BoardOnStores, ModerationIsTheStaffsOnTheStoreToo)
{
    FeatureRequestService asBob(bob.get());
    FeatureRequestService asCarol(carol.get());
    FeatureRequestService asAdmin(admin.get());
    const QString request = file(*alice, QStringLiteral("Needs staff"));
    comment(*bob, request, QStringLiteral("bump"));

    EXPECT_EQ(failure(asBob.updateRequestStatus(request, FeatureStatus::planned)), QStringLiteral("Not authorized"));
    EXPECT_EQ(failure(asBob.addAdminReply(request, QStringLiteral("soon"))), QStringLiteral("Not authorized"));
    EXPECT_EQ(failure(CommunityAdminWrites(*bob).setModerator(bobId, true)), QStringLiteral("Not authorized"));

    // An admin makes Carol a moderator through her profile: she comments
    // without the limit and is shown as one, but the staff fields stay closed.
    TestUtil::await(CommunityAdminWrites(*admin).setModerator(carolId, true));
    // Carol's service was made before the flag was set, so the answer has to come from her current
    // profile and not from the state at construction.
    EXPECT_TRUE(TestUtil::await(asCarol.isModerator()));
    EXPECT_FALSE(TestUtil::await(asBob.isModerator()));
    // Six in a row is one more than a member may post, so the loop completes only if the limit is
    // lifted for a moderator.
    for (int i = 0; i < 6; ++i) {
        comment(*carol, request, QStringLiteral("m%1").arg(i));
    }
    const QList<CloudDocument> carols = TestUtil::await(admin->queryDocuments(
        CloudQuery{.collection = kBoardComments, .whereEqual = {{QStringLiteral("userId"), carolId.toStdString()}}}));
    ASSERT_EQ(carols.size(), 6);
    // The mark is stored on the comment itself, so it can be shown without looking up the author's
    // profile.
    EXPECT_TRUE(FeatureComment::fromFirestore(carols.first()).isModerator);

    // Each row writes a single field straight to the store, past the service's checks. The rows
    // with Carol show where a moderator's rights end: neither the status of a request nor another
    // member's profile flags are hers to change. The client pointers do not own anything; the
    // fixture does.
    const struct {
        const char *name;
        CloudBackend *as;
        QString collection;
        QString id;
        json data;
    } refused[] = {
        {"status by a member", bob.get(), kBoardRequests, request, {{"status", "planned"}}},
        {"status by a moderator", carol.get(), kBoardRequests, request, {{"status", "declined"}}},
        {"reply by the submitter", alice.get(), kBoardRequests, request, {{"adminReply", "self-made"}}},
        {"own moderator flag", bob.get(), QStringLiteral("user_community_profiles"), bobId, {{"isModerator", true}}},
        {"another's flag by a moderator",
         carol.get(),
         QStringLiteral("user_community_profiles"),
         bobId,
         {{"isExperiencedUser", true}}},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(codeOf(c.as->setDocument(c.collection, c.id, c.data, true)), u"permission-denied") << c.name;
    }
    // Being a moderator does not allow deleting someone else's request, whether through the
    // service or directly on the store.
    EXPECT_EQ(failure(asCarol.deleteRequest(request)), QStringLiteral("Not authorized to delete this request"));
    EXPECT_EQ(codeOf(carol->deleteDocument(kBoardRequests, request)), u"permission-denied");

    // The admin's actions go through.
    TestUtil::await(asAdmin.updateRequestStatus(request, FeatureStatus::completed));
    TestUtil::await(asAdmin.addAdminReply(request, QStringLiteral("Shipped in 1.5")));
    EXPECT_EQ(read(request)->status, FeatureStatus::completed);
    EXPECT_EQ(read(request)->adminReply, QStringLiteral("Shipped in 1.5"));
    // The same kind of flag that was refused to Carol above is accepted from the admin.
    TestUtil::await(CommunityAdminWrites(*admin).setExperiencedUser(bobId, true));
    EXPECT_TRUE(CommunityUserProfile::fromFirestore(
                    bobId, TestUtil::await(admin->getDocument(QStringLiteral("user_community_profiles"), bobId))->data)
                    .isExperiencedUser);
    // Bob has written just one comment in this test, so the first result is the one meant.
    const QString bobsComment =
        TestUtil::await(
            admin->queryDocuments(CloudQuery{.collection = kBoardComments,
                                             .whereEqual = {{QStringLiteral("userId"), bobId.toStdString()}}}))
            .value(0)
            .id;
    TestUtil::await(asAdmin.deleteComment(bobsComment, request));
    // One comment by Bob and six by Carol made seven, and the admin's deletion of Bob's leaves
    // six.
    EXPECT_EQ(read(request)->commentCount, 6);
    // The admin did not submit this request and wrote none of the remaining comments, yet the
    // deletion must take the request and its thread together.
    TestUtil::await(asAdmin.deleteRequest(request));
    EXPECT_FALSE(read(request));
    EXPECT_TRUE(commentsOf(request).isEmpty());
}

// The value "host" must match the text that remote() compares with; any other value runs the
// embedded store. The function turns each value into the suffix of the test name, so values may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, BoardOnStores, ::testing::Values("embedded", "host"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
