// The shortcut URL actions against a recording host: parsing, parameters and
// flags, intent mode per call, delivery, speaking, search and news.
#include "services/integrations/ShortcutsHandler.h"
#include "services/storage/Preferences.h"
#include "services/widgets/WidgetDataService.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace
{

// Stands in for the app behind the handler. Calls with a visible effect append a tagged string to
// `log` in call order, so a test can compare a whole sequence and notice a missing, extra or
// misplaced step. The query methods answer from public fields that a test changes between URLs.
class RecordingShortcutsHost : public ShortcutsHost
{
public:
    bool mounted = true;
    AppSettings current;
    bool cloudReady = true;
    bool onDeviceReady = false;
    bool tools = true;
    // The failure comes first and the reply second: `{"Model crashed", nullopt}` is a failed turn,
    // `{nullopt, "text"}` a good one.
    SearchTurn turn{std::nullopt, QStringLiteral("It is sunny.")};
    // Empty means the voice chat opened. A value is the reason it did not, which the handler is
    // expected to show after "Shortcut error: ".
    std::optional<QString> voiceFailure;
    QStringList log;

    bool isMounted() const override { return mounted; }
    AppSettings settings() const override { return current; }
    std::optional<CloudApiProvider> resolveCloudProvider() const override { return std::nullopt; }
    bool isCloudProviderReady() const override { return cloudReady; }
    void showProgress(const QString &label) override { log << QStringLiteral("progress:") + label; }
    void closeProgress() override { log << QStringLiteral("close"); }
    void showMessage(const QString &text) override { log << QStringLiteral("message:") + text; }
    void presentResult(const QString &title, const QString &text) override
    {
        log << QStringLiteral("result:") + title + QLatin1Char('|') + text;
    }
    void setClipboard(const QString &text) override { log << QStringLiteral("clipboard:") + text; }
    QCoro::Task<void> speak(QString text) override
    {
        log << QStringLiteral("speak:") + text;
        co_return;
    }
    QCoro::Task<bool> activateOnDeviceProvider() override
    {
        log << QStringLiteral("activate");
        co_return onDeviceReady;
    }
    bool currentModelSupportsTools(const AppSettings &) const override { return tools; }
    QCoro::Task<SearchTurn> runSearchTurn(QString title, QString message) override
    {
        // Just the title goes into the log. The message is long and has several lines, so it is
        // kept in `lastSearchMessage`, where a test can check how it begins without repeating it
        // in each expected log.
        log << QStringLiteral("search:") + title;
        lastSearchMessage = message;
        co_return SearchTurn(turn);
    }
    QCoro::Task<std::optional<QString>> openVoiceChat(QString conversationId, QString persona, QString prompt) override
    {
        // The three-argument `arg` fills the places in one pass, so a `%1` inside a value is not
        // expanded again. A missing persona leaves an empty field: `voice:nope||hi`.
        log << QStringLiteral("voice:%1|%2|%3").arg(conversationId, persona, prompt);
        co_return std::optional<QString>(voiceFailure);
    }
    QCoro::Task<void> openTranscription(QString path) override
    {
        log << QStringLiteral("transcribe:") + path;
        co_return;
    }
    QString lastSearchMessage;
};

// One call of the prompt runner as the handler made it. The settings and provider passed along are
// not recorded.
struct PromptSeen {
    QString system;
    QString user;
    bool forceOnDevice = false;
};

// GoogleTest builds a new fixture for each test, so the log, the seen prompts and `failWith` start
// out empty and changes to the host do not leak into the next test.
class ShortcutsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host->current.activeProviderKind = QStringLiteral("lmStudio");
        // Replaces the model call, so no server is needed. The lambda captures `this`, which holds
        // because the handler is a member of the same fixture.
        handler.setPromptRunnerForTesting([this](AppSettings, std::optional<CloudApiProvider>, QString system,
                                                 QString user, bool force) -> QCoro::Task<QString> {
            prompts.append({system, user, force});
            // Thrown inside a coroutine, the exception is stored in the task and comes out where
            // the handler awaits it, as a failed request would. Its text ends up in the message
            // shown.
            if (failWith) throw std::runtime_error(failWith->toStdString());
            // The padding is deliberate: the expected logs contain `reply` without blanks, so they
            // fail if the handler stops trimming the answer.
            co_return QStringLiteral("  reply  ");
        });
    }
    // Handles one URL to its end and returns what the host recorded for it. The log is cleared
    // first but `prompts` is not, which is why tests look at `prompts.last()`. `host->log` still
    // holds the same lines afterwards.
    QStringList run(const QString &url)
    {
        host->log.clear();
        TestUtil::await(handler.handle(url));
        return host->log;
    }

    // Must stay declared before `handler`: members are initialized in declaration order, and the
    // handler is built from this pointer.
    std::shared_ptr<RecordingShortcutsHost> host = std::make_shared<RecordingShortcutsHost>();
    ShortcutsHandler handler{host};
    QList<PromptSeen> prompts;
    std::optional<QString> failWith;
};

} // namespace

TEST_F(ShortcutsTest, UrlsThatDoNothingAndRejections)
{
    // An empty action or an unparsable URL is ignored without even an error message, whereas an
    // unknown action such as `/foo` below is reported.
    for (const char *url : {"", "parvel://shortcut", "parvel://shortcut/", "::not a url::%zz"})
        EXPECT_TRUE(run(QString::fromLatin1(url)).isEmpty()) << url;
    struct Case {
        const char *url;
        QString message;
    };
    // `%20%20` decodes to two blanks and counts as missing. Translate has one message for both of
    // its parameters, so giving `text` without `to` still names the two.
    const Case cases[] = {
        {"parvel://shortcut/foo", "Unknown shortcut: /foo"},
        {"parvel://shortcut/ask", "Missing `prompt` parameter."},
        {"parvel://shortcut/ask?prompt=%20%20", "Missing `prompt` parameter."},
        {"parvel://shortcut/summarize", "Missing `text` parameter."},
        {"parvel://shortcut/translate?text=hola", "Missing `text` or `to` parameter."},
        {"parvel://shortcut/search", "Missing `query` parameter."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(QString::fromLatin1(c.url)), QStringList{QStringLiteral("message:Shortcut error: ") + c.message})
            << c.url;
    // `prompts` collects over the whole test, so this one check shows that none of the URLs above
    // reached the model.
    EXPECT_TRUE(prompts.isEmpty());
    // With a wait id nothing is shown.
    EXPECT_TRUE(run(QStringLiteral("parvel://shortcut/ask?waitId=w1")).isEmpty());
}

TEST_F(ShortcutsTest, OneShotActionsDeliver)
{
    // In a query `+` means a blank and `%2B` a real plus, so `What+is+2%2B2%3F` reaches the runner
    // as `What is 2+2?`. The progress dialog has to close before the reply is spoken and shown.
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/ask?prompt=What+is+2%2B2%3F&speak=Y&onDevice=on")),
              (QStringList{QStringLiteral("progress:Thinking"), QStringLiteral("close"), QStringLiteral("speak:reply"),
                           QStringLiteral("result:Ask Parvel|reply")}));
    EXPECT_EQ(prompts.last().user, QStringLiteral("What is 2+2?"));
    EXPECT_EQ(prompts.last().system, QStringLiteral("You are a helpful assistant. Reply concisely."));
    // `on` is not one of the accepted true values, although `Y` is. The next URL swaps the two
    // parameters to show that both follow the same rule.
    EXPECT_FALSE(prompts.last().forceOnDevice);
    run(QStringLiteral("parvel://shortcut/ask?prompt=x&onDevice=1&speak=on"));
    EXPECT_TRUE(prompts.last().forceOnDevice);
    EXPECT_FALSE(host->log.join('\n').contains(QLatin1String("speak:")));

    // Style names match in any letter case. The list phrase contains an en dash, so it is read as
    // UTF-8 below; Latin-1 would garble it and the comparison would fail.
    const std::pair<const char *, const char *> styles[] = {
        {"Tweet", "as one tweet under 240 characters"},
        {"PARAGRAPH", "as a single tight paragraph (~3 sentences)"},
        {"list", "as 3–5 short bullet points"},
    };
    for (const auto &[style, phrase] : styles) {
        EXPECT_EQ(
            run(QStringLiteral("parvel://shortcut/summarize?text=long&style=") + QString::fromLatin1(style)).last(),
            QStringLiteral("result:Summary|reply"));
        EXPECT_EQ(prompts.last().system, QStringLiteral("You are an expert summarizer. Summarize the user's text ") +
                                             QString::fromUtf8(phrase) +
                                             QStringLiteral(". Use plain language. Do not add commentary."));
    }
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/translate?text=hola&to=German")).first(),
              QStringLiteral("progress:Translating to German…"));
    EXPECT_TRUE(prompts.last().system.contains(QLatin1String("into German. Output ONLY")));

    // A failure closes the progress dialog and is shown.
    failWith = QStringLiteral("The model server returned HTTP 500.");
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/ask?prompt=x")),
              (QStringList{QStringLiteral("progress:Thinking"), QStringLiteral("close"),
                           QStringLiteral("message:Shortcut error: The model server returned HTTP 500.")}));
}

TEST_F(ShortcutsTest, IntentModeBelongsToEachCall)
{
    // The first URL waits for its reply while a second one without a wait id runs.
    bool released = false;
    // The lambda refers to `released` by reference and one call is suspended for a while, so both
    // tasks must finish before this test returns.
    handler.setPromptRunnerForTesting(
        [&](AppSettings, std::optional<CloudApiProvider>, QString, QString user, bool) -> QCoro::Task<QString> {
            if (user == QLatin1String("slow")) {
                // Suspending here gives control back to the test while the first URL is
                // unfinished. Without a real wait the two calls would run one after the other and
                // never overlap.
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
                released = true;
            }
            co_return user + QStringLiteral(" done");
        });
    host->log.clear();
    // A QCoro task starts running when it is called, not when it is awaited. By the next line this
    // URL has been parsed and is waiting in the runner.
    QCoro::Task<void> first = handler.handle(QStringLiteral("parvel://shortcut/ask?prompt=slow&speak=1&waitId=abc"));
    TestUtil::await(handler.handle(QStringLiteral("parvel://shortcut/ask?prompt=fast")));
    TestUtil::await(std::move(first));
    EXPECT_TRUE(released);
    // The fast reply arrives first and is shown. The slow one goes to the clipboard without
    // progress or speech, despite `speak=1`, because it has a wait id. If the mode were kept in
    // the handler instead of per call, the second URL would overwrite it and the slow reply would
    // open a dialog.
    EXPECT_EQ(host->log,
              (QStringList{QStringLiteral("progress:Thinking"), QStringLiteral("close"),
                           QStringLiteral("result:Ask Parvel|fast done"), QStringLiteral("clipboard:slow done")}));
}

TEST_F(ShortcutsTest, SearchRulesAndSpeaking)
{
    // The limit is 48 characters of query: exactly 48 stay as they are, while 49 become the first
    // 48 and an ellipsis.
    const QString query48(48, QLatin1Char('q'));
    EXPECT_EQ(ShortcutsHandler::searchTitle(query48), QStringLiteral("Search: ") + query48);
    EXPECT_EQ(ShortcutsHandler::searchTitle(query48 + QLatin1Char('r')),
              QStringLiteral("Search: ") + query48 + QStringLiteral("…"));

    // `prompt` is accepted in place of `query`. Unlike ask, search speaks without being told to;
    // `speak=no` turns that off, and a wait id silences it as well.
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/search?prompt=weather")),
              (QStringList{QStringLiteral("progress:Searching the web…"), QStringLiteral("search:Search: weather"),
                           QStringLiteral("close"), QStringLiteral("speak:It is sunny."),
                           QStringLiteral("result:Search|It is sunny.")}));
    EXPECT_TRUE(host->lastSearchMessage.startsWith(QLatin1String("Search the web for: weather\n\nUse web_search")));
    EXPECT_FALSE(
        run(QStringLiteral("parvel://shortcut/search?query=w&speak=no")).join('\n').contains(QLatin1String("speak:")));
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/search?query=w&waitId=9")),
              (QStringList{QStringLiteral("search:Search: w"), QStringLiteral("clipboard:It is sunny.")}));

    host->turn = {QStringLiteral("Model crashed"), std::nullopt};
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/search?query=w")).last(),
              QStringLiteral("message:Shortcut error: Model crashed"));
    // A reply of nothing but blanks counts as no reply, so it is reported as an error and not
    // delivered as an empty result.
    host->turn = {std::nullopt, QStringLiteral("  ")};
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/search?query=w")).last(),
              QStringLiteral("message:Shortcut error: No response from the model."));
    // `tools` stays false from here to the end of the test. The two checks that follow still get
    // their own messages, which shows that on-device activation and cloud readiness are tested
    // before tool support.
    host->tools = false;
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/search?query=w")).last(),
              QStringLiteral("message:Shortcut error: The active model does not support web search. Switch to a "
                             "tool-capable model or a cloud provider."));
    // `onDeviceReady` is false, so activation is tried and fails. The full log is compared: no
    // progress dialog may have been opened by then.
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/search?query=w&onDevice=true")),
              (QStringList{QStringLiteral("activate"),
                           QStringLiteral("message:Shortcut error: No on-device model is ready. Download one from "
                                          "Settings → On-Device Models first.")}));
    host->current.activeProviderKind = QStringLiteral("cloud");
    host->cloudReady = false;
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/search?query=w")),
              QStringList{QStringLiteral("message:Shortcut error: Configure a cloud provider in Settings first.")});

    struct Case {
        const char *kind;
        bool mcpOnly;
        bool prefer;
        const char *searxng;
        bool possible;
    };
    const Case cases[] = {
        {"lmStudio", true, false, "", false},
        {"appleIntelligence", false, true, "http://s", false},
        {"onDeviceGguf", false, true, "http://s", true},
        {"cloud", false, false, "", true},
        {"onDeviceMlx", false, false, "", false},
        {"onDeviceMlx", false, false, " http://s ", true},
    };
    for (const Case &c : cases) {
        AppSettings s;
        s.activeProviderKind = QString::fromLatin1(c.kind);
        s.useMcpToolsOnly = c.mcpOnly;
        s.preferSearxng = c.prefer;
        s.searxngUrl = QString::fromLatin1(c.searxng);
        EXPECT_EQ(ShortcutsHandler::_canRunWebSearch(s), c.possible) << c.kind;
    }
    // True are `1`, `true`, `yes` and `y` in any letter case. The other values tried, `on` and the
    // empty string among them, are false.
    const std::pair<const char *, bool> flags[] = {{"1", true},   {"TRUE", true}, {"yes", true}, {"Y", true},
                                                   {"on", false}, {"0", false},   {"", false}};
    for (const auto &[value, truthy] : flags)
        EXPECT_EQ(ShortcutsHandler::_isTruthy(QString::fromLatin1(value)), truthy) << value;
}

TEST_F(ShortcutsTest, VoiceTranscribeAndNews)
{
    host->voiceFailure = QStringLiteral("Conversation not found.");
    // The id, the persona and the prompt are passed on as they came, with an empty persona when
    // the URL has none. The host, not the handler, finds that the conversation does not exist.
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/voice?conversationId=nope&prompt=hi")),
              (QStringList{QStringLiteral("voice:nope||hi"),
                           QStringLiteral("message:Shortcut error: Conversation not found.")}));
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/transcribe?path=%2Ftmp%2Fa.wav")),
              QStringList{QStringLiteral("transcribe:/tmp/a.wav")});

    // Declared before `prefs` so that it is destroyed after it; the folder still exists for as
    // long as the preferences use a file in it.
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("p.json")));
    WidgetDataService::setStoreForTesting(&prefs);
    // No saved news prompt and no briefing: nothing is asked, "(no content)" is delivered.
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/news")),
              (QStringList{QStringLiteral("progress:Refreshing news widget…"), QStringLiteral("close"),
                           QStringLiteral("result:News updated|(no content)")}));
    // With a title and body stored, these are delivered as they are, and the stored title takes
    // the place of "News updated".
    prefs.setString(WidgetDataService::kNewsTitle, QStringLiteral("Kept"));
    prefs.setString(WidgetDataService::kNewsContent, QStringLiteral("Old body"));
    EXPECT_EQ(run(QStringLiteral("parvel://shortcut/news")).last(), QStringLiteral("result:Kept|Old body"));
    // The widget service was given the address of a local, so it must be cleared before `prefs`
    // goes away. The checks above are EXPECT and not ASSERT, so a failed one still gets here.
    WidgetDataService::setStoreForTesting(nullptr);
}
