/*
 * Checks the logic behind the composer's tool chips, its context meter and the chat starters. The
 * chip tests start from one baseline of settings, change a few fields step by step and compare the
 * chips returned. Small helpers reduce chips and starters to lists of strings, so a single
 * comparison covers presence, order and, for chips, the active state. Changes to the inputs carry
 * over from one step to the next within a test, so the order of the steps matters.
 */
#include "widgets/composer/ComposerTools.h"
#include "widgets/composer/ChatStarterActions.h"
#include "widgets/composer/ComposerContextMeter.h"

#include <gtest/gtest.h>

namespace
{

// Writes an active chip with a trailing plus sign: an active proSearch becomes "proSearch+", an
// inactive one stays "proSearch".
QStringList chipIds(const QList<ComposerToolChip> &chips)
{
    QStringList ids;
    for (const ComposerToolChip &chip : chips)
        ids.append(chip.id + (chip.active ? QStringLiteral("+") : QString()));
    return ids;
}

// Sets the label and leaves the other fields at their defaults. The label is read as Latin-1, so
// plain ASCII names suit it.
McpServerConfig mcpServer(const char *label)
{
    McpServerConfig server;
    server.label = QString::fromLatin1(label);
    return server;
}

// The baseline: tool use is on, the model supports tools, web search is off and a sandbox address
// is set. Tests about MCP chips clear that address so the codeSandbox chip stays out of their
// expected lists.
ComposerToolInputs toolsOn()
{
    ComposerToolInputs in;
    in.settings.enableToolUse = true;
    in.settings.enableWebSearch = false;
    in.modelSupportsTools = true;
    in.codeSandboxUrl = QStringLiteral("https://sandbox.example/mcp");
    return in;
}

TEST(ComposerToolsTest, WebSearchChipsFollowThePreference)
{
    ComposerToolInputs in = toolsOn();
    in.settings.searxngUrl = QStringLiteral("http://127.0.0.1:8888");
    EXPECT_EQ(chipIds(ComposerTools::desktopChips(in, false, false)),
              QStringList({"proSearch", "codeSandbox", "searxng"}));
    // SearXNG on: web search and the preference on; Pro Search steps aside.
    in.settings.enableWebSearch = true;
    // Two flags together pick the search tool. With web search on, a true preference gives
    // "searxng+" and a false one gives "proSearch+"; with web search off, neither is active.
    in.settings.preferSearxng = true;
    EXPECT_EQ(chipIds(ComposerTools::desktopChips(in, false, false)), QStringList({"codeSandbox", "searxng+"}));
    // Pro Search on: the preference off; SearXNG disappears.
    in.settings.preferSearxng = false;
    EXPECT_EQ(chipIds(ComposerTools::desktopChips(in, false, false)), QStringList({"proSearch+", "codeSandbox"}));
    // MCP tools only hides SearXNG and the sandbox.
    in.settings.enableWebSearch = false;
    // Both the SearXNG and the sandbox address are still set here, so the two chips vanish because
    // of this flag and not for want of an address.
    in.settings.useMcpToolsOnly = true;
    EXPECT_EQ(chipIds(ComposerTools::desktopChips(in, false, false)), QStringList({"proSearch"}));
    // A model without tool calls hides the three web and code tools but not Think.
    in.modelSupportsTools = false;
    in.canShowThinking = true;
    EXPECT_EQ(chipIds(ComposerTools::desktopChips(in, false, false)), QStringList({"think"}));
}

TEST(ComposerToolsTest, McpChipsSkipProSearchDuplicatesAndFoldWhenNarrow)
{
    ComposerToolInputs in = toolsOn();
    in.codeSandboxUrl.clear();
    in.settings.enableWebSearch = true;
    // The names matter. While Pro Search is on, web_search and read_url are dropped as its
    // duplicates, and fetch stays.
    in.settings.integratedMcps = QList<IntegratedMcpConfig>{{.name = QStringLiteral("web_search")},
                                                            {.name = QStringLiteral("read_url")},
                                                            {.name = QStringLiteral("fetch")}};
    // The server called fetch shares its name with an integrated tool and is listed once, as
    // integrated:fetch. No active labels are set, which counts every server as active, hence the
    // plus signs on files and git.
    in.settings.mcpServers = QList<McpServerConfig>{mcpServer("fetch"), mcpServer("files"), mcpServer("git")};
    EXPECT_EQ(chipIds(ComposerTools::desktopChips(in, false, false)),
              QStringList({"proSearch+", "integrated:fetch+", "server:files+", "server:git+"}));
    // The second argument asks for the narrow layout. The three MCP chips, fetch, files and git,
    // fold into one mcpSheet chip whose label carries their count.
    const QList<ComposerToolChip> narrow = ComposerTools::desktopChips(in, true, false);
    ASSERT_EQ(narrow.size(), 2);
    EXPECT_EQ(narrow[1].id, QStringLiteral("mcpSheet"));
    EXPECT_EQ(narrow[1].label, QStringLiteral("MCP 3"));
    EXPECT_TRUE(narrow[0].iconOnly);
    EXPECT_EQ(narrow[0].label, QStringLiteral("Search"));
    // While a reply is generated the chips stay but take no taps.
    for (const ComposerToolChip &chip : ComposerTools::desktopChips(in, false, true))
        EXPECT_FALSE(chip.enabled) << chip.id.toStdString();

    // Without Pro Search on, the duplicates count again.
    in.settings.enableWebSearch = false;
    // Three integrated tools and three servers make six, less the server fetch that repeats an
    // integrated name, which leaves five.
    EXPECT_EQ(ComposerTools::mcpSheetRows(in).size(), 5);
}

TEST(ComposerToolsTest, OtherMcpsAndTheFullBar)
{
    ComposerToolInputs in = toolsOn();
    in.codeSandboxUrl.clear();
    in.settings.mcpServers = QList<McpServerConfig>{mcpServer("a"), mcpServer("b")};
    // A list that is set names the active servers, so b is active and a is shown without the plus
    // sign.
    in.settings.activeMcpServerLabels = QStringList{QStringLiteral("b")};
    EXPECT_TRUE(ComposerTools::hasOtherMcps(in));
    EXPECT_TRUE(ComposerTools::otherMcpsActive(in));
    EXPECT_EQ(chipIds(ComposerTools::fullMcpBar(in, false)), QStringList({"proSearch", "server:a", "server:b+"}));
    // An empty list differs from an unset one: here no server is active, while unset means all of
    // them are.
    in.settings.activeMcpServerLabels = QStringList();
    EXPECT_FALSE(ComposerTools::otherMcpsActive(in));
    in.settings.enableToolUse = false;
    EXPECT_FALSE(ComposerTools::hasOtherMcps(in));
    EXPECT_FALSE(ComposerTools::hasMcpTools(in));
    in.canShowThinking = true;
    // Thinking alone is enough to count as a tool, even with tool use off and the servers hidden.
    EXPECT_TRUE(ComposerTools::hasMcpTools(in));
    EXPECT_EQ(chipIds(ComposerTools::collapsedIcons(in)), QStringList({"think"}));
}

// An unset list stands for all servers. Switching a off has to spell out the rest, which leaves
// just b; switching a on again completes the set, and the result goes back to null instead of
// listing a and b.
TEST(ComposerToolsTest, ServerToggleKeepsNullForAll)
{
    AppSettings s;
    s.mcpServers = QList<McpServerConfig>{mcpServer("a"), mcpServer("b")};
    const std::optional<QStringList> off = ComposerTools::toggledServerLabels(s, QStringLiteral("a"));
    EXPECT_EQ(off, QStringList({QStringLiteral("b")}));
    s.activeMcpServerLabels = off;
    EXPECT_EQ(ComposerTools::toggledServerLabels(s, QStringLiteral("a")), std::nullopt);
}

TEST(ComposerContextMeterTest, MaximumFractionBandsAndTexts)
{
    AppSettings s;
    s.contextWindow = 32768;
    // The model's own limit of 4096 wins over the larger setting of 32768. A limit of zero or none
    // at all falls back to the setting.
    EXPECT_EQ(ComposerContextMeter::maxContextLength(s, 4096), 4096);
    EXPECT_EQ(ComposerContextMeter::maxContextLength(s, 0), 32768);
    EXPECT_EQ(ComposerContextMeter::maxContextLength(s, std::nullopt), 32768);
    // This provider kind brings its own ceiling: 8192 holds although both the model's 65536 and
    // the setting's 32768 are higher.
    s.activeProviderKind = QStringLiteral("onDeviceMlx");
    EXPECT_EQ(ComposerContextMeter::maxContextLength(s, 65536), 8192);

    // A maximum of zero gives a fraction of 0 and not a division by zero.
    EXPECT_EQ(ComposerContextMeter::fraction(10, 0), 0.0);
    // The Error band and the compact button start at different points: 0.89 is already Error but
    // has no button, and 0.9 has both. Past the limit the two texts part ways: 1.34 reads "134%"
    // as percent text, while the tooltip stops at 100%.
    const struct {
        double fraction;
        ComposerContextMeter::Band band;
        QString percent;
        QString tooltip;
        bool compact;
    } cases[] = {
        {0.6, ComposerContextMeter::Muted, "60%", "Context 60%", false},
        {0.8, ComposerContextMeter::Primary, "80%", "Context 80%", false},
        {0.89, ComposerContextMeter::Error, "89%", "Context 89%", false},
        {0.9, ComposerContextMeter::Error, "90%", "Context 90%", true},
        {1.34, ComposerContextMeter::Error, "134%", "Context 100%", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ComposerContextMeter::band(c.fraction), c.band) << c.fraction;
        EXPECT_EQ(ComposerContextMeter::percentText(c.fraction), c.percent);
        EXPECT_EQ(ComposerContextMeter::ringTooltip(c.fraction), c.tooltip);
        EXPECT_EQ(ComposerContextMeter::shouldShowCompactButton(c.fraction), c.compact);
    }
    EXPECT_EQ(ComposerContextMeter::groupedNumber(12345), QStringLiteral("12,345"));
    EXPECT_EQ(ComposerContextMeter::groupedNumber(1234567), QStringLiteral("1,234,567"));
    EXPECT_EQ(ComposerContextMeter::groupedNumber(999), QStringLiteral("999"));
}

} // namespace

namespace
{

// Keeps the order of the actions. An entry without a type would show up as an empty string and
// break the comparison.
QStringList starterTypes(const QVariantList &actions)
{
    QStringList types;
    for (const QVariant &action : actions)
        types.append(action.toMap().value(QStringLiteral("type")).toString());
    return types;
}

TEST(ChatStarterActionsTest, StripsAndRowHoldTheirStarters)
{
    // The flag adds the images starter in second place and leaves the order of the others
    // unchanged.
    EXPECT_EQ(starterTypes(ChatStarterActions::phone(false)),
              QStringList({"chatFiles", "translate", "transcribe", "audioChat", "generatePersona"}));
    EXPECT_EQ(starterTypes(ChatStarterActions::phone(true)),
              QStringList({"chatFiles", "images", "translate", "transcribe", "audioChat", "generatePersona"}));
    // The desktop row never offers Images or Audio Chat.
    EXPECT_EQ(starterTypes(ChatStarterActions::desktop()),
              QStringList({"chatFiles", "translate", "transcribe", "generatePersona"}));
    // Index 1 is translate in the desktop row checked above; moving the starters means changing
    // this index too.
    EXPECT_EQ(ChatStarterActions::desktop().at(1).toMap().value(QStringLiteral("pillLabel")).toString(),
              QStringLiteral("Translate"));
}

} // namespace
