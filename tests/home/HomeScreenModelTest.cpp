/*
 * Drives the home screen's model directly, with no window: records go into the store, startHome
 * loads them, and the tests call the model and read back its rows, counts, texts or signals. What
 * must be part of the first load, such as extra messages, a window width or a model tester,
 * therefore comes before startHome. Results that arrive later are awaited or polled with qWaitFor,
 * while tab, search and selection changes are checked right after the call.
 */
#include "HomeTestFixture.h"

#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "utils/UniqueTimeId.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace
{

// Four ordinary chats and two groups, spread over two folders and no folder. The model is not
// started here, because some tests must add records or attach observers before the first load.
class HomeScreen : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this check keeps the
        // store calls off a half-built fixture.
        if (HasFatalFailure()) return;
        storeFolder(QStringLiteral("f1"), QStringLiteral("Work"), 0);
        storeFolder(QStringLiteral("f2"), QStringLiteral("Trips"), 1);
        // The third value is the age in minutes: 60 * 24 * 10 is ten days, old enough to be shown
        // as a date. "branch" names "new" as its parent, and a final true puts a conversation in
        // the Groups tab.
        store({"old", "Tax questions", 60 * 24 * 10});
        store({"mid", "Rome itinerary", 60, QStringLiteral("f2")});
        store({"new", "Pasta recipe", 5});
        store({"branch", "Pasta without eggs", 3, std::nullopt, QStringLiteral("new")});
        store({"team", "Team standup", 30, QStringLiteral("f1"), std::nullopt, true});
        store({"party", "Party planning", 90, std::nullopt, std::nullopt, true});
    }
};

} // namespace

TEST_F(HomeScreen, StartListsStoredChatsNewestFirstWithBranchesAndFolders)
{
    // Attached before the load so that the changes of the first fill are checked too; in Fatal
    // mode a broken model contract aborts the run.
    QAbstractItemModelTester tester(home->conversations(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    startHome();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->folderCount() == 2; }, 5000));
    // "branch" is three minutes old and "new" five, yet "new" comes first: a branch follows its
    // parent instead of its own time.
    EXPECT_EQ(rowIds(), QStringList({"new", "branch", "mid", "old"}));
    EXPECT_TRUE(row("branch").isBranch);
    EXPECT_EQ(row("new").title, QStringLiteral("Pasta recipe"));
    EXPECT_EQ(row("new").subtitle, QStringLiteral("New chat"));
    EXPECT_EQ(row("new").timeText,
              QDateTime::fromMSecsSinceEpoch(kNowMs - 5 * 60'000).toString(QStringLiteral("HH:mm")));
    EXPECT_EQ(row("old").timeText.count(QLatin1Char('/')), 2);

    home->setTab(HomeScreenModel::Groups);
    EXPECT_EQ(rowIds(), QStringList({"team", "party"}));

    // Folder counts ignore the tab; "All Conversations" counts what lies in no folder.
    const auto &folderRows = home->folders()->rows();
    // Read while the Groups tab is open, yet "Trips" still counts "mid", an ordinary chat. Unfiled
    // are "old", "new", "branch" and "party", which makes four.
    EXPECT_EQ(folderRows.at(0).count, 1);
    EXPECT_EQ(folderRows.at(1).count, 1);
    EXPECT_EQ(home->unfiledCount(), 4);

    home->openFolder(QStringLiteral("f1"));
    EXPECT_EQ(rowIds(), QStringList({"team"}));
    EXPECT_EQ(home->openFolderName(), QStringLiteral("Work"));
}

// A reply written in Markdown is previewed in its row as the words a reader
// sees: no heading hashes, stars, backticks or link targets.
TEST_F(HomeScreen, ARowsPreviewReadsAsTheReplyWithoutMarkdownMarks)
{
    struct Case {
        const char *id;
        const char *reply;
        const char *preview;
    };
    // In the "old" reply the think block goes together with its content, and the > after it is
    // then taken as a quote mark. Line breaks between blocks become single spaces.
    const Case cases[] = {
        {"new", "## Answer\n\nUse **two** eggs and `salt`.", "Answer Use two eggs and salt."},
        {"mid", "Day one: [the Forum](https://example.org/forum) and *gelato*.\n\n### Day two\nThe Vatican.",
         "Day one: the Forum and gelato. Day two The Vatican."},
        {"old", "<think>plan the answer</think>> ~~Not~~ quoted __advice__", "Not quoted advice"},
    };
    for (const Case &c : cases)
        TestUtil::await(db.insertMessage(ChatMessage{.id = QString::fromLatin1(c.id) + QStringLiteral("-reply"),
                                                     .content = QString::fromUtf8(c.reply),
                                                     .role = QStringLiteral("assistant"),
                                                     .timestamp = Timestamp::fromMillisecondsSinceEpoch(kNowMs)},
                                         QString::fromLatin1(c.id)));
    startHome();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Polled because a row can be there before its preview is; on a timeout the message prints
        // the subtitle the row has by then.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return row(QString::fromLatin1(c.id)).subtitle == QString::fromUtf8(c.preview); }, 5000))
            << row(QString::fromLatin1(c.id)).subtitle.toStdString();
    }
}

TEST_F(HomeScreen, TimesFollowTheClockAcrossRebuilds)
{
    startHome();
    ASSERT_FALSE(row("new").timeText.isEmpty());
    ASSERT_TRUE(row("new").timeText.contains(QLatin1Char(':')));
    // A day later the same rows read "Yesterday" once the list is rebuilt,
    // though their times did not change.
    qint64 nowMs = kNowMs + 24LL * 3600 * 1000;
    // The lambda holds nowMs by reference, so the later additions move the clock without another
    // setClock.
    home->setClock([&nowMs] { return QDateTime::fromMSecsSinceEpoch(nowMs); });
    // Typing a search and clearing it rebuilds the list without changing a record; "new" is now 24
    // hours and 5 minutes old.
    home->setSearchText(QStringLiteral("p"));
    home->setSearchText(QString());
    EXPECT_EQ(row("new").timeText, QStringLiteral("Yesterday"));
    // Thirty seconds on, inside the same minute, the text stays.
    nowMs += 30'000;
    home->setSearchText(QStringLiteral("p"));
    home->setSearchText(QString());
    EXPECT_EQ(row("new").timeText, QStringLiteral("Yesterday"));
    nowMs += 10LL * 24 * 3600 * 1000;
    home->setSearchText(QStringLiteral("p"));
    home->setSearchText(QString());
    EXPECT_EQ(row("new").timeText.count(QLatin1Char('/')), 2);
}

TEST_F(HomeScreen, SelectionIsClearedWhenTheListShowsOtherConversations)
{
    startHome();
    struct Case {
        const char *change;
        std::function<void()> apply;
    };
    // "search" is the telling case: "new" still matches "pasta" and stays visible, but the
    // selection is dropped whole, not trimmed to what remains.
    const QList<Case> cases = {
        {"tab", [&] { home->setTab(HomeScreenModel::Groups); }},
        {"search", [&] { home->setSearchText(QStringLiteral("pasta")); }},
        {"folder", [&] { home->openFolder(QStringLiteral("f2")); }},
        {"folders view", [&] { home->toggleFoldersView(); }},
    };
    for (const Case &c : cases) {
        // These resets undo the previous case. They come before the selection because changes of
        // this kind clear it.
        home->setTab(HomeScreenModel::Chats);
        home->showAllConversations();
        home->setSearchText(QString());
        home->longPressRow(QStringLiteral("old"));
        home->toggleSelection(QStringLiteral("new"));
        ASSERT_EQ(home->selectedCount(), 2) << c.change;
        c.apply();
        EXPECT_EQ(home->selectedCount(), 0) << c.change;
        EXPECT_FALSE(home->selectionMode()) << c.change;
    }
}

TEST_F(HomeScreen, SelectAllComparesTheSelectedIdsWithTheVisibleOnes)
{
    startHome();
    // "pasta" leaves "new" and "branch" visible with one of them selected, so the first selectAll
    // adds the other. The second finds the whole visible set selected and empties it, but
    // selection mode stays on.
    home->setSearchText(QStringLiteral("pasta"));
    home->longPressRow(QStringLiteral("new"));
    home->selectAll();
    EXPECT_EQ(home->selectedIds(), QStringList({"branch", "new"})); // the engine's order
    home->selectAll();
    EXPECT_TRUE(home->selectedIds().isEmpty());
    EXPECT_TRUE(home->selectionMode());

    // Two selected of two visible, but one of them is gone and another has come:
    // the same count is not the same selection.
    home->setSearchText(QString());
    home->setTab(HomeScreenModel::Groups);
    home->longPressRow(QStringLiteral("team"));
    home->toggleSelection(QStringLiteral("party"));
    // Swaps one visible group for another: the selection was made on {team, party}, the list will
    // show {quiz, team}. The reload brings in "quiz", and processEvents delivers pending notices
    // before the count is read.
    TestUtil::await(chat.deleteConversation(QStringLiteral("party")));
    store({"quiz", "Quiz night", 1, std::nullopt, std::nullopt, true});
    TestUtil::await(chat.loadConversations(true));
    QCoreApplication::processEvents();
    ASSERT_EQ(home->visibleCount(), 2);
    home->selectAll();
    EXPECT_EQ(home->selectedIds(), QStringList({"quiz", "team"}));
}

TEST_F(HomeScreen, BulkMoveAndDeleteActOnTheSelectionInOrder)
{
    startHome();
    home->longPressRow(QStringLiteral("old"));
    home->toggleSelection(QStringLiteral("new"));
    TestUtil::await(home->moveSelectedAsync(QStringLiteral("f1")));
    EXPECT_FALSE(home->selectionMode());
    const auto stored = TestUtil::await(db.getAllConversations());
    for (const ChatConversation &c : stored) {
        if (c.id == QLatin1String("old") || c.id == QLatin1String("new")) {
            EXPECT_EQ(c.folderId, QStringLiteral("f1")) << c.id.toStdString();
        }
    }

    home->openFolder(QStringLiteral("f1"));
    // Folder f1 now holds "old", "new" and "team", so deleting two must leave "old" alone. "team"
    // is a group while the Chats tab is active, so the engine is asked as well whether it is gone.
    home->longPressRow(QStringLiteral("new"));
    home->toggleSelection(QStringLiteral("team"));
    TestUtil::await(home->deleteSelectedAsync());
    EXPECT_FALSE(home->selectionMode());
    EXPECT_EQ(rowIds(), QStringList({"old"}));
    EXPECT_FALSE(chat.conversationById(QStringLiteral("team")).has_value());
}

TEST_F(HomeScreen, RenameStoresOnlyANewNonBlankTitle)
{
    startHome();
    // A null title, one of spaces only, and the title it already has. The wait below ends at the
    // first differing title it sees, so a stored blank one would not pass for the trimmed "Taxes
    // 2026".
    const QList<QString> ignored = {QString(), QStringLiteral("   "), QStringLiteral("Tax questions")};
    for (const QString &title : ignored)
        home->renameConversation(QStringLiteral("old"), title);
    home->renameConversation(QStringLiteral("old"), QStringLiteral("  Taxes 2026  "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->storedTitle(QStringLiteral("old")) != "Tax questions"; }, 5000));
    EXPECT_EQ(home->storedTitle(QStringLiteral("old")), QStringLiteral("Taxes 2026"));
}

TEST_F(HomeScreen, AFolderThatCannotBeStoredShowsAMessageNotAnErrorReport)
{
    startHome();
    // The row the next folder id would take already exists, so storing it fails.
    const qint64 ahead = uniqueTimeIdAt(QDateTime::currentMSecsSinceEpoch() + 600'000).toLongLong();
    // The id source was just asked for a value ten minutes ahead (600,000 ms), which puts it past
    // the real clock; the following id is then ahead + 1, not the current time.
    storeFolder(QString::number(ahead + 1), QStringLiteral("Occupied"));
    const bool created = TestUtil::await(home->createFolderAsync(QStringLiteral("Ideas"), QStringLiteral("#4ECDC4")));
    EXPECT_FALSE(created);
    EXPECT_TRUE(home->message().startsWith(QStringLiteral("Could not create the folder")));
    EXPECT_EQ(home->folderCount(), 2);
}

TEST_F(HomeScreen, FoldersMadeInOneMillisecondGetDistinctIds)
{
    startHome();
    // A set drops duplicates, so five entries prove five different ids.
    QSet<QString> ids;
    for (int i = 0; i < 5; ++i)
        ids.insert(TestUtil::await(folders->createFolder(QStringLiteral("Quick %1").arg(i))).id);
    EXPECT_EQ(ids.size(), 5);
}

TEST_F(HomeScreen, DeletingAFolderKeepsItsConversationsUnfiled)
{
    startHome();
    // Opened first, so that deleting it also has to close it. "mid" then raises the unfiled count
    // from 4 to 5.
    home->openFolder(QStringLiteral("f2"));
    ASSERT_TRUE(TestUtil::await(home->deleteFolderAsync(QStringLiteral("f2"))));
    EXPECT_TRUE(home->openFolderId() == std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->unfiledCount() == 5; }, 5000));
    EXPECT_TRUE(rowIds().contains(QStringLiteral("mid")));
}

TEST_F(HomeScreen, TwoColumnsOpenTheChatBesideTheListAndRefillThePaneAfterADelete)
{
    // Set before startHome, because the two-column layout is what makes the model fill the pane
    // with a draft at start.
    home->setWindowWidth(1000);
    startHome();
    // With nothing shown, an empty draft chat fills the pane; drafts are not listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->detailConversationIdText().isEmpty(); }, 10000));
    const QString draft = home->detailConversationIdText();
    EXPECT_FALSE(rowIds().contains(draft));

    TestUtil::await(home->openChatAsync(QStringLiteral("mid")));
    EXPECT_EQ(home->detailConversationIdText(), QStringLiteral("mid"));
    EXPECT_EQ(chat.currentConversationId(), QStringLiteral("mid"));
    // Here isSelected marks the conversation shown in the pane, not a bulk selection.
    EXPECT_TRUE(row("mid").isSelected);
    EXPECT_TRUE(home->openingConversationIdText().isEmpty());

    TestUtil::await(home->deleteConversationAsync(QStringLiteral("mid")));
    // The pane may be empty for a while after the deletion, so both conditions are needed: filled,
    // and not with the deleted chat.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !home->detailConversationIdText().isEmpty() && home->detailConversationIdText() != "mid"; },
        10000));

    // Close shortcut: the pane shows a fresh draft next.
    home->handleCloseShortcut();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !home->detailConversationIdText().isEmpty(); }, 10000));
}

TEST_F(HomeScreen, OneColumnPushesAPageAndKeepsTheSpinnerUntilItCloses)
{
    startHome();
    // No width is set, so the model stays in one column and asks for a page by signal; the spy
    // must be connected before the first openChat.
    QSignalSpy pages(home.get(), &HomeScreenModel::chatPageRequested);
    home->openChat(QStringLiteral("old"));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(row("old").isOpening);
    home->openChat(QStringLiteral("new"));
    home->chatPageClosed(QStringLiteral("old")); // an earlier page closing does not clear a later opening
    EXPECT_EQ(home->openingConversationIdText(), QStringLiteral("new"));
    home->chatPageClosed(QStringLiteral("new"));
    EXPECT_TRUE(home->openingConversationIdText().isEmpty());
    home->openChat(QStringLiteral("no-such-chat"));
    // Still just the requests for "old" and "new": an id without a conversation asks for no page.
    EXPECT_EQ(pages.size(), 2);
}

TEST_F(HomeScreen, AvatarAndCoverPathsFromRecordsResolveOnlyInsideTheDocumentsFolder)
{
    const QString docs = AppPaths::documentsDir();
    ASSERT_TRUE(QDir(docs).mkpath(QStringLiteral("images")));
    // Both files really exist, so the absolute path is refused for where it leads, not because its
    // file is missing.
    const QStringList files = {docs + QStringLiteral("/images/a.png"), dir.path() + QStringLiteral("/secret.png")};
    for (const QString &path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ImagePickerHelper::cacheDocsDir();
    auto avatarRow = [&](const QString &id, const QString &avatar) {
        nlohmann::ordered_json settings = {{"assistantAvatar", avatar.toStdString()}};
        TestUtil::await(db.insertConversation(ChatConversation{.id = id,
                                                               .title = id,
                                                               .createdAt = Timestamp::now(),
                                                               .updatedAt = Timestamp::now(),
                                                               .settings = JsonObject(settings)}));
    };
    avatarRow(QStringLiteral("inside"), QStringLiteral("images/a.png"));
    avatarRow(QStringLiteral("dotdot"), QStringLiteral("../secret.png"));
    avatarRow(QStringLiteral("absolute"), dir.path() + QStringLiteral("/secret.png"));
    // A folder's picture is kept in its colour field behind the img: prefix, and sort order 2 puts
    // this folder third, at index 2.
    TestUtil::await(db.insertFolder(ChatFolder{.id = QStringLiteral("f3"),
                                               .name = QStringLiteral("Covered"),
                                               .color = QStringLiteral("img:../secret.png"),
                                               .sortOrder = 2}));
    startHome();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->folderCount() == 3; }, 5000));
    EXPECT_TRUE(row("inside").avatarUrl.endsWith(QStringLiteral("/images/a.png")));
    EXPECT_TRUE(row("dotdot").avatarUrl.isEmpty());
    EXPECT_TRUE(row("absolute").avatarUrl.isEmpty());
    EXPECT_TRUE(home->folders()->rows().at(2).imageUrl.isEmpty());
}
