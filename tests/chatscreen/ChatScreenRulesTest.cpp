/*
 * Checks the decision rules behind the chat screen by calling plain functions with fixed inputs
 * and comparing what they return, so no view is created. The sections run from list scrolling and
 * in-chat search through the header, the status line and the error banners to the starter prompt
 * cards. Most tests walk a table of named cases, and the name is printed on a mismatch so the
 * failing row can be found. Small helpers build messages, conversations, settings and connection
 * issues with only the fields a rule reads. The one state shared between tests is the language of
 * the AppLocalizations instance, which the fixture sets before each test.
 */
#include "l10n/AppLocalizations.h"
#include "screens/chat/ChatBanner.h"
#include "screens/chat/ChatHeaderFacts.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/chat/ChatSearch.h"
#include "screens/chat/ChatStreamingStatus.h"
#include "screens/chat/PromptCardDeck.h"
#include "services/personas/BuiltinPersonaService.h"
#include "utils/ChatListAutoScroll.h"
#include "utils/ComfyUiPromptError.h"
#include "utils/ImageGenUnreachableError.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QSet>

#include <cmath>
#include <limits>
#include <random>

namespace
{

class ChatScreenRules : public ::testing::Test
{
protected:
    // The expected texts are English, and the language lives in a shared instance that outlasts a
    // test. The header test further down switches to German and then Russian without switching
    // back, so any test running after it in the same process depends on this reset.
    void SetUp() override { AppLocalizations::instance().setLanguage(QStringLiteral("en")); }
};

// ---- Auto-scroll ----

TEST_F(ChatScreenRules, PinnedWithinHalfAPixelOfTheNewestMessage)
{
    // NaN stands for an offset that is not known. It has to count as not pinned, and any plain
    // comparison with NaN is false, so a rule written as "not further than 0.5" gets this right
    // while "further than 0.5 means unpinned" would not.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double offset;
        bool pinned;
    };
    for (const Case &c : {Case{0, true}, Case{0.5, true}, Case{-0.5, true}, Case{0.6, false}, Case{-0.6, false},
                          Case{120, false}, Case{nan, false}})
        EXPECT_EQ(ChatListAutoScroll::isPinnedToLatest(c.offset), c.pinned) << c.offset;

    // Three conditions must hold together for a repin: the first flag set, the second clear, and
    // an offset outside the half-pixel band. Each of the other calls breaks exactly one of them;
    // 0.4 is already close enough to count as pinned, so there is nothing to correct.
    EXPECT_TRUE(ChatListAutoScroll::shouldRepinToLatest(true, false, 10));
    EXPECT_FALSE(ChatListAutoScroll::shouldRepinToLatest(true, false, 0.4));
    EXPECT_FALSE(ChatListAutoScroll::shouldRepinToLatest(true, true, 10)); // the user scrolled away
    EXPECT_FALSE(ChatListAutoScroll::shouldRepinToLatest(false, false, 10));
}

TEST_F(ChatScreenRules, AGrowingReplyKeepsTheReadTextStillWhenTheListDoesNotFollow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        bool following, userMoving;
        double drift;
        // The expected correction is either the whole drift with its sign or nothing. 120 gives
        // 120 and -40 gives -40, while following, a user move, an unknown drift or one of at most
        // half a pixel gives 0.
        double shift;
    };
    const Case cases[] = {
        {"the reply pushed the text down", false, false, 120, 120},
        {"the text moved up (a message shrank)", false, false, -40, -40},
        {"rows made below the view, laid out", false, false, -75, -75},
        {"the list follows the newest message", true, false, 120, 0},
        {"the user is moving the list", false, true, 120, 0},
        {"moved by half a pixel", false, false, 0.5, 0},
        {"moved by 0.6", false, false, 0.6, 0.6},
        {"drift unknown", false, false, nan, 0},
    };
    // The tolerance absorbs floating-point error only. A NaN result would fail here too, because
    // its distance from the expected value is never within the tolerance, so the unknown-drift row
    // really proves that 0 comes back.
    for (const Case &c : cases)
        EXPECT_NEAR(ChatListAutoScroll::holdViewShift(c.following, c.userMoving, c.drift), c.shift, 1e-9) << c.name;
}

TEST_F(ChatScreenRules, OnlyTheUsersOwnMovesLeaveTheNewestMessageAndComingBackEndsThat)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One step of a user's move. Offsets count the distance from the newest message, so a growing
    // offset means moving up: 0 to 14 sets the flag, 60 to 30 keeps it, and 0.4 clears it because
    // that is within the pinned band. Moving from 20 down to 10 does not set it, and an unknown
    // offset leaves it as it was.
    struct Move {
        const char *name;
        bool away;
        double offset, previous;
        bool awayAfter;
    };
    const Move moves[] = {
        // A wheel notch from the bottom moves a few pixels: that is leaving it.
        {"a small move up from the bottom", false, 14, 0, true}, {"further up", true, 400, 300, true},
        {"back down, not there yet", true, 30, 60, true},        {"down to the newest message", true, 0.4, 30, false},
        {"down while following", false, 10, 20, false},          {"offset unknown", true, nan, 20, true},
    };
    for (const Move &m : moves)
        EXPECT_EQ(ChatListAutoScroll::awayAfterUserMove(m.away, m.offset, m.previous), m.awayAfter) << m.name;

    // The state once a user's move has ended, when a wider limit applies than during the move.
    // Within 50 px counts as having returned, but only if the last direction was towards the
    // newest message. Without the direction, a short move up that stops at 14 px would be undone
    // at once.
    struct Rest {
        const char *name;
        bool away;
        double offset;
        bool towardsLatest, awayAfter;
    };
    const Rest rests[] = {
        {"came back down within 50 px", true, 50, true, false},
        {"came back down, 51 px away", true, 51, true, true},
        {"moved up and stopped 14 px away", true, 14, false, true},
        {"at the newest message", true, 0, false, false},
        {"not away", false, 300, false, false},
    };
    for (const Rest &r : rests)
        EXPECT_EQ(ChatListAutoScroll::awayAfterUserMoveEnded(r.away, r.offset, r.towardsLatest), r.awayAfter) << r.name;
}

// ---- In-chat search ----

ChatMessage searchMessage(const QString &id, const QString &role, const QString &content)
{
    // Fields that are not named keep their defaults, and designated initializers must follow the
    // order in which the struct declares its members, which is why the content comes before the
    // role here.
    return ChatMessage{.id = id, .content = content, .role = role};
}

TEST_F(ChatScreenRules, SearchSnippetsCutFiftyUnitsAroundTheFirstMatch)
{
    // Both long texts are 200 units with a 6-unit match, placed so that each snippet is cut on one
    // side only: the first match starts at 10, too close to the start for 50 units before it, and
    // the second at 180, too close to the end for 50 units after it.
    const QString longText = QString(10, u'a') + QStringLiteral("Needle") + QString(184, u'b'); // 200 units
    const QString tail = QString(180, u'c') + QStringLiteral("needle") + QString(14, u'd');
    const QList<ChatMessage> messages{
        searchMessage(QStringLiteral("m1"), QStringLiteral("user"), longText),
        searchMessage(QStringLiteral("m2"), QStringLiteral("assistant"), QStringLiteral("nothing here")),
        searchMessage(QStringLiteral("m3"), QStringLiteral("assistant"), tail),
        searchMessage(QStringLiteral("m4"), QStringLiteral("tool"), QStringLiteral("needle needle NEEDLE")),
    };
    // The query is in capitals while the texts mix cases, so this also proves that matching
    // ignores case. The second message has no match and yields no hit, which is why the hit
    // indexes below run 0, 2, 3: they are positions in the message list, not in the result.
    const QList<ChatSearch::Hit> hits = ChatSearch::search(messages, QStringLiteral("NEEDLE"));
    ASSERT_EQ(hits.size(), 3);

    EXPECT_EQ(hits[0].index, 0);
    EXPECT_EQ(hits[0].snippet, longText.left(10 + 6 + 50) + QStringLiteral("...")); // from 0, no leading dots
    EXPECT_EQ(hits[1].index, 2);
    // The match starts at 180, so the snippet starts at 180 - 50 = 130. Its end would be 186 + 50
    // = 236, beyond the 200 units of the text, so it runs to the end.
    EXPECT_EQ(hits[1].snippet, QStringLiteral("...") + tail.mid(130)); // match in the last 50: no trailing dots
    EXPECT_EQ(hits[2].index, 3);                                       // every role takes part; one hit per message
    EXPECT_EQ(hits[2].snippet, QStringLiteral("needle needle NEEDLE"));

    // Each pair is a start and a length, not a start and an end. Unlike the search, which stops at
    // one hit per message, this returns each occurrence in the snippet: 0, 7 and 14, all 6 long.
    const QList<QPair<int, int>> ranges = ChatSearch::highlightRanges(hits[2].snippet, QStringLiteral("Needle"));
    EXPECT_EQ(ranges, (QList<QPair<int, int>>{{0, 6}, {7, 6}, {14, 6}}));
    EXPECT_TRUE(ChatSearch::search(messages, QStringLiteral("absent")).isEmpty());
}

TEST_F(ChatScreenRules, SearchTimesByAge)
{
    // The current time is passed in, so the results do not depend on the day the test runs. This
    // is a Wednesday, which makes three days back a Sunday and three days ahead a Saturday.
    const QDateTime now(QDate(2024, 3, 20), QTime(15, 0));
    struct Case {
        QDateTime time;
        const char *text;
    };
    // The same day gives a 12-hour clock time, where both 0:30 and 12:05 are written with 12.
    // Going back 25 hours from 15:00 lands on 14:00 of the day before, which is the caller's word
    // for yesterday; other days within a week give the weekday, and older ones month/day without a
    // year.
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 20), QTime(0, 30)), "12:30 AM"},
        {QDateTime(QDate(2024, 3, 20), QTime(12, 5)), "12:05 PM"},
        {QDateTime(QDate(2024, 3, 20), QTime(13, 7)), "1:07 PM"},
        {now.addSecs(-25 * 3600), "Yesterday"},
        {now.addDays(-3), "Sun"}, // 2024-03-17
        {now.addDays(-30), "2/19"},
        {now.addDays(3), "Sat"}, // the future counts as "within a week"
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChatSearch::formatTime(c.time, now, QStringLiteral("Yesterday")), QString::fromUtf8(c.text))
            << c.text;
}

// ---- Header ----

ChatConversation conversationWith(const char *settingsJson)
{
    // The settings go through the JSON parser rather than being built by hand, so a case can tell
    // a key that is null from one that is absent. A malformed literal throws and fails the test
    // that uses it.
    return ChatConversation{.id = QStringLiteral("c1"),
                            .title = QStringLiteral("T"),
                            .settings = JsonObject(nlohmann::ordered_json::parse(settingsJson))};
}

AppSettings headerSettings()
{
    // The active provider and model differ from those preferred by persona p2, while p1 states no
    // preference. A header that takes its model from the wrong source therefore shows a visibly
    // different name.
    AppSettings s;
    s.activeProviderKind = QStringLiteral("lmStudio");
    s.selectedModel = QStringLiteral("qwen/qwen3-8b");
    s.selectedSystemPromptId = QStringLiteral("p1");
    s.savedSystemPrompts = QList<SystemPrompt>{
        SystemPrompt{.id = QStringLiteral("p1"), .name = QStringLiteral("Ava")},
        SystemPrompt{.id = QStringLiteral("p2"),
                     .name = QStringLiteral("Bo"),
                     .defaultModelId = QStringLiteral("mistral/small"),
                     .defaultProviderKind = QStringLiteral("ollama")},
    };
    return s;
}

TEST_F(ChatScreenRules, HeaderPersonaAndModel)
{
    const AppSettings s = headerSettings();
    const QString any = QStringLiteral("None (use any)");
    struct Case {
        const char *name;
        // No conversation at all is different from a conversation whose settings choose no
        // persona: the first falls back to the persona selected in the app settings, the second
        // does not.
        std::optional<const char *> settingsJson; // none: no open conversation
        const char *persona;
        QString model;
    };
    // Expected names go through the same label function as the header's, so these cases check
    // which model id is chosen and not how a label is formatted.
    const QString activeModel = LMStudioModel::friendlyLabel(QStringLiteral("qwen/qwen3-8b"));
    const QString boModel = LMStudioModel::friendlyLabel(QStringLiteral("mistral/small"));
    // An empty id and a null id both mean that the chat chose no persona, whereas an id that is no
    // longer saved reads "Default". For the model, an override in the chat comes first, then the
    // persona's preferred model, then the selected one: p2 alone gives mistral/small, and p2 with
    // llama/3b gives llama/3b.
    const Case cases[] = {
        {"no conversation: the selected persona", std::nullopt, "Ava", activeModel},
        {"empty persona id", R"({"systemPromptId": ""})", "Custom / none", activeModel},
        {"null persona id", R"({"systemPromptId": null})", "Custom / none", activeModel},
        {"chat prompt without id", R"({"systemPrompt": "be brief"})", "Custom prompt", activeModel},
        {"unknown persona id", R"({"systemPromptId": "gone"})", "Default", activeModel},
        {"persona's preferred model", R"({"systemPromptId": "p2"})", "Bo", boModel},
        {"same model override keeps the persona's", R"({"systemPromptId": "p2", "model": "mistral/small"})", "Bo",
         boModel},
        {"other model override wins", R"({"systemPromptId": "p2", "model": "llama/3b"})", "Bo",
         LMStudioModel::friendlyLabel(QStringLiteral("llama/3b"))},
    };
    for (const Case &c : cases) {
        // The conversation is wrapped in an optional explicitly because the two branches of the
        // conditional need a common type, and a bare conversation and nullopt have none.
        const std::optional<ChatConversation> conv =
            c.settingsJson ? std::optional(conversationWith(*c.settingsJson)) : std::nullopt;
        const auto facts = ChatHeaderFacts::resolve(conv, s, false, {}, std::nullopt, any);
        EXPECT_EQ(facts.personaName, QString::fromUtf8(c.persona)) << c.name;
        EXPECT_EQ(facts.modelName, c.model) << c.name;
    }

    // The override branch names the active provider, not the persona's.
    const auto overridden = ChatHeaderFacts::resolve(
        conversationWith(R"({"systemPromptId": "p2", "model": "llama/3b"})"), s, false, {}, std::nullopt, any);
    EXPECT_EQ(overridden.providerName, ChatHeaderFacts::providerDisplayName(QStringLiteral("lmStudio"), std::nullopt));

    AppSettings noModel = s;
    // Works on a copy, leaving the shared settings intact. With no model selected, the placeholder
    // text takes the place of an id and passes through the label function as well, so the expected
    // value must do the same.
    noModel.selectedModel.reset();
    EXPECT_EQ(ChatHeaderFacts::resolve(std::nullopt, noModel, false, {}, std::nullopt, any).modelName,
              LMStudioModel::friendlyLabel(QStringLiteral("No model selected")));
}

TEST_F(ChatScreenRules, GroupHeaderListsMembersInOrderAndModelsOnce)
{
    const AppSettings s = headerSettings();
    // A group without members has nothing to list, so it gets fixed placeholder texts, and it
    // names no provider.
    const auto empty = ChatHeaderFacts::resolve(std::nullopt, s, true, {}, std::nullopt, QString());
    EXPECT_EQ(empty.personaName, QStringLiteral("Group Chat"));
    EXPECT_EQ(empty.modelName, QStringLiteral("Multiple models"));
    EXPECT_FALSE(empty.providerName.has_value());

    // The number in each member is its position, and the list is deliberately given out of order:
    // positions 1, 2, 3 put Amy before Zed and Kim. Amy and Zed share m1, which appears once, and
    // Kim's empty model becomes a dash instead of being dropped.
    const auto group = ChatHeaderFacts::resolve(std::nullopt, s, true,
                                                {{QStringLiteral("Zed"), QStringLiteral("m1"), 2},
                                                 {QStringLiteral("Amy"), QStringLiteral("m1"), 1},
                                                 {QStringLiteral("Kim"), QString(), 3}},
                                                std::nullopt, QString());
    EXPECT_EQ(group.personaName, QStringLiteral("Amy, Zed, Kim"));
    EXPECT_EQ(group.modelName, QStringLiteral("m1, —"));
}

TEST_F(ChatScreenRules, HeaderMenuEntries)
{
    // Reduces a menu to its ids, so one comparison covers which entries are present and their
    // order, regardless of their labels.
    const auto ids = [](const QList<ChatGlassMenuItem> &items) {
        QStringList out;
        for (const auto &i : items)
            out << i.id;
        return out;
    };
    const QList<ChatGlassMenuItem> standalone = ChatHeaderFacts::menuItems(
        {.searchAvailable = true, .hasOverrides = true, .hasGeneratedImages = true, .supportUnread = true});
    EXPECT_EQ(ids(standalone),
              (QStringList{"search", "settings", "customize", "gallery", "app_settings", "quick_support", "export"}));
    // The positions used here and below rely on the order compared just above: 1 is the chat
    // settings entry, in a menu built with overrides present, and 4 is the app settings entry, in
    // a menu built with unread support messages.
    EXPECT_TRUE(standalone[1].showBadge);
    EXPECT_EQ(standalone[4].badgeColor, QStringLiteral("#00E676"));
    EXPECT_FALSE(standalone.last().enabled); // no messages: export disabled

    // In a group the chat settings entry gives way to the group's own, and export is enabled
    // because this chat has messages.
    const QList<ChatGlassMenuItem> shell =
        ChatHeaderFacts::menuItems({.isGroupChat = true, .desktopShell = true, .hasMessages = true});
    EXPECT_EQ(ids(shell), (QStringList{"group_settings", "customize", "export"}));
    EXPECT_TRUE(shell.last().enabled);
    EXPECT_EQ(ChatHeaderFacts::title(std::nullopt), QStringLiteral("Chat"));
}

// The header in German: the stored English defaults (a new chat's title, the
// built-in persona's name) read in German, while a title or a persona name the
// user gave stays as written.
TEST_F(ChatScreenRules, HeaderShowsStoredDefaultsInTheUsersLanguage)
{
    // Replaces the English set by the fixture for the rest of this test. Texts are looked up when
    // a function is called, so nothing has to be rebuilt after the switch.
    AppLocalizations::instance().setLanguage(QStringLiteral("de"));
    const auto titled = [](const char *title) {
        return ChatConversation{.id = QStringLiteral("c1"), .title = QString::fromUtf8(title)};
    };
    struct TitleCase {
        const char *stored;
        const char *shown;
    };
    // Only the exact stored default is translated. "new chat" in lower case counts as the user's
    // own title and stays, and an empty title falls back to the same word as having no
    // conversation, which is "Chat" in German too.
    for (const TitleCase &c :
         {TitleCase{"New Chat", "Neuer Chat"}, TitleCase{"Packing for Lisbon", "Packing for Lisbon"},
          TitleCase{"new chat", "new chat"}, TitleCase{"", "Chat"}})
        EXPECT_EQ(ChatHeaderFacts::title(titled(c.stored)), QString::fromUtf8(c.shown)) << c.stored;

    AppSettings s = headerSettings();
    // Both the built-in id and the stored name "Default" are needed for the translation. The steps
    // below break one condition at a time: a changed name under the built-in id, then the name
    // "Default" under the user's own id p1, and neither is translated.
    s.savedSystemPrompts->append(
        SystemPrompt{.id = BuiltinPersonaService::kDefaultId, .name = QStringLiteral("Default")});
    s.selectedSystemPromptId = BuiltinPersonaService::kDefaultId;
    const QString any = QStringLiteral("None (use any)");
    EXPECT_EQ(ChatHeaderFacts::resolve(std::nullopt, s, false, {}, std::nullopt, any).personaName,
              QStringLiteral("Standard"));
    // Renamed, the built-in persona shows the user's name; an unknown id falls back to the German word.
    s.savedSystemPrompts->last().name = QStringLiteral("Mein Standard");
    EXPECT_EQ(ChatHeaderFacts::resolve(std::nullopt, s, false, {}, std::nullopt, any).personaName,
              QStringLiteral("Mein Standard"));
    EXPECT_EQ(
        ChatHeaderFacts::resolve(conversationWith(R"({"systemPromptId": "gone"})"), s, false, {}, std::nullopt, any)
            .personaName,
        QStringLiteral("Standard"));
    // A persona of the user's own that happens to be called "Default" keeps its name.
    s.selectedSystemPromptId = QStringLiteral("p1");
    (*s.savedSystemPrompts)[0].name = QStringLiteral("Default");
    EXPECT_EQ(ChatHeaderFacts::resolve(std::nullopt, s, false, {}, std::nullopt, any).personaName,
              QStringLiteral("Default"));

    s.selectedModel.reset();
    EXPECT_EQ(ChatHeaderFacts::resolve(std::nullopt, s, false, {}, std::nullopt, any).modelName,
              LMStudioModel::friendlyLabel(QStringLiteral("Kein Modell ausgewählt")));
    EXPECT_EQ(ChatHeaderFacts::providerDisplayName(QStringLiteral("onDeviceGguf"), std::nullopt),
              QStringLiteral("Auf dem Gerät"));
    // A second switch within the same test shows that results follow the current language: the
    // title that read "Neuer Chat" above now comes out in Russian from the same stored text.
    AppLocalizations::instance().setLanguage(QStringLiteral("ru"));
    EXPECT_EQ(ChatHeaderFacts::providerDisplayName(QStringLiteral("cloud"), std::nullopt), QStringLiteral("Облако"));
    EXPECT_EQ(ChatHeaderFacts::title(titled("New Chat")), QStringLiteral("Новый чат"));
}

// ---- Status line ----

TEST_F(ChatScreenRules, PhaseLabelsAndConnectingStatus)
{
    // Without any phase the list is not empty but holds one default entry, so a caller that shows
    // the phases has something to show.
    EXPECT_EQ(ChatStreamingStatus::hostPhases({}), QStringList{QStringLiteral("Processing prompt")});
    struct Case {
        const char *phase;
        const char *label;
    };
    // Three dots become a single ellipsis character in the LM Studio text, and a text that already
    // has it is unchanged, so applying the rule twice does no harm. The MCP server text keeps its
    // three dots, and unknown phases pass through as they are.
    for (const Case &c :
         {Case{"Thinking", "Thinking"}, Case{"Writing response", "Writing response"},
          Case{"Connecting to LM Studio...", "Connecting to LM Studio…"},
          Case{"Connecting to LM Studio…", "Connecting to LM Studio…"},
          Case{"Connecting to MCP server...", "Connecting to MCP server..."}, Case{"Something else", "Something else"}})
        EXPECT_EQ(ChatStreamingStatus::phaseLabel(QString::fromUtf8(c.phase)), QString::fromUtf8(c.label)) << c.phase;
}

TEST_F(ChatScreenRules, WhichStatusIndicatorShows)
{
    using ChatStreamingStatus::Indicator;
    const QString connecting = QStringLiteral("Connecting to Ollama...");
    struct Case {
        const char *name;
        // Each row names only the inputs that matter to it; the others keep their defaults.
        ChatStreamingStatus::Inputs in;
        Indicator indicator;
    };
    // The full-width layout is the strict one: it shows the phases only while sending, with a
    // connecting status and before the reply exists. Rows two to four start from that state and
    // then change one input each, and either change leaves no indicator. An image job gets its
    // indicator without any streaming status.
    const Case cases[] = {
        {"bubble layout with a status",
         {.fullWidthAssistant = false, .streamingStatus = QStringLiteral("Thinking")},
         Indicator::thinking},
        {"full width, connecting, no reply yet",
         {.fullWidthAssistant = true, .streamingStatus = connecting, .sending = true},
         Indicator::phases},
        {"full width, the reply exists",
         {.fullWidthAssistant = true, .streamingStatus = connecting, .sending = true, .replyMessageExists = true},
         Indicator::none},
        {"full width, not connecting",
         {.fullWidthAssistant = true, .streamingStatus = QStringLiteral("Thinking"), .sending = true},
         Indicator::none},
        {"image job", {.autoGeneratingImage = true, .imageProgress = 0.426}, Indicator::thinking},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChatStreamingStatus::decide(c.in).indicator, c.indicator) << c.name;
    // The percentage is cut off and not rounded: 0.426 is 42.6 percent and reads 42%. Very early
    // progress such as 0.04 shows no number at all, only the general text.
    EXPECT_EQ(ChatStreamingStatus::decide({.autoGeneratingImage = true, .imageProgress = 0.426}).text,
              QStringLiteral("Generating image · 42%"));
    EXPECT_EQ(ChatStreamingStatus::decide({.autoGeneratingImage = true, .imageProgress = 0.04}).text,
              QStringLiteral("Generating image..."));
}

// ---- Banners ----

ConnectionIssue issueOf(ConnectionIssueKind kind, ConnectionIssueSource source,
                        std::optional<QString> message = std::nullopt)
{
    // The back-end name is always LM Studio here; a test that depends on the name overwrites it on
    // the returned issue.
    return ConnectionIssue{.kind = kind,
                           .source = source,
                           .backendName = QStringLiteral("LM Studio"),
                           .host = {},
                           .message = std::move(message),
                           .detail = std::nullopt};
}

TEST_F(ChatScreenRules, ErrorBannerKinds)
{
    using K = ChatBanner::Kind;
    // A server address and provider with no issue and no error. Each case below copies this and
    // adds its own failure, so nothing carries over from one case to the next.
    const ChatBannerInput base{.serverUrl = QStringLiteral("http://127.0.0.1:1234"),
                               .providerKind = QStringLiteral("lmStudio")};

    EXPECT_EQ(ChatBanners::decide(base).kind, K::none);
    // The chat error is set on purpose: for these two kinds the issue wins and no banner appears,
    // even though there is an error text to show.
    for (ConnectionIssueKind pill : {ConnectionIssueKind::offline, ConnectionIssueKind::needsWifi}) {
        ChatBannerInput in = base;
        in.issue = issueOf(pill, ConnectionIssueSource::chat);
        in.chatError = QStringLiteral("offline");
        EXPECT_EQ(ChatBanners::decide(in).kind, K::none) << "left to the network pill";
    }

    // The issue kind is the general one, so it is the error text that leads to the model help. The
    // model name is stored with spaces around it and must appear trimmed inside the quotes;
    // without a selected model, the step uses a sentence that names none.
    ChatBannerInput missing = base;
    missing.issue = issueOf(ConnectionIssueKind::other, ConnectionIssueSource::chat);
    missing.chatError = QStringLiteral("model_not_found: The model 'x' was not found");
    missing.selectedModel = QStringLiteral("  qwen3  ");
    ChatBanner b = ChatBanners::decide(missing);
    EXPECT_EQ(b.kind, K::help);
    EXPECT_EQ(b.title, QStringLiteral("This model isn't on your PC"));
    EXPECT_EQ(b.steps,
              QStringList{QStringLiteral("“qwen3” isn't on your computer. Pick another from Model Selection.")});
    EXPECT_EQ(b.actions, (QStringList{"selectModel", "goToModels"}));
    missing.selectedModel.reset();
    EXPECT_EQ(ChatBanners::decide(missing).steps,
              QStringList{QStringLiteral("The selected model isn't available. Pick another from Model Selection.")});

    // When both a connection issue with its own message and a chat error are present, the
    // connection's message is shown. The banner must also remember that source, since it decides
    // which of the two errors a dismissal clears.
    ChatBannerInput generic = base;
    generic.issue = issueOf(ConnectionIssueKind::other, ConnectionIssueSource::connection, QStringLiteral("Boom"));
    generic.chatError = QStringLiteral("chat error that is not shown");
    b = ChatBanners::decide(generic);
    EXPECT_EQ(b.kind, K::compact);
    EXPECT_FALSE(b.fromChat); // dismissing clears the connection error
    EXPECT_EQ(b.message, QStringLiteral("Boom"));
    EXPECT_FALSE(b.offerCompressAndResend);

    // An existing error hides the thinking budget even when it is otherwise enabled.
    EXPECT_TRUE(ChatBanners::showsThinkingBudget(true, std::nullopt));
    EXPECT_FALSE(ChatBanners::showsThinkingBudget(true, QStringLiteral("error")));
    EXPECT_FALSE(ChatBanners::showsServerConnectionBanner(QStringLiteral("cloud")));
    EXPECT_TRUE(ChatBanners::showsServerConnectionBanner(QStringLiteral("ollama")));
}

// The lost Wi-Fi is a banner of its own, named after the back-end, with the
// remote-access and switch-provider chips; the first reads by whether a remote
// address is stored.
TEST_F(ChatScreenRules, LostWifiBannerNamesTheServerAndOffersRemoteAccess)
{
    ChatBannerInput in{.serverUrl = QStringLiteral("http://192.168.1.20:11434"),
                       .providerKind = QStringLiteral("ollama")};
    ConnectionIssue lost = issueOf(ConnectionIssueKind::lostWifi, ConnectionIssueSource::chat);
    lost.backendName = QStringLiteral("Ollama");
    in.issue = lost;
    in.chatError = QStringLiteral("Lost connection to Ollama");
    ChatBanner b = ChatBanners::decide(in);
    ASSERT_EQ(b.kind, ChatBanner::Kind::networkIssue);
    EXPECT_EQ(b.title, QStringLiteral("Lost connection to Ollama"));
    EXPECT_EQ(b.steps,
              QStringList{QStringLiteral("Your phone left the Wi-Fi. Reconnect to the same Wi-Fi as your "
                                         "computer, or turn on Remote Access to keep chatting from anywhere.")});
    EXPECT_EQ(b.icon, QStringLiteral("wifi_off"));
    EXPECT_EQ(b.actions, (QStringList{"useRemoteAccess", "openProviders"}));
    EXPECT_FALSE(b.remoteUrlSet);
    // The stored remote address changes only the flag that the chip reads.
    in.hasRemoteUrl = true;
    lost.backendName.clear();
    // The issue was copied into the input earlier, so the cleared name takes effect only through
    // this second assignment. With an empty name the title falls back to LM Studio, although the
    // provider kind is still ollama.
    in.issue = lost;
    b = ChatBanners::decide(in);
    EXPECT_TRUE(b.remoteUrlSet);
    EXPECT_EQ(b.title, QStringLiteral("Lost connection to LM Studio"));
}

// Image failures the user can fix in the image settings get a help banner
// with the Image settings chip; a workflow ComfyUI merely rejected, or a
// server that was reached, stays the compact banner.
TEST_F(ChatScreenRules, ImageFailuresGetTheirHelpBanners)
{
    // The banner rules receive only a string, so the error texts come from the error classes
    // themselves. If the wording changes there and the rules no longer recognise it, these cases
    // fail, which a text copied into the test would not reveal.
    const auto comfy = [](ComfyUiPromptErrorKind kind) {
        return ComfyUiPromptError{.kind = kind, .checkpoint = QStringLiteral("Dream.safetensors")}.userMessage();
    };
    // An empty title or step means that this case does not check it, not that the banner must
    // leave it empty.
    struct Case {
        const char *name;
        QString error;
        ChatBanner::Kind kind;
        QString title;
        QString step;
    };
    const Case cases[] = {
        {"no checkpoints", comfy(ComfyUiPromptErrorKind::noCheckpoints), ChatBanner::Kind::help,
         QStringLiteral("ComfyUI has no image model"),
         QStringLiteral("ComfyUI has no checkpoint to load. Add a .safetensors file to ComfyUI’s models/checkpoints "
                        "folder, then pick it in Image Generation settings.")},
        {"unknown checkpoint", comfy(ComfyUiPromptErrorKind::unknownCheckpoint), ChatBanner::Kind::help,
         QStringLiteral("ComfyUI has no image model"),
         QStringLiteral("ComfyUI doesn’t have checkpoint “Dream.safetensors”. Pick another in Image Generation "
                        "settings.")},
        {"diffusion graph",
         comfy(ComfyUiPromptErrorKind::diffusionOnly),
         ChatBanner::Kind::help,
         QStringLiteral("This graph needs your ComfyUI workflow"),
         {}},
        {"rejected workflow", comfy(ComfyUiPromptErrorKind::workflowRejected), ChatBanner::Kind::compact, {}, {}},
        {"server down",
         ImageGenUnreachableError(QStringLiteral("AUTOMATIC1111"), QStringLiteral("http://127.0.0.1:7860"),
                                  ImageGenUnreachableKind::down)
             .userMessage(),
         ChatBanner::Kind::help, QStringLiteral("Can't reach AUTOMATIC1111"),
         QStringLiteral("Nothing is answering at http://127.0.0.1:7860. Start AUTOMATIC1111 on your computer and stay "
                        "on the same Wi‑Fi.")},
        {"no server set",
         ImageGenUnreachableError(QStringLiteral("ComfyUI"), {}, ImageGenUnreachableKind::noUrl).userMessage(),
         ChatBanner::Kind::help,
         {},
         QStringLiteral(
             "No image generation server is set. Add ComfyUI or AUTOMATIC1111 in Image Generation settings.")},
        {"another server answered",
         ImageGenUnreachableError(QStringLiteral("ComfyUI"), {}, ImageGenUnreachableKind::wrongServer).userMessage(),
         ChatBanner::Kind::compact,
         {},
         {}},
    };
    for (const Case &c : cases) {
        ChatBannerInput in{.serverUrl = QStringLiteral("http://127.0.0.1:1234"),
                           .providerKind = QStringLiteral("ollama")};
        // The same issue is used for every row, so the error text alone separates a help banner
        // from a compact one.
        in.issue = issueOf(ConnectionIssueKind::other, ConnectionIssueSource::chat);
        in.chatError = c.error;
        const ChatBanner b = ChatBanners::decide(in);
        EXPECT_EQ(b.kind, c.kind) << c.name;
        // The compact cases end here, since the title, step and chip below belong to the help
        // banner.
        if (c.kind != ChatBanner::Kind::help) continue;
        if (!c.title.isEmpty()) EXPECT_EQ(b.title, c.title) << c.name;
        if (!c.step.isEmpty()) EXPECT_EQ(b.steps, QStringList{c.step}) << c.name;
        EXPECT_EQ(b.actions, QStringList{QStringLiteral("openImageSettings")}) << c.name;
    }
}

TEST_F(ChatScreenRules, SocketFailureReadsConnectionFailedWithTheErrorAsDetails)
{
    ChatBannerInput in{.serverUrl = QStringLiteral("http://127.0.0.1:1234"), .providerKind = QStringLiteral("ollama")};
    in.issue = issueOf(ConnectionIssueKind::serverUnreachable, ConnectionIssueSource::chat);
    in.chatError = QStringLiteral("SocketException: Connection refused");
    const ChatBanner b = ChatBanners::decide(in);
    // The raw exception text moves to the details while the message stays short. The kind is
    // asserted first because the two texts are meaningful only for a compact banner.
    ASSERT_EQ(b.kind, ChatBanner::Kind::compact);
    EXPECT_EQ(b.message, QStringLiteral("Connection failed"));
    EXPECT_EQ(b.details, *in.chatError);
}

TEST_F(ChatScreenRules, TokenCountsInTheReloadDialog)
{
    // Counts are divided by 1024, not 1000. Below 1024 the plain number is shown, from there up to
    // 10240 one decimal, and then none: 4096 / 1024 is "4.0K", and 10239 / 1024 is about 9.999,
    // which rounds to "10.0K", while 10240 already reads "10K".
    for (const auto &[tokens, text] : {std::pair{512, "512"}, std::pair{1023, "1023"}, std::pair{4096, "4.0K"},
                                       std::pair{10239, "10.0K"}, std::pair{32768, "32K"}, std::pair{10240, "10K"}})
        EXPECT_EQ(ChatModelLoadPresenter::formatTokenCount(tokens), QString::fromLatin1(text)) << tokens;
}

// ---- Starter prompt cards ----

TEST_F(ChatScreenRules, PromptCardsAreDealtIntoThreeRows)
{
    for (const bool vision : {false, true}) {
        // The fixed seed makes the deal repeatable, and both rounds start from the same state, so
        // they differ only in whether image cards are allowed.
        std::mt19937 random(42);
        const PromptCardDeck::Deal d = PromptCardDeck::deal(random, vision);
        EXPECT_EQ(d.rows[0].size(), 14) << vision; // 12 + persona generator + read my file
        EXPECT_EQ(d.rows[1].size(), vision ? 14 : 12) << vision;
        EXPECT_EQ(d.rows[2].size(), 11) << vision;
        // Collecting titles in a set drops repeats, so its size proves that no card is dealt
        // twice. Without vision the rows hold 14 + 12 + 11 = 37 cards, which equals 34 + 3; with
        // vision the second row gains the two image cards, making 39.
        QSet<QString> titles;
        int imageCards = 0;
        for (const auto &row : d.rows)
            for (const PromptCardDeck::Item &item : row) {
                titles.insert(item.title);
                EXPECT_FALSE(item.title.isEmpty());
                if (item.action == PromptCardDeck::Action::pickImage ||
                    item.action == PromptCardDeck::Action::takePhoto)
                    ++imageCards;
            }
        EXPECT_EQ(titles.size(), 34 + 3 + (vision ? 2 : 0)) << "every card once";
        EXPECT_EQ(imageCards, vision ? 2 : 0);
        // Each phase lies in a half-open range, so 200 itself must not occur.
        for (double phase : d.phases) {
            EXPECT_GE(phase, 0.0);
            EXPECT_LT(phase, 200.0);
        }
    }
    // Two generators with the same seed must give the same deal, meaning that the deal takes its
    // randomness from the generator it is given and from nowhere else.
    std::mt19937 a(7), b(7);
    EXPECT_EQ(PromptCardDeck::deal(a, true).rows[1][0].title, PromptCardDeck::deal(b, true).rows[1][0].title);
    // Prompts that end in a word wait for the user to type on.
    EXPECT_EQ(PromptCardDeck::catalogue().first().prompt, QStringLiteral("Help me write a clear, friendly email to "));
}

TEST_F(ChatScreenRules, MarqueeMotion)
{
    // Any offset is brought into one cycle, from either side: -10 + 300 = 290, and 610 - 2 * 300 =
    // 10.
    EXPECT_DOUBLE_EQ(PromptCardDeck::visualOffset(-10, 300), 290);
    EXPECT_DOUBLE_EQ(PromptCardDeck::visualOffset(610, 300), 10);
    EXPECT_DOUBLE_EQ(PromptCardDeck::visualOffset(50, 1), 0);
    // Speed is per second and the time step is in milliseconds, so 24 * 16 / 1000 = 0.384. Moving
    // in reverse may go below zero, as -0.32 shows, and visualOffset brings such a value back into
    // range. A step of 0 or 65 ms, or a cycle of 0, returns the offset unchanged. The last case
    // reaches 300016 and is wrapped to 16, which keeps the number from growing without end.
    struct Case {
        double offset, speed, dt;
        bool reverse;
        double cycle, expected;
    };
    for (const Case &c : {Case{0, 24, 16, false, 300, 0.384}, Case{0, 20, 16, true, 300, -0.32},
                          Case{5, 24, 65, false, 300, 5} /* a stalled frame moves nothing */,
                          Case{5, 24, 0, false, 300, 5}, Case{5, 24, 16, false, 0, 5} /* not measured yet */,
                          Case{300000, 1000, 16, false, 300, std::fmod(300016.0, 300.0)}})
        EXPECT_NEAR(PromptCardDeck::advance(c.offset, c.speed, c.dt, c.reverse, c.cycle), c.expected, 1e-9)
            << c.offset << " " << c.dt;
}

} // namespace
