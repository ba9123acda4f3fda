// The composed app driven by the keyboard alone, keys sent to its window: the
// welcome wizard walked to its end with a server connected from its sheet
// (Tab to "Connect", Enter), a server added in Settings with Enter in its
// field, and a chat (type, Tab out of the composer and back, Enter sends, the
// picture viewer and the chat's options menu opened and closed by keys).
// Then clicks on what lies over something else, which must reach only what
// lies on top.
#include "KeyboardWalk.h"

#include "screens/welcome/WelcomeWizardModel.h"
#include "services/composer/ImagePickerHelper.h"

using namespace ComposedAppSupport;
using KeyboardWalkSupport::describe;

namespace
{

// A new user walks the wizard with the keyboard: the server's card, its
// sheet (the port typed, Tab to Connect, Enter: the server is asked), then
// Continue and Finish. Each stop shows its focus ring.
TEST_F(KeyboardWalk, TheWizardWithAConnectSheetByKeysAlone)
{
    WelcomeWizardModel *wizard = startWizard({1178, 774});
    ASSERT_NE(wizard, nullptr);
    const QString computer = QStringLiteral("Connect your computer");
    ASSERT_TRUE(tabToText(computer)) << "Tab never reaches \"" << computer.toStdString() << "\"; it is on "
                                     << describe(focus()).toStdString();
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << "the card shows no focus ring";
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("JAN AI")) != nullptr; },
        5000))
        << "Enter on the card did not open the list of servers";
    ASSERT_TRUE(tabToText(QStringLiteral("JAN AI"))) << "Tab never reaches JAN AI";
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus())));
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->sheetOpen() && shown("connectSheetButton") != nullptr; }, 5000))
        << "Space on the server's card did not open its sheet";

    // The sheet takes the keyboard; the port field is reached by Tab and typed in.
    ASSERT_TRUE(typeServerPortByKeys()) << "Tab does not reach the port field; it is on "
                                        << describe(focus()).toStdString();
    // Tab goes on past the key field to Connect, and stays in the sheet.
    ASSERT_TRUE(tabUntil([&] { return focusIn(shown("connectSheetButton")); }, 8))
        << "Tab does not reach Connect; it is on " << describe(focus()).toStdString();
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << "Connect shows no focus ring";
    const int asked =
        server.requestCount(QStringLiteral("/v1/models")) + server.requestCount(QStringLiteral("/models"));
    key(Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settings()->settings().activeProviderKind == QLatin1String("jan"); }, 15000))
        << "Enter on Connect did not connect: " << bannerText();
    EXPECT_GT(server.requestCount(QStringLiteral("/v1/models")) + server.requestCount(QStringLiteral("/models")), asked)
        << "the server was never asked";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->sheetOpen(); }, 5000));

    // On to the look page and the end.
    ASSERT_TRUE(tabToItem("wizardContinue"))
        << "Tab never reaches Continue; it is on " << describe(focus()).toStdString();
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus())));
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("welcomeLookPage") != nullptr; }, 5000))
        << "Enter on Continue did not move on";
    ASSERT_TRUE(tabToItem("wizardFinish")) << "Tab never reaches Finish; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().hasCompletedOnboarding; }, 10000))
        << "Enter on Finish did not finish";
    EXPECT_EQ(settings()->settings().activeProviderKind, QStringLiteral("jan"));
}

// In Settings' connect sheet Enter in a field connects: the server is asked.
TEST_F(KeyboardWalk, EnterInTheSettingsConnectSheetsFieldConnects)
{
    startApp();
    shellModel()->switchTab(DesktopShellModel::Settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("shellSettings") != nullptr; }, 10000));
    dismissGetReady(2000);
    closeModelSheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("serverRow_add") != nullptr; }, 10000));
    ASSERT_TRUE(tabToItem("serverRow_add", 80))
        << "Tab never reaches Add Server; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("addServerTile_openaiCompatible") != nullptr; }, 20000))
        << "Enter on Add Server opened nothing";
    ASSERT_TRUE(tabToItem("addServerTile_openaiCompatible", 20))
        << "Tab never reaches the tile; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Return);
    QQuickItem *address = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (address = shown("serverAddressField")) != nullptr; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusIn(address); }, 3000) || tabToItem("serverAddressField", 10))
        << "the address field takes no focus; it is on " << describe(focus()).toStdString();
    key(Qt::Key_A, Qt::ControlModifier);
    typeKeys(server.baseUrlString() + QStringLiteral("/v1"));
    ASSERT_TRUE(tabToItem("serverKeyField", 10))
        << "Tab never reaches the key field; it is on " << describe(focus()).toStdString();
    typeKeys(QStringLiteral("sk-keys"));
    screenshot(QStringLiteral("keyboard-settings-sheet"));
    key(Qt::Key_Return);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settings()->settings().activeProviderKind == QLatin1String("cloud"); }, 20000))
        << "Enter in the field did not connect: " << settings()->connectionError().value_or(QString()).toStdString();
    EXPECT_GE(server.requestCount(QStringLiteral("/v1/models")), 1) << "the server was never asked";
    bool keySent = false;
    for (const FakeHttpServer::Request &r : server.requests())
        keySent = keySent || r.header("Authorization") == "Bearer sk-keys";
    EXPECT_TRUE(keySent) << "the key typed in the sheet never reached the server";
}

// A chat with the keyboard alone: Tab leaves the composer (no tab typed) and
// Shift+Tab comes back, Enter sends; the picture opens full size and Escape
// closes it; the options menu opens on Enter with its first entry focused,
// Down moves, Escape closes it and the focus is back on its button.
TEST_F(KeyboardWalk, AChatByKeysAlone)
{
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    const QString id = openChatWithPicture();
    if (HasFatalFailure()) return;

    QQuickItem *field = shown("composerField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(focus() == field || tabUntil([&] { return focus() == field; }, 60))
        << "Tab never reaches the composer; it is on " << describe(focus()).toStdString();
    typeKeys(QStringLiteral("Hi by keys"));
    key(Qt::Key_Tab);
    EXPECT_NE(focus(), field) << "Tab stays in the composer";
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Hi by keys")) << "Tab typed into the composer";
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << describe(focus()).toStdString() << " shows no focus ring";
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focus(), field) << "Shift+Tab does not come back to the composer; it is on "
                              << describe(focus()).toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::string body = lastChatRequest().dump();
            return body.find("Hi by keys") != std::string::npos;
        },
        15000))
        << "Enter did not send: " << bannerText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 20000));
    bool stored = false;
    for (const ChatMessage &m : storedMessages(id))
        stored = stored || (m.role == QLatin1String("user") && m.content == QLatin1String("Hi by keys"));
    EXPECT_TRUE(stored) << "the message sent by keys was not stored";

    // The picture, reached by Tab (backwards from the composer) and opened with Enter.
    ASSERT_TRUE(tabUntil([&] { return focusIn(shown("messageImage_0")); }, 60, true))
        << "Shift+Tab never reaches the picture; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupShown("imageViewer"); }, 5000)) << "Enter did not open the picture";
    // The user sees the picture before putting it away (and a decode still
    // running on Qt's loader thread would outlive the test's app).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QObject *viewer : QuickItems::allObjects(view->contentItem()))
                if (viewer->objectName() == QLatin1String("imageViewer"))
                    for (QObject *o : QuickItems::allObjects(viewer))
                        if (o->inherits("QQuickImage") && o->property("status").toInt() == 1) return true;
            return false;
        },
        15000))
        << "the viewer never showed the picture";
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupShown("imageViewer"); }, 5000)) << "Escape did not close the viewer";
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusIn(shown("messageImage_0")); }, 2000))
        << "the focus did not go back to the picture; it is on " << describe(focus()).toStdString();

    // The options menu.
    QQuickItem *menuButton = shown("chatOptionsButton");
    ASSERT_NE(menuButton, nullptr);
    ASSERT_TRUE(tabUntil([&] { return focusIn(menuButton); }, 60)) << "Tab never reaches the chat's options";
    QQuickItem *buttonFocus = focus();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupShown("chatOptionsMenu"); }, 5000)) << "Enter did not open the menu";
    QList<QQuickItem *> entries;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            entries.clear();
            collectShown(view->contentItem(), QStringLiteral("chatOptionsEntry"), entries);
            return entries.size() >= 2;
        },
        3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focus() == entries.first(); }, 2000))
        << "the menu opened by Enter has no entry focused; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Down);
    const qsizetype at = entries.indexOf(focus());
    EXPECT_GT(at, 0) << "Down did not move to the next entry; it is on " << describe(focus()).toStdString();
    EXPECT_TRUE(KeyRing::shown(KeyRing::of(focus()))) << "the menu's entry shows no focus ring";
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupShown("chatOptionsMenu"); }, 5000))
        << "Escape did not close the menu";
    EXPECT_TRUE(QTest::qWaitFor([&] { return focus() == buttonFocus; }, 2000))
        << "the focus did not go back to the menu's button; it is on " << describe(focus()).toStdString();
}

// The file chooser takes the keys while it is open: with a chat's row of the
// list holding the focus, the keys the row acts on (F2 renames, Delete
// deletes, Enter opens) move in the chooser instead; once it is closed with
// Escape the focus is back on the row, and the row's keys act again.
TEST_F(KeyboardWalk, TheFileChooserTakesTheKeysFromTheChatList)
{
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    store(QStringLiteral("first"), QStringLiteral("First chat"),
          {message(QStringLiteral("f1"), QStringLiteral("user"), QStringLiteral("one"), 1)});
    store(QStringLiteral("second"), QStringLiteral("Second chat"),
          {message(QStringLiteral("s1"), QStringLiteral("user"), QStringLiteral("two"), 2)});
    openStored(QStringLiteral("first"));
    if (HasFatalFailure()) return;
    {
        QFile notes(home.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("a note\n");
    }
    const auto dialogOpen = [&](const QString &type) {
        for (QObject *dialog : QuickItems::madeFrom(view->contentItem(), type))
            if (dialog->property("opened").toBool() || dialog->property("visible").toBool()) return true;
        return false;
    };
    const auto chatsStored = [&] {
        QStringList titles;
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            titles.append(c.title);
        titles.sort();
        return titles;
    };

    ASSERT_TRUE(tabToText(QStringLiteral("Second chat"), 80))
        << "Tab never reaches the second chat's row; it is on " << describe(focus()).toStdString();
    QQuickItem *row = focus();

    // The composer's attach button (the classic composer's, or the chip of the
    // other) and the Documents entry, by the mouse.
    QQuickItem *attach = attachButton();
    ASSERT_NE(attach, nullptr);
    WindowInput::click(*view, attach);
    const QString documents = AppLocalizations::instance().text(QStringLiteral("attachDocuments"));
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (tile = QuickItems::findShownWith(view->contentItem(), "title", documents)) != nullptr; }, 5000))
        << "the attach menu did not open";
    QTest::qWait(300); // the menu's opening fade
    WindowInput::click(*view, tile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogOpen(QStringLiteral("AppFileDialog")); }, 5000))
        << "Documents opened no file chooser";
    QQuickItem *list = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (list = shown("fileDialogList")) && list->property("count").toInt() > 0; }, 5000));

    key(Qt::Key_Down);
    EXPECT_GE(list->property("currentIndex").toInt(), 0) << "Down did not move in the chooser";
    key(Qt::Key_F2);
    key(Qt::Key_Delete);
    QTest::qWait(400); // nothing must open within this span
    EXPECT_FALSE(dialogOpen(QStringLiteral("ChatDialogFrame"))) << "the chat list behind the chooser took its keys";
    EXPECT_EQ(chat()->currentConversationId(), QStringLiteral("first"));
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen(QStringLiteral("AppFileDialog")); }, 5000))
        << "Escape did not close the chooser";
    EXPECT_EQ(chatsStored(), (QStringList{QStringLiteral("First chat"), QStringLiteral("Second chat")}));
    EXPECT_EQ(chat()->currentConversationId(), QStringLiteral("first")) << "a key behind the chooser opened a chat";

    // Back on the row, its own keys act: Delete asks to delete it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focus() == row; }, 2000))
        << "the focus did not go back to the row; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Delete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogOpen(QStringLiteral("ChatDialogFrame")); }, 5000))
        << "Delete on the focused row asks nothing";
    key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogOpen(QStringLiteral("ChatDialogFrame")); }, 5000));
    EXPECT_EQ(chatsStored().size(), 2);

    // The same by keys alone: the attach button, Enter, Tab to Documents,
    // Enter; Escape closes the chooser and the focus is on the attach button.
    ASSERT_TRUE(tabUntil([&] { return focusIn(attach); }, 80))
        << "Tab never reaches the attach button; it is on " << describe(focus()).toStdString();
    QQuickItem *attachFocus = focus();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (tile = QuickItems::findShownWith(view->contentItem(), "title", documents)) != nullptr; }, 5000))
        << "Enter on the attach button opened no menu";
    ASSERT_TRUE(tabUntil([&] { return focusOver(tile); }, 12))
        << "Tab never reaches Documents; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogOpen(QStringLiteral("AppFileDialog")); }, 5000))
        << "Enter on Documents opened no file chooser";
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogOpen(QStringLiteral("AppFileDialog")); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return focus() == attachFocus; }, 2000))
        << "the focus did not go back to the attach button; it is on " << describe(focus()).toStdString();
}

// A click on the composer while the options menu is open closes the menu and
// puts the caret in the composer: the next keys type there.
TEST_F(KeyboardWalk, AClickOnTheComposerWhileTheMenuIsOpenTypesThere)
{
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    pressNewChat();
    if (HasFatalFailure()) return;
    QQuickItem *field = shown("composerField");
    ASSERT_NE(field, nullptr);
    WindowInput::click(*view, shown("chatOptionsButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupShown("chatOptionsMenu"); }, 5000));
    QTest::qWait(200); // the menu's opening fade
    WindowInput::click(*view, field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupShown("chatOptionsMenu"); }, 5000))
        << "a click outside the menu did not close it";
    typeKeys(QStringLiteral("typed"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("typed"))
        << "the keys went elsewhere: " << describe(focus()).toStdString();
}

// An entry of the options menu that lies over the chat's picture: the click
// chooses the entry and does not open the picture under it.
TEST_F(KeyboardWalk, AMenuEntryOverAPictureDoesNotOpenThePicture)
{
    startApp({1280, 820});
    connectJan(true);
    if (HasFatalFailure()) return;
    openChatWithPicture();
    if (HasFatalFailure()) return;
    QQuickItem *picture = shown("messageImage_0");
    ASSERT_NE(picture, nullptr);
    WindowInput::click(*view, shown("chatOptionsButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popupShown("chatOptionsMenu"); }, 5000));
    QTest::qWait(300); // the menu's opening fade
    QList<QQuickItem *> entries;
    collectShown(view->contentItem(), QStringLiteral("chatOptionsEntry"), entries);
    const QRectF under = WindowInput::sceneRect(picture);
    QQuickItem *over = nullptr;
    for (QQuickItem *entry : entries)
        if (entry->isEnabled() && under.contains(QPointF(WindowInput::centreOf(entry)))) over = entry;
    ASSERT_NE(over, nullptr) << "no menu entry lies over the picture: this says nothing";
    WindowInput::click(*view, over);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !popupShown("chatOptionsMenu"); }, 5000)) << "the entry did not act";
    QTest::qWait(600); // nothing must open within this span
    EXPECT_FALSE(popupShown("imageViewer")) << "the click on the entry also opened the picture under it";
}

// The × of a stored picture on the appearance page lies inside the preview or
// row that opens the file chooser when clicked: the × removes the picture
// and opens no chooser. One case per picture the page can remove.
struct PictureRemoval {
    const char *name;
    const char *cross; // the ×, by its name
    const char *row;   // the row that holds it, or none
    std::optional<QString> AppSettings::*stored;
    void (SettingsProvider::*store)(const std::optional<QString> &);
};

void PrintTo(const PictureRemoval &removal, std::ostream *out)
{
    *out << removal.name;
}

class PictureRemovals : public KeyboardWalk, public ::testing::WithParamInterface<PictureRemoval>
{
protected:
    bool chooserOpen() const
    {
        for (QObject *dialog : QuickItems::madeFrom(view->contentItem(), QStringLiteral("AppFileDialog")))
            if (dialog->property("opened").toBool() || dialog->property("visible").toBool()) return true;
        return false;
    }
    QQuickItem *removeButton() const
    {
        if (!GetParam().row) return shown(GetParam().cross);
        QQuickItem *row = shown(GetParam().row);
        return row ? QuickItems::findShown(row, GetParam().cross) : nullptr;
    }
};

TEST_P(PictureRemovals, TheCrossRemovesThePictureAndOpensNoChooser)
{
    startApp();
    if (HasFatalFailure()) return;
    const QString picture = home.filePath(QStringLiteral("picture.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    ASSERT_TRUE(image.save(picture));
    const std::optional<QString> kept = ImagePickerHelper::copyToPermanentLocation(picture);
    ASSERT_TRUE(kept.has_value());
    (settings()->*GetParam().store)(*kept);

    shellModel()->switchTab(DesktopShellModel::Settings);
    QQuickItem *hub = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000));
    dismissGetReady(2000);
    closeModelSheet();
    QQuickItem *entry = nullptr;
    const QString title = AppLocalizations::instance().text(QStringLiteral("appearance"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *nav = QuickItems::findShown(hub, "settingsNav");
            return nav && (entry = QuickItems::findShownWith(nav, "text", title)) != nullptr;
        },
        10000));
    WindowInput::click(*view, entry);
    QQuickItem *cross = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cross = removeButton()) != nullptr; }, 10000))
        << "the page shows no × for the stored picture";
    // Wheeled into the page's view, as a user scrolls to it (one notch at a
    // time, each left to settle: a wheel's scroll glides).
    const QPoint middle(view->width() * 2 / 3, view->height() / 2);
    const int top = 160;
    const int bottom = view->height() - 60;
    for (int turns = 0; turns < 40; ++turns) {
        const int y = WindowInput::centreOf(cross).y();
        if (y >= top && y <= bottom) break;
        WindowInput::wheel(*view, middle, y > bottom ? -1 : 1);
        QPoint last(-1, -1);
        (void)QTest::qWaitFor(
            [&] {
                const QPoint now = WindowInput::centreOf(cross);
                const bool still = now == last;
                last = now;
                QTest::qWait(60);
                return still;
            },
            3000);
    }
    ASSERT_GE(WindowInput::centreOf(cross).y(), top) << "the × cannot be scrolled to";
    ASSERT_LE(WindowInput::centreOf(cross).y(), bottom) << "the × cannot be scrolled to";
    WindowInput::click(*view, cross);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(settings()->settings().*GetParam().stored).has_value(); }, 5000))
        << "the × did not remove the picture";
    QTest::qWait(600); // nothing must open within this span
    EXPECT_FALSE(chooserOpen()) << "the × also opened the file chooser";
    QQuickItem *after = removeButton();
    EXPECT_TRUE(!after || after->property("icon").toString() != QLatin1String("close"))
        << "the page still offers to remove the picture";
}

INSTANTIATE_TEST_SUITE_P(
    AppearancePage, PictureRemovals,
    ::testing::Values(PictureRemoval{"Wallpaper", "wallpaperRemove", nullptr, &AppSettings::chatBackgroundPath,
                                     &SettingsProvider::updateChatBackground},
                      PictureRemoval{"UserPicture", "pictureRowEnd", "pictureRow_user", &AppSettings::userAvatarPath,
                                     &SettingsProvider::updateUserAvatar},
                      PictureRemoval{"AssistantPicture", "pictureRowEnd", "pictureRow_assistant",
                                     &AppSettings::assistantAvatarPath, &SettingsProvider::updateAssistantAvatar}),
    [](const ::testing::TestParamInfo<PictureRemoval> &info) { return std::string(info.param.name); });

} // namespace
