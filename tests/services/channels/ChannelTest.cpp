/*
 * Exercises method calls and event streams between the two sides of a named channel. Each test
 * makes a Host and an App object with the same name on one ChannelMessenger, which carries what
 * one side sends to the handler set on the other. Delivery waits for the Qt event loop, so results
 * are read after TestUtil::await or a QTest wait. The callbacks write to local variables captured
 * by reference, which the tests then compare.
 */
#include "services/channels/ChannelMessenger.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace
{

TEST(MethodChannel, CallReachesTheOtherSideAndAnswers)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("test/echo"), ChannelSide::Host, &messenger);
    MethodChannel app(QStringLiteral("test/echo"), ChannelSide::App, &messenger);
    // Sends the method name and the arguments back in one map, so a single answer shows that both
    // arrived unchanged.
    host.setMethodCallHandler([](const MethodCall &call, MethodChannel::Reply reply) {
        reply(MethodResult::success(
            QVariantMap{{QStringLiteral("method"), call.method}, {QStringLiteral("args"), call.arguments}}));
    });

    const MethodResult result = TestUtil::await(app.invokeMethod(QStringLiteral("ping"), QVariantList{1, u"two"_qs}));
    ASSERT_EQ(result.kind, MethodResult::Kind::Success);
    const QVariantMap map = result.value.toMap();
    EXPECT_EQ(map.value(QStringLiteral("method")).toString(), QStringLiteral("ping"));
    EXPECT_EQ(map.value(QStringLiteral("args")).toList(), (QVariantList{1, u"two"_qs}));
}

TEST(MethodChannel, AnswerKinds)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("test/kinds"), ChannelSide::Host, &messenger);
    MethodChannel app(QStringLiteral("test/kinds"), ChannelSide::App, &messenger);

    // Nobody listens yet.
    EXPECT_EQ(TestUtil::await(app.invokeMethod(QStringLiteral("x"))).kind, MethodResult::Kind::NoHandler);

    // The handler is set after a call has already failed for lack of one; the same App object
    // reaches it from now on. NotImplemented means that a handler is there but does not know the
    // method, NoHandler that there is none.
    host.setMethodCallHandler([](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method == QLatin1String("fail")) {
            reply(MethodResult::error(QStringLiteral("E_BAD"), QStringLiteral("bad input"), 7));
        } else {
            reply(MethodResult::notImplemented());
        }
    });
    const MethodResult failed = TestUtil::await(app.invokeMethod(QStringLiteral("fail")));
    EXPECT_EQ(failed.kind, MethodResult::Kind::Error);
    EXPECT_EQ(failed.errorCode, QStringLiteral("E_BAD"));
    EXPECT_EQ(failed.errorMessage, QStringLiteral("bad input"));
    EXPECT_EQ(failed.errorDetails.toInt(), 7);
    EXPECT_EQ(TestUtil::await(app.invokeMethod(QStringLiteral("other"))).kind, MethodResult::Kind::NotImplemented);

    // A handler on one side does not answer calls sent from that same side.
    EXPECT_EQ(TestUtil::await(host.invokeMethod(QStringLiteral("fail"))).kind, MethodResult::Kind::NoHandler);
}

TEST(MethodChannel, ReplyIsNeverInlineAndOnlyOnce)
{
    ChannelMessenger messenger;
    MethodChannel host(QStringLiteral("test/late"), ChannelSide::Host, &messenger);
    MethodChannel app(QStringLiteral("test/late"), ChannelSide::App, &messenger);
    MethodChannel::Reply saved;
    // Keeps the reply and returns without answering, so the call stays open until the test answers
    // it.
    host.setMethodCallHandler([&saved](const MethodCall &, MethodChannel::Reply reply) { saved = reply; });

    int answers = 0;
    QVariant value;
    app.invokeMethod(QStringLiteral("slow"), {}, [&](MethodResult r) {
        ++answers;
        value = r.value;
    });
    // The event loop has not run since the call, so nothing can have been answered yet.
    EXPECT_EQ(answers, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(saved); }, 5000));
    saved(MethodResult::success(1));
    saved(MethodResult::success(2)); // ignored
    EXPECT_EQ(answers, 0);           // delivered on the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers == 1; }, 5000));
    // Gives a second answer time to arrive. The value 1 below then shows that the first reply was
    // the one that counted.
    QTest::qWait(20);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(value.toInt(), 1);
}

TEST(EventChannel, StreamsEventsErrorsAndEnd)
{
    ChannelMessenger messenger;
    EventChannel producer(QStringLiteral("test/stream"), ChannelSide::Host, &messenger);
    EventChannel consumer(QStringLiteral("test/stream"), ChannelSide::App, &messenger);

    // Listening is refused while the producer has no stream handler; the same consumer can listen
    // once there is one.
    EXPECT_FALSE(consumer.listen({}, [](const QVariant &) {}));

    std::shared_ptr<EventSink> sink;
    QVariant listenArgs;
    int cancels = 0;
    // The producer keeps the sink beyond the handler's return and sends its events through it
    // later.
    producer.setStreamHandler(
        [&](const QVariant &args, std::shared_ptr<EventSink> s) {
            listenArgs = args;
            sink = std::move(s);
        },
        [&](const QVariant &) { ++cancels; });

    QVariantList events;
    QString errorCode;
    bool done = false;
    ASSERT_TRUE(consumer.listen(
        QStringLiteral("model-a"), [&](const QVariant &e) { events.append(e); },
        [&](const QString &code, const QString &, const QVariant &) { errorCode = code; }, [&] { done = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink != nullptr; }, 5000));
    EXPECT_EQ(listenArgs.toString(), QStringLiteral("model-a"));

    sink->success(QStringLiteral("tok1"));
    sink->success(QStringLiteral("tok2"));
    // An error does not close the stream: the end sent after it still reaches the listener.
    sink->error(QStringLiteral("E"), QStringLiteral("oops"));
    sink->endOfStream();
    sink->success(QStringLiteral("after-end")); // dropped
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    // The end has been seen, but an event sent after it could still be under way; this wait would
    // let it show up in the list.
    QTest::qWait(20);
    EXPECT_EQ(events, (QVariantList{u"tok1"_qs, u"tok2"_qs}));
    EXPECT_EQ(errorCode, QStringLiteral("E"));
    // The cancel handler is for a listener that leaves. A stream ended by the producer does not
    // call it.
    EXPECT_EQ(cancels, 0);
}

TEST(EventChannel, CancelStopsDeliveryAndTellsTheProducer)
{
    ChannelMessenger messenger;
    EventChannel producer(QStringLiteral("test/cancel"), ChannelSide::Host, &messenger);
    EventChannel consumer(QStringLiteral("test/cancel"), ChannelSide::App, &messenger);
    std::shared_ptr<EventSink> sink;
    int cancels = 0;
    producer.setStreamHandler([&](const QVariant &, std::shared_ptr<EventSink> s) { sink = std::move(s); },
                              [&](const QVariant &) { ++cancels; });
    int received = 0;
    ASSERT_TRUE(consumer.listen({}, [&](const QVariant &) { ++received; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink != nullptr; }, 5000));
    // No event loop runs between this line and the cancel, so the event is sent but not yet
    // delivered when the listener leaves.
    sink->success(1);
    consumer.cancel();
    // The producer may still hold the sink after the cancel; what it sends then goes nowhere.
    sink->success(2);
    // Lets the loop handle whatever is queued, so that a count of 0 means dropped and not merely
    // late, and the producer hears of the cancel.
    QTest::qWait(30);
    EXPECT_EQ(received, 0); // the first event was still queued when the listener left
    EXPECT_EQ(cancels, 1);
}

} // namespace
