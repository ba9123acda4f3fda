/*
 * Checks which lock state AppLockService takes from stored preferences, and that the QML gate
 * holds back clicks and keys while that state is locked. The tests write app_lock keys into a
 * temporary Preferences file, call load() and wait for it, then read the result from the service's
 * getters or from the gate's behaviour. Values must be stored before load(), because that is the
 * step that reads them. The gate test never hands the service to the gate: the shared instance
 * links them.
 */
#include "applock/AppLockService.h"
#include "services/storage/Preferences.h"
#include "support/QmlTestHarness.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace
{

const QString kSalt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
const QString kHash = QStringLiteral("aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g=");

// Like the service itself, its state outlives a test, so it is reset on both sides. The reset in
// TearDown comes before prefs is destroyed.
class AppLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")));
        AppLockService::instance().resetForTests();
        AppLockService::instance().setPreferencesForTests(prefs.get());
    }
    void TearDown() override { AppLockService::instance().resetForTests(); }

    // Writes the smallest set that load() takes as a lock that is on: the flag, the salt and the
    // hash. It changes the file only, so the caller must still call load().
    void storeEnabledLock()
    {
        prefs->setBool(QStringLiteral("app_lock.enabled"), true);
        prefs->setString(QStringLiteral("app_lock.salt"), kSalt);
        prefs->setString(QStringLiteral("app_lock.hash"), kHash);
    }

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
};

// Each row stores some keys and lists the whole state expected after load(). The first row fixes
// the defaults: off, 4 digits, a timeout of 0 and biometrics on.
TEST_F(AppLock, LoadReadsTheLockPreferences)
{
    struct Case {
        const char *name;
        std::function<void(Preferences &)> store;
        bool enabled, locked;
        int pinLength, timeout;
        bool biometrics;
    };
    const Case cases[] = {
        {"nothing stored", [](Preferences &) {}, false, false, 4, 0, true},
        {"on with salt and hash",
         [](Preferences &p) {
             p.setBool(QStringLiteral("app_lock.enabled"), true);
             p.setString(QStringLiteral("app_lock.salt"), kSalt);
             p.setString(QStringLiteral("app_lock.hash"), kHash);
             // 6, 60 and false all differ from the defaults 4, 0 and true, so a key that was not
             // read would show up.
             p.setInt(QStringLiteral("app_lock.pin_length"), 6);
             p.setInt(QStringLiteral("app_lock.timeout_seconds"), 60);
             p.setBool(QStringLiteral("app_lock.biometrics"), false);
         },
         true, true, 6, 60, false},
        {"on without a hash counts as off",
         [](Preferences &p) {
             // The flag alone is not enough: with no hash to check a PIN against, the lock must
             // load as off and unlocked.
             p.setBool(QStringLiteral("app_lock.enabled"), true);
             p.setString(QStringLiteral("app_lock.salt"), kSalt);
         },
         false, false, 4, 0, true},
        {"salt and hash but switched off",
         [](Preferences &p) {
             p.setBool(QStringLiteral("app_lock.enabled"), false);
             p.setString(QStringLiteral("app_lock.salt"), kSalt);
             p.setString(QStringLiteral("app_lock.hash"), kHash);
         },
         false, false, 4, 0, true},
        {"out-of-range values are normalised",
         [](Preferences &p) {
             // A value that is not accepted gives the default, not the nearest accepted one: 120
             // becomes 0 although 60 is accepted above, and 5 becomes 4.
             p.setInt(QStringLiteral("app_lock.pin_length"), 5);
             p.setInt(QStringLiteral("app_lock.timeout_seconds"), 120);
         },
         false, false, 4, 0, true},
        {"a value of the wrong type is the default",
         [](Preferences &p) {
             // Strings are not converted: reading "6" as a number would give a length of 6, while
             // 4 is expected.
             p.setString(QStringLiteral("app_lock.enabled"), QStringLiteral("true"));
             p.setString(QStringLiteral("app_lock.pin_length"), QStringLiteral("6"));
         },
         false, false, 4, 0, true},
    };
    for (const auto &c : cases) {
        // All rows share one Preferences object. Without this clearing, the row without a hash
        // would still find the hash stored by the rows before it.
        for (const QString &key : prefs->keys())
            prefs->remove(key);
        c.store(*prefs);
        auto &lock = AppLockService::instance();
        // The reset drops what the previous row loaded, such as its 6 digits. The preferences are
        // then set again before load() reads them.
        lock.resetForTests();
        lock.setPreferencesForTests(prefs.get());
        TestUtil::await(lock.load());
        EXPECT_EQ(lock.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(lock.isLocked(), c.locked) << c.name;
        // Right after a load, covered and locked go together, so one expected value serves both.
        EXPECT_EQ(lock.isCovered(), c.locked) << c.name;
        EXPECT_EQ(lock.pinLength(), c.pinLength) << c.name;
        EXPECT_EQ(lock.timeoutSeconds(), c.timeout) << c.name;
        EXPECT_EQ(lock.biometricsEnabled(), c.biometrics) << c.name;
    }
}

TEST_F(AppLock, LoadKeepsCountsTimesAndRecoveryAccount)
{
    storeEnabledLock();
    prefs->setInt(QStringLiteral("app_lock.failed_attempts"), 5);
    // Milliseconds since the epoch: 1.8 trillion is far beyond the 2.1 billion of a 32-bit
    // integer, so the value must pass through storage and load() in 64 bits.
    prefs->setInt(QStringLiteral("app_lock.lockout_until_ms"), 1'800'000'000'000);
    prefs->setString(QStringLiteral("app_lock.recovery_uid"), QStringLiteral("uid-1"));
    prefs->setString(QStringLiteral("app_lock.recovery_email"), QString());
    TestUtil::await(AppLockService::instance().load());
    const auto &lock = AppLockService::instance();
    EXPECT_EQ(lock.failedAttempts(), 5);
    ASSERT_TRUE(lock.lockoutUntil().has_value());
    EXPECT_EQ(lock.lockoutUntil()->toMSecsSinceEpoch(), 1'800'000'000'000);
    EXPECT_EQ(lock.recoveryUid(), QStringLiteral("uid-1"));
    EXPECT_FALSE(lock.recoveryEmail().has_value()) << "a blank e-mail is none";
    // No grant was stored, so there must be none after loading.
    EXPECT_FALSE(lock.recoveryGrantUntil().has_value());
}

// A click in the middle of the window, delivered as the platform would.
void clickCentre(QQuickWindow &window)
{
    // In the 400 by 300 window this is (200, 150), clear of the 100 by 20 text field in the
    // corner, so an unlocked click lands on the MouseArea.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(window.width() / 2, window.height() / 2));
}

// One gate goes through unlocked, locked and unlocked again, and the click counter reads 1, 1 and
// 2.
TEST_F(AppLock, GateBlocksInputWhileLocked)
{
    QmlTestHarness harness;
    QQmlComponent component(&harness.engine());
    // The counter is a property of the gate, and the MouseArea reaches it through parent.parent
    // because the gate puts its children into an inner item.
    component.setData(R"(
import QtQuick
import Parvel.App
AppLockGate {
    width: 400; height: 300
    property int clicks: 0
    property alias field: field
    MouseArea { anchors.fill: parent; onClicked: parent.parent.clicks++ }
    TextInput { id: field; width: 100; height: 20; focus: true }
}
)",
                      QUrl(QStringLiteral("file:///parvel-test/GateHost.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto *gate = qobject_cast<QQuickItem *>(object.get());
    QQuickWindow window;
    window.resize(400, 300);
    // This sets the visual parent only. The gate still belongs to object, which is declared before
    // the window and so destroyed after it.
    gate->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *field = gate->property("field").value<QQuickItem *>();
    auto *cover = gate->findChild<QQuickItem *>(QStringLiteral("appLockCover"));
    ASSERT_TRUE(field && cover);
    EXPECT_EQ(gate->findChild<QQuickItem *>(QStringLiteral("appLockTitle")), nullptr)
        << "the unlock overlay is made only when the app locks";

    // Key events need an active window, and the field needs the focus as well.
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    clickCentre(window);
    EXPECT_EQ(gate->property("clicks").toInt(), 1) << "unlocked: the app takes input";
    field->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_9);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("9")) << "unlocked: keys reach the app";
    // The typed 9 is removed, so the later check for an empty field speaks only of keys sent while
    // locked.
    field->setProperty("text", QString());
    EXPECT_FALSE(cover->isVisible());

    storeEnabledLock();
    TestUtil::await(AppLockService::instance().load());
    ASSERT_TRUE(AppLockService::instance().isLocked());
    // Gives the event loop a moment, so the gate can follow the service before input is sent.
    QTest::qWait(20);
    clickCentre(window);
    // The focus is pushed to the app's field on purpose: even then the four keys must not arrive
    // there.
    field->forceActiveFocus();
    for (Qt::Key key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4})
        QTest::keyClick(&window, key);
    EXPECT_EQ(gate->property("clicks").toInt(), 1) << "locked: a click never reaches the app";
    EXPECT_TRUE(field->property("text").toString().isEmpty()) << "locked: keys never reach the app";
    EXPECT_TRUE(cover->isVisible());
    auto *title = gate->findChild<QQuickItem *>(QStringLiteral("appLockTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible()) << "locked: the unlock overlay shows";
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Parvel is locked"));

    AppLockService::instance().resetForTests();
    QTest::qWait(20);
    clickCentre(window);
    // One click from before the lock and one from now. The click made while locked was dropped,
    // not kept for later.
    EXPECT_EQ(gate->property("clicks").toInt(), 2);
    EXPECT_FALSE(cover->isVisible());
    // Checked last, so that warnings from showing and removing the overlay count too.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
