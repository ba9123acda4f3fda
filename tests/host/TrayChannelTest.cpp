// The host's tray channel: status item, menu, sidecar record, sleep lock, wake
// notices and launch at login, driven from the App's end of the channel.
#include "HostChannelTestSupport.h"
#include "LoginItem.h"
#include "TrayLogo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

namespace
{

const QString kTray = AppDelegate::trayChannelName;

class TrayChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The login item below writes into this folder, so the test must stop if it could not be
        // made.
        ASSERT_TRUE(autostart.isValid());
        delegate = std::make_unique<AppDelegate>();
        // Stands in for the desktop's tray and counts how often an item is made, which several
        // tests use to show that one is kept and reused.
        delegate->setStatusItemFactory([this] {
            ++tray->created;
            return std::make_unique<FakeTrayStatusItem>(tray);
        });
        delegate->setDesktopBus(std::make_unique<FakeDesktopBus>(bus));
        // The autostart folder lies in the temporary directory, away from the user's own. The
        // program path is this test's executable, which exists, so registering it can succeed.
        delegate->setLoginItem(
            LoginItem(autostart.filePath(QStringLiteral("autostart")), QCoreApplication::applicationFilePath()));
        delegate->setUrlOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        // Counts quit requests in place of ending the test program.
        delegate->setQuitRequest([this] { ++quitRequests; });
        // Channels are registered last, so a call cannot arrive before the fakes are in place.
        delegate->registerTrayChannel(nullptr);
        delegate->registerMenuChannel();
    }
    void TearDown() override
    {
        delegate.reset();
        // This setting belongs to the whole application and the tests change it through the tray,
        // so it is put back for the next test.
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    // Shared with the fake item made by the factory, so a test can look at the state the delegate
    // left and outlive the item itself.
    std::shared_ptr<FakeTrayState> tray = std::make_shared<FakeTrayState>();
    std::shared_ptr<FakeBusState> bus = std::make_shared<FakeBusState>();
    QTemporaryDir autostart;
    QList<QUrl> opened;
    int quitRequests = 0;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(TrayChannelTest, EnsureTrayMakesOneIdleStatusItem)
{
    EXPECT_FALSE(delegate->hasStatusItem());
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("ensureTray")).isSuccess());
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("ensureTray")).isSuccess());
    // Two calls made one item, so asking again is harmless.
    EXPECT_EQ(tray->created, 1);
    EXPECT_TRUE(delegate->hasStatusItem());
    EXPECT_EQ(tray->toolTip, QStringLiteral("Parvel"));
    EXPECT_EQ(tray->logo, TrayLogo::makeMenuBarLogo(false));
    EXPECT_EQ(tray->titles(),
              (QStringList{QStringLiteral("Status: Idle"), QStringLiteral("-"), QStringLiteral("Show Parvel"),
                           QStringLiteral("Share with Phone…"), QStringLiteral("Settings…"), QStringLiteral("-"),
                           QStringLiteral("Quit Parvel")}));
    // With a status item, closing the last window no longer ends the program.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(TrayChannelTest, WithoutATrayOnTheDesktopClosingTheWindowStillQuits)
{
    tray->shown = false;
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("ensureTray")).isSuccess());
    EXPECT_TRUE(delegate->hasStatusItem());
    // Having a status item is not enough: with no tray to draw it, a closed window would leave a
    // program that the user cannot reach.
    EXPECT_TRUE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    // A tray host that comes later is taken into account at the next close.
    tray->shown = true;
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(TrayChannelTest, SetStatusShowsTheSharingState)
{
    struct Case {
        QVariantMap status;
        QString toolTip;
        bool filled;
        // The start of the expected menu, up to and including the first separator. Its length
        // differs with the status lines shown.
        QStringList firstLines;
    };
    const Case cases[] = {
        {{{"sharing", true}, {"connected", false}, {"usbConnected", true}, {"tooltip", "x"}},
         "x",
         false,
         {"Status: Connecting…", "iPhone connected via USB", "-"}},
        {{{"sharing", false}, {"connected", true}}, "Parvel", true, {"Status: Connected", "-"}},
        {{}, "Parvel", false, {"Status: Idle", "-"}},
        // Wrongly typed keys fall back to their defaults.
        {{{"sharing", "yes"}, {"connected", 1}, {"usbConnected", "true"}, {"tooltip", 5}},
         "Parvel",
         false,
         {"Status: Idle", "-"}},
    };
    // The cases run on one delegate, so each also shows that a missing key goes back to its
    // default and does not keep the last value. The tooltip "x" from the first case is "Parvel"
    // again in the second.
    for (const Case &c : cases) {
        const MethodResult result = callHostChannel(kTray, QStringLiteral("setStatus"), c.status);
        EXPECT_TRUE(result.isSuccess());
        EXPECT_FALSE(result.value.isValid());
        EXPECT_EQ(tray->toolTip, c.toolTip);
        EXPECT_EQ(tray->logo, TrayLogo::makeMenuBarLogo(c.filled));
        EXPECT_EQ(tray->titles().mid(0, c.firstLines.size()), c.firstLines) << tray->titles().join('|').toStdString();
        // The five further rows are Show, Share, Settings, a separator and Quit. With USB
        // connected there are 3 + 5 = 8 rows, otherwise 2 + 5 = 7.
        EXPECT_EQ(tray->titles().size(), c.firstLines.size() + 5);
    }
    // ensureTray was not called here, so the first setStatus made the item and the later ones used
    // it again.
    EXPECT_EQ(tray->created, 1);
}

TEST_F(TrayChannelTest, SetStatusWithoutAMapIsRefusedAndChangesNothing)
{
    for (const QVariant &argument : {QVariant(), QVariant(QVariantList{1, 2}), QVariant(QStringLiteral("x"))}) {
        const MethodResult result = callHostChannel(kTray, QStringLiteral("setStatus"), argument);
        EXPECT_EQ(result.kind, MethodResult::Kind::Error);
        EXPECT_EQ(result.errorCode, QStringLiteral("INVALID_ARGS"));
        EXPECT_EQ(result.errorMessage, QStringLiteral("expected map"));
        // The refused argument comes back unchanged as the error's details.
        EXPECT_EQ(result.errorDetails, argument);
    }
    // The argument is checked before anything is made, so a bad call leaves no status item behind.
    EXPECT_EQ(tray->created, 0);
}

TEST_F(TrayChannelTest, MenuEntriesCarryTheirActionsAndKeys)
{
    const QList<TrayMenuEntry> entries = trayMenuEntries(true, true, true);
    // Two status lines, a separator, three window actions, another separator and Quit. The fixed
    // indexes below depend on this order and on the USB line being present.
    ASSERT_EQ(entries.size(), 8);
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_FALSE(entries[1].enabled);
    EXPECT_TRUE(entries[2].isSeparator());
    EXPECT_EQ(entries[3].action, TrayMenuEntry::Action::ShowWindow);
    EXPECT_EQ(entries[4].action, TrayMenuEntry::Action::OpenHost);
    EXPECT_EQ(entries[5].action, TrayMenuEntry::Action::OpenSettings);
    EXPECT_EQ(entries[5].shortcut, QStringLiteral("Ctrl+,"));
    EXPECT_EQ(entries[7].action, TrayMenuEntry::Action::Quit);
    EXPECT_EQ(entries[7].shortcut, QStringLiteral("Ctrl+Q"));
    for (int i : {3, 4, 5, 7})
        EXPECT_TRUE(entries[i].enabled);
}

TEST_F(TrayChannelTest, KeepAliveMakesTheStatusItemAndNeverRemovesIt)
{
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("setKeepAlive"), QVariantMap{{"enabled", false}}).isSuccess());
    EXPECT_FALSE(delegate->hasStatusItem());
    // The text "true" is not a bool and counts as off.
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("setKeepAlive"), QVariantMap{{"enabled", "true"}}).isSuccess());
    EXPECT_FALSE(delegate->hasStatusItem());
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("setKeepAlive"), QVariantMap{{"enabled", true}}).isSuccess());
    EXPECT_TRUE(delegate->hasStatusItem());
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("setKeepAlive"), QVariantMap{{"enabled", false}}).isSuccess());
    // Switching off leaves the item in place, and the count below shows that it was not removed
    // and made anew.
    EXPECT_TRUE(delegate->hasStatusItem());
    EXPECT_EQ(tray->created, 1);
}

TEST_F(TrayChannelTest, MenuChoicesTellTheAppAfterShowingTheWindow)
{
    AppSideRecorder app(kTray);
    ASSERT_TRUE(callHostChannel(kTray, QStringLiteral("ensureTray")).isSuccess());
    tray->choose(TrayMenuEntry::Action::ShowWindow);
    tray->choose(TrayMenuEntry::Action::OpenHost);
    tray->choose(TrayMenuEntry::Action::OpenSettings);
    // Messages to the App arrive through the event loop, so they are waited for and not read at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.methods.size() == 3; }, 10000));
    EXPECT_EQ(app.methods, (QStringList{"showWindow", "openHost", "openSettings"}));
    for (const QVariant &argument : std::as_const(app.arguments))
        EXPECT_FALSE(argument.isValid());

    // Quit ends the program without a word on the tray channel.
    tray->choose(TrayMenuEntry::Action::Quit);
    EXPECT_EQ(quitRequests, 1);
    // Gives a wrongly sent message time to arrive before the count is checked again.
    QTest::qWait(50);
    EXPECT_EQ(app.methods.size(), 3);
}

TEST_F(TrayChannelTest, PreferencesGoToTheMenuChannel)
{
    AppSideRecorder menu(AppDelegate::menuChannelName);
    // Listens on the tray channel as well, to show that the request goes to one channel and not to
    // both.
    AppSideRecorder trayApp(kTray);
    delegate->showPreferences();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.methods.isEmpty(); }, 10000));
    EXPECT_EQ(menu.methods, QStringList{QStringLiteral("openSettings")});
    EXPECT_TRUE(trayApp.methods.isEmpty());
}

TEST_F(TrayChannelTest, ShowMainWindowAndTerminate)
{
    EXPECT_TRUE(callHostChannel(kTray, QStringLiteral("showMainWindow")).isSuccess());
    EXPECT_EQ(quitRequests, 0);
    // Takes a lock so that the quit path has something to release.
    delegate->setPreventSleep(true, QStringLiteral("r"));
    const MethodResult result = callHostChannel(kTray, QStringLiteral("terminate"));
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.value.isValid());
    // The fake request ends nothing, so the test has to call applicationWillTerminate itself to
    // run the quit steps.
    EXPECT_EQ(quitRequests, 1);
    // The quit path lets go of the sleep lock and the wake watch.
    delegate->applicationWillTerminate();
    EXPECT_FALSE(delegate->sleepAssertionHeld());
    // 42 is the id of the first lock from the fake bus; a second one gets 43, as the lock test
    // below shows.
    EXPECT_EQ(bus->released, QList<quint32>{42});
}

TEST_F(TrayChannelTest, SidecarRecordFollowsTheReportedPidAndPort)
{
    struct Case {
        QVariant argument;
        int pid;
        int port;
    };
    // The cases build on each other, because the port stays until a usable one replaces it while
    // the pid is set anew by each call. 5000000000 is above the int limit of 2147483647 and gives
    // pid 0, and port 0 leaves 9000 in place. The whole number 12.0 is accepted, but 12.5 gives 0.
    // An argument that is no map clears the pid and keeps the port.
    const Case cases[] = {
        {QVariantMap{{"pid", 123}}, 123, 8741},
        {QVariantMap{{"pid", 77}, {"port", 9000}}, 77, 9000},
        {QVariantMap{{"pid", qint64(5000000000)}, {"port", 0}}, 0, 9000},
        {QVariantMap{{"pid", 88}, {"port", -4}}, 88, 9000},
        {QVariantMap{{"pid", "99"}, {"port", "1"}}, 0, 9000},
        {QVariantMap{{"pid", 12.0}, {"port", 9100.0}}, 12, 9100},
        {QVariantMap{{"pid", 12.5}}, 0, 9100},
        {QVariantMap{{"pid", 31}}, 31, 9100},
        {QVariantList{1, 2}, 0, 9100},
        {QVariantMap{{"pid", 31}}, 31, 9100},
        {QVariant(), 0, 9100},
    };
    // The port that applies before the App has reported one.
    EXPECT_EQ(delegate->sidecarPort(), 8741);
    for (const Case &c : cases) {
        const MethodResult result = callHostChannel(kTray, QStringLiteral("setSidecarPid"), c.argument);
        EXPECT_TRUE(result.isSuccess());
        EXPECT_FALSE(result.value.isValid());
        EXPECT_EQ(delegate->sidecarPid(), c.pid) << c.argument.toString().toStdString();
        EXPECT_EQ(delegate->sidecarPort(), c.port);
    }
}

TEST_F(TrayChannelTest, PreventSleepHoldsOneLockUntilSwitchedOff)
{
    auto set = [](const QVariant &argument) {
        const MethodResult result = callHostChannel(kTray, QStringLiteral("setPreventSleep"), argument);
        EXPECT_TRUE(result.isSuccess());
        // The answer must be a real bool even for bad arguments, since it tells the App whether
        // the lock is held.
        EXPECT_EQ(result.value.typeId(), QMetaType::Bool);
        return result.value.toBool();
    };
    EXPECT_TRUE(set(QVariantMap{{"enabled", true}, {"reason", ""}}));
    EXPECT_TRUE(set(QVariantMap{{"enabled", true}, {"reason", "second"}}));
    // One request for two calls: the second found the lock already held, so its reason was not
    // used. The empty reason of the first was replaced by the default text.
    EXPECT_EQ(bus->inhibitReasons, QStringList{AppDelegate::defaultSleepReason});
    EXPECT_FALSE(set(QVariantMap{{"enabled", false}}));
    EXPECT_EQ(bus->released, QList<quint32>{42});
    EXPECT_FALSE(set(QVariantMap{{"enabled", false}}));
    // Switching off twice must not release the same id again.
    EXPECT_EQ(bus->released.size(), 1);

    // Wrongly typed values mean "off"; a non-map argument too.
    EXPECT_FALSE(set(QVariantMap{{"enabled", "true"}}));
    EXPECT_FALSE(set(QVariantList{true}));
    EXPECT_TRUE(set(QVariantMap{{"enabled", true}, {"reason", "Serving a phone"}}));
    EXPECT_EQ(bus->inhibitReasons.last(), QStringLiteral("Serving a phone"));
    EXPECT_FALSE(set(QVariant()));
    // The second lock has its own id, 43, and an absent argument released it just as a false value
    // would.
    EXPECT_EQ(bus->released, (QList<quint32>{42, 43}));
}

TEST_F(TrayChannelTest, PreventSleepRefusedHoldsNothing)
{
    bus->refuse = true;
    const MethodResult result =
        callHostChannel(kTray, QStringLiteral("setPreventSleep"), QVariantMap{{"enabled", true}});
    EXPECT_TRUE(result.isSuccess());
    // A refusal by the desktop is not a channel error; the call succeeds and answers that no lock
    // is held.
    EXPECT_EQ(result.value, QVariant(false));
    EXPECT_FALSE(delegate->sleepAssertionHeld());
    EXPECT_EQ(bus->inhibitReasons.size(), 1);
    // No id was given out, so there is nothing to release.
    EXPECT_TRUE(bus->released.isEmpty());
}

TEST_F(TrayChannelTest, WakeUpsAreSentOnTheTrayChannel)
{
    AppSideRecorder app(kTray);
    delegate->observeWake();
    delegate->observeWake();
    // The second call must not add a watch, or each wake-up would reach the App twice.
    EXPECT_EQ(bus->watchCalls, 1);
    // Calling an empty std::function throws, so the test stops here if no callback was stored.
    ASSERT_TRUE(bus->onWake);
    bus->onWake();
    bus->onWake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.methods.size() == 2; }, 10000));
    EXPECT_EQ(app.methods, (QStringList{"systemDidWake", "systemDidWake"}));
    EXPECT_FALSE(app.arguments.first().isValid());
    delegate->applicationWillTerminate();
    // The quit path ends the watch once, matching the single watch that was started.
    EXPECT_EQ(bus->stopCalls, 1);
}

TEST(TrayWake, AWakeBeforeTheTrayChannelExistsSendsNothing)
{
    auto bus = std::make_shared<FakeBusState>();
    AppSideRecorder app(AppDelegate::trayChannelName);
    {
        // Built without the fixture, whose SetUp would register the tray channel. The inner block
        // destroys the delegate before the final check, so messages sent while it goes away would
        // be seen too.
        AppDelegate delegate;
        delegate.setDesktopBus(std::make_unique<FakeDesktopBus>(bus));
        delegate.observeWake();
        ASSERT_TRUE(bus->onWake);
        bus->onWake();
        QTest::qWait(50);
    }
    EXPECT_TRUE(app.methods.isEmpty());
}

TEST_F(TrayChannelTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    const QString entry = autostart.filePath(QStringLiteral("autostart/parvel.desktop"));
    auto status = [] { return callHostChannel(kTray, QStringLiteral("getLaunchAtLogin")).value.toString(); };
    auto set = [](const QVariant &argument) {
        return callHostChannel(kTray, QStringLiteral("setLaunchAtLogin"), argument);
    };
    // The autostart folder does not exist yet, which counts as not registered and not as an error.
    EXPECT_EQ(status(), QStringLiteral("notRegistered"));

    MethodResult on = set(QVariantMap{{"enabled", true}});
    EXPECT_TRUE(on.isSuccess());
    EXPECT_EQ(on.value.toString(), QStringLiteral("enabled"));
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_EQ(status(), QStringLiteral("enabled"));
    // Registering again is no error and gives the same status.
    EXPECT_EQ(set(QVariantMap{{"enabled", true}}).value.toString(), QStringLiteral("enabled"));

    // "enabled" that is not a bool means off.
    MethodResult off = set(QVariantMap{{"enabled", "yes"}});
    EXPECT_TRUE(off.isSuccess());
    EXPECT_EQ(off.value.toString(), QStringLiteral("notRegistered"));
    EXPECT_FALSE(QFile::exists(entry));
    // Switching off when there is no entry succeeds too.
    EXPECT_EQ(set(QVariant()).value.toString(), QStringLiteral("notRegistered"));
}

TEST_F(TrayChannelTest, LaunchAtLoginFailureAnswersLoginItemWithTheStatus)
{
    // A file where the folder should be: the entry cannot be written.
    QFile blocker(autostart.filePath(QStringLiteral("autostart")));
    // The file takes the very path that the fixture's login item uses as its folder, so a folder
    // cannot be made there.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const MethodResult result =
        callHostChannel(kTray, QStringLiteral("setLaunchAtLogin"), QVariantMap{{"enabled", true}});
    EXPECT_EQ(result.kind, MethodResult::Kind::Error);
    EXPECT_EQ(result.errorCode, QStringLiteral("LOGIN_ITEM"));
    EXPECT_FALSE(result.errorMessage.isEmpty());
    // The details carry the status after the failed attempt, so the App can show the true state
    // without asking again.
    EXPECT_EQ(result.errorDetails, QVariant(QStringLiteral("notRegistered")));

    // A program that is gone cannot be registered, and says so.
    delegate->setLoginItem(LoginItem(autostart.filePath(QStringLiteral("elsewhere")),
                                     autostart.filePath(QStringLiteral("missing/parvel"))));
    // The new login item points to a program that does not exist, which is reported apart from a
    // program that is merely not registered.
    EXPECT_EQ(callHostChannel(kTray, QStringLiteral("getLaunchAtLogin")).value.toString(), QStringLiteral("notFound"));
    const MethodResult missing =
        callHostChannel(kTray, QStringLiteral("setLaunchAtLogin"), QVariantMap{{"enabled", true}});
    EXPECT_EQ(missing.errorCode, QStringLiteral("LOGIN_ITEM"));
    EXPECT_EQ(missing.errorDetails, QVariant(QStringLiteral("notFound")));
    // Switching off from "notFound" still runs, and answers the status after it.
    const MethodResult off =
        callHostChannel(kTray, QStringLiteral("setLaunchAtLogin"), QVariantMap{{"enabled", false}});
    EXPECT_TRUE(off.isSuccess());
    EXPECT_EQ(off.value.toString(), QStringLiteral("notFound"));
}

TEST_F(TrayChannelTest, OpenLoginItemsSettingsOpensTheAutostartFolder)
{
    // Set just around the call because the environment is shared by the whole process. The folder
    // comes from this variable and not from the fixture's login item, so the expected path has the
    // extra "config" part.
    qputenv("XDG_CONFIG_HOME", autostart.filePath(QStringLiteral("config")).toUtf8());
    const MethodResult result = callHostChannel(kTray, QStringLiteral("openLoginItemsSettings"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(result.isSuccess());
    EXPECT_FALSE(result.value.isValid());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(autostart.filePath(QStringLiteral("config/autostart"))));
    // Nothing in the test makes this folder, so the call must have made it before opening it.
    EXPECT_TRUE(QFileInfo(opened.first().toLocalFile()).isDir());
}

TEST_F(TrayChannelTest, UnknownMethodsAreNotImplemented)
{
    // Near misses are refused: the method for quitting is "terminate", a known name with a letter
    // added does not match, and neither does an empty one.
    for (const QString &method : {QStringLiteral("quit"), QStringLiteral("setStatusX"), QString()}) {
        EXPECT_EQ(callHostChannel(kTray, method).kind, MethodResult::Kind::NotImplemented);
    }
}

} // namespace
