// The board's view models over the embedded store with its rules on, driven
// through their actions as the screens drive them, and the screens drawn
// offscreen for a person to look at (build/screenshots/).
#include "community/CommunityTestSupport.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/community/ChangelogModels.h"
#include "screens/community/CommunityScreenSupport.h"
#include "screens/community/FeatureRequestDetailModel.h"
#include "screens/community/FeatureRequestsScreenModel.h"
#include "screens/community/SupportTicketDialogModel.h"
#include "screens/settings/SettingsHubModel.h"
#include "screens/settings/SettingsListModel.h"
#include "services/community/CommunityAdmin.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/community/FeatureRequestRows.h"
#include "services/storage/Preferences.h"
#include "services/support/SupportTicketFlow.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace
{

// Each test gets a fresh rig plus preferences in a file of its own, and looks at the board as
// Alice until it calls viewAs(). That sets the screens' backend, while FeatureRequestService and
// CommunityAdminWrites are handed one directly, so a test can act as one person and look as
// another.
class BoardScreens : public CommunityBoardRig
{
protected:
    void SetUp() override
    {
        CommunityBoardRig::SetUp();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("screen-prefs.json")));
        FeatureRequestNotificationService::instance().setPreferencesForTests(prefs.get());
        FeatureRequestDetailModel::setPreferencesForTests(prefs.get());
        viewAs(alice.get());
    }
    void TearDown() override
    {
        // The backend, the file host and the preferences are shared state that outlives the test;
        // they are cleared before the rig and prefs go, so a later test does not start with
        // pointers to freed objects.
        CommunityScreenSupport::setBackendForTests(nullptr);
        CommunityScreenSupport::setCloudFileHost(QUrl());
        FeatureRequestNotificationService::instance().setPreferencesForTests(nullptr);
        FeatureRequestDetailModel::setPreferencesForTests(nullptr);
        CommunityBoardRig::TearDown();
    }
    void viewAs(LocalCloudBackend *backend) { CommunityScreenSupport::setBackendForTests(backend); }

    // Builds the row a screen would hand to a model, from a fresh read of the store. It is a
    // snapshot: votes or replies that come later are not in it, so tests call it again when they
    // need the present state.
    QVariantMap rowOf(const QString &id, const QString &viewer, bool admin = false)
    {
        return CommunityScreenSupport::requestRow(read(id), viewer, admin);
    }

    std::unique_ptr<Preferences> prefs;
};

// Alice files, votes, opens a request with news and files again through the ticket dialog, all
// against one live board model. The steps build on each other: the vote counts and the size of
// mine() depend on what was filed above them.
TEST_F(BoardScreens, TheBoardListsVotesAndLandsOnMyRequestsAfterFiling)
{
    const QString bobs = file(*bob, QStringLiteral("Dark mode"));
    file(*bob, QStringLiteral("Bigger fonts"));
    const QString own = file(*alice, QStringLiteral("Offline mode"));
    FeatureRequestsScreenModel board;
    EXPECT_EQ(board.remainingVotes(), 5) << "five before the first count arrives";
    board.start();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return board.popularState() == CommunityFeedState::List && board.mineState() == CommunityFeedState::List;
    }));
    EXPECT_EQ(board.accountId(), aliceId);
    EXPECT_FALSE(board.isAdmin());
    EXPECT_EQ(board.popular().size(), 3);
    ASSERT_EQ(board.mine().size(), 1);
    const QVariantMap mine = board.mine().first().toMap();
    EXPECT_TRUE(mine.value(QStringLiteral("voted")).toBool());
    EXPECT_FALSE(mine.value(QStringLiteral("voteEnabled")).toBool()) << "the author's own vote cannot be withdrawn";
    // Filing spends a vote on one's own request: Alice filed one, so 4 of her 5 are left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.remainingVotes() == 4; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.completedState() == CommunityFeedState::Empty; }));

    // The vote for Bob's request takes Alice from 4 to 3 left and his request from its author's 1
    // vote to 2.
    board.toggleVote(rowOf(bobs, aliceId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.remainingVotes() == 3; }));
    EXPECT_EQ(read(bobs).voteCount, 2);
    const QVariantList popular = board.popular();
    // Dark mode now has 2 votes; the other two have 1 each.
    EXPECT_EQ(popular.first().toMap().value(QStringLiteral("title")), QStringLiteral("Dark mode"))
        << "most votes first";

    // A request of her own that an admin planned carries the unread mark until opened.
    TestUtil::await(FeatureRequestService(admin.get()).updateRequestStatus(own, FeatureStatus::planned));
    TestUtil::await(FeatureRequestService(alice.get()).addComment({}, std::nullopt, QStringLiteral("nudge"), own));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.hasUnread(); }));
    // The spy must exist before openRequest(), since the signal and the cleared mark are checked
    // right after the call with no wait.
    QSignalSpy opened(&board, &FeatureRequestsScreenModel::detailRequested);
    board.openRequest(board.mine().first().toMap());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_FALSE(board.hasUnread());

    SupportTicketDialogModel dialog;
    dialog.setDraft(SupportTicketFlow::Draft{}.toVariant());
    QSignalSpy finished(&dialog, &SupportTicketDialogModel::finished);
    QSignalSpy messages(&dialog, &SupportTicketDialogModel::message);
    // A title of blanks counts as empty and stops the submit. That finished has a single entry
    // after the next submit shows this one sent none.
    TestUtil::await(dialog.runSubmit(QStringLiteral("  "), QStringLiteral("d"), QString()));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().first().toString(), QStringLiteral("Please fill in title and description"));
    TestUtil::await(
        dialog.runSubmit(QStringLiteral("Sync"), QStringLiteral("Across machines"), QStringLiteral(" Al ")));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    // Nothing here connects the dialog to board, yet filing moves it to the tab with index 1, and
    // the new request reaches mine() through the running feed.
    EXPECT_EQ(board.currentTab(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.mine().size() == 2; }));
}

TEST_F(BoardScreens, ATicketCarriesItsLogAndARepeatedBugShowsTheOpenReport)
{
    QTemporaryDir files;
    const QString log = files.filePath(QStringLiteral("parvel-error.log"));
    {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("trace\n");
    }
    SupportTicketFlow::Draft draft;
    draft.title = QStringLiteral("Error: disk full");
    draft.description = QStringLiteral("it broke");
    draft.category = FeatureCategory::bugFix;
    draft.files = {log};
    draft.fromError = true;
    draft.errorFingerprint = QStringLiteral("disk full");
    SupportTicketDialogModel first;
    first.setDraft(draft.toVariant());
    TestUtil::await(first.runSubmit(draft.title, draft.description, QString()));
    const QList<CloudDocument> docs =
        TestUtil::await(seed->queryDocuments(CloudQuery{.collection = QStringLiteral("feature_requests")}));
    ASSERT_EQ(docs.size(), 1);
    const FeatureRequest filed = FeatureRequest::fromFirestore(docs.first());
    ASSERT_EQ(filed.attachments.size(), 1);
    EXPECT_TRUE(filed.attachments.first().isLog());
    EXPECT_TRUE(filed.attachments.first().url.isEmpty());
    EXPECT_EQ(filed.errorFingerprint, QStringLiteral("disk full"));

    SupportTicketDialogModel second;
    // The same draft again, with the same errorFingerprint, has to end in duplicateFound with the
    // row of the first report.
    second.setDraft(draft.toVariant());
    QSignalSpy duplicate(&second, &SupportTicketDialogModel::duplicateFound);
    TestUtil::await(second.runSubmit(draft.title, draft.description, QString()));
    ASSERT_EQ(duplicate.size(), 1);
    EXPECT_EQ(duplicate.first().first().toMap().value(QStringLiteral("id")), filed.id);
    EXPECT_EQ(
        TestUtil::await(seed->queryDocuments(CloudQuery{.collection = QStringLiteral("feature_requests")})).size(), 1);
}

TEST_F(BoardScreens, ThreadBadgesLimitNoticeAndStaffActions)
{
    const QString request = file(*alice, QStringLiteral("Badges"));
    // With no moderators configured by id, Bob's MOD badge has to come from the flag stored in the
    // next line.
    AppAdminConfig::setModeratorAccountIds({});
    TestUtil::await(CommunityAdminWrites(*admin).setModerator(bobId, true));
    TestUtil::await(CommunityAdminWrites(*admin).setExperiencedUser(bobId, true));
    // The admin gets the flag too, yet the table below expects ADMIN alone on that comment.
    TestUtil::await(CommunityAdminWrites(*admin).setExperiencedUser(adminId, true));
    TestUtil::await(FeatureRequestService(admin.get()).addComment({}, std::nullopt, QStringLiteral("admin"), request));
    // The rows are checked by index, so the pauses give the comments different times and with them
    // a fixed order.
    QTest::qWait(2);
    TestUtil::await(
        FeatureRequestService(bob.get()).addComment({}, QStringLiteral("Bob"), QStringLiteral("mod"), request));
    QTest::qWait(2);

    FeatureRequestDetailModel detail;
    detail.setRequest(rowOf(request, aliceId));
    detail.setAccountId(aliceId);
    detail.start();
    EXPECT_TRUE(detail.mine());
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail.commentsState() == CommunityFeedState::List; }));
    // The text is 201 letters, one more than the collapsed form keeps, so the row must be marked
    // long and show 200 letters and the ellipsis.
    const QString own = QString(201, u'x');
    detail.sendComment(own + QStringLiteral("  "), QStringLiteral("Alice"), {});
    // sendComment() returns before the comment is stored. Waiting for sending() to end matters as
    // well, since more comments are sent from the same model below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail.comments().size() == 3 && !detail.sending(); }));
    EXPECT_EQ(prefs->getString(QStringLiteral("feature_request_user_name")), QStringLiteral("Alice"));
    QTest::qWait(20);
    // Alice is both the viewer and the request's author, hence YOU and OP on her comment and the
    // right to delete it and no other. Bob has both flags and shows both badges.
    const struct {
        int index;
        QStringList badges;
        bool canDelete;
    } expected[] = {
        {0, {QStringLiteral("ADMIN")}, false},
        {1, {QStringLiteral("MOD"), QStringLiteral("EXP")}, false},
        {2, {QStringLiteral("YOU"), QStringLiteral("OP")}, true},
    };
    const QVariantList comments = detail.comments();
    for (const auto &e : expected) {
        const QVariantMap row = comments.at(e.index).toMap();
        EXPECT_EQ(row.value(QStringLiteral("badges")).toStringList(), e.badges) << e.index;
        EXPECT_EQ(row.value(QStringLiteral("canDelete")).toBool(), e.canDelete) << e.index;
    }
    EXPECT_TRUE(comments.at(2).toMap().value(QStringLiteral("long")).toBool());
    EXPECT_EQ(comments.at(2).toMap().value(QStringLiteral("collapsed")).toString(), QString(200, u'x') + u"… ");

    // Staff actions as the author: refused with the service's words.
    QSignalSpy messages(&detail, &FeatureRequestDetailModel::message);
    TestUtil::await(detail.runSetStatus(FeatureStatus::planned));
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().first().toString(), QStringLiteral("Error: Not authorized"));
    // Five in a row: the notice shows and the sixth is refused for 6 seconds.
    for (int i = 0; i < 4; ++i) {
        // The long comment above was Alice's first, so these four make five.
        TestUtil::await(detail.runSend(QStringLiteral("more %1").arg(i), QString(), {}));
        QTest::qWait(2);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail.limitReached(); }));
    TestUtil::await(detail.runSend(QStringLiteral("sixth"), QString(), {}));
    EXPECT_TRUE(
        messages.last().first().toString().startsWith(QStringLiteral("Could not post comment: You've posted 5")));
    EXPECT_EQ(messages.last().at(2).toInt(), 6000);

    // The admin's view: sets the status and the reply, and may delete anyone's comment.
    viewAs(admin.get());
    FeatureRequestDetailModel staff;
    staff.setRequest(rowOf(request, adminId, true));
    staff.setAccountId(adminId);
    staff.setIsAdmin(true);
    staff.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return staff.commentsState() == CommunityFeedState::List; }));
    EXPECT_TRUE(staff.comments().first().toMap().value(QStringLiteral("canDelete")).toBool());
    TestUtil::await(staff.runSetStatus(FeatureStatus::inProgress));
    TestUtil::await(staff.runSaveReply(QStringLiteral("  On it  ")));
    EXPECT_EQ(read(request).status, FeatureStatus::inProgress);
    EXPECT_EQ(read(request).adminReply, QStringLiteral("On it"));
}

// A changelog entry's date follows the app's language, not the machine's.
TEST(CommunityScreenText, ChangelogDatesInTheAppsLanguage)
{
    const QDate date(2026, 12, 29);
    // A language code with a region reads like the plain language: de_DE gives the same text as
    // de.
    const struct {
        const char *language;
        QString text;
    } cases[] = {
        {"en", QStringLiteral("Dec 29, 2026")},     {"de", QStringLiteral("29. Dez. 2026")},
        {"fr", QStringLiteral("29 déc. 2026")},     {"es", QStringLiteral("29 dic 2026")},
        {"ru", QStringLiteral("29 дек. 2026 г.")},  {"zh", QStringLiteral("2026年12月29日")},
        {"de_DE", QStringLiteral("29. Dez. 2026")}, {"", QStringLiteral("Dec 29, 2026")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChangelogScreenModel::dateText(date, QString::fromLatin1(c.language)), c.text) << c.language;
}

TEST(CommunityScreenText, RelativeTimesAndAttachmentLinks)
{
    // A fixed now is passed in, so the results do not depend on the clock. 59 seconds is still
    // below a minute, 6 days and 23 hours round down to 6d, and at 7 full days the text turns into
    // a date: 10 September less 7 days, written with the day before the month.
    const QDateTime now(QDate(2026, 9, 10), QTime(12, 0));
    const struct {
        qint64 secondsAgo;
        const char *text;
    } times[] = {{59, "Just now"}, {3600, "1h ago"}, {6 * 86400 + 23 * 3600, "6d ago"}, {7 * 86400, "3/9/2026"}};
    for (const auto &t : times) {
        EXPECT_EQ(CommunityScreenSupport::relativeTime(now.addSecs(-t.secondsAgo), now), QString::fromLatin1(t.text));
    }

    QTemporaryDir dir;
    // This test has no rig, so it makes its own store and sets the backend and the file host by
    // hand; both are cleared below, before store is destroyed at the end.
    LocalCloudBackend store(dir.path());
    store.initializeApp();
    CommunityScreenSupport::setBackendForTests(&store);
    CommunityScreenSupport::setCloudFileHost(QUrl(QStringLiteral("https://cloud.example.org:8443")));
    QDir(dir.path()).mkpath(QStringLiteral("files"));
    QFile inside(dir.filePath(QStringLiteral("files/abc")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    QTemporaryDir elsewhere;
    QFile outside(elsewhere.filePath(QStringLiteral("secret.png")));
    // The file outside exists too, so its link is refused for where it lies and not because it is
    // missing.
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // A web link passes when scheme, host and port match the cloud host, upper or lower case in
    // the host aside, and when it names no user. Without a port, https means 443, which is not
    // 8443. The path files/../../etc/passwd starts under files but climbs out of it and of the
    // store's directory, so the beginning of a local path is not enough.
    const struct {
        QString url;
        bool allowed;
    } links[] = {
        {QStringLiteral("https://cloud.example.org:8443/o/a.png"), true},
        {QStringLiteral("https://CLOUD.example.org:8443/o/a.png"), true},
        // The host's own port only: another service on the same machine is not the host.
        {QStringLiteral("https://cloud.example.org/o/a.png"), false},
        {QStringLiteral("https://cloud.example.org:9000/o/a.png"), false},
        {QStringLiteral("https://evil.example.com/a.png"), false},
        {QStringLiteral("https://user@cloud.example.org:8443/a.png"), false},
        {QStringLiteral("http://cloud.example.org:8443/a.png"), false},
        {QStringLiteral("javascript:alert(1)"), false},
        {QUrl::fromLocalFile(inside.fileName()).toString(), true},
        {QUrl::fromLocalFile(outside.fileName()).toString(), false},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("files/../../etc/passwd"))).toString(), false},
        {QString(), false},
    };
    for (const auto &l : links) {
        EXPECT_EQ(CommunityScreenSupport::attachmentUrlAllowed(l.url), l.allowed) << l.url.toStdString();
    }
    CommunityScreenSupport::setBackendForTests(nullptr);
    CommunityScreenSupport::setCloudFileHost(QUrl());

    // Unlike an attachment, a store link is not tied to the cloud host, which has just been
    // cleared: an https link to another host passes, while an app scheme, a file and an empty link
    // are refused.
    EXPECT_TRUE(ChangelogDialogModel::storeUrlAllowed(QStringLiteral("https://apps.example.com/app/1")));
    EXPECT_FALSE(ChangelogDialogModel::storeUrlAllowed(QStringLiteral("itms-apps://x")));
    EXPECT_FALSE(ChangelogDialogModel::storeUrlAllowed(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(ChangelogDialogModel::storeUrlAllowed(QString()));
}

TEST_F(BoardScreens, TheRoleSheetAndTheChangelogFormKeepTheirOwnChecks)
{
    AdminUserManageModel asAlice;
    asAlice.setUserId(bobId);
    QSignalSpy aliceMessages(&asAlice, &AdminUserManageModel::message);
    TestUtil::await(asAlice.runWrite(true, true));
    ASSERT_EQ(aliceMessages.size(), 1);
    EXPECT_EQ(aliceMessages.first().first().toString(), QStringLiteral("Not authorized"));
    EXPECT_FALSE(asAlice.isModerator());

    viewAs(admin.get());
    AdminUserManageModel asAdmin;
    asAdmin.setUserId(bobId);
    // One call writes one flag: Bob becomes a moderator and his experienced flag stays off.
    TestUtil::await(asAdmin.runWrite(true, true));
    EXPECT_TRUE(asAdmin.isModerator());
    EXPECT_FALSE(asAdmin.isExperienced());
    EXPECT_FALSE(asAdmin.busy());

    // The publish form is tested as Bob through the app-wide instance, not through viewAs(). He is
    // a moderator by now, which does not make him a publisher.
    CloudBackend::setInstanceForTests(bob.get());
    CloudBackend::markReady();
    ChangelogAdminFormModel form;
    QSignalSpy formMessages(&form, &ChangelogAdminFormModel::message);
    // A missing version is reported at the field and not as a message, as the count of one message
    // after the next attempt shows.
    TestUtil::await(form.runPublish(QStringLiteral("  "), QString(), QString(), QString()));
    EXPECT_EQ(form.versionError(), QStringLiteral("Required"));
    // The form starts with one line, so two more make indexes 0 to 2. Removing the untouched index
    // 1 moves "three" up to 1.
    form.addLine();
    form.addLine();
    form.setLine(0, QStringLiteral("one"));
    form.setLine(2, QStringLiteral("three"));
    form.removeLine(1);
    EXPECT_EQ(form.lines(), (QStringList{QStringLiteral("one"), QStringLiteral("three")}));
    TestUtil::await(form.runPublish(QStringLiteral("2.0"), QString(), QString(), QString()));
    ASSERT_EQ(formMessages.size(), 1);
    EXPECT_EQ(formMessages.first().first().toString(), QStringLiteral("Failed: Not authorized"));
    // The same form is sent again below, so a failure must clear the saving flag too.
    EXPECT_FALSE(form.saving());
    AppAdminConfig::setChangelogPublisherIds({bobId});
    QSignalSpy published(&form, &ChangelogAdminFormModel::published);
    // The lines survive the refused attempt: they are not entered again and come out as the
    // entry's changes.
    TestUtil::await(form.runPublish(QStringLiteral("2.0"), QStringLiteral("Big"), QString(), QString()));
    EXPECT_EQ(published.size(), 1);
    const QList<CloudDocument> entries =
        TestUtil::await(seed->queryDocuments(CloudQuery{.collection = QStringLiteral("changelog")}));
    // One entry: neither refused attempt left anything in the store.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().data["changes"], nlohmann::ordered_json({"one", "three"}));
    // This fixture's TearDown() does not itself clear the app-wide instance, so the test that set
    // it does, before Bob's backend goes away with the rig.
    CloudBackend::setInstanceForTests(nullptr);
}

// Writes a picture on every run, over the one from the run before. The window has to be on screen
// still, so call it inside the block that owns the view.
void saveCommunityShot(QQuickView &view, const QString &name)
{
    const QString shots = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    view.grabWindow().save(shots + QStringLiteral("/community-") + name + QStringLiteral(".png"));
}

// The author's own vote stays (the service ignores the toggle): the detail
// page's button says so when pointed at, instead of looking pressable.
TEST_F(BoardScreens, TheOwnVoteButtonShowsTheVoteIsKept)
{
    const QString mine = file(*alice, QStringLiteral("My own idea"));
    const QString bobs = file(*bob, QStringLiteral("Bob's idea"));
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own request" : "another's request");
        // Both requests are shown to Alice, so who filed them is what sets the two passes apart.
        const QString id = own ? mine : bobs;
        ShownQmlView detail(QStringLiteral("FeatureRequestDetailScreen"),
                            {{QStringLiteral("request"), rowOf(id, aliceId)}, {QStringLiteral("accountId"), aliceId}},
                            QSize(900, 760));
        ASSERT_TRUE(detail.error.isEmpty()) << detail.error.toStdString();
        QQuickItem *vote = QuickItems::findShown(detail.item(), "featureDetailVote");
        ASSERT_NE(vote, nullptr);
        EXPECT_EQ(vote->property("tapEnabled").toBool(), !own);
        EXPECT_EQ(vote->opacity() < 1.0, own) << vote->opacity();
        const QObject *hint = vote->findChild<QObject *>(QStringLiteral("featureDetailOwnVoteHint"));
        ASSERT_NE(hint, nullptr);
        // Scene positions are window positions here, so the centre of the button can be handed to
        // mouseMove(), which makes the button hovered.
        QTest::mouseMove(&detail.view, vote->mapToScene(QPointF(vote->width() / 2, vote->height() / 2)).toPoint());
        if (own) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return hint->property("shown").toBool(); }, 3000));
            EXPECT_EQ(hint->property("text").toString(), QStringLiteral("Voted"));
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(hint->property("shown").toBool());
        }
        EXPECT_TRUE(detail.warnings.isEmpty()) << detail.warnings.join(u'\n').toStdString();
    }
}

TEST_F(BoardScreens, ScreenshotsOfTheBoardAndARequestAsAdmin)
{
    const QString request = file(*alice, QStringLiteral("Export chats as PDF with pictures"));
    file(*bob, QStringLiteral("A darker dark theme"));
    TestUtil::await(FeatureRequestService(admin.get()).addAdminReply(request, QStringLiteral("Planned for 1.5.")));
    TestUtil::await(CommunityAdminWrites(*admin).setModerator(bobId, true));
    TestUtil::await(
        FeatureRequestService(alice.get()).addComment({}, QStringLiteral("Alice"), QStringLiteral("Please!"), request));
    QTest::qWait(2);
    TestUtil::await(FeatureRequestService(bob.get()).addComment(
        {}, QStringLiteral("Bob"), QStringLiteral("Agreed, with a table of contents."), request));
    QTest::qWait(2);
    TestUtil::await(FeatureRequestService(admin.get()).addComment({}, std::nullopt, QStringLiteral("Noted."), request));
    // Switched after the data is in place; the services above were each handed their own backend
    // and do not depend on it.
    viewAs(admin.get());
    {
        ShownQmlView board(QStringLiteral("FeatureRequestsScreen"), {}, QSize(900, 700));
        ASSERT_TRUE(board.error.isEmpty()) << board.error.toStdString();
        // Time for the feeds to arrive and the page to be drawn. The picture is not compared with
        // anything; a build error or a QML warning is what fails the test.
        QTest::qWait(600);
        saveCommunityShot(board.view, QStringLiteral("board-admin"));
        EXPECT_TRUE(board.warnings.isEmpty()) << board.warnings.join(u'\n').toStdString();
    }
    {
        ShownQmlView detail(QStringLiteral("FeatureRequestDetailScreen"),
                            {{QStringLiteral("request"), rowOf(request, adminId, true)},
                             {QStringLiteral("accountId"), adminId},
                             {QStringLiteral("isAdmin"), true}},
                            QSize(900, 760));
        ASSERT_TRUE(detail.error.isEmpty()) << detail.error.toStdString();
        QTest::qWait(600);
        saveCommunityShot(detail.view, QStringLiteral("detail-admin"));
        EXPECT_TRUE(detail.warnings.isEmpty()) << detail.warnings.join(u'\n').toStdString();
    }
}

} // namespace

namespace
{
// The settings hub opens the board and the changelog in its detail pane.
TEST(CommunitySettingsEntries, TheHubMapsTheBoardAndTheChangelog)
{
    EXPECT_EQ(SettingsHubModel::pageForNavId(QStringLiteral("support.featureRequests")),
              SettingsHubModel::Page::FeatureRequests);
    EXPECT_EQ(SettingsHubModel::pageForNavId(QStringLiteral("legal.changelog")), SettingsHubModel::Page::Changelog);
    SettingsHubModel hub;
    // Tapping the entry has to end on the same page as the static mapping checked above.
    hub.tapEntry(QStringLiteral("support.featureRequests"));
    EXPECT_EQ(hub.page(), SettingsHubModel::Page::FeatureRequests);

    // The settings list's row: its title and the line under it.
    SettingsProvider owner;
    // Declared after owner, so that it is destroyed first and does not outlive the provider it was
    // given.
    SettingsListModel list;
    list.setSettingsProvider(&owner);
    // Stays empty when no section has the row, which the check after the loops reports before the
    // texts are read.
    QVariantMap board;
    for (const QVariant &section : list.sections())
        for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList())
            if (row.toMap().value(QStringLiteral("id")) == QStringLiteral("support.featureRequests"))
                board = row.toMap();
    ASSERT_FALSE(board.isEmpty());
    EXPECT_EQ(board.value(QStringLiteral("title")).toString(), QStringLiteral("Support / Feature Requests"));
    EXPECT_EQ(board.value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("Vote on features or submit your ideas"));
}
} // namespace
