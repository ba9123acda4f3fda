// A reply with several versions, switched with its arrows as a person clicks
// them: the text, "n / m" and the token line all show the chosen version.
#include "ComposedApp.h"

#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

ChatMessage version(const QString &content, qint64 prompt, qint64 completion, std::optional<int> slot = std::nullopt)
{
    ChatMessage m{.id = QStringLiteral("a1"), .content = content, .role = QStringLiteral("assistant")};
    m.alternativeIndex = slot;
    m.usage = TokenUsage{.prompt_tokens = prompt, .completion_tokens = completion, .total_tokens = prompt + completion};
    return m;
}

TEST_F(ComposedApp, TheVersionArrowsShowTheChosenVersionsTextCountAndTokens)
{
    startApp();
    connectJan(true);
    // Three versions: the newest shown, the two before it stored with it (each
    // with its slot, as regenerating stores them).
    ChatMessage reply = version(QStringLiteral("Third answer."), 30, 300);
    reply.timestamp = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 2)));
    reply.alternatives = QList<ChatMessage>{version(QStringLiteral("First answer."), 10, 100, 0),
                                            version(QStringLiteral("Second answer."), 20, 200, 1)};
    store(QStringLiteral("versions"), QStringLiteral("Versions"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Answer me"), 1), reply});
    openStored(QStringLiteral("versions"));

    QQuickItem *label = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (label = shown("versionLabel")) != nullptr; }, 10000));
    QQuickItem *tokens = shown("tokenLine");
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(label->property("text").toString().toStdString(), "3 / 3");
    EXPECT_EQ(tokens->property("text").toString().toStdString(), "330 tokens (30 + 300)");

    // "<" once: the second version, everywhere on the bubble.
    QQuickItem *previous = shown("previousVersion");
    ASSERT_NE(previous, nullptr);
    WindowInput::click(*view, previous);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(rootItem(), "text", "Second answer.") != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->property("text").toString() == QLatin1String("2 / 3"); }, 2000))
        << label->property("text").toString().toStdString();
    EXPECT_EQ(tokens->property("text").toString().toStdString(), "220 tokens (20 + 200)");

    // Once more: the first; the choice is stored with the chat.
    previous = shown("previousVersion");
    ASSERT_NE(previous, nullptr);
    label = shown("versionLabel");
    tokens = shown("tokenLine");
    WindowInput::click(*view, previous);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->property("text").toString() == QLatin1String("1 / 3"); }, 5000));
    EXPECT_EQ(tokens->property("text").toString().toStdString(), "110 tokens (10 + 100)");
    screenshot(QStringLiteral("app-chat-first-version"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return storedMessages(QStringLiteral("versions")).last().content == QLatin1String("First answer."); },
        5000));
}

} // namespace
