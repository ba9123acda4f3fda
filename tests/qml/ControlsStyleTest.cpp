// Plain buttons take the app's shape and the palette's colours in each of
// their states; a button that draws itself keeps the desktop style's metrics.
#include "support/QmlTestHarness.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlComponent>
#include <QQuickItem>

#include <memory>

namespace
{

// Creates five buttons under one palette and compares the background and label of each with
// colours worked out from that palette. The palette colours are all different, so a role taken by
// mistake shows up as a mismatch.
TEST(ControlsStyle, PlainButtonsArePillsInThePalettesColours)
{
    // The component keeps using the harness's engine, so the harness is declared first and
    // destroyed last.
    QmlTestHarness harness;
    QQmlComponent component(&harness.engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
Control {
    width: 400; height: 300
    palette.button: "#203040"
    palette.buttonText: "#e0e0e0"
    palette.highlight: "#8060c0"
    palette.highlightedText: "#ffffff"
    palette.disabled.buttonText: "#60e0e0e0"
    contentItem: Column {
        Button { objectName: "plain"; text: "Plain" }
        Button { objectName: "flat"; text: "Flat"; flat: true }
        Button { objectName: "filled"; text: "Filled"; highlighted: true }
        Button { objectName: "checked"; text: "Checked"; checkable: true; checked: true }
        Button { objectName: "off"; text: "Off"; enabled: false }
    }
}
)",
                      QUrl(QStringLiteral("file:///parvel-test/Buttons.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    harness.settle();
    // The expected fill of the background and the colour of the label, found by the button's
    // objectName.
    struct Case {
        const char *button;
        QColor pill;
        QColor text;
    };
    // The label of a plain or flat button takes the highlight colour, not buttonText. Highlighted
    // and checked buttons share one look. The disabled fill is the disabled text colour at 12 %
    // opacity, while its label keeps the alpha 0x60 from "#60e0e0e0", which QML reads as alpha
    // first.
    const Case cases[] = {
        {"plain", QColor(0x20, 0x30, 0x40), QColor(0x80, 0x60, 0xc0)},
        {"flat", QColor(Qt::transparent), QColor(0x80, 0x60, 0xc0)},
        {"filled", QColor(0x80, 0x60, 0xc0), QColor(Qt::white)},
        {"checked", QColor(0x80, 0x60, 0xc0), QColor(Qt::white)},
        {"off", QColor::fromRgbF(0xe0 / 255.0, 0xe0 / 255.0, 0xe0 / 255.0, 0.12), QColor(0xe0, 0xe0, 0xe0, 0x60)},
    };
    for (const Case &c : cases) {
        auto *button = root->findChild<QQuickItem *>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        auto *pill = button->property("background").value<QQuickItem *>();
        auto *content = button->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(pill && content) << c.button;
        // Compared by class name, since QQuickRectangle is a private Qt class.
        EXPECT_TRUE(pill->inherits("QQuickRectangle")) << c.button << " " << pill->metaObject()->className();
        // With a height of 0 the radius check below would pass for a square-cornered background
        // too.
        EXPECT_GT(pill->height(), 0) << c.button;
        EXPECT_DOUBLE_EQ(pill->property("radius").toDouble(), pill->height() / 2) << c.button;
        const QColor fill = pill->property("color").value<QColor>();
        // rgb() leaves out alpha, so opacity is compared separately and with a tolerance: 0.12 is
        // not exact in 8 bits (31 / 255 is about 0.1216). For the flat button both must match
        // Qt::transparent, which is black with alpha 0.
        EXPECT_EQ(fill.rgb(), c.pill.rgb()) << c.button;
        EXPECT_NEAR(fill.alphaF(), c.pill.alphaF(), 0.01) << c.button;
        EXPECT_EQ(content->property("color").value<QColor>(), c.text) << c.button;
    }
}

// Supplies its own background and content, then checks that the style still adds its padding and
// derives the implicit size from both parts.
TEST(ControlsStyle, AButtonThatDrawsItselfKeepsTheDesktopMetrics)
{
    QmlTestHarness harness;
    QQmlComponent component(&harness.engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
Button {
    text: "Own"
    background: Rectangle { implicitWidth: 20; implicitHeight: 20 }
    contentItem: Text { text: "Own"; font.pixelSize: 12 }
}
)",
                      QUrl(QStringLiteral("file:///parvel-test/OwnButton.qml")));
    std::unique_ptr<QObject> button(component.create());
    ASSERT_NE(button, nullptr) << component.errorString().toStdString();
    auto *content = button->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    for (const char *side : {"topPadding", "bottomPadding", "leftPadding", "rightPadding"})
        EXPECT_DOUBLE_EQ(button->property(side).toDouble(), 4) << side;
    // The background's 20 is a minimum, and the content counts with 4 of padding on both sides.
    // Content 10 high gives max(20, 18) = 20, and 14 high gives 22. The text is measured at run
    // time because its size depends on the font.
    EXPECT_DOUBLE_EQ(button->property("implicitHeight").toDouble(), std::max(20.0, content->implicitHeight() + 8));
    EXPECT_DOUBLE_EQ(button->property("implicitWidth").toDouble(), std::max(20.0, content->implicitWidth() + 8));
}

} // namespace
