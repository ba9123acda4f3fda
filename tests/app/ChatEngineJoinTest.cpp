// The chat engine in the app as `parvel` composes it, driven through its
// window: a chat opened while another one's send waits for LM Studio, a
// streaming reply with hidden tags, a regeneration on this machine's model and
// a web search the model asks for while none is set up.
#include "ComposedApp.h"

#include "providers/chat/ChatErrorLines.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "support/FakeLmStudio.h"
#include "support/FakeOnDeviceModel.h"
#include "support/LlamaServerPeer.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;
using Json = nlohmann::ordered_json;

namespace
{

QByteArray statefulEvent(const Json &event)
{
    return "event: " + QByteArray::fromStdString(event.at("type").get<std::string>()) +
           "\ndata: " + QByteArray::fromStdString(event.dump()) + "\n\n";
}

// LM Studio's stateful chat answering with these message pieces, `gapMs` apart.
FakeHttpServer::Response statefulReply(const QList<QByteArray> &pieces, int gapMs, const char *responseId)
{
    FakeHttpServer::Response response;
    response.header("Content-Type", "text/event-stream");
    response.pieces.append({statefulEvent({{"type", "chat.start"}, {"model_instance_id", "test-model"}}), 1});
    for (const QByteArray &piece : pieces)
        response.pieces.append({statefulEvent({{"type", "message.delta"}, {"content", piece.toStdString()}}), gapMs});
    response.pieces.append({statefulEvent({{"type", "chat.end"}, {"response_id", responseId}}), gapMs});
    return response;
}

class ChatEngineJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        // The test peers are found under the real HOME, which the app's start replaces.
        for (const auto &[name, file] : {std::pair{"PARVEL_LLAMA_SERVER", "llama-server.path"},
                                         std::pair{"PARVEL_LLAMA_MODEL", "llama-model.path"}}) {
            const QString path = LlamaServerPeer::peerPath(name, QString::fromLatin1(file));
            if (!path.isEmpty()) qputenv(name, path.toUtf8());
        }
        ComposedApp::SetUp();
    }
    void TearDown() override
    {
        // A title or memories asked for after the last reply end before the app does.
        if (root && chat()) EXPECT_TRUE(QTest::qWaitFor([&] { return chat()->backgroundJobs().idle(); }, 60000));
        ComposedApp::TearDown();
    }

    // Every text the window shows now (texts, labels, titles) and the rows' message texts.
    QStringList shownTexts(QQuickItem *root = nullptr) const
    {
        QStringList texts;
        for (QObject *object : QuickItems::allObjects(root ? root : view->contentItem())) {
            auto *item = qobject_cast<QQuickItem *>(object);
            if (!item || !item->isVisible()) continue;
            for (const char *property : {"text", "label", "title", "subtitle", "content", "markdown"}) {
                const QVariant value = item->property(property);
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) texts.append(value.toString());
            }
        }
        return texts;
    }
    bool showsText(const QString &needle, QQuickItem *root = nullptr) const
    {
        for (const QString &text : shownTexts(root))
            if (text.contains(needle)) return true;
        return false;
    }

    // LM Studio on the fixture's server, with "test-model" loaded, chosen in the app.
    void connectLmStudio()
    {
        server.route("GET", QStringLiteral("/api/v1/models"), modelList());
        ASSERT_NO_FATAL_FAILURE(connectServerAs(QStringLiteral("lmStudio")));
        AppSettings s = settings()->settings();
        s.selectedModel = QString::fromLatin1(kModel);
        TestUtil::await(settings()->updateSettings(s));
        QTest::qWait(300);
        closeModelSheet();
    }
    static FakeHttpServer::Response modelList()
    {
        const Json loaded{{"id", kModel}, {"config", {{"context_length", 4096}}}};
        return FakeHttpServer::Response::json(QByteArray::fromStdString(
            Json{{"models", {FakeLmStudio::entryOf(QString::fromLatin1(kModel), QStringLiteral("Test"), {loaded})}}}
                .dump()));
    }

    // A stored chat whose server session (when it has one) LM Studio continues.
    void storeChat(const QString &id, const QString &title, const QList<ChatMessage> &messages,
                   std::optional<QString> lastResponseId)
    {
        ChatConversation c{.id = id, .title = title};
        c.lastResponseId = lastResponseId;
        // Made with this build's instructions and the chosen persona: the session holds.
        Json chatSettings{{"sessionInstructionsVersion", 2}};
        if (const std::optional<QString> persona = settings()->settings().selectedSystemPromptId)
            chatSettings["systemPromptId"] = persona->toStdString();
        c.settings = JsonObject(chatSettings);
        c.updatedAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        for (const ChatMessage &m : messages)
            c.messageIds.append(m.id);
        TestUtil::await(db.insertConversationWithMessages(c, messages));
        TestUtil::await(chat()->loadConversations(true));
    }

    std::optional<ChatConversation> storedChat(const QString &id)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == id) return c;
        return std::nullopt;
    }

    // Clicks the chat's row in the chat list.
    void clickChatRow(const QString &id)
    {
        QQuickItem *row = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (row = QuickItems::findShownWith(rootItem(), "conversationId", id)) != nullptr; }, 5000));
        WindowInput::click(*view, row);
    }
};

} // namespace

// Chat A continues an LM Studio session; the user sends in A and, while LM
// Studio is asked for its models, clicks chat B in the list. The request is
// A's: its session, its text, none of B's turns; B's session is untouched and
// A's reply lands in A.
TEST_F(ChatEngineJoin, AChatOpenedDuringASendLeavesTheRequestToTheChatThatSent)
{
    startApp();
    ASSERT_NO_FATAL_FAILURE(connectLmStudio());
    storeChat(QStringLiteral("alpha"), QStringLiteral("Alpha"),
              {message(QStringLiteral("a1"), QStringLiteral("user"), QStringLiteral("Alpha question"), 1),
               message(QStringLiteral("a2"), QStringLiteral("assistant"), QStringLiteral("Alpha answer"), 2)},
              QStringLiteral("resp-alpha"));
    storeChat(QStringLiteral("beta"), QStringLiteral("Beta"),
              {message(QStringLiteral("b1"), QStringLiteral("user"), QStringLiteral("Beta question"), 3),
               message(QStringLiteral("b2"), QStringLiteral("assistant"), QStringLiteral("Beta answer"), 4)},
              QStringLiteral("resp-beta"));
    server.route("POST", QStringLiteral("/api/v1/chat"),
                 statefulReply({"Second alpha", " answer."}, 5, "resp-alpha-2"));
    ASSERT_NO_FATAL_FAILURE(clickChatRow(QStringLiteral("alpha")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->currentConversationId() == QLatin1String("alpha"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(QStringLiteral("Alpha answer")); }, 10000));

    // LM Studio takes its time to list its models once the send has started.
    FakeHttpServer::Response late = modelList();
    late.delayMs = 4000;
    server.route("GET", QStringLiteral("/api/v1/models"), late);
    const int listsBefore = server.requestCount(QStringLiteral("/api/v1/models"));
    ASSERT_NO_FATAL_FAILURE(typeAndSend(QStringLiteral("Alpha follow-up")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/api/v1/models")) > listsBefore; }, 15000))
        << bannerText();
    ASSERT_NO_FATAL_FAILURE(clickChatRow(QStringLiteral("beta")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return chat()->currentConversationId() == QLatin1String("beta") && showsText("Beta answer"); }, 10000));
    ASSERT_EQ(server.requestCount(QStringLiteral("/api/v1/chat")), 0) << "the request went out before B was open";
    server.route("GET", QStringLiteral("/api/v1/models"), modelList());

    ASSERT_TRUE(QTest::qWaitFor([&] { return storedMessages(QStringLiteral("alpha")).size() == 4; }, 20000))
        << bannerText();
    std::optional<Json> request;
    for (const FakeHttpServer::Request &r : server.requests())
        if (r.path == QLatin1String("/api/v1/chat") && r.body.contains("Alpha follow-up"))
            request = Json::parse(r.body.toStdString());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->value("previous_response_id", std::string()), "resp-alpha") << request->dump(2);
    const std::string input = request->at("input").get<std::string>();
    EXPECT_EQ(input.find("Beta"), std::string::npos) << input;
    EXPECT_NE(input.find("Alpha follow-up"), std::string::npos) << input;

    // Stored: the reply in A, A's new session; B as it was.
    const QList<ChatMessage> alpha = storedMessages(QStringLiteral("alpha"));
    EXPECT_EQ(alpha[2].content, QStringLiteral("Alpha follow-up"));
    EXPECT_EQ(alpha[3].content, QStringLiteral("Second alpha answer."));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return storedChat(QStringLiteral("alpha"))->lastResponseId == QStringLiteral("resp-alpha-2"); }, 5000));
    EXPECT_EQ(storedChat(QStringLiteral("beta"))->lastResponseId, QStringLiteral("resp-beta"));
    EXPECT_EQ(storedMessages(QStringLiteral("beta")).size(), 2);
    // The chat screen shows B; A's reply is there once A is opened again.
    ASSERT_NE(chatScreen(), nullptr);
    EXPECT_TRUE(showsText(QStringLiteral("Beta answer"), chatScreen()));
    EXPECT_FALSE(showsText(QStringLiteral("Second alpha answer."), chatScreen()));
    ASSERT_NO_FATAL_FAILURE(clickChatRow(QStringLiteral("alpha")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(QStringLiteral("Second alpha answer.")); }, 10000));
}

// A reply that opens with an expression tag and an image-prompt tag, streamed
// in small pieces on each route: at no point does the window show any part of
// a tag, and the stored reply holds the text with the tags in their fields. A
// reply cut off inside an image-prompt tag keeps no tag either.
TEST_F(ChatEngineJoin, HiddenTagsNeverShowWhileAReplyStreams)
{
    startApp();
    const QList<QByteArray> tagged = {"[EXPRE", "SSION: joy]\n[IMG_", "PROMPT: red ", "fox, snow]\n",
                                      "A fox ", "in the snow."};
    struct Case {
        const char *name;
        const char *route; // "plain", "tools" or "stateful"
        QList<QByteArray> pieces;
        QString stored;
        std::optional<QString> prompt;
        std::optional<QString> expression;
    };
    for (const Case &c : {Case{"chat completions", "plain", tagged, QStringLiteral("A fox in the snow."),
                               QStringLiteral("red fox, snow"), QStringLiteral("joy")},
                          Case{"tool loop", "tools", tagged, QStringLiteral("A fox in the snow."),
                               QStringLiteral("red fox, snow"), QStringLiteral("joy")},
                          Case{"cut off inside the tag",
                               "plain",
                               {"Here it is. ", "[IMG_PROMPT: cat ", "on a"},
                               QStringLiteral("Here it is."),
                               QStringLiteral("cat on a"),
                               std::nullopt},
                          Case{"LM Studio's stateful chat", "stateful", tagged, QStringLiteral("A fox in the snow."),
                               QStringLiteral("red fox, snow"), QStringLiteral("joy")}}) {
        SCOPED_TRACE(c.name);
        const QString route = QString::fromLatin1(c.route);
        if (route == QLatin1String("stateful")) {
            ASSERT_NO_FATAL_FAILURE(connectLmStudio());
            server.route("POST", QStringLiteral("/api/v1/chat"), statefulReply(c.pieces, 250, "resp-tags"));
        } else {
            if (settings()->settings().activeProviderKind != QLatin1String("jan"))
                ASSERT_NO_FATAL_FAILURE(connectJan(true));
            AppSettings s = settings()->settings();
            s.enableToolUse = route == QLatin1String("tools");
            TestUtil::await(settings()->updateSettings(s));
            server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(c.pieces, 250));
        }
        ASSERT_NO_FATAL_FAILURE(pressNewChat());
        const QString id = chat()->currentConversationId();
        ASSERT_NO_FATAL_FAILURE(typeAndSend(QStringLiteral("Show me a fox")));
        // What the window shows while the reply streams, checked as it changes.
        QStringList leaks;
        bool streamed = false;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QString &text : shownTexts())
                    for (const char *part : {"[EXPR", "EXPRESSION", "SSION:", "[IMG", "IMG_PROMPT", "PROMPT:"})
                        if (text.contains(QLatin1String(part)) && !leaks.contains(text)) leaks.append(text);
                streamed = streamed || (chat()->isSendingMessage() && showsText(QStringLiteral("A fox")));
                return !chat()->isSendingMessage() && storedMessages(id).size() == 2;
            },
            30000))
            << bannerText();
        EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QStringLiteral(" | ")).toStdString();
        if (c.stored.startsWith(QLatin1String("A fox")))
            EXPECT_TRUE(streamed) << "the reply never showed while streaming";
        const QList<ChatMessage> rows = storedMessages(id);
        EXPECT_EQ(rows[1].content, c.stored);
        EXPECT_EQ(rows[1].imagePrompt, c.prompt);
        EXPECT_EQ(rows[1].expression, c.expression);
        EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(c.stored); }, 5000));
        for (const QString &text : shownTexts())
            EXPECT_FALSE(text.contains(QLatin1String("IMG_PROMPT")) || text.contains(QLatin1String("EXPRESSION")))
                << text.toStdString();
    }
}

// With a model of this machine, "Regenerate" under the reply gives one reply
// with two versions: the bubble says "2 / 2", the earlier reply is its first
// version, and the chat stores one reply, not two.
TEST_F(ChatEngineJoin, RegeneratingOnTheDeviceGivesOneReplyWithVersions)
{
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    OnDeviceModel tiny;
    tiny.id = QStringLiteral("local/tiny/Q8_0");
    tiny.displayName = QStringLiteral("Tiny");
    tiny.ready = true;
    tiny.localPath = LlamaServerPeer::modelPath();
    OnDeviceModelFiles::setLookup(
        [tiny](const QString &id) { return id == tiny.id ? std::optional<OnDeviceModel>(tiny) : std::nullopt; });
    DesktopRuntimeManager::instance().setPortRangeForTesting(LlamaServerPeer::freeLoopbackPort(), 1);
    struct Restore {
        ~Restore()
        {
            TestUtil::await(LocalInferenceEngine::instance().unload());
            DesktopRuntimeManager::instance().useBundledBinaryForTesting();
            OnDeviceModelFiles::setLookup({});
        }
    } restore;

    startApp();
    AppSettings s = settings()->settings();
    s.activeProviderKind = QStringLiteral("onDeviceGguf");
    s.selectedLocalModelId = tiny.id;
    s.maxTokens = 8;
    s.temperature = 0.0;
    TestUtil::await(settings()->updateSettings(s));
    // A chat the model of this machine answered before; the user opens it from the list.
    const QString id = QStringLiteral("ondevice");
    store(id, QStringLiteral("On device"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hello there"), 1),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("An earlier answer."), 2)});
    const ChatMessage first = storedMessages(id)[1];
    ASSERT_NO_FATAL_FAILURE(clickChatRow(id));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return chat()->currentConversationId() == id && showsText(QStringLiteral("An earlier answer.")); },
        10000));

    clickRegenerate();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ChatMessage> now = storedMessages(id);
            return chat()->error() || (!chat()->isSendingMessage() && !now.isEmpty() && now.last().id != first.id);
        },
        120000))
        << bannerText();

    const QList<ChatMessage> rows = storedMessages(id);
    ASSERT_EQ(rows.size(), 2) << "the old and the new reply are both stored";
    ASSERT_TRUE(rows[1].alternatives);
    ASSERT_EQ(rows[1].alternatives->size(), 1);
    EXPECT_EQ(rows[1].alternatives->first().content, first.content);
    QQuickItem *label = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (label = shown("versionLabel")) != nullptr; }, 10000));
    EXPECT_EQ(label->property("text").toString().toStdString(), "2 / 2");
    QList<QQuickItem *> labels;
    collectShown(rootItem(), QStringLiteral("versionLabel"), labels);
    EXPECT_EQ(labels.size(), 1) << "more than one reply shows versions";
    int assistants = 0;
    for (const ChatMessage &m : chat()->currentMessages())
        assistants += m.role == QLatin1String("assistant") ? 1 : 0;
    EXPECT_EQ(assistants, 1) << "the old and the new reply show side by side";
}

// The model of this machine fails in its engine (llama-server's own error in
// the stream) on a send and on a regeneration: the chat says so in the
// on-device guidance's words, keeps the engine's as the detail, shows none of
// them raw, and its log names no LM Studio.
class OnDeviceFailureJoin : public ChatEngineJoin, public ::testing::WithParamInterface<bool>
{
};

TEST_P(OnDeviceFailureJoin, AnEngineFailureIsToldThroughTheGuidance)
{
    const QString raw = QStringLiteral("Failed to parse input at pos 0: expected peg-native format");
    qputenv("PARVEL_FAKE_SIDECAR_ERROR", raw.toUtf8());
    struct Restore {
        ~Restore() { qunsetenv("PARVEL_FAKE_SIDECAR_ERROR"); }
    } restore;
    const FakeOnDeviceModel stand(home.path());
    const OnDeviceModel &tiny = stand.model;

    startApp();
    AppSettings s = settings()->settings();
    s.activeProviderKind = QStringLiteral("onDeviceGguf");
    s.selectedLocalModelId = tiny.id;
    TestUtil::await(settings()->updateSettings(s));
    const QString id = QStringLiteral("ondevice");
    store(id, QStringLiteral("On device"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hello there"), 1),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("An earlier answer."), 2)});
    ASSERT_NO_FATAL_FAILURE(clickChatRow(id));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return chat()->currentConversationId() == id && showsText(QStringLiteral("An earlier answer.")); },
        10000));
    const bool regenerating = GetParam();
    if (regenerating)
        clickRegenerate();
    else
        typeAndSend(QStringLiteral("Once more"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->error().has_value() && !chat()->isSendingMessage(); }, 60000))
        << "the failure was never told: " << bannerText();
    const QString guidance = ChatErrorLines::serverUnreachableMessage(settings()->settings());
    EXPECT_EQ(chat()->error().value_or(QString()), guidance) << bannerText();
    EXPECT_TRUE(chat()->errorDetail().value_or(QString()).contains(raw))
        << "the engine's words are not kept as the detail: " << bannerText();
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(guidance); }, 5000)) << "the window does not show the guidance";
    for (const QString &text : shownTexts())
        EXPECT_FALSE(text.contains(QLatin1String("peg-native"))) << "shown raw: " << text.toStdString();
    const QString log = DebugLogBuffer::instance().lines().join(u'\n');
    EXPECT_FALSE(log.contains(QLatin1String("LM Studio error"))) << "the on-device failure is logged as LM Studio's";
    EXPECT_TRUE(log.contains(QLatin1String("peg-native"))) << "the engine's words are not in the log";
}

INSTANTIATE_TEST_SUITE_P(Chat, OnDeviceFailureJoin, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Regenerating") : std::string("Sending");
                         });

// Tools and web search on, no SearXNG address: the model is not offered
// web_search but calls it anyway. Nothing is searched: the call is answered
// "Search temporarily unavailable for …", as a search with no provider is,
// and that ends the reply with one error that says what to set up; the call
// and its answer stay in the chat.
TEST_F(ChatEngineJoin, AWebSearchCallWithoutASearchSetUpEndsWithOneErrorNamingTheSearch)
{
    startApp();
    ASSERT_NO_FATAL_FAILURE(connectJan(true));
    AppSettings s = settings()->settings();
    s.enableToolUse = true;
    s.enableWebSearch = true;
    s.searxngUrl.reset();
    TestUtil::await(settings()->updateSettings(s));

    const Json call{{"index", 0},
                    {"id", "call_1"},
                    {"type", "function"},
                    {"function", {{"name", "web_search"}, {"arguments", R"({"query":"weather in Oslo"})"}}}};
    const Json first{{"choices", {{{"index", 0}, {"delta", {{"tool_calls", {call}}}}}}}};
    const Json last{{"choices", {{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}}}};
    FakeHttpServer::Response toolCall;
    toolCall.header("Content-Type", "text/event-stream");
    toolCall.pieces.append({"data: " + QByteArray::fromStdString(first.dump()) + "\n\n", 5});
    toolCall.pieces.append({"data: " + QByteArray::fromStdString(last.dump()) + "\n\n", 5});
    toolCall.pieces.append({"data: [DONE]\n\n", 5});
    // The turn asks for the tool; a request with the tool's answer would be answered.
    server.route("POST", QStringLiteral("/v1/chat/completions"), [toolCall](const FakeHttpServer::Request &r) {
        if (r.body.contains("tool_call_id")) return streamedReply({"Oslo is cold in March."});
        if (r.body.contains("Weather in Oslo?")) return toolCall;
        return streamedReply({"A title"});
    });
    ASSERT_NO_FATAL_FAILURE(pressNewChat());
    const QString id = chat()->currentConversationId();
    ASSERT_NO_FATAL_FAILURE(typeAndSend(QStringLiteral("Weather in Oslo?")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->error().has_value(); }, 20000)) << bannerText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 20000));

    const QString failed = QStringLiteral(
        "Web search failed. Check SearXNG in Settings → Tools → Web Search, or turn off “Prefer SearXNG”.");
    EXPECT_EQ(chat()->error().value_or(QString()), failed);
    // The chat says it once, in its error banner (the chat list beside it has
    // its own banner of the engine's error).
    ASSERT_NE(chatScreen(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(failed, chatScreen()); }, 5000)) << bannerText();
    int shownFailures = 0;
    for (const QString &text : shownTexts(chatScreen()))
        shownFailures += text.contains(QLatin1String("Web search failed")) ? 1 : 0;
    EXPECT_EQ(shownFailures, 1) << shownTexts(chatScreen()).join(QStringLiteral(" | ")).toStdString();
    for (const QString &text : shownTexts())
        EXPECT_FALSE(text.contains(QLatin1String("Unknown tool"))) << text.toStdString();

    // One request to the model: the loop stopped after the call.
    int chats = 0;
    for (const FakeHttpServer::Request &r : server.requests())
        chats += r.path == QLatin1String("/v1/chat/completions") && r.body.contains("Weather in Oslo?") ? 1 : 0;
    EXPECT_EQ(chats, 1);
    // Stored: the question, the call and the search's answer.
    const QList<ChatMessage> rows = storedMessages(id);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].content, QStringLiteral("Weather in Oslo?"));
    EXPECT_TRUE(rows[1].content.startsWith(QLatin1String("Tool call: web_search("))) << rows[1].content.toStdString();
    EXPECT_EQ(rows[2].role, QStringLiteral("tool"));
    EXPECT_EQ(rows[2].content,
              QStringLiteral("Search temporarily unavailable for \"weather in Oslo\". Please try again."));
}
