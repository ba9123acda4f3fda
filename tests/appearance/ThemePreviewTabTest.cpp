// The theme editor's Preview tab draws its gradient with one stop per colour,
// whatever else changes: typing the theme's name makes no new stops, and a
// colour removed takes its stop with it.
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace
{

int gradientStops(QObject *root)
{
    int count = 0;
    for (QObject *object : QuickItems::allObjects(root))
        if (object->inherits("QQuickGradientStop")) ++count;
    return count;
}

TEST(ThemePreviewTab, KeepsOneGradientStopPerColour)
{
    if (QGuiApplication::platformName() == u"offscreen"_s) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ShownQmlView shown(u"ThemePreviewTab"_s, {}, QSize(800, 700));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QObject *editor = shown.root->property("editor").value<QObject *>();
    ASSERT_NE(editor, nullptr);
    const int plain = gradientStops(shown.root);

    QMetaObject::invokeMethod(editor, "addGradientColor");
    QMetaObject::invokeMethod(editor, "addGradientColor");
    QTest::qWait(50);
    ASSERT_EQ(editor->property("gradient").toList().size(), 2);
    const int withTwo = gradientStops(shown.root);
    EXPECT_EQ(withTwo, plain + 2);

    for (int i = 0; i < 40; ++i)
        editor->setProperty("name", u"Theme %1"_s.arg(i));
    QTest::qWait(50);
    EXPECT_EQ(gradientStops(shown.root), withTwo) << "typing the name made new gradient stops";

    QMetaObject::invokeMethod(editor, "removeGradientColor", Q_ARG(int, 0));
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gradientStops(shown.root), plain + 1);
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

} // namespace
