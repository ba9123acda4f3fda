/*
 * Checks that shutting the app down leaves no changed setting unwritten, even when another save is
 * still in progress. AppBootstrap supplies the initializer and the settings provider; changes go
 * through the provider to Preferences and, for the API token, to the keyring behind SecretStore. A
 * fake keyring that can hold writes keeps a save open for as long as the test needs. Paths,
 * preferences, secrets and the database are shared by the process, so they are redirected before
 * the first start and put back at the end.
 */
#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"
#include "support/FakeHttpServer.h"
#include "support/FakeKeyring.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace
{

// Runs the app in-process on a temporary folder, changes a setting, quits at
// once through the root's quit step, and reads what the next start would read
// from disk. The second run also finds the first run's change.
TEST(AppQuit, ASettingChangedRightBeforeQuittingIsThereOnTheNextStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(dir.path());
    ASSERT_TRUE(Preferences::instance().filePath().startsWith(dir.path()))
        << "the preferences were opened elsewhere before this test";
    // Start-up lists the models of the configured server: this test's own.
    FakeHttpServer server;
    // The server must be listening before its base URL is stored, and the URL must be stored
    // before the first start reads the settings.
    ASSERT_TRUE(server.listen());
    Preferences::instance().setString(QStringLiteral("app_settings"),
                                      QStringLiteral(R"({"serverUrl":"%1"})").arg(server.baseUrlString()));
    auto keyringOwner = std::make_unique<FakeKeyring>();
    FakeKeyring *keyring = keyringOwner.get();
    SecretStore::instance().setBackend(std::move(keyringOwner));

    struct Run {
        const char *name;
        double chatFontSize;
        bool earlierSaveUnderWay;
    };
    // The sizes differ, so the second run cannot pass on the 18 left by the first.
    const Run runs[] = {
        {"a change still waiting to be written", 18, false},
        {"a change made while an earlier save is being written", 21, true},
    };
    std::optional<double> savedBefore;
    for (const Run &run : runs) {
        SCOPED_TRACE(run.name);
        auto engine = std::make_unique<QQmlEngine>();
        auto root = std::make_unique<AppBootstrap>(*engine);
        root->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return root->rootReady(); }, 60000));
        AppInitializer *initializer = root->initializer();
        initializer->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return initializer->settingsLoaded(); }, 60000));
        SettingsProvider *settings = root->settingsProvider();
        if (savedBefore) {
            EXPECT_EQ(settings->settings().chatFontSize, *savedBefore);
        }
        // Whatever the load itself saved is written first, so only this run's change is pending.
        TestUtil::await(settings->flushPendingSave());

        const QString token = QStringLiteral("sk-run-%1").arg(run.chatFontSize);
        if (run.earlierSaveUnderWay) {
            // The hold comes first, so the save started by updateSettings() stops at the keyring.
            // That save carries the new token with the old size of 18.
            keyring->hold();
            AppSettings withKey = settings->settings();
            withKey.apiToken = token;
            settings->updateSettings(withKey);
            ASSERT_EQ(keyring->heldWrites(), 1) << "the earlier save waits on the keyring";
        }
        settings->updateChatFontSize(run.chatFontSize);
        // Released only after the change to 21, so the two overlap, but before shutDown(), which
        // could otherwise wait on a write that cannot finish.
        if (run.earlierSaveUnderWay) keyring->release();

        // Nothing waits between the change and this call, so the shutdown itself has to see the
        // pending save through.
        root->shutDown();
        // The engine goes before the root, so no QML is left running that could reach the root's
        // objects.
        engine.reset();
        root.reset();

        // A new Preferences object reads the file itself, not the values the shared instance holds
        // in memory.
        Preferences onDisk(Preferences::instance().filePath());
        SettingsService store(onDisk, SecretStore::instance());
        const AppSettings stored = TestUtil::await(store.loadSettings());
        EXPECT_EQ(stored.chatFontSize, run.chatFontSize);
        if (run.earlierSaveUnderWay) {
            // The later change of size must not cost the token from the earlier save.
            EXPECT_EQ(stored.apiToken, std::optional<QString>(token));
        }
        savedBefore = run.chatFontSize;
    }

    // The database is closed before its folder changes and before the temporary folder is removed
    // on return.
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    DatabaseService::closeForTesting();
    AppPaths::setRootForTesting(QString());
}

} // namespace
