// The settings navigation by keys: one Tab stop for the whole list, Up and
// Down from row to row with the ring on each, Right and Left open and fold a
// group; and the settings stay in front when the window narrows below the
// shell's width (and come back as the shell's tab when it widens again).
#include "KeyboardWalk.h"

#include "desktop/DesktopShellModel.h"

using namespace ComposedAppSupport;
using KeyboardWalkSupport::describe;

namespace
{

QString settingsText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// The navigation row holding `item`, or null.
QQuickItem *navRowOf(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (at->property("navId").isValid() && at->property("isGroup").isValid()) return at;
    return nullptr;
}

class SettingsKeys : public KeyboardWalk
{
protected:
    QQuickItem *openSettings()
    {
        shellModel()->switchTab(DesktopShellModel::Settings);
        QQuickItem *nav = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown("shellSettings") && (nav = shown("settingsNav")); }, 10000));
        dismissGetReady(2000);
        closeModelSheet();
        return nav;
    }
    QString focusedNavId() const
    {
        QQuickItem *row = navRowOf(focus());
        return row ? row->property("navId").toString() : QString();
    }
};

TEST_F(SettingsKeys, TheNavigationIsOneStopAndTheArrowsMoveInIt)
{
    startApp();
    QQuickItem *nav = openSettings();
    ASSERT_NE(nav, nullptr);
    ASSERT_TRUE(tabUntil([&] { return focusIn(nav); }, 80))
        << "Tab never reaches the settings navigation; it is on " << describe(focus()).toStdString();
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << describe(focus()).toStdString() << " shows no ring";

    // Down walks the shown rows top to bottom, Up comes back.
    QStringList walked{focusedNavId()};
    qreal lastTop = WindowInput::sceneRect(navRowOf(focus())).top();
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Down);
        ASSERT_TRUE(focusIn(nav)) << "Down took the focus out of the navigation, to "
                                  << describe(focus()).toStdString();
        QQuickItem *row = navRowOf(focus());
        ASSERT_NE(row, nullptr) << "Down put the focus on " << describe(focus()).toStdString();
        EXPECT_NE(focusedNavId(), walked.last()) << "Down did not move";
        EXPECT_GT(WindowInput::sceneRect(row).top(), lastTop) << "Down moved up";
        EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << focusedNavId().toStdString() << " shows no ring";
        lastTop = WindowInput::sceneRect(row).top();
        walked.append(focusedNavId());
    }
    key(Qt::Key_Up);
    EXPECT_EQ(focusedNavId(), walked.at(walked.size() - 2)) << "Up did not come back";
    const QString left = focusedNavId();

    // One Tab passes the whole list; Shift+Tab comes back to the row it left.
    key(Qt::Key_Tab);
    EXPECT_FALSE(focusIn(nav)) << "a second Tab stop in the navigation: " << describe(focus()).toStdString();
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedNavId(), left) << "Shift+Tab came back to " << describe(focus()).toStdString();

    // A folded group: Right opens it, Left folds it again.
    QQuickItem *folded = nullptr;
    for (int i = 0; i < 30 && !folded; ++i) {
        QQuickItem *row = navRowOf(focus());
        if (row && row->property("isGroup").toBool() && !row->property("open").toBool())
            folded = row;
        else
            key(Qt::Key_Down);
    }
    ASSERT_NE(folded, nullptr) << "no folded group reached: this says nothing";
    const QString group = folded->property("navId").toString();
    key(Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return folded->property("open").toBool(); }, 2000))
        << "Right did not open " << group.toStdString();
    EXPECT_EQ(focusedNavId(), group) << "opening the group moved the focus";
    key(Qt::Key_Left);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !folded->property("open").toBool(); }, 2000))
        << "Left did not fold " << group.toStdString();
    // Enter on it shows what it holds.
    key(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return folded->property("active").toBool(); }, 3000))
        << "Enter did not select " << group.toStdString();
    EXPECT_TRUE(focusIn(nav)) << "Enter took the focus to " << describe(focus()).toStdString();
}

// The settings page a person is on stays in front as the window narrows to
// 760 px (where the home screen takes the place of the shell) and is the
// shell's tab again when it widens.
TEST_F(SettingsKeys, TheSettingsStayInFrontWhenTheWindowNarrows)
{
    startApp();
    QQuickItem *nav = openSettings();
    ASSERT_NE(nav, nullptr);
    QQuickItem *appearance = navEntry(shown("shellSettings"), settingsText("appearance"));
    ASSERT_NE(appearance, nullptr);
    WindowInput::click(*view, appearance);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navRowOf(appearance)->property("selected").toBool(); }, 5000));

    view->resize(760, 820);
    QQuickItem *narrowNav = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            narrowNav = shown("settingsNav");
            return shellModel() == nullptr && narrowNav != nullptr;
        },
        10000))
        << "at 760 px the settings are gone from the window";
    if (narrowNav) {
        QQuickItem *row = QuickItems::findShownWith(narrowNav, "text", settingsText("appearance"));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return navRowOf(row)->property("selected").toBool(); }, 5000))
            << "the settings page open before the resize is not the one shown";
    }
    screenshot(QStringLiteral("settings-at-760"));

    view->resize(1280, 820);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shellModel() && shellModel()->tab() == DesktopShellModel::Settings; }, 10000))
        << "widened again, the shell shows another tab";
}

} // namespace
