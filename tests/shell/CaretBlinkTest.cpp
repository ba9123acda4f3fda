// The caret of a focused field blinks while the user works and stops, left
// showing, after a while without input: a field left with the keyboard then
// costs no frames. A key starts it blinking again.
#include "widgets/CaretBlink.h"
#include "support/TestPaths.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Frames the window draws in `ms`.
int framesIn(QQuickView &view, int ms)
{
    int frames = 0;
    const QMetaObject::Connection c = QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { ++frames; });
    QTest::qWait(ms);
    QObject::disconnect(c);
    return frames;
}

TEST(CaretBlink, AFocusedFieldStopsBlinkingWhenLeftAloneAndAKeyStartsItAgain)
{
    const int platform = QGuiApplication::styleHints()->cursorFlashTime();
    ASSERT_GT(platform, 0) << "this platform's caret does not blink";
    QQuickView view;
    view.engine()->addImportPath(TestPaths::qmlImportDir());
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport QtQuick.Controls\nItem { width: 300; height: 80\n"
                      "  TextField { objectName: 'field'; x: 10; y: 10; width: 280; focus: true } }\n",
                      QUrl(QStringLiteral("file:///parvel-test/Field.qml")));
    QObject *root = component.create();
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(component.url(), &component, root);
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto *field = root->findChild<QQuickItem *>(QStringLiteral("field"));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();

    {
        CaretBlink blink(nullptr, 1500);
        QTest::qWait(300);
        EXPECT_GE(framesIn(view, 1100), 1) << "the caret does not blink at all: the check below says nothing";
        // Left alone past its time, the caret stops (showing) and the window draws nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !blink.blinking(); }, 3000));
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        QTest::qWait(100);
        EXPECT_EQ(framesIn(view, 1600), 0) << "the stopped caret still draws frames";

        // A key in the field: blinking again, at the platform's pace.
        QTest::keyClick(&view, Qt::Key_A);
        EXPECT_TRUE(blink.blinking());
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), platform);
        EXPECT_EQ(field->property("text").toString().toStdString(), "a");
    }
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), platform) << "the flash time is not given back";
    delete root;
    QTest::qWait(50);
}

} // namespace
