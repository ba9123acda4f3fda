// The plain controls in the app's own shape (the Parvel.Style module over the
// desktop style): rounded switches, check boxes, radio buttons and sliders in
// the theme's primary colour, combo boxes with an opaque list, and text fields
// with room at their sides. Each check fails on the desktop style's own look.
#include "support/TestPaths.h"

#include <QColor>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Names no style, only QtQuick.Controls, so the look under test comes from the style the process
// runs with. The test finds each control by its objectName. The first switch, the check box and
// the radio button start checked, because the primary colour is looked for in their checked state.
const char *kControls = R"(
import QtQuick
import QtQuick.Controls
Column {
    width: 400
    spacing: 8
    Switch { objectName: "on"; checked: true; text: "On" }
    Switch { objectName: "off"; text: "Off" }
    CheckBox { objectName: "check"; checked: true; text: "Checked" }
    RadioButton { objectName: "radio"; checked: true; text: "Chosen" }
    Slider { objectName: "slider"; value: 0.4; width: 300 }
    ComboBox { objectName: "combo"; model: ["First", "Second", "Third"]; width: 200 }
    TextField { objectName: "field"; placeholderText: "Name"; width: 200 }
}
)";

// Reads a colour through the meta-object, so it works on items known only from QML. A property
// that does not exist gives an invalid QColor, which never equals a valid one.
QColor colourOf(QObject *object, const char *name)
{
    return object->property(name).value<QColor>();
}

TEST(StyleControls, SwitchesChecksSlidersListsAndFieldsHaveTheAppsShape)
{
    QQuickView view;
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    QStringList warnings;
    // Connected before the component is created, so that warnings raised while the controls load
    // are collected too; the list must still be empty after the popup has opened and closed.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const QQmlError &e : list)
            warnings << e.toString();
    });
    QQmlComponent component(view.engine());
    // The text comes from memory, so no file has to exist at this URL; it serves as the base for
    // relative paths and as the name in error messages.
    component.setData(kControls, QUrl(QStringLiteral("file:///parvel-test/Controls.qml")));
    QObject *root = component.create();
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(component.url(), &component, root);
    view.resize(420, 420);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto item = [&](const char *name) { return root->findChild<QQuickItem *>(QString::fromLatin1(name)); };

    QQuickItem *on = item("on");
    ASSERT_NE(on, nullptr);
    // A control's palette is itself an object in QML, so its highlight colour takes two reads.
    // This is the reference colour for the checks below.
    const QColor primary = on->property("palette").value<QObject *>()->property("highlight").value<QColor>();
    QQuickItem *track = on->property("indicator").value<QQuickItem *>();
    ASSERT_NE(track, nullptr);
    // A radius of half the height turns the ends into half circles: a track 20 high needs 10.
    EXPECT_DOUBLE_EQ(track->property("radius").toDouble(), track->height() / 2) << "a square switch";
    EXPECT_EQ(colourOf(track, "color"), primary) << "an on switch is filled in the primary colour";
    QQuickItem *offTrack = item("off")->property("indicator").value<QQuickItem *>();
    EXPECT_NE(colourOf(offTrack, "color"), primary);

    QQuickItem *box = item("check")->property("indicator").value<QQuickItem *>();
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->property("radius").toDouble(), 3) << "a square check box";
    EXPECT_EQ(colourOf(box, "color"), primary);

    QQuickItem *ring = item("radio")->property("indicator").value<QQuickItem *>();
    EXPECT_DOUBLE_EQ(ring->property("radius").toDouble(), ring->width() / 2);
    // The ring carries the colour in its outline, and border is a grouped object, so its colour is
    // read one level down.
    EXPECT_EQ(ring->property("border").value<QObject *>()->property("color").value<QColor>(), primary);

    QQuickItem *handle = item("slider")->property("handle").value<QQuickItem *>();
    ASSERT_NE(handle, nullptr);
    EXPECT_DOUBLE_EQ(handle->property("radius").toDouble(), handle->width() / 2) << "a square slider handle";
    EXPECT_EQ(colourOf(handle, "color"), primary);

    QQuickItem *field = item("field");
    EXPECT_GE(field->property("leftPadding").toDouble(), 12) << "the text sits against the field's edge";
    EXPECT_GE(field->property("background").value<QQuickItem *>()->property("radius").toDouble(), 8);

    // The combo box's list is opaque: the page does not show through it.
    QQuickItem *combo = item("combo");
    EXPECT_GE(combo->property("background").value<QQuickItem *>()->property("radius").toDouble(), 8);
    // The click takes window coordinates, so the middle of the combo box is mapped to the scene
    // first.
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      combo->mapToScene(QPointF(combo->width() / 2, combo->height() / 2)).toPoint());
    QObject *popup = combo->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    // A popup counts as opened only when its enter transition is over, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, 3000));
    QQuickItem *panel = popup->property("background").value<QQuickItem *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(colourOf(panel, "color").alphaF(), 1.0);
    EXPECT_GE(panel->property("radius").toDouble(), 8);
    QTest::keyClick(&view, Qt::Key_Escape);
    // The popup stays visible during its exit transition, so closing is waited for as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 3000));

    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    // The scene graph lets go of the controls' textures in a later frame: the
    // controls go first, while the window still draws.
    root->setProperty("visible", false);
    // The wait runs the event loop, so frames can be drawn without the controls before they are
    // deleted.
    QTest::qWait(150);
    delete root;
    QTest::qWait(100);
    view.releaseResources();
    QTest::qWait(50);
    // Delivers the deleteLater requests still pending from the steps above while the view and its
    // engine exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
