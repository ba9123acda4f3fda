// The heap's free pages go back once the work is over and the app has rested:
// never while the work runs, once per rest, and not again while resting.
#include "services/runtime/RestingHeapTrim.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{

constexpr int kRestMs = 40;

TEST(RestingHeapTrimTest, ReleasesOnceAfterTheWorkEndsAndTheAppRests)
{
    int released = 0;
    RestingHeapTrim trim([&] { ++released; }, kRestMs);
    trim.setBusy(true);
    QTest::qWait(3 * kRestMs); // a span in which nothing may happen
    EXPECT_EQ(released, 0);
    trim.setBusy(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return released == 1; }, 5000));
    QTest::qWait(3 * kRestMs);
    EXPECT_EQ(released, 1);
}

TEST(RestingHeapTrimTest, WorkThatStartsAgainBeforeTheRestIsOverPutsTheReleaseOff)
{
    int released = 0;
    RestingHeapTrim trim([&] { ++released; }, 4 * kRestMs);
    trim.setBusy(false);
    QTest::qWait(kRestMs);
    trim.setBusy(true);
    QTest::qWait(6 * kRestMs);
    EXPECT_EQ(released, 0);
    trim.setBusy(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return released == 1; }, 5000));
}

} // namespace
