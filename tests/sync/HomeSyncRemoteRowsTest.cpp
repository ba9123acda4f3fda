// The home-sync rows of the remote access screen: switching sync on runs one
// pass and tells its outcome, the row's subtitle follows the service's last
// failure, and the persona switch and row open the persona picker.
#include "SyncSide.h"
#include "SyncTestSupport.h"

#include "l10n/AppLocalizations.h"
#include "remote/screens/RemoteAccessScreenModel.h"
#include "services/homesync/HomeSyncTransport.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace SyncTest;
using TestUtil::await;

namespace
{

// A host that answers every pass with an empty snapshot, or is unreachable.
class RowsHost : public HomeSyncTransport
{
public:
    bool reachable = true;
    int requests = 0;
    // The counter rises before the reachability check, so failed attempts count too; the
    // silent-host case relies on that. Failure is reported through errorString in a normal
    // response, not by throwing.
    QCoro::Task<HttpResponse> fetch(QByteArray, QUrl, HttpHeaders, QByteArray, int) override
    {
        ++requests;
        HttpResponse response;
        if (!reachable) {
            response.errorString = QStringLiteral("Connection refused");
            co_return response;
        }
        response.status = 200;
        response.contentType = "application/json";
        response.body = QByteArray::fromStdString(HomeSyncSnapshot().toJson().dump());
        co_return response;
    }
};

// Two sets of settings are in play: the service works from side.settings, while the model reads
// and writes through the provider. SetUp copies the pairing fields across so that both agree on
// the host.
class HomeSyncRemoteRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare English wording, so the locale is fixed instead of following the
        // machine's.
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        host = std::make_shared<RowsHost>();
        side.sync->setTransport(host);
        side.pairWith(QStringLiteral("https://relay.invalid/s/1"));
        auto services = fake.make();
        services.remote.resumeRemoteAccess = {};
        services.remote.restoreLocalProviderUrls = {};
        services.models.loadModelsAfterStartup = {};
        // Doing nothing here keeps provider changes from scheduling passes of their own, which
        // would disturb the request counts.
        services.personas.scheduleHomeSync = [] {};
        provider = std::make_unique<SettingsProvider>(services);
        provider->setSaveDelay(0);
        // This has to follow pairWith, because the values copied are the ones the pairing left in
        // side.settings.
        SettingsProviderTestPeer::record(*provider).remoteServerUrl = side.settings.remoteServerUrl;
        SettingsProviderTestPeer::record(*provider).remoteAuthToken = side.settings.remoteAuthToken;
        SettingsProviderTestPeer::record(*provider).remoteBackends = side.settings.remoteBackends;
        model.setHomeSyncService(side.sync.get());
        model.setSettingsProvider(provider.get());
    }
    void TearDown() override
    {
        // The model outlives this function, so it must let go of the provider before the provider
        // is destroyed.
        model.setSettingsProvider(nullptr);
        provider.reset();
    }

    SyncSide side;
    std::shared_ptr<RowsHost> host;
    FakeSettingsServices fake;
    std::unique_ptr<SettingsProvider> provider;
    RemoteAccessScreenModel model;
};

} // namespace

TEST_F(HomeSyncRemoteRowsTest, SwitchingSyncOnRunsOnePassAndTellsItsOutcome)
{
    struct Case {
        const char *name;
        bool reachable;
        QString text;
        QString icon;
    };
    // The cases run in order on one fixture. The second therefore starts with sync already enabled
    // by the first, and switching it on again must still run a pass.
    const Case cases[] = {
        {"host answers", true, QStringLiteral("Chats and folders are now in sync"), QStringLiteral("sync")},
        {"host silent", false, QString::fromLatin1(HomeSyncService::kUnreachableText), QStringLiteral("error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->reachable = c.reachable;
        // The counter is not reset between cases, so each one compares with its own starting
        // value. The check asks for a rise, not for an exact number of requests.
        const int before = host->requests;
        QSignalSpy toast(&model, &RemoteAccessScreenModel::toast);
        await(model.switchHomeSync(true));
        // The choice is stored even when the host is silent: a failed pass does not switch sync
        // back off.
        EXPECT_TRUE(provider->settings().homeSyncEnabled);
        EXPECT_TRUE(provider->settings().homeSyncPrompted);
        EXPECT_GT(host->requests, before);
        EXPECT_FALSE(model.syncing());
        ASSERT_EQ(toast.count(), 1);
        EXPECT_EQ(toast.first().at(0).toString(), c.text);
        EXPECT_EQ(toast.first().at(1).toString(), c.icon);
        // The row's subtitle is the failure while there is one, else the plain text.
        EXPECT_EQ(model.homeSyncSubtitle(),
                  c.reachable ? QStringLiteral("Copy chats and folders between this phone and your computer") : c.text);
    }

    // Switching off stores the choice and runs nothing.
    const int before = host->requests;
    QSignalSpy toast(&model, &RemoteAccessScreenModel::toast);
    await(model.switchHomeSync(false));
    EXPECT_FALSE(provider->settings().homeSyncEnabled);
    EXPECT_EQ(host->requests, before);
    EXPECT_TRUE(toast.isEmpty());
}

TEST_F(HomeSyncRemoteRowsTest, TheSubtitleFollowsTheServiceLive)
{
    host->reachable = false;
    QSignalSpy changed(&model, &RemoteAccessScreenModel::changed);
    // A pass the screen did not start (the timer's) still shows on the row.
    await(side.sync->_proSyncNow());
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model.homeSyncSubtitle(), QString::fromLatin1(HomeSyncService::kUnreachableText));
    host->reachable = true;
    // Earlier signals are dropped so that the next check can pass only if the second pass
    // announces a change itself.
    changed.clear();
    await(side.sync->_proSyncNow());
    EXPECT_FALSE(changed.isEmpty());
    // A pass that succeeds clears the stored failure, and the row returns to its plain text.
    EXPECT_EQ(model.homeSyncSubtitle(), QStringLiteral("Copy chats and folders between this phone and your computer"));
}

TEST_F(HomeSyncRemoteRowsTest, ThePersonaSwitchAndRowOpenThePicker)
{
    QSignalSpy picker(&model, &RemoteAccessScreenModel::personaPickerRequested);
    await(model.switchHomeSyncPersonas(true));
    EXPECT_TRUE(provider->settings().homeSyncPersonasEnabled);
    EXPECT_EQ(picker.count(), 1);

    await(model.switchHomeSyncPersonas(false));
    EXPECT_FALSE(provider->settings().homeSyncPersonasEnabled);
    // Still one: switching personas off stores the choice but asks for no picker.
    EXPECT_EQ(picker.count(), 1);

    // The row itself opens the picker only while sync is on (it is hidden otherwise).
    SettingsProviderTestPeer::record(*provider).homeSyncEnabled = false;
    model.openPersonaPicker();
    EXPECT_EQ(picker.count(), 1);
    // Writing the record directly flips the flag without running switchHomeSync and its pass.
    SettingsProviderTestPeer::record(*provider).homeSyncEnabled = true;
    model.openPersonaPicker();
    // One request came from the persona switch and one from the row; the attempt with sync off
    // added none.
    EXPECT_EQ(picker.count(), 2);
}
