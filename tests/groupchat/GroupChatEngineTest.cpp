// Group chats answered end to end by the chat engine against servers on
// 127.0.0.1: LM Studio's stateful chat and an OpenAI-style SSE server. The
// tests assert what the servers received and what was stored.
#include "providers/chat/group/GroupChatEngine.h"
#include "engine/ChatProviderFixture.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/MessageListModel.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/groupchat/GroupAskBarModel.h"
#include "services/channels/MethodChannel.h"
#include "services/network/NetworkStatusService.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"
#include "utils/NetworkPreflightError.h"
#include "utils/ServerReachability.h"
#include "widgets/composer/ComposerModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using json = nlohmann::ordered_json;

namespace
{

// The SSE event name is copied from the JSON's own type field, so the two cannot disagree.
QByteArray lmsEvent(const json &event)
{
    return "event: " + QByteArray::fromStdString(event.value("type", std::string())) +
           "\ndata: " + QByteArray::fromStdString(event.dump()) + "\n\n";
}

// LM Studio's stateful stream answering `text` in `pieces` pieces, ending with a response id.
FakeHttpServer::Response lmsReply(const QString &text, const QString &responseId, int pieces = 1, int gapMs = 0)
{
    QList<QByteArray> out;
    out.append(lmsEvent(json{{"type", "chat.start"}, {"model_instance_id", "inst"}}));
    // Whole-number division can give one piece more than asked for: 22 characters in 4 pieces make
    // steps of 5, and so 5 pieces. The lower bound of 1 keeps the loop moving when the text is
    // shorter than the number of pieces.
    const qsizetype step = std::max<qsizetype>(1, text.size() / pieces);
    for (qsizetype i = 0; i < text.size(); i += step)
        out.append(lmsEvent(json{{"type", "message.delta"}, {"content", text.mid(i, step).toStdString()}}));
    out.append(lmsEvent(
        json{{"type", "chat.end"},
             {"result", {{"response_id", responseId.toStdString()}, {"stats", {{"total_output_tokens", 3}}}}}}));
    return FakeHttpServer::Response::stream(out, gapMs, "text/event-stream");
}

// The same splitting as in lmsReply, but framed as OpenAI-style chunks: data lines without event
// names, closed by the [DONE] marker.
FakeHttpServer::Response sseText(const QString &text, int pieces = 1, int gapMs = 0)
{
    QList<QByteArray> out;
    const qsizetype step = std::max<qsizetype>(1, text.size() / pieces);
    for (qsizetype i = 0; i < text.size(); i += step) {
        const json chunk{{"choices", {{{"delta", {{"content", text.mid(i, step).toStdString()}}}}}}};
        out.append("data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n");
    }
    out.append("data: [DONE]\n\n");
    return FakeHttpServer::Response::stream(out, gapMs, "text/event-stream");
}

// Exceptions are turned off, so a body that is not JSON yields a discarded value where a throw
// would otherwise come out of a server handler.
json bodyOf(const FakeHttpServer::Request &request)
{
    return json::parse(request.body.toStdString(), nullptr, false);
}

// Keeps the order of the server's request log, which lets the tests index the result by turn.
QList<FakeHttpServer::Request> onPath(const FakeHttpServer &server, const QString &path)
{
    QList<FakeHttpServer::Request> out;
    for (const FakeHttpServer::Request &r : server.requests())
        if (r.path == path) out.append(r);
    return out;
}

// Each test gets a fresh provider with two scripted servers behind it, lms for LM Studio
// participants and sse for cloud ones. A test creates a chat with startChat, sets the routes and
// calls send with the settings in raw; then it compares the request logs with what the database
// holds.
class GroupChatEngineTest : public ChatProviderFixture
{
protected:
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
        ASSERT_TRUE(lms.listen());
        ASSERT_TRUE(sse.listen());
        // Short delays let the manual-mode nudge and the autonomous cycle happen within a test's
        // waiting time. Tests that need a wider gap set their own.
        group().setNudgeDelayMs(50);
        group().setCycleDelayMs(5);
        raw.serverUrl = lms.baseUrlString();
        raw.activeProviderKind = QStringLiteral("lmStudio");
        // This token and the cloud key differ on purpose, so that a request carrying the wrong one
        // of them shows up in its authorization header.
        raw.apiToken = QStringLiteral("lms-token");
        cloud.id = QStringLiteral("openai-fake");
        cloud.name = QStringLiteral("Fake OpenAI");
        cloud.type = CloudApiType::openaiCompatible;
        cloud.baseUrl = sse.baseUrlString() + QStringLiteral("/v1");
        cloud.apiKey = QStringLiteral("cloud-key");
        // A copy is captured, so a test that changes the member afterwards does not change what
        // the provider is told.
        const CloudApiProvider provided = cloud;
        provider.setCloudProvidersSource([provided] {
            ChatProvider::CloudProviders c;
            c.providers = {provided};
            return c;
        });
    }

    GroupChatEngine &group() { return provider.groupChat(); }

    // The model id is built from the participant id ("a" gives "model-a"), which lets a server
    // handler tell from the request alone who is speaking.
    static GroupChatParticipant lmsMember(const QString &id, const QString &name, int order)
    {
        GroupChatParticipant p;
        p.id = id;
        p.displayName = name;
        p.modelId = QStringLiteral("model-") + id;
        p.order = order;
        p.providerKind = QStringLiteral("lmStudio");
        return p;
    }

    // Starts from an LM Studio member, so the model naming is the same ("c" gives "model-c"), and
    // only the back-end differs.
    GroupChatParticipant cloudMember(const QString &id, const QString &name, int order) const
    {
        GroupChatParticipant p = lmsMember(id, name, order);
        p.providerKind = QStringLiteral("cloud");
        p.cloudProviderId = cloud.id;
        return p;
    }

    // Creates the chat and returns the id of the conversation that is current afterwards. The
    // user's name is fixed to Sam, which the system prompt checks rely on.
    QString startChat(QList<GroupChatParticipant> cast, const QString &turnMode = QStringLiteral("roundRobin"),
                      bool parallel = false, bool autonomous = false)
    {
        GroupChatEngine::NewGroupChat chat;
        chat.participants = std::move(cast);
        chat.turnMode = turnMode;
        chat.parallelStreaming = parallel;
        chat.autonomousMode = autonomous;
        chat.userName = QStringLiteral("Sam");
        TestUtil::await(group().createGroupChat(chat));
        return provider.currentConversationId();
    }

    // Waits for the sent turn only. In an autonomous chat the cycle may still be running when this
    // returns, so those tests wait for its end separately.
    void send(const QString &text) { TestUtil::await(provider.sendMessage(text, raw, nullptr, nullptr)); }

    // Every stored participant reply as "participantId: content".
    QStringList storedReplies(const QString &conversationId)
    {
        QStringList out;
        for (const ChatMessage &m : storedMessages(conversationId))
            if (m.participantId) out.append(*m.participantId + QStringLiteral(": ") + m.content);
        return out;
    }

    // The chat's participants as stored in the database.
    QList<GroupChatParticipant> storedParticipants(const QString &conversationId)
    {
        // Reads the database and not the provider, so it shows what was really saved. An unknown
        // chat gives an empty list.
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == conversationId)
                return GroupChatParticipant::listFromJson(c.settings.json().value("participants", json()));
        return {};
    }

    // LM Studio answers each participant by its model: "<name> says hi" and a fresh response id.
    void answerByModel(const QHash<QString, QString> &textByModel)
    {
        lms.route("POST", "/api/v1/chat", [this, textByModel](const FakeHttpServer::Request &r) {
            const QString model = QString::fromStdString(bodyOf(r).value("model", std::string()));
            // One counter serves all models, so response ids are numbered across participants: in
            // a chat of two the first turn gives resp-model-a-1 and resp-model-b-2, the second
            // resp-model-a-3 and resp-model-b-4.
            ++lmsCounter;
            return lmsReply(textByModel.value(model, QStringLiteral("?")),
                            QStringLiteral("resp-%1-%2").arg(model).arg(lmsCounter));
        });
    }

    FakeHttpServer lms;
    FakeHttpServer sse;
    AppSettings raw;
    CloudApiProvider cloud;
    int lmsCounter = 0;
};

TEST_F(GroupChatEngineTest, RoundRobinAnswersInOrderAndKeepsEachSession)
{
    // Ben is listed first but has the higher order value, so the replies show that order decides
    // and not the position in the list.
    const QString id = startChat({lmsMember("b", "Ben", 2), lmsMember("a", "Ann", 1)});
    // Ann's model puts her own label in front of its reply, as models do when they imitate the
    // transcript. The stored reply must not have it.
    answerByModel({{"model-a", "[Ann]: Ann says hi"}, {"model-b", "Ben agrees"}});
    send(QStringLiteral("Hello both"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    EXPECT_EQ(storedReplies(id), (QStringList{"a: Ann says hi", "b: Ben agrees"}));

    const QList<FakeHttpServer::Request> turns = onPath(lms, "/api/v1/chat");
    ASSERT_EQ(turns.size(), 2);
    const json ann = bodyOf(turns[0]);
    const json ben = bodyOf(turns[1]);
    EXPECT_EQ(ann.value("model", ""), "model-a");
    EXPECT_EQ(turns[0].header("authorization"), "Bearer lms-token");
    // There is no session yet on the first turn, so the request carries the system prompt and no
    // previous response id.
    EXPECT_FALSE(ann.contains("previous_response_id"));
    EXPECT_NE(ann.value("system_prompt", "").find("You are Ann in a group chat."), std::string::npos);
    EXPECT_NE(ann.value("system_prompt", "").find("named \"Sam\""), std::string::npos);
    // Ben sees Ann's reply of this turn as context, without her label.
    EXPECT_NE(ben.value("input", "").find("[Ann]: Ann says hi"), std::string::npos) << ben.dump();

    // The second turn continues each participant's own server session.
    const QList<GroupChatParticipant> stored = storedParticipants(id);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].lastResponseId, QStringLiteral("resp-model-a-1"));
    EXPECT_EQ(stored[1].lastResponseId, QStringLiteral("resp-model-b-2"));
    send(QStringLiteral("And again"));
    const QList<FakeHttpServer::Request> next = onPath(lms, "/api/v1/chat");
    // The log keeps growing, so entries 2 and 3 belong to the second turn.
    ASSERT_EQ(next.size(), 4);
    EXPECT_EQ(bodyOf(next[2]).value("previous_response_id", ""), "resp-model-a-1");
    // The server's session already holds the prompt, so a continued turn does not send it again.
    EXPECT_FALSE(bodyOf(next[2]).contains("system_prompt"));
    const std::optional<ChatMessage> last = provider.currentMessages().last();
    EXPECT_EQ(last->participantId, QStringLiteral("b"));
}

TEST_F(GroupChatEngineTest, MentionsPickTheRespondersAndManualModeNudges)
{
    const QString id = startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Bob", 1)}, QStringLiteral("manual"));
    answerByModel({{"model-a", "Ann here"}, {"model-b", "Bob here"}});
    send(QStringLiteral("@Bob what now?"));
    EXPECT_EQ(storedReplies(id), (QStringList{"b: Bob here"}));
    EXPECT_FALSE(group().showManualAskNudge());

    // A bare name is not a mention; only "@" picks a responder. In manual mode nobody answers
    // then, so the request count stays at the one from before.
    send(QStringLiteral("Bob, are you there?"));
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), 1);
    // The nudge comes only after its delay, so it must not show yet right after the send.
    EXPECT_FALSE(group().showManualAskNudge());
    EXPECT_TRUE(QTest::qWaitFor([&] { return group().showManualAskNudge(); }, 5000));

    // Asking by hand clears the nudge and gets that participant's reply.
    TestUtil::await(group().triggerParticipantResponse(QStringLiteral("a"), raw));
    EXPECT_FALSE(group().showManualAskNudge());
    EXPECT_EQ(storedReplies(id), (QStringList{"b: Bob here", "a: Ann here"}));
    EXPECT_FALSE(provider.isSendingMessage());
}

TEST_F(GroupChatEngineTest, RandomModeAnswersWithExactlyOne)
{
    const QString id = startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1), lmsMember("c", "Cy", 2)},
                                 QStringLiteral("random"));
    // With three candidates the picker returns 3 - 2 = 1, the second participant. A picker that
    // depends on n also fails the test if it is offered a different number of candidates.
    group().setRandomPicker([](int n) { return n - 2; });
    answerByModel({{"model-a", "A"}, {"model-b", "B"}, {"model-c", "C"}});
    send(QStringLiteral("Anyone?"));
    EXPECT_EQ(storedReplies(id), (QStringList{"b: B"}));
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), 1);
}

TEST_F(GroupChatEngineTest, ParallelNetworkTurnsAreInFlightTogether)
{
    const QString id =
        startChat({lmsMember("a", "Ann", 0), cloudMember("c", "Cleo", 1)}, QStringLiteral("roundRobin"), true);
    answerByModel({{"model-a", "Ann speaks slowly here"}});
    // Pieces sent 60 ms apart keep the stream open long enough for the other participant's turn to
    // overlap with it.
    lms.route("POST", "/api/v1/chat", [](const FakeHttpServer::Request &) {
        return lmsReply(QStringLiteral("Ann speaks slowly here"), QStringLiteral("r-a"), 4, 60);
    });
    sse.route("POST", "/v1/chat/completions", sseText(QStringLiteral("Cleo answers at once too"), 4, 60));
    // Both servers have their request before either reply is stored.
    int repliesWhenBothArrived = -1;
    auto check = [&] {
        if (lms.requestCount("/api/v1/chat") >= 1 && sse.requestCount("/v1/chat/completions") >= 1 &&
            repliesWhenBothArrived < 0)
            repliesWhenBothArrived = int(storedReplies(id).size());
    };
    // Either request may be the second to arrive, so both servers trigger the same check.
    QObject::connect(&lms, &FakeHttpServer::requestReceived, &provider, check);
    QObject::connect(&sse, &FakeHttpServer::requestReceived, &provider, check);
    send(QStringLiteral("Both of you"));
    EXPECT_EQ(repliesWhenBothArrived, 0);
    QStringList replies = storedReplies(id);
    // Which of the two finishes first is not fixed, so the replies are compared sorted.
    replies.sort();
    EXPECT_EQ(replies, (QStringList{"a: Ann speaks slowly here", "c: Cleo answers at once too"}));
    // The cloud participant's request carries its provider's key, not LM Studio's token.
    EXPECT_EQ(sse.lastRequest().header("authorization"), "Bearer cloud-key");
    const json cleo = bodyOf(sse.lastRequest());
    EXPECT_EQ(cleo.value("model", ""), "model-c");
    // The last message is the user's own text: a participant in a parallel turn does not get the
    // replies being written beside it.
    EXPECT_EQ(cleo["messages"].back().value("content", ""), "Both of you");
}

// Turns running side by side start one after another, each once the last
// one's request is out; a turn that waits for something else first holds up
// the others only a moment.
TEST_F(GroupChatEngineTest, AParallelTurnStillLoadingItsModelHoldsUpNoOther)
{
    GroupChatEngine::NewGroupChat chat;
    chat.participants = {lmsMember("a", "Ann", 0), cloudMember("c", "Cleo", 1)};
    chat.parallelStreaming = true;
    // With this setting an LM Studio turn first asks the server to load its model, and has it
    // unloaded afterwards.
    chat.autoLoadUnload = true;
    TestUtil::await(group().createGroupChat(chat));
    const QString id = provider.currentConversationId();
    FakeHttpServer::Response slowLoad = FakeHttpServer::Response::json(R"({"status":"loaded"})");
    // The load takes 1.5 seconds, far longer than the cloud participant needs to get its request
    // out.
    slowLoad.delayMs = 1500;
    lms.route("POST", "/api/v1/models/load", slowLoad);
    lms.route("POST", "/api/v1/models/unload", FakeHttpServer::Response::json("{}"));
    lms.route("POST", "/api/v1/chat", lmsReply(QStringLiteral("Ann is ready now"), QStringLiteral("r-a")));
    sse.route("POST", "/v1/chat/completions", sseText(QStringLiteral("Cleo answers meanwhile")));
    int loadsWhenCleoAsked = -1;
    int annChatsWhenCleoAsked = -1;
    QObject::connect(&sse, &FakeHttpServer::requestReceived, &provider, [&] {
        // Only the first cloud request counts; a later one must not overwrite the numbers taken at
        // that moment.
        if (loadsWhenCleoAsked >= 0) return;
        loadsWhenCleoAsked = lms.requestCount("/api/v1/models/load");
        annChatsWhenCleoAsked = lms.requestCount("/api/v1/chat");
    });
    send(QStringLiteral("Both of you"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    // Cleo's request went out while Ann's model was still loading.
    EXPECT_EQ(loadsWhenCleoAsked, 1);
    // A load without a chat request shows that Ann's turn was still waiting when Cleo's went out.
    EXPECT_EQ(annChatsWhenCleoAsked, 0);
    QStringList replies = storedReplies(id);
    replies.sort();
    EXPECT_EQ(replies, (QStringList{"a: Ann is ready now", "c: Cleo answers meanwhile"}));
    EXPECT_EQ(lms.requestCount("/api/v1/models/unload"), 1);
}

TEST_F(GroupChatEngineTest, FinishedParallelRepliesTakeOverTheirLiveRowsInPlace)
{
    startChat({lmsMember("a", "Ann", 0), cloudMember("c", "Cleo", 1)}, QStringLiteral("roundRobin"), true);
    lms.route("POST", "/api/v1/chat", [](const FakeHttpServer::Request &) {
        return lmsReply(QStringLiteral("Ann speaks slowly here"), QStringLiteral("r-a"), 4, 60);
    });
    sse.route("POST", "/v1/chat/completions", sseText(QStringLiteral("Cleo answers at once too"), 4, 60));
    MessageListModel *model = provider.messageModel();
    // Checks the model's signals and indexes at each change, and in Fatal mode aborts the test at
    // the first inconsistency.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Rows of replies still being streamed have ids that start with "temp_"; stored messages have
    // other ids.
    auto liveRows = [model] {
        int live = 0;
        for (const MessageListRow &row : model->rows())
            live += row.message.id.startsWith(QStringLiteral("temp_")) ? 1 : 0;
        return live;
    };
    // The send is not awaited yet, because the test has to look at the rows while both replies are
    // still streaming.
    auto sending = provider.sendMessage(QStringLiteral("Both of you"), raw, nullptr, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveRows() == 2; }, 15000));
    // The spies are attached only after both live rows exist, so the insertion of those rows is
    // not counted.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    TestUtil::await(std::move(sending));
    // Brings the rows up to date with the provider before they are counted, so a change still
    // waiting to be applied cannot hide.
    model->sync();
    // Each bubble shown while streaming goes on as the stored reply: no row
    // is removed or made anew, and the rows are the stored messages.
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(liveRows(), 0);
    QStringList shownIds, storedIds;
    for (const MessageListRow &row : model->rows())
        shownIds.append(row.message.id);
    for (const ChatMessage &m : provider.currentMessages())
        storedIds.append(m.id);
    EXPECT_EQ(shownIds, storedIds);
    // One row for the user's message and one for each of the two replies.
    ASSERT_EQ(model->rowCount(), 3);
    // Starts at 1 because row 0 is the user's message, which has no participant.
    for (int row = 1; row < 3; ++row) {
        EXPECT_FALSE(model->data(model->index(row), MessageListModel::IsStreamingRole).toBool());
        EXPECT_FALSE(model->data(model->index(row), MessageListModel::ParticipantIdRole).toString().isEmpty());
    }
    // A later change of such a row is an ordinary change of that row.
    const QString last = storedIds.last();
    // Deletes by the stored id, so it also shows that the row took over that id and did not keep
    // its temporary one.
    TestUtil::await(provider.editing().deleteSingleMessage(last));
    model->sync();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(GroupChatEngineTest, AutonomousCycleStopsAtTwelveReplies)
{
    const QString id =
        startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1)}, QStringLiteral("roundRobin"), false, true);
    // Each reply names the other participant, so there is always someone to hand over to and only
    // the cap can end the cycle.
    answerByModel({{"model-a", "What do you think, Ben?"}, {"model-b", "I think so, Ann."}});
    QSignalSpy paused(&group(), &GroupChatEngine::autonomousPaused);
    send(QStringLiteral("Talk among yourselves"));
    // The pause signal marks the end of the cycle, which goes on after send has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused.count() == 1; }, 30000));
    EXPECT_FALSE(provider.isAutonomousRunning());
    // The cap counts the replies to the user's message as well, so there are twelve requests in
    // all and not twelve on top of the first turn.
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), 12);
    EXPECT_EQ(storedReplies(id).size(), 12);
    EXPECT_TRUE(storedReplies(id).first().startsWith("a: "));
}

TEST_F(GroupChatEngineTest, StopEndsTheCycleAndKeepsWhatWasShown)
{
    const QString id =
        startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1)}, QStringLiteral("roundRobin"), false, true);
    lms.route("POST", "/api/v1/chat", [](const FakeHttpServer::Request &r) {
        const bool ann = bodyOf(r).value("model", "") == "model-a";
        if (ann) return lmsReply(QStringLiteral("Over to you, Ben."), QStringLiteral("r-a"));
        // The text has 50 characters, so ten pieces of 5 arrive 80 ms apart. The wait below ends
        // after about two of them, which leaves more than half a second of streaming for the stop
        // to cut off.
        return lmsReply(QStringLiteral("Ben talks and talks and never stops talking at all"), QStringLiteral("r-b"), 10,
                        80);
    });
    auto sending = provider.sendMessage(QStringLiteral("Go"), raw, nullptr, nullptr);
    // Ben's turn is the cycle's: stop once some of it shows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const ChatMessage &m : provider.currentMessages())
                if (m.id.startsWith("temp_b_") && m.content.size() >= 10) return true;
            return false;
        },
        15000));
    QString shown;
    // Taken right before the stop, so the stored reply can be compared with what the user had on
    // the screen.
    for (const ChatMessage &m : provider.currentMessages())
        if (m.id.startsWith("temp_b_")) shown = m.content;
    provider.stopGeneration();
    TestUtil::await(std::move(sending));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.isAutonomousRunning() && !provider.isSendingMessage(); }, 5000));
    // The cycle delay is only 5 ms, so a cycle that survived the stop would send its next request
    // within this time.
    QTest::qWait(100);
    const QStringList replies = storedReplies(id);
    ASSERT_EQ(replies.size(), 2);
    // The stored reply may hold a little more than was shown, as a piece can arrive between the
    // last look and the stop, but it must not hold less.
    EXPECT_TRUE(replies[1].startsWith(QStringLiteral("b: ") + shown)) << replies[1].toStdString();
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), 2);
}

TEST_F(GroupChatEngineTest, StaleSessionIsResentOnceWithTheHistory)
{
    GroupChatParticipant ann = lmsMember("a", "Ann", 0);
    // Gives the participant a session that the server will claim not to know, before the chat is
    // even created.
    ann.lastResponseId = QStringLiteral("resp-forgotten");
    const QString id = startChat({ann});
    // Records which session the database held at the moment each request arrived, which shows the
    // order of clearing and resending.
    QList<std::optional<QString>> sessionAtRequest;
    lms.route("POST", "/api/v1/chat", [&](const FakeHttpServer::Request &r) {
        sessionAtRequest.append(storedParticipants(id).value(0).lastResponseId);
        // Only a request that refers to a session is refused, so the resend succeeds just because
        // it leaves the id out.
        if (bodyOf(r).contains("previous_response_id"))
            return FakeHttpServer::Response::json(
                R"({"error":{"message":"Could not find stored response for previous_response_id resp-forgotten"}})",
                400);
        return lmsReply(QStringLiteral("Fresh start"), QStringLiteral("resp-new"));
    });
    send(QStringLiteral("Still there?"));
    EXPECT_FALSE(provider.error()) << provider.error()->toStdString();
    const QList<FakeHttpServer::Request> turns = onPath(lms, "/api/v1/chat");
    ASSERT_EQ(turns.size(), 2);
    EXPECT_FALSE(bodyOf(turns[1]).contains("previous_response_id"));
    // The stored session was cleared before the resend.
    EXPECT_EQ(sessionAtRequest.value(1), std::nullopt);
    EXPECT_EQ(storedReplies(id), (QStringList{"a: Fresh start"}));
    EXPECT_EQ(storedParticipants(id).value(0).lastResponseId, QStringLiteral("resp-new"));
}

TEST_F(GroupChatEngineTest, TwoStaleErrorsInOneTurnEndInOneErrorLine)
{
    GroupChatParticipant ann = lmsMember("a", "Ann", 0);
    ann.lastResponseId = QStringLiteral("resp-forgotten");
    const QString id = startChat({ann});
    // This server refuses each request, with or without a session id, so the resend fails in the
    // same way as the first attempt.
    lms.route("POST", "/api/v1/chat",
              FakeHttpServer::Response::json(
                  R"({"error":{"message":"Could not find stored response for previous_response_id x"}})", 400));
    send(QStringLiteral("Hello?"));
    // Two requests, the first and one resend. A retry without a limit would go on asking here.
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), 2);
    ASSERT_TRUE(provider.error());
    EXPECT_TRUE(provider.error()->startsWith(QStringLiteral("Ann: "))) << provider.error()->toStdString();
    // Both attempts failed, but the user gets one line, with the participant's name in front.
    EXPECT_FALSE(provider.error()->contains('\n'));
    EXPECT_TRUE(storedReplies(id).isEmpty());
    EXPECT_FALSE(provider.isSendingMessage());
}

TEST_F(GroupChatEngineTest, ServerFailuresEndInOneClearLineAndKeepTheChat)
{
    // Each row pairs a way of failing with what must remain stored. Text that reached the client
    // is kept even if an error came before it or the stream broke off after it; a response without
    // any reply text stores nothing.
    const struct {
        const char *name;
        FakeHttpServer::Response response;
        QStringList stored;
    } rows[] = {
        {"html", FakeHttpServer::Response::text("<html><body>502 Bad Gateway</body></html>", 502), {}},
        {"content after an error",
         FakeHttpServer::Response::stream({lmsEvent(json{{"type", "error"}, {"error", {{"message", "overloaded"}}}}),
                                           lmsEvent(json{{"type", "message.delta"}, {"content", "late words"}}),
                                           lmsEvent(json{{"type", "chat.end"}, {"result", {{"response_id", "r9"}}}})},
                                          0),
         {"a: late words"}},
        {"closed mid-event",
         [] {
             FakeHttpServer::Response r =
                 FakeHttpServer::Response::stream({lmsEvent(json{{"type", "message.delta"}, {"content", "Half a tho"}}),
                                                   "event: message.delta\ndata: {\"ty"},
                                                  0);
             // Without chunked framing the end of the body is simply the connection closing, so
             // the half-written second event is the last thing the client sees.
             r.chunked = false;
             return r;
         }(),
         {"a: Half a tho"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new chat for each row keeps the replies and the error of the row before out of the
        // comparison.
        const QString id = startChat({lmsMember("a", "Ann", 0)});
        lms.route("POST", "/api/v1/chat", row.response);
        send(QStringLiteral("Hi"));
        ASSERT_TRUE(provider.error());
        EXPECT_TRUE(provider.error()->startsWith(QStringLiteral("Ann: "))) << provider.error()->toStdString();
        EXPECT_EQ(storedReplies(id), row.stored);
        // The user's message must survive a failed turn, so that nothing typed is lost.
        EXPECT_EQ(storedMessages(id).first().content, QStringLiteral("Hi"));
        EXPECT_FALSE(provider.isSendingMessage());
    }
}

TEST_F(GroupChatEngineTest, DeletedCloudProviderGivesTheErrorAndNoRequest)
{
    GroupChatParticipant cleo = cloudMember("c", "Cleo", 0);
    // The chat still names a provider that the source does not offer, as happens when a provider
    // is deleted after the chat was set up.
    cleo.cloudProviderId = QStringLiteral("deleted-provider");
    const QString id = startChat({cleo});
    sse.route("POST", "/v1/chat/completions", sseText(QStringLiteral("never")));
    send(QStringLiteral("Hi Cleo"));
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(*provider.error(),
              QStringLiteral("Cleo: Cloud provider for Cleo is not configured. Open Group Chat setup to fix."));
    EXPECT_EQ(sse.requestCount(), 0);
    // The turn must not fall back to LM Studio either, which would send the conversation to a
    // server nobody chose for it.
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), 0);
    EXPECT_TRUE(storedReplies(id).isEmpty());
}

TEST_F(GroupChatEngineTest, UnreadableParticipantListFailsTheSendAndIsNotRewritten)
{
    const QString id = startChat({lmsMember("a", "Ann", 0)});
    // Begins with the chat's current settings, so that only the participant list differs from a
    // valid chat.
    json settings = provider.currentConversation()->settings.json();
    // The first entry can be read and the second is a plain number. The error therefore has to
    // name participants[1], the index of the bad entry.
    settings["participants"] = json::array({json{{"id", "a"}, {"modelId", "m"}, {"displayName", "Ann"}}, 5});
    TestUtil::await(provider.updateChatSettings(settings));
    EXPECT_TRUE(group().participantsReadError());
    send(QStringLiteral("Hello"));
    ASSERT_TRUE(provider.error());
    EXPECT_TRUE(provider.error()->contains(QStringLiteral("participants[1]"))) << provider.error()->toStdString();
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), 0);
    // The stored list must be exactly the one written above. Saving just the readable participants
    // would silently drop the other entry.
    for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
        if (c.id == id) {
            EXPECT_EQ(c.settings.json()["participants"], settings["participants"]);
        }
    EXPECT_FALSE(provider.isSendingMessage());
}

TEST_F(GroupChatEngineTest, RegenerationReplaysTheTurnAndKeepsTheOldReplyAsAVersion)
{
    const QString id = startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1)});
    // Counted over both models, so the number in a text tells which request produced it: 1 and 2
    // for the first turn, 3 and 4 for the replay.
    int round = 0;
    lms.route("POST", "/api/v1/chat", [&](const FakeHttpServer::Request &r) {
        const std::string model = bodyOf(r).value("model", "");
        ++round;
        return lmsReply(QString::fromStdString(model) + QStringLiteral(" take %1").arg(round),
                        QStringLiteral("resp-%1").arg(round));
    });
    send(QStringLiteral("First"));
    ASSERT_EQ(storedReplies(id), (QStringList{"a: model-a take 1", "b: model-b take 2"}));
    // Index 0 is the user's message, 1 is Ann's reply and 2 is Ben's.
    const QString annReply = provider.currentMessages().at(1).id;

    TestUtil::await(group().regenerateFromGroupMessage(annReply, raw));
    EXPECT_FALSE(provider.error());
    // Ben answers again although only Ann's reply was regenerated, because his reply followed hers
    // and was based on it.
    EXPECT_EQ(storedReplies(id), (QStringList{"a: model-a take 3", "b: model-b take 4"}));
    const QList<ChatMessage> messages = provider.currentMessages();
    ASSERT_EQ(messages.size(), 3);
    ASSERT_TRUE(messages[1].alternatives);
    ASSERT_EQ(messages[1].alternatives->size(), 1);
    EXPECT_EQ(messages[1].alternatives->first().content, QStringLiteral("model-a take 1"));
    // The alternatives hold only the old text, at index 0. An index of 1, one past the list,
    // stands for the reply's present content.
    EXPECT_EQ(messages[1].alternativeIndex, 1);
    // Ben's new reply simply replaces the old one; only the message the user picked keeps its
    // earlier version.
    EXPECT_FALSE(messages[2].alternatives);
    // The sessions follow the stored replies: the new ones continue.
    EXPECT_EQ(storedParticipants(id).value(0).lastResponseId, QStringLiteral("resp-3"));
    EXPECT_EQ(storedParticipants(id).value(1).lastResponseId, QStringLiteral("resp-4"));
    // Regenerating while a send runs does nothing.
}

TEST_F(GroupChatEngineTest, SessionsResyncAfterMessagesAreRemoved)
{
    const QString id = startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1)});
    answerByModel({{"model-a", "A"}, {"model-b", "B"}});
    send(QStringLiteral("One"));
    send(QStringLiteral("Two"));
    // The second turn's requests were numbers 3 and 4, so Ann's session has moved on to 3.
    ASSERT_EQ(storedParticipants(id).value(0).lastResponseId, QStringLiteral("resp-model-a-3"));
    // Drop the second turn the way an edit does, then re-sync.
    QList<ChatMessage> messages = provider.currentMessages();
    // Messages 0 to 2 are the first turn, so deletion starts at 3. The loop walks a copy of the
    // list, which deleting does not shorten.
    for (int i = 3; i < messages.size(); ++i)
        TestUtil::await(provider.editing().deleteSingleMessage(messages[i].id));
    TestUtil::await(group().resyncParticipantSessions());
    // Each session goes back to the response id of that participant's last remaining reply;
    // continuing from the old id would bring the deleted messages back as context.
    EXPECT_EQ(storedParticipants(id).value(0).lastResponseId, QStringLiteral("resp-model-a-1"));
    EXPECT_EQ(storedParticipants(id).value(1).lastResponseId, QStringLiteral("resp-model-b-2"));
}

} // namespace

namespace
{

TEST_F(GroupChatEngineTest, EditWithResendReplaysTheGroupTurnFromTheEditedMessage)
{
    const QString id = startChat({lmsMember("a", "Ann", 0)});
    int round = 0;
    lms.route("POST", "/api/v1/chat", [&](const FakeHttpServer::Request &) {
        ++round;
        return lmsReply(QStringLiteral("take %1").arg(round), QStringLiteral("resp-%1").arg(round));
    });
    send(QStringLiteral("First"));
    send(QStringLiteral("Second"));
    ASSERT_EQ(storedReplies(id), (QStringList{"a: take 1", "a: take 2"}));
    // The order is First, take 1, Second, take 2, so index 2 is the second user message.
    const QString second = provider.currentMessages().at(2).id;
    // The true asks for a resend after the edit.
    TestUtil::await(
        provider.editing().editMessage(second, QStringLiteral("Second, edited"), raw, true, nullptr, nullptr));
    EXPECT_FALSE(provider.error()) << provider.error().value_or(QString()).toStdString();
    EXPECT_EQ(storedReplies(id), (QStringList{"a: take 1", "a: take 3"}));
    const QList<FakeHttpServer::Request> turns = onPath(lms, "/api/v1/chat");
    ASSERT_EQ(turns.size(), 3);
    // The session went back to the reply before the edited message.
    EXPECT_EQ(bodyOf(turns[2]).value("previous_response_id", ""), "resp-1");
    // The input is the edited text alone, since the session already holds what came before.
    EXPECT_EQ(bodyOf(turns[2]).value("input", ""), "Second, edited");
    // Two messages and two replies: the old "take 2" was removed and not kept beside the new one.
    EXPECT_EQ(storedMessages(id).size(), 4);
}

TEST_F(GroupChatEngineTest, ComposerOffersTheMembersAfterAnAt)
{
    // Alice and alfred differ in the case of their first letter, so the lookups below show that
    // case matters neither in the typed text nor in the name.
    GroupChatParticipant alice = lmsMember("a", "Alice", 0);
    alice.color = 0xff336699;
    startChat({alice, lmsMember("b", "alfred", 1), lmsMember("c", "Bob", 2)});
    ComposerModel composer;
    composer.setChatProvider(&provider);
    const auto names = [&composer] {
        QStringList out;
        for (const QVariant &row : composer.mentionSuggestions())
            out.append(row.toMap().value("name").toString());
        return out;
    };
    // The second argument is the caret's position; 6 is the end of the text, right behind "@al".
    composer.caretMoved(QStringLiteral("Hi @al"), 6);
    EXPECT_EQ(names(), (QStringList{"Alice", "alfred"}));
    composer.caretMoved(QStringLiteral("Hi @AL"), 6);
    EXPECT_EQ(names(), (QStringList{"Alice", "alfred"}));
    composer.caretMoved(QStringLiteral("@"), 1);
    EXPECT_EQ(names(), (QStringList{"Alice", "alfred", "Bob"}));
    // At 4 the caret stands behind the space, which ends the mention. At 3 it still touches "@jo",
    // so the mention is active, even though no member's name begins that way.
    composer.caretMoved(QStringLiteral("@jo "), 4);
    EXPECT_FALSE(composer.mentionActive());
    composer.caretMoved(QStringLiteral("@jo "), 3);
    EXPECT_TRUE(composer.mentionActive());

    QSignalSpy replaced(&composer, &ComposerModel::textReplaced);
    // The caret at 6 marks the end of the typed part, so only "@al" is replaced and the ", ok"
    // behind it stays.
    composer.completeMention(QStringLiteral("Hi @al, ok"), 6, QStringLiteral("Alice"));
    ASSERT_EQ(replaced.count(), 1);
    EXPECT_EQ(replaced[0][0].toString(), QStringLiteral("Hi @Alice , ok"));
    // "Hi " takes 3 characters and "@Alice " with its added space 7, so the caret lands at 10,
    // ready for the next word.
    EXPECT_EQ(replaced[0][1].toInt(), 10);
    EXPECT_FALSE(composer.mentionActive());
    EXPECT_EQ(composer.text(), QStringLiteral("Hi @Alice , ok"));

    // Outside group chats "@" offers nothing.
    TestUtil::await(provider.createNewConversation());
    composer.caretMoved(QStringLiteral("@"), 1);
    EXPECT_TRUE(composer.mentionSuggestions().isEmpty());
}

} // namespace

namespace
{

TEST_F(GroupChatEngineTest, AskBarDisablesBusyBackEndsAndPulsesWithTheNudge)
{
    // Without a name there is no first letter to show, so the chip has to fall back to a question
    // mark; the colour is removed as well.
    GroupChatParticipant nameless = cloudMember("c", "", 2);
    nameless.color.reset();
    startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1), nameless}, QStringLiteral("manual"));
    SettingsProvider settings;
    SettingsProviderTestPeer::record(settings) = raw;
    GroupAskBarModel bar;
    bar.setChatProvider(&provider);
    bar.setProperty("settingsProvider", QVariant::fromValue(&settings));
    ASSERT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.cycleRunning());
    // The engine's notices that change nothing the bar shows leave it (and its chips) alone.
    QSignalSpy wakes(&bar, &GroupAskBarModel::changed);
    for (int i = 0; i < 10; ++i)
        provider.notifyListeners();
    // Counting the bar's own signal matters because rebuilding the chips for each notice of the
    // engine would be needless work for the view.
    EXPECT_EQ(wakes.size(), 0);
    const auto chip = [&bar](int i) { return bar.chips().value(i).toMap(); };
    EXPECT_EQ(chip(2).value("initial").toString(), QStringLiteral("?"));

    // Spread over several pieces, the reply lasts long enough for the disabled chips to be
    // observed.
    lms.route("POST", "/api/v1/chat", lmsReply(QStringLiteral("Ann takes her time to answer"), "r1", 6, 60));
    send(QStringLiteral("Hello"));
    // Nobody was named: the nudge and the pulse come together after the delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.nudgeVisible(); }, 5000));
    EXPECT_TRUE(chip(0).value("highlighted").toBool());
    EXPECT_GE(wakes.size(), 1) << "the bar did not say the nudge appeared";

    // Asking is not awaited here, so the chips can be examined while Ann is answering.
    bar.ask(QStringLiteral("a"));
    EXPECT_FALSE(bar.nudgeVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !group().respondingParticipantIds().isEmpty(); }, 5000));
    EXPECT_TRUE(chip(0).value("disabled").toBool());
    EXPECT_TRUE(chip(1).value("disabled").toBool()); // the same back-end kind is busy
    // The cloud participant runs on another kind of back-end, so it can still be asked.
    EXPECT_FALSE(chip(2).value("disabled").toBool());
    // Once nobody responds any more, the chips of the shared back-end must be usable again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return group().respondingParticipantIds().isEmpty(); }, 10000));
    EXPECT_FALSE(chip(1).value("disabled").toBool());
    EXPECT_FALSE(provider.isSendingMessage());
}

} // namespace

namespace
{

TEST_F(GroupChatEngineTest, OpeningAnotherChatEndsTheCycle)
{
    const QString id =
        startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1)}, QStringLiteral("roundRobin"), false, true);
    lms.route("POST", "/api/v1/chat", [](const FakeHttpServer::Request &r) {
        const bool ann = bodyOf(r).value("model", "") == "model-a";
        // Each participant hands over to the other, so the cycle would not end by itself before
        // its cap. The gaps of 40 ms give the test time to switch chats in between.
        return lmsReply(ann ? QStringLiteral("Over to you, Ben.") : QStringLiteral("Back to you, Ann."),
                        QStringLiteral("r"), 4, 40);
    });
    send(QStringLiteral("Go"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.isAutonomousRunning(); }, 5000));
    // Opening a new conversation is what has to end the cycle; nothing here calls stopGeneration.
    TestUtil::await(provider.createNewConversation());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.isAutonomousRunning(); }, 10000));
    // Counted after the cycle has ended and compared after a pause, so a request sent late from
    // the old chat would show.
    const int requests = int(onPath(lms, "/api/v1/chat").size());
    QTest::qWait(300); // nothing-happens wait
    EXPECT_EQ(onPath(lms, "/api/v1/chat").size(), requests);
    EXPECT_LT(requests, 4);
    // What the turn running at the switch had was still stored under its own chat.
    EXPECT_GE(storedReplies(id).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return group().respondingParticipantIds().isEmpty(); }, 10000));
    EXPECT_FALSE(provider.openChat().isGeneratingReply());
}

TEST_F(GroupChatEngineTest, TypingWarmsAppleOnlyWhenItAnswersAndAtMostEvery30Seconds)
{
    // The test takes the host side of the channel and so answers in place of the platform. The
    // handler records each prewarm call and replies with success to whatever is called.
    MethodChannel apple{AppleIntelligenceEndpoint::kChannel, ChannelSide::Host};
    QList<QVariantMap> prewarms;
    apple.setMethodCallHandler([&](const MethodCall &call, MethodChannel::Reply reply) {
        if (call.method == QLatin1String("prewarm")) prewarms.append(call.arguments.toMap());
        reply(MethodResult::success(QVariant()));
    });
    // Time is a plain variable that the clock below reads, so the 30 seconds pass without waiting.
    qint64 now = 5'000'000;
    AppleIntelligenceEndpoint::setPrewarmClockForTesting([&] { return now; });
    TestUtil::await(provider.createNewConversation());
    SettingsProvider settings;
    SettingsProviderTestPeer::record(settings).activeProviderKind = QStringLiteral("lmStudio");
    ComposerModel composer;
    composer.setChatProvider(&provider);
    composer.setSettingsProvider(&settings);
    // While LM Studio is the active provider, typing must not warm anything, so this call adds
    // nothing to the list.
    composer.caretMoved(QStringLiteral("H"), 1);
    SettingsProviderTestPeer::record(settings).activeProviderKind = QStringLiteral("appleIntelligence");
    // The text is emptied and started again after the provider has changed. The first letter then
    // warms, the second falls within the 30 seconds and does not.
    composer.caretMoved(QStringLiteral(""), 0);
    composer.caretMoved(QStringLiteral("H"), 1);
    composer.caretMoved(QStringLiteral("He"), 2);
    // Exactly 30 seconds later is already enough for the next one, so the list ends with two
    // entries.
    now += 30'000;
    composer.caretMoved(QStringLiteral("Hel"), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return prewarms.size() == 2; }, 3000));
    QTest::qWait(20); // nothing-happens wait
    EXPECT_EQ(prewarms.size(), 2);
    EXPECT_EQ(prewarms.value(0).value("sessionKey").toString(), provider.currentConversationId());
    // The clock refers to a local variable and is kept outside this test, so it must be reset
    // before the function returns; the handler captures a local as well.
    AppleIntelligenceEndpoint::setPrewarmClockForTesting({});
    apple.setMethodCallHandler({});
}

// Each participant speaks with its own parameters: its model's preset, then
// its persona's values, then the chat's overrides, over the global settings.
TEST_F(GroupChatEngineTest, AParticipantsParametersLayerItsPresetPersonaAndTheChat)
{
    ParamPreset modelPreset;
    modelPreset.temperature = 0.2;
    modelPreset.topP = 0.5;
    // Only the temperature is set. The case that uses this preset still expects a topP of 0.9 and
    // not the global 0.95, so a preset's unset value does not let the global one through.
    ParamPreset cloudPreset;
    cloudPreset.temperature = 0.33;
    ParamPreset personaPreset;
    personaPreset.temperature = 1.1;
    personaPreset.topP = 0.3;
    raw.temperature = 0.7;
    raw.topP = 0.95;
    // The keys name the back-end before the model, and for cloud models the provider as well, so
    // equal model names on different providers keep separate presets.
    raw.modelParamPresets.insert(QStringLiteral("lmStudio::model-a"), modelPreset);
    raw.modelParamPresets.insert(QStringLiteral("cloud::openai-fake::model-c"), cloudPreset);
    SystemPrompt persona;
    persona.id = QStringLiteral("per1");
    persona.name = QStringLiteral("Critic");
    persona.useCustomParams = true;
    persona.customParams = personaPreset;
    raw.savedSystemPrompts = QList<SystemPrompt>{persona};
    startChat({lmsMember("a", "Ann", 0), lmsMember("x", "Xen", 1)});

    // One line of the table: who speaks, which overrides the chat has, and the two values that
    // must result.
    struct Case {
        const char *what;
        GroupChatParticipant participant;
        nlohmann::ordered_json chat;
        double temperature;
        double topP;
    };
    GroupChatParticipant withPersona = lmsMember("a", "Ann", 0);
    withPersona.personaId = QStringLiteral("per1");
    // The same model as the cloud case but under another provider id, so its preset key matches
    // nothing.
    GroupChatParticipant otherProvider = cloudMember("c", "Cid", 2);
    otherProvider.cloudProviderId = QStringLiteral("someone-else");
    const QList<Case> cases = {
        {"no preset: the global values", lmsMember("x", "Xen", 1), {}, 0.7, 0.95},
        {"its model's preset", lmsMember("a", "Ann", 0), {}, 0.2, 0.5},
        {"the preset of its cloud provider and model", cloudMember("c", "Cid", 2), {}, 0.33, 0.9},
        {"the same model on another provider has no preset", otherProvider, {}, 0.7, 0.95},
        {"its persona over the preset", withPersona, {}, 1.1, 0.3},
        {"the chat over the persona", withPersona, {{"temperature", 0.05}}, 0.05, 0.3},
        {"a mistyped chat value is ignored", withPersona, {{"temperature", "hot"}, {"topP", true}}, 1.1, 0.3},
    };
    for (const Case &c : cases) {
        // The nulls clear the overrides that the case before may have left in the chat; the case's
        // own values are then written over them.
        nlohmann::ordered_json patch = {{"temperature", nullptr}, {"topP", nullptr}};
        for (auto it = c.chat.begin(); it != c.chat.end(); ++it)
            patch[it.key()] = it.value();
        TestUtil::await(provider.patchCurrentConversationSettings(patch));
        // The participant is passed in directly, so the cases can use participants that are not in
        // the chat created above.
        const AppSettings s = group().participantParamSettings(raw, c.participant);
        EXPECT_DOUBLE_EQ(s.temperature, c.temperature) << c.what;
        EXPECT_DOUBLE_EQ(s.topP, c.topP) << c.what;
    }
}

TEST_F(GroupChatEngineTest, EachRequestCarriesItsParticipantsOwnParameters)
{
    ParamPreset modelPreset;
    modelPreset.temperature = 0.2;
    modelPreset.topP = 0.5;
    // Set only in Ann's preset, so finding 321 in her request proves that the preset reached the
    // wire and was not just computed.
    modelPreset.maxTokens = 321;
    ParamPreset personaPreset;
    personaPreset.temperature = 1.25;
    raw.temperature = 0.7;
    raw.topP = 0.95;
    raw.modelParamPresets.insert(QStringLiteral("lmStudio::model-a"), modelPreset);
    SystemPrompt persona;
    persona.id = QStringLiteral("per1");
    persona.name = QStringLiteral("Critic");
    persona.useCustomParams = true;
    persona.customParams = personaPreset;
    raw.savedSystemPrompts = QList<SystemPrompt>{persona};
    // A cloud participant with a persona, so the persona's parameters must also find their way
    // into the other request format.
    GroupChatParticipant cid = cloudMember("c", "Cid", 1);
    cid.personaId = QStringLiteral("per1");
    startChat({lmsMember("a", "Ann", 0), cid, lmsMember("x", "Xen", 2)});
    answerByModel({{"model-a", "Ann here"}, {"model-x", "Xen here"}});
    sse.route("POST", "/v1/chat/completions", sseText("Cid here"));
    send(QStringLiteral("Hello all"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();

    const QList<FakeHttpServer::Request> lmsTurns = onPath(lms, "/api/v1/chat");
    // Cid's turn went to the cloud server, so the two requests here are Ann's and Xen's, in that
    // order.
    ASSERT_EQ(lmsTurns.size(), 2);
    const json ann = bodyOf(lmsTurns[0]);
    EXPECT_DOUBLE_EQ(ann.value("temperature", 0.0), 0.2) << ann.dump();
    EXPECT_DOUBLE_EQ(ann.value("top_p", 0.0), 0.5);
    EXPECT_EQ(ann.value("max_output_tokens", 0), 321);
    const json xen = bodyOf(lmsTurns[1]);
    // Xen has neither preset nor persona. The global value here shows that the settings of the
    // speakers before did not carry over.
    EXPECT_DOUBLE_EQ(xen.value("temperature", 0.0), 0.7) << xen.dump();
    EXPECT_DOUBLE_EQ(xen.value("top_p", 0.0), 0.95);
    const QList<FakeHttpServer::Request> cloudTurns = onPath(sse, "/v1/chat/completions");
    ASSERT_EQ(cloudTurns.size(), 1);
    EXPECT_DOUBLE_EQ(bodyOf(cloudTurns[0]).value("temperature", 0.0), 1.25) << bodyOf(cloudTurns[0]).dump();
}

} // namespace

namespace
{

// A stop, then a new message at once: the cycle of before the stop ends, and
// the new message's cycle runs alone to its cap (one pause notice, twelve
// replies after the new message).
TEST_F(GroupChatEngineTest, AStopAndASendAtOnceLeaveOneCycle)
{
    // A long pause after each reply: the stop and the new message fall into it.
    group().setCycleDelayMs(1500);
    const QString id =
        startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1)}, QStringLiteral("roundRobin"), false, true);
    answerByModel({{"model-a", "What do you think, Ben?"}, {"model-b", "I think so, Ann."}});
    QSignalSpy paused(&group(), &GroupChatEngine::autonomousPaused);
    send(QStringLiteral("Talk among yourselves"));
    // The cycle has asked once and waits before its next pass.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Three replies are the two to the message and one from the cycle. With nobody
            // responding and the cycle still running, it can only be in its pause.
            return storedReplies(id).size() == 3 && group().respondingParticipantIds().isEmpty() &&
                   provider.isAutonomousRunning();
        },
        15000));
    // Requests sent so far, so that the new message's replies can be counted apart from them.
    const int before = int(onPath(lms, "/api/v1/chat").size());
    provider.stopGeneration();
    // The old cycle is still inside its long pause; the new one gets a short delay so that it
    // reaches the cap quickly.
    group().setCycleDelayMs(20);
    send(QStringLiteral("Carry on"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused.count() >= 1; }, 60000));
    // A second cycle would have reached the cap too.
    QTest::qWait(2500); // nothing-happens wait
    EXPECT_EQ(paused.count(), 1);
    EXPECT_FALSE(provider.isAutonomousRunning());
    EXPECT_EQ(int(onPath(lms, "/api/v1/chat").size()) - before, 12);
}

// A participant asked by a tap while the network is down gets the preflight's
// message, as a turn of a sent message does; nothing goes to the server.
TEST_F(GroupChatEngineTest, AFailedPreflightOfAnAskIsShown)
{
    NetworkStatusService &status = NetworkStatusService::instance();
    // The service is a singleton, so state left by an earlier test is cleared before the scripted
    // source goes in.
    status.resetForTests();
    QList<ConnectivityKind> kinds{ConnectivityKind::wifi};
    // The source reads kinds by reference, which lets the test take the network down later by
    // assigning to the variable.
    status.setSourceFactory([&kinds] {
        NetworkStatusService::Source source;
        source.query = [&kinds] { return kinds; };
        // Nothing is announced when kinds changes, so the preflight must find out by asking again
        // at the moment of the request.
        source.listen = [](std::function<void(QList<ConnectivityKind>)>) {};
        return source;
    });
    status.initialize();
    // A reachability result remembered from an earlier test could otherwise answer in place of the
    // check.
    ServerReachability::clearCache();
    // Through the home host's relay: the address is checked before each request.
    raw.isRemoteActive = true;
    raw.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
    startChat({lmsMember("a", "Ann", 0), lmsMember("b", "Ben", 1)}, QStringLiteral("manual"));
    // In manual mode a message without a mention asks nobody, so the closed port goes unnoticed
    // and no error appears yet.
    send(QStringLiteral("Hello"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    kinds = {ConnectivityKind::none};
    TestUtil::await(group().triggerParticipantResponse(QStringLiteral("a"), raw));
    ASSERT_TRUE(provider.error());
    EXPECT_EQ(*provider.error(), NetworkPreflightError::offlineMessage());
    EXPECT_EQ(lms.requestCount("/api/v1/chat"), 0);
    EXPECT_FALSE(provider.isSendingMessage());
    // The installed source refers to the local variable kinds, so it has to go before the test
    // returns.
    status.resetForTests();
}

// Turns side by side leave the chat's status line alone, "Connecting to …" included.
TEST_F(GroupChatEngineTest, ParallelTurnsWriteNothingIntoTheStatusLine)
{
    raw.isRemoteActive = true; // every turn's address is looked at, and the check says so
    GroupChatParticipant cleo = cloudMember("c", "Cleo", 0);
    GroupChatParticipant cora = cloudMember("d", "Cora", 1);
    startChat({cleo, cora}, QStringLiteral("roundRobin"), true);
    sse.route("POST", "/v1/chat/completions", sseText(QStringLiteral("Here I am"), 4, 40));
    // Collects the status only while someone is responding, as the lines written before the turns
    // start are not what is being tested.
    QStringList duringTurns;
    QObject::connect(&provider, &ChatProvider::streamingStatusChanged, &provider, [&] {
        if (!group().respondingParticipantIds().isEmpty())
            duringTurns.append(provider.streamingStatus().value_or(QStringLiteral("<none>")));
    });
    send(QStringLiteral("Both of you"));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    EXPECT_EQ(sse.requestCount("/v1/chat/completions"), 2);
    for (const QString &line : duringTurns)
        EXPECT_FALSE(line.startsWith(QLatin1String("Connecting to"))) << line.toStdString();
}

// An LM Studio participant's model is prepared as an ordinary chat's: LM
// Studio's list is read again, and a model it holds is used as loaded, so the
// request carries no load settings that would make LM Studio load it anew.
TEST_F(GroupChatEngineTest, AnLmStudioTurnUsesTheModelAsLoadedThere)
{
    SettingsProvider settings;
    SettingsProviderTestPeer::record(settings) = raw;
    // The app's last known list says that the model is not loaded. If the turn trusted that, it
    // would send load settings along with the request.
    LMStudioModel stale;
    stale.id = QStringLiteral("model-a");
    stale.state = QStringLiteral("not-loaded");
    SettingsProviderTestPeer::availableModels(settings) = {stale};
    provider.setSendSettingsProvider(&settings);
    // Loaded in LM Studio since the app last read its list.
    const json listed{{"models",
                       {{{"key", "model-a"},
                         {"type", "llm"},
                         {"display_name", "Model A"},
                         {"max_context_length", 32768},
                         {"loaded_instances", {{{"id", "model-a"}, {"config", {{"context_length", 16384}}}}}}}}}};
    lms.route("GET", "/api/v1/models", FakeHttpServer::Response::json(QByteArray::fromStdString(listed.dump())));
    startChat({lmsMember("a", "Ann", 0)});
    answerByModel({{"model-a", "Ann here"}});
    send(QStringLiteral("Hello Ann"));
    // The settings object is local, so the pointer is withdrawn before the first assertion that
    // could leave the test early.
    provider.setSendSettingsProvider(nullptr);
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    const QList<FakeHttpServer::Request> turns = onPath(lms, "/api/v1/chat");
    ASSERT_EQ(turns.size(), 1);
    // A context length in the request is the load setting that must be absent for a model that is
    // already loaded.
    EXPECT_FALSE(bodyOf(turns.first()).contains("context_length")) << turns.first().body.toStdString();
    EXPECT_GE(lms.requestCount("/api/v1/models"), 1);
}

} // namespace

namespace
{
// A regeneration whose turn is still waiting for its server when the user
// switches to another group chat and sends there: the other chat's reply is
// stored without the regenerated reply's versions, and those versions go with
// the regeneration.
TEST_F(GroupChatEngineTest, AnotherChatsTurnNeverTakesARegenerationsVersions)
{
    // Ann's chat loads her model before each turn.
    GroupChatEngine::NewGroupChat chat;
    chat.participants = {lmsMember("a", "Ann", 0)};
    // This setting gives the regeneration something to wait for: the model load that is slowed
    // down later on.
    chat.autoLoadUnload = true;
    chat.userName = QStringLiteral("Sam");
    TestUtil::await(group().createGroupChat(chat));
    const QString first = provider.currentConversationId();
    int round = 0;
    lms.route("POST", "/api/v1/chat", [&](const FakeHttpServer::Request &r) {
        ++round;
        return lmsReply(QString::fromStdString(bodyOf(r).value("model", "")) + QStringLiteral(" take %1").arg(round),
                        QStringLiteral("resp-%1").arg(round));
    });
    // The wildcard answers loading and unloading alike, so the first turn runs through without
    // delay.
    lms.route("POST", "/api/v1/models/*", FakeHttpServer::Response::json(R"({"instance_id":"model-a"})"));
    send(QStringLiteral("First"));
    ASSERT_EQ(storedReplies(first), QStringList{"a: model-a take 1"});
    const QString annReply = provider.currentMessages().at(1).id;
    sse.route("POST", "/v1/chat/completions", sseText(QStringLiteral("Cleo here")));
    const QString second = startChat({cloudMember("c", "Cleo", 0)});
    // Goes back to Ann's chat, because the regeneration works on the chat that is open.
    TestUtil::await(provider.selectConversation(first));

    // LM Studio is slow to load the model: the regeneration waits there.
    bool loading = false;
    // From here on loading takes 1.5 seconds, and the flag tells the test that the regeneration
    // has reached that point.
    lms.route("POST", "/api/v1/models/load", [&loading](const FakeHttpServer::Request &) {
        loading = true;
        FakeHttpServer::Response r = FakeHttpServer::Response::json(R"({"instance_id":"model-a"})");
        r.delayMs = 1500;
        return r;
    });
    // The task is kept and awaited only at the end, so that the switch and the other chat's send
    // happen while it is waiting.
    QCoro::Task<> regeneration = group().regenerateFromGroupMessage(annReply, raw);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loading; }, 5000));
    TestUtil::await(provider.selectConversation(second));
    send(QStringLiteral("Hello Cleo"));
    // Both turns must be finished before the checks, or a late write by the regeneration would go
    // unseen.
    TestUtil::await(std::move(regeneration));

    // Read by the second chat's id, so the check covers what was stored there and not what happens
    // to be on the screen.
    const QList<ChatMessage> stored = storedMessages(second);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.last().participantId, QStringLiteral("c"));
    EXPECT_FALSE(stored.last().alternatives.has_value() && !stored.last().alternatives->isEmpty())
        << "another chat's reply took the regenerated reply's versions";
    // Versions left here after the regeneration has ended could be attached to whichever reply is
    // stored next.
    EXPECT_FALSE(group().pendingAlternatives.has_value()) << "the regeneration left its versions behind";
}
} // namespace
