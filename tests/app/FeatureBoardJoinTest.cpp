// The community board in the composed app, over a local cloud that can be
// held up: two ideas filed one after the other through the same dialog, and
// Back pressed on a request's page while its vote or a comment's upload is
// still on its way (both must finish and be stored, with nothing left
// pointing at the page that went); and over a shared cloud host, where a
// request's picture shows and opens.
#include "ComposedApp.h"

#include "cloud/CloudHostFixture.h"
#include "screens/community/CommunityScreenSupport.h"
#include "screens/settings/SettingsNavTree.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudFileTrust.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/cloud/RemoteCloudBackend.h"
#include "services/community/FeatureAttachmentService.h"
#include "services/community/FeatureRecords.h"
#include "services/community/FeatureRequestService.h"
#include "support/WindowInput.h"
#include "widgets/GlassToast.h"

#include <qcoro/qcorosignal.h>

using namespace ComposedAppSupport;

namespace
{

// Holds one call of the chosen kind until released.
class HeldCloud : public LocalCloudBackend
{
    Q_OBJECT
public:
    using LocalCloudBackend::LocalCloudBackend;

    // The kind of call to stop: a query of the feature_requests collection, or a file upload.
    enum class Hold { none, requestQuery, upload };
    Hold hold = Hold::none;
    // The two counters run on through a whole test and are not reset by a release, so a test's
    // second held call is awaited as 2, not 1.
    int held = 0;     // calls that reached the hold
    int finished = 0; // held calls that went on afterwards

    // Wakes a call that is already waiting. The signal is not remembered, so a release sent before
    // a call is held has no effect on it; tests wait for the held counter first.
    void release() { Q_EMIT released(); }

    // The query is taken by value because the coroutine may be suspended long after its caller's
    // own copy has gone.
    QCoro::Task<QList<CloudDocument>> queryDocuments(CloudQuery query) override
    {
        if (hold == Hold::requestQuery && query.collection == QLatin1String("feature_requests")) {
            // The wait comes before the real query, so the answer reflects what is stored at the
            // time of release, not at the time of the call.
            co_await waitForRelease();
            QList<CloudDocument> docs = co_await LocalCloudBackend::queryDocuments(std::move(query));
            ++finished;
            co_return docs;
        }
        co_return co_await LocalCloudBackend::queryDocuments(std::move(query));
    }

    QCoro::Task<void> uploadFile(QString path, QString localFile, QString contentType, UploadProgress progress) override
    {
        // The choice is remembered in a local because waitForRelease() sets hold back to none;
        // testing hold again after the upload would leave finished uncounted.
        const bool held = hold == Hold::upload;
        if (held) co_await waitForRelease();
        co_await LocalCloudBackend::uploadFile(std::move(path), std::move(localFile), std::move(contentType),
                                               std::move(progress));
        if (held) ++finished;
    }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<void> waitForRelease()
    {
        // Cleared before the suspension, so that other queries and uploads made meanwhile pass
        // straight through instead of stopping too.
        hold = Hold::none; // one call is held
        ++held;
        co_await qCoro(this, &HeldCloud::released);
    }
};

// Puts a HeldCloud, signed in as the app's user, behind the app before a test starts it. Tests act
// through the window and check the outcome by reading the cloud's directory with a second backend.
class FeatureBoardJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        ASSERT_TRUE(cloudDir.isValid());
        cloud = std::make_unique<HeldCloud>(cloudDir.path());
        cloud->initializeApp();
        // The account's id is kept so that tests can tell this user's votes, requests and comments
        // from those of another account.
        myId = cloud->signInAnonymously();
        cloud->setEnforcesRules(true);
        // A plain pointer is handed over while the fixture keeps ownership, so TearDown has to
        // take it out again before the backend is destroyed.
        CloudBackend::setInstanceForTests(cloud.get());
        FeatureRequestService::clearProfileCacheForTests();
    }
    void TearDown() override
    {
        // The app's own teardown runs first, while the backend is still installed; the instance is
        // cleared after that.
        ComposedApp::TearDown();
        CloudBackend::setInstanceForTests(nullptr);
        FeatureRequestService::clearProfileCacheForTests();
    }

    // Reads through a fresh backend over the same directory, so it sees what was stored rather
    // than what the app holds in memory. It is a plain LocalCloudBackend, so polling with it
    // neither triggers a hold nor changes the counters.
    QList<FeatureRequest> storedRequests()
    {
        LocalCloudBackend reader(cloudDir.path());
        reader.initializeApp();
        QList<FeatureRequest> out;
        for (const CloudDocument &d :
             TestUtil::await(reader.queryDocuments(CloudQuery{.collection = QStringLiteral("feature_requests")})))
            out.append(FeatureRequest::fromFirestore(d));
        return out;
    }
    QList<FeatureComment> storedComments()
    {
        LocalCloudBackend reader(cloudDir.path());
        reader.initializeApp();
        QList<FeatureComment> out;
        for (const CloudDocument &d :
             TestUtil::await(reader.queryDocuments(CloudQuery{.collection = QStringLiteral("feature_comments")})))
            out.append(FeatureComment::fromFirestore(d));
        return out;
    }

    // Another account's request, for this user to vote on and comment.
    void fileOthersRequest(const QString &title)
    {
        // A second backend over the same directory with its own anonymous sign-in: the request
        // belongs to another user, yet the app's backend finds it.
        LocalCloudBackend other(cloudDir.path());
        other.initializeApp();
        other.signInAnonymously();
        other.setEnforcesRules(true);
        FeatureRequestService service(&other);
        TestUtil::await(service.submitRequest({}, FeatureCategory::newFeature, QStringLiteral("Please"), std::nullopt,
                                              std::nullopt, title));
    }

    // Settings, the navigation's Support group, then the board's entry.
    void openBoard()
    {
        shellModel()->switchTab(DesktopShellModel::Settings);
        QQuickItem *hub = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000));
        dismissGetReady(2000);
        closeModelSheet();
        // The search stays inside the navigation, so the same words elsewhere on the settings
        // screen are not taken for the entry. It gives null while the navigation is not shown.
        const auto navEntry = [&](const QString &title) -> QQuickItem * {
            QQuickItem *nav = QuickItems::findShown(hub, "settingsNav");
            return nav ? QuickItems::findShownWith(nav, "text", title) : nullptr;
        };
        // The section's text goes through the same case helper the settings use, since the entry
        // is matched by its text.
        const QString group =
            stripSettingsSectionCase(AppLocalizations::instance().text(QStringLiteral("supportSection")));
        const QString title = AppLocalizations::instance().text(QStringLiteral("featureRequests"));
        QQuickItem *entry = navEntry(title);
        // When the entry is already visible its group is not pressed. Otherwise the group is
        // pressed first and the entry is awaited below.
        if (!entry) {
            QQuickItem *groupEntry = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (groupEntry = navEntry(group)) != nullptr; }, 10000))
                << "no navigation group " << group.toStdString();
            // A lookup is passed instead of groupEntry, so press() can find the row again if the
            // list rebuilds it.
            press([&] { return navEntry(group); });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return (entry = navEntry(title)) != nullptr; }, 10000))
            << "no navigation entry " << title.toStdString();
        press([&] { return navEntry(title); });
        // A failed ASSERT returns from this helper alone, not from the test; that is why tests
        // check HasFatalFailure() after calling it.
        ASSERT_NE(waitShown("featureBoardSubmit", 15000), nullptr) << "the board did not open";
    }

    // Polls until the item is both shown and enabled or the time is up, then returns what the last
    // look found, null if there was nothing.
    QQuickItem *waitShown(const char *name, int ms = 10000)
    {
        QQuickItem *item = nullptr;
        (void)QTest::qWaitFor([&] { return (item = shown(name)) != nullptr && item->isEnabled(); }, ms);
        return item;
    }

    // A click once the item stands still (pages and dialogs slide in); found
    // again on each look, since a list may make its rows anew meanwhile.
    void press(const std::function<QQuickItem *()> &find)
    {
        // A QPointer turns null when its item is destroyed, so a new item made at the same address
        // is not mistaken for the one seen before.
        QPointer<QQuickItem> last;
        QPointF at(-1, -1);
        QQuickItem *still = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem *item = find();
                if (!item) return false;
                const QPointF now = item->mapToScene(QPointF(0, 0));
                // Standing still means the same item at the same scene position on two looks in a
                // row. With x at 300, 120, 0 and 0, the fourth look is the one that counts.
                const bool same = last == item && now == at;
                last = item;
                at = now;
                if (same) {
                    still = item;
                    return true;
                }
                // Spaces the looks out; two looks within the same animation frame would see equal
                // positions on a moving item.
                QTest::qWait(100);
                return false;
            },
            8000))
            << "nothing to press";
        QuickItems::click(*view, still);
    }
    void press(const char *name)
    {
        // A disabled item counts as not found, so the press waits for it to be enabled instead of
        // clicking without effect.
        press([this, name] {
            QQuickItem *item = shown(name);
            return item && item->isEnabled() ? item : nullptr;
        });
    }

    void typeInto(const char *field, const QString &text)
    {
        press(field);
        // The press may have failed inside its own function; without this check the focus wait
        // would run on and add a second, misleading failure.
        if (HasFatalFailure()) return;
        // Keys go to whatever has the focus, so typing begins once the click has really moved it
        // to this field.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem *item = shown(field);
                return item && item->hasActiveFocus();
            },
            3000))
            << field << " took no focus";
        typeKeys(text);
    }

    bool dialogOpen() const
    {
        for (QObject *o : view->contentItem()->findChildren<QObject *>(QStringLiteral("supportTicketModel"))) {
            QObject *sheet = o->parent();
            if (sheet && sheet->property("opened").toBool()) return true;
        }
        return shown("supportTicketSubmit") != nullptr;
    }

    // "Submit Idea", the title and description typed, "Submit".
    void submitIdea(const QString &title)
    {
        press("featureBoardSubmit");
        if (HasFatalFailure()) return;
        QQuickItem *submit = waitShown("supportTicketSubmit");
        ASSERT_NE(submit, nullptr) << "the dialog did not open ready to submit";
        // The button's label tells whether an earlier submission left the dialog in its busy
        // state, which matters on the second opening.
        EXPECT_EQ(submit->property("text").toString(), AppLocalizations::instance().text(QStringLiteral("submit")))
            << "the dialog opens still busy";
        typeInto("supportTicketTitleField", title);
        typeInto("supportTicketDescriptionField", QStringLiteral("details"));
        // Returns right after the click. Filing goes on in the background, so the caller polls the
        // stored requests.
        press("supportTicketSubmit");
    }

    // Declared before the backend that works in it: members are destroyed in reverse order, so the
    // directory outlives the backend.
    QTemporaryDir cloudDir;
    std::unique_ptr<HeldCloud> cloud;
    QString myId;
};

// The board on a shared cloud host: parvel-cloud on 127.0.0.1, whose
// certificate only the cloud client is told to trust (as with
// PARVEL_CLOUD_CA_FILE).
class BoardOnHost : public FeatureBoardJoin
{
protected:
    void SetUp() override
    {
        // The base still creates its local cloud, but the remote client installed below takes its
        // place before the app starts.
        FeatureBoardJoin::SetUp();
        if (HasFatalFailure()) return;
        host = std::make_unique<CloudHostFixture>();
        remote = host->client();
        CloudBackend::setInstanceForTests(remote.get());
    }
    void TearDown() override
    {
        // The app is torn down and the instance cleared while the remote client still exists, so
        // nothing is left pointing at it when it is reset below.
        FeatureBoardJoin::TearDown();
        // These two settings are static and would outlast the fixture, so the file host and the
        // trust list are emptied for the next test.
        CommunityScreenSupport::setCloudFileHost(QUrl());
        CloudFileTrust::clearForTests();
        // The client goes before the host it talks to.
        remote.reset();
        host.reset();
    }

    std::unique_ptr<CloudHostFixture> host;
    std::unique_ptr<RemoteCloudBackend> remote;
};

} // namespace

TEST_F(FeatureBoardJoin, TwoIdeasInARowThroughTheSameDialog)
{
    startApp();
    openBoard();
    if (HasFatalFailure()) return;
    submitIdea(QStringLiteral("first"));
    if (HasFatalFailure()) return;
    // Two separate steps are awaited: the request reaches the store, then the dialog goes away.
    // The board's button is pressed again after both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRequests().size() == 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("supportTicketSubmit") == nullptr; }, 5000))
        << "the dialog stays after filing";

    submitIdea(QStringLiteral("second"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRequests().size() == 2; }, 15000))
        << "the second idea was not filed";
    QStringList titles;
    for (const FeatureRequest &r : storedRequests()) {
        titles.append(r.title);
        EXPECT_EQ(r.userId, myId);
    }
    // Sorted because the order in which the store returns documents is not part of what is tested.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // A third opening is put away with Escape, filing nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("supportTicketSubmit") == nullptr; }, 5000));
    press("featureBoardSubmit");
    ASSERT_NE(waitShown("supportTicketSubmit"), nullptr);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("supportTicketSubmit") == nullptr; }, 5000))
        << "Escape does not close the idle dialog";
    EXPECT_EQ(storedRequests().size(), 2);
}

TEST_F(FeatureBoardJoin, BackDuringASlowVoteAndASlowUpload)
{
    // Filed before the app starts, so the request is already stored when the board first loads.
    fileOthersRequest(QStringLiteral("Dark mode"));
    startApp();
    openBoard();
    if (HasFatalFailure()) return;
    const auto openRequest = [&] {
        press([&] { return QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Dark mode")); });
        if (HasFatalFailure()) return;
        ASSERT_NE(waitShown("featureDetailVote"), nullptr) << "the request's page did not open";
        QTest::qWait(300); // the page's own first reads (the comment limit) go out first
    };
    const auto pressBack = [&] {
        // The page's own back button: the one drawn over the board (the last made).
        QQuickItem *back = nullptr;
        // Several visible items can bear this name. The loop does not stop at a match, so the last
        // one in the traversal is kept.
        for (QObject *o : QuickItems::allObjects(view->contentItem()))
            if (auto *item = qobject_cast<QQuickItem *>(o);
                item && item->objectName() == QLatin1String("pageBackButton") && item->isVisible())
                back = item;
        ASSERT_NE(back, nullptr);
        QuickItems::click(*view, back);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("featureDetailVote") == nullptr; }, 5000))
            << "Back did not close the page";
        // The page and its model go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Lets the event loop run on after the deletions, so that work they set off is done before
        // the held call resumes.
        QTest::qWait(100);
    };

    // The vote is held while it counts the votes already given; Back; then it goes on.
    openRequest();
    if (HasFatalFailure()) return;
    // Set once the page is open: opening the board reads the same collection, and an earlier hold
    // could be used up by such a read instead of the vote.
    cloud->hold = HeldCloud::Hold::requestQuery;
    press("featureDetailVote");
    // Going Back before this point would test nothing, since the vote might not have reached the
    // cloud yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->held == 1; }, 10000)) << "the vote never reached the cloud";
    pressBack();
    if (HasFatalFailure()) return;
    cloud->release();
    // This proves the held query returned, not that the vote was written; the write follows it,
    // hence the further poll of the store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->finished == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<FeatureRequest> stored = storedRequests();
            return stored.size() == 1 && stored.first().hasVoted(myId);
        },
        10000))
        << "the vote given before Back was lost";

    // A comment with a log file: held while the file uploads; Back; then it is posted.
    const QString attached = home.filePath(QStringLiteral("run.log"));
    {
        // The inner scope closes the file, so its content is flushed to disk before the upload
        // reads it.
        QFile file(attached);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the app's log\n");
    }
    openRequest();
    if (HasFatalFailure()) return;
    QQuickItem *comment = waitShown("featureDetailComment");
    ASSERT_NE(comment, nullptr);
    typeInto("featureDetailComment", QStringLiteral("me too"));
    // The page's attachment picker (the only one made: no idea dialog was opened).
    QObject *pickerItem = nullptr;
    // The picker is recognised by having both a maximum and a files property, not by a name.
    for (QObject *o : QuickItems::allObjects(view->contentItem()))
        if (o->property("maximum").isValid() && o->property("files").isValid()) pickerItem = o;
    ASSERT_NE(pickerItem, nullptr) << "no attachment picker on the page";
    // Staged as the file dialog stages a chosen file.
    pickerItem->setProperty("files", QStringList{attached});
    // The vote's hold set this back to none, so it has to be armed anew, this time for the upload.
    cloud->hold = HeldCloud::Hold::upload;
    press("featureDetailSend");
    // The count includes the vote held earlier: 1 from that, 2 with this upload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->held == 2; }, 10000)) << "the upload never started";
    pressBack();
    if (HasFatalFailure()) return;
    cloud->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->finished == 2; }, 10000));
    // The comment is posted after its upload ends, so it may be missing for a moment even when
    // finished is already 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedComments().size() == 1; }, 10000))
        << "the comment sent before Back was lost";
    const FeatureComment posted = storedComments().first();
    EXPECT_EQ(posted.content, QStringLiteral("me too"));
    EXPECT_EQ(posted.userId, myId);
    EXPECT_EQ(posted.attachments.size(), 1);
    // The request's comment count is polled on its own, since it may be stored later than the
    // comment itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedRequests().first().commentCount == 1; }, 5000));
}

// The vote button lies inside the request's card, which opens the request
// when clicked: a click on the button votes (a second takes the vote back)
// and opens nothing.
TEST_F(FeatureBoardJoin, TheVoteButtonOnACardVotesAndOpensNothing)
{
    fileOthersRequest(QStringLiteral("Dark mode"));
    startApp();
    openBoard();
    if (HasFatalFailure()) return;
    ASSERT_EQ(storedRequests().size(), 1);
    // Its author's own vote.
    const int before = storedRequests().first().voteCount;
    // Both the voter's entry and the total must agree. With a count of 1 before, the first click
    // must give 2 and the second must bring back 1.
    const auto voted = [&] {
        const QList<FeatureRequest> stored = storedRequests();
        return stored.size() == 1 && stored.first().hasVoted(myId) && stored.first().voteCount == before + 1;
    };
    const auto countShown = [&](const QString &count) {
        // The number is sought among the items beside the button, under its parent, so an equal
        // number elsewhere in the window does not count.
        QQuickItem *button = shown("featureCardVote");
        QQuickItem *column = button ? button->parentItem() : nullptr;
        return column && QuickItems::findShownWith(column, "text", count) != nullptr;
    };
    // Looks for the refusal a repeated vote would bring, which would show that the click was
    // handled as a second vote rather than as a toggle.
    const auto anErrorShown = [&] {
        for (QObject *o : QuickItems::allObjects(view->contentItem()))
            if (auto *item = qobject_cast<QQuickItem *>(o);
                item && item->isVisible() && item->property("text").toString().contains(QLatin1String("Already voted")))
                return true;
        return false;
    };

    press("featureCardVote");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor(voted, 10000)) << "the click on the vote button gave no vote";
    EXPECT_TRUE(QTest::qWaitFor([&] { return countShown(QString::number(before + 1)); }, 5000))
        << "the card does not show the vote";
    // An absence cannot be polled for, so the test waits a fixed time and then looks.
    QTest::qWait(600); // nothing must open within this span
    EXPECT_EQ(shown("featureDetailVote"), nullptr) << "the click on the vote button also opened the request";
    EXPECT_FALSE(anErrorShown());

    press("featureCardVote");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<FeatureRequest> stored = storedRequests();
            return stored.size() == 1 && !stored.first().hasVoted(myId) && stored.first().voteCount == before;
        },
        10000))
        << "the second click did not take the vote back";
    QTest::qWait(600); // nothing must open within this span
    EXPECT_EQ(shown("featureDetailVote"), nullptr) << "the second click opened the request";
    EXPECT_FALSE(anErrorShown());

    // The card itself still opens the request.
    press([&] { return QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Dark mode")); });
    // Guards against a false pass: if cards opened nothing at all, the checks above would succeed
    // too.
    EXPECT_NE(waitShown("featureDetailVote"), nullptr) << "a click on the card's title opened nothing";
}

#include "FeatureBoardJoinTest.moc"

// The idea dialog's "Add" opens the sources menu at the button with every
// entry whole: the first one's size limits are not cut off.
TEST_F(FeatureBoardJoin, TheAttachmentMenuShowsItsEntriesWhole)
{
    startApp();
    openBoard();
    if (HasFatalFailure()) return;
    press("featureBoardSubmit");
    if (HasFatalFailure()) return;
    ASSERT_NE(waitShown("supportTicketSubmit"), nullptr);
    press("attachmentAdd");
    if (HasFatalFailure()) return;
    QObject *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The opened property is tested as well as the name, because the menu object can exist
            // while closed.
            for (QObject *o : QuickItems::allObjects(view->contentItem()))
                if (o->objectName() == QLatin1String("attachmentSources") && o->property("opened").toBool()) menu = o;
            return menu != nullptr;
        },
        5000))
        << "Add opened no menu";
    QTest::qWait(300); // the menu's opening
    screenshot(QStringLiteral("board-attachment-menu"));
    int entries = 0;
    for (QObject *o : QuickItems::allObjects(menu->property("contentItem").value<QQuickItem *>())) {
        auto *entry = qobject_cast<QQuickItem *>(o);
        // The inherits() test also accepts types derived in QML from the menu item, whose own
        // class names differ.
        if (!entry || !entry->inherits("QQuickMenuItem") || !entry->isVisible()) continue;
        ++entries;
        // An item narrower than its implicit width has its text squeezed. Half a pixel is allowed
        // for rounding: 239.6 passes for 240, while 230 fails.
        EXPECT_GE(entry->width() + 0.5, entry->implicitWidth())
            << "\"" << entry->property("text").toString().toStdString() << "\" is cut: " << entry->width() << " of "
            << entry->implicitWidth();
        EXPECT_LE(WindowInput::sceneRect(entry).right(), view->width()) << "the menu reaches past the window";
    }
    // The exact count also shows that the loop examined real entries; with none found, its checks
    // would pass unused.
    EXPECT_EQ(entries, 3);
    // It opens at its button, not wherever the pointer last was.
    QQuickItem *menuBody = menu->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(menuBody, nullptr);
    const QRectF add = WindowInput::sceneRect(shown("attachmentAdd"));
    // The distance from the button's lower edge to the menu's content may be up to 40 pixels
    // either way: a button ending at 500 and content starting at 508 differ by 8.
    EXPECT_LT(std::abs(WindowInput::sceneRect(menuBody).top() - add.bottom()), 40)
        << "the menu opens at " << WindowInput::sceneRect(menuBody).top() << ", its button ends at " << add.bottom();
    QTest::keyClick(view.get(), Qt::Key_Escape);
}

// Another user's request with a picture, stored on the host: on the request's
// page the picture shows, loaded from the host, and a click opens it full
// size (not "Could not open attachment.").
TEST_F(BoardOnHost, ARequestsPictureShowsAndOpensFromTheHost)
{
    const QString picture = home.filePath(QStringLiteral("screen.png"));
    {
        QImage image(120, 90, QImage::Format_RGB32);
        image.fill(QColor(40, 160, 90));
        ASSERT_TRUE(image.save(picture));
    }
    // A separate client with its own sign-in, so the request belongs to someone other than the
    // app's user.
    std::unique_ptr<RemoteCloudBackend> other = host->client();
    other->signInAnonymously();
    FeatureAttachmentService files(*other);
    // The upload comes first because the request is submitted with the attachment records it
    // returns, URLs included.
    const QList<FeatureAttachment> attachments =
        TestUtil::await(files.upload(QStringList{picture}, QStringLiteral("request")));
    ASSERT_EQ(attachments.size(), 1);
    // Confirms that the picture lives on the test's host, since the search for it below goes by
    // this same prefix.
    ASSERT_TRUE(attachments.first().url.startsWith(QStringLiteral("https://127.0.0.1:")))
        << attachments.first().url.toStdString();
    FeatureRequestService service(other.get());
    TestUtil::await(service.submitRequest(attachments, FeatureCategory::newFeature, QStringLiteral("Please"),
                                          std::nullopt, std::nullopt, QStringLiteral("Picture please")));

    startApp();
    openBoard();
    if (HasFatalFailure()) return;
    press([&] { return QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Picture please")); });
    if (HasFatalFailure()) return;
    ASSERT_NE(waitShown("featureDetailVote", 15000), nullptr) << "the request's page did not open";
    // Finds a visible image by where it is loaded from, so icons and other local pictures are
    // passed over. The starting item limits the search to the page or to the viewer.
    const auto hostPicture = [&](QQuickItem *under) -> QQuickItem * {
        for (QObject *o : QuickItems::allObjects(under)) {
            auto *image = qobject_cast<QQuickItem *>(o);
            if (image && image->isVisible() && image->inherits("QQuickImage") &&
                image->property("source").toUrl().toString().startsWith(QStringLiteral("https://127.0.0.1:")))
                return image;
        }
        return nullptr;
    };
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = hostPicture(view->contentItem())) != nullptr; }, 15000))
        << "the picture's tile loads nothing from the host";
    // Status 1 is Image.Ready in Qt Quick: the data has arrived and been decoded, which a set
    // source alone does not show.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tile->property("status").toInt() == 1; }, 20000))
        << "the picture never showed (status " << tile->property("status").toInt() << ")";
    screenshot(QStringLiteral("board-host-picture"));

    QuickItems::click(*view, tile);
    QQuickItem *viewer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The viewer's content item is taken once the popup reports itself opened, and it
            // becomes the root for the next search.
            for (QObject *o : QuickItems::allObjects(view->contentItem()))
                if (o->objectName() == QLatin1String("fullscreenImageViewer") && o->property("opened").toBool())
                    viewer = o->property("contentItem").value<QQuickItem *>();
            return viewer != nullptr;
        },
        5000))
        << "a click on the picture opened nothing; the toast says: " << GlassToast::instance().message().toStdString();
    QQuickItem *fullSize = nullptr;
    // Searched under the viewer, so the small tile on the page, loaded from the same host, cannot
    // stand in for the full-size picture.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (fullSize = hostPicture(viewer)) != nullptr && fullSize->property("status").toInt() == 1; },
        20000))
        << "the full-size picture never showed";
    QTest::keyClick(view.get(), Qt::Key_Escape);
}
