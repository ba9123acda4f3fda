// The settings hub with the app-lock page, and the lock screen, drawn in a window
// and saved under build/screenshots/ for a person to look at.
#include "applock/AppLockService.h"
#include "providers/ThemeProvider.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Builds the root item from text under an invented file URL, shows it in a real window and returns
// what was drawn. A null image comes back when the QML fails to build or the window is not
// exposed, so callers check isNull() before reading pixels.
QImage drawScreen(const QByteArray &qml, const QString &name, QSize size)
{
    QQuickView view;
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    // The root item takes the size of the view, so the snippets passed in give no width or height.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl(QStringLiteral("file:///parvel-test/%1.qml").arg(name)));
    QObject *root = component.create();
    if (!root) {
        ADD_FAILURE() << component.errorString().toStdString();
        return {};
    }
    view.setContent(component.url(), &component, root);
    view.resize(size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return {};
    QTest::qWait(400);
    QImage image = view.grabWindow();
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // With the tag set to "a", app-lock-screen is saved as app-lock-screen-a.png, so pictures of
    // several runs can lie side by side.
    const QByteArray tag = qgetenv("PARVEL_SCREENSHOT_TAG");
    image.save(dir +
               QStringLiteral("/%1%2.png").arg(name, tag.isEmpty() ? QString() : u'-' + QString::fromLatin1(tag)));
    return image;
}

// How many distinct colours a picture has: a blank or failed draw has one or two.
int colourCount(const QImage &image)
{
    // Looks at every seventh pixel both ways, which for a picture of 1200 by 760 makes 172 x 109 =
    // 18748 samples. A null image counts 0.
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y));
    return int(seen.size());
}

} // namespace

TEST(SettingsScreenshots, HubWithAppLockPageAndTheLockScreen)
{
    ThemeProvider::instance().setThemeMode(QStringLiteral("dark"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    SecretStore secrets(std::make_unique<InMemorySecureStore>());
    auto &lock = AppLockService::instance();
    lock.resetForTests();
    lock.setPreferencesForTests(&prefs);
    lock.setSecretStoreForTests(&secrets);
    lock.setIterationsForTests(1000);
    TestUtil::await(lock.enable(QStringLiteral("2580"), 4));

    const QImage hub = drawScreen("import QtQuick\nimport Parvel.App\n"
                                  "SettingsScreen { embedded: true; initialNavId: \"data.appLock\" }\n",
                                  QStringLiteral("settings-hub-applock"), QSize(1200, 760));
    ASSERT_FALSE(hub.isNull());
    EXPECT_GT(colourCount(hub), 12);

    // The hub is drawn first because load() is the step after which the enabled lock must report
    // itself locked.
    TestUtil::await(lock.load());
    ASSERT_TRUE(lock.isLocked());
    const QImage locked = drawScreen("import QtQuick\nimport Parvel.App\n"
                                     "AppLockGate { Rectangle { anchors.fill: parent; color: \"red\" } }\n",
                                     QStringLiteral("app-lock-screen"), QSize(900, 760));
    ASSERT_FALSE(locked.isNull());
    EXPECT_GT(colourCount(locked), 4);
    // Nothing of the app under the lock shows through.
    bool red = false;
    // Both loops also test the flag, so the scan ends at the first red sample and a later pixel
    // cannot overwrite the finding.
    for (int y = 0; y < locked.height() && !red; y += 5)
        for (int x = 0; x < locked.width() && !red; x += 5)
            red = locked.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_FALSE(red);
    // The service outlives this test's preferences and store, so it is reset while both still
    // exist.
    lock.resetForTests();
}
