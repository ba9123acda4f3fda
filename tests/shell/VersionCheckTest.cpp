// The version check: release comparison, the changelog entry it reads from the
// local cloud, its 12-hour cache, and which banners were hidden for how long.
#include "services/cloud/CloudDocument.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/community/ChangelogService.h"
#include "services/storage/Preferences.h"
#include "services/version/VersionCheckService.h"
#include "support/TestUtil.h"
#include "utils/Semver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// Releases are compared part by part as numbers; a comparison as text would put 1.10.0 before
// 1.9.9.
TEST(Semver, ComparesReleasesAsNumbers)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1},        {"2", "2.0.0", 0}, {"1.3.0+45", "1.3.0", 0},
        {"1.3.0-rc1", "1.3.0", 0},     {"1.x", "1.0", 0}, {"1.2.9", "1.3.0", -1},
        {"1.2", "1.2.0.1", -1},        {"", "0.0.0", 0},  {"10.0.0", "9.99.99", 1},
        {"1.2.3-beta+7", "1.2.4", -1},
    };
    for (const Case &c : cases) {
        const int got = compareSemver(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to -1, 0 or 1, so the test relies on its sign and not on its size: 5
        // gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(semverLess(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.sign < 0) << c.a << " < " << c.b;
    }
}

TEST(AppVersionInfo, NotesAndStoreLinkFromTheEntry)
{
    struct Case {
        QString title;
        QStringList changes;
        std::optional<QString> notes;
    };
    // With a title, the notes are the title and the first change; without one, they are the first
    // two changes. A third change is not used, and an entry with neither gives no value instead of
    // an empty string.
    const Case cases[] = {
        {QStringLiteral("T"),
         {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")},
         QStringLiteral("T. C1")},
        {QString(), {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")}, QStringLiteral("C1 C2")},
        {QStringLiteral("T"), {}, QStringLiteral("T")},
        {QString(), {QStringLiteral("C1")}, QStringLiteral("C1")},
        {QString(), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        ChangelogEntry entry{.version = QStringLiteral("1.4.0"), .title = c.title, .changes = c.changes};
        EXPECT_EQ(notesFromChangelog(entry), c.notes) << c.title.toStdString();
    }
    ChangelogEntry entry{.version = QStringLiteral("1.4.0"), .appStoreUrl = QStringLiteral("  https://s.example/a  ")};
    EXPECT_EQ(storeUrlForChangelog(entry), QStringLiteral("https://s.example/a"));
    // A link of blanks alone counts as no link, and a default address takes its place.
    entry.appStoreUrl = QStringLiteral("   ");
    EXPECT_TRUE(storeUrlForChangelog(entry).startsWith(QStringLiteral("https://")));

    // The two flags are independent. Version 1.2.9 with 1.4.0 released has an update and is
    // unsupported; 1.2.0 with nothing newer has no update but is unsupported all the same.
    const AppVersionInfo required =
        AppVersionInfo::fromChangelog(ChangelogEntry{.version = QStringLiteral("1.4.0")}, QStringLiteral("1.2.9"));
    EXPECT_TRUE(required.hasUpdate());
    EXPECT_TRUE(required.isUnsupported());
    const AppVersionInfo oldButLatest =
        AppVersionInfo::fromChangelog(ChangelogEntry{.version = QStringLiteral("1.2.0")}, QStringLiteral("1.2.0"));
    EXPECT_FALSE(oldButLatest.hasUpdate());
    EXPECT_TRUE(oldButLatest.isUnsupported());
}

// Gives each test its own cloud, preferences, clock and fetch counter. Services made by service()
// share them, so making a second one stands for a restart of the app with its stored data kept.
class VersionCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs on a folder
        // that couldn't be created.
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<LocalCloudBackend>(dir.filePath(QStringLiteral("cloud")));
        cloud->initializeApp();
        // The changelog is fetched without naming a backend, so this one has to be installed as
        // the shared instance before the cloud is declared ready.
        CloudBackend::setInstanceForTests(cloud.get());
        CloudBackend::markReady();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
    }
    // Clears the shared pointer before the fixture's members, and with them the backend it points
    // to, are destroyed.
    void TearDown() override { CloudBackend::setInstanceForTests(nullptr); }

    // Waits until the document is stored, so a check that follows can already see it.
    void publish(const QString &id, nlohmann::ordered_json data)
    {
        TestUtil::await(cloud->setDocument(QStringLiteral("changelog"), id, std::move(data), false));
    }
    // The clock and the counter are reached through the fixture, so moving `now` affects services
    // that already exist, and none of them may outlive the fixture. The installed version is
    // copied into its callback.
    std::unique_ptr<VersionCheckService> service(const QString &installed)
    {
        VersionCheckService::Sources sources;
        sources.installedVersion = [installed] { return installed; };
        sources.nowMs = [this] { return now; };
        sources.fetchLatest = [this]() -> QCoro::Task<std::optional<ChangelogEntry>> {
            // Counted before the fetch is awaited, so a fetch that finds no entry counts too.
            ++fetches;
            std::optional<ChangelogEntry> latest = co_await ChangelogService::fetchLatest();
            co_return latest;
        };
        return std::make_unique<VersionCheckService>(*prefs, sources);
    }

    // Declared first and so destroyed last, after the backend and the preferences whose files lie
    // in this folder.
    QTemporaryDir dir;
    std::unique_ptr<LocalCloudBackend> cloud;
    std::unique_ptr<Preferences> prefs;
    // Milliseconds, moved only by the tests, so 12 hours or seven days pass without waiting.
    qint64 now = 1'800'000'000'000;
    int fetches = 0;
};

TEST_F(VersionCheck, ReadsTheNewestEntryAndCachesItForTwelveHours)
{
    publish(QStringLiteral("old"), {{"version", "1.3.5"}, {"title", "Old"}, {"createdAt", 1000}});
    publish(QStringLiteral("new"), {{"version", "1.4.0"},
                                    {"title", "Faster"},
                                    {"changes", {"Quicker start", "Fixes"}},
                                    {"createdAt", 2000},
                                    {"appStoreUrl", "https://store.example/parvel"}});
    // This has the highest version of the three but no creation time. It must not win: the newest
    // entry is found by date, not by version number.
    publish(QStringLiteral("undated"), {{"version", "9.0.0"}});

    auto check = service(QStringLiteral("1.3.0"));
    const auto info = TestUtil::await(check->check());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->latestVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(info->installedVersion, QStringLiteral("1.3.0"));
    EXPECT_EQ(info->notes, QStringLiteral("Faster. Quicker start"));
    EXPECT_EQ(info->storeUrl, QStringLiteral("https://store.example/parvel"));
    EXPECT_TRUE(info->hasUpdate());
    EXPECT_FALSE(info->isUnsupported());
    // The stored time comes from the injected clock, which is why it can be compared exactly.
    EXPECT_EQ(prefs->getInt(VersionCheckService::kLastCheckKey), now);
    EXPECT_EQ(fetches, 1);

    // A newer entry within 12 hours is not seen: the cached info answers.
    publish(QStringLiteral("newer"), {{"version", "1.5.0"}, {"createdAt", 3000}});
    // Tests the edge of the waiting time: one millisecond short of it the cache answers, and at
    // exactly kRecheckAfterMs a new fetch is made.
    now += VersionCheckService::kRecheckAfterMs - 1;
    EXPECT_EQ(TestUtil::await(check->check())->latestVersion, QStringLiteral("1.4.0"));
    EXPECT_EQ(fetches, 1);
    now += 1;
    EXPECT_EQ(TestUtil::await(check->check())->latestVersion, QStringLiteral("1.5.0"));
    EXPECT_EQ(fetches, 2);

    // After a restart the first check fetches although the last one was just now.
    auto restarted = service(QStringLiteral("1.3.0"));
    // Both services use the same preferences, so a recent check time stored there must not keep a
    // new service from fetching.
    EXPECT_EQ(TestUtil::await(restarted->check())->latestVersion, QStringLiteral("1.5.0"));
    EXPECT_EQ(fetches, 3);
}

TEST_F(VersionCheck, NoEntryOrNoVersionKeepsWhatWasCached)
{
    auto check = service(QStringLiteral("1.3.0"));
    EXPECT_FALSE(TestUtil::await(check->check()));
    publish(QStringLiteral("a"), {{"version", "1.4.0"}, {"createdAt", 1}});
    // The clock hasn't moved since the empty answer above, so finding no entry must not start the
    // 12-hour wait.
    ASSERT_TRUE(TestUtil::await(check->check()));
    publish(QStringLiteral("b"), {{"title", "No version"}, {"createdAt", 2}});
    // The full waiting time passes, so the newer entry without a version is really up for fetching
    // and the cached 1.4.0 has to outlast it.
    now += VersionCheckService::kRecheckAfterMs;
    const auto info = TestUtil::await(check->check());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->latestVersion, QStringLiteral("1.4.0"));
    // Without a known installed version nothing is compared.
    EXPECT_FALSE(TestUtil::await(service(QString())->check()));
}

TEST_F(VersionCheck, HidingRemembersTheVersionAndSnoozesBothConnectionBanners)
{
    auto check = service(QStringLiteral("1.3.0"));
    check->dismiss(QStringLiteral("1.4.0"));
    EXPECT_TRUE(check->isDismissed(QStringLiteral("1.4.0")));
    // Hiding applies to one version, so the next release brings the banner back.
    EXPECT_FALSE(check->isDismissed(QStringLiteral("1.5.0")));

    EXPECT_FALSE(check->isConnectDismissed(QStringLiteral("parvel-home")));
    // Hiding one banner starts a snooze that covers the other as well, while the id of the hidden
    // one is remembered on its own.
    check->dismissConnect(QStringLiteral("legacy-relay"));
    EXPECT_TRUE(check->isConnectDismissed(QStringLiteral("legacy-relay")));
    EXPECT_TRUE(check->isConnectDismissed(QStringLiteral("parvel-home")));
    // One millisecond before the end of the snooze the other banner is still hidden; the next
    // millisecond ends it.
    now += VersionCheckService::kConnectSnoozeMs - 1;
    EXPECT_TRUE(check->isConnectDismissed(QStringLiteral("parvel-home")));
    now += 1;
    // After seven days only the banner hidden last stays hidden.
    EXPECT_TRUE(check->isConnectDismissed(QStringLiteral("legacy-relay")));
    EXPECT_FALSE(check->isConnectDismissed(QStringLiteral("parvel-home")));
}

} // namespace
