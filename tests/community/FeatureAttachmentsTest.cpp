// Attachment limits and uploads, unread marks, the changelog and the support
// ticket flow against the embedded store.
#include "community/CommunityTestSupport.h"
#include "screens/community/ChangelogModels.h"
#include "screens/community/SupportTicketDialogModel.h"
#include "services/community/ChangelogService.h"
#include "services/community/FeatureAttachmentService.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/community/FeatureRequestUnreadListener.h"
#include "services/logging/ErrorReportService.h"
#include "services/storage/Preferences.h"
#include "services/support/SupportTicketFlow.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Only the name and the size matter to the callers: resize() stretches the file to the wanted
// length without writing real content. An empty path means the file could not be opened.
QString makeFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.resize(size);
    return path;
}

// Sizes sit right on the limits: 10 MB is 10 * 1024 * 1024 = 10,485,760 bytes and passes, one byte
// more fails; for logs the same holds at 1,048,576 bytes. The upper-case .PNG checks that the kind
// does not depend on the extension's case.
TEST(FeatureAttachmentLimits, TheFirstBrokenRuleIsTheMessage)
{
    QTemporaryDir dir;
    const QString photo = makeFile(dir, QStringLiteral("a.PNG"), 10'485'760);
    const QString bigPhoto = makeFile(dir, QStringLiteral("big.jpg"), 10'485'761);
    const QString log = makeFile(dir, QStringLiteral("run.log"), 1'048'576);
    const QString bigLog = makeFile(dir, QStringLiteral("big.txt"), 1'048'577);
    const QString zip = makeFile(dir, QStringLiteral("bundle.zip"), 10);
    const QString video = makeFile(dir, QStringLiteral("clip.mkv"), 10);
    const struct {
        QStringList files;
        std::optional<QString> message;
    } cases[] = {
        {{photo, log, video}, std::nullopt},
        {{photo, log, video, photo}, QStringLiteral("You can attach up to 3 files.")},
        {{bigPhoto}, QStringLiteral("Photos must be 10 MB or smaller (big.jpg).")},
        {{bigLog}, QStringLiteral("Log files must be 1 MB or smaller (big.txt).")},
        {{zip, bigPhoto}, QStringLiteral("Only photos, videos, and log files are supported (bundle.zip).")},
    };
    // The zip case also holds a photo over its limit, and the message names the zip: files are
    // judged in list order and the first one at fault decides.
    for (const auto &c : cases) {
        EXPECT_EQ(FeatureAttachmentService::validate(c.files), c.message) << c.files.join(u',').toStdString();
    }
    // A missing file is an exception, not a message, so callers of validate() have to handle both
    // outcomes.
    EXPECT_THROW(FeatureAttachmentService::validate({dir.filePath(QStringLiteral("gone.png"))}), std::runtime_error);
    EXPECT_EQ(FeatureAttachmentService::contentTypeFor(QStringLiteral("x.HEIF")), QStringLiteral("image/heic"));
    // The slash and the space in the scope each become an underscore, so the scope stays one path
    // segment. The numbers 5 and 1 form the name 5_1, and the extension is taken over in lower
    // case.
    EXPECT_EQ(FeatureAttachmentService::storagePath(QStringLiteral("u"), QStringLiteral("comment_a/b c"), 5, 1,
                                                    QStringLiteral("/t/Shot.PNG")),
              QStringLiteral("feature_requests/u/comment_a_b_c/5_1.png"));
}

// The picker's rules: chosen files (file addresses or paths) join the staged
// ones up to the maximum, a full picker takes no more, a rule the files break
// is the message, an unreadable file says it could not be picked.
TEST(AttachmentPickerRulesTable, AddsUpToTheMaximumAndNamesTheProblem)
{
    QTemporaryDir dir;
    const QString a = makeFile(dir, QStringLiteral("a.png"), 10);
    const QString b = makeFile(dir, QStringLiteral("b.mp4"), 10);
    const QString c = makeFile(dir, QStringLiteral("c.log"), 10);
    const QString d = makeFile(dir, QStringLiteral("d.jpg"), 10);
    const QString zip = makeFile(dir, QStringLiteral("e.zip"), 10);
    // Built from the service's own constant, so this stays one byte over if the limit changes; the
    // message expected below still spells out 10 MB.
    const QString big = makeFile(dir, QStringLiteral("big.webp"), FeatureAttachmentService::kMaxPhotoBytes + 1);
    const auto url = [](const QString &path) { return QVariant(QUrl::fromLocalFile(path)); };
    // Each case expects either a file list or an error. With one file staged, three chosen and a
    // maximum of three, there is room for two, so b and c join and d is left out.
    const struct {
        const char *name;
        QStringList staged;
        QVariantList chosen;
        QStringList files;   // expected list, when no error
        QString errorPrefix; // expected error's start, else empty
    } cases[] = {
        {"file addresses become paths", {}, {url(a), url(b)}, {a, b}, {}},
        {"plain paths are taken as they are", {a}, {QVariant(c)}, {a, c}, {}},
        {"more than the room left keeps the first ones", {a}, {url(b), url(c), url(d)}, {a, b, c}, {}},
        {"a full picker takes nothing", {a, b, c}, {url(d)}, {a, b, c}, {}},
        {"an unsupported kind is named", {a}, {url(zip)}, {}, QStringLiteral("Only photos, videos, and log files")},
        {"a photo over its limit is named", {}, {url(big)}, {}, QStringLiteral("Photos must be 10 MB or smaller")},
        {"a file that is gone cannot be picked",
         {},
         {url(dir.filePath(QStringLiteral("gone.png")))},
         {},
         QStringLiteral("Could not pick file: ")},
    };
    for (const auto &t : cases) {
        // The last argument is the maximum for staged and chosen files together, not for this pick
        // alone.
        const QVariantMap result = AttachmentPickerRules::addFiles(t.staged, t.chosen, 3);
        if (t.errorPrefix.isEmpty()) {
            EXPECT_FALSE(result.contains(QStringLiteral("error"))) << t.name;
            EXPECT_EQ(result.value(QStringLiteral("files")).toStringList(), t.files) << t.name;
        } else {
            EXPECT_TRUE(result.value(QStringLiteral("error")).toString().startsWith(t.errorPrefix))
                << t.name << ": " << result.value(QStringLiteral("error")).toString().toStdString();
            // An error comes without a files entry, so a caller must keep its own staged list
            // rather than read an empty one from the result.
            EXPECT_FALSE(result.contains(QStringLiteral("files"))) << t.name;
        }
    }
    EXPECT_EQ(AttachmentPickerRules::removeAt({a, b}, 0), QStringList{b});
    // Index 2 is one past the end of a two-item list. Like a negative index, it leaves the list as
    // it was.
    EXPECT_EQ(AttachmentPickerRules::removeAt({a, b}, 2), (QStringList{a, b}));
    EXPECT_EQ(AttachmentPickerRules::removeAt({a, b}, -1), (QStringList{a, b}));
}

// Staged tiles: each video shows the "VIDEO" badge, a log does not; the count
// says how many of three are staged.
TEST(AttachmentPickerScreen, AVideoTileCarriesItsBadge)
{
    QTemporaryDir dir;
    // No photo: a picture's texture would outlive the window in this small host.
    const QStringList files{makeFile(dir, QStringLiteral("clip.mov"), 10), makeFile(dir, QStringLiteral("run.log"), 10),
                            makeFile(dir, QStringLiteral("b.webm"), 10)};
    ShownQmlView shown(QStringLiteral("AttachmentPicker"), {{QStringLiteral("files"), files}}, QSize(420, 140));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QList<QQuickItem *> badges;
    // The tiles may appear some time after the view is shown, so the item tree is searched again
    // until both badges are visible or five seconds have passed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Every poll starts from an empty list; otherwise a badge found twice would count as
            // two.
            badges.clear();
            for (QObject *o : QuickItems::allObjects(shown.item()))
                if (auto *item = qobject_cast<QQuickItem *>(o);
                    item && item->objectName() == QLatin1String("attachmentVideoBadge") && item->isVisible())
                    badges.append(item);
            return badges.size() >= 2;
        },
        5000))
        << "no video badge on the staged video";
    // The wait ends at two or more badges, so the exact count is checked separately: a badge on
    // the log would make three.
    EXPECT_EQ(badges.size(), 2);
    const QQuickItem *count = QuickItems::findShown(shown.item(), "attachmentsCountText");
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->property("text").toString().contains(QStringLiteral("3")));
    // Warnings collected while the view was shown fail the test too, even when the tiles look
    // right.
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

// A listener whose first resolve finds no account (the cloud not up yet) asks
// again later and then follows the account, instead of giving up for the session.
TEST(FeatureUnreadListenerRetry, AFailedResolveIsTriedAgain)
{
    QTemporaryDir dir;
    LocalCloudBackend cloud(dir.path());
    FeatureRequestUnreadListener listener;
    // The backend is not initialized and nobody is signed in yet. The resolve must still finish
    // without throwing, and leave the listener unresolved.
    TestUtil::await(listener.resolve(&cloud));
    EXPECT_FALSE(listener.resolved());
    cloud.initializeApp();
    cloud.signInAnonymously();
    // The next try comes by itself, a few seconds on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listener.resolved(); }, 20000))
        << "the listener gave up after one failure";
    // Following a newly made account with no requests must not raise the unread mark by itself.
    EXPECT_FALSE(listener.hasUnread());
}

using FeatureAttachmentUpload = CommunityBoardRig;

// Follows one upload of a photo, a log and an empty log from the stored records to who may read
// them back. Alice owns the files, admin counts as staff through the rig's id list, and bob is
// neither.
TEST_F(FeatureAttachmentUpload, PhotosGetALinkLogsOnlyAPathReadByStaff)
{
    QTemporaryDir files;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString photo = files.filePath(QStringLiteral("Shot.PNG"));
    ASSERT_TRUE(image.save(photo, "PNG"));
    const QString log = files.filePath(QStringLiteral("parvel-error.log"));
    {
        // The inner scope closes the file, which flushes its bytes to disk before the upload reads
        // it.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("line one\nline two\n");
    }
    // An empty log may be uploaded; it is reading it back that fails, further down.
    const QString empty = makeFile(files, QStringLiteral("empty.log"), 0);
    const QString tooBig = makeFile(files, QStringLiteral("big.png"), 10'485'761);

    FeatureAttachmentService asAlice(*alice);
    const QList<FeatureAttachment> stored =
        TestUtil::await(asAlice.upload({photo, log, empty}, QStringLiteral("request_1/x y")));
    // Records come back in the order of the files given, and the position ends up in the stored
    // name: _0 for the photo, _1 for the first log.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_FALSE(stored[0].url.isEmpty());
    EXPECT_EQ(stored[0].contentType, QStringLiteral("image/png"));
    EXPECT_TRUE(stored[0].storagePath->endsWith(QStringLiteral("_0.png")));
    EXPECT_TRUE(stored[0].storagePath->contains(QStringLiteral("/request_1_x_y/")));
    // Without a link, a log can only be reached through its storage path, where the access rules
    // apply.
    EXPECT_TRUE(stored[1].url.isEmpty());
    EXPECT_TRUE(stored[1].storagePath->endsWith(QStringLiteral("_1.log")));
    // Each of the two lines is eight characters and a newline, so 9 + 9 = 18 bytes.
    EXPECT_EQ(stored[1].sizeBytes, 18);

    // An upload applies the same limits as validate(), and the message arrives as a failure with
    // "Bad state: " in front.
    EXPECT_EQ(failure(asAlice.upload({tooBig}, QStringLiteral("s"))),
              QStringLiteral("Bad state: Photos must be 10 MB or smaller (big.png)."));
    EXPECT_EQ(failure(asAlice.downloadLogText(stored[0])), QStringLiteral("Bad state: Attachment is not a log file."));
    EXPECT_EQ(failure(asAlice.downloadLogText(stored[2])), QStringLiteral("Bad state: Log file was empty."));
    // The temporary service lives until the end of the full expression, so it is still there while
    // await() runs the download.
    EXPECT_EQ(TestUtil::await(FeatureAttachmentService(*admin).downloadLogText(stored[1])),
              QStringLiteral("line one\nline two\n"));
    // Another user cannot read the log, even past the app.
    EXPECT_NE(failure(FeatureAttachmentService(*bob).downloadLogText(stored[1])).indexOf(u"unauthorized"), -1);
}

// Builds a request filed by "me". Creation and update share one time, so the date passed in alone
// decides whether the request counts as old.
FeatureRequest markRequest(const QString &id, FeatureStatus status, qint64 comments, std::optional<QString> reply,
                           const QDateTime &when)
{
    FeatureRequest r;
    r.id = id;
    r.userId = QStringLiteral("me");
    r.status = status;
    r.commentCount = comments;
    r.adminReply = std::move(reply);
    r.createdAt = r.updatedAt = when;
    return r;
}

TEST(FeatureUnreadMarks, SubmitterAndAdminNewsFollowTheSeenSnapshots)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    // Unreadable stored state must count as no marks at all: ensureLoaded() may not throw, and the
    // checks below start from nothing seen.
    prefs.setString(QStringLiteral("feature_request_seen_state"), QStringLiteral("not json"));
    FeatureRequestNotificationService marks(&prefs);
    marks.ensureLoaded();
    // The two dates lie on either side of the day from which changes count as news. The older
    // request has a new status, comments and a reply, and still gives no mark.
    const QDateTime after(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
    const QDateTime before(QDate(2026, 6, 12), QTime(23, 59), Qt::UTC);

    const FeatureRequest fresh = markRequest(QStringLiteral("a"), FeatureStatus::pending, 0, std::nullopt, after);
    // A pending request without comments or a reply has nothing to tell its submitter, even though
    // it was never marked as seen.
    EXPECT_FALSE(marks.hasUserUpdatesSync(true, fresh));
    const FeatureRequest planned = fresh.copyWith(FeatureStatus::planned);
    EXPECT_TRUE(marks.hasUserUpdatesSync(true, planned));
    EXPECT_FALSE(marks.hasUserUpdatesSync(false, planned)) << "only the submitter's news";
    EXPECT_FALSE(marks.hasUserUpdatesSync(
        true, markRequest(QStringLiteral("old"), FeatureStatus::planned, 3, QStringLiteral("r"), before)));
    QSignalSpy changed(&marks, &FeatureRequestNotificationService::changed);
    // copyWith() takes status, reply and comment count, and keeps whatever is nullopt. The
    // snapshot stored here is therefore planned, no reply, two comments.
    marks.markAsSeen(planned.copyWith(std::nullopt, std::nullopt, 2));
    EXPECT_EQ(changed.size(), 1);
    // Measured against that snapshot, the same state is no news, while a third comment or a
    // changed reply each is.
    EXPECT_FALSE(marks.hasUserUpdatesSync(true, planned.copyWith(std::nullopt, std::nullopt, 2)));
    EXPECT_TRUE(marks.hasUserUpdatesSync(true, planned.copyWith(std::nullopt, std::nullopt, 3)));
    EXPECT_TRUE(marks.hasUserUpdatesSync(true, planned.copyWith(std::nullopt, QStringLiteral("changed"), 2)));

    // Admins: never opened → news; after opening only more comments count.
    EXPECT_TRUE(marks.hasAdminUpdatesSync(fresh));
    // The admin snapshot is kept apart from the submitter's. It holds zero comments, so the change
    // to planned leaves it quiet and one comment sets it off.
    marks.markAsSeenByAdmin(fresh);
    EXPECT_FALSE(marks.hasAdminUpdatesSync(planned));
    EXPECT_TRUE(marks.hasAdminUpdatesSync(fresh.copyWith(std::nullopt, std::nullopt, 1)));
    // Both entries are the same request, once with zero comments and once with four. Only the
    // second is past the snapshot, so the count is 1.
    EXPECT_EQ(marks.countAdminUnreadSync({fresh, fresh.copyWith(std::nullopt, std::nullopt, 4)}), 1);

    // The marks survive in the preferences.
    FeatureRequestNotificationService reloaded(&prefs);
    // A second service on the same preferences has only what the first one stored, so both the
    // admin's and the submitter's snapshots must have been written out.
    reloaded.ensureLoaded();
    EXPECT_FALSE(reloaded.hasAdminUpdatesSync(planned));
    EXPECT_EQ(reloaded.countUserUnreadSync({planned.copyWith(std::nullopt, std::nullopt, 2)}, QStringLiteral("me")), 0);
}

// The changelog calls are static and take no client, so alice becomes the process-wide backend for
// the length of a test.
class ChangelogRig : public CommunityBoardRig
{
protected:
    void SetUp() override
    {
        // The base setup has to run first: it creates alice and the folder that the preferences
        // file goes into.
        CommunityBoardRig::SetUp();
        CloudBackend::setInstanceForTests(alice.get());
        CloudBackend::markReady();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    }
    void TearDown() override
    {
        // The process-wide pointer does not own alice. It is cleared here because she is destroyed
        // with the fixture, and later tests would otherwise reach a dead backend.
        CloudBackend::setInstanceForTests(nullptr);
        CommunityBoardRig::TearDown();
    }
    // Asks as an app of the given version would on start. All calls share one preferences file, so
    // a dismissal in one carries over to the next.
    std::optional<ChangelogEntry> announced(const QString &installed)
    {
        return TestUtil::await(ChangelogService::checkForNewChangelog([installed] { return installed; }, prefs.get()));
    }
    std::unique_ptr<Preferences> prefs;
};

// The publishing form is one object for every entry: after a publish it is
// no longer busy, and opening it again starts from an empty form.
TEST_F(ChangelogRig, TheFormPublishesTwiceInARowAndOpensEmpty)
{
    AppAdminConfig::setChangelogPublisherIds({aliceId});
    ChangelogAdminFormModel form;
    form.start();
    QSignalSpy published(&form, &ChangelogAdminFormModel::published);
    form.setLine(0, QStringLiteral("Faster"));
    // Leaves a second, blank line in the form, so the check after the next start() shows that both
    // lines were dropped and one empty line remains.
    form.addLine();
    TestUtil::await(form.runPublish(QStringLiteral("2.0.0"), QStringLiteral("First"), {}, {}));
    EXPECT_EQ(published.size(), 1);
    EXPECT_FALSE(form.saving()) << "the form stays busy after a publish";

    form.start();
    EXPECT_EQ(form.lines(), QStringList{QString()}) << "the form opens with the last entry's changes";
    form.setLine(0, QStringLiteral("Smaller"));
    TestUtil::await(form.runPublish(QStringLiteral("2.0.1"), QStringLiteral("Second"), {}, {}));
    EXPECT_EQ(published.size(), 2) << "the second publish did nothing";
    QObject owner;
    ChangelogFeed *feed = ChangelogService::getAllChangelogs(&owner);
    // Two entries in the feed show that the second publish added a record of its own instead of
    // replacing the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return feed->hasValue() && feed->entries().size() == 2; }, 5000));
}

TEST_F(ChangelogRig, PublishersAddEntriesAndANewerVersionIsAnnouncedOnce)
{
    // The rig starts with no publishers, so alice is refused until her id is put on the list.
    EXPECT_EQ(failure(ChangelogService::addChangelog({}, {}, {}, {}, QStringLiteral("1.4.1"))),
              QStringLiteral("Not authorized"));
    AppAdminConfig::setChangelogPublisherIds({aliceId});
    ASSERT_TRUE(ChangelogService::isAdmin());
    QObject owner;
    ChangelogFeed *feed = ChangelogService::getAllChangelogs(&owner);
    TestUtil::await(ChangelogService::addChangelog(QString(), {QStringLiteral("Faster")}, QString(),
                                                   QStringLiteral("Speed"), QStringLiteral("1.4.1-beta")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->hasValue() && feed->entries().size() == 1; }));
    EXPECT_EQ(feed->entries().first().changes, QStringList{QStringLiteral("Faster")});

    // The entry is 1.4.1-beta. Only 1.4.0 is older; 1.4.1 counts as equal, so the "-beta" ending
    // plays no part, and neither does the build number in 1.4.1+99.
    const struct {
        const char *installed;
        bool shown;
    } cases[] = {{"1.4.0", true}, {"1.4.1", false}, {"1.5.0", false}, {"1.4.1+99", false}};
    for (const auto &c : cases) {
        EXPECT_EQ(announced(QString::fromLatin1(c.installed)).has_value(), c.shown) << c.installed;
    }
    // The 1.4.0 check in the table already returned this entry once. Asking does not use it up;
    // only dismiss() does.
    const std::optional<ChangelogEntry> entry = announced(QStringLiteral("1.4.0"));
    ASSERT_TRUE(entry);
    ChangelogService::dismiss(entry->id, prefs.get());
    EXPECT_FALSE(announced(QStringLiteral("1.4.0"))) << "dismissed: shown once";

    // An entry without a version is shown until dismissed.
    QTest::qWait(5);
    // The last argument is the version, left empty here, so there is nothing to compare with the
    // installed 9.0.0 and the entry is shown anyway.
    TestUtil::await(ChangelogService::addChangelog(QString(), {}, QString(), QString(), QString()));
    EXPECT_TRUE(announced(QStringLiteral("9.0.0")));
}

class SupportFlowRig : public CommunityBoardRig
{
protected:
    void SetUp() override
    {
        CommunityBoardRig::SetUp();
        flow.setBackendForTests(alice.get());
    }
    // A member of the derived rig is destroyed before those of the base, so the flow is gone
    // before the alice backend it uses.
    SupportTicketFlow flow;
};

TEST_F(SupportFlowRig, TwoQuickTapsForOneErrorAndTheOpenReportInsteadOfASecond)
{
    QSignalSpy dialogs(&flow, &SupportTicketFlow::dialogRequested);
    QSignalSpy existing(&flow, &SupportTicketFlow::existingReportFound);
    const QString error = QStringLiteral("Exception: parser exploded at 0x7fff1234");
    EXPECT_TRUE(flow.offerTicket(error, QStringLiteral("more"), std::nullopt).opened);
    // The event loop has not run since the first tap, so that offer is still under way. The repeat
    // is turned down at once, with a notice for the user.
    const SupportTicketFlow::Outcome second = flow.offerTicket(error, std::nullopt, std::nullopt);
    EXPECT_FALSE(second.opened);
    EXPECT_EQ(second.notice, QStringLiteral("This error is already being reported."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.size() == 1; }));
    const QVariantMap draft = dialogs.first().first().toMap();
    EXPECT_EQ(draft.value(QStringLiteral("category")), QStringLiteral("bugFix"));
    EXPECT_TRUE(draft.value(QStringLiteral("fromError")).toBool());
    // The leading "Exception: " is replaced by "Error: ", and the rest of the text, address
    // included, stays.
    EXPECT_EQ(draft.value(QStringLiteral("title")), QStringLiteral("Error: parser exploded at 0x7fff1234"));
    const QStringList files = draft.value(QStringLiteral("files")).toStringList();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QFile::exists(files.first()));
    // Once the dialog has been requested the fingerprint is released; otherwise the later offer of
    // the same error would be refused as already being reported.
    EXPECT_FALSE(flow.isInFlight(draft.value(QStringLiteral("errorFingerprint")).toString()));

    // Filed, the same error next time shows the open report.
    const QString fp = draft.value(QStringLiteral("errorFingerprint")).toString();
    const QString id = file(*alice, draft.value(QStringLiteral("title")).toString(), FeatureCategory::bugFix, fp);
    // opened says that the offer was accepted, not that a dialog appears: here it leads to the
    // existing report, and the dialog count stays at one.
    EXPECT_TRUE(flow.offerTicket(error, std::nullopt, std::nullopt).opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return existing.size() == 1; }));
    EXPECT_EQ(existing.first().first().toMap().value(QStringLiteral("id")), id);
    EXPECT_EQ(dialogs.size(), 1);

    // Errors the app explains itself get no ticket.
    EXPECT_FALSE(flow.offerTicket(QStringLiteral("Connection refused: localhost:1234 (SocketException)"), std::nullopt,
                                  std::nullopt)
                     .opened);
}

TEST_F(SupportFlowRig, OneUncaughtErrorPromptPerThirtySeconds)
{
    QDateTime now(QDate(2026, 8, 1), QTime(10, 0), Qt::UTC);
    // The clock reads the local variable by reference, so assigning to it in the loop moves the
    // flow's time without real waiting.
    flow.setClockForTests([&now] { return now; });
    ErrorReportService::instance().capture(QStringLiteral("boom"), QString());
    QSignalSpy prompts(&flow, &SupportTicketFlow::uncaughtPromptRequested);
    // Seconds count from the start and prompts is the running total. The prompt at 0 blocks 10 and
    // 29, and 30 is just far enough. The one at 30 blocks 40, and 61 is 31 seconds later. Refused
    // attempts do not restart the interval, or the one at 29 would have blocked 30.
    const struct {
        int seconds;
        int prompts;
    } steps[] = {{0, 1}, {10, 1}, {29, 1}, {30, 2}, {40, 2}, {61, 3}};
    const QDateTime start = now;
    for (const auto &s : steps) {
        now = start.addSecs(s.seconds);
        flow.scheduleUncaughtPrompt();
        // Gives the event loop a turn, so that a scheduled prompt can arrive before it is counted.
        QTest::qWait(1);
        EXPECT_EQ(prompts.size(), s.prompts) << s.seconds;
    }
    EXPECT_EQ(prompts.first().at(1).toString(), QStringLiteral("Send to support"));
    // The report service is a singleton that outlives the test, so the captured error has to be
    // removed again.
    ErrorReportService::instance().resetForTests();
}

} // namespace
