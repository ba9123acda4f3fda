#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "desktop/DesktopShellModel.h"
#include "desktop/DesktopTrayService.h"
#include "desktop/MacosMenuService.h"
#include "providers/ChatProvider.h"
#include "screens/splash/SplashGeometry.h"
#include "services/storage/AppPaths.h"
#include "support/ChatProviderTestAccess.h"
#include "support/QmlTestHarness.h"
#include "support/QuickItems.h"
#include "utils/StoreUrl.h"
#include "widgets/AdaptiveLayout.h"
#include "widgets/GlassPopupMenuPlacement.h"
#include "widgets/GlassToast.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace
{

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
    EXPECT_DOUBLE_EQ(GlassPopupMenuPlacement::place(in).left, 1000 - 210 - 8);
    in.alignRight = true;
    in.trigger = QRectF(300, 100, 46, 46);
    EXPECT_DOUBLE_EQ(GlassPopupMenuPlacement::place(in).left, 346 - 210);
    in.overlay = QSizeF(226, 800); // no wider than menu + 16
    EXPECT_DOUBLE_EQ(GlassPopupMenuPlacement::place(in).left, 8);
}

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
    EXPECT_TRUE(AdaptiveLayout::prefersMasterDetailLayout(720, 500));
    EXPECT_EQ(AdaptiveLayout::desktopMeta(QStringLiteral("3")), QStringLiteral("Ctrl+3"));
}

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
    shell.handleFooterAction(QStringLiteral("other"));
    EXPECT_EQ(page.count(), 3);
    shell.switchTab(DesktopShellModel::Nerds);
    EXPECT_EQ(shell.tab(), DesktopShellModel::Nerds);
}

TEST(DesktopShellModel, ScreensOtherScreensAskForOpenInTheirTabOrSection)
{
    struct Case {
        QString screen;
        bool opens;
        int tab;
        QString section; // the settings section shown, or "" when none is opened
    };
    const QList<Case> cases = {
        {u"settings"_qs, true, DesktopShellModel::Settings, {}},
        {u"goToModels"_qs, true, DesktopShellModel::Settings, u"models.selection"_qs},
        {u"modelParameters"_qs, true, DesktopShellModel::Settings, u"models.parameters"_qs},
        {u"personaGenerator"_qs, true, DesktopShellModel::Personas, {}},
        {u"personas"_qs, true, DesktopShellModel::Settings, u"models.personas"_qs},
        {u"export"_qs, false, DesktopShellModel::Chats, {}},
        {u""_qs, false, DesktopShellModel::Chats, {}},
    };
    for (const Case &c : cases) {
        DesktopShellModel shell;
        EXPECT_EQ(shell.openScreen(c.screen), c.opens) << c.screen.toStdString();
        EXPECT_EQ(shell.tab(), c.tab) << c.screen.toStdString();
        if (!c.section.isEmpty())
            EXPECT_TRUE(shell.settingsPageKey().endsWith(c.section)) << shell.settingsPageKey().toStdString();
    }
}

TEST(DesktopShellModel, TheTrayAndTheMenuOpenTheirScreens)
{
    DesktopShellModel shell;
    // "Share with Phone…" shows the home host screen as a page of its own, over the current tab.
    Q_EMIT DesktopTrayService::instance().openHostRequested();
    EXPECT_TRUE(shell.hostPageOpen());
    EXPECT_EQ(shell.tab(), DesktopShellModel::Chats);
    shell.closeHostPage();
    EXPECT_FALSE(shell.hostPageOpen());
    Q_EMIT DesktopTrayService::instance().openSettingsRequested();
    EXPECT_EQ(shell.tab(), DesktopShellModel::Settings);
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
    toast.show(QStringLiteral("check"), QStringLiteral("second"));
    EXPECT_EQ(toast.message(), QStringLiteral("second"));
    QTest::qWait(1850);
    EXPECT_TRUE(toast.visible()) << "the second toast keeps its full two seconds";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toast.visible(); }, 1000)) << "gone after its two seconds";
    toast.dismiss(); // harmless when nothing is shown
    EXPECT_DOUBLE_EQ(GlassToast::topOffset(700, 20), 60);
    EXPECT_DOUBLE_EQ(GlassToast::topOffset(699, 20), 28);
}

TEST(StoreUrl, OnlyHttpsLinksOpen)
{
    EXPECT_TRUE(StoreUrl::isOpenable(QStringLiteral("https://apps.example.com/parvel")));
    EXPECT_TRUE(StoreUrl::isOpenable(QStringLiteral(" HTTPS://example.com ")));
    for (const char *bad : {"http://example.com", "file:///etc/passwd", "javascript:alert(1)", "https://", "",
                            "https://user:pw@example.com", "parvel://shortcut/ask"}) {
        EXPECT_FALSE(StoreUrl::isOpenable(QLatin1String(bad))) << bad;
        EXPECT_FALSE(StoreUrl::openIfSafe(QLatin1String(bad))) << bad;
    }
}

TEST(SplashGeometry, DotsShimmerAndGradients)
{
    EXPECT_EQ(SplashGeometry::neuralDots(600, 800).size(), 26);
    EXPECT_EQ(SplashGeometry::neuralDots(1280, 860).size(), 26);
    EXPECT_EQ(SplashGeometry::shimmerStops(0.2), (QList<double>{0, 0.2, 0.5}));
    const auto high = SplashGeometry::shimmerStops(0.9);
    EXPECT_NEAR(high[0], 0.6, 1e-9);
    EXPECT_DOUBLE_EQ(high[2], 1.0);
    EXPECT_EQ(SplashGeometry::gradientForIconTheme(QString()).first(), QColor(0x818CF8));
    EXPECT_EQ(SplashGeometry::gradientForIconTheme(QStringLiteral("glass")).last(), QColor(0x1F2735));
    EXPECT_NEAR(SplashGeometry::sparkleScale(0.5, 0), 1.0, 1e-9);
    EXPECT_NEAR(SplashGeometry::sparkleScale(0.7, 0.3), 0.6, 1e-9);
}

TEST(AppInitializer, LifecycleDrivesTheSyncTimer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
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
        const int pulls = init.syncDownCount();
        ChatProviderTestAccess::_setIsSendingMessage(*root.chatProvider(), true);
        EXPECT_TRUE(init.isGenerationInFlight());
        init.performSyncDown();
        EXPECT_EQ(init.syncDownCount(), pulls);
        ChatProviderTestAccess::_setIsSendingMessage(*root.chatProvider(), false);
        init.performSyncDown();
        EXPECT_EQ(init.syncDownCount(), pulls + 1);

        QSignalSpy splash(&init, &AppInitializer::showSplashChanged);
        init.onSplashFinished();
        init.onSplashFinished();
        EXPECT_EQ(splash.count(), 1);
    }
    AppPaths::setRootForTesting(QString());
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
    QObject *popup = button->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("open").toBool(); }, 5000));

    QList<QObject *> rows;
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
    QMetaObject::invokeMethod(deleteRow, "chosen", Q_ARG(QString, QStringLiteral("delete")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->property("open").toBool(); }, 5000));
    EXPECT_EQ(page->property("chosen").toStringList(), QStringList{QStringLiteral("delete")});

    // A second open uses the same menu, and a second toggle closes it.
    QMetaObject::invokeMethod(button, "toggle");
    EXPECT_EQ(button->property("popup").value<QObject *>(), popup);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("open").toBool(); }, 5000));
    QMetaObject::invokeMethod(button, "toggle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->property("open").toBool(); }, 5000));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}
