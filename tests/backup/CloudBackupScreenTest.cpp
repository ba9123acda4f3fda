// The cloud backup page's model: what it shows for each account state, its
// texts, the passphrase checks, and the make / restore / delete flows on the
// embedded cloud store.
#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/backup/CloudBackupScreenModel.h"
#include "screens/settings/SettingsHubModel.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// The embedded store, whose uploads the test may refuse.
class ScreenTestCloud : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    // Read at the start of each upload, so a test can flip it between two calls.
    bool refuseUploads = false;
    QCoro::Task<void> uploadBytes(QString path, QByteArray bytes, QString type, UploadProgress progress) override
    {
        // The co_await below makes this function a coroutine, so the exception is kept in the task
        // and reaches the caller when it awaits, as a failed upload would.
        if (refuseUploads) throw CloudError(QStringLiteral("unauthorized"), QStringLiteral("refused"));
        co_await LocalCloudBackend::uploadBytes(std::move(path), std::move(bytes), std::move(type),
                                                std::move(progress));
    }
};

// Gives each test a guest session, one stored conversation and a fresh model, with no window. The
// order in SetUp matters: the app root is set before the database is filled, and the model comes
// last, when the backend and the data are in place. Tests await the model's run… tasks directly,
// so each step has finished before its results are checked.
class CloudBackupScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        cloud = std::make_unique<ScreenTestCloud>(dir.path() + QStringLiteral("/cloud"));
        cloud->initializeApp();
        cloud->setEnforcesRules(true);
        cloud->signInAnonymously();
        CloudBackend::markReady();
        // No passphrase remembered by an earlier test.
        SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
        CloudBackupScreenModel::setBackendForTests(cloud.get(), &database);
        // One conversation gives a backup something to export. message_ids and settings are JSON
        // kept as text, hence the quoted "[]" and "{}".
        TestUtil::await(database.importAllData(nlohmann::ordered_json::parse(
            R"({"conversations":[{"id":"c1","title":"T","created_at":1,"updated_at":2,"message_ids":"[]","settings":"{}"}]})")));
        model = std::make_unique<CloudBackupScreenModel>();
    }
    void TearDown() override
    {
        // The model goes first, while the cloud and the database it works on still exist.
        model.reset();
        CloudBackupScreenModel::setBackendForTests(nullptr, nullptr);
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting({});
    }
    // Creating the account also signs it in, replacing the guest session from SetUp.
    void signInWithEmail()
    {
        TestUtil::await(cloud->createAccountWithEmail(QStringLiteral("me@example.org"), QStringLiteral("secret1")));
    }

    QTemporaryDir dir;
    DatabaseService database;
    std::unique_ptr<ScreenTestCloud> cloud;
    std::unique_ptr<CloudBackupScreenModel> model;
};

TEST_F(CloudBackupScreen, AGuestIsAskedToSignInAndTheAccountSwitchesThePage)
{
    QSignalSpy changed(model.get(), &CloudBackupScreenModel::changed);
    EXPECT_TRUE(model->cloudReady());
    // SetUp has signed in anonymously, yet a guest does not count as signed in here; only the
    // email account does.
    EXPECT_FALSE(model->signedIn());
    signInWithEmail();
    EXPECT_TRUE(model->signedIn());
    EXPECT_FALSE(changed.isEmpty()) << "the page follows the account";
    TestUtil::await(cloud->signOutToGuest());
    EXPECT_FALSE(model->signedIn());
}

TEST_F(CloudBackupScreen, MakeRestoreAndDeleteThroughThePage)
{
    signInWithEmail();
    // Opening loads the list. Zero takes the plural, and the new in-memory secret store has no
    // passphrase to offer.
    TestUtil::await(model->runOpen());
    ASSERT_TRUE(model->listLoaded());
    EXPECT_EQ(model->countText(), u"0 backups");
    EXPECT_FALSE(model->offersRememberedPassphrase());

    // Each check takes its message out of the spy, so the next size of 1 counts only what came
    // since.
    QSignalSpy messages(model.get(), &CloudBackupScreenModel::message);
    // Four characters is the shortest passphrase the page's check accepts.
    TestUtil::await(model->runCreate(QStringLiteral("four")));
    EXPECT_EQ(model->errorText(), QString());
    ASSERT_EQ(model->backups()->size(), 1) << "shown at the top without a reload";
    EXPECT_EQ(model->countText(), u"1 backup");
    EXPECT_TRUE(model->offersRememberedPassphrase());
    EXPECT_EQ(model->rememberedPassphrase(), u"four");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.takeFirst().at(0).toString(), u"✅ Encrypted backup created!");
    EXPECT_EQ(model->successText(), u"✅ Encrypted backup created!");
    const QString id = model->backups()->first().id;
    EXPECT_TRUE(model->needsPassphrase(id));

    // A wrong passphrase gives its own sentence without the "Restore failed: " prefix, while the
    // unknown id below gets the prefix. Neither sends a message: the spy holds just one entry
    // after the restore that works.
    TestUtil::await(model->runRestore(id, QStringLiteral("wrong")));
    EXPECT_EQ(model->errorText(), u"Decryption failed — wrong passphrase or corrupted backup.") << "shown alone";
    EXPECT_FALSE(model->restoring());
    TestUtil::await(model->runRestore(QStringLiteral("123"), QStringLiteral("four")));
    EXPECT_EQ(model->errorText(), u"Restore failed: Exception: Backup data not found.");
    EXPECT_EQ(model->successText(), QString()) << "a failure puts the green bar away";
    TestUtil::await(model->runRestore(id, QStringLiteral("four")));
    EXPECT_EQ(model->errorText(), QString());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.takeFirst().at(0).toString(), u"✅ Backup restored successfully!");
    // The page's own green bar says it, for four seconds.
    EXPECT_EQ(model->successText(), u"✅ Backup restored successfully!");
    // Read right after the restore, so more than three of the four seconds must be left. The wait
    // below allows six, enough for a slow machine, and keeps the event loop running so that the
    // bar can go away by itself.
    EXPECT_GT(model->successBarRemainingMs(), 3000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->successText().isEmpty(); }, 6000));

    // The entry leaves the list without another open, just as a new one enters it.
    TestUtil::await(model->runDelete(id));
    EXPECT_TRUE(model->backups()->isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.takeFirst().at(0).toString(), u"Backup deleted.");
}

// A backup whose record names no device lists it in the user's language; a
// named device keeps its name.
TEST_F(CloudBackupScreen, ARecordWithoutItsDeviceReadsInTheUsersLanguage)
{
    signInWithEmail();
    const QString backups =
        QStringLiteral("users/") + cloud->currentUserId().value_or(QString()) + QStringLiteral("/backups");
    // Written straight into the account's collection, as a record with nothing but its time. The
    // other record is newer (2000 against 1000), and rows come newest first, so "2" is rows[0] and
    // this one rows[1].
    TestUtil::await(cloud->setDocument(backups, QStringLiteral("1"), {{"createdAt", 1000}}, false));
    TestUtil::await(cloud->setDocument(backups, QStringLiteral("2"),
                                       {{"createdAt", 2000}, {"deviceName", "Linux"}, {"appVersion", "2.0"}}, false));
    TestUtil::await(model->runOpen());
    // Switched after the list was loaded: the texts are made when backupRows() is called, so the
    // language at that moment counts.
    AppLocalizations::instance().setLanguage(QStringLiteral("de"));
    const QVariantList rows = model->backupRows();
    // The language belongs to a shared instance. It goes back to English before the first ASSERT,
    // which would leave the test early and hand German to the tests after it.
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("deviceText")).toString(), QStringLiteral("Linux · v2.0"));
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("deviceText")).toString(), QStringLiteral("Unbekannt · v?"));
}

TEST_F(CloudBackupScreen, FailuresLandInTheErrorBoxBehindTheirPrefix)
{
    signInWithEmail();
    TestUtil::await(model->runOpen());
    TestUtil::await(model->runDelete(QStringLiteral("nothing")));
    EXPECT_EQ(model->errorText(), QString()) << "deleting what is gone is no failure";
    // Refused only from here on, so the open and the delete above ran on a working store.
    cloud->refuseUploads = true;
    TestUtil::await(model->runCreate(QStringLiteral("fresh one")));
    EXPECT_TRUE(model->errorText().startsWith(QStringLiteral("Backup failed: Exception: Storage permission denied.")))
        << model->errorText().toStdString();
    EXPECT_NE(model->rememberedPassphrase(), u"fresh one") << "a failed backup remembers nothing";
    // Looked at again after another open, so a passphrase that was kept despite the failure would
    // show up here as well.
    TestUtil::await(model->runOpen());
    EXPECT_NE(model->rememberedPassphrase(), u"fresh one");
    // A failed run must also end its busy state, or the page would go on showing a backup in
    // progress.
    EXPECT_FALSE(model->creating());
    EXPECT_FALSE(model->hasProgress());
}

TEST(CloudBackupScreenText, ProgressCountsAndPassphraseChecks)
{
    // No progress and zero progress differ: nullopt has no label, while 0.0 is already exporting.
    // 0.84 and 0.85 sit on either side of the step from uploading to saving metadata.
    const struct {
        std::optional<double> progress;
        const char *label;
    } stages[] = {{std::nullopt, ""},     {0.0, "Exporting data..."},   {0.15, "Preparing..."}, {0.25, "Encrypting..."},
                  {0.84, "Uploading..."}, {0.85, "Saving metadata..."}, {1.0, "Done"}};
    for (const auto &s : stages) {
        EXPECT_EQ(CloudBackupScreenModel::progressLabel(s.progress), QString::fromUtf8(s.label))
            << s.progress.value_or(-1);
    }

    BackupMetadata b;
    // Only 1 takes the singular; 0 reads "0 messages". Memories are left out until there are some,
    // while the other three counts show even at zero.
    b.conversationCount = 1;
    b.messageCount = 0;
    b.folderCount = 1;
    EXPECT_EQ(CloudBackupScreenModel::countsText(b), u"1 conversation · 0 messages · 1 folder");
    b.memoryItemCount = 1;
    EXPECT_EQ(CloudBackupScreenModel::countsText(b), u"1 conversation · 0 messages · 1 folder · 1 memory");
    b.memoryItemCount = 3;
    b.messageCount = 2;
    EXPECT_EQ(CloudBackupScreenModel::countsText(b), u"1 conversation · 2 messages · 1 folder · 3 memories");
    EXPECT_EQ(CloudBackupScreenModel::backupCountText(2), u"2 backups");
    // Month, day, hour and minute are padded to two digits: 7 March, 9:05 gives 03-07 09:05.
    EXPECT_EQ(CloudBackupScreenModel::dateText(QDateTime(QDate(2025, 3, 7), QTime(9, 5))), u"2025-03-07 09:05");

    // The length is checked even when both entries match ("abc"). Spaces count and are not
    // trimmed: " ab " has four characters and passes, and "abcd " does not match "abcd". With
    // create false the confirmation is ignored, so an empty one is fine.
    const struct {
        const char *passphrase;
        const char *confirmation;
        bool create;
        const char *problem;
    } checks[] = {
        {"abc", "abc", true, "At least 4 characters required."},
        {"abcd", "abcd", true, ""},
        {"abcd", "abcd ", true, "Passphrases do not match."},
        {"abcd", "", false, ""},
        {" ab ", " ab ", true, ""},
    };
    for (const auto &c : checks) {
        EXPECT_EQ(CloudBackupScreenModel::passphraseProblem(QString::fromUtf8(c.passphrase),
                                                            QString::fromUtf8(c.confirmation), c.create),
                  QString::fromUtf8(c.problem))
            << c.passphrase << "|" << c.confirmation;
    }
}

TEST(CloudBackupScreenHub, TheCloudBackupRowOpensThePage)
{
    SettingsHubModel hub;
    hub.selectNavId(QStringLiteral("data.cloudBackup"), true);
    EXPECT_EQ(hub.page(), SettingsHubModel::Page::CloudBackup);
}

} // namespace
