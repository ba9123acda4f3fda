// The cloud backup page in a shown window: the part each account state shows,
// a listed backup, and no QML warnings. Pictures go to the screenshots folder.
#include "screens/backup/CloudBackupScreenModel.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/ShownQmlView.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Shows the real page in a window over a throwaway cloud and database, first as a guest, then as
// an account with one backup. SetUp hands the static backend pointers to the page's model, so they
// must be set before a page is made and cleared before the cloud goes away. Members are destroyed
// in reverse order, so the temporary folder outlives the store and the database that use it.
class CloudBackupPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        cloud = std::make_unique<LocalCloudBackend>(dir.path() + QStringLiteral("/cloud"));
        cloud->initializeApp();
        cloud->setEnforcesRules(true);
        cloud->signInAnonymously();
        CloudBackend::markReady();
        // No passphrase remembered by an earlier test.
        SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
        CloudBackupScreenModel::setBackendForTests(cloud.get(), &database);
    }
    void TearDown() override
    {
        CloudBackupScreenModel::setBackendForTests(nullptr, nullptr);
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting({});
    }
    // A missing item counts as not shown. isVisible() is also false when a parent is hidden, so an
    // item counts only when its whole branch shows.
    static bool shown(QObject *root, const char *name)
    {
        auto *item = root->findChild<QQuickItem *>(QString::fromLatin1(name));
        return item && item->isVisible();
    }
    static void save(ShownQmlView &page, const QString &name)
    {
        // The environment variable wins over the folder beside the test binaries; mkpath creates
        // whatever part of the path is missing.
        const QString folder = qEnvironmentVariableIsSet("PARVEL_SCREENSHOT_DIR")
                                   ? qEnvironmentVariable("PARVEL_SCREENSHOT_DIR")
                                   : TestPaths::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        page.view.grabWindow().save(folder + QLatin1Char('/') + name);
    }

    QTemporaryDir dir;
    DatabaseService database;
    std::unique_ptr<LocalCloudBackend> cloud;
};

TEST_F(CloudBackupPage, AGuestSeesTheSignInPromptAndAnAccountItsBackups)
{
    {
        // The inner block closes the guest page before the account is made, so the second page
        // starts out signed in.
        ShownQmlView page(QStringLiteral("CloudBackupScreen"), {}, QSize(760, 720));
        ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
        QTest::qWait(200);
        EXPECT_TRUE(shown(page.root, "cloudBackupSignIn"));
        EXPECT_FALSE(shown(page.root, "cloudBackupMain"));
        save(page, QStringLiteral("cloud-backup-guest.png"));
        EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join(QLatin1Char('\n')).toStdString();
    }

    TestUtil::await(cloud->createAccountWithEmail(QStringLiteral("me@example.org"), QStringLiteral("secret1")));
    {
        // A model without a page makes the backup and is gone before the next page opens, so that
        // page has to load the entry from the store.
        CloudBackupScreenModel maker;
        TestUtil::await(maker.runCreate(QStringLiteral("four")));
        ASSERT_EQ(maker.errorText(), QString());
    }
    ShownQmlView page(QStringLiteral("CloudBackupScreen"), {}, QSize(760, 720));
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    auto *model = page.root->findChild<CloudBackupScreenModel *>(QStringLiteral("cloudBackupModel"));
    ASSERT_NE(model, nullptr);
    // Loading runs on the event loop, which qWait keeps turning: at most 100 rounds of 20 ms,
    // about two seconds. Running out of rounds does not fail here; the checks below do.
    for (int i = 0; i < 100 && (model->loading() || !model->listLoaded()); ++i) {
        QTest::qWait(20);
    }
    QTest::qWait(100);
    EXPECT_TRUE(shown(page.root, "cloudBackupMain"));
    EXPECT_FALSE(shown(page.root, "cloudBackupSignIn"));
    auto *count = page.root->findChild<QQuickItem *>(QStringLiteral("cloudBackupCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->property("text").toString(), u"1 backup");
    save(page, QStringLiteral("cloud-backup-list.png"));
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join(QLatin1Char('\n')).toStdString();
}

} // namespace
