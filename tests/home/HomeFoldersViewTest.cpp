// The home screen in a window, driven by the mouse: a folder dropped in the
// gap between two rows or on "All Conversations" lands there (not at the
// end), the move dialog stays until the chat is in its folder, and a group
// chat's row draws its members.
#include "HomeScreenViewFixture.h"

#include "l10n/AppLocalizations.h"
#include "support/WindowInput.h"

#include <QImage>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{

// The helpers read the two sides of a folder change separately, the provider's list in memory and
// the rows in the database, so a test can tell a move that is merely shown from one that was also
// written.
class HomeFoldersView : public HomeScreenView
{
protected:
    // Sorted here by sortOrder, so the result rests on the stored numbers and not on the order in
    // which the database returns its rows.
    QStringList storedOrder()
    {
        QList<ChatFolder> stored = TestUtil::await(db.getAllFolders());
        std::sort(stored.begin(), stored.end(),
                  [](const ChatFolder &a, const ChatFolder &b) { return a.sortOrder < b.sortOrder; });
        QStringList names;
        for (const ChatFolder &f : stored)
            names.append(f.name);
        return names;
    }
    // Taken as the provider lists them, without sorting: the provider's own order is what is under
    // test.
    QStringList shownOrder()
    {
        QStringList names;
        for (const ChatFolder &f : folders->folders())
            names.append(f.name);
        return names;
    }
    // An empty result means either that the chat has no folder or that no such chat is stored. A
    // comparison with a folder id fails in both cases.
    std::optional<QString> storedFolderOf(const QString &id)
    {
        for (const ChatConversation &c : TestUtil::await(db.getAllConversations()))
            if (c.id == id) return c.folderId;
        return std::nullopt;
    }
    // Finds the name's text inside the folder list, then climbs to the nearest ancestor that
    // declares a folderId property, which is the row. The result is null when the list or the text
    // is not shown or no ancestor has the property, so it can be called again and again while
    // waiting for the rows.
    QQuickItem *folderRow(QQuickItem *root, const QString &name)
    {
        QQuickItem *list = QuickItems::findShown(root, "homeFolderList");
        QQuickItem *text = list ? QuickItems::findShownWith(list, "text", name) : nullptr;
        while (text && text->metaObject()->indexOfProperty("folderId") < 0)
            text = text->parentItem();
        return text;
    }
};

TEST_F(HomeFoldersView, AFolderDroppedInTheGapOrOnAllConversationsLandsThere)
{
    storeFolder(QStringLiteral("f1"), QStringLiteral("Alpha"), 0);
    storeFolder(QStringLiteral("f2"), QStringLiteral("Beta"), 1);
    storeFolder(QStringLiteral("f3"), QStringLiteral("Gamma"), 2);
    TestUtil::await(folders->loadFolders());
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    auto *model = root->property("viewModel").value<HomeScreenModel *>();
    ASSERT_NE(model, nullptr);
    model->toggleFoldersView();
    QQuickItem *alpha = nullptr;
    QQuickItem *beta = nullptr;
    QQuickItem *gamma = nullptr;
    // All three rows are looked up afresh on each try, so the pointers kept at the end come from
    // the same successful pass.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            alpha = folderRow(root, QStringLiteral("Alpha"));
            beta = folderRow(root, QStringLiteral("Beta"));
            gamma = folderRow(root, QStringLiteral("Gamma"));
            return alpha && beta && gamma;
        },
        10000));
    ASSERT_EQ(shownOrder(), (QStringList{"Alpha", "Beta", "Gamma"}));

    // Gamma dropped in the 6-px gap between Alpha and Beta.
    const QRectF a = WindowInput::sceneRect(alpha);
    const QRectF b = WindowInput::sceneRect(beta);
    // The middle of the gap: with Alpha ending at y 100 and Beta starting at 106, the drop goes to
    // 103, inside neither row.
    const QPoint gap(int(a.center().x()), int((a.bottom() + b.top()) / 2));
    const QPoint from = WindowInput::centreOf(gamma);
    // The drop point is the dragged card's middle: move the grab point by the
    // distance from the card's middle to the gap.
    WindowInput::drag(window, from, QPoint(from.x(), gap.y()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownOrder() == QStringList{"Alpha", "Gamma", "Beta"};
        },
        5000))
        << shownOrder().join(',').toStdString();
    // The stored order is waited for separately, since it may follow the shown one. It is an
    // EXPECT because the second drag needs only the shown order, which the ASSERT before it has
    // settled.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return storedOrder() == QStringList{"Alpha", "Gamma", "Beta"};
        },
        5000))
        << storedOrder().join(',').toStdString();

    // Beta dropped on "All Conversations" above the rows: first. The rows
    // have settled in their new places first.
    QTest::qWait(400);
    // Looked up by its localisation key, so the test follows the language in use.
    QQuickItem *all =
        QuickItems::findShownWith(root, "text", AppLocalizations::instance().text(QStringLiteral("allConversations")));
    ASSERT_NE(all, nullptr);
    // The row is fetched again because the reorder may have rebuilt the rows, and its position has
    // changed in any case: Beta is now last, so this drag carries it past both others.
    beta = folderRow(root, QStringLiteral("Beta"));
    ASSERT_NE(beta, nullptr);
    const QPoint betaAt = WindowInput::centreOf(beta);
    WindowInput::drag(window, betaAt, QPoint(betaAt.x(), WindowInput::centreOf(all).y()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownOrder() == QStringList{"Beta", "Alpha", "Gamma"};
        },
        5000))
        << shownOrder().join(',').toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return storedOrder() == QStringList{"Beta", "Alpha", "Gamma"};
        },
        5000))
        << storedOrder().join(',').toStdString();
}

TEST_F(HomeFoldersView, TheMoveDialogClosesOnceTheChatIsInItsFolder)
{
    storeFolder(QStringLiteral("f1"), QStringLiteral("Work"), 0);
    store({.id = QStringLiteral("c1"), .title = QStringLiteral("Trip plans")});
    TestUtil::await(folders->loadFolders());
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    QQuickItem *row = rowOf(root, QStringLiteral("c1"));
    ASSERT_NE(row, nullptr);
    WindowInput::click(window, QuickItems::findShown(row, "rowMenuButton"));
    const QString moveText = AppLocalizations::instance().text(QStringLiteral("moveToFolderTitle"));
    QQuickItem *moveEntry = nullptr;
    // The search starts at the window's content item, not at the screen's root, because a Qt Quick
    // popup is shown in the window's overlay and not inside the item that opened it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (moveEntry = QuickItems::findShownWith(window.contentItem(), "text", moveText)) != nullptr; },
        5000));
    // The menu entry, not the dialog's title: the first one shown is the menu's.
    WindowInput::click(window, moveEntry);
    QQuickItem *work = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            work = QuickItems::findShownWith(window.contentItem(), "label", QStringLiteral("Work"));
            return work != nullptr;
        },
        5000))
        << "the move dialog did not open";
    // The dialog is recognised by having both a "moving" and an "ids" property. It is picked out
    // while open, before the click on the folder, so that its closing can be watched afterwards.
    QObject *dialog = nullptr;
    for (QObject *candidate : QuickItems::allObjects(window.contentItem()))
        if (candidate->property("moving").isValid() && candidate->property("ids").isValid()) dialog = candidate;
    ASSERT_NE(dialog, nullptr);
    WindowInput::click(window, work);
    // The dialog goes once the move is stored (here the store answers within
    // the same turn of the event loop).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("opened").toBool(); }, 10000))
        << "the dialog stayed open";
    // Read from the database and not from the provider, so a move made in memory alone would fail
    // here.
    EXPECT_EQ(storedFolderOf(QStringLiteral("c1")), QStringLiteral("f1"));
}

TEST_F(HomeFoldersView, AGroupChatsRowDrawsItsMembersNotTheAssistant)
{
    // A changed copy of the settings is written back whole, which keeps the fixture's other
    // values. The picture is a real file, so the row would have something to load if it asked for
    // the assistant's avatar.
    AppSettings withAvatar = settings->settings();
    withAvatar.assistantAvatarPath = dir.filePath(QStringLiteral("assistant.png"));
    QImage(8, 8, QImage::Format_ARGB32).save(*withAvatar.assistantAvatarPath);
    TestUtil::await(settings->updateSettings(withAvatar));
    // Each member tests something else: a lower-case name with a colour, a plain name, an empty
    // name, and a fourth member beyond the three circles. The colour number does not fit a signed
    // 32-bit integer, hence the LL.
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    members.push_back({{"id", "p1"}, {"modelId", "m"}, {"displayName", "ada"}, {"color", 4294198070LL}});
    members.push_back({{"id", "p2"}, {"modelId", "m"}, {"displayName", "Bob"}});
    members.push_back({{"id", "p3"}, {"modelId", "m"}, {"displayName", ""}});
    members.push_back({{"id", "p4"}, {"modelId", "m"}, {"displayName", "Dee"}});
    const nlohmann::ordered_json groupSettings{{"isGroupChat", true}, {"participants", members}};
    const Timestamp at = Timestamp::fromMillisecondsSinceEpoch(kNowMs);
    TestUtil::await(db.insertConversation(ChatConversation{.id = QStringLiteral("g1"),
                                                           .title = QStringLiteral("Crew"),
                                                           .createdAt = at,
                                                           .updatedAt = at,
                                                           .settings = JsonObject(groupSettings)}));
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    // Group chats have their own tab.
    auto *model = root->property("viewModel").value<HomeScreenModel *>();
    ASSERT_NE(model, nullptr);
    model->setTab(HomeScreenModel::Groups);
    QQuickItem *row = rowOf(root, QStringLiteral("g1"));
    ASSERT_NE(row, nullptr);
    QList<QQuickItem *> circles;
    for (QObject *object : QuickItems::allObjects(row))
        if (auto *item = qobject_cast<QQuickItem *>(object);
            item && item->objectName() == QLatin1String("homeGroupMember") && item->isVisible())
            circles.append(item);
    ASSERT_EQ(circles.size(), 3) << "three stacked circles for four members";
    QStringList initials;
    // An object counts as text when it is a visible item with both a text and a font property, so
    // other parts of a circle are passed over.
    for (QQuickItem *circle : circles)
        for (QObject *object : QuickItems::allObjects(circle))
            if (auto *text = qobject_cast<QQuickItem *>(object); text && text->isVisible() &&
                                                                 text->property("text").isValid() &&
                                                                 text->metaObject()->indexOfProperty("font") >= 0)
                initials.append(text->property("text").toString());
    // The order in which the objects are found is not under test, so the letters are sorted: "?"
    // comes before the capitals. "ada" gives "A", the empty name gives "?", and Dee is not drawn.
    initials.sort();
    EXPECT_EQ(initials, (QStringList{"?", "A", "B"}));
    // No picture of the single assistant on a group's row.
    for (QObject *object : QuickItems::allObjects(row))
        if (object->property("source").isValid() && object->property("status").isValid())
            EXPECT_FALSE(object->property("source").toUrl().toLocalFile().endsWith(QStringLiteral("assistant.png")) &&
                         qobject_cast<QQuickItem *>(object)->isVisible());
}

} // namespace
