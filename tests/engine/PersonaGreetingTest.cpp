/*
 * Runs a table of personas and conversation ids through PersonaGreeting::greetingForConversation
 * and compares the chosen text with a fixed answer. The greeting and its alternates form one list
 * of candidates, blank ones left out and the rest trimmed, and a hash of the conversation id picks
 * the index. The same id therefore gives the same greeting as long as the list keeps its order and
 * length.
 */
#include "models/PersonaGreeting.h"
#include "models/SystemPrompt.h"

#include <gtest/gtest.h>

namespace
{

TEST(PersonaGreeting, PicksOneCandidateByTheConversationId)
{
    SystemPrompt five;
    five.id = QStringLiteral("p");
    five.greeting = QStringLiteral(" Hi ");
    // A null string, a string of spaces and texts with outer white space. What remains after " Hi
    // " is Two, Three, Four and Five, so index 2 is "Three", without its line break.
    five.alternateGreetings = QStringList{QString(),
                                          QStringLiteral("Two"),
                                          QStringLiteral(" Three\n"),
                                          QStringLiteral("  "),
                                          QStringLiteral("Four"),
                                          QStringLiteral("Five")};
    SystemPrompt alternatesOnly;
    alternatesOnly.greeting = QStringLiteral("   ");
    alternatesOnly.alternateGreetings = QStringList{QStringLiteral("Only")};
    // Its greeting is never set and its one alternate is blank, so the list of candidates is empty
    // and the result must be nullopt, not an empty string.
    SystemPrompt silent;
    silent.alternateGreetings = QStringList{QStringLiteral(" ")};

    struct Case {
        const char *name;
        std::optional<SystemPrompt> persona;
        QString conversationId;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"no persona", std::nullopt, QStringLiteral("a"), std::nullopt},
        {"no candidate", silent, QStringLiteral("a"), std::nullopt},
        // Blank alternates are skipped: five candidates; "a" hashes to 97, 97 mod 5 = 2.
        {"short id", five, QStringLiteral("a"), QStringLiteral("Three")},
        // The hash keeps its low 31 bits at every step (an unbounded hash would pick "Three").
        {"long id wraps within 31 bits", five, QStringLiteral("1700000000000123"), QStringLiteral("Two")},
        {"empty id takes the first", five, QString(), QStringLiteral("Hi")},
        {"a blank greeting leaves the alternates", alternatesOnly, QStringLiteral("x"), QStringLiteral("Only")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PersonaGreeting::greetingForConversation(c.persona, c.conversationId), c.expected);
    }
}

} // namespace
