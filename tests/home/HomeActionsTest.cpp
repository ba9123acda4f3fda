/*
 * Drives the home screen's model with host links, new-chat starts and a saved preference, and
 * reads its signals to see which page, sheet or dialog it asks for. The fixture stores one chat,
 * one folder and one persona for the links to name, and leaves the model idle until startHome(),
 * so a test can queue a link or change the server first. Links travel through a shared service
 * instance, which is reset before and after each test so that none leaks into the next. The
 * dialog's text is checked apart from this, in a QML harness.
 */
#include "HomeTestFixture.h"

#include "models/SystemPrompt.h"
#include "services/channels/MethodChannel.h"
#include "services/deeplink/DeepLinkService.h"
#include "support/QmlTestHarness.h"

#include <QQuickItem>
#include <QSignalSpy>

namespace
{

class HomeActions : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the lines below would run on services that may not exist.
        if (HasFatalFailure()) return;
        DeepLinkService::instance().resetForTests();
        store({"c1", "Stored chat", 10});
        storeFolder(QStringLiteral("f1"), QStringLiteral("Work"));
        settings->addSystemPrompt(SystemPrompt{.id = QStringLiteral("p1"), .name = QStringLiteral("Ada")});
    }
    void TearDown() override
    {
        home.reset(); // stops listening before the service is reset
        DeepLinkService::instance().resetForTests();
        HomeFixture::TearDown();
    }
    // An action as the host hands it over ("openChat:42").
    static void link(const QString &text)
    {
        // The service is initialised before the host calls it, so that its side of the channel is
        // ready to take the action. The host end is a second channel object with the same name.
        TestUtil::await(DeepLinkService::instance().initialize());
        const MethodChannel host(DeepLinkService::channelName, ChannelSide::Host);
        TestUtil::await(host.invokeMethod(QStringLiteral("handleAction"), text));
    }
};

} // namespace

TEST_F(HomeActions, APersonaLinkAsksBeforeItSwitchesThePersona)
{
    const std::optional<QString> before = settings->settings().selectedSystemPromptId;
    startHome();
    QSignalSpy asks(home.get(), &HomeScreenModel::deepLinkConfirmRequested);
    link(QStringLiteral("personaChat:p1"));
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks.first().at(0).toString(), QStringLiteral("persona"));
    EXPECT_EQ(asks.first().at(1).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(settings->settings().selectedSystemPromptId, before);

    home->confirmDeepLink(false);
    EXPECT_EQ(settings->settings().selectedSystemPromptId, before);

    // The refusal used up the first request, so the link is sent again. The new request brings the
    // count in `asks` to 2.
    link(QStringLiteral("personaChat:p1"));
    QSignalSpy pages(home.get(), &HomeScreenModel::newChatPageRequested);
    home->confirmDeepLink(true);
    // The persona is compared only after the whole start has ended, successful or not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->creatingChat(); }, 10000));
    EXPECT_EQ(settings->settings().selectedSystemPromptId, QStringLiteral("p1"));

    // A shortcut link runs nothing until the user agrees.
    QSignalSpy screens(home.get(), &HomeScreenModel::screenRequested);
    link(QStringLiteral("shortcut:shortcuts://run-shortcut?name=x"));
    // The spy is not cleared in between: two persona links and this shortcut make three.
    EXPECT_EQ(asks.size(), 3);
    EXPECT_TRUE(screens.isEmpty());
    home->confirmDeepLink(false);
    EXPECT_TRUE(screens.isEmpty());
}

TEST_F(HomeActions, LinksWithUnknownOrMissingIdsChangeNothing)
{
    startHome();
    QSignalSpy pages(home.get(), &HomeScreenModel::chatPageRequested);
    QSignalSpy asks(home.get(), &HomeScreenModel::deepLinkConfirmRequested);
    // One action without an id, then a folder and a persona that were not stored.
    link(QStringLiteral("openChat"));
    link(QStringLiteral("openFolder:deleted"));
    link(QStringLiteral("personaChat:nobody"));
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_TRUE(asks.isEmpty());
    EXPECT_FALSE(home->showFoldersView());

    // The same kinds of link with stored ids do work, which shows that the silence above came from
    // the ids and not from links going unheard.
    link(QStringLiteral("openFolder:f1"));
    EXPECT_TRUE(home->showFoldersView());
    EXPECT_EQ(home->openFolderIdText(), QStringLiteral("f1"));
    link(QStringLiteral("openChat:c1"));
    EXPECT_EQ(pages.size(), 1);
}

TEST_F(HomeActions, ALinkWaitingAtStartRunsOnceAfterStartUp)
{
    // Sent before startHome(), so nothing acts on it yet and the service keeps it as pending.
    link(QStringLiteral("openChat:c1"));
    ASSERT_TRUE(DeepLinkService::instance().pendingAction().has_value());
    QSignalSpy pages(home.get(), &HomeScreenModel::chatPageRequested);
    startHome();
    // Start-up takes the action from the service at once, although the page may open later; an
    // action left there could run again.
    EXPECT_FALSE(DeepLinkService::instance().pendingAction().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.size() == 1; }, 5000));
    // A pause and not a wait for something: it gives a second run time to show itself.
    QTest::qWait(400);
    EXPECT_EQ(pages.size(), 1);
}

TEST_F(HomeActions, AnUnreachableServerClosesTheConnectingStepAndExplains)
{
    // The model list never answers: the check gives up and says why.
    server.setFallback(FakeHttpServer::Response{.hang = true});
    home->setConnectionCheckTimeout(300);
    startHome();
    QSignalSpy connecting(home.get(), &HomeScreenModel::connectingChanged);
    QSignalSpy dialogs(home.get(), &HomeScreenModel::readinessDialogRequested);
    QSignalSpy pages(home.get(), &HomeScreenModel::newChatPageRequested);
    home->newChat();
    home->newChat(); // a second start while one runs is ignored
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->creatingChat() && dialogs.size() > 0; }, 15000));
    // Two changes mean one full round: the step opens and then closes. A second start running
    // alongside would have added more, and a second dialog too.
    EXPECT_EQ(connecting.size(), 2);
    EXPECT_FALSE(home->connecting());
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(pages.isEmpty());
}

TEST_F(HomeActions, AReadyServerOpensTheChatWithoutAConnectionCheck)
{
    if (!serveOneModel()) GTEST_SKIP() << "the local server's model list is not read here";
    startHome();
    QSignalSpy connecting(home.get(), &HomeScreenModel::connectingChanged);
    QSignalSpy pages(home.get(), &HomeScreenModel::newChatPageRequested);
    // Awaiting the start itself means that it is over here, so an empty `connecting` shows that
    // the step was skipped and not merely late.
    TestUtil::await(home->newChatAsync());
    EXPECT_TRUE(connecting.isEmpty());
    EXPECT_EQ(pages.size(), 1);
}

// Without a chosen model a start asks for one and waits: only a pick opens the
// chat; a sheet closed without one, or a home screen gone meanwhile, opens nothing.
TEST_F(HomeActions, AStartWithoutAModelWaitsForTheModelSheetAndGoesOnOnlyAfterAPick)
{
    if (!serveOneModel()) GTEST_SKIP() << "the local server's model list is not read here";
    // Stored as well: a start reads the settings again first.
    const auto chooseModel = [&](std::optional<QString> model) {
        settings->updateSelectedModel(model);
        TestUtil::await(settings->flushPendingSave());
    };
    chooseModel(std::nullopt);
    ASSERT_FALSE(settings->settings().selectedModel);
    startHome();
    QSignalSpy sheets(home.get(), &HomeScreenModel::selectModelSheetRequested);
    QSignalSpy pages(home.get(), &HomeScreenModel::newChatPageRequested);

    struct Answer {
        const char *what;
        bool picked;
        bool choose;
        int pages;
    };
    // The page counts are running totals over the rows. The middle row shows that the sheet's word
    // is not enough: `picked` is true, but the settings still hold no model, so no page opens.
    const Answer answers[] = {
        {"closed without a pick", false, false, 0},
        {"said picked, but no model chosen", true, false, 0},
        {"a model picked", true, true, 1},
    };
    for (const Answer &a : answers) {
        home->newChat();
        // The row's index comes from its address in the array, so the loop variable must stay a
        // reference. Row 0 waits for 1 sheet and row 2 for 3.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheets.size() == int(&a - answers) + 1; }, 10000))
            << a.what << ": " << home->message().toStdString();
        EXPECT_TRUE(home->creatingChat()) << a.what;
        home->newChat(); // ignored while the sheet is open
        if (a.choose) chooseModel(QStringLiteral("test-model"));
        home->modelSheetClosed(a.picked);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !home->creatingChat(); }, 10000)) << a.what;
        EXPECT_EQ(pages.size(), a.pages) << a.what;
    }
    // One sheet per row: the extra newChat() calls made while a sheet was open added none.
    EXPECT_EQ(sheets.size(), 3);

    // The screen goes while its sheet is open: the start ends with it.
    chooseModel(std::nullopt);
    home->newChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheets.size() == 4; }, 10000));
    home.reset();
    // Gives anything the ended start left queued a chance to run before the pages are counted; the
    // single page is still the one from the third row.
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.size(), 1);
}

TEST(HomeReadinessView, ServerErrorTextsAreShownAsPlainText)
{
    QmlTestHarness harness;
    QObject *view = harness.create(QStringLiteral("HomeReadinessDialogs"));
    ASSERT_NE(view, nullptr);
    const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:1/x.png\"><b>refused</b>");
    QMetaObject::invokeMethod(view, "show", Q_ARG(QVariant, QStringLiteral("connectionFailed")),
                              Q_ARG(QVariant, markup));
    harness.settle();
    auto *text = view->findChild<QQuickItem *>(QStringLiteral("homeConnectionFailedText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), markup);
    // `text` returns the markup unchanged in every format, so the check above would pass even if
    // it were rendered; this one proves that it is not.
    EXPECT_EQ(text->property("textFormat").toInt(), 0); // Text.PlainText
}

TEST_F(HomeActions, ThePersonasRowKeepsItsStateInTheScreensPreferences)
{
    startHome();
    EXPECT_FALSE(home->personasExpanded());
    home->togglePersonasSection();
    EXPECT_TRUE(home->personasExpanded());
    EXPECT_EQ(prefs->getBool(QStringLiteral("personas_section_expanded")), std::optional<bool>(true));

    // A second model on the same services stands for the next visit to the screen: it can know the
    // row was open only from what the first one saved.
    HomeScreenModel again;
    again.setServices(screenServices.get());
    again.setChatProvider(&chat);
    again.setSettingsProvider(settings.get());
    again.setFolderProvider(folders.get());
    again.start();
    EXPECT_TRUE(again.personasExpanded());
}
