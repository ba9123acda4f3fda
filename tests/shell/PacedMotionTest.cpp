// Small decorative motion paced by the frames drawn anyway: it moves with the
// changes announced to it and draws no frame of its own meanwhile, asks for one
// only after a quiet gap, never keeps the window drawing by itself, and rests
// while stopped or hidden.
#include "widgets/PacedMotion.h"
#include "services/display/FramePass.h"
#include "support/TestPaths.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{

// A window with one motion (its properties given) and a dot whose opacity follows it.
struct PacedWindow {
    QQuickView view;
    QObject *root = nullptr;
    PacedMotion *motion = nullptr;
    int frames = 0;

    explicit PacedWindow(const QString &properties)
    {
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        QQmlComponent component(view.engine());
        component.setData(
            ("import QtQuick\nimport Parvel.App\nItem { width: 120; height: 60\n"
             "  Item { objectName: 'holder'; anchors.fill: parent\n"
             "    PacedMotion { id: motion; objectName: 'motion'; " +
             properties +
             " }\n"
             "    Rectangle { width: 10; height: 10; color: 'black'; opacity: 0.3 + 0.7 * motion.progress }"
             " } }\n")
                .toUtf8(),
            QUrl(QStringLiteral("file:///parvel-test/Paced.qml")));
        root = component.create();
        if (!root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        view.setContent(component.url(), &component, root);
        motion = root->findChild<PacedMotion *>(QStringLiteral("motion"));
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [this] { ++frames; });
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(QTest::qWaitFor([this] { return frames > 0; }, 10000));
    }
    QQuickItem *holder() const { return root->findChild<QQuickItem *>(QStringLiteral("holder")); }
    // Frames drawn in a span of `ms` in which nothing is asked of the window.
    int framesIn(int ms)
    {
        const int before = frames;
        QTest::qWait(ms);
        return frames - before;
    }
};

TEST(PacedMotion, MovesWithAnnouncedChangesAndAsksForNoFrameMeanwhile)
{
    // Never alone: every move comes with an announced change.
    PacedWindow window(QStringLiteral("running: true; period: 1000; maxGap: 600000"));
    ASSERT_NE(window.motion, nullptr);
    ASSERT_TRUE(window.motion->active());
    // A span in which nothing may happen: a running motion draws nothing by itself.
    QTest::qWait(200);
    EXPECT_EQ(window.framesIn(600), 0) << "the motion drew frames of its own";
    EXPECT_EQ(window.motion->progress(), 0);

    QSignalSpy moved(window.motion, &PacedMotion::progressChanged);
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(PacedMotion::kMinStepMs + 20);
        FramePass::instance().announce();
    }
    EXPECT_EQ(moved.count(), 4) << "each announced change moves it once";
    EXPECT_GT(window.motion->progress(), 0);
    // The frames its moves drew lead to no more.
    QTest::qWait(300);
    EXPECT_EQ(window.framesIn(600), 0) << "the frame of a move asked for another";
}

TEST(PacedMotion, AloneItDrawsAfterEachQuietGapAndStepsOnWholeSteps)
{
    const struct {
        const char *name;
        const char *properties;
        int steps;
    } cases[] = {
        {"continuous", "running: true; period: 400; maxGap: 40", 0},
        {"stepped", "running: true; period: 400; steps: 4; maxGap: 40", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<qreal> seen; // outlives the window, whose motion reports its rest as it goes
        PacedWindow window(QString::fromLatin1(c.properties));
        ASSERT_NE(window.motion, nullptr);
        QObject::connect(window.motion, &PacedMotion::progressChanged, window.motion,
                         [&] { seen.append(window.motion->progress()); });
        const int framesBefore = window.frames;
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() >= 5; }, 20000)) << "it did not move by itself";
        EXPECT_GT(window.frames, framesBefore) << "its moves were not drawn";
        for (const qreal at : std::as_const(seen)) {
            EXPECT_GE(at, 0);
            EXPECT_LT(at, 1);
            if (c.steps > 0) EXPECT_DOUBLE_EQ(at * c.steps, std::round(at * c.steps)) << at << " is between steps";
        }
    }
}

TEST(PacedMotion, RestsAtTheStartWhileStoppedOrHidden)
{
    const struct {
        const char *name;
        std::function<void(PacedWindow &, bool)> set;
    } cases[] = {
        {"stopped", [](PacedWindow &w, bool on) { w.motion->setRunning(on); }},
        {"hidden", [](PacedWindow &w, bool on) { w.holder()->setVisible(on); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PacedWindow window(QStringLiteral("running: true; period: 300; maxGap: 30"));
        ASSERT_NE(window.motion, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.motion->progress() > 0; }, 10000));
        c.set(window, false);
        EXPECT_FALSE(window.motion->active());
        EXPECT_EQ(window.motion->progress(), 0);
        // A span in which nothing may happen, announced changes included.
        QTest::qWait(200);
        const int before = window.frames;
        for (int i = 0; i < 5; ++i) {
            FramePass::instance().announce();
            QTest::qWait(100);
        }
        EXPECT_EQ(window.frames, before) << "it drew while it should rest";
        EXPECT_EQ(window.motion->progress(), 0);
        c.set(window, true);
        EXPECT_TRUE(window.motion->active());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.motion->progress() > 0; }, 10000)) << "it did not move again";
    }
}

} // namespace
