// Learning after a turn: the transcript, reading the model's answer, and whole
// turns against servers on 127.0.0.1 in each route's stream format, with the
// facts stored in a real memory.db, listed under the reply and undone.
#include "engine/ChatProviderFixture.h"

#include "models/ChatTitle.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "services/memory/MemoryExtraction.h"
#include "services/memory/MemoryService.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/storage/Preferences.h"
#include "support/LlamaServerPeer.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using json = nlohmann::ordered_json;
using TestUtil::await;

namespace
{

TEST(MemoryExtractionAnswer, ReadingTheModelsAnswer)
{
    struct Case {
        const char *name;
        QString answer;
        // A missing replaces leaves the last part empty, and so does one that is not text:
        // {"fact": "Has a dog", "replaces": 3} becomes "Has a dog|general|", where "general" also
        // fills in for the missing category.
        QStringList facts; // "fact|category|replaces"
    };
    // Categories come back in lower case, so "Personal" reads as "personal". An answer without an
    // array, or a blank one, is a normal "nothing learned" and gives an empty list; it must not
    // throw.
    const QList<Case> cases = {
        {"plain", QStringLiteral(R"([{"fact": "Name is Alex", "category": "personal"}])"), {"Name is Alex|personal|"}},
        {"fenced with a language",
         QStringLiteral("```json\n[{\"fact\": \"Lives in Munich\", \"category\": \"Personal\", \"replaces\": "
                        "\"Lives in Berlin\"}]\n```"),
         {"Lives in Munich|personal|Lives in Berlin"}},
        {"wrapped in prose",
         QStringLiteral("Sure! Here you go: [{\"fact\": \"Vegetarian\", \"category\": \"lifestyle\"}] Hope it helps."),
         {"Vegetarian|lifestyle|"}},
        {"empty array", QStringLiteral("[]"), {}},
        {"no array", QStringLiteral("Nothing worth remembering."), {}},
        {"blank", QStringLiteral("   "), {}},
        {"elements that are not objects, empty and null facts, a non-text replaces",
         QStringLiteral(R"([1, "x", null, {"fact": ""}, {"fact": null}, {"fact": "Has a dog", "replaces": 3}])"),
         {"Has a dog|general|"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Flattening each fact to one string lets a single comparison cover count, order and
        // fields, and prints readably on failure. An absent replaces and an empty one look alike
        // here.
        QStringList got;
        for (const MemoryExtraction::Fact &f : MemoryExtraction::parseAnswer(c.answer))
            got.append(f.fact + QLatin1Char('|') + f.category + QLatin1Char('|') + f.replaces.value_or(QString()));
        EXPECT_EQ(got, c.facts);
    }
}

// parseAnswer() is all or nothing: a wrong type in a text field throws away the whole answer, so a
// caller never holds half of it. Null and empty facts are milder and are just skipped, as the
// table above shows.
TEST(MemoryExtractionAnswer, BadAnswersFailBeforeAnythingIsStored)
{
    // The brackets balance, so this is valid JSON nested 5000 levels deep; what has to be refused
    // is the depth, not the syntax.
    const QString deep = QString(5000, u'[') + QString(5000, u']');
    for (const QString &answer :
         {QStringLiteral(R"([{"fact": 5, "category": "work"}])"),
          QStringLiteral(R"([{"fact": "Ok", "category": ["work"]}])"), QStringLiteral("[not json]"), deep}) {
        // The trace is cut to 40 characters because the nested answer alone is 10000 long.
        SCOPED_TRACE(answer.left(40).toStdString());
        EXPECT_THROW(MemoryExtraction::parseAnswer(answer), std::runtime_error);
    }
    // A flood is cut to what a real answer can hold.
    json many = json::array();
    // Each fact has its own number, so the shorter result comes from the cap and not from dropping
    // duplicates.
    for (int i = 0; i < 10000; ++i)
        many.push_back({{"fact", "Fact number " + std::to_string(i)}, {"category", "general"}});
    // Too many facts are cut without an exception, unlike the malformed answers above.
    EXPECT_EQ(MemoryExtraction::parseAnswer(QString::fromStdString(many.dump())).size(), MemoryExtraction::kMaxFacts);
}

TEST(MemoryExtractionTranscript, LinesTakenFromTheNewestMessages)
{
    QList<ChatMessage> chat;
    // Each round adds a user line and a reply, so the line of round i sits at index 2i - 2 and its
    // reply at 2i - 1, which makes 20 messages in all.
    for (int i = 1; i <= 10; ++i) {
        chat.append(ChatMessage{.id = QStringLiteral("u%1").arg(i),
                                .content = QStringLiteral("User line %1").arg(i),
                                .role = QStringLiteral("user")});
        chat.append(ChatMessage{.id = QStringLiteral("a%1").arg(i),
                                .content = QStringLiteral("<think>hm</think>Reply %1<|im_end|>").arg(i),
                                .role = QStringLiteral("assistant")});
    }
    MemoryExtraction::Transcript t = MemoryExtraction::transcriptFor(chat, -1, false, QStringLiteral("Mira"));
    EXPECT_TRUE(t.earlier.isEmpty());
    EXPECT_EQ(t.fresh.first(), QStringLiteral("User: User line 5"));
    EXPECT_EQ(t.fresh.size(), 6);
    // With no earlier lines, text() is the bare list, without the two headings that the next case
    // expects.
    EXPECT_EQ(t.text(), t.fresh.join(QLatin1Char('\n')));

    // Everything up to a8 was handed over before.
    t = MemoryExtraction::transcriptFor(chat, chat.indexOf(chat[15]), false, QStringLiteral("Mira"));
    EXPECT_EQ(t.fresh, (QStringList{QStringLiteral("User: User line 9"), QStringLiteral("User: User line 10")}));
    EXPECT_EQ(t.text(), QStringLiteral("Earlier messages (already processed — context only, do not save facts from "
                                       "these):\nUser: User line 5\nUser: User line 6\nUser: User line 7\nUser: User "
                                       "line 8\n\nNew messages:\nUser: User line 9\nUser: User line 10"));

    // Lore takes the persona's replies, cleaned; prompt-like and long texts.
    QList<ChatMessage> story{
        ChatMessage{.id = QStringLiteral("s"),
                    .content = QStringLiteral("You are a helpful assistant named Mira."),
                    .role = QStringLiteral("user")},
        ChatMessage{.id = QStringLiteral("u"), .content = QString(800, u'x'), .role = QStringLiteral("user")},
        ChatMessage{.id = QStringLiteral("a"),
                    .content = QStringLiteral("<think>plan</think>The gate opens.<|eot_id|>"),
                    .role = QStringLiteral("assistant")}};
    // Three rules show in this result: the user message that reads like a system prompt is
    // dropped, the 800 characters are cut to 500 plus "...", and the reply loses its think block
    // and end token before it is put under the persona's name.
    t = MemoryExtraction::transcriptFor(story, -1, true, QStringLiteral("Mira"));
    EXPECT_EQ(t.fresh, (QStringList{QStringLiteral("User: ") + QString(500, u'x') + QStringLiteral("..."),
                                    QStringLiteral("Mira: The gate opens.")}));
    // The same story without lore keeps only the long user line, since the reply no longer counts
    // and the prompt-like line is still dropped.
    EXPECT_EQ(MemoryExtraction::transcriptFor(story, -1, false, QString()).fresh.size(), 1);
}

TEST(MemoryExtractionRoutes, KindsWithoutARouteGetNoExtraction)
{
    // A kind either names the route its extraction request takes or has none. An unknown kind
    // yields no value and does not fall back to one of the known routes.
    EXPECT_EQ(MemoryExtraction::routeName(QStringLiteral("onDeviceGguf")), QStringLiteral("on-device"));
    EXPECT_EQ(MemoryExtraction::routeName(QStringLiteral("ollama")), QStringLiteral("Ollama /api/chat"));
    EXPECT_EQ(MemoryExtraction::routeName(QStringLiteral("jan")), QStringLiteral("cloud V0"));
    EXPECT_EQ(MemoryExtraction::routeName(QStringLiteral("lmStudio")), QStringLiteral("V1 API"));
    EXPECT_EQ(MemoryExtraction::routeName(QStringLiteral("appleIntelligence")), std::nullopt);
    EXPECT_EQ(MemoryExtraction::routeName(QStringLiteral("someFutureKind")), std::nullopt);
    // A blank persona name must not leave a gap in the sentence, so the prompt speaks of "the
    // character" instead.
    EXPECT_TRUE(MemoryExtraction::extractionPromptForScope(MemoryScope::lore, QStringLiteral(" "))
                    .startsWith(QStringLiteral("You are a roleplay continuity assistant. The user is roleplaying "
                                               "with the character. Extract")));
    // Counting line breaks notices a lost or merged line without a copy of the whole prompt here;
    // 29 breaks make 30 lines. A wanted change to the number of prompt lines has to update this
    // count.
    EXPECT_EQ(MemoryExtraction::extractionPromptForScope(MemoryScope::global, std::nullopt).count(QLatin1Char('\n')),
              29);
}

// --- whole turns ------------------------------------------------------------

QByteArray lmsEvent(const json &payload)
{
    // The type is sent twice, as the event name and inside the data, and the blank line ends the
    // event. at() throws if a payload has no type, so a mistake in a test shows at once.
    return "event: " + QByteArray::fromStdString(payload.at("type").get<std::string>()) +
           "\ndata: " + QByteArray::fromStdString(payload.dump()) + "\n\n";
}

// One route: where its chat requests go, its stream format, and how its
// request body reads.
struct Route {
    const char *name;
    QString kind; // "cloud", "ollama", "lmStudio"
    QString path;
    // When error is true the text is ignored and the route reports a failure inside its stream, in
    // its own format.
    std::function<FakeHttpServer::Response(const std::string &text, bool error)> stream;
};

FakeHttpServer::Response sseText(const std::string &text, bool error)
{
    QList<QByteArray> pieces;
    if (error) {
        pieces.append("data: {\"error\":{\"message\":\"model crashed\"}}\n\n");
    } else {
        // The extra pair of braces makes choices an array with one object. With one pair less,
        // nlohmann would read the inner pairs as an object.
        const json chunk{{"choices", {{{"delta", {{"content", text}}}}}}};
        pieces.append("data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n");
    }
    // The end marker follows the error chunk too, so the client has to act on the error itself and
    // cannot rely on a stream that breaks off.
    pieces.append("data: [DONE]\n\n");
    return FakeHttpServer::Response::stream(pieces, 0, "text/event-stream");
}

FakeHttpServer::Response ndjsonText(const std::string &text, bool error)
{
    // The error line stands alone, with no closing "done" line after it.
    if (error) return FakeHttpServer::Response::stream({"{\"error\":\"model crashed\"}\n"}, 0, "application/x-ndjson");
    // The text comes in a line with done set to false; a second line without any message then ends
    // the reply.
    const json line{{"model", "m1"}, {"message", {{"role", "assistant"}, {"content", text}}}, {"done", false}};
    return FakeHttpServer::Response::stream({QByteArray::fromStdString(line.dump()) + "\n",
                                             R"({"model":"m1","done":true})"
                                             "\n"},
                                            0, "application/x-ndjson");
}

FakeHttpServer::Response lmsText(const std::string &text, bool error)
{
    QByteArray body;
    if (error) {
        body = lmsEvent({{"type", "error"}, {"error", {{"message", "model crashed"}}}});
    } else {
        // Both events travel in one piece, so the client has to separate them at the blank line
        // and cannot count on one event per read.
        body = lmsEvent({{"type", "message.delta"}, {"content", text}}) +
               lmsEvent({{"type", "chat.end"},
                         {"result", {{"response_id", "r1"}, {"stats", json::object()}, {"output", json::array()}}}});
    }
    return FakeHttpServer::Response::stream({body}, 0, "text/event-stream");
}

// What an extraction request said, whatever its route's body form.
struct Asked {
    // A list, so that a test can tell one joined system message from several separate ones.
    QStringList system;
    QString user;
    // This and the fields below stay at zero or false when the request lacks the value, so a
    // forgotten setting fails as a plain mismatch against 0.2 or 1024.
    double temperature = 0;
    qint64 maxTokens = 0;
    bool tools = false;
};

Asked readRequest(const QString &kind, const json &body)
{
    Asked asked;
    // This body has no messages array: the system text and the user text are two plain fields, so
    // the system list has one entry here, even if that is empty.
    if (kind == QLatin1String("lmStudio")) {
        asked.system = QStringList{QString::fromStdString(body.value("system_prompt", ""))};
        asked.user = QString::fromStdString(body.value("input", ""));
        asked.temperature = body.value("temperature", 0.0);
        asked.maxTokens = body.value("max_output_tokens", qint64(0));
        asked.tools = body.contains("integrations") || body.contains("tools");
        return asked;
    }
    // at() throws when the array is missing, which fails the test with a clear cause. If there
    // were several user messages the last one would win.
    for (const json &m : body.at("messages")) {
        const QString content = QString::fromStdString(m.value("content", ""));
        if (m.value("role", "") == "system") asked.system.append(content);
        if (m.value("role", "") == "user") asked.user = content;
    }
    // Ollama nests its sampling values under "options", the OpenAI-style body has them at the top
    // level. Both branches are parts of body, so the reference is valid as long as body is.
    const json &options = kind == QLatin1String("ollama") ? body.at("options") : body;
    asked.temperature = options.value("temperature", 0.0);
    asked.maxTokens = options.value(kind == QLatin1String("ollama") ? "num_predict" : "max_tokens", qint64(0));
    asked.tools = body.contains("tools");
    return asked;
}

// The fixture runs whole chat turns through the provider against a local server, while its own
// store and persona service are registered as the shared instances. Tests therefore see what a
// turn learned by looking directly into store.
class MemoryExtractionTurnTest : public ChatProviderFixture
{
protected:
    // The base class goes first because provider and dir, used right after it, are inherited. Both
    // services are registered before they are loaded, and the loads are awaited so that no test
    // starts on a store that is still empty.
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        ASSERT_TRUE(server.listen());
        preferences = std::make_unique<Preferences>(dir.filePath(QStringLiteral("memory-prefs.json")));
        store = std::make_unique<MemoryService>(dir.filePath(QStringLiteral("memory.db")), preferences.get());
        personas = std::make_unique<PersonaMemoryService>(preferences.get());
        MemoryService::setInstanceForTests(store.get());
        PersonaMemoryService::setInstanceForTests(personas.get());
        await(store->load());
        await(personas->load());
    }
    // The base class is taken down while both services are still registered, so its own cleanup
    // can reach them. The instance pointers are then cleared before the members are destroyed, or
    // they would dangle into the next test.
    void TearDown() override
    {
        ChatProviderFixture::TearDown();
        PersonaMemoryService::setInstanceForTests(nullptr);
        MemoryService::setInstanceForTests(nullptr);
    }

    // Chat replies, titles and extraction answers on one route.
    void serve(const Route &route, std::string extractionAnswer, bool extractionFails = false)
    {
        // Requests of earlier table rows are forgotten here, so extractionRequests() counts those
        // of the current case alone.
        server.clearRequests();
        // The server keeps this handler after serve() has returned, so it captures copies of the
        // route and the answer and no references to the parameters.
        server.route("POST", route.path, [=](const FakeHttpServer::Request &r) {
            // Chat and extraction share one path, so the request is recognised by words of its
            // prompt: the first phrase marks the ordinary one, the second the lore one. Rewording
            // those prompts means changing this line and extractionRequests() together. Only the
            // extraction can be made to fail; the chat reply stays good.
            if (r.body.contains("memory extraction assistant") || r.body.contains("roleplay continuity"))
                return route.stream(extractionAnswer, extractionFails);
            return route.stream("Noted, thanks.", false);
        });
        if (route.kind == QLatin1String("lmStudio")) {
            // The chat's own reply may take the OpenAI-style path on this server.
            server.route("POST", QStringLiteral("/v1/chat/completions"),
                         [](const FakeHttpServer::Request &) { return sseText("Noted, thanks.", false); });
        }
    }

    AppSettings settingsFor(const Route &route)
    {
        if (route.kind == QLatin1String("cloud")) return routeToServer(server.baseUrlString(), QStringLiteral("m1"));
        if (route.kind == QLatin1String("ollama"))
            return openAiCompatibleAt(server.baseUrlString(), QStringLiteral("m1"), CloudApiType::ollama);
        return routedTo(server.baseUrlString(), QStringLiteral("lmStudio"), std::nullopt);
    }

    // The search looks at bodies and not at paths, so an extraction request is found whichever
    // path it took.
    QList<json> extractionRequests() const
    {
        QList<json> found;
        for (const FakeHttpServer::Request &r : server.requests())
            if (r.body.contains("memory extraction assistant") || r.body.contains("roleplay continuity"))
                found.append(json::parse(r.body.toStdString()));
        return found;
    }

    // A new, empty memory.db for the next case of a table.
    void SetUpStoreAgain()
    {
        // The counter lives for the whole run, so each call gets a new file name, from memory-1.db
        // on; SetUp() itself uses memory.db.
        static int round = 0;
        // The old store is unregistered first, since the assignment below destroys it and the
        // shared pointer would point to a dead object until the new one is set.
        MemoryService::setInstanceForTests(nullptr);
        store = std::make_unique<MemoryService>(dir.filePath(QStringLiteral("memory-%1.db").arg(++round)),
                                                preferences.get());
        MemoryService::setInstanceForTests(store.get());
        await(store->load());
    }

    // Extraction is a background job that can still be running when the reply is complete. Without
    // this wait a test could count requests or read the store too early, and a check for "nothing
    // happened" would pass for the wrong reason.
    void waitForJobs()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 30000));
    }

    // This is the last stored row whatever its role, so it is the reply only if the turn kept one.
    // It is empty when nothing was stored.
    QString lastReplyId(const QString &conversation)
    {
        const QList<ChatMessage> rows = storedMessages(conversation);
        return rows.isEmpty() ? QString() : rows.last().id;
    }

    // The list is sorted so that comparisons do not depend on the store's order; expected lists
    // must be written in sorted order too.
    QStringList contents() const
    {
        QStringList list;
        for (const MemoryItem &item : store->items())
            list.append(item.content);
        list.sort();
        return list;
    }

    FakeHttpServer server;
    // Declared before the two services that are given its raw pointer. Members are destroyed in
    // reverse order, so it outlives them both.
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<MemoryService> store;
    std::unique_ptr<PersonaMemoryService> personas;
};

// The list is built on first use and then stays for the whole run, which lets tests hold
// references such as routes().first(). The first entry is the OpenAI-style one, and the tests that
// need a single route count on that.
const QList<Route> &routes()
{
    static const QList<Route> list = {
        {"OpenAI-style SSE", QStringLiteral("cloud"), QStringLiteral("/v1/chat/completions"), sseText},
        {"Ollama NDJSON", QStringLiteral("ollama"), QStringLiteral("/api/chat"), ndjsonText},
        {"LM Studio V1 events", QStringLiteral("lmStudio"), QStringLiteral("/api/v1/chat"), lmsText},
    };
    return list;
}

TEST_F(MemoryExtractionTurnTest, EachRouteAsksOnceStoresTheFactsAndListsThemUnderTheReplyForUndo)
{
    for (const Route &route : routes()) {
        SCOPED_TRACE(route.name);
        // Without a new store, the memories left by the previous route would change the "Existing
        // memories" part of the prompt and the final contents.
        SetUpStoreAgain();
        // This memory plays two parts: it must appear in the request as one that exists already,
        // and it is the target of "replaces" in the answer.
        ASSERT_TRUE(await(store->addItem(QStringLiteral("Lives in Berlin"), QStringLiteral("personal"), std::nullopt,
                                         MemoryScope::global)));
        // The answer is wrapped in prose and a fence, so the turn also depends on parseAnswer()
        // finding the array inside. One fact replaces an old memory and the other is new, which
        // gives one event of each kind.
        serve(route, "Here you are:\n```json\n[{\"fact\": \"Lives in Munich\", \"category\": \"personal\", "
                     "\"replaces\": \"Lives in Berlin\"}, {\"fact\": \"Plays the cello every weekend\", "
                     "\"category\": \"lifestyle\"}]\n```");
        const QString chat = sendInNewChat(settingsFor(route), QStringLiteral("I moved from Berlin to Munich and "
                                                                              "play the cello every weekend."));
        ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
        waitForJobs();

        const QList<json> asked = extractionRequests();
        // One turn leads to exactly one extraction request, also on the LM Studio route with its
        // second chat path.
        ASSERT_EQ(asked.size(), 1);
        const Asked request = readRequest(route.kind, asked.first());
        const QString extractionPrompt = MemoryExtraction::extractionPromptForScope(MemoryScope::global, std::nullopt);
        const QString source = MemoryExtraction::sourceInstruction(MemoryScope::global);
        const QString existing = QStringLiteral("Existing memories (do NOT duplicate these):\nLives in Berlin");
        // Every client sends the system messages as one, joined by blank lines
        // (the OpenAI-style and Ollama clients trim each one first).
        const QString first = route.kind == QLatin1String("lmStudio") ? extractionPrompt : extractionPrompt.trimmed();
        ASSERT_EQ(request.system.size(), 1);
        // The order is prompt, source instruction, then existing memories. Standard strings are
        // compared because they print as readable text when these long values differ.
        EXPECT_EQ(request.system.first().toStdString(),
                  QString(first + QStringLiteral("\n\n") + source + QStringLiteral("\n\n") + existing).toStdString());
        EXPECT_EQ(request.user,
                  QStringLiteral("User: I moved from Berlin to Munich and play the cello every weekend."));
        EXPECT_DOUBLE_EQ(request.temperature, 0.2);
        EXPECT_EQ(request.maxTokens, 1024);
        EXPECT_FALSE(request.tools);

        // There are two entries and not three: "Lives in Munich" took the place of "Lives in
        // Berlin" and was not added beside it.
        EXPECT_EQ(contents(),
                  (QStringList{QStringLiteral("Lives in Munich"), QStringLiteral("Plays the cello every weekend")}));
        const QString reply = lastReplyId(chat);
        const QList<MemoryEvent> events = provider.openChat().memoryEventsFor(reply);
        // Events follow the order of the answer. The updated one carries the old text, which is
        // what undo needs to bring it back.
        ASSERT_EQ(events.size(), 2);
        EXPECT_EQ(events[0].kind, MemoryEvent::Kind::updated);
        EXPECT_EQ(events[0].previousContent, QStringLiteral("Lives in Berlin"));
        EXPECT_EQ(events[1].kind, MemoryEvent::Kind::created);

        // The loop runs over its own list, so undoing an event, which removes it from the reply,
        // does not disturb the iteration.
        for (const MemoryEvent &event : events)
            EXPECT_TRUE(await(provider.memory().undoMemoryEvent(reply, event)));
        // Undoing the update restores the old wording and undoing the creation removes the cello
        // memory, which leaves the store as it was before the turn.
        EXPECT_EQ(contents(), (QStringList{QStringLiteral("Lives in Berlin")}));
        EXPECT_TRUE(provider.openChat().memoryEventsFor(reply).isEmpty());
    }
}

TEST_F(MemoryExtractionTurnTest, AnErrorFromTheServerOrABadAnswerStoresNothing)
{
    for (const Route &route : routes()) {
        // Both ways of failing run on each of the three routes, six rounds in all. In the error
        // round the answer text below is ignored.
        for (const bool errorChunk : {true, false}) {
            SCOPED_TRACE(std::string(route.name) + (errorChunk ? ": error chunk" : ": non-text fact"));
            SetUpStoreAgain();
            // The first fact is valid, yet the number in the second one spoils the whole answer,
            // so "Has a cat" must not be stored either.
            serve(route, R"([{"fact": "Has a cat", "category": "personal"}, {"fact": 7}])", errorChunk);
            const QString chat = sendInNewChat(settingsFor(route), QStringLiteral("My cat Tom sleeps on my desk."));
            // The chat reply itself succeeded: a failed extraction must not show up as an error of
            // the turn.
            ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
            waitForJobs();
            // One request also means that a failed extraction is not repeated.
            EXPECT_EQ(extractionRequests().size(), 1);
            EXPECT_TRUE(store->items().isEmpty());
            EXPECT_TRUE(provider.openChat().memoryEventsFor(lastReplyId(chat)).isEmpty());
        }
    }
}

TEST_F(MemoryExtractionTurnTest, TurnsThatAreNotExtractedFromAndTheNextTurnOffersOnlyNewLines)
{
    const Route &route = routes().first();
    // The answer is an empty array, so nothing is stored and the cases differ only in whether a
    // request was made.
    serve(route, "[]");
    const AppSettings settings = settingsFor(route);
    // A greeting is not worth asking about.
    sendInNewChat(settings, QStringLiteral("hi there"));
    waitForJobs();
    EXPECT_TRUE(extractionRequests().isEmpty());

    // Memory switched off.
    store->setEnabled(false);
    // The same sentence does lead to a request further down, so the switch alone accounts for the
    // silence here. The same holds for the persona that does not share.
    sendInNewChat(settings, QStringLiteral("I work as a carpenter in Leeds."));
    waitForJobs();
    EXPECT_TRUE(extractionRequests().isEmpty());
    store->setEnabled(true);

    // A persona that does not share memory.
    AppSettings private_ = settings;
    // The persona goes into a copy of the settings, so the two turns at the end run without it.
    SystemPrompt closed;
    closed.id = QStringLiteral("closed");
    closed.name = QStringLiteral("Closed");
    closed.shareMemories = false;
    private_.savedSystemPrompts = QList<SystemPrompt>{closed};
    private_.selectedSystemPromptId = closed.id;
    sendInNewChat(private_, QStringLiteral("I work as a carpenter in Leeds."));
    waitForJobs();
    EXPECT_TRUE(extractionRequests().isEmpty());

    // Two turns: the second offers its own line as new, the first as context.
    sendInNewChat(settings, QStringLiteral("I work as a carpenter in Leeds."));
    // The first extraction has to be finished before the next turn starts, so that its line counts
    // as processed and the two requests arrive in a known order.
    waitForJobs();
    // This continues the conversation just opened, unlike sendInNewChat(), because the split into
    // earlier and new lines exists only within one chat.
    await(provider.sendMessage(QStringLiteral("My daughter starts school in May."), settings, nullptr, nullptr));
    waitForJobs();
    const QList<json> asked = extractionRequests();
    // Nothing was cleared since serve(), so the count covers the silent turns above as well: only
    // the last two turns asked.
    ASSERT_EQ(asked.size(), 2);
    // The server's reply "Noted, thanks." is in neither part, since only user lines go into this
    // kind of transcript.
    EXPECT_EQ(readRequest(route.kind, asked[1]).user,
              QStringLiteral("Earlier messages (already processed — context only, do not save facts from these):\n"
                             "User: I work as a carpenter in Leeds.\n\nNew messages:\nUser: My daughter starts "
                             "school in May."));
}

// A group chat learns only when one of its participants' personas shares
// memories; a participant without a persona speaks for the selected one.
TEST_F(MemoryExtractionTurnTest, AGroupChatIsLearnedFromOnlyWhenOneOfItsPersonasSharesMemories)
{
    const Route &route = routes().first();
    // The id doubles as the name, so the table below can refer to personas by readable ids.
    const auto persona = [](const char *id, bool shares) {
        SystemPrompt p;
        p.id = QString::fromLatin1(id);
        p.name = QString::fromLatin1(id);
        p.content = QStringLiteral("You are ") + p.name + QLatin1Char('.');
        p.shareMemories = shares;
        return p;
    };
    struct Case {
        const char *name;
        QList<std::optional<QString>> personas; // one per participant
        // Used for participants without a persona of their own. If this has no value either, such
        // a participant counts as sharing, as the last case shows: closedB refuses and the chat is
        // still learned from.
        std::optional<QString> selected;
        bool learned;
    };
    const QList<Case> cases = {
        {"every persona refuses", {QStringLiteral("closedA"), QStringLiteral("closedB")}, std::nullopt, false},
        {"one persona shares", {QStringLiteral("closedA"), QStringLiteral("open")}, std::nullopt, true},
        {"no personas, the selected one refuses", {std::nullopt, std::nullopt}, QStringLiteral("closedA"), false},
        {"no persona and nothing selected", {std::nullopt, QStringLiteral("closedB")}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty store; otherwise the carpenter fact of an earlier case
        // would be found again where nothing should be learned.
        SetUpStoreAgain();
        serve(route, R"([{"fact": "Works as a carpenter", "category": "work"}])");
        AppSettings settings = settingsFor(route);
        // The same three personas are saved in each round, so the cases differ only in who takes
        // part and which persona is selected.
        settings.savedSystemPrompts =
            QList<SystemPrompt>{persona("closedA", false), persona("closedB", false), persona("open", true)};
        settings.selectedSystemPromptId = c.selected;
        GroupChatEngine::NewGroupChat chat;
        for (int i = 0; i < c.personas.size(); ++i) {
            GroupChatParticipant p;
            p.id = QStringLiteral("p%1").arg(i);
            p.displayName = QStringLiteral("Member %1").arg(i);
            p.modelId = QStringLiteral("m1");
            p.order = i;
            p.providerKind = QStringLiteral("cloud");
            // The same value for each participant, and unrelated to the participant ids "p0" and
            // "p1" set above.
            p.cloudProviderId = QStringLiteral("p1");
            p.personaId = c.personas.at(i);
            chat.participants.append(p);
        }
        await(provider.groupChat().createGroupChat(chat));
        // A group chat starts with its memory off: the user turned it on.
        json chatSettings = provider.currentConversation()->settings.json();
        // Only this key changes and the rest of the chat's settings is written back as it was.
        // Without it no case would learn anything and the refusing ones would prove nothing.
        chatSettings["memoryEnabled"] = true;
        await(provider.updateChatSettings(chatSettings));
        await(provider.sendMessage(QStringLiteral("I work as a carpenter in Leeds."), settings, nullptr, nullptr));
        ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
        waitForJobs();
        // Two participants take part, but the turn is extracted from once and not once per
        // participant.
        EXPECT_EQ(extractionRequests().size(), c.learned ? 1 : 0);
        EXPECT_EQ(contents(), c.learned ? QStringList{QStringLiteral("Works as a carpenter")} : QStringList{});
    }
}

} // namespace

namespace
{

FakeHttpServer::Response saveMemoryCall(const std::string &fact)
{
    // The arguments are a string that itself holds JSON, hence the inner dump(); the OpenAI format
    // does not take an object there.
    const json call{{"index", 0},
                    {"id", "c1"},
                    {"type", "function"},
                    {"function", {{"name", "save_memory"}, {"arguments", json{{"fact", fact}}.dump()}}}};
    const json first{{"choices", {{{"delta", {{"tool_calls", {call}}}}}}}};
    // The empty delta with the finish reason "tool_calls" ends this response without any text: the
    // client has to run the tool and ask again.
    const json last{{"choices", {{{"delta", json::object()}, {"finish_reason", "tool_calls"}}}}};
    return FakeHttpServer::Response::stream({"data: " + QByteArray::fromStdString(first.dump()) + "\n\ndata: " +
                                             QByteArray::fromStdString(last.dump()) + "\n\ndata: [DONE]\n\n"},
                                            0, "text/event-stream");
}

// A memory saved by a tool waits as pending until the reply that caused it is stored. The test
// follows such an event through two failures, one that leaves some text and one that leaves none.
TEST_F(MemoryExtractionTurnTest, ToolWritesOfAFailedReplyStayWithItsPartOrAreDropped)
{
    AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
    settings.enableToolUse = true;
    settings.enableWebSearch = false;
    // The text comes in a piece of its own before the error, so the client already holds a part of
    // the reply when the failure arrives.
    const FakeHttpServer::Response partialThenError =
        FakeHttpServer::Response::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"Saved it, and \"}}]}\n\n",
                                          "data: {\"error\":{\"message\":\"model crashed\"}}\n\n"},
                                         0, "text/event-stream");

    // The reply failed after some text: that kept part lists the saved memory.
    server.routeSequence("POST", QStringLiteral("/v1/chat/completions"),
                         {saveMemoryCall("Has a sister called Ines"), partialThenError});
    // The turn takes two requests: the first is answered with the tool call, the second, sent
    // after the tool ran, with the text that breaks off.
    const QString first = sendInNewChat(settings, QStringLiteral("Remember that my sister is called Ines."));
    ASSERT_TRUE(provider.error());
    waitForJobs();
    const QList<ChatMessage> rows = storedMessages(first);
    ASSERT_FALSE(rows.isEmpty());
    // If the partial reply had not been kept, the last row would be the user's message and the
    // events would be looked up under the wrong id.
    ASSERT_EQ(rows.last().role, QStringLiteral("assistant"));
    const QList<MemoryEvent> kept = provider.openChat().memoryEventsFor(rows.last().id);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().content, QStringLiteral("Has a sister called Ines"));
    // The event has moved from the pending list to the kept reply, so it cannot be listed a second
    // time under a later one.
    EXPECT_TRUE(provider.openChat().pendingToolMemoryEvents().isEmpty());

    // Failed before any text: nothing to list it under, and the next reply does not take it.
    server.routeSequence("POST", QStringLiteral("/v1/chat/completions"),
                         {saveMemoryCall("Owns a red bicycle"), FakeHttpServer::Response::withStatus(500, "down")});
    // The tool call succeeds again, but the second request gets status 500, so there is no
    // assistant text to attach the event to.
    sendInNewChat(settings, QStringLiteral("Remember that my bicycle is red."));
    ASSERT_TRUE(provider.error());
    waitForJobs();
    EXPECT_TRUE(provider.openChat().pendingToolMemoryEvents().isEmpty());
    // This replaces the used-up sequence with one fixed reply for any further request.
    server.route("POST", QStringLiteral("/v1/chat/completions"), sseText("Sure.", false));
    const QString third = sendInNewChat(settings, QStringLiteral("What is the capital of Peru?"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    waitForJobs();
    // An extraction request would also be answered "Sure.", which holds no array and adds no
    // event, so anything listed here could only be left over from the bicycle turn.
    EXPECT_TRUE(provider.openChat().memoryEventsFor(lastReplyId(third)).isEmpty());
}

} // namespace

namespace
{

// A whole turn against a real llama-server: the reply, then the extraction
// through the same client. What the random-weight model says is not looked
// at: whatever it stores must be listed under the reply, nothing else.
TEST_F(MemoryExtractionTurnTest, AWholeTurnAgainstARealLlamaServer)
{
    // Without a usable llama-server the test is skipped with the reason and does not fail.
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    // This is the one memory known to exist beforehand, the 1 in the final count.
    ASSERT_TRUE(await(store->addItem(QStringLiteral("Lives in Bergen"), QStringLiteral("personal"), std::nullopt,
                                     MemoryScope::global)));
    AppSettings settings = routeToServer(peer.baseUrl().toString(), peer.modelAlias());
    // The limit keeps the chat reply short, since a model with random weights may not stop by
    // itself.
    settings.maxTokens = 24;
    const QString chat = sendInNewChat(settings, QStringLiteral("I moved from Berlin to Bergen last spring."));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    // The limit is four times that of waitForJobs(), because here a real model generates the
    // extraction answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.backgroundJobs().idle(); }, 120000));
    const QList<MemoryEvent> events = provider.openChat().memoryEventsFor(lastReplyId(chat));
    // Only created events add a row, while an updated one changes a row in place. With two created
    // and one updated event the store must hold three items.
    int created = 0;
    for (const MemoryEvent &event : events)
        created += event.kind == MemoryEvent::Kind::created ? 1 : 0;
    // The check holds for any answer, even an unreadable one: no events then means just the seeded
    // memory.
    EXPECT_EQ(store->items().size(), 1 + created);
}

} // namespace
