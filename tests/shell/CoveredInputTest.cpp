// A page drawn over another (InputBarrier) and a modal popup keep clicks and
// long presses from the pointer handlers under them, while the handlers on the
// page or in the popup react as before (a button inside a tappable row takes
// the click alone, as in Qt); with nothing over it, the page under reacts.
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace
{

// Each layer counts its own taps, so a click that leaks through shows up as an extra count below.
// The under layer fills all 400 x 300; the row covers (0,0) to (200,100), with its button from x =
// 150; the dialog covers (100,100) to (300,200). NoAutoClose keeps the dialog open when its
// backdrop is clicked, so the layers don't change in the middle of a test.
constexpr const char *kScene = R"(
import QtQuick
import QtQuick.Controls
import Parvel.App

Item {
    id: root
    width: 400
    height: 300
    property int underTaps: 0
    property int underLongPresses: 0
    property int rowTaps: 0
    property int buttonClicks: 0
    property int dialogTaps: 0
    property alias pageShown: page.visible
    property alias dialog: dialog

    WindowInputGuard {}
    Item {
        anchors.fill: parent
        TapHandler {
            onTapped: root.underTaps++
            onLongPressed: root.underLongPresses++
        }
    }
    Rectangle {
        id: page
        anchors.fill: parent
        visible: false
        InputBarrier { anchors.fill: parent }
        Item {
            width: 200
            height: 100
            TapHandler { onTapped: root.rowTaps++ }
            MouseArea {
                x: 150
                width: 50
                height: 100
                onClicked: root.buttonClicks++
            }
        }
    }
    Popup {
        id: dialog
        modal: true
        x: 100
        y: 100
        width: 200
        height: 100
        padding: 0
        closePolicy: Popup.NoAutoClose
        contentItem: Item {
            TapHandler { onTapped: root.dialogTaps++ }
        }
    }
}
)";

struct Case {
    const char *name;
    bool page;
    bool dialog;
    QPoint at;
    int holdMs; // 0: a click
    int underTaps;
    int rowTaps;
    int buttonClicks;
    int dialogTaps; // -1: not checked (a long press on the dialog's own handler)
};

class CoveredInputTest : public ::testing::TestWithParam<Case>
{
};

// A fresh window is built for each row, so the counters start at zero and are compared as absolute
// values.
TEST_P(CoveredInputTest, OnlyTheTopLayerReacts)
{
    const Case c = GetParam();
    QQuickView view;
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    QQmlComponent component(view.engine());
    component.setData(kScene, QUrl(QStringLiteral("file:///parvel-test/CoveredInput.qml")));
    QObject *root = component.create();
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(component.url(), &component, root);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    root->setProperty("pageShown", c.page);
    if (c.dialog) {
        QObject *dialog = root->property("dialog").value<QObject *>();
        // The popup is opened by method name because the test knows it only as a QObject.
        QMetaObject::invokeMethod(dialog, "open");
        // "opened" turns true once the popup has finished opening; clicking earlier could meet a
        // half-shown dialog.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 3000));
    }
    QTest::qWait(50);

    if (c.holdMs == 0) {
        QTest::mouseClick(&view, Qt::LeftButton, {}, c.at);
    } else {
        QTest::mousePress(&view, Qt::LeftButton, {}, c.at);
        // A hold of 1200 ms is longer than Qt's usual press-and-hold interval, so a handler that
        // did receive the press would report a long press.
        QTest::qWait(c.holdMs);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, c.at);
    }
    // Gives the handlers time to react, including one underneath that should have stayed silent.
    QTest::qWait(50);

    EXPECT_EQ(root->property("underTaps").toInt(), c.underTaps);
    // Zero in each row: both rows that hold the button have a page or a dialog over the handler.
    EXPECT_EQ(root->property("underLongPresses").toInt(), 0);
    EXPECT_EQ(root->property("rowTaps").toInt(), c.rowTaps);
    EXPECT_EQ(root->property("buttonClicks").toInt(), c.buttonClicks);
    if (c.dialogTaps >= 0) EXPECT_EQ(root->property("dialogTaps").toInt(), c.dialogTaps);
    delete root;
}

// The points follow the scene's geometry: (300,250) lies outside row and dialog, (175,50) is on
// the button, (150,150) is inside the dialog and (50,50) is on the row or, with the dialog open,
// on its backdrop. NothingOver proves the under handler works at all, without which the zeros
// would mean little. Case names become part of the test names, so they're limited to letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Layers, CoveredInputTest,
                         ::testing::Values(Case{"NothingOver", false, false, {300, 250}, 0, 1, 0, 0, 0},
                                           Case{"PageBackground", true, false, {300, 250}, 0, 0, 0, 0, 0},
                                           Case{"PageRow", true, false, {50, 50}, 0, 0, 1, 0, 0},
                                           Case{"PageButtonInRow", true, false, {175, 50}, 0, 0, 0, 1, 0},
                                           Case{"PageLongPress", true, false, {300, 250}, 1200, 0, 0, 0, 0},
                                           Case{"DialogBody", false, true, {150, 150}, 0, 0, 0, 0, 1},
                                           Case{"DialogBackdrop", false, true, {50, 50}, 0, 0, 0, 0, 0},
                                           Case{"DialogLongPress", false, true, {150, 150}, 1200, 0, 0, 0, -1}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
