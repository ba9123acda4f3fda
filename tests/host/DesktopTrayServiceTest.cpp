// The App's tray service talking to the real host delegate over the tray
// channel: the status item at start, and what the App does on the host's calls.
#include "HostChannelTestSupport.h"
#include "LoginItem.h"
#include "support/TestUtil.h"

#include "desktop/DesktopTrayService.h"
#include "l10n/AppLocalizations.h"
#include "services/channels/ChannelMessenger.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotimer.h>

namespace
{

// Runs the App's tray service against a real AppDelegate in one process, with the status item, the
// desktop bus and the quit request replaced by recorders. Calls on the service cross the tray
// channel and leave their traces in `tray` and `bus`. Menu choices, wake-ups and quit travel the
// other way and surface as signals, the wake handler or entries in `events`. Answers may come
// later through the event loop, so the tests wait for them before they compare.
const QString kAppTrayChannel = DesktopTrayService::channelName;

class DesktopTrayServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        delegate = std::make_unique<AppDelegate>();
        // The delegate owns the item it gets from here, but the item writes to the shared `tray`,
        // which the test can still read.
        delegate->setStatusItemFactory([this] {
            ++tray->created;
            return std::make_unique<FakeTrayStatusItem>(tray);
        });
        delegate->setDesktopBus(std::make_unique<FakeDesktopBus>(bus));
        delegate->setQuitRequest([this] { events << QStringLiteral("host quit"); });
        // Delegate and service both get a null messenger, so the two meet on the same channel.
        delegate->registerTrayChannel(nullptr);
        service = DesktopTrayService::createForTesting(nullptr);
        // Suspends for 20 ms between its two entries, so a quit that did not wait for the stop
        // would put "host quit" between them.
        service->setRuntimeStop([this]() -> QCoro::Task<void> {
            events << QStringLiteral("runtime stopping");
            QTimer timer;
            timer.start(20);
            co_await timer;
            events << QStringLiteral("runtime stopped");
        });
    }
    void TearDown() override
    {
        service.reset();
        delegate.reset();
        // This flag belongs to the whole process; Qt's default is put back so that no test hands
        // its own value to the next.
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    void initialize()
    {
        bool done = false;
        // The service and the flag are passed as parameters because the lambda object is gone when
        // this statement ends, while its coroutine may still be suspended. Parameters are copied
        // into the coroutine; captures would go with the lambda.
        [](DesktopTrayService *s, bool *flag) -> QCoro::Task<void> {
            co_await s->initialize();
            *flag = true;
        }(service.get(), &done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }

    std::shared_ptr<FakeTrayState> tray = std::make_shared<FakeTrayState>();
    std::shared_ptr<FakeBusState> bus = std::make_shared<FakeBusState>();
    QStringList events;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<DesktopTrayService> service;
};

TEST_F(DesktopTrayServiceTest, StartingShowsAnIdleStatusItemOnce)
{
    initialize();
    EXPECT_EQ(tray->created, 1);
    EXPECT_EQ(tray->toolTip, QStringLiteral("Parvel Zudu"));
    EXPECT_EQ(tray->titles().value(0), QStringLiteral("Status: Idle"));

    // A second start asks the host for nothing.
    tray->toolTip = QStringLiteral("unchanged");
    initialize();
    QTest::qWait(20);
    EXPECT_EQ(tray->created, 1);
    // Had the second start sent a status again, it would have overwritten this text, which the
    // creation count alone would not show.
    EXPECT_EQ(tray->toolTip, QStringLiteral("unchanged"));
}

TEST_F(DesktopTrayServiceTest, TheMenuShowsTheAppsTextsInItsLanguageAndFollowsAChange)
{
    // The host has no catalogue of its own: the texts come over the channel.
    AppLocalizations &l10n = AppLocalizations::instance();
    // The language is shared by the whole process, and other tests compare English texts. The
    // destructor restores it even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { AppLocalizations::instance().setLanguage(QStringLiteral("en")); }
    } restore;
    l10n.setLanguage(QStringLiteral("de"));
    initialize();
    const QStringList german = tray->titles();
    // Stops here on a wrong size, since the entries 0, 2 and 6 are read by index below.
    ASSERT_EQ(german.size(), 7);
    EXPECT_EQ(german[0], l10n.text(QStringLiteral("trayStatusIdle")));
    EXPECT_EQ(german[2], l10n.text(QStringLiteral("trayShowApp")));
    EXPECT_EQ(german[6], l10n.text(QStringLiteral("trayQuitApp")));
    // Guards the comparisons above: with an English fallback on both sides they would still match.
    EXPECT_NE(german[6], QStringLiteral("Quit Parvel"));

    l10n.setLanguage(QStringLiteral("fr"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return tray->titles().value(6) == l10n.text(QStringLiteral("trayQuitApp")); }, 10000));
    EXPECT_EQ(tray->titles().value(0), l10n.text(QStringLiteral("trayStatusIdle")));
    EXPECT_NE(tray->titles().value(6), german[6]);
}

TEST_F(DesktopTrayServiceTest, AHostWithoutATrayCostsTheCallerNothing)
{
    // Nothing registers a host on this messenger, and the fixture's delegate listens elsewhere, so
    // initialize has to finish without a host's answer.
    ChannelMessenger alone;
    auto lonely = DesktopTrayService::createForTesting(&alone);
    bool done = false;
    [](DesktopTrayService *s, bool *flag) -> QCoro::Task<void> {
        co_await s->initialize();
        *flag = true;
    }(lonely.get(), &done);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(tray->created, 0);
}

TEST_F(DesktopTrayServiceTest, MenuChoicesAndWakeUpsReachTheApp)
{
    initialize();
    QSignalSpy settings(service.get(), &DesktopTrayService::openSettingsRequested);
    QSignalSpy host(service.get(), &DesktopTrayService::openHostRequested);
    int wakes = 0;
    service->setWakeHandler([&] { ++wakes; });

    // Showing the window must not reach the App: the sum below stays 0 only if neither signal nor
    // the wake handler fired.
    tray->choose(TrayMenuEntry::Action::ShowWindow);
    QTest::qWait(20);
    EXPECT_EQ(settings.count() + host.count() + wakes, 0);

    tray->choose(TrayMenuEntry::Action::OpenSettings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.count() == 1; }, 10000));
    tray->choose(TrayMenuEntry::Action::OpenHost);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.count() == 1; }, 10000));

    delegate->observeWake();
    // observeWake must have left its callback here; calling it plays the desktop's wake-up.
    ASSERT_TRUE(bus->onWake);
    bus->onWake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wakes == 1; }, 10000));
    EXPECT_EQ(settings.count(), 1);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(DesktopTrayServiceTest, QuitStopsTheRuntimeBeforeTheHostEnds)
{
    initialize();
    // Sent from the host's side of the channel. The reply is ignored because the outcome is read
    // from `events`, whose last entry comes from the delegate's quit request.
    MethodChannel(kAppTrayChannel, ChannelSide::Host).invokeMethod(QStringLiteral("quit"), {}, [](MethodResult) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() == 3; }, 10000));
    EXPECT_EQ(events, (QStringList{"runtime stopping", "runtime stopped", "host quit"}));
}

// The App's own calls (status, keep-alive, sleep, launch at login) reach the
// real delegate and come back with what it answers.
TEST_F(DesktopTrayServiceTest, TheAppsStatusSleepAndLoginCallsReachTheHost)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(QStringLiteral("autostart"));
    // Points the login item at a temporary folder, so the test leaves the user's own autostart
    // entries alone.
    delegate->setLoginItem(LoginItem(folder, QCoreApplication::applicationFilePath()));
    QList<QUrl> opened;
    delegate->setUrlOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });

    // Keep-alive alone makes the status item, before any status.
    TestUtil::await(service->setKeepAlive(true));
    EXPECT_EQ(tray->created, 1);
    // With the first flag true the title reads Connected; below, with it false and the second
    // still true, it reads Connecting…. The tooltip is the text as passed.
    TestUtil::await(service->updateStatus(true, true, QStringLiteral("Phones can reach this computer"), true));
    EXPECT_EQ(tray->toolTip, QStringLiteral("Phones can reach this computer"));
    EXPECT_EQ(tray->titles().mid(0, 2), (QStringList{"Status: Connected", "iPhone connected via USB"}));
    TestUtil::await(service->updateStatus(false, true, QStringLiteral("Connecting"), false));
    EXPECT_EQ(tray->titles().value(0), QStringLiteral("Status: Connecting…"));
    EXPECT_EQ(tray->created, 1);

    TestUtil::await(service->setPreventSleep(true));
    EXPECT_EQ(bus->inhibitReasons, QStringList{"Parvel is sharing models with your phone"});
    TestUtil::await(service->setPreventSleep(false));
    EXPECT_EQ(bus->released.size(), 1);

    EXPECT_EQ(TestUtil::await(service->launchAtLoginStatus()), LoginItem::notRegistered);
    EXPECT_EQ(TestUtil::await(service->setLaunchAtLogin(true)), LoginItem::enabled);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/parvel.desktop")));
    EXPECT_EQ(TestUtil::await(service->setLaunchAtLogin(false)), LoginItem::notRegistered);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/parvel.desktop")));

    // A refused change answers the status as it stands.
    QFile blocker(folder);
    // A plain file takes the folder's place, so no entry can be written inside it. The folder has
    // to go first, as a file cannot be opened for writing over a directory.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(TestUtil::await(service->setLaunchAtLogin(true)), LoginItem::notRegistered);

    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    TestUtil::await(service->openLoginItemsSettings());
    // Unset before the assertions, so that a failing one cannot leave the variable to later tests.
    qunsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(opened.size(), 1);
    // The opened folder follows XDG_CONFIG_HOME (config/autostart), not the folder given to the
    // LoginItem above.
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(home.filePath(QStringLiteral("config/autostart"))));
}

} // namespace
