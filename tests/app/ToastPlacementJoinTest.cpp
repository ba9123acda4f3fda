// Toasts in the composed desktop shell: they sit in the title strip, clear of
// the chat header's switch and buttons and of the pages' titles; an error
// carries a close button that a click through the window uses.
#include "ComposedApp.h"

#include "support/WindowInput.h"
#include "widgets/GlassToast.h"

using namespace ComposedAppSupport;
using WindowInput::sceneRect;

namespace
{

TEST_F(ComposedApp, ToastsSitInTheTitleStripAndAnErrorCanBeClosed)
{
    for (const QSize size : {QSize(1280, 820), QSize(900, 700)}) {
        SCOPED_TRACE(size.width());
        if (!view) {
            startApp(size);
            connectJan(true);
            pressNewChat();
        } else {
            view->resize(size);
            QTest::qWait(500);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatVoiceSwitch") != nullptr; }, 10000));

        GlassToast::instance().show(QStringLiteral("check_circle"), QStringLiteral("Chat settings updated"));
        QQuickItem *toast = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = shown("glassToast")) != nullptr; }, 2000));
        QTest::qWait(300); // its entrance
        const QRectF placed = sceneRect(toast);
        EXPECT_LE(placed.bottom(), 52) << "the toast reaches below the title strip";
        for (const char *name : {"chatVoiceSwitch", "chatOptionsButton"}) {
            QQuickItem *control = shown(name);
            ASSERT_NE(control, nullptr) << name;
            EXPECT_FALSE(placed.intersects(sceneRect(control))) << "the toast covers " << name;
        }
        EXPECT_EQ(shown("glassToastClose"), nullptr) << "a confirmation has no close button";

        // An error: the close button, clicked as a person clicks it, puts it away.
        GlassToast::instance().show(QStringLiteral("error"), QStringLiteral("Could not export the chat."));
        EXPECT_GE(GlassToast::instance().durationMs(), 6000);
        QQuickItem *close = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (close = shown("glassToastClose")) != nullptr; }, 2000));
        QTest::qWait(300);
        EXPECT_LE(sceneRect(shown("glassToast")).bottom(), 52);
        screenshot(QStringLiteral("app-toast-error-%1").arg(size.width()));
        WindowInput::click(*view, close);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !GlassToast::instance().visible(); }, 2000));
    }

    // Over the Settings tab the toast keeps clear of the page's header too.
    shellModel()->switchTab(DesktopShellModel::Settings);
    QTest::qWait(800);
    GlassToast::instance().show(QStringLiteral("info"), QStringLiteral("Saved"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("glassToast") != nullptr; }, 2000));
    QTest::qWait(300);
    EXPECT_LE(sceneRect(shown("glassToast")).bottom(), 52);
    screenshot(QStringLiteral("app-toast-settings"));
    GlassToast::instance().dismiss();
}

// A toast in the title strip is read on its own: the app's name, which lies
// under its middle, does not show through its glass.
TEST_F(ComposedApp, TheTitleStripsNameDoesNotShowThroughAToast)
{
    startApp();
    connectJan(true);
    QQuickItem *name = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (name = shown("titleBarName")) != nullptr; }, 10000));
    GlassToast::instance().show(QStringLiteral("check_circle"), QStringLiteral("Chat settings updated"));
    QQuickItem *toast = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = shown("glassToast")) != nullptr; }, 2000));
    QTest::qWait(400); // its entrance
    const QRect area = sceneRect(toast).toAlignedRect();
    ASSERT_TRUE(area.intersects(sceneRect(name).toAlignedRect())) << "the toast no longer lies over the name";
    const QImage over = view->grabWindow();
    // The same strip with no name under the toast: what a person sees must not differ.
    name->setOpacity(0);
    QTest::qWait(100);
    const QImage without = view->grabWindow();
    name->setOpacity(1);
    const qreal ratio = over.devicePixelRatio();
    const QRect pixels(area.topLeft() * ratio, area.size() * ratio);
    EXPECT_EQ(over.copy(pixels), without.copy(pixels)) << "the name shows through the toast";
    GlassToast::instance().dismiss();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("titleBarName") != nullptr; }, 3000)) << "the name stays away";
}

} // namespace
