/*
 * Checks ids that are millisecond times written as decimal text, moved forward by one whenever the
 * clock has not passed the last id. That last id is shared by uniqueTimeId, uniqueTimeIdAt and the
 * threads calling them, so ids used by one test affect the next in the same process.
 */
#include "utils/UniqueTimeId.h"
#include "utils/Timestamp.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

namespace
{

TEST(UniqueTimeId, SameMillisecondGivesConsecutiveIdsAndABackwardClockNeverRepeats)
{
    // Ten million milliseconds is nearly three hours. Were an earlier id already past now, the
    // first call could not return now itself.
    const qint64 now = Timestamp::now().millisecondsSinceEpoch() + 10'000'000; // ahead of every earlier id
    const qint64 first = uniqueTimeIdAt(now).toLongLong();
    EXPECT_EQ(first, now);
    EXPECT_EQ(uniqueTimeIdAt(now).toLongLong(), now + 1);
    EXPECT_EQ(uniqueTimeIdAt(now).toLongLong(), now + 2);
    // A clock five seconds back is ignored, and the id is the last one plus one.
    EXPECT_EQ(uniqueTimeIdAt(now - 5000).toLongLong(), now + 3);
    // The real clock is behind now: ids keep running ahead of it.
    EXPECT_EQ(uniqueTimeId().toLongLong(), now + 4);
    // The given time is past the last id, now + 4, so it is used as it stands and the numbers
    // between are skipped.
    EXPECT_EQ(uniqueTimeIdAt(now + 100).toLongLong(), now + 100);
}

TEST(UniqueTimeId, TightLoopIsStrictlyIncreasingDecimalText)
{
    qint64 previous = uniqueTimeId().toLongLong();
    for (int i = 0; i < 20000; ++i) {
        const QString id = uniqueTimeId();
        bool ok = false;
        const qint64 value = id.toLongLong(&ok);
        ASSERT_TRUE(ok && !id.startsWith(u'+') && !id.startsWith(u'0')) << id.toStdString();
        ASSERT_GT(value, previous);
        previous = value;
    }
}

TEST(UniqueTimeId, NoRepeatsAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 5000;
    // All inner vectors exist before the first thread starts, and each thread touches just its
    // own, so no lock is needed.
    std::vector<std::vector<QString>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            ids[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(uniqueTimeId());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QSet<QString> all;
    for (const auto &list : ids) {
        // Order is promised within one thread; between threads only uniqueness is checked.
        for (int i = 1; i < int(list.size()); ++i)
            ASSERT_GT(list[i].toLongLong(), list[i - 1].toLongLong());
        for (const QString &id : list)
            all.insert(id);
    }
    // The set drops duplicates, so a full 40000 entries means no id was repeated.
    EXPECT_EQ(all.size(), kThreads * kPerThread);
}

} // namespace
