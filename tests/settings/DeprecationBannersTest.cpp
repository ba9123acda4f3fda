// The notice banners of the home screen: update (available or required),
// the retiring relay and the home-host invitation, their hiding, and which
// store links they open.
#include "l10n/AppLocalizations.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/storage/Preferences.h"
#include "services/version/VersionCheckService.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"
#include "widgets/DeprecationBannersModel.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Catches what the banners would open in the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name "open", so it must stay a slot with that name and a
    // single QUrl argument.
    void open(const QUrl &url) { opened.append(url.toString()); }
};

// Models and services made within one test share the preferences file, the settings provider and
// the clock. That lets a test close a banner in one model and look for it in a fresh one.
class DeprecationBanners : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare titles with literal English text, so the language must not depend on
        // the machine.
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        provider = std::make_unique<SettingsProvider>(fake.make());
        for (const char *scheme : {"http", "https", "ftp"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
    }
    // URL handlers are global to the process and point at this fixture's catcher, so they must be
    // removed before it is destroyed.
    void TearDown() override
    {
        for (const char *scheme : {"http", "https", "ftp"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // A service that reads the given entry as the newest one.
    std::unique_ptr<VersionCheckService> service(const QString &installed, std::optional<ChangelogEntry> entry)
    {
        // The version and the entry are captured by value, but the clock reads the member at every
        // call, so moving now also affects services that already exist. An entry of nullopt stands
        // for no release to report.
        VersionCheckService::Sources sources;
        sources.installedVersion = [installed] { return installed; };
        sources.nowMs = [this] { return now; };
        sources.fetchLatest = [entry]() -> QCoro::Task<std::optional<ChangelogEntry>> { co_return entry; };
        return std::make_unique<VersionCheckService>(*prefs, sources);
    }
    std::unique_ptr<DeprecationBannersModel> banners(VersionCheckService &check)
    {
        auto model = std::make_unique<DeprecationBannersModel>(check);
        model->setSettingsProvider(provider.get());
        DeprecationBannersModel *raw = model.get();
        // The check finishes asynchronously, so the event loop has to run before the list means
        // anything. EXPECT is used because ASSERT works only in functions returning void.
        EXPECT_TRUE(QTest::qWaitFor([raw] { return raw->checked(); }));
        return model;
    }
    static QStringList keysOf(const DeprecationBannersModel &model)
    {
        QStringList keys;
        for (const QVariant &b : model.banners())
            keys.append(b.toMap().value(QStringLiteral("key")).toString());
        return keys;
    }
    // Writes through the test peer emit nothing, so all three fields are set first and one
    // changed() then announces them together. Listeners never see a half-made pairing.
    void pairWith(const QString &url, const QStringList &backends)
    {
        SettingsProviderTestPeer::record(*provider).isRemoteActive = true;
        SettingsProviderTestPeer::record(*provider).remoteServerUrl = url;
        SettingsProviderTestPeer::record(*provider).remoteBackends = backends;
        Q_EMIT provider->changed();
    }
    // The version doubles as the id, so two versions make two distinct entries. Without a store
    // address, appStoreUrl stays unset rather than becoming an empty string.
    static ChangelogEntry release(const QString &version, const QString &storeUrl = {})
    {
        ChangelogEntry entry{.id = version,
                             .version = version,
                             .title = QStringLiteral("Faster replies"),
                             .changes = {},
                             .createdAt = {},
                             .appStoreUrl = std::nullopt,
                             .playStoreUrl = std::nullopt};
        if (!storeUrl.isEmpty()) entry.appStoreUrl = storeUrl;
        return entry;
    }

    // Destruction runs from the bottom up: the provider goes before the fake services, and the
    // preferences before the folder that holds their file.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeSettingsServices fake;
    std::unique_ptr<SettingsProvider> provider;
    UrlCatcher catcher;
    // The clock in milliseconds stands still unless a test moves it, so snooze periods do not
    // depend on real time.
    qint64 now = 1'800'000'000'000;
};

TEST_F(DeprecationBanners, UpdateBannerFollowsTheInstalledVersion)
{
    struct Case {
        const char *installed;
        const char *latest;
        bool shown;
        bool required;
    };
    // With 1.4.0 out, 1.2.9 must update while 1.3.0 merely may, so the oldest supported version
    // lies above 1.2.9 and no higher than 1.3.0.
    const Case cases[] = {
        {"1.2.9", "1.4.0", true, true},
        {"1.3.0", "1.4.0", true, false},
        {"1.3.0", "1.3.0", false, false},
        // Older than supported but no newer release: no banner at all.
        {"1.2.0", "1.2.0", false, false},
    };
    for (const Case &c : cases) {
        auto check = service(QString::fromLatin1(c.installed), release(QString::fromLatin1(c.latest)));
        auto model = banners(*check);
        const QVariantList list = model->banners();
        ASSERT_EQ(list.size(), c.shown ? 1 : 0) << c.installed << " / " << c.latest;
        // The rows without a banner end here, since list.first() needs a list that is not empty.
        if (!c.shown) continue;
        const QVariantMap banner = list.first().toMap();
        EXPECT_EQ(banner.value(QStringLiteral("key")).toString(), DeprecationBannersModel::kUpdateKey);
        EXPECT_EQ(banner.value(QStringLiteral("title")).toString(),
                  c.required ? QStringLiteral("Update required") : QStringLiteral("Update available (1.4.0)"));
        EXPECT_EQ(banner.value(QStringLiteral("tone")).toString(),
                  c.required ? QStringLiteral("red") : QStringLiteral("blue"));
        // A required update offers no way to close it; an optional one does.
        EXPECT_EQ(banner.value(QStringLiteral("closable")).toBool(), !c.required);
        EXPECT_EQ(banner.value(QStringLiteral("body")).toString(), QStringLiteral("Faster replies"));
    }
}

TEST_F(DeprecationBanners, HiddenUpdateStaysHiddenUntilANewerRelease)
{
    auto check = service(QStringLiteral("1.3.0"), release(QStringLiteral("1.4.0")));
    auto model = banners(*check);
    ASSERT_EQ(keysOf(*model), QStringList{DeprecationBannersModel::kUpdateKey});
    model->close(DeprecationBannersModel::kUpdateKey);
    EXPECT_TRUE(keysOf(*model).isEmpty());
    // A second model built on the same service hides the banner too, so the choice is not kept in
    // the first model alone.
    EXPECT_TRUE(keysOf(*banners(*check)).isEmpty());

    auto newer = service(QStringLiteral("1.3.0"), release(QStringLiteral("1.5.0")));
    // Closing applied to 1.4.0 only, so 1.5.0 brings the banner back.
    EXPECT_EQ(keysOf(*banners(*newer)), QStringList{DeprecationBannersModel::kUpdateKey});

    // "Update required" cannot be hidden.
    auto required = service(QStringLiteral("1.2.0"), release(QStringLiteral("1.6.0")));
    auto requiredModel = banners(*required);
    requiredModel->close(DeprecationBannersModel::kUpdateKey);
    EXPECT_EQ(keysOf(*requiredModel), QStringList{DeprecationBannersModel::kUpdateKey});
}

TEST_F(DeprecationBanners, StoreLinksFromTheCloudOpenOnlyOverHttps)
{
    // The last address uses https but carries a user name, and it is refused as well. The scheme
    // alone does not decide.
    for (const char *unsafe : {"http://store.example/parvel", "ftp://store.example/parvel", "javascript:alert(1)",
                               "https://user@store.example/p"}) {
        auto check = service(QStringLiteral("1.3.0"), release(QStringLiteral("1.4.0"), QString::fromLatin1(unsafe)));
        auto model = banners(*check);
        EXPECT_FALSE(model->activate(DeprecationBannersModel::kUpdateKey)) << unsafe;
    }
    // Checked once after the loop, so it covers every address above. A false result from
    // activate() would not by itself show that nothing was opened.
    EXPECT_TRUE(catcher.opened.isEmpty()) << catcher.opened.join(QLatin1Char(' ')).toStdString();

    auto check =
        service(QStringLiteral("1.3.0"), release(QStringLiteral("1.4.0"), QStringLiteral("https://store.example/p")));
    auto model = banners(*check);
    // The accepted address also proves that the catcher works; otherwise the empty list above
    // would mean little.
    EXPECT_TRUE(model->activate(DeprecationBannersModel::kUpdateKey));
    EXPECT_EQ(catcher.opened, QStringList{QStringLiteral("https://store.example/p")});
}

TEST_F(DeprecationBanners, RelayNoticeReplacesTheInvitationAndHidingItHidesBoth)
{
    // Without a release entry there is no update banner, so the lists below hold only the relay
    // notice or the invitation.
    auto check = service(QStringLiteral("1.3.0"), std::nullopt);
    auto model = banners(*check);
    EXPECT_TRUE(keysOf(*model).isEmpty());

    // Paired with a Connect host (not a home host): the invitation.
    pairWith(QStringLiteral("https://connect.parvel.app/h/abc"), {QStringLiteral("lmStudio")});
    EXPECT_EQ(keysOf(*model), QStringList{DeprecationBannersModel::kHomeKey});
    EXPECT_TRUE(model->banners().first().toMap().value(QStringLiteral("compact")).toBool());
    // A home host gets no invitation.
    pairWith(QStringLiteral("https://connect.parvel.app/h/abc"), {QStringLiteral("parvelDesktop")});
    EXPECT_TRUE(keysOf(*model).isEmpty());

    // Still on the older relay: the notice, never the invitation beside it.
    pairWith(QStringLiteral("https://parvel-relay-x1.a.run.app/api"), {QStringLiteral("lmStudio")});
    EXPECT_EQ(keysOf(*model), QStringList{DeprecationBannersModel::kRelayKey});
    model->close(DeprecationBannersModel::kRelayKey);
    EXPECT_TRUE(keysOf(*model).isEmpty());
    // A fresh model shows neither banner: closing the relay notice has also snoozed the invitation
    // that would otherwise take its place.
    EXPECT_TRUE(keysOf(*banners(*check)).isEmpty());

    // After seven days the invitation may come back; the relay notice stays hidden.
    now += VersionCheckService::kConnectSnoozeMs;
    // The record is still paired through the older relay. Its notice stays closed, so once the
    // snooze has run out the invitation appears instead.
    EXPECT_EQ(keysOf(*banners(*check)), QStringList{DeprecationBannersModel::kHomeKey});
}

TEST(LegacyRelay, RecognisedOnlyWhileRemoteAccessRunsThroughIt)
{
    struct Case {
        bool active;
        const char *url;
        bool legacy;
    };
    // The first row shows that the host is matched regardless of case. The others each fail on one
    // point: remote access is off, the name sits under another domain, the host is the newer one,
    // or there is no address.
    const Case cases[] = {
        {true, "https://PARVEL-RELAY-abc.a.run.app/x", true},
        {false, "https://parvel-relay-abc.a.run.app/x", false},
        {true, "https://parvel-relay-abc.workers.dev/x", false},
        {true, "https://connect.parvel.app/h/1", false},
        {true, "", false},
    };
    for (const Case &c : cases) {
        AppSettings settings;
        settings.isRemoteActive = c.active;
        // An empty text leaves remoteServerUrl unset, so the last row tests a missing address and
        // not an empty one.
        if (*c.url) settings.remoteServerUrl = QString::fromLatin1(c.url);
        EXPECT_EQ(RemoteHostMode::isUsingLegacyRelay(settings), c.legacy) << c.url;
    }
}

} // namespace

#include "DeprecationBannersTest.moc"
