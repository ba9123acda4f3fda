#include "widgets/MotionGate.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

TEST(MotionGate, FollowsFocusWithAGraceAfterItIsLost)
{
    MotionGate gate;
    gate.setGraceMs(50);
    gate.setApplicationState(Qt::ApplicationActive);
    ASSERT_TRUE(gate.allowed());

    // Losing the focus keeps the motion for the grace, then stops it.
    gate.setApplicationState(Qt::ApplicationInactive);
    EXPECT_TRUE(gate.allowed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gate.allowed(); }, 2000));

    // Focus back within the grace: the motion never stops.
    gate.setApplicationState(Qt::ApplicationActive);
    QSignalSpy changes(&gate, &MotionGate::allowedChanged);
    gate.setApplicationState(Qt::ApplicationInactive);
    gate.setApplicationState(Qt::ApplicationActive);
    QTest::qWait(150);
    EXPECT_TRUE(gate.allowed());
    EXPECT_EQ(changes.count(), 0);
}

TEST(MotionGate, HiddenOrNeverFocusedAppShowsNoMotion)
{
    const struct {
        const char *name;
        QList<Qt::ApplicationState> states;
    } cases[] = {
        {"hidden after focus", {Qt::ApplicationActive, Qt::ApplicationHidden}},
        {"suspended after focus", {Qt::ApplicationActive, Qt::ApplicationSuspended}},
        {"never focused", {Qt::ApplicationInactive}},
        {"hidden, then inactive", {Qt::ApplicationActive, Qt::ApplicationHidden, Qt::ApplicationInactive}},
    };
    for (const auto &c : cases) {
        MotionGate gate;
        gate.setGraceMs(60000);
        gate.setApplicationState(Qt::ApplicationHidden);
        for (Qt::ApplicationState state : c.states)
            gate.setApplicationState(state);
        EXPECT_FALSE(gate.allowed()) << c.name;
    }
}

} // namespace
