// Desktop notifications (set-up once, retried after a failure; the
// freedesktop service on a private session bus), the operations-alert queue
// and the account token shared by concurrent requests.
#include "services/account/AuthToken.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/notifications/AppNotificationService.h"
#include "services/notifications/FreedesktopNotifications.h"
#include "services/notifications/NotificationFacility.h"
#include "services/notifications/OpsAlertService.h"
#include "support/PrivateSessionBus.h"
#include "support/TestUtil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

namespace
{

struct FakeFacility : NotificationFacility {
    int initializeCalls = 0;
    int failuresLeft = 0;
    std::optional<bool> answer = true;
    QStringList shown;

    QCoro::Task<std::optional<QString>> initialize() override
    {
        ++initializeCalls;
        if (failuresLeft > 0) {
            --failuresLeft;
            co_return QStringLiteral("service not there");
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<bool>> requestPermission() override { co_return answer; }
    QCoro::Task<bool> show(QString title, QString body) override
    {
        shown.append(title + QLatin1Char('|') + body);
        co_return true;
    }
};

class Notifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppNotificationService::instance().resetForTests();
        AppNotificationService::instance().setFacilityForTests(&facility);
    }
    void TearDown() override
    {
        AppNotificationService::instance().setFacilityForTests(nullptr);
        AppNotificationService::instance().resetForTests();
    }
    FakeFacility facility;
};

TEST_F(Notifications, InitialisesOnceAndRetriesAfterAFailure)
{
    auto &service = AppNotificationService::instance();
    facility.failuresLeft = 1;
    TestUtil::await(service.initialize());
    EXPECT_FALSE(service.isInitialized());
    TestUtil::await(service.initialize());
    EXPECT_TRUE(service.isInitialized());
    TestUtil::await(service.initialize());
    EXPECT_EQ(facility.initializeCalls, 2);
}

TEST_F(Notifications, PermissionInitialisesFirstAndNoAnswerIsNo)
{
    auto &service = AppNotificationService::instance();
    EXPECT_TRUE(TestUtil::await(service.requestPermissionIfNeeded()));
    EXPECT_EQ(facility.initializeCalls, 1);
    facility.answer = std::nullopt;
    EXPECT_FALSE(TestUtil::await(service.requestPermissionIfNeeded()));
    EXPECT_EQ(facility.initializeCalls, 1);
}

// The notification service as a desktop runs it, on a bus of the test's own.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received;
public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        received.append(app + QLatin1Char('|') + summary + QLatin1Char('|') + body);
        return uint(received.size());
    }
};

TEST(FreedesktopNotificationsTest, WithoutASessionBusSetUpSaysSoAndNothingIsShown)
{
    FreedesktopNotifications notifications(QDBusConnection(QStringLiteral("no-such-bus")));
    EXPECT_EQ(TestUtil::await(notifications.initialize()), std::optional<QString>(QStringLiteral("no session bus")));
    EXPECT_FALSE(TestUtil::await(notifications.requestPermission()).has_value());
    EXPECT_FALSE(TestUtil::await(notifications.show(QStringLiteral("Reply ready"), QStringLiteral("body"))));
}

TEST(FreedesktopNotificationsTest, PostsThroughTheServiceOnTheBus)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon (scripts/deps.sh) did not start";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("notify-client"));
    ASSERT_TRUE(client.isConnected());
    FreedesktopNotifications notifications(client);

    // Nobody serves notifications yet: set-up fails and permission has no answer.
    const std::optional<QString> nobody = TestUtil::await(notifications.initialize());
    ASSERT_TRUE(nobody.has_value());
    EXPECT_TRUE(nobody->startsWith(QStringLiteral("the notification service does not answer: ")))
        << nobody->toStdString();
    EXPECT_FALSE(TestUtil::await(notifications.requestPermission()).has_value());

    QDBusConnection server = QDBusConnection::connectToBus(bus.address(), QStringLiteral("notify-server"));
    FakeNotificationServer fake;
    ASSERT_TRUE(server.registerObject(FreedesktopNotifications::kPath, &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(FreedesktopNotifications::kService));

    EXPECT_EQ(TestUtil::await(notifications.initialize()), std::nullopt);
    EXPECT_EQ(TestUtil::await(notifications.requestPermission()), std::optional<bool>(true));
    EXPECT_TRUE(TestUtil::await(notifications.show(QStringLiteral("Reply ready"), QStringLiteral("Your chat <b>"))));
    EXPECT_EQ(fake.received, QStringList{QStringLiteral("Parvel|Reply ready|Your chat <b>")});

    server.unregisterService(FreedesktopNotifications::kService);
    QDBusConnection::disconnectFromBus(QStringLiteral("notify-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notify-client"));
}

TEST(OpsAlerts, RunsOneAfterAnotherInCallOrderEvenWhenOneFails)
{
    OpsAlertService ops;
    QStringList log;
    int run = 0;
    ops.setSyncStep([&]() -> QCoro::Task<void> {
        const int mine = ++run;
        log.append(QStringLiteral("start %1").arg(mine));
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(mine == 1 ? 30 : 1);
        co_await timer;
        log.append(QStringLiteral("end %1").arg(mine));
        if (mine == 2) throw std::runtime_error("alert feed down");
    });
    ops.syncForCurrentUser();
    ops.syncForCurrentUser();
    ops.syncForCurrentUser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 6; }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("start 1"), QStringLiteral("end 1"), QStringLiteral("start 2"),
                                QStringLiteral("end 2"), QStringLiteral("start 3"), QStringLiteral("end 3")}));
    // A later call still runs after the failed one.
    ops.syncForCurrentUser();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.size() == 8; }));
}

// A hosted-style back-end whose anonymous sign-in takes a moment.
class SlowSignInCloud : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    int signIns = 0;
    bool failNext = false;
    QCoro::Task<QString> signInAnonymouslyAsync() override
    {
        ++signIns;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(20);
        co_await timer;
        if (failNext) {
            failNext = false;
            throw std::runtime_error("network down");
        }
        co_return signInAnonymously();
    }
    std::optional<QString> currentIdToken() const override
    {
        if (auto uid = currentUserId()) return QStringLiteral("token-") + *uid;
        return std::nullopt;
    }
};

// Starts one token request per slot at once; `done` counts those that ended.
void requestTokens(std::vector<std::optional<QString>> &tokens, int &done)
{
    for (auto &slot : tokens) {
        [](std::optional<QString> &out, int &finished) -> QCoro::Task<void> {
            out = co_await AuthToken::getAuthToken();
            ++finished;
        }(slot, done);
    }
}

TEST(AccountToken, ConcurrentRequestsShareOneAnonymousAccount)
{
    QTemporaryDir dir;
    SlowSignInCloud cloud(dir.filePath(QStringLiteral("cloud")));
    cloud.initializeApp();
    CloudBackend::setInstanceForTests(&cloud);
    CloudBackend::markReady();
    int accounts = 0;
    QObject::connect(&cloud, &CloudBackend::authStateChanged, [&](const QString &uid) {
        if (!uid.isEmpty()) ++accounts;
    });

    std::vector<std::optional<QString>> tokens(3);
    int done = 0;
    requestTokens(tokens, done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 3; }));
    EXPECT_EQ(cloud.signIns, 1);
    EXPECT_EQ(accounts, 1);
    ASSERT_TRUE(tokens[0]);
    EXPECT_EQ(tokens[0], QStringLiteral("token-") + cloud.currentUserId().value_or(QString()));
    EXPECT_EQ(tokens[1], tokens[0]);
    EXPECT_EQ(tokens[2], tokens[0]);

    // A failed shared sign-in gives every waiting request none; the next one tries again.
    cloud.signOut();
    cloud.failNext = true;
    done = 0;
    requestTokens(tokens, done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 3; }));
    EXPECT_EQ(cloud.signIns, 2);
    for (const auto &token : tokens)
        EXPECT_FALSE(token);
    EXPECT_TRUE(TestUtil::await(AuthToken::getAuthToken()));
    EXPECT_EQ(cloud.signIns, 3);
    CloudBackend::setInstanceForTests(nullptr);
}

} // namespace

#include "NotificationsTest.moc"
