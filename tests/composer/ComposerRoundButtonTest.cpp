#include "widgets/composer/ComposerRoundButton.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace
{

using Action = ComposerRoundButton::Action;

// Something to send is sent, dictation running or not; the microphone (start
// or stop) is the button of an empty composer only; a running reply stops.
TEST(ComposerRoundButton, SendsWhatThereIsEvenWhileDictating)
{
    struct Case {
        const char *name;
        bool generating, sendable, listening, canDictate;
        ComposerRoundButton::Look look;
    };
    const Case cases[] = {
        {"reply running", true, true, true, true, {"stop", true, Action::stop}},
        {"empty, dictating", false, false, true, true, {"stop", true, Action::toggleDictation}},
        {"empty", false, false, false, true, {"mic", false, Action::toggleDictation}},
        {"text while dictating", false, true, true, true, {"arrow_upward", true, Action::send}},
        {"text", false, true, false, true, {"arrow_upward", false, Action::send}},
        {"empty, no dictation", false, false, false, false, {"arrow_upward", false, Action::send}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ComposerRoundButton::decide(c.generating, c.sendable, c.listening, c.canDictate), c.look) << c.name;
    }
    EXPECT_EQ(ComposerRoundButton::look(false, true, true, true).value(QStringLiteral("action")).toString(),
              QStringLiteral("send"));
}

// The composer's outline as drawn: the top edge glows (its light reaches
// below the sharp line), the sides fade out above the bottom unless wrapped,
// and the wrapped form runs round the bottom corners into a short tail.
TEST(ComposerShineBorder, GlowsAndWrapsRoundTheBottomCorners)
{
    const auto draw = [](bool wrapped) {
        // Inside a page, as the composer holds it.
        QQuickView view;
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        view.setColor(Qt::black);
        QQmlComponent component(view.engine());
        component.setData(
            QStringLiteral("import QtQuick\nimport Parvel.App\nItem { ComposerShineBorder { anchors.fill: "
                           "parent; color: \"white\"; cornerRadius: 16; wrapped: %1 } }\n")
                .arg(wrapped ? QStringLiteral("true") : QStringLiteral("false"))
                .toUtf8(),
            QUrl(QStringLiteral("file:///parvel-test/Shine.qml")));
        QImage picture;
        QObject *root = component.create();
        EXPECT_NE(root, nullptr) << component.errorString().toStdString();
        if (!root) return picture;
        auto *page = qobject_cast<QQuickItem *>(root);
        page->setParentItem(view.contentItem());
        page->setSize({240, 120});
        view.resize(240, 120);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The canvas paints on a later frame.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                picture = view.grabWindow();
                return !picture.isNull() && qGray(picture.pixel(120, 0)) > 100;
            },
            5000));
        delete page;
        QTest::qWait(50);
        view.releaseResources();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return picture;
    };
    const auto light = [](const QImage &picture, int x, int y) { return qGray(picture.pixel(x, y)); };
    const QImage open = draw(false);
    const QImage wrapped = draw(true);
    for (const QImage *picture : {&open, &wrapped}) {
        EXPECT_GT(light(*picture, 120, 0), 150) << "the sharp top line";
        // Without the glow the sharp line ends at 1.5 px.
        EXPECT_GT(light(*picture, 120, 3), 2) << "no glow under the top line";
        EXPECT_EQ(light(*picture, 120, 20), 0) << "the inside stays clear";
    }
    // Near the bottom: the open form's sides have faded out; the wrapped form's
    // run on, round the corner and along the bottom edge.
    EXPECT_LT(light(open, 0, 100), 8);
    EXPECT_LT(light(open, 20, 119), 8);
    EXPECT_GT(light(wrapped, 0, 100), 60);
    EXPECT_GT(light(wrapped, 20, 119), 30);
    EXPECT_LT(light(wrapped, 120, 119), 8) << "the tails stop short of the middle";
}

} // namespace
