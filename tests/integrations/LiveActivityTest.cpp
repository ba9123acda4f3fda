// The screen wake lock of generations: overlapping chat and image holds
// against a fake screen saver on a private session bus started by the test,
// and the bookkeeping of the live activity.
#include "services/channels/MethodChannel.h"
#include "services/widgets/LiveActivityService.h"
#include "support/FakeScreenSaver.h"
#include "support/FakeWakeLock.h"
#include "support/PrivateSessionBus.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QThread>

namespace
{

// Drives the process-wide LiveActivityService through acquire and release and checks when its wake
// lock is switched on and off. WakeLockBusTest gives the service a DBusScreenWakeLock whose calls
// cross a private bus to a fake running on a second thread; LiveActivityTest cases use an
// in-process lock that counts its calls. Since the service outlives a test, the base TearDown
// drops leftover holds and the lock, and the bus fixture runs it before taking down the thread and
// connections. The names below are QtDBus connection names local to this process; two of them give
// the fake and the lock separate connections.
const QString kWakeServiceName = QStringLiteral("wake-test-service");
const QString kWakeClientName = QStringLiteral("wake-test-client");

class LiveActivityTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        LiveActivityService &service = LiveActivityService::instance();
        // The forced release comes before the lock is taken away, so holds left by a test that
        // stopped early still end through the lock that was enabled for them.
        service.release(true);
        service.setWakeLock(nullptr);
    }
    LiveActivityService &service = LiveActivityService::instance();
};

class WakeLockBusTest : public LiveActivityTest
{
protected:
    void SetUp() override
    {
        address = bus.address();
        // An ASSERT here leaves SetUp only: gtest then skips the test body but still runs
        // TearDown, which must cope with members not yet set.
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon (scripts/deps.sh) did not start: "
                                        << bus.errors().toStdString();
        serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kWakeServiceName));
        ASSERT_TRUE(serviceBus->isConnected());
        // The fake answers from a thread of its own, since the lock's calls block.
        screenSaver.moveToThread(&servicesThread);
        // The thread runs before the service name is registered, so once a client can find the
        // name, calls to it are already being answered.
        servicesThread.start();
        ASSERT_TRUE(serviceBus->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serviceBus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    void TearDown() override
    {
        // The base release may still send a blocking call to the fake, so it must run while
        // servicesThread and the registrations are alive. Stopping the thread first would leave
        // that call without an answer.
        LiveActivityTest::TearDown();
        // serviceBus is null when SetUp stopped at the address check.
        if (serviceBus) serviceBus->unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        servicesThread.quit();
        // Waiting ensures the thread has finished before screenSaver and servicesThread are
        // destroyed; destroying a running QThread aborts the process.
        servicesThread.wait();
        serviceBus.reset();
        // QtDBus keeps named connections in a process-wide table, so dropping the QDBusConnection
        // object is not enough. Left in place, the same name in the next test would give back the
        // connection to this test's bus.
        QDBusConnection::disconnectFromBus(kWakeServiceName);
        QDBusConnection::disconnectFromBus(kWakeClientName);
    }
    QDBusConnection clientBus() { return QDBusConnection::connectToBus(address, kWakeClientName); }

    // Declared first and so destroyed last: the daemon outlives the members that talk to it.
    PrivateSessionBus bus;
    QString address;
    std::unique_ptr<QDBusConnection> serviceBus;
    QThread servicesThread;
    FakeScreenSaver screenSaver{501};
};

} // namespace

TEST_F(WakeLockBusTest, OverlappingChatAndImageHoldsInhibitOnce)
{
    service.setWakeLock(std::make_shared<DBusScreenWakeLock>(clientBus()));
    AppSettings settings;
    settings.imageGenProvider = QStringLiteral("comfyui");

    service.acquire(QStringLiteral("Trip"), QStringLiteral("chat"), QStringLiteral("qwen"), settings);
    EXPECT_TRUE(service.wakeLockOn());
    service.acquire(QStringLiteral("Trip"), QStringLiteral("image"), imageGenerationLiveActivityModelName(settings),
                    settings);
    EXPECT_EQ(service.holds(), 2);
    EXPECT_EQ(screenSaver.held().size(), 1);
    {
        // The fake's slots run on servicesThread, so its lists are read under its lock. The inner
        // scope frees the lock before the releases below reach the fake again.
        const std::lock_guard guard(screenSaver.lock);
        EXPECT_EQ(screenSaver.inhibits, QStringList{QStringLiteral("Parvel|A model is generating")});
    }

    // The chat reply ends first: the image job still holds the screen.
    service.release();
    EXPECT_EQ(screenSaver.held().size(), 1);
    // The kind goes back to "chat" on a release even though the hold that remains came from the
    // image acquire.
    EXPECT_EQ(service.kind(), QStringLiteral("chat"));
    service.release();
    EXPECT_TRUE(screenSaver.held().isEmpty());
    EXPECT_FALSE(service.wakeLockOn());

    // A new period takes a new cookie; a forced release ends every hold at once.
    for (int i = 0; i < 3; ++i)
        service.acquire(QStringLiteral("Chat"), QStringLiteral("chat"), QStringLiteral("m"), std::nullopt);
    EXPECT_EQ(screenSaver.held().size(), 1);
    service.release(true);
    EXPECT_EQ(service.holds(), 0);
    EXPECT_TRUE(screenSaver.held().isEmpty());
    const std::lock_guard guard(screenSaver.lock);
    // Five acquires in two periods, 2 and then 3, make two Inhibit calls, and each period ends
    // with a single UnInhibit.
    EXPECT_EQ(screenSaver.inhibits.size(), 2);
    EXPECT_EQ(screenSaver.released.size(), 2);
}

TEST_F(WakeLockBusTest, NoScreenSaverIsAFailureTheNextAcquireRetries)
{
    // Giving up the name leaves the bus running but the call without a receiver, which is a
    // different failure from having no connection at all.
    serviceBus->unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    DBusScreenWakeLock lock(clientBus());
    // enable() and disable() return an error text, so an empty optional means success.
    EXPECT_TRUE(lock.enable().has_value());
    EXPECT_FALSE(lock.isHeld());
    ASSERT_TRUE(serviceBus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    EXPECT_FALSE(lock.enable().has_value());
    EXPECT_TRUE(lock.isHeld());
    EXPECT_FALSE(lock.disable().has_value());
    EXPECT_TRUE(screenSaver.held().isEmpty());
    // Without any bus the lock says so instead of blocking.
    DBusScreenWakeLock detached{QDBusConnection(QStringLiteral("no-such-connection"))};
    EXPECT_EQ(detached.enable(), QStringLiteral("no session bus"));
}

TEST_F(LiveActivityTest, HoldsProgressAndFailures)
{
    auto lock = std::make_shared<FakeWakeLock>();
    service.setWakeLock(lock);
    // The failed acquire still counts as a hold: the four acquires in this test need four releases
    // before the lock goes off, although the first never switched it on.
    lock->failEnable = true;
    service.acquire(QStringLiteral("A"), QStringLiteral("chat"), QStringLiteral("m"), std::nullopt);
    EXPECT_FALSE(service.wakeLockOn());
    lock->failEnable = false;
    service.acquire(QStringLiteral("A"), QStringLiteral("image"), QStringLiteral("m"), std::nullopt);
    EXPECT_TRUE(service.wakeLockOn());
    // One failed and one successful attempt. The later acquires leave this at 2, because a lock
    // that is already on is not enabled again.
    EXPECT_EQ(lock->enables, 2);

    // Progress is clamped to 0..1: 1.7 becomes 1.0 and -0.2 becomes 0.0. The last row leaves 0.4
    // behind for the checks after the loop.
    const std::pair<double, double> progress[] = {{1.7, 1.0}, {-0.2, 0.0}, {0.4, 0.4}};
    for (const auto &[given, kept] : progress) {
        service.updateImageProgress(given);
        EXPECT_DOUBLE_EQ(service.imageProgress(), kept);
    }
    // An image acquire keeps an earlier image's progress; a chat acquire resets it.
    service.acquire(QStringLiteral("A"), QStringLiteral("image"), QStringLiteral("m"), std::nullopt);
    EXPECT_DOUBLE_EQ(service.imageProgress(), 0.4);
    service.acquire(QStringLiteral("A"), QStringLiteral("chat"), QStringLiteral("m"), std::nullopt);
    EXPECT_DOUBLE_EQ(service.imageProgress(), 0.0);
    EXPECT_EQ(lock->enables, 2);

    for (int i = 0; i < 3; ++i)
        service.release();
    EXPECT_TRUE(lock->on);
    service.release();
    EXPECT_FALSE(lock->on);
    EXPECT_EQ(lock->disables, 1);
    // A release without holds only resets the fields.
    service.release();
    // The fifth release, after four acquires, must not take the count to -1, or the next acquire
    // would start from the wrong number.
    EXPECT_EQ(service.holds(), 0);
    EXPECT_EQ(lock->disables, 1);
    EXPECT_EQ(service.kind(), QStringLiteral("chat"));
}

TEST_F(LiveActivityTest, DismissedActivityAndModelLabels)
{
    const MethodChannel host(LiveActivityService::kChannel, ChannelSide::Host);
    const MethodResult dismissed = TestUtil::await(host.invokeMethod(QStringLiteral("activityDismissed")));
    EXPECT_TRUE(dismissed.isSuccess());
    EXPECT_FALSE(service.activityShown());
    EXPECT_EQ(TestUtil::await(host.invokeMethod(QStringLiteral("other"))).kind, MethodResult::Kind::NotImplemented);

    struct Case {
        std::optional<QString> model;
        QString provider;
        QString label;
    };
    // A model name is trimmed and wins over the provider. A blank one counts as absent, and the
    // label then depends on the provider, with a general text for a1111.
    const Case cases[] = {
        {QStringLiteral(" sdxl "), QStringLiteral("comfyui"), QStringLiteral("sdxl")},
        {QStringLiteral("   "), QStringLiteral("a1111"), QStringLiteral("Image generation")},
        {std::nullopt, QStringLiteral("comfyui"), QStringLiteral("ComfyUI")},
        {std::nullopt, QStringLiteral("onDevice"), QStringLiteral("On-device image")},
    };
    for (const Case &c : cases) {
        AppSettings s;
        s.imageGenSelectedModel = c.model;
        s.imageGenProvider = c.provider;
        EXPECT_EQ(imageGenerationLiveActivityModelName(s), c.label);
    }
}
