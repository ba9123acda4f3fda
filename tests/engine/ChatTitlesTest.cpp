// Chat titles: cleaning a model's title reply, the provisional title, the
// generated one (from a scripted server and from a real llama-server), and
// the rows' generated titles.
#include "ChatProviderFixture.h"
#include "models/ChatTitle.h"
#include "models/CloudApiProvider.h"
#include "providers/chat/ChatProvider.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QTest>

using json = nlohmann::ordered_json;

namespace
{

// Runs raw model replies through the cleaning step. An empty optional means that the reply is no
// usable title and that the caller has to keep what it has.
TEST(ChatTitleText, CleaningAModelsTitleReply)
{
    struct Case {
        QString raw;
        std::optional<QString> title;
    };
    // One word over the limit and exactly at it: thirteen words are cut to the first eight, while
    // twelve stay as they are.
    const QString words13 = QStringLiteral("a b c d e f g h i j k l m");
    const QString words12 = QStringLiteral("a b c d e f g h i j k l");
    // The length limit works the same way: 80 characters pass unchanged, while 81 become 57 plus
    // three dots, 60 in all. Thinking blocks, code fences, a leading title label, surrounding
    // quotes and a final full stop are removed, while a placeholder, an image marker or blank text
    // rejects the reply altogether.
    const QList<Case> cases = {
        {QStringLiteral("<think>pondering</think>Title: \"Rust borrow checker tips.\""),
         QStringLiteral("Rust borrow checker tips")},
        {QStringLiteral("```text\nSorting in Go\n```"), QStringLiteral("Sorting in Go")},
        {QStringLiteral("chat title : «Paris trip»"), QStringLiteral("Paris trip")},
        {QStringLiteral("New Chat"), std::nullopt},
        {QStringLiteral("new chat!"), std::nullopt},
        {QStringLiteral("A cat [img_prompt: cat]"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(81, u'x'), QString(57, u'x') + QStringLiteral("...")},
        {QString(80, u'x'), QString(80, u'x')},
        {words13, QStringLiteral("a b c d e f g h")},
        {words12, words12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(ChatTitle::sanitizeGenerated(c.raw), c.title);
    }
}

TEST(ChatTitleText, TitlesFromReasoning)
{
    // Of several quoted phrases the last usable one wins. "ab" comes last but is too short, so
    // "Rice cooker guide" is taken.
    EXPECT_EQ(ChatTitles::titleCandidateFromReasoning(
                  QStringLiteral("Maybe \"Cooking rice\" or \"Rice cooker guide\", or \"ab\"")),
              QStringLiteral("Rice cooker guide"));
    // Without quotes the phrase after "call it" is used, up to the full stop.
    EXPECT_EQ(ChatTitles::titleCandidateFromReasoning(QStringLiteral("I would call it Budget planning. Done")),
              QStringLiteral("Budget planning"));
    // A quoted phrase of 61 characters is too long to be a candidate, and it is rejected here, not
    // shortened.
    EXPECT_EQ(ChatTitles::titleCandidateFromReasoning(QStringLiteral("\"") + QString(61, u'x') + QStringLiteral("\"")),
              std::nullopt);
    EXPECT_EQ(ChatTitles::titleCandidateFromReasoning(QStringLiteral("  ")), std::nullopt);
}

TEST(ChatTitleText, ProvisionalTitlesSeedsAndSources)
{
    // 60 characters are cut to 47 plus three dots, which is exactly the limit of 50; a message of
    // 50 is kept whole.
    EXPECT_EQ(ChatTitle::fallbackFromUserMessage(QString(60, u'a')), QString(47, u'a') + QStringLiteral("..."));
    EXPECT_EQ(ChatTitle::fallbackFromUserMessage(QString(50, u'a')), QString(50, u'a'));
    // A message that consists only of a marker must still give the chat some title.
    EXPECT_EQ(ChatTitle::fallbackFromUserMessage(QStringLiteral("[MEMORY_SAVE: x]")).isEmpty(), false);
    EXPECT_TRUE(ChatTitle::isGreetingTitle(QStringLiteral("Hello!!")));
    EXPECT_TRUE(ChatTitle::isGreetingTitle(QStringLiteral("Good morning…")));
    EXPECT_TRUE(ChatTitle::isTrivialSeed(QStringLiteral("hi there!")));
    EXPECT_TRUE(ChatTitle::isTrivialSeed(QStringLiteral("ok cool")));
    EXPECT_TRUE(ChatTitle::isTrivialSeed(QString()));
    EXPECT_FALSE(ChatTitle::isTrivialSeed(QStringLiteral("Quantum tunnelling")));
    // "hi" is passed over as trivial and the next seed is chosen; the separate "x" is not used
    // when a seed in the list has substance.
    EXPECT_EQ(ChatTitle::firstSubstantialSeed({QStringLiteral("hi"), QStringLiteral("Explain TCP slow start")},
                                              QStringLiteral("x")),
              QStringLiteral("Explain TCP slow start"));
    const json locked = ChatTitle::withSource(json::object(), QStringLiteral("user"));
    // A title set by the user is normally final, but one that still contains an image marker
    // counts as provisional even then. The next line shows the ordinary case with the same
    // settings.
    EXPECT_TRUE(ChatTitle::isProvisional(QStringLiteral("x [IMG_PROMPT: y]"), QString(), locked));
    EXPECT_FALSE(ChatTitle::isProvisional(QStringLiteral("My title"), QString(), locked));

    ChatConversation older{.id = QStringLiteral("c"), .title = QStringLiteral("Mine")};
    older.settings = JsonObject(locked);
    ChatConversation newer{.id = QStringLiteral("c"), .title = QStringLiteral("New Chat")};
    // The newer copy has only the placeholder title, so the older title is kept together with its
    // "user" source. If the source were lost, a later generated title could replace the user's
    // own.
    const ChatConversation merged = ChatTitle::preferStableTitle(older, newer);
    EXPECT_EQ(merged.title, QStringLiteral("Mine"));
    EXPECT_EQ(ChatTitle::sourceOf(merged.settings.json()), QStringLiteral("user"));
    ChatConversation tie{.id = QStringLiteral("c"), .title = QStringLiteral("Newer words")};
    // When neither title has a stronger claim, the newer one wins.
    EXPECT_EQ(ChatTitle::preferStableTitle(ChatConversation{.title = QStringLiteral("Older words")}, tie).title,
              QStringLiteral("Newer words"));
}

TEST(ChatTitleText, RowsShowGeneratedTitlesAndBranchesTheirParents)
{
    const ChatConversation parent{.id = QStringLiteral("p"), .title = QStringLiteral("Trip planning")};
    ChatConversation branch{.id = QStringLiteral("b"), .title = QStringLiteral("Branch: Where to go…")};
    branch.parentConversationId = QStringLiteral("p");
    const QHash<QString, ChatConversation> byId{{parent.id, parent}, {branch.id, branch}};
    // The branch's own title is only a "Branch: ..." label, so its parent is looked up in the map
    // and the parent's title is shown. The parent itself simply gives its own.
    EXPECT_EQ(ChatTitle::generatedTitle(branch, byId), QStringLiteral("Trip planning"));
    EXPECT_EQ(ChatTitle::generatedTitle(parent, byId), QStringLiteral("Trip planning"));
    EXPECT_FALSE(ChatTitle::isGeneratedTitle(QStringLiteral("Hello!")));
    // 47 characters plus three dots is the shape that the shortened user message has, so it is not
    // taken for a generated title.
    EXPECT_FALSE(ChatTitle::isGeneratedTitle(QString(47, u'x') + QStringLiteral("...")));
}

class ChatTitlesTest : public ChatProviderFixture
{
protected:
    // The base class sets up first, so that its own setup cannot undo the empty clock passed here.
    void SetUp() override
    {
        ChatProviderFixture::SetUp();
        provider.setClock({});
    }

    // Reads the conversation from the database, because a title held only in the provider's memory
    // would not prove that it was saved. Empty if no chat has this id.
    std::optional<ChatConversation> stored(const QString &id)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations())) {
            if (c.id == id) return c;
        }
        return std::nullopt;
    }
};

// Follows one chat from the placeholder through a greeting, a real question and its generated
// title to a rename by the user. The title comes from a request of its own after the reply, so the
// order of the scripted replies matters.
TEST_F(ChatTitlesTest, AReplyGivesTheProvisionalTitleThenTheModelsCleanedTitle)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.routeSequence(
        "POST", "/v1/chat/completions",
        {sseReply("Tunnelling lets particles cross barriers."), sseReply("Title: \\\"Quantum Tunnelling Basics.\\\"")});
    const AppSettings settings = routeToServer(server.baseUrlString(), QStringLiteral("m1"));
    TestUtil::await(provider.createNewConversation());
    const QString id = provider.currentConversationId();

    // A greeting first: the title waits for a substantial message.
    server.routeSequence("POST", "/v1/chat/completions",
                         {sseReply("Hello!"), sseReply("Tunnelling lets particles cross barriers."),
                          sseReply("Title: \\\"Quantum Tunnelling Basics.\\\"")});
    TestUtil::await(provider.sendMessage(QStringLiteral("hi"), settings, nullptr, nullptr));
    // A greeting is a trivial seed, so no title request may follow it. If one did, it would use up
    // the reply meant for the next question.
    EXPECT_EQ(stored(id)->title, QStringLiteral("New Chat"));
    EXPECT_TRUE(provider.backgroundJobs().idle());

    TestUtil::await(provider.sendMessage(QStringLiteral("Explain quantum tunnelling"), settings, nullptr, nullptr));
    // The title job goes on after sendMessage has returned, so the stored title is final only once
    // the background jobs are idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.backgroundJobs().idle(); }, 10000));
    const std::optional<ChatConversation> titled = stored(id);
    ASSERT_TRUE(titled);
    EXPECT_EQ(titled->title, QStringLiteral("Quantum Tunnelling Basics"));
    EXPECT_EQ(ChatTitle::sourceOf(titled->settings.json()), QStringLiteral("ai"));
    EXPECT_EQ(provider.currentConversationTitle(), QStringLiteral("Quantum Tunnelling Basics"));
    // The title request carried the seed, without tools or the chat's history.
    const QByteArray body = server.lastRequest().body;
    EXPECT_TRUE(body.contains("Create a title for this chat:"));
    EXPECT_TRUE(body.contains("Explain quantum tunnelling"));
    // These words occur only in the assistant's reply, so their absence shows that the reply was
    // not sent along with the title request.
    EXPECT_FALSE(body.contains("cross barriers"));

    // A rename is the user's and stays.
    TestUtil::await(provider.titles().updateConversationTitle(id, QStringLiteral("  My   physics  ")));
    // The ends are trimmed and runs of spaces shrink to one.
    EXPECT_EQ(stored(id)->title, QStringLiteral("My physics"));
    EXPECT_EQ(ChatTitle::sourceOf(stored(id)->settings.json()), QStringLiteral("user"));
    TestUtil::await(provider.titles().updateConversationTitle(id, QStringLiteral("   ")));
    // A blank name is ignored and does not clear the title.
    EXPECT_EQ(stored(id)->title, QStringLiteral("My physics"));
}

TEST_F(ChatTitlesTest, ATitleFromARealServerIsStoredAndBounded)
{
    // Without a usable llama-server the test is skipped, not failed, and the reason is printed.
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    AppSettings settings = routeToServer(peer.baseUrl().toString(), peer.modelAlias());
    // A low token limit keeps the run short, since the content of the answer does not matter here.
    settings.maxTokens = 24;
    TestUtil::await(provider.createNewConversation());
    const QString id = provider.currentConversationId();
    TestUtil::await(
        provider.sendMessage(QStringLiteral("Plan a weekend in the mountains"), settings, nullptr, nullptr));
    ASSERT_FALSE(provider.error()) << provider.error()->toStdString();
    // Real inference is slow, so the title job gets up to two minutes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.backgroundJobs().idle(); }, 120000));
    const std::optional<ChatConversation> titled = stored(id);
    ASSERT_TRUE(titled);
    const std::optional<QString> source = ChatTitle::sourceOf(titled->settings.json());
    ASSERT_TRUE(source);
    // The random model's words are never checked, only that they became a bounded title.
    EXPECT_FALSE(titled->title.trimmed().isEmpty());
    // The same bounds as in the cleaning step: at most 80 characters and twelve words.
    EXPECT_LE(titled->title.size(), 80);
    EXPECT_LE(titled->title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size(), 12);
    EXPECT_FALSE(titled->title.contains(QLatin1Char('\n')));
    // When the model's words give no usable title, the chat keeps the one made from the user's
    // message. That message has 31 characters, so it is not shortened.
    if (*source == QLatin1String("auto")) {
        EXPECT_EQ(titled->title, QStringLiteral("Plan a weekend in the mountains"));
    } else {
        EXPECT_EQ(*source, QStringLiteral("ai"));
    }
}

} // namespace
