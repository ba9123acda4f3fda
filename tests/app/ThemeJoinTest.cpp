// The composed app's plain controls (buttons, fields, check boxes) take the
// theme's colours through the window's palette, and follow a change of mode;
// the application palette stays the desktop's (the tray sits on its panel).
#include "ComposedApp.h"
#include "models/AppThemeData.h"

#include <QGuiApplication>
#include <QPalette>

namespace
{

class ThemedApp : public ComposedApp
{
protected:
    // The colour a plain control on the screen resolves for `role`.
    QColor windowItemsColour(const char *role) const
    {
        QQuickItem *control = ComposedAppSupport::findItem(
            view->contentItem(), [](QQuickItem *item) { return item->inherits("QQuickControl"); });
        auto *palette = control ? control->property("palette").value<QObject *>() : nullptr;
        return palette ? palette->property(role).value<QColor>() : QColor();
    }
};

TEST_F(ThemedApp, PlainControlsFollowTheThemeAndItsMode)
{
    const QPalette desktop = QGuiApplication::palette();
    startApp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->rootReady(); }, 10000));
    AppThemeData *theme = ThemeProvider::instance().theme();
    const auto expectThemed = [&](const char *when) {
        const QPalette wanted = theme->controlsPalette();
        EXPECT_EQ(QGuiApplication::palette(), desktop) << when;
        EXPECT_EQ(windowItemsColour("button"), wanted.color(QPalette::Button)) << when;
        EXPECT_EQ(windowItemsColour("buttonText"), theme->onSurface()) << when;
        EXPECT_EQ(windowItemsColour("highlight"), theme->primary()) << when;
    };
    ThemeProvider::instance().setThemeMode(QStringLiteral("light"));
    QTest::qWait(50);
    expectThemed("light");
    EXPECT_GT(windowItemsColour("window").lightness(), 128);

    ThemeProvider::instance().setThemeMode(QStringLiteral("dark"));
    QTest::qWait(50);
    expectThemed("dark");
    EXPECT_LT(windowItemsColour("window").lightness(), 128);
    EXPECT_GT(windowItemsColour("buttonText").lightness(), 128);
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

} // namespace
