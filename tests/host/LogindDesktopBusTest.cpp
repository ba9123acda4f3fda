// The host's D-Bus side of sleep prevention and wake notices, against fake
// logind and screen saver services on a private bus started by the test.
#include "LogindDesktopBus.h"
#include "FakeLoginServices.h"
#include "support/FakeScreenSaver.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <QThread>

#include <poll.h>

namespace
{

// Polls with a zero timeout, so it never blocks. POLLHUP is reported without being asked for, once
// no write end is open; while one is open and nothing is written, poll returns 0 and this is
// false.
bool pipeHungUp(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Runs the bus code against real D-Bus traffic: the fakes are exported on one connection and the
// code under test uses another, both to the same private daemon. Each test gets fresh fakes and
// connections.
class LogindDesktopBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString address = bus.address();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon (scripts/deps.sh) did not start: "
                                        << bus.errors().toStdString();

        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kServiceName));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kClientName));
        ASSERT_TRUE(service->isConnected());
        ASSERT_TRUE(client->isConnected());
        // The fakes answer from a thread of their own, since the host's calls block.
        logind.moveToThread(&servicesThread);
        screenSaver.moveToThread(&servicesThread);
        servicesThread.start();
        // The object is exported before its name is claimed, so whoever sees the name on the bus
        // finds the object behind it.
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(service->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    void TearDown() override
    {
        // A failed ASSERT in SetUp still leads here, so the connections may be null. The objects
        // are taken off the bus before their thread stops, and the thread has ended before the
        // fakes, which are members, are destroyed.
        if (service) service->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        if (service) service->unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        servicesThread.quit();
        servicesThread.wait();
        // A named connection closes only when its last reference is gone, so these copies are
        // dropped before the names are disconnected.
        service.reset();
        client.reset();
        QDBusConnection::disconnectFromBus(kServiceName);
        QDBusConnection::disconnectFromBus(kClientName);
    }

    // Sends the signal from the service's connection, as logind does: true before the machine
    // sleeps, false after it is back.
    void sendPrepareForSleep(bool goingToSleep)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << goingToSleep;
        ASSERT_TRUE(service->send(signal));
    }

    static inline const QString kServiceName = QStringLiteral("parvel-test-services");
    static inline const QString kClientName = QStringLiteral("parvel-test-host");
    // Declared first and so destroyed last: the daemon outlives the thread, the fakes and the
    // connections.
    PrivateSessionBus bus;
    QThread servicesThread;
    FakeLogindManager logind;
    // The number the release test expects to be handed back.
    FakeScreenSaver screenSaver{71};
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(LogindDesktopBusTest, IdleLockIsTakenFromBothAndReleasedByBoth)
{
    // One connection is passed twice because both fake services live on the same private bus. This
    // local bus hides the fixture's member of that name.
    LogindDesktopBus bus(*client, *client);
    QString error;
    const quint32 id = bus.inhibitIdleSleep(QStringLiteral("Serving a phone"), &error);
    ASSERT_NE(id, 0u) << error.toStdString();
    int readEnd = -1;
    {
        // The fake's slots run on the services thread, so its lists are read under its lock. The
        // descriptor is copied out here so that it can be polled later without the lock.
        const std::lock_guard guard(logind.lock);
        EXPECT_EQ(logind.calls, QStringList{QStringLiteral("idle|Parvel|Serving a phone|block")});
        ASSERT_EQ(logind.readEnds.size(), 1);
        readEnd = logind.readEnds.first();
    }
    {
        const std::lock_guard guard(screenSaver.lock);
        EXPECT_EQ(screenSaver.inhibits, QStringList{QStringLiteral("Parvel|Serving a phone")});
    }
    // logind keeps the lock while the host holds its descriptor open.
    QTest::qWait(50);
    EXPECT_FALSE(pipeHungUp(readEnd));

    bus.releaseIdleSleep(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeHungUp(readEnd); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Taken afresh on each poll and let go in between, so the fake's thread can get in to
            // record the release.
            const std::lock_guard guard(screenSaver.lock);
            return !screenSaver.released.isEmpty();
        },
        20000));
    const std::lock_guard guard(screenSaver.lock);
    EXPECT_EQ(screenSaver.released, QList<uint>{71});
}

TEST_F(LogindDesktopBusTest, OneServiceIsEnoughAndNoneIsAFailure)
{
    // Only the screen saver answers: still a lock.
    service->unregisterService(QStringLiteral("org.freedesktop.login1"));
    LogindDesktopBus onlySession(*client, *client);
    QString error;
    EXPECT_NE(onlySession.inhibitIdleSleep(QStringLiteral("r"), &error), 0u);

    // No bus at all: no lock, and the reason says why.
    LogindDesktopBus none(QDBusConnection(QStringLiteral("no-such-connection")),
                          QDBusConnection(QStringLiteral("no-such-connection")));
    // Cleared so that the texts found below come from this attempt and not from the one before.
    error.clear();
    EXPECT_EQ(none.inhibitIdleSleep(QStringLiteral("r"), &error), 0u);
    EXPECT_TRUE(error.contains(QStringLiteral("logind"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("screen saver"))) << error.toStdString();
    EXPECT_FALSE(none.watchWake([] {}));
}

TEST_F(LogindDesktopBusTest, OnlyTheWayBackFromSleepIsAWakeUp)
{
    LogindDesktopBus bus(*client, *client);
    int wakes = 0;
    // The watch has to be in place before the first signal is sent, as a D-Bus signal is not kept
    // for later subscribers.
    ASSERT_TRUE(bus.watchWake([&] { ++wakes; }));
    sendPrepareForSleep(true);
    sendPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wakes == 1; }, 20000));
    sendPrepareForSleep(true);
    sendPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wakes == 2; }, 20000));

    bus.stopWatchingWake();
    sendPrepareForSleep(false);
    // That nothing arrives cannot be waited for with a condition, so this is a fixed pause. The
    // exact count after it also covers the earlier signals: had going to sleep been counted too,
    // the total would be 4.
    QTest::qWait(200);
    EXPECT_EQ(wakes, 2);
}

} // namespace
