// The home screen and the composer's choosers by keys: the chat list is
// tabbed from its top row down, each row one ringed stop and its menu
// button another; Escape closes the home search; the file chooser's list
// shows a ring as soon as it holds the focus; each image entry of the
// attach menu opens a chooser under its own name.
#include "KeyboardWalk.h"

using namespace ComposedAppSupport;
using KeyboardWalkSupport::describe;

namespace
{

QString homeText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// The conversation row holding `item`, or null.
QQuickItem *rowOf(QQuickItem *item)
{
    for (QQuickItem *at = item; at; at = at->parentItem())
        if (at->property("conversationId").isValid() && at->property("isGroupChat").isValid()) return at;
    return nullptr;
}

class HomeKeys : public KeyboardWalk
{
protected:
    void storeChats(int count)
    {
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("chat-%1").arg(i);
            store(id, QStringLiteral("Chat %1").arg(i),
                  {message(id + QStringLiteral("-q"), QStringLiteral("user"), QStringLiteral("hello"), i)});
        }
    }
    bool chooserOpen() const
    {
        for (QObject *dialog : QuickItems::madeFrom(view->contentItem(), QStringLiteral("AppFileDialog")))
            if (dialog->property("opened").toBool()) return true;
        return false;
    }
    QObject *openChooser() const
    {
        for (QObject *dialog : QuickItems::madeFrom(view->contentItem(), QStringLiteral("AppFileDialog")))
            if (dialog->property("opened").toBool()) return dialog;
        return nullptr;
    }
};

// Tab walks the list as shown, also after the rows were reordered (a chat
// changed later moves to the top, its row reused from elsewhere).
TEST_F(HomeKeys, TheChatListIsTabbedFromItsTopRowDownOneRingedStopEach)
{
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    storeChats(5);
    QQuickItem *list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (list = shown("homeConversationList")) && list->property("count").toInt() == 5; }, 10000));
    for (const char *round : {"as listed", "after a reorder"}) {
        SCOPED_TRACE(round);
        QTest::qWait(300);
        if (focusIn(list)) ASSERT_TRUE(tabUntil([&] { return !focusIn(list); }, 20, true));
        ASSERT_TRUE(tabUntil([&] { return focusIn(list); }, 80))
            << "Tab never reaches the chat list; it is on " << describe(focus()).toStdString();

        struct Stop {
            QString row;
            qreal top;
            bool ring;
            QString what;
        };
        QList<Stop> stops;
        for (int i = 0; i < 14 && focusIn(list); ++i) {
            QQuickItem *row = rowOf(focus());
            ASSERT_NE(row, nullptr) << "a stop in the list outside every row: " << describe(focus()).toStdString();
            stops.append({row->property("conversationId").toString(), WindowInput::sceneRect(row).top(),
                          KeyRing::shown(KeyRing::of(focus())), describe(focus())});
            key(Qt::Key_Tab);
        }
        ASSERT_GE(stops.size(), 10) << "Tab left the list after " << stops.size() << " stops";
        qreal topmost = stops.first().top;
        QList<QQuickItem *> menus;
        collectShown(list, QStringLiteral("rowMenuButton"), menus);
        for (QQuickItem *menu : menus)
            topmost = std::min(topmost, WindowInput::sceneRect(rowOf(menu)).top());
        EXPECT_EQ(stops.first().top, topmost)
            << "Tab enters the list at " << stops.first().row.toStdString() << ", not at its top row";
        QHash<QString, int> perRow;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            const Stop &stop = stops.at(i);
            EXPECT_TRUE(stop.ring) << "stop " << i << " (" << stop.what.toStdString() << " in "
                                   << stop.row.toStdString() << ") shows no focus ring";
            if (i > 0)
                EXPECT_GE(stop.top, stops.at(i - 1).top)
                    << "Tab goes up from " << stops.at(i - 1).row.toStdString() << " to " << stop.row.toStdString();
            ++perRow[stop.row];
        }
        for (auto it = perRow.cbegin(); it != perRow.cend(); ++it)
            EXPECT_LE(it.value(), 2) << it.key().toStdString() << " takes " << it.value() << " stops";

        // The bottom chat changes later than the others and moves to the top.
        for (ChatConversation c : TestUtil::await(db.getAllConversations())) {
            if (c.id != QLatin1String("chat-1")) continue;
            c.updatedAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(3600));
            TestUtil::await(db.updateConversation(c));
        }
        TestUtil::await(chat()->loadConversations(true));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem *title = QuickItems::findShownWith(list, "text", QStringLiteral("Chat 1"));
                QQuickItem *other = QuickItems::findShownWith(list, "text", QStringLiteral("Chat 5"));
                return title && other && WindowInput::sceneRect(title).top() < WindowInput::sceneRect(other).top();
            },
            10000))
            << "the chat with the new message did not move to the top: this says nothing";
    }
}

// The search opened from the "more" menu closes with Escape: the list shows
// every chat again and the focus is back on the menu's button.
TEST_F(HomeKeys, EscapeClosesTheHomeSearch)
{
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    storeChats(3);
    QQuickItem *more = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (more = shown("homeMoreMenu")) != nullptr; }, 10000));
    WindowInput::click(*view, more);
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (entry = QuickItems::findShownWith(view->contentItem(), "text", homeText("search"))) != nullptr; },
        5000));
    QTest::qWait(300); // the menu's opening fade
    WindowInput::click(*view, entry);
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown("homeSearchField")) && focusIn(field); }, 5000))
        << "the search field takes no focus; it is on " << describe(focus()).toStdString();
    typeKeys(QStringLiteral("Chat 2"));
    QQuickItem *list = shown("homeConversationList");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 1; }, 5000));
    key(Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("homeSearchField") == nullptr; }, 3000))
        << "Escape did not close the search";
    EXPECT_FALSE(homeModel()->isSearching());
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 3; }, 5000))
        << "the list still shows the search's result";
    EXPECT_TRUE(QTest::qWaitFor([&] { return focusIn(shown("homeMoreMenu")); }, 2000))
        << "after Escape the focus is on " << describe(focus()).toStdString();
}

// The chooser opened from the keyboard puts the focus on its list of files,
// and the list shows that it holds it before any arrow is pressed.
TEST_F(HomeKeys, TheFileChoosersListShowsItsRingAsItOpens)
{
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    pressNewChat();
    if (HasFatalFailure()) return;
    QQuickItem *attach = attachButton();
    ASSERT_NE(attach, nullptr);
    ASSERT_TRUE(tabUntil([&] { return focusIn(attach); }, 80))
        << "Tab never reaches the attach button; it is on " << describe(focus()).toStdString();
    key(Qt::Key_Return);
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (tile = QuickItems::findShownWith(view->contentItem(), "title", homeText("attachDocuments"))) !=
                   nullptr;
        },
        5000));
    ASSERT_TRUE(tabUntil([&] { return focusOver(tile); }, 12));
    key(Qt::Key_Return);
    QQuickItem *list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooserOpen() && (list = shown("fileDialogList")) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusIn(list); }, 2000))
        << "the chooser's list takes no focus; it is on " << describe(focus()).toStdString();
    QQuickItem *ring = QuickItems::findShown(list->parentItem(), "focusRing");
    EXPECT_TRUE(KeyRing::shown(ring)) << "the focused list of files shows no ring";
    key(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooserOpen(); }, 5000));
}

// "Photo Library" and "Image from Files" both choose pictures from files
// here; each opens the chooser under its own name.
TEST_F(HomeKeys, EachImageEntryOpensAChooserUnderItsOwnName)
{
    const QByteArray models =
        R"({"object":"list","data":[{"id":"test-model","object":"model","capabilities":["vision"]}]})";
    server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
    server.route("GET", QStringLiteral("/models"), FakeHttpServer::Response::json(models));
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    pressNewChat();
    if (HasFatalFailure()) return;
    for (const char *entry : {"photoLibrary", "imageFromFiles"}) {
        SCOPED_TRACE(entry);
        QQuickItem *attach = attachButton();
        ASSERT_NE(attach, nullptr);
        WindowInput::click(*view, attach);
        QQuickItem *tile = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (tile = QuickItems::findShownWith(view->contentItem(), "label", homeText(entry))) != nullptr;
            },
            5000));
        ASSERT_TRUE(tile->property("enabledTile").toBool()) << "the model reads no pictures: this says nothing";
        QTest::qWait(300); // the menu's opening fade
        WindowInput::click(*view, tile);
        QObject *dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openChooser()) != nullptr; }, 5000))
            << "the entry opened no chooser";
        EXPECT_EQ(dialog->property("title").toString(), homeText(entry));
        key(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooserOpen(); }, 5000));
    }
}

} // namespace
