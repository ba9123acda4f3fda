#include "utils/IdleHeapTrim.h"

#include <QTest>
#include <gtest/gtest.h>

// Pokes keep pushing the trim back: one trim after the last of them.
TEST(IdleHeapTrim, TrimsOnceAfterTheLastPokeOfABurst)
{
    IdleHeapTrim trim(80);
    for (int i = 0; i < 5; ++i) {
        trim.poke();
        QTest::qWait(20);
    }
    EXPECT_EQ(trim.trims(), 0) << "trimmed inside the burst";
    EXPECT_TRUE(QTest::qWaitFor([&] { return trim.trims() == 1; }, 2000));
    QTest::qWait(200);
    EXPECT_EQ(trim.trims(), 1) << "trimmed again without a poke";
}

// Work that is running when the spell ends skips the trim; the poke that comes
// when it ends brings it back.
TEST(IdleHeapTrim, SkipsWhileBusyAndTrimsAfterTheNextQuietSpell)
{
    bool busy = true;
    IdleHeapTrim trim(30, [&] { return busy; });
    trim.poke();
    QTest::qWait(150);
    EXPECT_EQ(trim.trims(), 0);
    busy = false;
    trim.poke();
    EXPECT_TRUE(QTest::qWaitFor([&] { return trim.trims() == 1; }, 2000));
}
