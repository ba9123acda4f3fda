// A send whose chat is left before its request goes out: the user opens
// another chat while LM Studio prepares the model. The request is built from
// the chat that sent (its session, its history, its own stale-session retry),
// never from the chat that is open when the route starts.
#include "ChatProviderFixture.h"
#include "support/FakeHttpServer.h"
#include "support/FakeLmStudio.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// Builds one server-sent event whose event name repeats the type field of its JSON; at() throws if
// that field is missing. dump() without an indent stays on one line, which the data line needs,
// and the blank line at the end closes the event.
QByteArray statefulEvent(const Json &event)
{
    return "event: " + QByteArray::fromStdString(event.at("type").get<std::string>()) +
           "\ndata: " + QByteArray::fromStdString(event.dump()) + "\n\n";
}

// Scripts a complete stateful answer: start, one text delta, then the end event. The response_id
// of the end event is what the sending chat must afterwards hold as its lastResponseId.
FakeHttpServer::Response statefulReply(const QString &text, const QString &responseId)
{
    return FakeHttpServer::Response::stream(
        {statefulEvent({{"type", "chat.start"}, {"model_instance_id", "org/model-7b"}}),
         statefulEvent({{"type", "message.delta"}, {"content", text.toStdString()}}),
         statefulEvent({{"type", "chat.end"}, {"response_id", responseId.toStdString()}})},
        1, "text/event-stream");
}

// Adds helpers that write chats straight into the database and read them back from there, so that
// the tests compare what was stored and not only what the provider holds in memory.
class ChatSwitchDuringSendTest : public ChatProviderFixture
{
protected:
    // Stores a chat with its messages and waits for the insert. An empty lastResponseId means that
    // the chat has no server session to continue. The provider does not learn of the chat here, so
    // the tests call loadConversations before they select it.
    QString storeChat(const QString &id, const QList<ChatMessage> &messages, std::optional<QString> lastResponseId)
    {
        ChatConversation c{.id = id, .title = id};
        c.lastResponseId = lastResponseId;
        // A session made with the instructions this build sends.
        c.settings = JsonObject(Json{{"sessionInstructionsVersion", 2}});
        // The conversation carries the ids of its messages in the same order as the list that is
        // inserted with it.
        for (const ChatMessage &m : messages)
            c.messageIds.append(m.id);
        TestUtil::await(db.insertConversationWithMessages(c, messages));
        return id;
    }
    // Reads every conversation afresh from the database and picks the one with this id. The result
    // is empty when there is none; the callers below dereference it directly, so they pass only
    // ids they have stored.
    std::optional<ChatConversation> storedChat(const QString &id)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == id) return c;
        return std::nullopt;
    }
};

} // namespace

// Each case stores chats A and B, starts a send in A, opens B while the model list is held back,
// and then inspects the recorded chat requests. Texts of A start with "Alpha" and those of B with
// "Beta", so a request built from the wrong chat shows in its words.
TEST_F(ChatSwitchDuringSendTest, TheRequestCarriesTheSendingChatsSessionAndHistory)
{
    // A stale session presupposes a session, so there is no case with only staleOnServer set.
    struct Case {
        const char *name;
        bool sessionInA;    // chat A continues a server session
        bool staleOnServer; // the server no longer knows that session
    };
    for (const Case c : {Case{"A continues its session", true, false}, Case{"A has no session", false, false},
                         Case{"A's session is stale on the server", true, true}}) {
        SCOPED_TRACE(c.name);
        FakeSettingsServices fake;
        FakeLmStudio lms;
        ASSERT_TRUE(lms.start());
        lms.holdLoaded(4096);
        std::unique_ptr<SettingsProvider> owner = lms.settingsOwner(fake);
        SettingsProviderTestPeer::record(*owner).selectedModel = lms.key;
        provider.setSendSettingsProvider(owner.get());

        // The database outlives a single pass of the loop, so the ids carry the clock value, which
        // moves on at the end of each pass. Without that the second case would store the same ids
        // again.
        const QString a = QStringLiteral("chat-a-") + QString::number(clockMs);
        const QString b = QStringLiteral("chat-b-") + QString::number(clockMs);
        storeChat(
            a,
            {message(QStringLiteral("a-u1-") + a, QStringLiteral("user"), QStringLiteral("Alpha one"), 1000),
             message(QStringLiteral("a-a1-") + a, QStringLiteral("assistant"), QStringLiteral("Alpha reply"), 1100)},
            c.sessionInA ? std::optional<QString>(QStringLiteral("resp-a")) : std::nullopt);
        // B has a session of its own in every case, so taking the session from the open chat would
        // send "resp-b" and be noticed.
        storeChat(
            b,
            {message(QStringLiteral("b-u1-") + b, QStringLiteral("user"), QStringLiteral("Beta one"), 2000),
             message(QStringLiteral("b-a1-") + b, QStringLiteral("assistant"), QStringLiteral("Beta reply"), 2100)},
            QStringLiteral("resp-b"));
        TestUtil::await(provider.loadConversations());
        TestUtil::await(provider.selectConversation(a));
        ASSERT_EQ(provider.currentConversationId(), a);

        // The model list of the preparation comes late: the user opens B meanwhile.
        const int listsBefore = lms.server.requestCount(QStringLiteral("/api/v1/models"));
        FakeHttpServer::Response late = FakeHttpServer::Response::json(QByteArray::fromStdString(
            Json{{"models", {FakeLmStudio::entryOf(lms.key, "Model 7B", lms.instances)}}}.dump()));
        // The delay of 2.5 seconds is the window in which B must be opened. It has to be longer
        // than selecting a conversation takes, or the guard on the request count below fails.
        late.delayMs = 2500;
        lms.server.route("GET", QStringLiteral("/api/v1/models"), late);
        QList<FakeHttpServer::Response> replies;
        // A stale session costs one extra reply: the first POST is refused with status 400 and the
        // second one gets the answer. In the other cases the answer comes first.
        if (c.staleOnServer) {
            replies.append(FakeHttpServer::Response::json(
                R"({"error":{"message":"Could not find stored response for previous_response_id","param":"previous_response_id"}})",
                400));
        }
        replies.append(statefulReply(QStringLiteral("Answer for A"), QStringLiteral("resp-a2")));
        lms.server.routeSequence("POST", QStringLiteral("/api/v1/chat"), replies);

        // The send is deliberately not awaited. The task is kept in a variable so that the test
        // can switch chats while it is under way and ask later whether it has finished.
        QCoro::Task<> send = provider.sendMessage(QStringLiteral("Alpha two"), owner->settings(), owner.get(), nullptr);
        // Once the count has risen above the earlier one, the send has reached the model
        // preparation and is waiting for the delayed list. Switching before that point would test
        // a send that has not yet got that far.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return lms.server.requestCount(QStringLiteral("/api/v1/models")) > listsBefore; }, 10000));
        TestUtil::await(provider.selectConversation(b));
        ASSERT_EQ(provider.currentConversationId(), b);
        // Proves that the switch came before the request. If a chat request had already gone out,
        // the checks below could pass without the switch having mattered.
        ASSERT_EQ(lms.server.requestCount(QStringLiteral("/api/v1/chat")), 0) << "B was opened too late";
        ASSERT_TRUE(QTest::qWaitFor([&] { return send.isReady(); }, 20000));

        // The server also records the model list requests, so only the bodies sent to the chat
        // path are collected, in order of arrival.
        QList<Json> bodies;
        for (const FakeHttpServer::Request &r : lms.server.requests())
            if (r.path == QLatin1String("/api/v1/chat")) bodies.append(Json::parse(r.body.toStdString()));
        // The stale case needs exactly two requests, the refused one and its retry. It is an
        // ASSERT because first() and last() below need a list that is not empty.
        ASSERT_EQ(bodies.size(), c.staleOnServer ? 2 : 1);
        // The first request continues A's session, or carries A's history.
        const std::string first = bodies.first().at("input").get<std::string>();
        EXPECT_EQ(first.find("Beta"), std::string::npos) << first;
        // With a session the server already knows the earlier turns, so only the new message may
        // be sent. Without one the same input string has to carry the whole history.
        if (c.sessionInA) {
            EXPECT_EQ(bodies.first().value("previous_response_id", std::string()), "resp-a");
            EXPECT_EQ(first.find("Alpha one"), std::string::npos) << "history sent beside the session: " << first;
        } else {
            EXPECT_FALSE(bodies.first().contains("previous_response_id"));
            EXPECT_NE(first.find("Alpha one"), std::string::npos) << first;
            EXPECT_NE(first.find("Alpha reply"), std::string::npos) << first;
        }
        EXPECT_NE(first.find("Alpha two"), std::string::npos) << first;
        if (c.staleOnServer) {
            // The retry resends A's own history; A's session is dropped, B's kept.
            const std::string retry = bodies.last().at("input").get<std::string>();
            EXPECT_FALSE(bodies.last().contains("previous_response_id"));
            EXPECT_NE(retry.find("Alpha one"), std::string::npos) << retry;
            EXPECT_EQ(retry.find("Beta"), std::string::npos) << retry;
        }
        // B was open when the answer arrived, so this fails if the new response id is written to
        // the open chat instead of the sending one.
        EXPECT_EQ(storedChat(b)->lastResponseId, QStringLiteral("resp-b")) << "B's session was touched";
        // The same id is expected in every case: after a stale session too, A ends on the session
        // that its retry opened.
        EXPECT_EQ(storedChat(a)->lastResponseId, QStringLiteral("resp-a2"));

        // The reply went to A; B shows only its own messages.
        const QList<ChatMessage> rowsA = TestUtil::await(db.getMessagesForConversation(a));
        // Two stored messages plus the new user message and its answer. The size is asserted first
        // because the rows are then read by index.
        ASSERT_EQ(rowsA.size(), 4);
        EXPECT_EQ(rowsA[2].content, QStringLiteral("Alpha two"));
        EXPECT_EQ(rowsA[3].content, QStringLiteral("Answer for A"));
        ASSERT_EQ(provider.currentMessages().size(), 2);
        EXPECT_EQ(provider.currentMessages().last().content, QStringLiteral("Beta reply"));
        // Jobs that follow the send may still use the server and the settings owner. Both are
        // local to this pass, so the test waits for them before they are destroyed.
        ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 20000));
        // The provider was given a raw pointer to the owner, which dies at the end of the pass, so
        // the pointer is cleared first.
        provider.setSendSettingsProvider(nullptr);
        clockMs += 10000;
    }
}

// The same switch with tools on: the tool loop's message list is A's.
TEST_F(ChatSwitchDuringSendTest, TheToolLoopsMessagesAreTheSendingChats)
{
    FakeSettingsServices fake;
    FakeLmStudio lms;
    ASSERT_TRUE(lms.start());
    lms.holdLoaded(4096);
    std::unique_ptr<SettingsProvider> owner = lms.settingsOwner(fake);
    SettingsProviderTestPeer::record(*owner).selectedModel = lms.key;
    // Tool use sends this request through the tool loop, which builds its own message list, so the
    // first test does not cover it.
    SettingsProviderTestPeer::record(*owner).enableToolUse = true;
    // The app's own tools only (no hosted search).
    SettingsProviderTestPeer::record(*owner).enableWebSearch = false;
    provider.setSendSettingsProvider(owner.get());

    // Neither chat has a server session, so the history must travel inside the request, where its
    // words can be checked.
    storeChat(QStringLiteral("tools-a"),
              {message(QStringLiteral("ta-u1"), QStringLiteral("user"), QStringLiteral("Alpha one"), 1000),
               message(QStringLiteral("ta-a1"), QStringLiteral("assistant"), QStringLiteral("Alpha reply"), 1100)},
              std::nullopt);
    storeChat(QStringLiteral("tools-b"),
              {message(QStringLiteral("tb-u1"), QStringLiteral("user"), QStringLiteral("Beta one"), 2000),
               message(QStringLiteral("tb-a1"), QStringLiteral("assistant"), QStringLiteral("Beta reply"), 2100)},
              std::nullopt);
    TestUtil::await(provider.loadConversations());
    TestUtil::await(provider.selectConversation(QStringLiteral("tools-a")));

    // Counted before the send, so that list requests made while setting up are not taken for the
    // one that belongs to the preparation.
    const int listsBefore = lms.server.requestCount(QStringLiteral("/api/v1/models"));
    FakeHttpServer::Response late = FakeHttpServer::Response::json(QByteArray::fromStdString(
        Json{{"models", {FakeLmStudio::entryOf(lms.key, "Model 7B", lms.instances)}}}.dump()));
    late.delayMs = 2500;
    lms.server.route("GET", QStringLiteral("/api/v1/models"), late);
    // A plain answer without a tool call: one content delta, a stop, then the end marker. The loop
    // therefore has no tool to run and finishes with this text.
    const QByteArray sse = "data: {\"choices\":[{\"delta\":{\"content\":\"Answer for A\"}}]}\n\n"
                           "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
    lms.server.route("POST", QStringLiteral("/v1/chat/completions"),
                     FakeHttpServer::Response::stream({sse}, 1, "text/event-stream"));

    QCoro::Task<> send = provider.sendMessage(QStringLiteral("Alpha two"), owner->settings(), owner.get(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lms.server.requestCount(QStringLiteral("/api/v1/models")) > listsBefore; },
                                10000));
    TestUtil::await(provider.selectConversation(QStringLiteral("tools-b")));
    // The same guard as in the first test, on the path that the tool loop uses here.
    ASSERT_EQ(lms.server.requestCount(QStringLiteral("/v1/chat/completions")), 0) << "B was opened too late";
    ASSERT_TRUE(QTest::qWaitFor([&] { return send.isReady(); }, 20000));

    // Looks for a request that holds the new message. If several match, the last one wins, and the
    // check on its first message then makes sure that it really came from the tool loop.
    std::optional<Json> body;
    for (const FakeHttpServer::Request &r : lms.server.requests())
        if (r.path == QLatin1String("/v1/chat/completions") && r.body.contains("Alpha two"))
            body = Json::parse(r.body.toStdString());
    ASSERT_TRUE(body) << "no tool-loop request";
    // The tool loop's list opens with its date line (LM Studio's stateful chat
    // is not served here, so the loop falls back to chat completions).
    ASSERT_TRUE(body->at("messages").front().value("content", std::string()).starts_with("Current date:"))
        << "not the tool loop: " << body->dump();
    // Only messages whose content is a string are collected, as get<std::string>() would throw on
    // any other type. They are joined into one text so that a single search covers the whole list.
    QStringList contents;
    for (const Json &m : body->at("messages"))
        if (m.contains("content") && m.at("content").is_string())
            contents.append(QString::fromStdString(m.at("content").get<std::string>()));
    const QString all = contents.join(QStringLiteral(" | "));
    EXPECT_FALSE(all.contains(QLatin1String("Beta"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("Alpha one"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("Alpha reply"))) << all.toStdString();

    const QList<ChatMessage> rowsA = TestUtil::await(db.getMessagesForConversation(QStringLiteral("tools-a")));
    // The old question and answer, then the new pair, which makes the answer row 3.
    ASSERT_EQ(rowsA.size(), 4);
    EXPECT_EQ(rowsA[3].content, QStringLiteral("Answer for A"));
    // B still has just the two messages it was stored with, so nothing of this send was saved
    // there.
    EXPECT_EQ(TestUtil::await(db.getMessagesForConversation(QStringLiteral("tools-b"))).size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([this] { return provider.backgroundJobs().idle(); }, 20000));
    provider.setSendSettingsProvider(nullptr);
}
