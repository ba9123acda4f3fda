// Awaiting one emission of a signal, and a sender destroyed while a coroutine waits.

#include "utils/NextSignal.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

class NextSignalSender : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void value(int v);
};

QCoro::Task<void> waitOnce(NextSignalSender *sender, WhenSenderGone gone, int *seen, bool *senderLeft)
{
    QPointer<NextSignalSender> self(sender);
    const auto [v] = co_await NextSignal(sender, &NextSignalSender::value, gone);
    *seen = v;
    *senderLeft = self.isNull();
}

TEST(NextSignal, ASenderDestroyedWhileWaitingEndsTheWaitWhenAskedTo)
{
    auto sender = std::make_unique<NextSignalSender>();
    int seen = -1;
    bool senderLeft = false;
    auto task = waitOnce(sender.get(), WhenSenderGone::Resume, &seen, &senderLeft);
    ASSERT_FALSE(task.isReady());
    sender.reset();
    // Resumed inside the destruction, with a default value and the pointer already null.
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(senderLeft);
}

TEST(NextSignal, AnEmissionResumesOnceAndTheLaterDestructionNotAgain)
{
    auto sender = std::make_unique<NextSignalSender>();
    int seen = -1;
    bool senderLeft = true;
    auto task = waitOnce(sender.get(), WhenSenderGone::Resume, &seen, &senderLeft);
    Q_EMIT sender->value(7);
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(seen, 7);
    EXPECT_FALSE(senderLeft);
    seen = -1;
    Q_EMIT sender->value(8);
    sender.reset(); // a second resume of the ended coroutine would be a use after free
    EXPECT_EQ(seen, -1);
}

TEST(NextSignal, AGoneSenderIsNotWaitedFor)
{
    NextSignalSender *gone = nullptr;
    int seen = -1;
    bool senderLeft = false;
    auto task = waitOnce(gone, WhenSenderGone::KeepWaiting, &seen, &senderLeft);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(seen, 0);
}

} // namespace

#include "NextSignalTest.moc"
