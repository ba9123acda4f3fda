// The screen stays awake while the composed app writes a reply: the desktop's
// screen saver, a fake on a private session bus this test starts, is asked to
// inhibit once when the reply starts and is given the cookie back when it ends.
#include "ComposedApp.h"
#include "support/FakeScreenSaver.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QThread>

#include <mutex>

using namespace ComposedAppSupport;

namespace
{

const QString kJoinSaverConnection = QStringLiteral("wake-join-saver");

class WakeLockJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        const QString address = bus.address();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon (scripts/deps.sh) did not start: "
                                        << bus.errors().toStdString();
        // The app's session bus is this one (each test of this program runs
        // in a process of its own, so nothing opened the session bus before).
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        saverBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, kJoinSaverConnection));
        ASSERT_TRUE(saverBus->isConnected());
        // The lock's calls block, so the fake answers from a thread of its own.
        saver.moveToThread(&saverThread);
        saverThread.start();
        ASSERT_TRUE(saverBus->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                             QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(saverBus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        ComposedApp::SetUp();
    }

    void TearDown() override
    {
        ComposedApp::TearDown();
        if (saverBus) saverBus->unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        saverThread.quit();
        saverThread.wait();
        saverBus.reset();
        QDBusConnection::disconnectFromBus(kJoinSaverConnection);
    }

    PrivateSessionBus bus;
    std::unique_ptr<QDBusConnection> saverBus;
    QThread saverThread;
    FakeScreenSaver saver{701};
};

TEST_F(WakeLockJoin, AReplyKeepsTheScreenAwakeUntilItEnds)
{
    // A reply slow enough to be seen while it runs.
    QList<QByteArray> pieces;
    for (int i = 0; i < 12; ++i)
        pieces << "word ";
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(pieces, 150));
    startApp();
    connectJan(true);
    pressNewChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    EXPECT_EQ(saver.inhibitCount(), 0) << "nothing is held before a reply";

    screenModel()->sendComposed(QStringLiteral("Hello"), {}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.inhibitCount() == 1; }, 15000));
    EXPECT_TRUE(chat()->isSendingMessage()) << "the lock was taken while the reply runs";
    EXPECT_TRUE(saver.releasedCookies().isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saver.releasedCookies().isEmpty(); }, 10000));
    EXPECT_EQ(saver.releasedCookies(), QList<uint>{701});
    EXPECT_EQ(saver.inhibitCount(), 1);
    const std::lock_guard guard(saver.lock);
    EXPECT_EQ(saver.inhibits, QStringList{"Parvel|A model is generating"});
}

} // namespace
