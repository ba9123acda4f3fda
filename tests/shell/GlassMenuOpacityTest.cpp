// The glass popup menu over a page: its blur takes in the app's backdrop
// only, so the page beneath must not show through its tint. Over a page half
// red and half blue, the menu's own pixels on either side of that edge match.
#include "support/QmlTestHarness.h"

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

int channelGap(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST(GlassPopupMenu, ThePageBeneathDoesNotShowThroughTheMenu)
{
    QmlTestHarness harness;
    QQuickWindow window;
    QQmlComponent component(&harness.engine());
    component.setData(R"(
import QtQuick
import Parvel.App
Item {
    anchors.fill: parent
    property alias button: button
    Rectangle { width: 300; height: 500; color: "#ff0000" }
    Rectangle { x: 300; width: 300; height: 500; color: "#0000ff" }
    GlassPopupMenuButton {
        id: button
        x: 190; y: 40; width: 24; height: 24
        menuWidth: 220
        items: [{ value: "rename", label: "Rename", icon: "edit" }, { value: "delete", label: "Delete" }]
    }
}
)",
                      QUrl(QStringLiteral("file:///parvel-test/MenuOverPage.qml")));
    std::unique_ptr<QObject> page(component.create());
    ASSERT_TRUE(page) << component.errorString().toStdString();
    window.resize(600, 500);
    qobject_cast<QQuickItem *>(page.get())->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QObject *button = page->property("button").value<QObject *>();
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "toggle");
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("open").toBool(); }, 5000));
    QTest::qWait(400); // the opening fade
    auto *popupItem = button->property("popup").value<QObject *>()->property("background").value<QQuickItem *>();
    ASSERT_NE(popupItem, nullptr);
    const QRectF menu = popupItem->mapRectToScene(QRectF(0, 0, popupItem->width(), popupItem->height()));
    ASSERT_LT(menu.left(), 290);
    ASSERT_GT(menu.right(), 310) << "the menu does not lie over the page's two halves";

    // Just inside the menu's top edge, where no row draws, 6 px either side of the halves' edge.
    const QImage shot = window.grabWindow();
    const int y = int(menu.top()) + 3;
    const QColor overRed = shot.pixelColor(294, y);
    const QColor overBlue = shot.pixelColor(306, y);
    EXPECT_LE(channelGap(overRed, overBlue), 6) << "the page shows through: " << overRed.name().toStdString()
                                                << " over red, " << overBlue.name().toStdString() << " over blue";
    QMetaObject::invokeMethod(button, "toggle");
    QTest::qWait(200);
}

} // namespace
