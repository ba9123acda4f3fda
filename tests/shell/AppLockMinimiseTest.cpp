/*
 * Puts the lock's QML gate in a real window and checks that minimising the window makes the lock
 * service cover the app. The service is one shared instance, so the test resets it before wiring
 * it up and again at the end.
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

// A desktop reports a minimised window as an inactive application, not a
// hidden one: the gate tells the lock the app went out of sight all the same.
TEST(AppLockMinimise, AMinimisedWindowCoversTheApp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    AppLockService &lock = AppLockService::instance();
    lock.resetForTests();
    lock.setPreferencesForTests(&prefs);
    // One round makes hashing the PIN nearly instant; its strength plays no part here.
    lock.setIterationsForTests(1);
    TestUtil::await(lock.enable(QStringLiteral("1234"), 4));
    ASSERT_TRUE(lock.isEnabled());
    ASSERT_FALSE(lock.isLocked());

    QmlTestHarness harness;
    QQmlComponent component(&harness.engine());
    component.setData("import QtQuick\nimport Parvel.App\nAppLockGate { width: 300; height: 200 }\n",
                      QUrl(QStringLiteral("file:///parvel-test/MinimiseGate.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(300, 200);
    qobject_cast<QQuickItem *>(object.get())->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Starts from a known uncovered state, so that the cover seen later can only come from
    // minimising.
    lock.handleApplicationState(Qt::ApplicationActive);
    ASSERT_FALSE(lock.isCovered());

    window.showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return lock.isCovered(); }, 3000)) << "a minimised window left the app uncovered";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
    // The shared service outlives the local preferences, so it is reset while they still exist.
    lock.resetForTests();
}

} // namespace
