// The home header's settings button as its view model sees the board: the
// dot for the submitter's own news, for an admin's unopened requests, and
// gone once the request is seen.
#include "community/CommunityTestSupport.h"
#include "screens/community/CommunityScreenSupport.h"
#include "screens/community/FeatureRequestAwareSettingsButtonModel.h"
#include "services/community/FeatureRequestNotificationService.h"
#include "services/storage/Preferences.h"

#include <QSignalSpy>
#include <QTest>

namespace
{

class SettingsButtonDot : public CommunityBoardRig
{
protected:
    void SetUp() override
    {
        CommunityBoardRig::SetUp();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("button-prefs.json")));
        FeatureRequestNotificationService::instance().setPreferencesForTests(prefs.get());
    }
    void TearDown() override
    {
        CommunityScreenSupport::setBackendForTests(nullptr);
        FeatureRequestNotificationService::instance().setPreferencesForTests(nullptr);
        CommunityBoardRig::TearDown();
    }

    // A button shown for the account signed in on `backend`, resolved.
    std::unique_ptr<FeatureRequestAwareSettingsButtonModel> shownFor(CloudBackend *backend)
    {
        CommunityScreenSupport::setBackendForTests(backend);
        auto model = std::make_unique<FeatureRequestAwareSettingsButtonModel>();
        TestUtil::await(model->resolveOnce());
        QTest::qWait(20); // the live list's first value
        return model;
    }

    std::unique_ptr<Preferences> prefs;
};

TEST_F(SettingsButtonDot, TheSubmittersNewsAndTheAdminsUnopenedRequestsShowTheDot)
{
    // One client whose account changes, so its live lists see the reply.
    LocalCloudBackend shared(dir.path());
    shared.initializeApp();
    shared.signInAnonymously();
    shared.setEnforcesRules(true);
    FeatureRequestService asSubmitter(&shared);
    TestUtil::await(asSubmitter.submitRequest({}, FeatureCategory::newFeature, QStringLiteral("d"), std::nullopt,
                                              std::nullopt, QStringLiteral("Pinned chats")));
    const QString request =
        TestUtil::await(seed->queryDocuments(CloudQuery{.collection = QStringLiteral("feature_requests")})).value(0).id;
    ASSERT_FALSE(request.isEmpty());

    auto submitter = shownFor(&shared);
    EXPECT_FALSE(submitter->hasUnread()) << "nothing happened yet";
    QSignalSpy changed(submitter.get(), &FeatureRequestAwareSettingsButtonModel::hasUnreadChanged);

    // Another account replies: the submitter's dot appears.
    shared.signOut();
    shared.signInAnonymously();
    TestUtil::await(FeatureRequestService(&shared).addComment({}, std::nullopt, QStringLiteral("+1"), request));
    EXPECT_TRUE(QTest::qWaitFor([&] { return submitter->hasUnread(); }));
    EXPECT_FALSE(changed.isEmpty());

    // A member without requests sees no dot; the admin sees the unopened one.
    auto member = shownFor(bob.get());
    EXPECT_FALSE(member->hasUnread());
    auto staff = shownFor(admin.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return staff->hasUnread(); }));

    // Opening the request clears each dot in its own view.
    FeatureRequestNotificationService::instance().markAsSeen(read(request));
    EXPECT_FALSE(submitter->hasUnread());
    EXPECT_TRUE(staff->hasUnread()) << "the admin's marks are kept apart";
    FeatureRequestNotificationService::instance().markAsSeenByAdmin(read(request));
    EXPECT_FALSE(staff->hasUnread());

    // Resolving happens once; the button opens the settings.
    TestUtil::await(staff->resolveOnce());
    QSignalSpy opened(staff.get(), &FeatureRequestAwareSettingsButtonModel::settingsRequested);
    staff->openSettings();
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
