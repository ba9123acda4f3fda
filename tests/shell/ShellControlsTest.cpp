/*
 * Checks the building blocks of the app's shell, mostly as tables of inputs and expected results.
 * Geometry, thresholds and durations are computed by direct calls, while the shell model and the
 * start-up logic are driven through their methods and signals. The toast, the tray and menu
 * services and the preferences are process-wide instances, so what one test sets is still there in
 * the next unless it is put back. The start-up tests point the app's paths at a temporary folder
 * before they build the AppBootstrap and clear that override once it is destroyed. The tests that
 * load QML end by expecting no warnings from the harness.
 */
#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "desktop/DesktopShellModel.h"
#include "desktop/DesktopTrayService.h"
#include "desktop/MacosMenuService.h"
#include "providers/chat/ChatProvider.h"
#include "screens/AppScreen.h"
#include "screens/splash/SplashFan.h"
#include "screens/splash/SplashGeometry.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"
#include "support/QmlTestHarness.h"
#include "support/QuickItems.h"
#include "utils/StoreUrl.h"
#include "widgets/AdaptiveLayout.h"
#include "widgets/GlassPopupMenuPlacement.h"
#include "widgets/GlassToast.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPolygonF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{

// One row of the table below. The offset and the flags go into the placement's input; the last
// three fields are compared with the top, maxHeight and upwards of its result.
struct PlacementCase {
    const char *name;
    QRectF trigger;
    int items;
    double offsetY;
    bool preferUpwards;
    bool compact;
    QSizeF overlay;
    double expectedTop;
    double expectedHeight;
    bool upwards;
};

// The heights fit 54 px a row, or 36 when compact, plus 10: three rows give 3 * 54 + 10 = 172, or
// 118 compact. One row would be 64 and is raised to 80. Opening downwards, the top is the
// trigger's bottom plus the gap, 100 + 46 + 8 = 154; opening upwards it is the trigger's top less
// the gap and the height, 700 - 8 - 172 = 520.
TEST(GlassPopupMenuPlacement, Table)
{
    const QSizeF window(1000, 800);
    const PlacementCase cases[] = {
        // Room below: opens downwards with the offset as the gap.
        {"below", QRectF(100, 100, 46, 46), 3, 8, false, false, window, 154, 172, false},
        // Near the bottom with more room above: opens upwards.
        {"flip up", QRectF(100, 700, 46, 46), 3, 8, false, false, window, 700 - 8 - 172, 172, true},
        // One item is placed as if 80 tall; offset 0 still leaves 4 px.
        {"min height and gap", QRectF(100, 100, 46, 46), 1, 0, false, false, window, 150, 80, false},
        // Offset 20 leaves 12.
        {"max gap", QRectF(100, 100, 46, 46), 1, 20, false, false, window, 158, 80, false},
        // Twenty rows are capped at 420.
        {"cap", QRectF(100, 100, 46, 46), 20, 8, false, false, window, 154, 420, false},
        // Prefer upwards opens up as soon as 80 px are free above.
        {"prefer up", QRectF(100, 200, 46, 46), 1, 8, true, false, window, 200 - 8 - 80, 80, true},
        // Compact rows are 36 px.
        {"compact", QRectF(100, 100, 46, 46), 3, 8, false, true, window, 154, 118, false},
        // Short window: clamped to the bottom limit.
        {"short", QRectF(10, 60, 46, 46), 10, 8, false, false, QSizeF(600, 300), 8, 280, false},
    };
    for (const auto &c : cases) {
        // A fresh input for each row keeps one case's flags out of the next. The left edge is not
        // looked at here; the next test covers it.
        GlassPopupMenuPlacement::Input in;
        in.overlay = c.overlay;
        in.trigger = c.trigger;
        in.itemCount = c.items;
        in.menuWidth = 210;
        in.offset = QPointF(0, c.offsetY);
        in.compact = c.compact;
        in.preferUpwards = c.preferUpwards;
        const auto r = GlassPopupMenuPlacement::place(in);
        EXPECT_DOUBLE_EQ(r.top, c.expectedTop) << c.name;
        EXPECT_DOUBLE_EQ(r.maxHeight, c.expectedHeight) << c.name;
        EXPECT_EQ(r.upwards, c.upwards) << c.name;
    }
}

TEST(GlassPopupMenuPlacement, HorizontalClamping)
{
    GlassPopupMenuPlacement::Input in;
    in.overlay = QSizeF(1000, 800);
    in.trigger = QRectF(950, 100, 46, 46);
    in.itemCount = 2;
    in.menuWidth = 210;
    // Starting at the trigger's left, the menu would run from 950 to 1160 in a window 1000 wide,
    // so it moves left until 8 px remain beside it.
    EXPECT_DOUBLE_EQ(GlassPopupMenuPlacement::place(in).left, 1000 - 210 - 8);
    in.alignRight = true;
    in.trigger = QRectF(300, 100, 46, 46);
    // Aligned right, the menu ends where the trigger ends, at 300 + 46 = 346, and so starts at
    // 136.
    EXPECT_DOUBLE_EQ(GlassPopupMenuPlacement::place(in).left, 346 - 210);
    in.overlay = QSizeF(226, 800); // no wider than menu + 16
    // The same alignment would again give 136 and end at 346, outside a window of 226. With 8 px
    // kept on both sides, only 8 is left as a starting point.
    EXPECT_DOUBLE_EQ(GlassPopupMenuPlacement::place(in).left, 8);
}

// Pairs of values on both sides of a limit show that the limit itself belongs to the larger
// layout, and 759.5 shows that a width is not rounded up to reach it. The landscape split needs a
// window wider than tall and still below the tablet width: 720 by 800 fails the first condition,
// 760 by 500 the second.
TEST(AdaptiveLayout, WidthThresholds)
{
    EXPECT_TRUE(AdaptiveLayout::prefersDesktopShell(900));
    EXPECT_FALSE(AdaptiveLayout::prefersDesktopShell(899));
    EXPECT_TRUE(AdaptiveLayout::isTabletClassLayout(760));
    EXPECT_FALSE(AdaptiveLayout::isTabletClassLayout(759.5));
    EXPECT_TRUE(AdaptiveLayout::isPhoneLandscapeSplit(720, 500));
    EXPECT_FALSE(AdaptiveLayout::isPhoneLandscapeSplit(720, 800));
    EXPECT_FALSE(AdaptiveLayout::isPhoneLandscapeSplit(760, 500));
    EXPECT_TRUE(AdaptiveLayout::isPhoneLandscapeSplit(700, 500));
    // A width of 720 is below the tablet limit, so it is the landscape split that brings the
    // two-pane layout here.
    EXPECT_TRUE(AdaptiveLayout::prefersMasterDetailLayout(720, 500));
    EXPECT_EQ(AdaptiveLayout::desktopMeta(QStringLiteral("3")), QStringLiteral("Ctrl+3"));
}

// The page key joins a counter and the section, with "null" while no section was asked for. The
// counter rises on every footer action that is recognised, even for the section already shown:
// "support" twice goes from 1 to 3, so the key changes and the request is not lost.
TEST(DesktopShellModel, TabsAndSettingsSections)
{
    DesktopShellModel shell;
    QSignalSpy page(&shell, &DesktopShellModel::settingsPageChanged);
    EXPECT_EQ(shell.settingsPageKey(), QStringLiteral("settings-0-null"));
    shell.switchTab(DesktopShellModel::Settings);
    shell.switchTab(DesktopShellModel::Settings); // selecting the current tab does nothing
    EXPECT_EQ(page.count(), 0);
    shell.handleFooterAction(QStringLiteral("account"));
    EXPECT_EQ(shell.settingsPageKey(), QStringLiteral("settings-1-account"));
    shell.handleFooterAction(QStringLiteral("support"));
    shell.handleFooterAction(QStringLiteral("support"));
    EXPECT_EQ(shell.settingsPageKey(), QStringLiteral("settings-3-support.featureRequests"));
    EXPECT_EQ(page.count(), 3);
    // An unknown action neither raises the counter nor emits the signal.
    shell.handleFooterAction(QStringLiteral("other"));
    EXPECT_EQ(page.count(), 3);
    shell.switchTab(DesktopShellModel::Nerds);
    EXPECT_EQ(shell.tab(), DesktopShellModel::Nerds);
}

// Every screen of the list either has its place in the shell (a tab or a
// settings page) or is left to the home screen, which pushes it itself.
TEST(DesktopShellModel, ScreensOtherScreensAskForOpenInTheirTabOrSection)
{
    // For a screen that does not open, the tab is the one the test started from and the section
    // stays empty.
    struct Case {
        AppScreen::Screen screen;
        bool opens;
        int tab;
        QString section; // the settings section shown, or "" when none is opened
    };
    const QList<Case> cases = {
        {AppScreen::Chats, true, DesktopShellModel::Chats, {}},
        {AppScreen::Settings, true, DesktopShellModel::Settings, {}},
        {AppScreen::ModelManagement, true, DesktopShellModel::Settings, u"models.selection"_qs},
        {AppScreen::ModelParameters, true, DesktopShellModel::Settings, u"models.parameters"_qs},
        {AppScreen::ImageGenerationSettings, true, DesktopShellModel::Settings, u"imageGeneration"_qs},
        {AppScreen::Appearance, true, DesktopShellModel::Settings, u"appearance"_qs},
        {AppScreen::Transcription, true, DesktopShellModel::Settings, u"transcription"_qs},
        {AppScreen::RemoteAccess, true, DesktopShellModel::Settings, u"remoteAccess"_qs},
        {AppScreen::FeatureRequests, true, DesktopShellModel::Settings, u"support.featureRequests"_qs},
        {AppScreen::NewPersona, true, DesktopShellModel::Settings, u"models.personas"_qs},
        {AppScreen::AppearanceFullWidth, true, DesktopShellModel::Settings, u"appearance"_qs},
        {AppScreen::LocalModels, false, DesktopShellModel::Arena, {}},
        {AppScreen::Providers, false, DesktopShellModel::Arena, {}},
        {AppScreen::GroupChatSetup, false, DesktopShellModel::Arena, {}},
        {AppScreen::Arena, false, DesktopShellModel::Arena, {}},
        {AppScreen::News, false, DesktopShellModel::Arena, {}},
        {AppScreen::PersonaProfile, false, DesktopShellModel::Arena, {}},
        {AppScreen::Shortcut, false, DesktopShellModel::Arena, {}},
    };
    // The number of screens comes from the enum's own meta-object, so a screen added there fails
    // this test until it gets a row above.
    const QMetaEnum screens = QMetaEnum::fromType<AppScreen::Screen>();
    ASSERT_EQ(cases.size(), screens.keyCount()) << "a screen of the list has no case here";
    for (const Case &c : cases) {
        const char *name = screens.valueToKey(c.screen);
        DesktopShellModel shell;
        // From another tab, so that a tab the screen does not choose shows as kept.
        shell.switchTab(DesktopShellModel::Arena);
        // Made after the switch to the starting tab, so that it counts only what openScreen()
        // causes.
        QSignalSpy pages(&shell, &DesktopShellModel::settingsPageChanged);
        EXPECT_EQ(shell.openScreen(c.screen), c.opens) << name;
        EXPECT_EQ(shell.tab(), c.tab) << name;
        // The signal must come exactly when a section is opened: Chats and plain Settings change
        // the tab without it.
        EXPECT_EQ(pages.count() > 0, !c.section.isEmpty()) << name;
        if (!c.section.isEmpty()) EXPECT_EQ(shell.settingsSection(), c.section) << name;
        // These two flags tell apart requests that end in a settings section but want more.
        // Appearance and AppearanceFullWidth both show "appearance", and only the second sets
        // focusFullWidth.
        EXPECT_EQ(shell.openPersonaEditor(), c.screen == AppScreen::NewPersona) << name;
        EXPECT_EQ(shell.focusFullWidth(), c.screen == AppScreen::AppearanceFullWidth) << name;
    }
}

TEST(DesktopShellModel, TheTrayAndTheMenuOpenTheirScreens)
{
    // The test connects nothing itself: a shell must listen to the tray and menu services as soon
    // as it is made, so it has to exist before the signals are emitted.
    DesktopShellModel shell;
    // "Share with Phone…" shows the home host screen as a page of its own, over the current tab.
    Q_EMIT DesktopTrayService::instance().openHostRequested();
    EXPECT_TRUE(shell.hostPageOpen());
    EXPECT_EQ(shell.tab(), DesktopShellModel::Chats);
    shell.closeHostPage();
    EXPECT_FALSE(shell.hostPageOpen());
    Q_EMIT DesktopTrayService::instance().openSettingsRequested();
    EXPECT_EQ(shell.tab(), DesktopShellModel::Settings);
    // Back to another tab first; otherwise the menu's request could do nothing and the check below
    // would still pass.
    shell.switchTab(DesktopShellModel::Chats);
    Q_EMIT MacosMenuService::instance().openSettingsRequested();
    EXPECT_EQ(shell.tab(), DesktopShellModel::Settings);
}

TEST(GlassToast, ANewToastReplacesTheOldAndStaysTwoSeconds)
{
    auto &toast = GlassToast::instance();
    toast.setHasOverlay(false);
    toast.show(QStringLiteral("sync"), QStringLiteral("ignored"));
    EXPECT_FALSE(toast.visible()) << "no overlay: nothing shown";
    toast.setHasOverlay(true);
    toast.show(QStringLiteral("sync"), QStringLiteral("first"));
    QTest::qWait(300);
    // Shown 300 ms after the first, so the two toasts would end at different times. After the next
    // wait 2150 ms have passed since the first and 1850 since the second: a timer left over from
    // the first toast would already have hidden this one.
    toast.show(QStringLiteral("check"), QStringLiteral("second"));
    EXPECT_EQ(toast.message(), QStringLiteral("second"));
    QTest::qWait(1850);
    EXPECT_TRUE(toast.visible()) << "the second toast keeps its full two seconds";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast.visible(); }, 1000)) << "gone after its two seconds";
    toast.dismiss(); // harmless when nothing is shown
    // The offset changes at a width of 700, which itself counts as wide.
    EXPECT_DOUBLE_EQ(GlassToast::topOffset(700, 20), 60);
    EXPECT_DOUBLE_EQ(GlassToast::topOffset(699, 20), 28);
}

// Space around the link and the case of its scheme do not matter. Refused are other schemes, a
// link without a host, an empty one, and one that carries a user name and password.
TEST(StoreUrl, OnlyHttpsLinksOpen)
{
    EXPECT_TRUE(StoreUrl::isOpenable(QStringLiteral("https://apps.example.com/parvel")));
    EXPECT_TRUE(StoreUrl::isOpenable(QStringLiteral(" HTTPS://example.com ")));
    for (const char *bad : {"http://example.com", "file:///etc/passwd", "javascript:alert(1)", "https://", "",
                            "https://user:pw@example.com", "parvel://shortcut/ask"}) {
        EXPECT_FALSE(StoreUrl::isOpenable(QLatin1String(bad))) << bad;
        // openIfSafe() is tried with refused links only, so running the test launches no browser.
        EXPECT_FALSE(StoreUrl::openIfSafe(QLatin1String(bad))) << bad;
    }
}

TEST(SplashGeometry, DotsShimmerAndGradients)
{
    EXPECT_EQ(SplashGeometry::neuralDots(600, 800).size(), 26);
    EXPECT_EQ(SplashGeometry::neuralDots(1280, 860).size(), 26);
    // The outer stops lie 0.3 to either side of the position and are held within 0 and 1: 0.2
    // gives 0, 0.2 and 0.5, while 0.9 gives 0.6, 0.9 and 1.
    EXPECT_EQ(SplashGeometry::shimmerStops(0.2), (QList<double>{0, 0.2, 0.5}));
    const auto high = SplashGeometry::shimmerStops(0.9);
    EXPECT_NEAR(high[0], 0.6, 1e-9);
    EXPECT_DOUBLE_EQ(high[2], 1.0);
    EXPECT_EQ(SplashGeometry::gradientForIconTheme(QString()).first(), QColor(0x818CF8));
    EXPECT_EQ(SplashGeometry::gradientForIconTheme(QStringLiteral("glass")).last(), QColor(0x1F2735));
    EXPECT_NEAR(SplashGeometry::sparkleScale(0.5, 0), 1.0, 1e-9);
    EXPECT_NEAR(SplashGeometry::sparkleScale(0.7, 0.3), 0.6, 1e-9);
}

// The backdrop's turned rectangle: its vertical gradient starts at the top-left
// corner and ends at the bottom-right one, and it covers the whole window.
TEST(SplashGeometry, TheTurnedBackdropCoversTheWindowAlongItsDiagonal)
{
    for (const QSizeF size : {QSizeF(1178, 810), QSizeF(600, 800), QSizeF(400, 400)}) {
        const QVariantMap frame = SplashGeometry::backdropFrame(size.width(), size.height());
        const QRectF rect(frame.value("x").toDouble(), frame.value("y").toDouble(), frame.value("width").toDouble(),
                          frame.value("height").toDouble());
        // QTransform applies the step added last to a point first: the centre moves to the origin,
        // the turn happens there, and the first translate moves it back.
        QTransform turn; // as an item turns: about its centre
        turn.translate(rect.center().x(), rect.center().y());
        turn.rotate(frame.value("rotation").toDouble());
        turn.translate(-rect.center().x(), -rect.center().y());
        // A vertical gradient runs from the middle of the top edge to the middle of the bottom
        // edge, so these two points must land on the window's opposite corners.
        const QPointF start = turn.map(QPointF(rect.center().x(), rect.top()));
        const QPointF end = turn.map(QPointF(rect.center().x(), rect.bottom()));
        EXPECT_NEAR(start.x(), 0, 1e-6) << size.width();
        EXPECT_NEAR(start.y(), 0, 1e-6);
        EXPECT_NEAR(end.x(), size.width(), 1e-6);
        EXPECT_NEAR(end.y(), size.height(), 1e-6);
        // The window's corner (0, 0) lies on the outline itself, where rounding could decide
        // whether it counts as inside. The points tested are therefore half a pixel in.
        const QPolygonF covered = turn.map(QPolygonF(rect));
        // The middles of the window's four corner pixels.
        const double right = size.width() - 0.5, bottom = size.height() - 0.5;
        for (const QPointF corner :
             {QPointF(0.5, 0.5), QPointF(right, 0.5), QPointF(0.5, bottom), QPointF(right, bottom)})
            EXPECT_TRUE(covered.containsPoint(corner, Qt::OddEvenFill)) << corner.x() << "," << corner.y();
    }
}

// Layer over layer, the shadow's opacity follows a blur's fall-off across an
// edge: the peak deep inside, half of it on the edge, nothing far outside.
TEST(SplashGeometry, ShadowLayersAddUpToABlurredEdge)
{
    // A layer's x is how far it reaches from the edge, with negative values inside the shape, and
    // its y is its own opacity.
    const double sigma = 8, peak = 0.0625, step = 2;
    const QList<QPointF> layers = SplashGeometry::shadowLayers(sigma, peak, step);
    ASSERT_EQ(layers.size(), 21);
    EXPECT_GT(layers.first().x(), layers.last().x()) << "largest first";
    // A layer lets through 1 - y of what is beneath it, so the shares are multiplied and not
    // added: two layers of 0.5 leave 0.25 clear, an opacity of 0.75. Only layers reaching beyond
    // the distance d take part.
    const auto opacityAt = [&](double d) {
        double clear = 1;
        for (const QPointF &layer : layers) {
            EXPECT_GE(layer.y(), 0);
            EXPECT_LE(layer.y(), 1);
            if (d < layer.x()) clear *= 1 - layer.y();
        }
        return 1 - clear;
    };
    for (double d = -15; d < 24; d += step) {
        const double middle = d; // layer offsets are even: odd distances are band middles
        // The fall-off of a Gaussian blur across a straight edge. At distance 0 it is half the
        // peak, 0.03125; one sigma outside, at 8, it is about 0.0099.
        const double blurred = peak * 0.5 * std::erfc(middle / (sigma * std::sqrt(2.0)));
        EXPECT_NEAR(opacityAt(middle), blurred, 1e-9) << "at " << middle;
    }
    // Deep inside, a limited number of layers need only come within 0.002 of the peak. At 30 no
    // layer reaches, so the product stays 1 and the opacity is exactly 0.
    EXPECT_NEAR(opacityAt(-30), peak, 0.002);
    EXPECT_DOUBLE_EQ(opacityAt(30), 0);
}

TEST(SplashGeometry, SparkleAndTailOutlines)
{
    const QList<QPointF> star = SplashGeometry::sparkleOutline(20);
    ASSERT_EQ(star.size(), 32);
    // Its four points, and the bent sides well inside the square between them.
    for (const QPointF tip : {QPointF(10, 0), QPointF(20, 10), QPointF(10, 20), QPointF(0, 10)})
        EXPECT_TRUE(star.contains(tip)) << tip.x() << "," << tip.y();
    for (const QPointF &p : star) {
        // The sum of the two distances from the centre is 10 along the straight lines joining the
        // tips, so no point may bulge past them. The tip (10, 0) gives 0 + 10 and just touches.
        EXPECT_LE(std::abs(p.x() - 10) + std::abs(p.y() - 10), 10 + 1e-9);
    }
    // The tail's tip lies at 0.3 of the width, 42 of 140, and at 1.18 of the body's height, about
    // 154.5, which is below the body.
    const QList<QPointF> tail = SplashGeometry::tailOutline(140, 130.9);
    ASSERT_EQ(tail.size(), 3);
    EXPECT_LT(tail[0].y(), 130.9) << "starts inside the body";
    EXPECT_LT(tail[2].y(), 130.9);
    EXPECT_NEAR(tail[1].x(), 42, 1e-9);
    EXPECT_NEAR(tail[1].y(), 1.18 * 130.9, 1e-9);
}

// The fan fills the outline to half a pixel inside its edge, and the rim
// fades from there to nothing half a pixel outside it, whichever way the
// outline runs.
TEST(SplashFan, MeshFillsTheOutlineAndFadesAcrossItsEdge)
{
    const QList<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    QList<QPointF> reversed(square.rbegin(), square.rend());
    for (const QList<QPointF> &outline : {square, reversed}) {
        const QList<SplashFan::Vertex> mesh = SplashFan::mesh(outline);
        // Three triangles for each of the four sides, with three vertices each: one from the side
        // to the centre and two for the strip of rim along it.
        ASSERT_EQ(mesh.size(), 9 * 4);
        double solid = 0, rim = 0;
        for (qsizetype i = 0; i < mesh.size(); i += 3) {
            const QPointF a = mesh[i].position, b = mesh[i + 1].position, c = mesh[i + 2].position;
            const double area = std::abs((b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y())) / 2;
            // A triangle is solid only if all three corners have full coverage; one with a faded
            // corner belongs to the rim. The solid part must be the square shrunk by half a pixel
            // all round, 9 by 9, and the rim the 40 left of 11 by 11.
            const bool full = mesh[i].coverage == 1 && mesh[i + 1].coverage == 1 && mesh[i + 2].coverage == 1;
            (full ? solid : rim) += area;
        }
        EXPECT_NEAR(solid, 9 * 9, 1e-9);
        EXPECT_NEAR(rim, 11 * 11 - 9 * 9, 1e-9);
        for (const SplashFan::Vertex &v : mesh) {
            // Distance to the nearest side, negative outside. Full coverage is found at the
            // centre, 5 from the sides, and on the inner ring at 0.5; the vertices without it lie
            // at -0.5.
            const double edge = std::min({v.position.x(), 10 - v.position.x(), v.position.y(), 10 - v.position.y()});
            EXPECT_NEAR(edge, v.coverage == 1 ? (v.position == QPointF(5, 5) ? 5 : 0.5) : -0.5, 1e-9);
        }
    }
    // Two points, or three on one line, enclose nothing and must give an empty mesh.
    EXPECT_TRUE(SplashFan::mesh({{0, 0}, {10, 0}}).isEmpty());
    EXPECT_TRUE(SplashFan::mesh({{0, 0}, {5, 5}, {10, 10}}).isEmpty()) << "no area";
}

// Drawn in a window (by whichever scene graph the run has): white in the
// middle of the star, nothing in the corner between its points.
TEST(SplashFan, DrawsTheSparkle)
{
    QmlTestHarness harness;
    QQuickWindow window;
    window.setColor(Qt::black);
    QQmlComponent component(&harness.engine());
    component.setData("import QtQuick\nimport Parvel.App\nSplashFan { width: 40; height: 40; color: \"white\" }\n",
                      QUrl(QStringLiteral("file:///parvel-test/Fan.qml")));
    std::unique_ptr<QObject> fan(component.create());
    ASSERT_TRUE(fan) << component.errorString().toStdString();
    // This sets only the visual parent; the unique_ptr still owns the item. Declared after the
    // window and the harness, it is destroyed before both.
    qobject_cast<QQuickItem *>(fan.get())->setParentItem(window.contentItem());
    window.resize(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    // The grabbed image is in device pixels. On a screen with a ratio of 2 it is 80 wide, and the
    // item's centre is at pixel 40.
    const double scale = image.width() / 40.0;
    EXPECT_EQ(QColor(image.pixel(int(20 * scale), int(20 * scale))), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(int(5 * scale), int(5 * scale))), QColor(Qt::black));
    // The star is narrow this close to its tip and its edges are blended, so more than half
    // brightness is enough.
    EXPECT_GT(qGray(image.pixel(int(20 * scale), int(6 * scale))), 128) << "the top point";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST(AppInitializer, LifecycleDrivesTheSyncTimer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Redirected before AppBootstrap is built. The inner scope destroys it again while the
    // temporary folder is still the root.
    AppPaths::setRootForTesting(dir.path());
    {
        QQmlEngine engine;
        AppBootstrap root(engine);
        AppInitializer &init = *root.initializer();
        EXPECT_FALSE(init.syncTimerActive());
        init.didChangeAppLifecycleState(AppLifecycleState::resumed);
        EXPECT_TRUE(init.syncTimerActive());
        init.didChangeAppLifecycleState(AppLifecycleState::inactive);
        EXPECT_FALSE(init.syncTimerActive());
        EXPECT_FALSE(init.wasBackgrounded()) << "inactive alone is no backgrounding";
        init.didChangeAppLifecycleState(AppLifecycleState::paused);
        EXPECT_TRUE(init.wasBackgrounded());
        init.didChangeAppLifecycleState(AppLifecycleState::resumed);
        EXPECT_TRUE(init.syncTimerActive());
        EXPECT_FALSE(init.wasBackgrounded()) << "a resume hands the flag on and clears it";

        // No pull while a reply is generating.
        root.createStateHolders();
        // Earlier resumes may have pulled already, so the checks compare with this count and not
        // with fixed numbers.
        const int pulls = init.syncDownCount();
        (*root.chatProvider()).openChat().setSendingMessage(true);
        EXPECT_TRUE(init.isGenerationInFlight());
        init.performSyncDown();
        EXPECT_EQ(init.syncDownCount(), pulls);
        (*root.chatProvider()).openChat().setSendingMessage(false);
        init.performSyncDown();
        EXPECT_EQ(init.syncDownCount(), pulls + 1);

        QSignalSpy splash(&init, &AppInitializer::showSplashChanged);
        init.onSplashFinished();
        // The second call must change nothing, so the signal is counted once.
        init.onSplashFinished();
        EXPECT_EQ(splash.count(), 1);
    }
    AppPaths::setRootForTesting(QString());
}

// On a first run the wizard is due from the moment the settings are read (the
// shell it will cover is then not built) until it is closed; a returning user
// never waits for it.
TEST(AppInitializer, TheWizardIsDueFromTheSettingsOfAFirstRunUntilItCloses)
{
    for (const bool completed : {false, true}) {
        SCOPED_TRACE(completed ? "returning user" : "first run");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        // The store is the one the program opened first, wherever that was.
        QDir().mkpath(QFileInfo(Preferences::instance().filePath()).path());
        // Written before start(), which leads to the settings being read and the choice between
        // first run and returning user being made.
        Preferences::instance().setString(QStringLiteral("app_settings"),
                                          completed ? QStringLiteral(R"({"hasCompletedOnboarding":true})")
                                                    : QStringLiteral(R"({"hasCompletedOnboarding":false})"));
        {
            QQmlEngine engine;
            AppBootstrap root(engine);
            root.createStateHolders();
            AppInitializer &init = *root.initializer();
            QSignalSpy due(&init, &AppInitializer::welcomeWizardDueChanged);
            EXPECT_FALSE(init.welcomeWizardDue()) << "nothing is known before the settings";
            init.start();
            ASSERT_TRUE(QTest::qWaitFor([&] { return init.settingsLoaded(); }, 10000));
            EXPECT_EQ(init.welcomeWizardDue(), !completed) << "with the splash still up";
            init.onSplashFinished();
            // The wizard is shown only once the splash has finished, though it was due since the
            // settings were loaded.
            EXPECT_EQ(init.showWelcomeWizard(), !completed);
            EXPECT_EQ(init.welcomeWizardDue(), !completed);
            init.welcomeWizardClosed();
            EXPECT_FALSE(init.welcomeWizardDue());
            EXPECT_FALSE(init.showWelcomeWizard());
            // On a first run the value changes twice, to true with the settings and to false on
            // closing; the end of the splash adds no change. For a returning user even the call to
            // welcomeWizardClosed() emits nothing.
            EXPECT_EQ(due.count(), completed ? 0 : 2);
        }
        // The store is shared by the whole program, so the entry is taken out again for the tests
        // that follow.
        Preferences::instance().remove(QStringLiteral("app_settings"));
        AppPaths::setRootForTesting(QString());
    }
}

} // namespace

// The menu is made on its first open; opening, choosing and closing still work.
TEST(GlassPopupMenuButton, MenuIsMadeOnFirstOpenAndReportsTheChoice)
{
    QmlTestHarness harness;
    QQuickWindow window;
    QQmlComponent component(&harness.engine());
    component.setData(R"(
import QtQuick
import Parvel.App
Item {
    anchors.fill: parent
    property var chosen: []
    property alias button: button
    GlassPopupMenuButton {
        id: button
        x: 300; y: 40; width: 24; height: 24
        items: [{ value: "rename", label: "Rename", icon: "edit" }, { value: "delete", label: "Delete", destructive: true },
                { value: "later", label: "Later", enabled: false }]
        onSelected: function(value) { chosen = chosen.concat([value]) }
    }
}
)",
                      QUrl(QStringLiteral("file:///parvel-test/MenuHost.qml")));
    std::unique_ptr<QObject> page(component.create());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    window.resize(600, 500);
    qobject_cast<QQuickItem *>(page.get())->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QObject *button = page->property("button").value<QObject *>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->property("popup").value<QObject *>(), nullptr);

    QMetaObject::invokeMethod(button, "toggle");
    // The popup must exist as soon as toggle() returns, whereas "open" may take a few turns of the
    // event loop.
    QObject *popup = button->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("open").toBool(); }, 5000));

    QList<QObject *> rows;
    // Rows are recognised by their chosen(QString) signal, as the test has no C++ type for them.
    // The search starts at the window's content item because the menu need not lie beneath its
    // button. A std::function is used so that the lambda can call itself.
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->metaObject()->indexOfSignal("chosen(QString)") >= 0) rows.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(window.contentItem());
    ASSERT_EQ(rows.size(), 3);
    const auto rowOf = [&](const char *value) {
        for (QObject *row : std::as_const(rows))
            if (row->property("value").toString() == QLatin1String(value)) return qobject_cast<QQuickItem *>(row);
        return static_cast<QQuickItem *>(nullptr);
    };
    // A disabled row stays in the menu, dimmed, and a click on it chooses nothing.
    QQuickItem *laterRow = rowOf("later");
    ASSERT_NE(laterRow, nullptr);
    EXPECT_FALSE(laterRow->isEnabled());
    EXPECT_LT(laterRow->opacity(), 1.0);
    QTest::qWait(200); // the menu's fade-in
    QuickItems::click(window, laterRow);
    QTest::qWait(50);
    EXPECT_TRUE(button->property("open").toBool());
    EXPECT_TRUE(page->property("chosen").toStringList().isEmpty());
    QObject *deleteRow = rowOf("delete");
    // Emits the row's signal directly, in place of a click, so this part does not depend on where
    // the row lies.
    QMetaObject::invokeMethod(deleteRow, "chosen", Q_ARG(QString, QStringLiteral("delete")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->property("open").toBool(); }, 5000));
    EXPECT_EQ(page->property("chosen").toStringList(), QStringList{QStringLiteral("delete")});

    // A second open uses the same menu, and a second toggle closes it.
    QMetaObject::invokeMethod(button, "toggle");
    // The pointer from the first open must come back: the menu is kept and not built again.
    EXPECT_EQ(button->property("popup").value<QObject *>(), popup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("open").toBool(); }, 5000));
    QMetaObject::invokeMethod(button, "toggle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->property("open").toBool(); }, 5000));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST(GlassToast, AnErrorStaysLongEnoughToReadAndSaysItIsOne)
{
    struct Case {
        const char *name;
        const char *icon;
        int characters, requested, expected;
    };
    // The long error gets 150 * 60 + 2000 = 11000 ms. By the same sum 30 characters would get
    // 3800, which is raised to 6000, and 900 would get 56000, which is cut to 15000. The cap does
    // not shorten a longer time asked for, so 20000 stays.
    const Case cases[] = {
        {"a confirmation keeps its two seconds", "check_circle", 30, 2000, 2000},
        {"a short error: six seconds", "error", 30, 2000, 6000},
        {"a long error: about 60 ms a character", "error_outline", 150, 2000, 11000},
        {"a very long error: fifteen at most", "cloud_off", 900, 2000, 15000},
        {"an error asked to stay longer than that", "error", 30, 20000, 20000},
        {"a warning is an error", "warning", 30, 2000, 6000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            GlassToast::durationFor(QString::fromLatin1(c.icon), QString(c.characters, QLatin1Char('x')), c.requested),
            c.expected)
            << c.name;

    auto &toast = GlassToast::instance();
    toast.setHasOverlay(true);
    toast.show(QStringLiteral("error"), QStringLiteral("Could not save the file."));
    EXPECT_TRUE(toast.isError());
    EXPECT_EQ(toast.durationMs(), 6000);
    // A toast that is no error keeps exactly the time given, and replacing the error also clears
    // its flag.
    toast.showFor(QStringLiteral("info"), QStringLiteral("Summary"), 4000);
    EXPECT_FALSE(toast.isError());
    EXPECT_EQ(toast.durationMs(), 4000);
    toast.dismiss();
    toast.setHasOverlay(false);

    // Inside a title strip a toast is centred in it; without one it keeps its place below the top.
    EXPECT_DOUBLE_EQ(toast.placementY(1280, 0, 44), 60);
    toast.setTitleBarHeight(52);
    // Centred in a strip of 52, a toast of 44 leaves (52 - 44) / 2 = 4 above it and one of 40
    // leaves 6. For 80 the same sum is -14, so the position is held at 4.
    EXPECT_DOUBLE_EQ(toast.placementY(1280, 0, 44), 4);
    EXPECT_DOUBLE_EQ(toast.placementY(1280, 0, 40), 6);
    EXPECT_DOUBLE_EQ(toast.placementY(1280, 0, 80), 4) << "a taller toast starts just below the strip's top";
    toast.setTitleBarHeight(0);
}
