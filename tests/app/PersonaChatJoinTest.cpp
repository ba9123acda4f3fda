// "Chat with this persona" as the persona screens ask for it in the composed
// app: the shell brings the chats forward, the persona becomes the selected
// one, a new chat bound to it opens, and the first message goes to the
// server and into chat_app.db.
#include "ComposedApp.h"

#include "screens/personas/PersonaChatRequests.h"

using namespace ComposedAppSupport;
using json = nlohmann::ordered_json;

namespace
{

class PersonaChatJoin : public ComposedApp
{
protected:
    static constexpr const char *kPersonaId = "persona_mira";

    void addPersona()
    {
        AppSettings s = settings()->settings();
        QList<SystemPrompt> prompts = s.savedSystemPrompts.value_or(QList<SystemPrompt>());
        prompts.append(SystemPrompt{.id = QString::fromLatin1(kPersonaId),
                                    .name = QStringLiteral("Mira"),
                                    .content = QStringLiteral("You are Mira, a lighthouse keeper."),
                                    .createdAt = Timestamp::now(),
                                    .updatedAt = Timestamp::now(),
                                    .color = qint64(0xFF8E44AD)});
        s.savedSystemPrompts = prompts;
        TestUtil::await(settings()->updateSettings(s));
        TestUtil::await(settings()->flushPendingSave());
    }

    // Raises the request, then checks everything it must lead to.
    void startAndCheck(const QString &firstMessage)
    {
        const int before = server.requestCount(QStringLiteral("/v1/chat/completions"));
        ASSERT_TRUE(PersonaChatRequests::instance().start(QString::fromLatin1(kPersonaId), firstMessage));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return server.requestCount(QStringLiteral("/v1/chat/completions")) > before &&
                       !chat()->isSendingMessage();
            },
            20000))
            << bannerText();
        EXPECT_EQ(settings()->settings().selectedSystemPromptId, QString::fromLatin1(kPersonaId));

        // The server got the persona's prompt and the first message as the user's turn.
        const json body = lastChatRequest();
        ASSERT_TRUE(body.is_object());
        const json &messages = body["messages"];
        ASSERT_GE(messages.size(), 2u);
        EXPECT_NE(messages.front().dump().find("lighthouse keeper"), std::string::npos) << messages.dump();
        EXPECT_EQ(messages.back().value("role", ""), "user");
        EXPECT_NE(messages.back().dump().find(firstMessage.trimmed().toStdString()), std::string::npos);

        // The chat shown is a new one bound to the persona, and it is stored.
        const QString conversationId = chat()->currentConversationId();
        ASSERT_FALSE(conversationId.isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel() != nullptr; }, 10000));
        EXPECT_EQ(screenModel()->personaName(), QStringLiteral("Mira"));
        const QList<ChatMessage> stored = storedMessages(conversationId);
        ASSERT_GE(stored.size(), 2);
        EXPECT_EQ(stored.first().role, QStringLiteral("user"));
        EXPECT_EQ(stored.first().content, firstMessage.trimmed());
        EXPECT_EQ(stored.at(1).role, QStringLiteral("assistant"));
        bool bound = false;
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == conversationId)
                bound = c.settings.json().value("systemPromptId", "") == std::string(kPersonaId);
        EXPECT_TRUE(bound) << "the new chat is not bound to the persona";
    }
};

TEST_F(PersonaChatJoin, TheDesktopShellBringsTheChatsForwardAndSendsTheFirstMessage)
{
    startApp({1280, 820});
    connectJan(true);
    addPersona();
    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    // The request comes from another tab (the persona list lives in the settings).
    shell->switchTab(DesktopShellModel::Settings);
    QTest::qWait(300);
    startAndCheck(QStringLiteral("  Is the lamp lit tonight?  "));
    EXPECT_EQ(shell->tab(), int(DesktopShellModel::Chats));
    // The chat beside the list shows the turn and its reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->hasMessages(); }, 10000));
    // The chat names itself after the first message: the test ends once that is done.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 2 && chat()->currentConversation() &&
                   !chat()->currentConversation()->title.startsWith(QLatin1String("Is the lamp"));
        },
        15000));
}

TEST_F(PersonaChatJoin, AHomeScreenOfItsOwnPushesAChatPageThatSendsTheFirstMessage)
{
    startApp({640, 820});
    connectJan(true);
    addPersona();
    EXPECT_EQ(shellModel(), nullptr);
    startAndCheck(QStringLiteral("Hello Mira"));
}

TEST_F(PersonaChatJoin, WithoutAFirstMessageTheChatOpensAndNothingIsSent)
{
    startApp({1280, 820});
    connectJan(true);
    addPersona();
    const int requests = server.requestCount(QStringLiteral("/v1/chat/completions"));
    ASSERT_TRUE(PersonaChatRequests::instance().start(QString::fromLatin1(kPersonaId), QStringLiteral("   ")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings()->settings().selectedSystemPromptId == QString::fromLatin1(kPersonaId); }, 10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screenModel() && screenModel()->personaName() == QLatin1String("Mira"); }, 10000));
    QTest::qWait(500);
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), requests);
    EXPECT_TRUE(chat()->currentMessages().isEmpty());
}

TEST_F(PersonaChatJoin, ChatNowInThePersonasTabOpensTheChatInTheChatsTab)
{
    startApp({1280, 820});
    connectJan(true);
    addPersona();
    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    shell->switchTab(DesktopShellModel::Personas);
    QQuickItem *tile = nullptr;
    // The tab's screen is built on first use: on a loaded machine that takes a while.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = shown("personaTile_persona_mira")) != nullptr; }, 20000));
    QuickItems::click(*view, tile);
    QQuickItem *chatNow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (chatNow = shown("personaShellChatNow")) != nullptr; }, 5000));
    screenshot(QStringLiteral("app-personas-tab"));
    const int requests = server.requestCount(QStringLiteral("/v1/chat/completions"));
    QuickItems::click(*view, chatNow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->tab() == int(DesktopShellModel::Chats); }, 5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screenModel() && screenModel()->personaName() == QLatin1String("Mira"); }, 10000));
    EXPECT_EQ(settings()->settings().selectedSystemPromptId, QString::fromLatin1(kPersonaId));
    QTest::qWait(300);
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), requests);
}

TEST_F(PersonaChatJoin, TheProfilesComposerStartsTheChatWithItsMessage)
{
    startApp({640, 820});
    connectJan(true);
    addPersona();
    // The home screen's persona row asks for the profile.
    homeModel()->openPersona(QString::fromLatin1(kPersonaId));
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown("profileComposerField")) != nullptr; }, 5000));
    screenshot(QStringLiteral("app-persona-profile"));
    QuickItems::click(*view, field);
    typeKeys(QStringLiteral("Hello from the profile"));
    QuickItems::click(*view, shown("profileSend"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("personaProfile") == nullptr; }, 5000)) << "the profile stays";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1 && !chat()->isSendingMessage() &&
                   chat()->currentMessages().size() >= 2;
        },
        20000))
        << bannerText();
    const QList<ChatMessage> stored = storedMessages(chat()->currentConversationId());
    ASSERT_GE(stored.size(), 1);
    EXPECT_EQ(stored.first().content, QStringLiteral("Hello from the profile"));
    EXPECT_EQ(settings()->settings().selectedSystemPromptId, QString::fromLatin1(kPersonaId));
    // The chat names itself after the first message: the test ends once that is done.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 2 && chat()->currentConversation() &&
                   !chat()->currentConversation()->title.startsWith(QLatin1String("Hello from"));
        },
        15000));
}

// "New Persona" under an empty chat: the generator writes the persona with the
// chat's model, the user saves it, and its profile opens over the chat.
TEST_F(PersonaChatJoin, APersonaMadeFromAnEmptyChatOpensInItsProfile)
{
    const std::string persona =
        R"({"name": "Captain Rook", "shortBio": "Sails and teaches.", "systemPrompt": "You are Captain Rook.",)"
        R"( "gender": "male"})";
    server.route("POST", QStringLiteral("/v1/chat/completions"), [persona](const FakeHttpServer::Request &r) {
        const json body = json::parse(r.body.toStdString(), nullptr, false);
        if (body.is_object() && body.value("stream", false)) return streamedReply({QByteArray::fromStdString(persona)});
        const json reply{{"choices", {{{"message", {{"role", "assistant"}, {"content", persona}}}}}}};
        return FakeHttpServer::Response::json(QByteArray::fromStdString(reply.dump()));
    });
    startApp({1280, 820});
    connectJan(true);
    pressNewChat();
    QQuickItem *card = nullptr;
    const QString title = AppLocalizations::instance().text(QStringLiteral("newPersonaLabel"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (card = QuickItems::findShownWith(chatScreen(), "text", title)) != nullptr; }, 10000))
        << "the empty chat shows no New Persona card";
    tap(card);
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown("generatorDescription")) != nullptr; }, 10000));
    QuickItems::click(*view, field);
    typeKeys(QStringLiteral("a pirate who teaches history"));
    QuickItems::click(*view, shown("generatorGenerate"));
    QQuickItem *save = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (save = shown("generatorSave")) != nullptr; }, 20000))
        << "no draft: "
        << (shown("generatorError") ? shown("generatorError")->property("text").toString().toStdString()
                                    : std::string());
    QuickItems::click(*view, save);
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = shown("saveOptionsSave")) != nullptr; }, 5000));
    tap(confirm);
    // The profile of the new persona shows over the chat.
    QQuickItem *profile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (profile = shown("personaProfile")) != nullptr; }, 10000))
        << "the new persona's profile does not open";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(profile, "text", QStringLiteral("Captain Rook")) != nullptr; }, 5000))
        << "the profile does not show the new persona";
    const std::optional<SystemPrompt> saved = settings()->settings().selectedSystemPrompt();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name, QStringLiteral("Captain Rook"));
    EXPECT_EQ(saved->content, QStringLiteral("You are Captain Rook."));
    // What the generator asked the server carries the user's description.
    EXPECT_NE(lastChatRequest().dump().find("a pirate who teaches history"), std::string::npos);
}

} // namespace
