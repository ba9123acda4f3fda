/*
 * Pins how Markdown marks are taken out of a title while its words stay, first on the stripper
 * itself and then through the ChatTitle functions that produce titles from generated text or from
 * a user's message.
 */
#include "utils/MarkdownTitle.h"
#include "models/ChatTitle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

TEST(MarkdownTitle, MarksGoAndTheWordsStay)
{
    // A heading needs a space after its hashes, so "#hashtag" stays, while the closing hash of "#
    // Title #" goes. Underscores inside a word and asterisks with blanks on both sides are no
    // emphasis. Links and images keep their label and lose the target. Runs of blanks shrink to
    // one.
    const std::pair<const char *, const char *> cases[] = {
        {"## Setting up the build **now**", "Setting up the build now"},
        {"# Title #", "Title"},
        {"> - *Quoted* bullet", "Quoted bullet"},
        {"__Strong__ and _em_ and ~~gone~~", "Strong and em and gone"},
        {"Use `git rebase` safely", "Use git rebase safely"},
        {"[Docs](https://example.org) and ![logo](a.png)", "Docs and logo"},
        {"***Both***", "Both"},
        // Marks that delimit nothing are text.
        {"C# vs C++", "C# vs C++"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"snake_case_names", "snake_case_names"},
        {"#hashtag", "#hashtag"},
        {"1. Intro", "1. Intro"},
        {"  many   blanks\n", "many blanks"},
        {"", ""},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(MarkdownTitle::strip(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
}

TEST(MarkdownTitle, StoredTitlesArePlainText)
{
    // Generated titles and those taken from a message must both come out stripped.
    EXPECT_EQ(ChatTitle::sanitizeGenerated(QStringLiteral("## Setting up the build **now**")),
              QStringLiteral("Setting up the build now"));
    EXPECT_EQ(ChatTitle::fallbackFromUserMessage(QStringLiteral("**How** do I `grep`?")),
              QStringLiteral("How do I grep?"));
    // Nothing but marks: the marks are the title rather than nothing.
    EXPECT_EQ(ChatTitle::titleLabel(QStringLiteral("# ")), QStringLiteral("#"));
    // The provisional title still counts as provisional once stripped.
    EXPECT_TRUE(ChatTitle::isProvisional(ChatTitle::fallbackFromUserMessage(QStringLiteral("## Plan the trip")),
                                         QStringLiteral("## Plan the trip"), nlohmann::ordered_json::object()));
}

} // namespace
