// Results handed on in the order their work started, whichever finished first.

#include "utils/OrderedResults.h"

#include <QCoreApplication>
#include <QFutureInterface>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

TEST(OrderedResults, LaterWorkWaitsForEarlierWorkAndCancelledWorkIsSkipped)
{
    QObject owner;
    std::vector<int> seen;
    OrderedResults<int> results(&owner, [&seen](int &&value) { seen.push_back(value); });

    QPromise<int> first;
    QPromise<int> second;
    QPromise<int> dropped;
    results.add(first.future());
    results.addReady(1);
    results.add(second.future());
    results.add(dropped.future());
    results.addReady(4);
    EXPECT_FALSE(results.idle());

    // The second finishes first: nothing may pass the unfinished first.
    second.start();
    second.addResult(2);
    second.finish();
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());

    first.start();
    first.addResult(0);
    first.finish();
    ASSERT_TRUE(QTest::qWaitFor([&seen] { return seen.size() == 3; }, 5000));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

    // Work that never gives a result is passed over, not waited for.
    dropped.start();
    dropped.future().cancel();
    dropped.finish();
    ASSERT_TRUE(QTest::qWaitFor([&seen] { return seen.size() == 4; }, 5000));
    EXPECT_EQ(seen.back(), 4);
    EXPECT_TRUE(results.idle());

    // With nothing waiting, a ready result passes at once.
    results.addReady(5);
    EXPECT_EQ(seen.back(), 5);
}

TEST(OrderedResults, AConsumerThatClosesItsOwnerEndsTheDelivery)
{
    struct Owner : QObject {
        std::vector<int> *seen = nullptr;
        OrderedResults<int> results{this, [this](int &&value) {
                                        seen->push_back(value);
                                        if (value == 1) delete this;
                                    }};
    };
    std::vector<int> seen;
    auto *owner = new Owner;
    owner->seen = &seen;
    QPointer<Owner> alive(owner);
    QPromise<int> first;
    owner->results.add(first.future());
    owner->results.addReady(1);
    owner->results.addReady(2);
    first.start();
    first.addResult(0);
    first.finish();
    ASSERT_TRUE(QTest::qWaitFor([&alive] { return alive.isNull(); }, 5000));
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));

    // A result that comes in after its owner is gone goes nowhere.
    auto *late = new Owner;
    late->seen = &seen;
    QPromise<int> pending;
    late->results.add(pending.future());
    delete late;
    pending.start();
    pending.addResult(9);
    pending.finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

} // namespace
