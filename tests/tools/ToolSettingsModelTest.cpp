// The Tools Calling page's view model against a real settings owner: what each
// row shows for the settings in force, and what every control and dialog stores.
#include "support/FakeSettingsServices.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ToolLoopRules.h"
#include "services/lmstudio/ReasoningSupportService.h"
#include "support/TestUtil.h"
#include "tools/ToolService.h"
#include "tools/ToolSettingsLinks.h"
#include "tools/screens/McpImportModel.h"
#include "tools/screens/ToolSettingsModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace
{

// Expected texts come from the same localization table the model uses, so the tests check which
// key was chosen and not its wording.
QString toolsText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// Tests act through the model and read the outcome back from the provider, so they see what was
// really stored. GoogleTest builds a new fixture for each test, so settings and lists start
// afresh.
class ToolSettingsModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language is set on a shared instance and has to be fixed before any expected text is
        // looked up; the case tables are built later, in the test bodies.
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        provider.setAdvancedSettings(true);
        model.setSettingsProvider(&provider);
        // The lambda reads hostedServes when it is called, so a test can switch hosted search on
        // and off without installing it again.
        model.setHostedSearchServesForTests([this] { return hostedServes; });
    }
    // The opener is static state that outlives the fixture. One that captured a test's local
    // variables by reference would dangle if it stayed installed.
    void TearDown() override { ToolSettingsLinks::setOpenerForTests({}); }

    // A list that was never stored reads as an empty one. The result is a copy, so a list saved as
    // "before" does not change with later edits.
    QList<McpServerConfig> servers() const { return provider.settings().mcpServers.value_or(QList<McpServerConfig>{}); }
    QList<IntegratedMcpConfig> integrated() const
    {
        return provider.settings().integratedMcps.value_or(QList<IntegratedMcpConfig>{});
    }
    // An index past the end gives an empty map, so a missing row fails the comparison instead of
    // crashing the test.
    QVariantMap serverRow(int i) const { return model.mcpServers().value(i).toMap(); }

    FakeSettingsServices fake;
    // Initialized from fake, so fake must be declared above it. The model comes after the provider
    // because it keeps a pointer to it and must go first.
    SettingsProvider provider{fake.make()};
    ToolSettingsModel model;
    bool hostedServes = false;
};

} // namespace

// A source is either hosted search or a SearXNG address that is not blank. Whether one exists is
// decided before the stored switch matters: with no source the row reads searxngNotConfigured for
// both switch positions. With a source, off reads webSearchDisabledAll, and on names hosted search
// first, adding SearXNG when an address is there as well.
TEST_F(ToolSettingsModelTest, WebSearchRowNamesWhatReallyServesTheSearches)
{
    // Without a source (no SearXNG address, no hosted search) the switch shows
    // off, cannot be moved, and the row says what is missing.
    struct Case {
        bool webSearch;
        bool hosted;
        // nullptr clears the setting, whereas "  " is stored as it is and must still count as no
        // address.
        const char *searxngUrl; // nullptr: none
        QString subtitle;
        // May differ from the stored switch: with webSearch true and no source the row shows off,
        // though the setting stays on.
        bool shownOn;
        bool movable;
    };
    const Case cases[] = {
        {false, true, "http://127.0.0.1:8888", toolsText("webSearchDisabledAll"), false, true},
        {false, false, nullptr, toolsText("searxngNotConfigured"), false, false},
        {false, false, "http://127.0.0.1:8888", toolsText("webSearchDisabledAll"), false, true},
        {true, true, nullptr, toolsText("premiumSearchActive"), true, true},
        {true, true, "http://127.0.0.1:8888", toolsText("premiumSearchActive") + toolsText("premiumSearchPlusSearxng"),
         true, true},
        {true, true, "   ", toolsText("premiumSearchActive"), true, true},
        {true, false, "http://127.0.0.1:8888", toolsText("webSearchUsingSearxng"), true, true},
        {true, false, nullptr, toolsText("searxngNotConfigured"), false, false},
        {true, false, "  ", toolsText("searxngNotConfigured"), false, false},
    };
    for (const Case &c : cases) {
        // Set before the settings change, so that anything the model works out in response already
        // sees this row's value.
        hostedServes = c.hosted;
        // Fields left out of Changes leave their settings alone. An absent searxngUrl therefore
        // cannot mean "remove it", which is why clearing has a flag of its own.
        AppSettings::Changes changes{.enableWebSearch = c.webSearch};
        if (c.searxngUrl)
            changes.searxngUrl = QString::fromUtf8(c.searxngUrl);
        else
            changes.clearSearxngUrl = true;
        provider.applyChanges(changes);
        const std::string when =
            std::to_string(c.webSearch) + " " + std::to_string(c.hosted) + " " + (c.searxngUrl ? c.searxngUrl : "-");
        EXPECT_EQ(model.webSearchSubtitle(), c.subtitle) << when;
        EXPECT_EQ(model.webSearch(), c.shownOn) << when;
        EXPECT_EQ(model.webSearchAvailable(), c.movable) << when;
    }
    // The real check: the local cloud stand-in runs no hosted tool tasks.
    ToolSettingsModel plain;
    // This model gets no replacement for the hosted check, so it asks the real one.
    plain.setSettingsProvider(&provider);
    // With the address cleared, hosted search is the only source that could remain, so the row's
    // text depends on that check alone.
    provider.applyChanges({.enableWebSearch = true, .clearSearxngUrl = true});
    EXPECT_EQ(plain.webSearchSubtitle(), toolsText("searxngNotConfigured"));
    EXPECT_FALSE(plain.webSearch());
    EXPECT_FALSE(ToolService::webSearchHasSource(std::nullopt));
    EXPECT_TRUE(ToolService::webSearchHasSource(QStringLiteral("http://127.0.0.1:8888")));
}

// The cap goes when the unlimited switch is on and web search is either off or served by SearXNG,
// which takes both the preference and an address. One of the two is not enough: preferred without
// an address, or an address without the preference, keeps the cap.
TEST_F(ToolSettingsModelTest, UnlimitedToolCallsSubtitleReportsTheLoopsRealLimit)
{
    struct Case {
        bool unlimited;
        bool webSearch;
        bool preferSearxng;
        bool searxngUrl;
        bool unlimitedShown;
    };
    const Case cases[] = {
        {false, false, false, false, false},
        {true, false, false, false, true},
        // The built-in web search keeps the cap at 10 whatever the switch says.
        {true, true, false, false, false},
        {true, true, true, false, false},
        {true, true, false, true, false},
        // SearXNG preferred with an address: the cap goes.
        {true, true, true, true, true},
    };
    for (const Case &c : cases) {
        AppSettings::Changes changes{
            .enableWebSearch = c.webSearch, .preferSearxng = c.preferSearxng, .unlimitedToolCalls = c.unlimited};
        if (c.searxngUrl)
            changes.searxngUrl = QStringLiteral("http://127.0.0.1:8888");
        else
            changes.clearSearxngUrl = true;
        provider.applyChanges(changes);
        // The table is held against the rule the tool loop uses as well as against the subtitle,
        // so the text cannot drift away from the limit that applies.
        EXPECT_EQ(ToolLoopRules::maxIterations(provider.settings()) > 10, c.unlimitedShown);
        EXPECT_EQ(model.unlimitedSubtitle(),
                  toolsText(c.unlimitedShown ? "unlimitedToolCallsOn" : "unlimitedToolCallsOff"))
            << c.unlimited << c.webSearch << c.preferSearxng << c.searxngUrl;
        // The switch shows the stored choice even where the cap holds. With unlimited and plain
        // web search on, it is on while the subtitle reads unlimitedToolCallsOff.
        EXPECT_EQ(model.unlimitedToolCalls(), c.unlimited);
    }
}

// SearXNG is active when three things meet: an address that is not blank, the preference, and web
// search itself. A missing address has its own subtitle; the other two share searxngConfiguredOff.
TEST_F(ToolSettingsModelTest, SearxngRowStatesAndItsSwitch)
{
    struct Case {
        const char *url;
        bool prefer;
        bool webSearch;
        const char *subtitleKey;
        bool active;
    };
    const Case cases[] = {
        {nullptr, true, true, "searxngNotConfigured", false},
        {"   ", true, true, "searxngNotConfigured", false},
        {"http://127.0.0.1:8888", false, true, "searxngConfiguredOff", false},
        {"http://127.0.0.1:8888", true, false, "searxngConfiguredOff", false},
        {"http://127.0.0.1:8888", true, true, "webSearchUsingSearxng", true},
    };
    for (const Case &c : cases) {
        AppSettings::Changes changes{.enableWebSearch = c.webSearch, .preferSearxng = c.prefer};
        // Tests the pointer, not the text, so the blank address "   " is stored and reaches the
        // model.
        if (c.url)
            changes.searxngUrl = QString::fromUtf8(c.url);
        else
            changes.clearSearxngUrl = true;
        provider.applyChanges(changes);
        EXPECT_EQ(model.searxngSubtitle(), toolsText(c.subtitleKey))
            << (c.url ? c.url : "-") << c.prefer << c.webSearch;
        EXPECT_EQ(model.searxngActive(), c.active);
    }

    // Not configured (blanks only): refused, nothing stored.
    provider.applyChanges({.enableWebSearch = false, .searxngUrl = QStringLiteral("  "), .preferSearxng = false});
    // Comparing the whole settings object catches a write to any field, not just to the two this
    // switch normally changes.
    const AppSettings before = provider.settings();
    EXPECT_FALSE(model.setSearxngSwitch(true));
    EXPECT_EQ(provider.settings(), before);

    // Configured: on turns web search on too; off keeps web search.
    provider.applyChanges({.searxngUrl = QStringLiteral("http://127.0.0.1:8888")});
    // The return value tells whether the switch was accepted; the same call returned false while
    // the address was blank.
    EXPECT_TRUE(model.setSearxngSwitch(true));
    // Web search was stored as off above, so it is this call that turned it on.
    EXPECT_TRUE(provider.settings().enableWebSearch);
    EXPECT_TRUE(provider.settings().preferSearxng);
    EXPECT_TRUE(model.setSearxngSwitch(false));
    EXPECT_TRUE(provider.settings().enableWebSearch);
    EXPECT_FALSE(provider.settings().preferSearxng);
}

// The count shown is limited to 2 through 10: a stored -3 shows as 2 and 1000 as 10. Only the
// display is limited, and the stored number stays until the dialog is saved.
TEST_F(ToolSettingsModelTest, SearchConfigurationStoresOnlyOnSaveAndClampsTheCount)
{
    const std::pair<qint64, int> shown[] = {{-3, 2}, {0, 2}, {1, 2}, {2, 2}, {5, 5}, {10, 10}, {11, 10}, {1000, 10}};
    for (const auto &[stored, expected] : shown) {
        provider.applyChanges({.searchResultsCount = stored});
        EXPECT_EQ(model.searchResultsCount(), expected) << stored;
        // Shown clamped, never rewritten by being shown.
        EXPECT_EQ(provider.settings().searchResultsCount, stored);
    }
    // Every whole number of the slider is stored as chosen.
    for (int count = 2; count <= 10; ++count) {
        // The address is trimmed on the way in, so the blanks around it never reach the setting.
        model.saveSearchConfig(QStringLiteral("  http://127.0.0.1:8888  "), count);
        EXPECT_EQ(provider.settings().searchResultsCount, count);
        EXPECT_EQ(provider.settings().searxngUrl, QStringLiteral("http://127.0.0.1:8888"));
    }
    // Saving a blank address removes it instead of storing an empty string, and the count from the
    // same save is still kept.
    model.saveSearchConfig(QStringLiteral("   "), 7);
    EXPECT_FALSE(provider.settings().searxngUrl);
    EXPECT_EQ(provider.settings().searchResultsCount, 7);

    provider.applyChanges({.searxngUrl = QStringLiteral("http://127.0.0.1:8888"), .searchResultsCount = 4});
    // The reset touches the address alone; the count of 4 has to survive it.
    model.resetSearxngUrl();
    EXPECT_FALSE(provider.settings().searxngUrl);
    EXPECT_EQ(provider.settings().searchResultsCount, 4);
}

// The dependency runs one way. Turning on web search or the sandbox also turns on tool calling,
// which they need, while turning either off leaves tool calling on because other tools may still
// use it.
TEST_F(ToolSettingsModelTest, WebSearchAndSandboxSwitchesTurnToolCallingOn)
{
    provider.applyChanges({.enableToolUse = false, .enableWebSearch = false, .enableCodeSandbox = false});
    model.setWebSearch(true);
    EXPECT_TRUE(provider.settings().enableToolUse);
    EXPECT_TRUE(provider.settings().enableWebSearch);
    model.setWebSearch(false);
    EXPECT_TRUE(provider.settings().enableToolUse);
    EXPECT_FALSE(provider.settings().enableWebSearch);

    // Tool calling was left on by the first half. It is turned off again so that the next check
    // can be credited to the sandbox switch.
    provider.applyChanges({.enableToolUse = false});
    model.setCodeSandbox(true);
    EXPECT_TRUE(provider.settings().enableToolUse);
    EXPECT_TRUE(provider.settings().enableCodeSandbox);
    model.setCodeSandbox(false);
    EXPECT_TRUE(provider.settings().enableToolUse);

    // The sandbox row shows once the app has a sandbox to call.
    provider.applyChanges({.codeSandboxUrl = QString()});
    EXPECT_FALSE(model.codeSandboxShown());
    provider.applyChanges({.codeSandboxUrl = QStringLiteral("http://127.0.0.1:8194")});
    // The sandbox switch is off at this point, so the row's visibility follows from the address
    // and not from the switch.
    EXPECT_TRUE(model.codeSandboxShown());

    model.setStructuredOutput(true);
    EXPECT_TRUE(provider.settings().useStructuredOutput);
    model.setUnlimitedToolCalls(true);
    EXPECT_TRUE(provider.settings().unlimitedToolCalls);
}

// Two things are shown separately. The options depend on what is known of the selected model: all
// five when nothing is known, off and on for an on/off model, none when reasoning is unsupported.
// The stored value then picks the option and the subtitle, and may be one that the options do not
// contain.
TEST_F(ToolSettingsModelTest, ReasoningChoicesFollowWhatIsKnownOfTheModel)
{
    auto &reasoning = ReasoningSupportService::instance();
    // The service is a shared instance. This store finds nothing and saves nothing, and it is
    // installed before the marks so that any saving they cause ends here.
    reasoning.setStore(
        {[](const QString &) { return std::optional<QStringList>(); }, [](const QString &, const QStringList &) {}});
    // Waited for, because the rows below depend on both marks being in place.
    TestUtil::await(reasoning.markUnsupported(QStringLiteral("no-reasoning-model")));
    TestUtil::await(reasoning.markOnOffOnly(QStringLiteral("on-off-model")));

    struct Case {
        const char *model; // nullptr: none selected
        const char *stored;
        QStringList options;
        // Compared by value and not by index, since the same index means different options for
        // different models: 1 is "low" in the full list but "on" in the short one.
        const char *shown; // the option the drop-down shows; "" without a drop-down
        QString subtitle;
    };
    const QStringList all{"off", "low", "medium", "high", "on"};
    // Stored values without an option of their own are mapped: "true" shows as low, "false" as off
    // and "weird" as on, all with the subtitle "Unknown". For the on/off model, "high" shows as on
    // while the subtitle still describes the stored "high".
    const Case cases[] = {
        {nullptr, "medium", all, "medium", toolsText("reasoningDescMedium")},
        {"unknown-model", "high", all, "high", toolsText("reasoningDescHigh")},
        {"unknown-model", "true", all, "low", QStringLiteral("Unknown")},
        {"unknown-model", "false", all, "off", QStringLiteral("Unknown")},
        {"unknown-model", "weird", all, "on", QStringLiteral("Unknown")},
        {"on-off-model", "high", {"off", "on"}, "on", toolsText("reasoningDescHigh")},
        {"on-off-model", "off", {"off", "on"}, "off", toolsText("reasoningDescOff")},
        {"no-reasoning-model", "high", {}, "", toolsText("reasoningNotExposedChatHint")},
    };
    for (const Case &c : cases) {
        AppSettings::Changes changes{.reasoning = QString::fromLatin1(c.stored)};
        if (c.model)
            changes.selectedModel = QString::fromLatin1(c.model);
        else
            changes.clearSelectedModel = true;
        provider.applyChanges(changes);
        QStringList values;
        for (const QVariant &option : model.reasoningOptions())
            values.append(option.toMap().value(QStringLiteral("value")).toString());
        EXPECT_EQ(values, c.options) << (c.model ? c.model : "-") << " " << c.stored;
        // A negative index means there is no drop-down. It becomes an empty string, which matches
        // the "" in the table.
        const QString shown = model.reasoningIndex() >= 0 ? values.value(model.reasoningIndex()) : QString();
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << (c.model ? c.model : "-") << " " << c.stored;
        EXPECT_EQ(model.reasoningSubtitle(), c.subtitle) << (c.model ? c.model : "-") << " " << c.stored;
        // Showing a value never rewrites the stored one.
        EXPECT_EQ(provider.settings().reasoning, QString::fromLatin1(c.stored));
    }
    EXPECT_EQ(ToolSettingsModel::reasoningLabel(QStringLiteral("medium")), toolsText("reasoningMedium"));
    // A value without a label is returned as it is, so an unfamiliar setting stays visible.
    EXPECT_EQ(ToolSettingsModel::reasoningLabel(QStringLiteral("weird")), QStringLiteral("weird"));
    model.chooseReasoning(QStringLiteral("on"));
    EXPECT_EQ(provider.settings().reasoning, QStringLiteral("on"));
    // An empty choice is ignored and "on" stays stored.
    model.chooseReasoning(QString());
    EXPECT_EQ(provider.settings().reasoning, QStringLiteral("on"));
    // The service outlives this test, so it is left with stubs that capture nothing.
    reasoning.setStore(
        {[](const QString &) { return std::optional<QStringList>(); }, [](const QString &, const QStringList &) {}});
}

// Adding and editing share saveServer: index -1 appends and any other index replaces that row. The
// returned map carries ok and a translated message, while the stored list is the proof of what
// happened.
TEST_F(ToolSettingsModelTest, ServerDialogStoresAddsEditsAndRefuses)
{
    QVariantMap result = model.saveServer(-1, QStringLiteral(" Docs "), QStringLiteral("https://docs.example.test/mcp"),
                                          QStringLiteral("hf_abc"), QStringLiteral("X-Team: research\nbroken line"));
    EXPECT_TRUE(result.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(), toolsText("mcpServerAdded"));
    ASSERT_EQ(servers().size(), 1);
    EXPECT_EQ(servers()[0].label, QStringLiteral("Docs"));
    EXPECT_EQ(servers()[0].authorization, QStringLiteral("Bearer hf_abc"));
    ASSERT_TRUE(servers()[0].headers);
    // "broken line" has no colon and is dropped, but it does not make the save fail.
    EXPECT_EQ(servers()[0].headers->value(QStringLiteral("X-Team")), QStringLiteral("research"));
    // The marker after the address tells that an authorization is stored without showing the key.
    EXPECT_EQ(serverRow(0).value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("https://docs.example.test/mcp · auth"));

    model.saveServer(-1, QStringLiteral("Second"), QStringLiteral("http://127.0.0.1:9/mcp"), QString(), QString());
    model.saveServer(-1, QStringLiteral("Third"), QStringLiteral("https://third.example.test/mcp"), QString(),
                     QString());

    // The form shows the stored values as they are, "Bearer " included.
    const QVariantMap form = model.serverForm(0);
    EXPECT_EQ(form.value(QStringLiteral("key")).toString(), QStringLiteral("Bearer hf_abc"));
    // The header text is rebuilt from the stored map, so the dropped line does not come back.
    EXPECT_EQ(form.value(QStringLiteral("headers")).toString(), QStringLiteral("X-Team: research"));

    // Editing keeps the position; an emptied key removes the authorization.
    result = model.saveServer(0, QStringLiteral("Docs 2"), QStringLiteral("https://docs.example.test/mcp"), QString(),
                              form.value(QStringLiteral("headers")).toString());
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(), toolsText("mcpServerUpdated"));
    // Still three entries, so the edit replaced the row and did not append a new one.
    ASSERT_EQ(servers().size(), 3);
    EXPECT_EQ(servers()[0].label, QStringLiteral("Docs 2"));
    EXPECT_FALSE(servers()[0].authorization);
    EXPECT_EQ(servers()[1].label, QStringLiteral("Second"));

    // Refused forms store nothing.
    const QList<McpServerConfig> before = servers();
    struct Refusal {
        const char *label;
        const char *url;
        const char *key;
    };
    for (const Refusal &r :
         {Refusal{"  ", "https://x.test/mcp", "labelAndUrlRequired"}, Refusal{"x", "   ", "labelAndUrlRequired"},
          Refusal{"x", "x.test/mcp", "urlMustStartWithHttp"}}) {
        // Aimed at the existing row 1 with a key filled in, so a partial write before the refusal
        // would show up in the comparison with "before".
        result =
            model.saveServer(1, QString::fromUtf8(r.label), QString::fromUtf8(r.url), QStringLiteral("k"), QString());
        EXPECT_FALSE(result.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(result.value(QStringLiteral("message")).toString(), toolsText(r.key));
        EXPECT_EQ(servers(), before);
    }

    model.removeServer(1);
    ASSERT_EQ(servers().size(), 2);
    EXPECT_EQ(servers()[1].label, QStringLiteral("Third"));
    // An index past the end is ignored.
    model.removeServer(7);
    EXPECT_EQ(servers().size(), 2);
}

// The warning informs and does not block. The dialog can ask for it with the raw field texts
// before saving, and both the save result and the stored row report it again.
TEST_F(ToolSettingsModelTest, PlainHttpServerWithCredentialsIsStoredAndWarnedAbout)
{
    EXPECT_TRUE(model.plainHttpWarning(QStringLiteral("http://192.168.1.30:8080/mcp"), QStringLiteral("k"), QString()));
    EXPECT_TRUE(model.plainHttpWarning(QStringLiteral("http://mcp.lan/mcp"), QString(), QStringLiteral("X-Key: v")));
    // The header text counts only after parsing. "no colon" yields no header, so nothing secret
    // would be sent and no warning is due.
    EXPECT_FALSE(model.plainHttpWarning(QStringLiteral("http://mcp.lan/mcp"), QString(), QStringLiteral("no colon")));
    EXPECT_FALSE(model.plainHttpWarning(QStringLiteral("http://127.0.0.1:8080/mcp"), QStringLiteral("k"), QString()));
    EXPECT_FALSE(model.plainHttpWarning(QStringLiteral("https://mcp.lan/mcp"), QStringLiteral("k"), QString()));

    const QVariantMap result = model.saveServer(
        -1, QStringLiteral("lan"), QStringLiteral("http://192.168.1.30:8080/mcp"), QStringLiteral("k"), QString());
    EXPECT_TRUE(result.value(QStringLiteral("ok")).toBool());
    // ok and warning are both true: the server is stored despite the warning.
    EXPECT_TRUE(result.value(QStringLiteral("warning")).toBool());
    ASSERT_EQ(servers().size(), 1);
    EXPECT_TRUE(serverRow(0).value(QStringLiteral("warning")).toBool());
    model.saveServer(-1, QStringLiteral("loop"), QStringLiteral("http://127.0.0.1:8080/mcp"), QStringLiteral("k"),
                     QString());
    // The same scheme and key as the row before, but the address is loopback, so nothing leaves
    // the machine.
    EXPECT_FALSE(serverRow(1).value(QStringLiteral("warning")).toBool());
    EXPECT_FALSE(model.plainHttpWarningText().isEmpty());
}

// Integrated entries are addressed by name, not by index. saveIntegratedName takes the typed text
// and the entry's current name, where an empty current name means adding. What a row shows depends
// on both the stored enabled flag and whether an API token is set.
TEST_F(ToolSettingsModelTest, IntegratedNamesAreAddedRenamedAndGuarded)
{
    // The token is already missing here, but with no integrated entry there is nothing to warn
    // about.
    EXPECT_FALSE(model.integratedAuthWarning());
    QVariantMap result = model.saveIntegratedName(QStringLiteral("\"mcp/playwright\""), QString());
    EXPECT_TRUE(result.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(), QStringLiteral("Added playwright"));
    ASSERT_EQ(integrated().size(), 1);
    EXPECT_TRUE(integrated()[0].enabled);
    // Without a token: the warning card, "Requires API token", the switch off and inert.
    EXPECT_TRUE(model.integratedAuthWarning());
    QVariantMap row = model.integratedMcps().value(0).toMap();
    EXPECT_EQ(row.value(QStringLiteral("subtitle")).toString(), toolsText("requiresApiToken"));
    // The stored flag is true, as checked above; only the display is off while the token is
    // missing.
    EXPECT_FALSE(row.value(QStringLiteral("checked")).toBool());
    model.toggleIntegrated(QStringLiteral("playwright"));
    // The toggle did nothing. Had it been applied, the user would later enter a token and find the
    // entry turned off.
    EXPECT_TRUE(integrated()[0].enabled);

    provider.applyChanges({.apiToken = QStringLiteral("lms-token")});
    EXPECT_FALSE(model.integratedAuthWarning());
    // Fetched again because a row is a snapshot; the earlier copy would still carry the state
    // without a token.
    row = model.integratedMcps().value(0).toMap();
    EXPECT_EQ(row.value(QStringLiteral("subtitle")).toString(), toolsText("enabled"));
    EXPECT_TRUE(row.value(QStringLiteral("checked")).toBool());
    model.toggleIntegrated(QStringLiteral("playwright"));
    EXPECT_FALSE(integrated()[0].enabled);
    EXPECT_EQ(model.integratedMcps().value(0).toMap().value(QStringLiteral("subtitle")).toString(),
              toolsText("disabled"));

    model.saveIntegratedName(QStringLiteral("fetch"), QString());
    // Taken after playwright was disabled, so the comparisons below also guard that flag.
    const QList<IntegratedMcpConfig> before = integrated();
    for (const auto &[typed, key] :
         {std::pair{"mcp/", "nameIsRequired"}, std::pair{"web_search", "mcpNameInvalidChars"},
          std::pair{"fetch", "mcpNameAlreadyExists"}}) {
        // Each attempt renames playwright, so "fetch" clashes with the other entry and not with
        // the one being edited.
        result = model.saveIntegratedName(QString::fromLatin1(typed), QStringLiteral("playwright"));
        EXPECT_FALSE(result.value(QStringLiteral("ok")).toBool()) << typed;
        EXPECT_EQ(result.value(QStringLiteral("message")).toString(), toolsText(key)) << typed;
        EXPECT_EQ(integrated(), before);
    }
    // Renaming to its own name stores nothing and still reports it.
    const int saves = provider.savesIssued();
    // The blanks are trimmed before the comparison with the current name, so this counts as
    // unchanged. The save counter is needed to show it: an equal list alone could also mean that
    // the same data was written again.
    result = model.saveIntegratedName(QStringLiteral(" playwright "), QStringLiteral("playwright"));
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(), QStringLiteral("Updated playwright"));
    EXPECT_EQ(integrated(), before);
    EXPECT_EQ(provider.savesIssued(), saves);
    result = model.saveIntegratedName(QStringLiteral("Playwright-2"), QStringLiteral("playwright"));
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(), QStringLiteral("Updated Playwright-2"));
    EXPECT_EQ(integrated()[0].name, QStringLiteral("Playwright-2"));
    // Disabled before the rename and still disabled after it, so the entry was renamed in place
    // and not created anew.
    EXPECT_FALSE(integrated()[0].enabled);

    model.removeIntegrated(QStringLiteral("Playwright-2"));
    ASSERT_EQ(integrated().size(), 1);
    EXPECT_EQ(integrated()[0].name, QStringLiteral("fetch"));
}

// Examples are built from a configurable base address plus a fixed path. Expected values are put
// together from the same base, so the test holds for another one.
TEST_F(ToolSettingsModelTest, ExamplesComeFromTheBuildSettingAndAreAddedOnce)
{
    const QVariantList examples = model.examples();
    ASSERT_EQ(examples.size(), 3);
    const QString base = ToolSettingsLinks::mcpExamplesBaseUrl();
    EXPECT_TRUE(base.startsWith(QLatin1String("https://")));
    EXPECT_EQ(examples[0].toMap().value(QStringLiteral("url")).toString(), base + QStringLiteral("/openai/tiktoken"));
    EXPECT_EQ(examples[2].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("transformers"));
    EXPECT_EQ(model.examplesHost(), QUrl(base).host());

    EXPECT_EQ(model.addExample(1), QStringLiteral("Added langchain"));
    // The second attempt answers with a different message and adds nothing, as the size check
    // below confirms.
    EXPECT_EQ(model.addExample(1), toolsText("serverAlreadyAdded"));
    ASSERT_EQ(servers().size(), 1);
    EXPECT_EQ(servers()[0].url, base + QStringLiteral("/langchain-ai/langchain"));
    // Examples carry no credentials, so both optional fields have to stay absent.
    EXPECT_FALSE(servers()[0].authorization);
    EXPECT_FALSE(servers()[0].headers);
}

// The opener is replaced to record addresses, so no browser starts and the order of the calls can
// be checked. The model passes the opener's result on to its caller.
TEST_F(ToolSettingsModelTest, LinksGoThroughTheReplaceableOpener)
{
    QList<QUrl> opened;
    // Captures the local list by reference, which is valid only within this test; TearDown removes
    // the opener afterwards.
    ToolSettingsLinks::setOpenerForTests([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    EXPECT_TRUE(model.openExamplesHome());
    EXPECT_TRUE(model.openSearxngDirectory());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], QUrl(ToolSettingsLinks::mcpExamplesBaseUrl()));
    EXPECT_EQ(opened[1], QUrl(ToolSettingsLinks::searxngDirectoryUrl()));
    EXPECT_EQ(model.searxngDirectoryHost(), QUrl(ToolSettingsLinks::searxngDirectoryUrl()).host());
    // An opener that reports failure must make the model's call return false, so the page can tell
    // that the link did not open.
    ToolSettingsLinks::setOpenerForTests([](const QUrl &) { return false; });
    EXPECT_FALSE(model.openSearxngDirectory());
}
