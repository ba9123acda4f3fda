// The home screen's parts on their own, each over the real owners it is built
// with and a screen that writes down what it is asked: what a link waits for,
// what folder work tells the list and in which order, and that a part gone
// while its work waits touches nothing afterwards.
#include "HomeTestFixture.h"

#include "models/SystemPrompt.h"
#include "screens/home/HomeChatStart.h"
#include "screens/home/HomeDeepLinks.h"
#include "screens/home/HomeFolderActions.h"
#include "services/deeplink/DeepLinkService.h"

#include <QMetaEnum>

namespace
{

// A coroutine that finishes at once, for a callback that must return a task. As a free function it
// captures nothing, so its frame does not depend on the lambda that calls it.
QCoro::Task<> nothingBeside()
{
    co_return;
}

// The screen the parts report to: every call as "name" or "name:argument".
struct ScreenCalls {
    // The tests set these values to describe the screen's state. The folder test changes
    // selectedIds and shownId for each case after its list was built.
    bool embedded = false;
    std::optional<QString> openFolderId;
    std::optional<QString> shownId;
    QStringList selectedIds;
    QStringList calls;

    // The returned callback holds this object's address and the bare name pointer. The recorder
    // must therefore stay in place and outlive the parts, and the names must be string literals or
    // live as long.
    std::function<void()> note(const char *name)
    {
        return [this, name] { calls.append(QString::fromLatin1(name)); };
    }
    // With the name "openChat" and the text "c1" the entry reads "openChat:c1"; an empty text
    // still leaves the colon.
    std::function<void(const QString &)> noteText(const char *name)
    {
        return [this, name](const QString &text) { calls.append(QString::fromLatin1(name) + u':' + text); };
    }
    // The enum value is written by its key, so an entry reads "screen:Chats:" when the argument is
    // empty.
    std::function<void(AppScreen::Screen, const QString &)> screen()
    {
        return [this](AppScreen::Screen screen, const QString &argument) {
            calls.append(QStringLiteral("screen:") + QMetaEnum::fromType<AppScreen::Screen>().valueToKey(screen) +
                         u':' + argument);
        };
    }

    // Describes a one-column screen, since isTwoColumn answers false. For the readiness dialog
    // just the kind is noted and for the setup help just the call, so their details can change
    // without touching these tests.
    HomeChatStart::Screen chatStart()
    {
        return {.embedded = embedded,
                .openFolderId = openFolderId,
                .shownId = shownId,
                .isTwoColumn = [] { return false; },
                .openNewChatBeside =
                    [this] {
                        calls.append(QStringLiteral("openNewChatBeside"));
                        return nothingBeside();
                    },
                .showGroupSetupBeside = note("showGroupSetupBeside"),
                .showMessage = noteText("message"),
                .creatingChanged = note("creatingChanged"),
                .connectingChanged = note("connectingChanged"),
                .readinessDialog = [this](const QString &kind,
                                          const QString &) { calls.append(QStringLiteral("readinessDialog:") + kind); },
                .modelSheet = note("modelSheet"),
                .setupHelp = [this](const QVariantMap &) { calls.append(QStringLiteral("setupHelp")); },
                .screen = screen(),
                .newChatPage = noteText("newChatPage")};
    }
    HomeDeepLinks::Screen links()
    {
        return {.embedded = embedded,
                .openChat = noteText("openChat"),
                .showFolder = noteText("showFolder"),
                .screen = screen(),
                .askToConfirm = [this](const QString &kind, const QString &detail) {
                    calls.append(QStringLiteral("ask:") + kind + u':' + detail);
                }};
    }
    // A test may replace single callbacks before handing the list over, as the folder test does
    // with closeShown.
    HomeFolderActions::List folderList()
    {
        return {.selectedIds = selectedIds,
                .shownId = shownId,
                .showMessage = noteText("message"),
                .endSelection = note("endSelection"),
                .closeShown = note("closeShown"),
                .fillDetailPane = note("fillDetailPane"),
                .folderDeleted = noteText("folderDeleted"),
                .moveFinished = note("moveFinished")};
    }
};

class HomeParts : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        // The parts alone, without a screen model over them.
        home.reset();
        // The service is one instance for the whole process. It is reset here and again in
        // TearDown, so a link or listener left by one test does not reach the next.
        DeepLinkService::instance().resetForTests();
        settingsOwner = settings.get();
        foldersOwner = folders.get();
        servicesHeld = screenServices.get();
        settings->addSystemPrompt(SystemPrompt{.id = QStringLiteral("p1"), .name = QStringLiteral("Ada")});
        // The link part is given a reference to the chat start, so the start is built first and
        // must outlive it. The short time-out keeps a connection check that gets no answer from
        // slowing the test.
        start = std::make_unique<HomeChatStart>(settingsOwner, chatOwner, servicesHeld, screen.chatStart());
        start->setConnectionCheckTimeout(300);
        links = std::make_unique<HomeDeepLinks>(chatOwner, settingsOwner, foldersOwner, *start, screen.links());
    }
    // Reverse of SetUp: the links go before the start they refer to, and both go before the base
    // class takes down what they work on.
    void TearDown() override
    {
        links.reset();
        start.reset();
        DeepLinkService::instance().resetForTests();
        HomeFixture::TearDown();
    }
    // An empty value clears the choice, which is how a test brings a start to the model sheet.
    void chooseModel(std::optional<QString> model)
    {
        // Stored as well: a start reads the settings again first.
        settings->updateSelectedModel(model);
        TestUtil::await(settings->flushPendingSave());
    }

    // A QPointer turns null when its object is destroyed. The chat is a member of the fixture and
    // can be pointed to here; the others are filled in once the base SetUp has run.
    QPointer<ChatProvider> chatOwner{&chat};
    QPointer<SettingsProvider> settingsOwner;
    QPointer<FolderProvider> foldersOwner;
    QPointer<ScreenServices> servicesHeld;
    // Declared before the two parts, so it is destroyed after them: their callbacks write into it.
    ScreenCalls screen;
    std::unique_ptr<HomeChatStart> start;
    std::unique_ptr<HomeDeepLinks> links;
};

} // namespace

// One answer per waiting link, to the newest one; links naming nothing ask nothing.
TEST_F(HomeParts, ALinkThatSwitchesThePersonaOrRunsAShortcutWaitsForOneAnswer)
{
    struct Link {
        DeepLinkAction action;
        std::optional<QString> argument;
    };
    // "asked" is what the screen hears while the links come in, "answered" what it hears after the
    // one confirm. The calls are cleared in between, so the two cannot be mixed up.
    struct Case {
        const char *what;
        QList<Link> links;
        bool accepted;
        QStringList asked;
        QStringList answered;
    };
    const QString shortcut = QStringLiteral("shortcuts://run-shortcut?name=x");
    // In the third case both links ask, but the single yes opens just the shortcut; the persona's
    // question has been replaced. The last two cases say yes with nothing asked, and the yes must
    // do nothing.
    const QList<Case> cases = {
        {"a persona, declined", {{DeepLinkAction::startPersonaChat, "p1"}}, false, {"ask:persona:Ada"}, {}},
        {"a shortcut, accepted",
         {{DeepLinkAction::runShortcut, shortcut}},
         true,
         {"ask:shortcut:" + shortcut},
         {"screen:Shortcut:" + shortcut}},
        {"a shortcut after a persona, accepted",
         {{DeepLinkAction::startPersonaChat, "p1"}, {DeepLinkAction::runShortcut, shortcut}},
         true,
         {"ask:persona:Ada", "ask:shortcut:" + shortcut},
         {"screen:Shortcut:" + shortcut}},
        {"a persona nobody saved", {{DeepLinkAction::startPersonaChat, "nobody"}}, true, {}, {}},
        {"a shortcut without its link", {{DeepLinkAction::runShortcut, std::nullopt}}, true, {}, {}},
    };
    // Noted before the cases run, because none of them may change the persona: they decline it,
    // replace it with a shortcut or name one that does not exist.
    const std::optional<QString> persona = settings->settings().selectedSystemPromptId;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        screen.calls.clear();
        // The last argument tells a link without an argument from one whose argument is empty,
        // since both pass an empty text.
        for (const Link &link : c.links)
            links->handle(int(link.action), link.argument.value_or(QString()), link.argument.has_value());
        EXPECT_EQ(screen.calls, c.asked) << screen.calls.join(u' ').toStdString();
        screen.calls.clear();
        links->confirm(c.accepted);
        EXPECT_EQ(screen.calls, c.answered) << screen.calls.join(u' ').toStdString();
        screen.calls.clear();
        // The first answer uses the question up, so a second yes must find nothing waiting.
        links->confirm(true);
        EXPECT_TRUE(screen.calls.isEmpty()) << screen.calls.join(u' ').toStdString();
        EXPECT_EQ(settings->settings().selectedSystemPromptId, persona);
    }

    // A yes to a persona link starts the persona's chat.
    links->handle(int(DeepLinkAction::startPersonaChat), QStringLiteral("p1"), true);
    links->confirm(true);
    // The start must be under way as soon as confirm returns. The persona is checked after it has
    // ended.
    EXPECT_TRUE(start->creatingChat());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !start->creatingChat(); }, 10000));
    EXPECT_EQ(settings->settings().selectedSystemPromptId, QStringLiteral("p1"));
}

// The part that goes stops listening: the next link waits for another listener.
TEST_F(HomeParts, LinksThatArriveAfterThePartWentWaitForTheNextListener)
{
    screen.embedded = true;
    DeepLinkService &service = DeepLinkService::instance();
    links->listen(&service);
    EXPECT_TRUE(service.hasListener());
    service.dispatch();
    // The calls are looked at without a wait, so a listening part has to react within dispatch
    // itself. Just the first call is compared; more may follow it.
    ASSERT_FALSE(screen.calls.isEmpty());
    EXPECT_EQ(screen.calls.first(), QStringLiteral("screen:Chats:"));
    // A chat start set off by the link is allowed to end first, so none is still running when the
    // link part is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !start->creatingChat(); }, 10000));

    links.reset();
    EXPECT_FALSE(service.hasListener());
    service.dispatch();
    EXPECT_TRUE(service.pendingAction().has_value());
}

// What folder work tells the list, in order: the pane lets go of a shown chat
// before it is deleted and is filled once it is gone; a bulk action ends the selection.
TEST_F(HomeParts, FolderWorkTellsTheListWhatChangedInOrder)
{
    storeFolder(QStringLiteral("f1"), QStringLiteral("Work"));
    // Five chats, because the cases share one store and use them up: a, b and c are deleted, d and
    // e are moved. The chat e also serves as the shown one that a deletion must leave alone.
    for (const char *id : {"a", "b", "c", "d", "e"})
        store({QString::fromLatin1(id), QStringLiteral("Chat ") + QString::fromLatin1(id)});
    TestUtil::await(folders->loadFolders());
    TestUtil::await(chat.loadConversations(true));
    HomeFolderActions::List list = screen.folderList();
    // The pane must let go of the shown chat while it still exists.
    list.closeShown = [&] {
        // Looks the shown chat up at the moment of the call. If it is already gone, another text
        // is noted, and the comparison of the calls fails with the reason in its message.
        const bool stored = screen.shownId && chat.conversationById(*screen.shownId);
        screen.calls.append(stored ? QStringLiteral("closeShown") : QStringLiteral("closeShown after the delete"));
    };
    // The cases' lambdas refer to this local object, so it has to live until the loop has awaited
    // the last of them.
    HomeFolderActions actions(foldersOwner, chatOwner, std::move(list));

    struct Case {
        const char *what;
        QStringList selected;
        std::optional<QString> shown;
        std::function<QCoro::Task<>()> act;
        QStringList told;
        QStringList deleted;
        QStringList moved;
    };
    // With a and b selected and b shown, the pane is closed and refilled; with c selected and e
    // shown, it is left alone. Moving chats by id does not end the selection, because no selection
    // was used.
    const QList<Case> cases = {
        {"delete a selection holding the shown chat",
         {"a", "b"},
         QStringLiteral("b"),
         [&] { return actions.deleteSelected(); },
         {"closeShown", "endSelection", "fillDetailPane"},
         {"a", "b"},
         {}},
        {"delete a selection without it",
         {"c"},
         QStringLiteral("e"),
         [&] { return actions.deleteSelected(); },
         {"endSelection"},
         {"c"},
         {}},
        {"move the selection",
         {"d"},
         std::nullopt,
         [&] { return actions.moveSelected(QStringLiteral("f1")); },
         {"endSelection", "moveFinished"},
         {},
         {"d"}},
        {"move named chats",
         {},
         std::nullopt,
         [&] { return actions.moveToFolder({QStringLiteral("e")}, QStringLiteral("f1")); },
         {"moveFinished"},
         {},
         {"e"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        screen.calls.clear();
        screen.selectedIds = c.selected;
        screen.shownId = c.shown;
        // Awaited to the end, so the list of calls is complete when it is compared.
        TestUtil::await(c.act());
        EXPECT_EQ(screen.calls, c.told) << screen.calls.join(u' ').toStdString();
        for (const QString &id : c.deleted)
            EXPECT_FALSE(chat.conversationById(id).has_value()) << id.toStdString();
        for (const QString &id : c.moved) {
            const std::optional<ChatConversation> moved = chat.conversationById(id);
            ASSERT_TRUE(moved.has_value()) << id.toStdString();
            EXPECT_EQ(moved->folderId, QStringLiteral("f1")) << id.toStdString();
        }
    }
}

// A start whose part goes while it waits (for the model sheet, for the
// connection check) ends without a word to the screen: under the sanitizers a
// touch of the part afterwards is a failure too.
TEST_F(HomeParts, AStartWhosePartGoesWhileItWaitsTellsTheScreenNothingMore)
{
    if (!serveOneModel()) GTEST_SKIP() << "the local server's model list is not read here";
    // "waitsAfter" names the call that shows the start has reached its waiting point; the part is
    // destroyed right after it is seen.
    struct Case {
        const char *what;
        std::function<void()> prepare;
        std::function<void(HomeChatStart &)> begin;
        const char *waitsAfter;
    };
    const QList<Case> cases = {
        {"a new chat at the model sheet", [&] { chooseModel(std::nullopt); }, [](HomeChatStart &s) { s.newChat(); },
         "modelSheet"},
        {"a persona chat at the model sheet", [&] { chooseModel(std::nullopt); },
         [](HomeChatStart &s) { s.startPersonaChat(QStringLiteral("p1"), QStringLiteral("Hello")); }, "modelSheet"},
        // Last: the server answers nothing from here on.
        {"a new chat at the connection check",
         [&] {
             // With a model chosen the start gets past the model sheet and on to the connection
             // check. The routes are removed before the forced reload so that the list ends up
             // empty, and the hanging answer is set after it, since the reload would otherwise
             // wait on it.
             chooseModel(QStringLiteral("test-model"));
             // No model list read yet, and none that will come.
             server.clearRoutes();
             TestUtil::await(settings->loadAvailableModels(true));
             ASSERT_TRUE(settings->chatAvailableModels().isEmpty());
             server.setFallback(FakeHttpServer::Response{.hang = true});
         },
         [](HomeChatStart &s) { s.newChat(); }, "connectingChanged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The link part refers to the start that is about to be replaced, so it goes first. Each
        // case then gets a start of its own.
        links.reset();
        start = std::make_unique<HomeChatStart>(settingsOwner, chatOwner, servicesHeld, screen.chatStart());
        start->setConnectionCheckTimeout(200);
        // Prepared before the calls are cleared, so whatever the preparation causes is not counted
        // as the start's own.
        c.prepare();
        screen.calls.clear();
        c.begin(*start);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.calls.contains(QLatin1String(c.waitsAfter)); }, 10000))
            << screen.calls.join(u' ').toStdString();
        // Confirms that the start is still waiting; had it ended already, destroying the part
        // would prove nothing.
        EXPECT_TRUE(start->creatingChat());
        // The calls up to this point are kept as the expected result. With a time-out of 200 ms,
        // the wait of 600 ms leaves room for a late reply to show up as an extra entry.
        const QStringList told = screen.calls;
        start.reset();
        QTest::qWait(600); // nothing-happens wait: the connection check's time-out passes meanwhile
        EXPECT_EQ(screen.calls, told) << screen.calls.join(u' ').toStdString();
    }
}
