// The board's client against the embedded store with its rules on: two users
// and an admin, every refusal the app makes, and the same step driven past
// the app's own checks, which the store's rules refuse.
#include "community/CommunityTestSupport.h"
#include "services/community/CommunityAdmin.h"
#include "services/community/FeatureRecords.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// Checks first, without a store, how request, comment, attachment and profile documents are read
// and written, odd stored values included. The remaining tests drive FeatureRequestService for
// alice, bob and an admin on backends held by CommunityBoardRig. A refusal by the service is
// compared as the text failure() returns, while a write made directly on a backend is compared as
// the code from codeOf(). Requests are mostly filed with file(), and results are looked up with
// read() or through seed, which also plants documents directly.
const QString kRequests = QStringLiteral("feature_requests");
const QString kComments = QStringLiteral("feature_comments");

// Wraps the data in a document with the fixed id r1, which is enough for the mapping tests because
// they look only at fields taken from the data.
CloudDocument docOf(json data)
{
    return CloudDocument{.id = QStringLiteral("r1"), .data = std::move(data)};
}

TEST(FeatureRecords, DocumentsReadWithTheirDefaultsAndOddValues)
{
    // A brace list whose elements are all pairs beginning with a text becomes a JSON object,
    // otherwise an array. So {{"url", "x"}} stores an object where a list belongs and counts as no
    // attachments, while the last row stores an array of a text and an object, of which just the
    // object is read, giving 1.
    const struct {
        json data;
        FeatureStatus status;
        FeatureCategory category;
        int attachments;
    } cases[] = {
        {json::object(), FeatureStatus::pending, FeatureCategory::other, 0},
        {{{"status", "Under Review"}, {"category", "bugFix"}}, FeatureStatus::underReview, FeatureCategory::bugFix, 0},
        {{{"status", "shipped"}, {"category", "misc"}}, FeatureStatus::pending, FeatureCategory::other, 0},
        {{{"attachments", {{"url", "x"}}}}, FeatureStatus::pending, FeatureCategory::other, 0},
        {{{"attachments", "text"}}, FeatureStatus::pending, FeatureCategory::other, 0},
        {{{"attachments", {"text", {{"url", "https://h/a.png"}}}}}, FeatureStatus::pending, FeatureCategory::other, 1},
    };
    for (const auto &c : cases) {
        // Unknown words fall back instead of throwing: "shipped" reads as pending and "misc" as
        // other, so one strange value does not cost the whole document. Only a value of the wrong
        // JSON type may do that for a count or a flag.
        const FeatureRequest r = FeatureRequest::fromFirestore(docOf(c.data));
        EXPECT_EQ(r.status, c.status) << c.data.dump();
        EXPECT_EQ(r.category, c.category) << c.data.dump();
        EXPECT_EQ(r.attachments.size(), c.attachments) << c.data.dump();
        EXPECT_EQ(r.voteCount, 0);
        // No row carries a creation date, yet a valid one must come back, because a missing date
        // is replaced while reading.
        EXPECT_TRUE(r.createdAt.isValid());
    }
    // A text where a number belongs is an error of the mapping, not a zero.
    EXPECT_THROW(FeatureRequest::fromFirestore(docOf({{"voteCount", "many"}})), FeatureMappingError);
    // A comment's flag of the wrong type throws as well, unlike the profile's isModerator, where a
    // text simply reads as false.
    EXPECT_THROW(FeatureComment::fromFirestore(docOf({{"isAdmin", "yes"}})), FeatureMappingError);
}

// Counts written by another user's client read as whole numbers from 0 to
// 2^53, whatever was stored: huge, negative, fractional or past the signed range.
TEST(FeatureRecords, CountsReadWithinTheirRange)
{
    // 2^53 is 9007199254740992, the end of the range in which a double holds each whole number
    // exactly. The largest unsigned 64-bit value would turn into -1 if it were cast to a signed
    // type, so it has to be capped before the conversion; 2^60 fits the signed type but still
    // exceeds the cap.
    constexpr qint64 kMax = qint64(1) << 53;
    const struct {
        json stored;
        qint64 read;
    } cases[] = {
        {1e300, kMax},
        {-1e300, 0},
        {-4, 0},
        {2.9, 2},
        {json(std::uint64_t(18446744073709551615ULL)), kMax},
        {json(qint64(1) << 60), kMax},
        {7, 7},
    };
    for (const auto &c : cases) {
        // One stored value goes into the vote count, the comment count and an attachment's size,
        // so the three fields are held to the same range and the same rounding toward zero, as
        // with 2.9 reading as 2.
        const FeatureRequest r = FeatureRequest::fromFirestore(
            docOf({{"voteCount", c.stored},
                   {"commentCount", c.stored},
                   {"attachments", {{{"url", "https://h/a.png"}, {"sizeBytes", c.stored}}}}}));
        EXPECT_EQ(r.voteCount, c.read) << c.stored.dump();
        EXPECT_EQ(r.commentCount, c.read) << c.stored.dump();
        ASSERT_EQ(r.attachments.size(), 1);
        EXPECT_EQ(r.attachments.first().sizeBytes, c.read) << c.stored.dump();
    }
}

TEST(FeatureRecords, DatesReadAsTheirTextSaysInEveryForm)
{
    // Text without an offset is local time, and an offset is subtracted to reach UTC: 09:30 at
    // +02:00 is 07:30 UTC. Hour 24 means midnight of the next day. The last three texts are 23
    // characters long, just like the full form with milliseconds, so a check of the length alone
    // would not refuse them.
    const QDate day(2026, 7, 1);
    const struct {
        const char *text;
        QDateTime expected; // invalid: the reading time
    } cases[] = {
        {"2026-07-01T09:30:05.042", QDateTime(day, QTime(9, 30, 5, 42))},
        {"2024-02-29T23:59:59.999", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999))},
        {"2026-07-01T09:30:05", QDateTime(day, QTime(9, 30, 5))},
        {"2026-07-01T09:30:05.042Z", QDateTime(day, QTime(9, 30, 5, 42), Qt::UTC)},
        {"2026-07-01T09:30:05.042+02:00", QDateTime(day, QTime(7, 30, 5, 42), Qt::UTC)},
        {"2026-07-01T24:00:00.000", QDateTime(QDate(2026, 7, 2), QTime(0, 0))},
        {"2026-02-30T00:00:00.000", QDateTime()},
        {"2026-07-01T09:3a:05.042", QDateTime()},
        {"not a date at all here.", QDateTime()},
    };
    for (const auto &c : cases) {
        // Taken before the document is read, so a date replaced by the reading time cannot be
        // earlier than this.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QDateTime read = FeatureRequest::fromFirestore(docOf({{"createdAt", c.text}})).createdAt;
        if (c.expected.isValid()) {
            // QDateTime compares moments rather than time zones, so it does not matter whether the
            // value read is held as UTC or as local time.
            EXPECT_EQ(read, c.expected) << c.text;
            EXPECT_EQ(read.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << c.text;
        } else {
            EXPECT_GE(read.toMSecsSinceEpoch(), before) << c.text;
        }
    }
    // What the board writes reads back as the same local wall time.
    FeatureRequest r;
    // The single-digit second and the 7 milliseconds show that the written text is padded with
    // zeros: 1 and 7 must come out as 01.007, or the text would no longer have its fixed form.
    r.createdAt = r.updatedAt = QDateTime(day, QTime(23, 5, 1, 7));
    const FeatureRequest back = FeatureRequest::fromFirestore(docOf(r.toFirestore()));
    EXPECT_EQ(back.createdAt, r.createdAt);
    EXPECT_EQ(FeatureDates::isoLocal(back.updatedAt), QStringLiteral("2026-07-01T23:05:01.007"));
}

TEST(FeatureRecords, NewRequestDocumentKeysAttachmentsAndProfiles)
{
    FeatureRequest r;
    r.userId = QStringLiteral("u1");
    r.createdAt = r.updatedAt = QDateTime(QDate(2026, 7, 1), QTime(9, 30, 5, 42));
    // A null text as fingerprint must leave its key out, just like the platform and version that
    // were not set. The submitter's name and the admin's reply behave differently: their keys are
    // present and hold null.
    r.errorFingerprint = QString();
    const json doc = r.toFirestore();
    EXPECT_TRUE(doc.contains("submitterName") && doc["submitterName"].is_null());
    EXPECT_TRUE(doc.contains("adminReply") && doc["adminReply"].is_null());
    EXPECT_FALSE(doc.contains("platform") || doc.contains("appVersion") || doc.contains("errorFingerprint"));
    EXPECT_FALSE(doc.contains("attachments"));
    EXPECT_EQ(doc["createdAt"], "2026-07-01T09:30:05.042");

    // The content type decides here, although the link ends like a picture. The next attachment
    // has no content type, so its stored path decides, with the ending compared regardless of
    // case.
    const FeatureAttachment log = FeatureAttachment::fromMap({{"contentType", "text/plain"}, {"url", "a.png"}});
    const FeatureAttachment upperTxt = FeatureAttachment::fromMap({{"storagePath", "x/REPORT.TXT"}});
    const FeatureAttachment photo =
        FeatureAttachment::fromMap({{"url", "https://h/p.jpg"}, {"contentType", "image/jpeg"}, {"sizeBytes", 1.9}});
    EXPECT_TRUE(log.isLog());
    EXPECT_TRUE(upperTxt.isLog());
    EXPECT_EQ(upperTxt.contentType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(photo.sizeBytes, 1);
    // The flag says whether the viewer may see logs. Without it the log is filtered out and the
    // photo stays; with it both remain.
    EXPECT_EQ(FeatureAttachment::visibleForViewer({photo, log}, false), QList<FeatureAttachment>{photo});
    EXPECT_EQ(FeatureAttachment::visibleForViewer({photo, log}, true).size(), 2);

    // Only a real boolean grants the role. The text "true" reads as false, so a badly typed
    // profile never makes a moderator.
    EXPECT_FALSE(CommunityUserProfile::fromFirestore(QStringLiteral("u"), {{"isModerator", "true"}}).isModerator);
    EXPECT_TRUE(CommunityUserProfile::fromFirestore(QStringLiteral("u"), {{"isModerator", true}}).isModerator);
}

using FeatureBoard = CommunityBoardRig;

// A user has five votes, and filing a request spends one on it, so Alice has 4 left after her
// first. The steps build on each other: the counts expected later depend on the votes cast and
// withdrawn before.
TEST_F(FeatureBoard, VotesStayWithinTheBudgetAndTheOwnVoteStays)
{
    FeatureRequestService asAlice(alice.get());
    FeatureRequestService asBob(bob.get());
    const QString bobs = file(*bob, QStringLiteral("Bob's idea"));
    const QString own = file(*alice, QStringLiteral("Alice 1"));
    EXPECT_EQ(TestUtil::await(asAlice.getRemainingVotes(aliceId)), 4);

    EXPECT_EQ(failure(asAlice.removeVote(own)), QStringLiteral("Cannot remove vote from own request"));
    // The vote that comes with filing cannot be taken back, but a toggle passes over it quietly
    // where removeVote reports a refusal.
    TestUtil::await(asAlice.toggleVote(own, aliceId, read(own)));
    EXPECT_EQ(read(own).voteCount, 1) << "toggling one's own vote does nothing";

    TestUtil::await(asAlice.voteForRequest(bobs));
    EXPECT_EQ(read(bobs).voteCount, 2);
    EXPECT_TRUE(read(bobs).hasVoted(aliceId));
    EXPECT_EQ(failure(asAlice.voteForRequest(bobs)), QStringLiteral("Already voted"));
    // The request is read again for this call, so the copy handed over already lists Alice as a
    // voter and the toggle withdraws her vote: 2 becomes 1.
    TestUtil::await(asAlice.toggleVote(bobs, aliceId, read(bobs)));
    EXPECT_EQ(read(bobs).voteCount, 1);
    EXPECT_EQ(failure(asAlice.removeVote(bobs)), QStringLiteral("Haven't voted yet"));
    EXPECT_EQ(failure(asAlice.voteForRequest(QStringLiteral("missing"))), QStringLiteral("Request not found"));

    // Five open requests of her own use up the budget.
    for (int i = 2; i <= 5; ++i) {
        file(*alice, QStringLiteral("Alice %1").arg(i));
    }
    // Her first request and the four filed in the loop make five open ones. Her vote on Bob's
    // request was withdrawn earlier, so it does not count here.
    EXPECT_EQ(TestUtil::await(asAlice.getRemainingVotes(aliceId)), 0);
    EXPECT_EQ(failure(asAlice.voteForRequest(bobs)),
              QStringLiteral("No votes remaining. Remove a vote from another request first."));
    // Past the app's check the store refuses the sixth vote too.
    EXPECT_EQ(codeOf(alice->updateDocument(kRequests, bobs,
                                           {{"voteCount", CloudFieldValue::increment(1)},
                                            {"voterIds", CloudFieldValue::arrayUnion({aliceId.toStdString()})}})),
              QStringLiteral("permission-denied"));
    // Closing one of them frees a vote.
    FeatureRequestService asAdmin(admin.get());
    // Votes on closed requests no longer count: four open ones remain, which leaves one vote, and
    // the call refused above now goes through.
    TestUtil::await(asAdmin.updateRequestStatus(own, FeatureStatus::completed));
    EXPECT_EQ(TestUtil::await(asAlice.getRemainingVotes(aliceId)), 1);
    TestUtil::await(asAlice.voteForRequest(bobs));
    EXPECT_EQ(read(bobs).voteCount, 2);
}

TEST_F(FeatureBoard, FiveCommentsInARowBlockASixthUnlessSomeoneElseReplied)
{
    FeatureRequestService asAlice(alice.get());
    FeatureRequestService asBob(bob.get());
    const QString request = file(*alice, QStringLiteral("Thread"));
    for (int i = 0; i < 5; ++i) {
        // The blanks around the name and the text are deliberate. The lookups at the end of the
        // test search for "c0" and "Al", which match only if both were trimmed.
        TestUtil::await(asAlice.addComment({}, QStringLiteral("  Al  "), QStringLiteral(" c%1 ").arg(i), request));
        QTest::qWait(2); // distinct creation times
    }
    EXPECT_EQ(read(request).commentCount, 5);
    EXPECT_FALSE(TestUtil::await(asAlice.canUserComment(request, aliceId)));
    EXPECT_EQ(failure(asAlice.addComment({}, std::nullopt, QStringLiteral("six"), request)),
              QStringLiteral("You've posted 5 comments in a row. Please wait for another user to reply before "
                             "commenting again."));
    // Written straight to the store, the sixth is refused there as well.
    const json sixth{{"requestId", request.toStdString()},
                     {"userId", aliceId.toStdString()},
                     {"content", "six"},
                     {"isAdmin", false},
                     {"isModerator", false},
                     {"createdAt", CloudTimestamp::make(QDateTime::currentMSecsSinceEpoch())}};
    // The comment and the raised count go in one batch, so the count keeps in step with the
    // comments. The run of five is then what stands against it.
    EXPECT_EQ(codeOf(alice->commitBatch({{.collection = kComments, .data = sixth},
                                         {.collection = kRequests,
                                          .id = request,
                                          .data = {{"commentCount", CloudFieldValue::increment(1)}},
                                          .kind = CloudBatchWrite::Kind::update}})),
              QStringLiteral("permission-denied"));

    TestUtil::await(asBob.addComment({}, QStringLiteral("Bob"), QStringLiteral("reply"), request));
    // Bob's reply needs an earlier creation time than Alice's next comment, because the order of
    // the comments decides whose run is the latest.
    QTest::qWait(2);
    EXPECT_TRUE(TestUtil::await(asAlice.canUserComment(request, aliceId)));
    TestUtil::await(asAlice.addComment({}, std::nullopt, QStringLiteral("again"), request));

    const QList<CloudDocument> docs = TestUtil::await(seed->queryDocuments(
        CloudQuery{.collection = kComments, .whereEqual = {{"requestId", request.toStdString()}}}));
    // Five comments, Bob's reply and Alice's next one make seven. Neither refused attempt may have
    // left a document behind.
    ASSERT_EQ(docs.size(), 7);
    const auto firstDoc = std::find_if(docs.begin(), docs.end(),
                                       [](const CloudDocument &d) { return d.data.value("content", "") == "c0"; });
    ASSERT_NE(firstDoc, docs.end()) << "content is stored trimmed";
    EXPECT_EQ(FeatureComment::fromFirestore(*firstDoc).authorName, QStringLiteral("Al"));
}

TEST_F(FeatureBoard, AdminsAndProfileModeratorsAreNeverBlockedAndAdminsSignAsAdmin)
{
    FeatureRequestService asAdmin(admin.get());
    FeatureRequestService asBob(bob.get());
    const QString request = file(*alice, QStringLiteral("Staff thread"));
    // Bob is made a moderator through his profile flag.
    EXPECT_FALSE(TestUtil::await(asBob.isModerator()));
    // The same service object has just answered false, so the earlier answer must not stick once
    // an admin sets the flag from another client.
    TestUtil::await(CommunityAdminWrites(*admin).setModerator(bobId, true));
    EXPECT_TRUE(TestUtil::await(asBob.isModerator()));
    EXPECT_TRUE(FeatureRequestService::isUserModeratorSync(bobId)) << "the answer fills the profile cache";
    for (int i = 0; i < 6; ++i) {
        TestUtil::await(asAdmin.addComment({}, QStringLiteral("Typed name"), QStringLiteral("a%1").arg(i), request));
        TestUtil::await(asBob.addComment({}, std::nullopt, QStringLiteral("b%1").arg(i), request));
    }
    // Together with b5 from the loop above, Bob now has seven comments in a row, past the five at
    // which an ordinary user is stopped.
    for (int i = 0; i < 6; ++i) {
        TestUtil::await(asBob.addComment({}, std::nullopt, QStringLiteral("more%1").arg(i), request));
    }
    const QList<CloudDocument> docs = TestUtil::await(
        seed->queryDocuments(CloudQuery{.collection = kComments, .whereEqual = {{"userId", adminId.toStdString()}}}));
    ASSERT_FALSE(docs.isEmpty());
    // Any of the admin's six comments will do, since each was sent with the same typed name and
    // must carry "Admin" instead.
    const FeatureComment adminComment = FeatureComment::fromFirestore(docs.first());
    EXPECT_EQ(adminComment.authorName, QStringLiteral("Admin"));
    EXPECT_TRUE(adminComment.isAdmin);
    // Six rounds of two comments and Bob's six more make 18, which shows that none was dropped and
    // each raised the count once.
    EXPECT_EQ(read(request).commentCount, 18);
}

// The store refuses a request whose counts are not counts, on
// creation and on a vote's update; a request filed the usual way still goes in.
TEST_F(FeatureBoard, TheStoreRefusesCountsThatAreNotCounts)
{
    // Builds a request that is acceptable except for the two values passed in. The row "fine",
    // with 0 and 10, proves this, so a refusal in the table can be put down to the odd value.
    const auto request = [this](json commentCount, json sizeBytes) {
        return json{{"userId", aliceId.toStdString()},
                    {"title", "t"},
                    {"description", "d"},
                    {"category", "newFeature"},
                    {"status", "pending"},
                    {"voteCount", 1},
                    {"voterIds", {aliceId.toStdString()}},
                    {"commentCount", commentCount},
                    {"attachments", {{{"url", "https://h/a.png"}, {"sizeBytes", sizeBytes}}}}};
    };
    const struct {
        const char *name;
        json data;
    } refused[] = {
        {"huge comment count", request(1e300, 10)},  {"fractional comment count", request(0.5, 10)},
        {"huge attachment size", request(0, 1e300)}, {"negative attachment size", request(0, -1)},
        {"text attachment size", request(0, "big")},
    };
    // The case name with underscores for blanks serves as the document id, so each attempt is a
    // creation of its own. The final false asks for a whole document rather than a merge.
    for (const auto &c : refused)
        EXPECT_EQ(codeOf(alice->setDocument(kRequests, QString::fromLatin1(c.name).replace(u' ', u'_'), c.data, false)),
                  QStringLiteral("permission-denied"))
            << c.name;
    EXPECT_EQ(codeOf(alice->setDocument(kRequests, QStringLiteral("fine"), request(0, 10), false)),
              QStringLiteral("ok"));

    const QString id = file(*alice, QStringLiteral("Counted"));
    ASSERT_FALSE(id.isEmpty());
    // The voter list is what a vote by Bob should produce; only the count is wrong. Sent as a
    // merge, it tests the rule for updates, and the count must still be 1 afterwards.
    const json vote{{"voteCount", 1e300}, {"voterIds", {aliceId.toStdString(), bobId.toStdString()}}};
    EXPECT_EQ(codeOf(bob->setDocument(kRequests, id, vote, true)), QStringLiteral("permission-denied"));
    EXPECT_EQ(read(id).voteCount, 1);
}

TEST_F(FeatureBoard, StaffActionsAreTheAdminsAndTheStoreAgrees)
{
    FeatureRequestService asAlice(alice.get());
    FeatureRequestService asBob(bob.get());
    FeatureRequestService asAdmin(admin.get());
    const QString request = file(*alice, QStringLiteral("Needs staff"));

    EXPECT_EQ(failure(asAlice.updateRequestStatus(request, FeatureStatus::planned)), QStringLiteral("Not authorized"));
    EXPECT_EQ(failure(asAlice.addAdminReply(request, QStringLiteral("me"))), QStringLiteral("Not authorized"));
    EXPECT_EQ(failure(CommunityAdminWrites(*alice).setExperiencedUser(aliceId, true)),
              QStringLiteral("Not authorized"));
    // The same writes straight to the store.
    const struct {
        const char *name;
        LocalCloudBackend *as;
        QString collection;
        QString id;
        json data;
    } raw[] = {
        {"status", alice.get(), kRequests, request, {{"status", "planned"}}},
        {"reply", alice.get(), kRequests, request, {{"adminReply", "self-made"}}},
        {"another's title", bob.get(), kRequests, request, {{"title", "mine now"}}},
        {"profile flag", alice.get(), QStringLiteral("user_community_profiles"), aliceId, {{"isModerator", true}}},
        {"voice catalogue", bob.get(), QStringLiteral("voice_catalog"), QStringLiteral("v1"), {{"name", "x"}}},
        {"changelog", bob.get(), QStringLiteral("changelog"), QStringLiteral("e1"), {{"version", "9"}}},
    };
    for (const auto &c : raw) {
        EXPECT_EQ(codeOf(c.as->setDocument(c.collection, c.id, c.data, true)), QStringLiteral("permission-denied"))
            << c.name;
    }

    TestUtil::await(asAdmin.updateRequestStatus(request, FeatureStatus::inProgress));
    TestUtil::await(asAdmin.addAdminReply(request, QStringLiteral("   ")));
    EXPECT_EQ(read(request).status, FeatureStatus::inProgress);
    EXPECT_EQ(read(request).adminReply, QString()) << "a blank reply is stored as empty text";

    // Experienced without a profile document: created with the other flag off.
    TestUtil::await(CommunityAdminWrites(*admin).setExperiencedUser(aliceId, true));
    const auto profile = TestUtil::await(seed->getDocument(QStringLiteral("user_community_profiles"), aliceId));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->data["isModerator"], false);
    EXPECT_EQ(profile->data["isExperiencedUser"], true);
    EXPECT_EQ(profile->data["updatedBy"], adminId.toStdString());
    EXPECT_TRUE(CloudTimestamp::is(profile->data["updatedAt"]));

    // Deleting: not Bob's to delete, the author's with its comments.
    TestUtil::await(asBob.addComment({}, std::nullopt, QStringLiteral("hi"), request));
    // The whole collection is read without a filter, which works because this test has stored a
    // single comment so far.
    const QList<CloudDocument> comments = TestUtil::await(seed->queryDocuments(CloudQuery{.collection = kComments}));
    ASSERT_EQ(comments.size(), 1);
    // Alice wrote the request but not the comment, and owning the request does not let her delete
    // what others said on it.
    EXPECT_EQ(failure(asAlice.deleteComment(comments.first().id, request)),
              QStringLiteral("Not authorized to delete this comment"));
    EXPECT_EQ(codeOf(alice->deleteDocument(kComments, comments.first().id)), QStringLiteral("permission-denied"));
    EXPECT_EQ(failure(asBob.deleteRequest(request)), QStringLiteral("Not authorized to delete this request"));
    EXPECT_EQ(codeOf(bob->deleteDocument(kRequests, request)), QStringLiteral("permission-denied"));
    // Deleting a request that does not exist counts as done, so repeating a delete is harmless to
    // the caller. The marker text means that no exception came.
    EXPECT_EQ(failure(asBob.deleteRequest(QStringLiteral("missing"))), QStringLiteral("<no failure>"));
    // Bob's comment has to go along with the request, or it would stay behind pointing at nothing;
    // the empty query afterwards checks that.
    TestUtil::await(FeatureRequestService(admin.get()).deleteRequest(request));
    EXPECT_FALSE(TestUtil::await(seed->getDocument(kRequests, request)));
    EXPECT_TRUE(TestUtil::await(seed->queryDocuments(CloudQuery{.collection = kComments})).isEmpty());
    // The author deletes a request of her own with her comment on it.
    const QString own = file(*alice, QStringLiteral("Second thoughts"));
    TestUtil::await(asAlice.addComment({}, std::nullopt, QStringLiteral("never mind"), own));
    TestUtil::await(asAlice.deleteRequest(own));
    EXPECT_FALSE(TestUtil::await(seed->getDocument(kRequests, own)));
}

TEST_F(FeatureBoard, AnOpenBugReportOfTheSameErrorIsNotFiledTwice)
{
    FeatureRequestService asAlice(alice.get());
    const QString fp = QStringLiteral("socket closed at port=<n>");
    const QString first = file(*alice, QStringLiteral("Error: socket closed"), FeatureCategory::bugFix, fp);
    try {
        TestUtil::await(asAlice.submitRequest({}, FeatureCategory::bugFix, QStringLiteral("d"), fp, std::nullopt,
                                              QStringLiteral("Error: socket closed")));
        FAIL() << "a duplicate was filed";
    } catch (const DuplicateOpenBugException &e) {
        // The exception carries the request that is already open, so the caller can lead the user
        // to it instead of just reporting a refusal.
        EXPECT_EQ(e.existing().id, first);
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Duplicate open bug ticket ") + first);
    }
    // Another category, or no fingerprint, is never compared.
    EXPECT_FALSE(file(*alice, QStringLiteral("Idea with fp"), FeatureCategory::improvement, fp).isEmpty());
    EXPECT_FALSE(file(*alice, QStringLiteral("Bug without fp"), FeatureCategory::bugFix, QString()).isEmpty());
    // Once closed, the same error may be reported again.
    TestUtil::await(FeatureRequestService(admin.get()).updateRequestStatus(first, FeatureStatus::completed));
    // The improvement with the same fingerprint is still open at this point, but it is not a bug
    // report and so must not be found.
    EXPECT_FALSE(TestUtil::await(asAlice.findOpenDuplicateBug(fp, QStringLiteral("x"))));
}

TEST_F(FeatureBoard, CompletedRequestsComeInPagesOfTwenty)
{
    for (int i = 0; i < 21; ++i) {
        // Completed and declined alternate, as both belong in the list of closed requests. The
        // update time grows with i, so newest first puts "done 20" at the top and leaves "done 0"
        // alone on the second page.
        json data{{"userId", "x"},
                  {"title", QStringLiteral("done %1").arg(i).toStdString()},
                  {"status", i % 2 ? "completed" : "declined"},
                  {"voteCount", 1},
                  {"voterIds", {"x"}},
                  {"updatedAt", CloudTimestamp::make(1'800'000'000'000 + i)}};
        TestUtil::await(seed->setDocument(kRequests, QStringLiteral("d%1").arg(i), data, false));
    }
    // An open request must not appear in the pages; if it did, the second page would hold two
    // entries.
    file(*alice, QStringLiteral("still open"));
    FeatureRequestService asBob(bob.get());
    const FeatureRequestPage first = TestUtil::await(asBob.fetchCompletedPage());
    ASSERT_EQ(first.requests.size(), 20);
    EXPECT_TRUE(first.hasMore);
    EXPECT_EQ(first.requests.first().title, QStringLiteral("done 20"));
    const FeatureRequestPage second = TestUtil::await(asBob.fetchCompletedPage(first.cursor));
    ASSERT_EQ(second.requests.size(), 1);
    EXPECT_FALSE(second.hasMore);
    EXPECT_EQ(second.requests.first().title, QStringLiteral("done 0"));
}

TEST_F(FeatureBoard, LiveListsFollowAnotherAccountsVoteAndShowABrokenDocument)
{
    // One client whose account changes, so the live lists see the writes.
    LocalCloudBackend shared(dir.path());
    shared.initializeApp();
    const QString first = shared.signInAnonymously();
    shared.setEnforcesRules(true);
    FeatureRequestService service(&shared);
    TestUtil::await(service.submitRequest({}, FeatureCategory::uiUx, QStringLiteral("d"), std::nullopt, std::nullopt,
                                          QStringLiteral("Live one")));
    // Declared after the service and the backend, so it is destroyed before them; the feeds are
    // handed to it as their owner.
    QObject owner;
    FeatureFeed *popular = service.getPopularRequests(&owner);
    FeatureFeed *mine = service.getMyRequests(first, &owner);
    FeatureFeed *votes = service.getActiveVotesFeed(first, &owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popular->hasValue() && mine->hasValue() && votes->hasValue(); }));
    ASSERT_EQ(popular->requests().size(), 1);
    EXPECT_EQ(votes->requests().size(), 1);

    shared.signOut();
    // A new anonymous account is needed because the first one already holds the vote that came
    // with filing, and a second vote by it would be refused.
    shared.signInAnonymously();
    TestUtil::await(service.voteForRequest(popular->requests().first().id));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popular->requests().first().voteCount == 2; }));

    // A document with a wrong type breaks only the lists that hold it.
    json broken{{"userId", "zz"}, {"status", "pending"}, {"voteCount", "lots"}};
    TestUtil::await(seed->setDocument(kRequests, QStringLiteral("broken"), broken, false));
    // The broken document was written through seed, which this client's live lists do not notice
    // by themselves. A write through the shared client makes them run again and meet it.
    TestUtil::await(service.submitRequest({}, FeatureCategory::uiUx, QStringLiteral("d"), std::nullopt, std::nullopt,
                                          QStringLiteral("Nudge")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popular->error().has_value(); }));
    EXPECT_FALSE(mine->error().has_value());
}

} // namespace
