/*
 * Renders a chat reply with generated pictures in a real window and checks decoding, layout and
 * colour, for one picture and then for a strip that also contains a missing file. The QML scene is
 * built from inline source, and the test drives it by setting generatedImagePaths on the bubble
 * and waiting for the items to reach their sizes. Both states are saved as screenshots under the
 * binary folder. Emptying the list, hiding the window and destroying the scene come last and in
 * that order.
 */
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{

// Fills the picture with one colour and puts a white ellipse in its middle half, so the edges keep
// the plain colour for a later pixel check. The format follows the path's suffix.
QString writePicture(const QString &path, int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    EXPECT_TRUE(image.save(path));
    return path;
}

// A reply with its pictures under it, in a real window: one large picture, then a
// strip of three. Pictures are decoded at tile size, not at their own size.
TEST(GeneratedImageScreenshot, OnePictureThenAStrip)
{
    // The offscreen platform may offer no graphics hardware, so software rendering is chosen, and
    // that has to happen before a window is created.
    if (QGuiApplication::platformName() == u"offscreen") QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString big = writePicture(files.filePath(u"m1_0.png"_s), 1600, 1200, QColor(0x33, 0x66, 0xcc));

    QQmlEngine engine;
    engine.addImportPath(TestPaths::qmlImportDir());
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError> &list) {
        for (const auto &w : list)
            warnings.append(w.toString());
    });
    QQmlComponent component(&engine);
    component.setData(R"QML(
        import QtQuick
        import Parvel.App
        Window {
            width: 720; height: 700; visible: true
            color: ThemeProvider.theme.surface
            property alias bubble: bubble
            MessageBubble {
                id: bubble
                x: 24; y: 20
                width: 672
                availableWidth: 672
                messageId: "m1"
                role: "assistant"
                content: "Here is the lake you asked for."
                answer: "Here is the lake you asked for."
                fullWidth: true
            }
        })QML",
                      QUrl(u"memory:/generated.qml"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return component.status() != QQmlComponent::Loading; }, 60000));
    std::unique_ptr<QObject> root(component.create());
    QStringList errors;
    for (const auto &e : component.errors())
        errors.append(e.toString());
    ASSERT_TRUE(root) << errors.join(u'\n').toStdString();
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window);
    auto *bubble = root->property("bubble").value<QObject *>();
    bubble->setProperty("generatedImagePaths", QStringList{big});

    auto *picture = bubble->findChild<QQuickItem *>(u"generatedPicture"_s);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, 20000)); // Image.Ready
    // Decoded just large enough to cover the 300-unit tile, keeping its shape.
    EXPECT_EQ(std::min(picture->implicitWidth(), picture->implicitHeight()), 300);
    // 1600 by 1200 with its shorter side at 300 decodes to 400 by 300, and 300 / 400 is 0.75.
    EXPECT_NEAR(picture->implicitHeight() / picture->implicitWidth(), 0.75, 0.01);
    auto *single = bubble->findChild<QQuickItem *>(u"generatedSingle"_s);
    ASSERT_TRUE(single);
    EXPECT_DOUBLE_EQ(single->width(), 300);
    // 300 wide at the same shape: 300 * 0.75 = 225.
    EXPECT_DOUBLE_EQ(single->height(), 225);

    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(200);
    const QString dir = TestPaths::binaryDir() + u"/screenshots"_s;
    QDir().mkpath(dir);
    const QImage one = window->grabWindow();
    ASSERT_FALSE(one.isNull());
    EXPECT_TRUE(one.save(dir + u"/generated-one-picture.png"_s));
    // The picture's blue shows inside the tile.
    const QPointF centre = single->mapToScene(QPointF(20, single->height() / 2));
    // The point is 20 units in from the left edge, outside the ellipse, which starts at a quarter
    // of the width, 75 units in. White there would give 0xff.
    EXPECT_EQ(QColor(one.pixel(centre.toPoint())).blue(), 0xcc);

    const QString second = writePicture(files.filePath(u"m1_1.png"_s), 400, 900, QColor(0xcc, 0x33, 0x33));
    // lost.png is never written and has to show as the "not found" item.
    bubble->setProperty("generatedImagePaths", QStringList{big, second, files.filePath(u"lost.png"_s)});
    auto *strip = bubble->findChild<QQuickItem *>(u"generatedStrip"_s);
    ASSERT_TRUE(strip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isVisible() && strip->height() == 200; }, 5000));
    // Two 200-unit tiles and the 150-unit "not found" item, 8 apart, all in view.
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->width() == 200 + 8 + 200 + 8 + 150; }, 5000)) << strip->width();
    QTest::qWait(500);
    const QImage three = window->grabWindow();
    EXPECT_TRUE(three.save(dir + u"/generated-strip.png"_s));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();

    // The pictures leave while the window still renders, so their textures are released.
    bubble->setProperty("generatedImagePaths", QStringList{});
    QTest::qWait(100);
    window->grabWindow();
    // Hiding comes first, then the destruction of the scene while its engine still lives. The
    // deferred deletes are sent by hand, so that objects passed to deleteLater() are gone before
    // the engine is.
    window->hide();
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(50);
}

} // namespace
