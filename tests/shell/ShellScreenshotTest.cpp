#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "providers/ThemeProvider.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace
{

QQuickItem *findNamed(QQuickItem *root, const char *name)
{
    if (!root) return nullptr;
    if (root->objectName() == QLatin1String(name)) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findNamed(child, name)) return found;
    return nullptr;
}

// Saves the splash and the shell, light and dark, under build/screenshots/ so a
// person can look at them; also checks that the pictures are not blank.
void capture(const QString &mode)
{
    ThemeProvider::instance().setThemeMode(mode);
    ASSERT_EQ(ThemeProvider::instance().dark(), mode == QLatin1String("dark"));
    QQuickView view;
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(QColor(0x0E1117));
    QQmlComponent component(view.engine());
    component.setData("import Parvel.App\nMain {}\n", QUrl(QStringLiteral("file:///parvel-test/Shot.qml")));
    QObject *root = component.create();
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(component.url(), &component, root);
    view.resize(1280, 800);
    view.show();
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);

    // Wait (on a busy machine too) until the logo's white body shows on the indigo splash.
    QImage splash;
    QElapsedTimer waited;
    waited.start();
    do {
        QTest::qWait(100);
        splash = view.grabWindow();
    } while (waited.elapsed() < 120000 &&
             (splash.isNull() || qGray(splash.pixel(splash.width() / 2, splash.height() / 2 - 90)) <= 180 ||
              waited.elapsed() < 1300));
    ASSERT_FALSE(splash.isNull());
    // The wordmark's first run stands on its soft shadow (unless the splash has already gone).
    QPointer<QQuickItem> wordShadow = findNamed(view.contentItem(), "splashWordShadow");
    if (wordShadow) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !wordShadow || wordShadow->property("ready").toBool(); }, 5000))
            << "the wordmark has no shadow";
        splash = view.grabWindow();
    }
    EXPECT_TRUE(splash.save(dir + QStringLiteral("/splash-%1.png").arg(mode)));
    EXPECT_GT(qGray(splash.pixel(splash.width() / 2, splash.height() / 2 - 90)), 180);

    AppInitializer *initializer = AppBootstrap::of(view.engine())->initializer();
    ASSERT_NE(initializer, nullptr);
    // Not QTRY_*: under GoogleTest a failing QTRY macro returns without failing the test.
    // The splash ends after a few seconds; a start of the sanitized app on loaded
    // cores has been seen to take over 15 s more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !initializer->showSplash(); }, 120000));
    // The adaptive root's first frames: on a loaded machine the shell can take a
    // while to replace the splash's fade, so wait for the page area itself. In dark
    // mode it is the shell's opaque page colour; in light mode the chat screen that
    // fills the Chats tab paints its own light surface over it.
    const bool dark = mode == QLatin1String("dark");
    // The backdrop alone is light too: the dark rail tells that the shell is drawn.
    const auto pageReady = [dark](const QImage &image) {
        const QColor corner(image.pixel(image.width() - 4, image.height() - 4));
        const bool railDrawn = qGray(image.pixel(20, 400)) < 40;
        return railDrawn && (dark ? corner == QColor(0x0E1117) : qGray(corner.rgb()) > 200);
    };
    QImage shell;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shell = view.grabWindow();
            return pageReady(shell);
        },
        120000));
    // An empty chat's greeting, where it shows, stands on its three soft shadows.
    if (QQuickItem *greeting = findNamed(view.contentItem(), "emptyChatGreetingShadow");
        greeting && greeting->isVisible()) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return greeting->property("ready").toBool(); }, 5000))
            << "the greeting has no shadow";
        shell = view.grabWindow();
    }
    EXPECT_TRUE(shell.save(dir + QStringLiteral("/shell-%1.png").arg(mode)));
    EXPECT_EQ(ThemeProvider::instance().dark(), mode == QLatin1String("dark"));
    // The rail stays dark in both modes; the page area is opaque, so the
    // backdrop's light pools never show through.
    EXPECT_LT(qGray(shell.pixel(20, 400)), 40);
    EXPECT_TRUE(pageReady(shell)) << mode.toStdString();

    view.resize(820, 800);
    QTest::qWait(300);
    EXPECT_TRUE(view.grabWindow().save(dir + QStringLiteral("/home-narrow-%1.png").arg(mode)));
}

TEST(ShellScreenshots, SplashAndShellInLightAndDark)
{
    capture(QStringLiteral("dark"));
    capture(QStringLiteral("light"));
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

} // namespace
