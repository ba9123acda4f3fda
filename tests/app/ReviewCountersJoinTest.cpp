// The store's review prompt in the composed app: the chat engine counts the
// replies that ended well, the chat screen considers the prompt after each
// one and waits after an error. This platform has no in-app review, so a due
// prompt is only logged and not recorded.
#include "ComposedApp.h"

#include "services/logging/DebugLogBuffer.h"
#include "services/review/ReviewService.h"

using namespace ComposedAppSupport;

namespace
{

class ReviewCountersJoin : public ComposedApp
{
protected:
    static qint64 successfulChats()
    {
        return Preferences::instance().getInt(ReviewService::kSuccessfulChatCount).value_or(0);
    }
    static bool logged(const QString &line) { return DebugLogBuffer::instance().lines().join('\n').contains(line); }

    // Sends one message and waits until its turn has ended.
    void sendAndWait(const QString &text)
    {
        const int before = server.requestCount(QStringLiteral("/v1/chat/completions"));
        typeAndSend(text);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return server.requestCount(QStringLiteral("/v1/chat/completions")) > before &&
                       !chat()->isSendingMessage();
            },
            30000))
            << bannerText();
    }
};

} // namespace

TEST_F(ReviewCountersJoin, RepliesThatEndWellAreCountedAndAnErrorHoldsThePromptBack)
{
    ReviewService::clearChatErrorForTesting();
    startApp();
    connectJan(true);
    pressNewChat();
    DebugLogBuffer::instance().clear();

    sendAndWait(QStringLiteral("One"));
    sendAndWait(QStringLiteral("Two"));
    EXPECT_EQ(successfulChats(), 2);
    EXPECT_TRUE(
        QTest::qWaitFor([] { return logged(QStringLiteral("ReviewService: Skip (notEnoughChats, chats=2)")); }, 5000))
        << DebugLogBuffer::instance().lines().join('\n').toStdString();

    // The third clean reply makes the prompt due; none can be shown here, and none is recorded.
    sendAndWait(QStringLiteral("Three"));
    EXPECT_EQ(successfulChats(), 3);
    EXPECT_TRUE(
        QTest::qWaitFor([] { return logged(QStringLiteral("ReviewService: In-app review not available")); }, 5000));
    EXPECT_FALSE(Preferences::instance().getInt(ReviewService::kPromptCount).has_value());

    // A reply that fails is not counted, and the next good one waits for the error to age.
    server.route("POST", QStringLiteral("/v1/chat/completions"),
                 FakeHttpServer::Response::json(R"({"error":{"message":"boom"}})", 500));
    sendAndWait(QStringLiteral("Four"));
    ASSERT_TRUE(chat()->error().has_value());
    EXPECT_EQ(successfulChats(), 3);
    // The user reads the error, then puts it away.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screenModel()->banner().value(QStringLiteral("kind")).toString() != QLatin1String("none"); },
        5000))
        << bannerText();
    chat()->clearError();
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply({"Fine", " again."}));
    sendAndWait(QStringLiteral("Five"));
    EXPECT_EQ(successfulChats(), 4);
    EXPECT_TRUE(
        QTest::qWaitFor([] { return logged(QStringLiteral("ReviewService: Skip (recentError, chats=4)")); }, 5000))
        << DebugLogBuffer::instance().lines().join('\n').toStdString();
    ReviewService::clearChatErrorForTesting();
}
