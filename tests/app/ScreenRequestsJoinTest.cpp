// Screens one screen asks another area for (AppScreen): every one of the list
// opens in the wide window (the shell) and in the narrow one (the home screen
// alone), through the same opener a chat and the home screen use; and the
// buttons that asked for screens nobody opened now open them when clicked.
#include "ComposedApp.h"

#include "models/GroupChatParticipant.h"
#include "remote/HomeLanPath.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteTestSupport.h"
#include "screens/AppScreen.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudDocument.h"
#include "services/community/FeatureRecords.h"
#include "services/community/FeatureRequestService.h"
#include "services/network/NetworkStatusService.h"
#include "services/storage/AppPaths.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/WindowInput.h"
#include "utils/JsonObject.h"
#include "widgets/GlassToast.h"

#include <QMetaEnum>

using namespace ComposedAppSupport;

namespace
{

constexpr QSize kWide{1280, 820};
constexpr QSize kNarrow{820, 630};

class ScreenRequests : public ComposedApp
{
protected:
    // The home screen the window shows (the Chats tab of the shell, or the root).
    QQuickItem *homeItem() const
    {
        return findItem(rootItem(), [](QQuickItem *item) {
            return qobject_cast<HomeScreenModel *>(item->property("viewModel").value<QObject *>()) != nullptr;
        });
    }

    // The opener the chats and the home screen hand their requests to.
    bool request(AppScreen::Screen which, const QString &argument = {})
    {
        QVariant answer;
        EXPECT_TRUE(QMetaObject::invokeMethod(homeItem(), "openScreen", Q_RETURN_ARG(QVariant, answer),
                                              Q_ARG(QVariant, int(which)), Q_ARG(QVariant, argument)));
        return answer.toBool();
    }

    // A shown item made from the QML file `type`.
    QQuickItem *shownMade(const QString &type) const
    {
        return findItem(view->contentItem(), [&](QQuickItem *item) {
            const QString name = QString::fromLatin1(item->metaObject()->className());
            return (name == type || name.startsWith(type + QLatin1String("_QMLTYPE_"))) && item->isVisible() &&
                   item->width() > 0;
        });
    }

    // A settings page: its loader is shown and has made the page.
    bool pageLoaded(const char *name) const
    {
        QQuickItem *loader = shown(name);
        return loader && loader->property("item").value<QObject *>() != nullptr;
    }

    // The appearance page is shown with its full-width replies switch inside its view.
    bool fullWidthRowInView() const
    {
        if (!pageLoaded("settingsAppearancePage")) return false;
        QQuickItem *row = shown("fullWidthRow");
        QQuickItem *page = shown("appearanceSettings");
        if (!row || !page) return false;
        const QRectF rowBox = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        const QRectF pageBox = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        const QRectF windowBox(QPointF(0, 0), QSizeF(view->size()));
        return pageBox.intersected(windowBox).contains(rowBox);
    }

    bool popupOpen(const char *name) const
    {
        for (QObject *object : QuickItems::allObjects(view->contentItem()))
            if (object->objectName() == QLatin1String(name) && object->property("opened").toBool()) return true;
        for (QObject *object : view->contentItem()->findChildren<QObject *>(QString::fromLatin1(name)))
            if (object->property("opened").toBool()) return true;
        return false;
    }

    // The home screen's page stack, back at the list and at rest.
    bool atTheList() const
    {
        QQuickItem *stack = findItem(homeItem(), [](QQuickItem *item) { return item->inherits("QQuickStackView"); });
        return stack && stack->property("depth").toInt() == 1 && !stack->property("busy").toBool() &&
               (!shellModel() || shellModel()->tab() == DesktopShellModel::Chats);
    }

    std::string debugList() const
    {
        QQuickItem *stack = findItem(homeItem(), [](QQuickItem *item) { return item->inherits("QQuickStackView"); });
        return QStringLiteral("stack %1 depth %2 busy %3 tab %4")
            .arg(stack != nullptr)
            .arg(stack ? stack->property("depth").toInt() : -1)
            .arg(stack ? stack->property("busy").toBool() : false)
            .arg(shellModel() ? shellModel()->tab() : -1)
            .toStdString();
    }

    static QString text(const char *key) { return AppLocalizations::instance().text(QString::fromLatin1(key)); }

    // Clicks the shown item whose text is `label` once it shows (under `under`, else anywhere).
    void clickText(const QString &label, QQuickItem *under = nullptr)
    {
        QQuickItem *item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (item = QuickItems::findShownWith(under ? under : view->contentItem(), "text", label)) !=
                       nullptr;
            },
            15000))
            << label.toStdString() << " is not shown; " << bannerText();
        // Sheets and menus slide in: the click lands where the item comes to rest,
        // looked up again there (a banner may be drawn anew meanwhile).
        QTest::qWait(300);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (item = QuickItems::findShownWith(under ? under : view->contentItem(), "text", label)) !=
                       nullptr;
            },
            15000))
            << label.toStdString() << " went away";
        WindowInput::click(*view, item);
    }

    // Opens the chat's options menu and clicks its entry `label`.
    void chooseMenuEntry(const QString &label)
    {
        QQuickItem *options = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (options = shown("chatOptionsButton")) != nullptr; }, 10000));
        WindowInput::click(*view, options);
        clickText(label);
    }

    // A group chat of two models, stored with one exchange.
    void storeGroupChat(const QString &id)
    {
        nlohmann::ordered_json participants = nlohmann::ordered_json::array();
        int order = 0;
        for (const char *name : {"Ann", "Bob"})
            participants.push_back(GroupChatParticipant{.id = QStringLiteral("p_") + QString::fromLatin1(name),
                                                        .modelId = QString::fromLatin1(kModel),
                                                        .displayName = QString::fromLatin1(name),
                                                        .order = order++}
                                       .toJson());
        ChatConversation conversation{
            .id = id,
            .title = QStringLiteral("Neighbours"),
            .settings = JsonObject(nlohmann::ordered_json{{"isGroupChat", true}, {"participants", participants}})};
        const QList<ChatMessage> messages{
            message(QStringLiteral("g1"), QStringLiteral("user"), QStringLiteral("Hi all"), 1),
            message(QStringLiteral("g2"), QStringLiteral("assistant"), QStringLiteral("Hello!"), 2)};
        for (const ChatMessage &m : messages)
            conversation.messageIds.append(m.id);
        TestUtil::await(db.insertConversationWithMessages(conversation, messages));
        TestUtil::await(chat()->loadConversations(true));
    }

    // Back at the list, as the chats' request leaves it.
    void backToTheList()
    {
        ASSERT_TRUE(request(AppScreen::Chats));
        ASSERT_TRUE(QTest::qWaitFor([&] { return atTheList(); }, 10000)) << debugList();
    }

    // The buttons of a chat's banners and menu that ask for screens of other
    // areas, clicked in a window of this size.
    void clickTheChatsButtons(QSize size)
    {
        QmlWarningCapture warnings;
        startApp(size);
        if (HasFatalFailure()) return;
        connectJan(true);
        if (HasFatalFailure()) return;

        // A reply that ran out of output tokens: its banner offers "Adjust max tokens".
        server.route(
            "POST", QStringLiteral("/v1/chat/completions"),
            FakeHttpServer::Response::json(
                R"({"error":{"message":"The model ran out of output tokens. Try increasing max tokens."}})", 400));
        pressNewChat();
        if (HasFatalFailure()) return;
        typeAndSend(QStringLiteral("Tell me everything"));
        // The chat's banner (the list beside it shows the error too).
        clickText(text("adjustMaxTokens"), chatScreen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return pageLoaded("settingsParametersPage"); }, 10000))
            << "Adjust max tokens opened no parameters";
        backToTheList();

        // A group chat's settings are the chat settings with the group's own keys.
        storeGroupChat(QStringLiteral("group"));
        openStored(QStringLiteral("group"));
        if (HasFatalFailure()) return;
        GlassToast::instance().dismiss();
        chooseMenuEntry(QStringLiteral("Group Chat Settings"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Turn Mode")); }, 10000))
            << "no group settings shown";
        EXPECT_NE(GlassToast::instance().message(), text("screenNotAvailableYet"));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Turn Mode")); },
            5000));

        // Beside no rail, the chat's own menu leads to the settings and to support.
        if (size.width() < 900) {
            chooseMenuEntry(text("settingsTitle"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown("settingsNav") != nullptr; }, 10000))
                << "the menu's Settings opened nothing";
            backToTheList();
            openStored(QStringLiteral("group"));
            if (HasFatalFailure()) return;
            chooseMenuEntry(QStringLiteral("Quick Support"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return pageLoaded("settingsFeatureRequestsPage"); }, 10000))
                << "Quick Support opened nothing";
            backToTheList();
        }
        EXPECT_NE(GlassToast::instance().message(), text("screenNotAvailableYet"));
        EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
    }

    // The one-time full-width invitation of the first chat opened with a
    // server set up: "Open Appearance" opens the appearance page.
    void openAppearanceFromTheNudge(QSize size)
    {
        QmlWarningCapture warnings;
        auto stored = nlohmann::ordered_json::parse(
            Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
        stored["fullWidthAssistantNudgeShown"] = false;
        stored["fullWidthAssistant"] = false;
        // LM Studio set up in an earlier run, at the test's server.
        stored["activeProviderKind"] = "lmStudio";
        stored["serverUrl"] = server.baseUrlString().toStdString();
        stored["selectedModel"] = kModel;
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
        startApp(size);
        if (HasFatalFailure()) return;
        if (!chatScreen()) pressNewChat();
        if (HasFatalFailure()) return;
        clickText(text("tryFullWidthOpenAppearance"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pageLoaded("settingsAppearancePage"); }, 10000))
            << "Open Appearance opened nothing";
        // The switch it invites to try is scrolled into view, and the invitation is gone.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fullWidthRowInView(); }, 10000))
            << "the full-width switch is not in view";
        EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "text", text("tryFullWidthTitle")), nullptr)
            << "the invitation stayed open";
        EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
    }

    // On this machine with no model yet: the empty home's "Download model"
    // and, for a new chat, the dialog's "Browse models" open the model list.
    void openTheOnDeviceModels(QSize size)
    {
        QmlWarningCapture warnings;
        auto stored = nlohmann::ordered_json::parse(
            Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
        stored["activeProviderKind"] = "onDeviceGguf";
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
        startApp(size);
        if (HasFatalFailure()) return;
        clickText(text("homeDownloadModel"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownMade(QStringLiteral("LocalModelsScreen")) != nullptr; }, 10000))
            << "Download model opened nothing";
        backToTheList();
        // The floating button gives way to the download prompt: the shortcut starts the chat.
        QTest::keyClick(view.get(), Qt::Key_N, Qt::ControlModifier);
        clickText(text("browseModels"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownMade(QStringLiteral("LocalModelsScreen")) != nullptr; }, 10000))
            << "Browse models opened nothing";
        EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
    }

    void addPersona()
    {
        AppSettings s = settings()->settings();
        QList<SystemPrompt> prompts = s.savedSystemPrompts.value_or(QList<SystemPrompt>());
        prompts.append(SystemPrompt{.id = QStringLiteral("persona_ada"),
                                    .name = QStringLiteral("Ada"),
                                    .content = QStringLiteral("You are Ada."),
                                    .createdAt = Timestamp::now(),
                                    .updatedAt = Timestamp::now()});
        s.savedSystemPrompts = prompts;
        TestUtil::await(settings()->updateSettings(s));
    }

    // Every screen of the list, asked for through the window's opener: it opens
    // and shows what it is; a request for the chats then brings the list back.
    void walkEveryScreen(QSize size)
    {
        QmlWarningCapture warnings;
        startApp(size);
        if (HasFatalFailure()) return;
        connectJan(true);
        if (HasFatalFailure()) return;
        addPersona();
        ASSERT_EQ(shellModel() != nullptr, size.width() >= 900);

        struct Case {
            AppScreen::Screen screen;
            QString argument;
            std::function<bool()> shows;
        };
        const auto settingsPage = [this](const char *page) { return [this, page] { return pageLoaded(page); }; };
        const QList<Case> cases = {
            {AppScreen::Settings, {}, [this] { return shown("settingsNav") != nullptr; }},
            {AppScreen::ModelManagement, {}, settingsPage("settingsModelsPage")},
            {AppScreen::ModelParameters, {}, settingsPage("settingsParametersPage")},
            {AppScreen::ImageGenerationSettings, {}, settingsPage("settingsImageGenerationPage")},
            {AppScreen::Appearance, {}, settingsPage("settingsAppearancePage")},
            {AppScreen::Transcription, {}, settingsPage("transcriptionPage")},
            {AppScreen::RemoteAccess, {}, settingsPage("settingsRemoteAccessPage")},
            {AppScreen::FeatureRequests, {}, settingsPage("settingsFeatureRequestsPage")},
            {AppScreen::NewPersona,
             {},
             [this] { return pageLoaded("settingsPersonasPage") && popupOpen("personaEditor"); }},
            {AppScreen::AppearanceFullWidth, {}, [this] { return fullWidthRowInView(); }},
            {AppScreen::LocalModels, {}, [this] { return shownMade(QStringLiteral("LocalModelsScreen")) != nullptr; }},
            {AppScreen::Providers, {}, [this] { return shownMade(QStringLiteral("ProvidersScreen")) != nullptr; }},
            {AppScreen::GroupChatSetup,
             {},
             [this] { return shownMade(QStringLiteral("GroupChatSetupScreen")) != nullptr; }},
            {AppScreen::Arena, {}, [this] { return shownMade(QStringLiteral("ArenaSetupScreen")) != nullptr; }},
            {AppScreen::News, {}, [this] { return shownMade(QStringLiteral("NewsResponseScreen")) != nullptr; }},
            {AppScreen::PersonaProfile, QStringLiteral("persona_ada"),
             [this] { return popupOpen("personaProfilePopup"); }},
            // A shortcut that needs the transcription set up opens its settings.
            {AppScreen::Shortcut, QStringLiteral("parvel://shortcut/transcribe"), settingsPage("transcriptionPage")},
            {AppScreen::Chats, {}, [this] { return atTheList(); }},
        };
        const QMetaEnum screens = QMetaEnum::fromType<AppScreen::Screen>();
        ASSERT_EQ(cases.size(), screens.keyCount()) << "a screen of the list is not tried here";
        for (const Case &c : cases) {
            const char *name = screens.valueToKey(c.screen);
            SCOPED_TRACE(name);
            // The chats' request is tried from another screen.
            if (c.screen == AppScreen::Chats) ASSERT_TRUE(request(AppScreen::Settings));
            ASSERT_TRUE(request(c.screen, c.argument)) << name << " opened nothing";
            EXPECT_TRUE(QTest::qWaitFor(c.shows, 15000)) << name << " does not show";
            if (c.screen == AppScreen::PersonaProfile) {
                QTest::keyClick(view.get(), Qt::Key_Escape);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !popupOpen("personaProfilePopup"); }, 5000));
            }
            // Settings with an editor open: Escape puts it away.
            if (c.screen == AppScreen::NewPersona) {
                QTest::keyClick(view.get(), Qt::Key_Escape);
                EXPECT_TRUE(QTest::qWaitFor([&] { return !popupOpen("personaEditor"); }, 5000));
            }
            ASSERT_TRUE(request(AppScreen::Chats));
            ASSERT_TRUE(QTest::qWaitFor([&] { return atTheList(); }, 10000))
                << "the list did not come back" << debugList();
        }
        EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
    }
};

TEST_F(ScreenRequests, EveryScreenOfTheListOpensInTheWideWindow)
{
    walkEveryScreen(kWide);
}

TEST_F(ScreenRequests, EveryScreenOfTheListOpensInTheNarrowWindow)
{
    walkEveryScreen(kNarrow);
}

TEST_F(ScreenRequests, TheChatsBannerAndMenuButtonsOpenTheirScreensInTheWideWindow)
{
    clickTheChatsButtons(kWide);
}

TEST_F(ScreenRequests, TheChatsBannerAndMenuButtonsOpenTheirScreensInTheNarrowWindow)
{
    clickTheChatsButtons(kNarrow);
}

TEST_F(ScreenRequests, TheFullWidthNudgeOpensAppearanceInTheWideWindow)
{
    openAppearanceFromTheNudge(kWide);
}

TEST_F(ScreenRequests, TheFullWidthNudgeOpensAppearanceInTheNarrowWindow)
{
    openAppearanceFromTheNudge(kNarrow);
}

TEST_F(ScreenRequests, DownloadModelAndBrowseModelsOpenTheOnDeviceModelsInTheWideWindow)
{
    openTheOnDeviceModels(kWide);
}

TEST_F(ScreenRequests, DownloadModelAndBrowseModelsOpenTheOnDeviceModelsInTheNarrowWindow)
{
    openTheOnDeviceModels(kNarrow);
}

// The servers page a chat opens ("Switch provider" of its network pill) is the
// page the settings open: "Engine" on the on-device server makes it the one in
// use and opens the engine sheet, and its "Browse" leads to the on-device models.
TEST_F(ScreenRequests, EngineOnTheServersPageAChatOpenedOpensTheEngineSheet)
{
    QmlWarningCapture warnings;
    startApp(kWide);
    connectJan(true);
    pressNewChat();
    if (HasFatalFailure()) return;
    // What the pill's "Switch provider" asks for.
    screenModel()->runBannerAction(QStringLiteral("openProviders"));
    QQuickItem *page = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (page = shownMade(QStringLiteral("ProvidersScreen"))) != nullptr; }, 10000));
    QQuickItem *dots = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QObject *tile : QuickItems::madeFrom(page, QStringLiteral("ServerTile")))
                if (tile->property("row").toMap().value(QStringLiteral("id")).toString() == QLatin1String("on_device"))
                    dots =
                        QuickItems::findShownWith(qobject_cast<QQuickItem *>(tile), "text", QStringLiteral("\u22EF"));
            return dots != nullptr;
        },
        10000))
        << "no on-device tile with a menu";
    // The page takes input once its push has run.
    for (QQuickItem *item = page; item; item = item->parentItem())
        if (item->inherits("QQuickStackView"))
            ASSERT_TRUE(QTest::qWaitFor([&] { return !item->property("busy").toBool(); }, 10000));
    WindowInput::click(*view, dots);
    QQuickItem *engine = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            engine = findItem(view->contentItem(), [](QQuickItem *item) {
                return item->isVisible() && item->inherits("QQuickMenuItem") && item->height() > 0 &&
                       item->property("text").toString() == text("serversEngine");
            });
            return engine != nullptr;
        },
        5000));
    WindowInput::click(*view, engine);
    QObject *sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QObject *> made =
                QuickItems::madeFrom(view->contentItem(), QStringLiteral("OnDeviceEngineSheet"));
            sheet = made.isEmpty() ? nullptr : made.first();
            return sheet && sheet->property("opened").toBool();
        },
        10000))
        << "Engine opened no engine sheet";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ProviderKinds::isOnDevice(ProviderKinds::fromName(settings()->settings().activeProviderKind)); },
        5000))
        << "the on-device server is not the one in use";
    QQuickItem *browse = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (browse = QuickItems::findShownWith(view->contentItem(), "text", text("browseOnDeviceModels"))) !=
                   nullptr;
        },
        5000));
    QTest::qWait(300); // the sheet slides in
    WindowInput::click(*view, browse);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownMade(QStringLiteral("LocalModelsScreen")) != nullptr; }, 10000))
        << "Browse opened no on-device models";
    EXPECT_NE(GlassToast::instance().message(), text("screenNotAvailableYet"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// A chat opened from the picture library is a chat like any other: a menu
// command that opens another screen opens it (here the support board, a page
// of the same settings), and the chat over the library makes way for it.
TEST_F(ScreenRequests, AChatOpenedFromThePictureLibraryOpensTheScreensItsCommandsAskFor)
{
    QmlWarningCapture warnings;
    startApp(kWide);
    connectJan(true);
    const QString folder = AppPaths::generatedImagesDir();
    QDir().mkpath(folder);
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = folder + QStringLiteral("/m2_0.png");
    ASSERT_TRUE(picture.save(path));
    ChatMessage reply = message(QStringLiteral("m2"), QStringLiteral("assistant"), QStringLiteral("A fox."), 2);
    reply.generatedImagePaths = QStringList{path};
    store(QStringLiteral("c1"), QStringLiteral("Foxes"),
          {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Draw a fox"), 1), reply});

    ASSERT_TRUE(request(AppScreen::ImageGenerationSettings));
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("generatedImagesRow")) != nullptr; }, 15000));
    QTest::qWait(300); // the page settles
    WindowInput::click(*view, row);
    QQuickItem *grid = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (grid = shown("libraryGrid")) != nullptr && grid->property("count").toInt() == 1; }, 10000));
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, 0));
            return tile != nullptr && tile->height() > 0;
        },
        5000));
    QTest::qWait(300); // the library slides in
    WindowInput::click(*view, tile);
    QQuickItem *openChat = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (openChat = shown("detailOpenChat")) != nullptr; }, 5000));
    QTest::qWait(300);
    WindowInput::click(*view, openChat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupOpen("libraryChatPage"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->currentConversationId() == QLatin1String("c1"); }, 10000));

    // The menu's entries take clicks over the library's pages.
    GlassToast::instance().dismiss();
    chooseMenuEntry(QStringLiteral("Quick Support"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageLoaded("settingsFeatureRequestsPage"); }, 10000))
        << "Quick Support opened nothing";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popupOpen("libraryChatPage"); }, 5000))
        << "the chat stays over the page it opened";
    EXPECT_NE(GlassToast::instance().message(), text("screenNotAvailableYet"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// Beside no rail, a chat's menu carries the community board's news: once
// someone answers the user's request, its Settings and Quick Support entries
// and the menu button show the green dot.
TEST_F(ScreenRequests, AChatsMenuShowsTheBoardsUnreadDotBesideNoRail)
{
    startApp(kNarrow);
    connectJan(true);
    CloudBackend &cloud = CloudBackend::instance();
    TestUtil::await(FeatureRequestService(&cloud).submitRequest({}, FeatureCategory::newFeature,
                                                                QStringLiteral("Folders for chats"), std::nullopt,
                                                                std::nullopt, QStringLiteral("Folders")));
    const QList<CloudDocument> requests =
        TestUtil::await(cloud.queryDocuments(CloudQuery{.collection = QStringLiteral("feature_requests")}));
    ASSERT_EQ(requests.size(), 1);
    pressNewChat();
    if (HasFatalFailure()) return;
    const auto badged = [&](const char *id) {
        for (const QVariant &item : screenModel()->menuItems())
            if (item.toMap().value(QStringLiteral("id")).toString() == QLatin1String(id))
                return item.toMap().value(QStringLiteral("showBadge")).toBool();
        return false;
    };
    QTest::qWait(1000); // the board is read once the chat shows
    EXPECT_FALSE(badged("app_settings")) << "a dot before anything happened";

    // Another account answers the request.
    TestUtil::await(cloud.signOutToGuest());
    TestUtil::await(
        FeatureRequestService(&cloud).addComment({}, std::nullopt, QStringLiteral("Yes please"), requests.first().id));
    EXPECT_TRUE(QTest::qWaitFor([&] { return badged("app_settings") && badged("quick_support"); }, 15000))
        << "the menu's entries carry no dot";
    QQuickItem *header = findItem(chatScreen(), [](QQuickItem *item) {
        return QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("ChatGlassHeader"));
    });
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->property("menuBadge").toBool()) << "the menu button carries no dot";
}

// Paired with a home host that stopped sharing (its relay answers 502 for
// it): the chat's help banner offers "Turn off Remote Access", and a click
// leaves remote access, stored, and the banner goes.
TEST_F(ScreenRequests, TurnOffRemoteAccessLeavesAHostThatStoppedSharing)
{
    QmlWarningCapture warnings;
    // The machine is on its Wi-Fi, whatever this test machine's own network says.
    QList<ConnectivityKind> kinds{ConnectivityKind::wifi};
    std::function<void(QList<ConnectivityKind>)> push;
    NetworkStatusService::instance().resetForTests();
    NetworkStatusService::instance().setSourceFactory([&] {
        NetworkStatusService::Source source;
        source.query = [&] { return kinds; };
        source.listen = [&](std::function<void(QList<ConnectivityKind>)> changed) { push = std::move(changed); };
        return source;
    });
    setLoopbackLanAllowedForTesting(true);
    startApp(kWide);
    connectJan(true);
    LoopbackHomeHost host(home.filePath(QStringLiteral("host")));
    host.start({{QStringLiteral("jan"), int(server.port())}});
    pairOverRemoteAccess(host.pairingLink(host.fingerprint, QStringLiteral("parvelDesktop,lmStudio,jan")));
    if (HasFatalFailure()) return;
    chooseModel(QString::fromLatin1(kModel));

    host.stopLan();
    HomeLanPath::instance().resetForTesting();
    host.relay.clearRoutes();
    host.relay.route("*", QStringLiteral("/*"), FakeHttpServer::Response::text("error code: 502", 502));
    pressNewChat();
    // The app looks at the host's models again (as on every return to the
    // foreground): the relay's answer is the help for a host that is not
    // there. The banner row is judged again at the next change (here the
    // network's: a cable plugged in). The look at the models that the new
    // chat started settles first: ending after the refresh, it took the
    // refresh's error back, as a host's model list that fails is an empty list.
    TestUtil::await(settings()->loadAvailableModels(true));
    TestUtil::await(settings()->refreshModels());
    ASSERT_TRUE(push);
    kinds = {ConnectivityKind::wifi, ConnectivityKind::ethernet};
    push(kinds);
    clickText(text("remoteAccessTurnOff"), chatScreen());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !settings()->settings().isRemoteActive &&
                   screenModel()->banner().value(QStringLiteral("kind")).toString() == QLatin1String("none");
        },
        15000))
        << bannerText();
    const auto stored = nlohmann::ordered_json::parse(
        Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
    EXPECT_EQ(stored.value("isRemoteActive", true), false);
    EXPECT_NE(GlassToast::instance().message(), text("screenNotAvailableYet"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    HomeLanPath::instance().resetForTesting();
    host.stop();
    setLoopbackLanAllowedForTesting(false);
    NetworkStatusService::instance().resetForTests();
}

} // namespace
