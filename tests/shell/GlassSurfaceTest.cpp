#include "support/QmlTestHarness.h"
#include "widgets/GlassEffects.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace
{

// A backdrop and a glass surface placed on it at (30, 20), 80 x 40.
constexpr const char *kSurfaceQml = R"(
import QtQuick
import Parvel.App
Item {
    width: 200; height: 100
    property alias shown: surface.visible
    Rectangle { objectName: "backdrop"; anchors.fill: parent; color: "red" }
    Item { id: surface; x: 30; y: 20; width: 80; height: 40; GlassBlur { anchors.fill: parent; radius: 10 } }
}
)";

// The captures of the backdrop the surface's blur makes (none while no blur
// is made). A blur that was dropped is deleted later, so that happens first.
QList<QQuickItem *> captures(QObject *root, QQuickItem *backdrop)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QQuickItem *> found;
    for (QQuickItem *item : root->findChildren<QQuickItem *>())
        if (item->inherits("QQuickShaderEffectSource") &&
            item->property("sourceItem").value<QQuickItem *>() == backdrop)
            found.append(item);
    return found;
}

struct GlassReset {
    ~GlassReset()
    {
        GlassEffects::instance().setBackdrop(nullptr);
        GlassEffects::instance().applySettings(true, false); // as before any settings, for the tests after this one
    }
};

} // namespace

// The blur behind a glass surface is made only while glass is on and the
// surface is shown: a surface that is off, or under a hidden screen (the
// shell while the splash plays), makes no capture, blur or mask at all.
TEST(GlassSurface, BlurIsMadeOnlyWhileGlassIsOnAndTheSurfaceShows)
{
    QmlTestHarness harness;
    const GlassReset reset;
    QQmlComponent component(&harness.engine());
    component.setData(kSurfaceQml, QUrl(QStringLiteral("file:///parvel-test/Surface.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickItem *backdrop = root->findChild<QQuickItem *>(QStringLiteral("backdrop"));
    ASSERT_TRUE(backdrop);
    GlassEffects::instance().setBackdrop(backdrop);

    struct Case {
        bool glassOn, shown;
        int captures;
    };
    const Case cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 1}, {false, false, 0}, {true, true, 1}};
    for (const Case &c : cases) {
        GlassEffects::instance().applySettings(c.glassOn, false);
        root->setProperty("shown", c.shown);
        harness.settle();
        const QList<QQuickItem *> made = captures(root.get(), backdrop);
        ASSERT_EQ(made.size(), c.captures) << c.glassOn << " " << c.shown;
        if (c.captures == 0) continue;
        // The capture takes the part of the backdrop under the surface.
        EXPECT_EQ(made.first()->property("sourceRect").toRectF(), QRectF(30, 20, 80, 40));
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

// The capture a blur takes of the backdrop holds the backdrop's pixels also
// while the backdrop itself is not drawn, as the app's is not under a layout
// that covers the window.
TEST(GlassSurface, TheCaptureHoldsTheBackdropAlsoWhileItIsHidden)
{
    QmlTestHarness harness;
    const GlassReset reset;
    QQuickWindow window;
    QQmlComponent component(&harness.engine());
    component.setData(kSurfaceQml, QUrl(QStringLiteral("file:///parvel-test/Surface.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window.resize(200, 100);
    qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QQuickItem *backdrop = root->findChild<QQuickItem *>(QStringLiteral("backdrop"));
    ASSERT_TRUE(backdrop);
    GlassEffects::instance().setBackdrop(backdrop);
    GlassEffects::instance().applySettings(true, false);
    // The middle of what the capture holds, grabbed as the window draws it.
    const auto middleOf = [](QQuickItem *capture) {
        const QSharedPointer<QQuickItemGrabResult> grab = capture->grabToImage();
        if (!grab) return QColor();
        QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
        if (!ready.wait(5000)) return QColor();
        const QImage image = grab->image();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    for (const bool backdropShown : {true, false, true}) {
        backdrop->setVisible(backdropShown);
        QList<QQuickItem *> made;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (made = captures(root.get(), backdrop)).size() == 1; }, 5000));
        QColor middle;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (middle = middleOf(made.first())) == QColor(Qt::red); }, 5000))
            << "backdrop shown " << backdropShown << ": " << middle.name().toStdString();
    }
}
