/*
 * Drives a ChatScreenModel without a view against the fixture's chat engine, settings owner and
 * local server, and checks the state and signals the screen derives from them. A test writes to
 * the database, the engine or the settings record, lets the listeners run, and reads the screen
 * back. Results arrive through the event loop, so tests poll with qWaitFor; a fixed qWait stands
 * where something must be shown not to happen. Writes through SettingsProviderTestPeer go into the
 * record silently, so a screen that already exists needs a notifyListeners call to notice them.
 */
#include "ChatScreenFixture.h"

#include "composer/ComposerTestFiles.h"

#include "models/GroupChatParticipant.h"
#include "providers/chat/MessageListModel.h"
#include "screens/chat/ChatMessageRows.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/chat/ChatScreenModel.h"
#include "services/network/NetworkStatusService.h"
#include "support/SettingsProviderTestPeer.h"
#include "utils/JsonObject.h"
#include "utils/NetworkPreflightError.h"
#include "utils/ServerReachability.h"
#include "widgets/composer/ComposerModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The screens made here borrow raw pointers to the fixture's services, engine and settings. A test
// holds its screens in local variables, which end with the test body and so before TearDown resets
// those objects.
class ChatScreenModelTest : public ChatScreenFixture
{
protected:
    // Wires the screen up but leaves open() to the test, which can first attach spies, set the
    // initial prompt or hide the screen. The default empty id makes it a new chat.
    std::unique_ptr<ChatScreenModel> makeScreen(const QString &conversationId = QString())
    {
        auto screen = std::make_unique<ChatScreenModel>();
        screen->setServices(screenServices.get());
        screen->setChatProvider(&chat);
        screen->setSettingsProvider(settings.get());
        screen->setConversationId(conversationId);
        return screen;
    }
    // Looks at the state at this moment and does not wait; tests put it in a qWaitFor predicate to
    // poll for the state.
    static bool settled(const ChatScreenModel &screen, ChatScreenModel::BodyState state)
    {
        return screen.bodyState() == state;
    }
};

TEST_F(ChatScreenModelTest, NewChatIsCreatedAndTheInitialPromptSentOnce)
{
    auto screen = makeScreen();
    // Set by property name, so the name must match the screen's property: Qt would store an
    // unknown name as a dynamic property and the prompt would not be sent. The outer spaces are
    // there to be trimmed.
    screen->setProperty("initialPrompt", QStringLiteral("  hello there  "));
    screen->open();
    screen->open(); // a second call changes nothing
    // A stored user message is enough to go on; no reply is needed, as the local server answers
    // with 404.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTexts().isEmpty(); }, 5000));
    ASSERT_TRUE(chat.currentConversation().has_value());
    // A second send caused by the repeated open() could arrive a little later, so the event loop
    // gets 50 ms before the texts are compared.
    QTest::qWait(50);
    EXPECT_EQ(sentTexts(), QStringList{QStringLiteral("hello there")});
    EXPECT_TRUE(settled(*screen, ChatScreenModel::BodyState::Chat));
    // An untitled conversation shows as "Chat"; either outcome is accepted, depending on whether
    // the conversation has a title by now.
    EXPECT_EQ(screen->title(),
              chat.currentConversation()->title.isEmpty() ? QStringLiteral("Chat") : chat.currentConversation()->title);
}

TEST_F(ChatScreenModelTest, BlankInitialPromptOrAnOpenedConversationSendsNothing)
{
    storeConversation(QStringLiteral("c1"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("hi"))});
    // Two reasons to send nothing: without an id the prompt is blank once trimmed, and with the id
    // c1 the prompt is ignored, so the stored "hi" stays the one user text.
    for (const auto &[id, prompt, stays] :
         {std::tuple{QString(), QStringLiteral("   "), QStringList{}},
          std::tuple{QStringLiteral("c1"), QStringLiteral("ignored with an id"), QStringList{QStringLiteral("hi")}}}) {
        // The screen of the first round is destroyed before the second round begins, so two
        // screens do not compete for the engine's current conversation.
        auto screen = makeScreen(id);
        screen->setProperty("initialPrompt", prompt);
        screen->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen, ChatScreenModel::BodyState::Chat); }, 5000))
            << prompt.toStdString();
        QTest::qWait(50);
        EXPECT_EQ(sentTexts(), stays) << prompt.toStdString();
    }
}

TEST_F(ChatScreenModelTest, FollowsItsConversationAndTurnsUnavailableWhenItIsDeleted)
{
    // The engine has one current conversation, so a second stored chat is needed to move it away
    // from the screen's own.
    storeConversation(QStringLiteral("mine"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("a"))});
    storeConversation(QStringLiteral("other"),
                      {message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("b"))});
    auto screen = makeScreen(QStringLiteral("mine"));
    EXPECT_TRUE(settled(*screen, ChatScreenModel::BodyState::Waiting));
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen, ChatScreenModel::BodyState::Chat); }, 5000));

    // Another screen opens a different chat: this one re-opens its own, once.
    int selections = 0;
    // Counts the change notifications that arrive while the engine is loading, which is how a
    // selection shows from outside. It is connected after the first opening, so that one is not
    // counted.
    QObject::connect(&chat, &ChatProvider::changed, [&] {
        if (chat.isLoading()) ++selections;
    });
    // When this returns the engine holds the other chat; the screen then has to select its own id
    // again, which the next waits look for.
    TestUtil::await(chat.selectConversation(QStringLiteral("other")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversationId() == QLatin1String("mine"); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen, ChatScreenModel::BodyState::Chat); }, 5000));
    // A screen that kept re-selecting on each notification would push the count past two during
    // this pause.
    QTest::qWait(100);
    EXPECT_LE(selections, 2) << "one selection by the test, one re-open by the screen";

    // Here the screen must not try to re-open its chat, since the id no longer exists; it has to
    // end in its own final state instead.
    TestUtil::await(chat.deleteConversation(QStringLiteral("mine")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen, ChatScreenModel::BodyState::Unavailable); }, 5000));
}

TEST_F(ChatScreenModelTest, NoSelectedModelShowsTheNoModelViewAndOpensThePickerOnce)
{
    // Done before the screen exists, so no notification is needed for it to start without a model.
    SettingsProviderTestPeer::record(*settings).selectedModel.reset();
    auto screen = makeScreen();
    // The spy is attached before open(), so that a request made during the call is counted too.
    QSignalSpy picker(screen.get(), &ChatScreenModel::selectModelRequested);
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settled(*screen, ChatScreenModel::BodyState::NoModel) && picker.count() == 1; }, 5000));
    // Both owners the screen listens to notify again with the model still missing. The screen has
    // to remember that it asked, or each refresh would open the picker again.
    settings->notifyListeners();
    chat.notifyListeners();
    QTest::qWait(50);
    EXPECT_EQ(picker.count(), 1);

    // A screen the user cannot see (the pane of another tab) waits: its sheet
    // would cover the tab in front. It asks once it is shown.
    // (The fixture's server fails the model list: each step here is as if it had answered.)
    auto hidden = makeScreen();
    hidden->setShown(false);
    // The first screen has already asked, yet this one is expected to ask as well: the picker
    // request is remembered per screen.
    QSignalSpy hiddenPicker(hidden.get(), &ChatScreenModel::selectModelRequested);
    SettingsProviderTestPeer::connectionError(*settings).reset();
    hidden->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*hidden, ChatScreenModel::BodyState::NoModel); }, 5000));
    // Opening may have left the error of the failed model list again. With it cleared, the
    // assertion below shows that the get-started guidance is not what holds the picker back, which
    // leaves the hidden state as the reason.
    SettingsProviderTestPeer::connectionError(*settings).reset();
    ASSERT_FALSE(settings->needsGetStartedGuidance());
    settings->notifyListeners();
    QTest::qWait(50);
    EXPECT_EQ(hiddenPicker.count(), 0);
    SettingsProviderTestPeer::connectionError(*settings).reset();
    hidden->setShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hiddenPicker.count() == 1; }, 5000));
    // Hiding and showing once more must not bring a second request: it belongs to the screen, not
    // to each time it is shown.
    hidden->setShown(false);
    hidden->setShown(true);
    QTest::qWait(50);
    EXPECT_EQ(hiddenPicker.count(), 1);

    // On-device kinds never open the server picker by themselves.
    SettingsProviderTestPeer::record(*settings).activeProviderKind = QStringLiteral("onDeviceGguf");
    // A new screen is needed for each case, because one that has asked stays quiet whatever the
    // settings say. The earlier screens still listen, but each spy watches its own.
    auto second = makeScreen();
    QSignalSpy secondPicker(second.get(), &ChatScreenModel::selectModelRequested);
    second->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*second, ChatScreenModel::BodyState::NoModel); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(secondPicker.count(), 0);

    // On a fresh profile the welcome wizard leads to a model: no picker of its own.
    SettingsProviderTestPeer::record(*settings).activeProviderKind = QStringLiteral("lmStudio");
    // A model is still missing and the kind is a server kind again, so this flag is what has to
    // keep the picker closed.
    SettingsProviderTestPeer::record(*settings).hasCompletedOnboarding = false;
    auto fresh = makeScreen();
    QSignalSpy freshPicker(fresh.get(), &ChatScreenModel::selectModelRequested);
    fresh->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*fresh, ChatScreenModel::BodyState::NoModel); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(freshPicker.count(), 0);

    // Nothing set up at all: the start-up "Get ready to chat" dialog leads to a
    // model, and the picker does not open over it.
    SettingsProviderTestPeer::record(*settings).hasCompletedOnboarding = true;
    // Keeps the address for the last case, which puts it back. The name hides the fixture's server
    // member from here to the end of the test.
    const QString server = settings->settings().serverUrl;
    SettingsProviderTestPeer::record(*settings).serverUrl.clear();
    ASSERT_TRUE(settings->needsGetStartedGuidance());
    // Nor does the full-width nudge: it waits until something is set up.
    SettingsProviderTestPeer::record(*settings).fullWidthAssistant = false;
    // The fixture marks the nudge as shown, so it has to be unset here before the nudge could come
    // at all.
    SettingsProviderTestPeer::record(*settings).fullWidthAssistantNudgeShown = false;
    auto bare = makeScreen();
    QSignalSpy barePicker(bare.get(), &ChatScreenModel::selectModelRequested);
    QSignalSpy bareNudge(bare.get(), &ChatScreenModel::fullWidthNudgeRequested);
    bare->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*bare, ChatScreenModel::BodyState::NoModel); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(barePicker.count(), 0);
    EXPECT_EQ(bareNudge.count(), 0);
    // The stored flag must stay false too: set without a nudge being shown, it would use up the
    // single showing and the later screen would get none.
    EXPECT_FALSE(settings->settings().fullWidthAssistantNudgeShown);
    // Once a server is set up (and not known to fail), the nudge shows once.
    SettingsProviderTestPeer::record(*settings).serverUrl = server;
    SettingsProviderTestPeer::connectionError(*settings).reset();
    ASSERT_FALSE(settings->needsGetStartedGuidance());
    auto later = makeScreen();
    QSignalSpy laterNudge(later.get(), &ChatScreenModel::fullWidthNudgeRequested);
    later->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterNudge.count() == 1; }, 5000));
    // The nudge is remembered in the settings, so it holds across screens, unlike the picker
    // request.
    EXPECT_TRUE(settings->settings().fullWidthAssistantNudgeShown);
}

TEST_F(ChatScreenModelTest, RowsAreNewestFirstAndFollowTheEngine)
{
    // The offsets 1 to 4 fix the order of the messages. The third has the text of a tool call and
    // must count as a trace; the last has a think block, which must be split into reasoning "hm"
    // and answer "two".
    storeConversation(
        QStringLiteral("c1"),
        {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("first"), 1),
         message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("reply one"), 2),
         message(QStringLiteral("t1"), QStringLiteral("assistant"), QStringLiteral("Tool call: x"), 3),
         message(QStringLiteral("a2"), QStringLiteral("assistant"), QStringLiteral("<think>hm</think>two"), 4)});
    auto screen = makeScreen(QStringLiteral("c1"));
    ChatMessageRows *rows = screen->rows();
    // Attached before open() so that the first fill is checked as well. In Fatal mode the tester
    // aborts on an inconsistent signal, such as a removal announced for a wrong row.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == 4; }, 5000));

    const auto at = [&](int row, int role) { return rows->data(rows->index(row), role); };
    EXPECT_EQ(at(0, MessageListModel::IdRole).toString(), QStringLiteral("a2"));
    EXPECT_EQ(at(3, MessageListModel::IdRole).toString(), QStringLiteral("u1"));
    EXPECT_EQ(at(0, ChatMessageRows::AnswerRole).toString(), QStringLiteral("two"));
    EXPECT_EQ(at(0, ChatMessageRows::ReasoningRole).toString(), QStringLiteral("hm"));
    EXPECT_TRUE(at(1, ChatMessageRows::IsTraceRole).toBool());
    EXPECT_TRUE(at(0, ChatMessageRows::IsLatestTurnRole).toBool());
    EXPECT_FALSE(at(2, ChatMessageRows::IsLatestTurnRole).toBool()) << "a later reply follows a1";
    EXPECT_FALSE(at(1, ChatMessageRows::IsLatestTurnRole).toBool()) << "trace records never carry the actions";
    EXPECT_EQ(rows->rowForMessageId(QStringLiteral("u1")), 3);
    // Rows run opposite to the engine's list: with four messages, source index 0 becomes row 4 - 1
    // - 0 = 3.
    EXPECT_EQ(rows->rowForSourceIndex(0), 3);

    // A removal in the middle arrives mirrored; the tester checks every signal.
    TestUtil::await(chat.editing().deleteSingleMessage(QStringLiteral("a1")));
    // The deleted message had source index 1 and so row 4 - 1 - 1 = 2. The row above it in age,
    // u1, moves from 3 to 2, while the newer t1 keeps row 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == 3; }, 5000));
    EXPECT_EQ(at(2, MessageListModel::IdRole).toString(), QStringLiteral("u1"));
    EXPECT_EQ(at(1, MessageListModel::IdRole).toString(), QStringLiteral("t1"));
}

TEST_F(ChatScreenModelTest, SendingGoesToTheEngineWithThePresenterAndResetsScrollState)
{
    auto screen = makeScreen();
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 5000));
    // 300 px is far enough for both flags: the user's move up stops the following, and the
    // distance brings up the button.
    screen->onUserScrolled(300);
    ASSERT_TRUE(screen->userScrolledAway());
    ASSERT_TRUE(screen->showJumpToLatest());

    // Blank text must be dropped. Stored as a message, it would make two entries and the exact
    // comparison below would fail.
    screen->send(QStringLiteral("   "));
    screen->send(QStringLiteral("Hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTexts() == QStringList{QStringLiteral("Hello")}; }, 5000));
    // With auto-scroll on, a send counts as a return to the newest message, so both flags are
    // cleared without any report from the list.
    EXPECT_FALSE(screen->userScrolledAway());
    EXPECT_FALSE(screen->showJumpToLatest());

    // The first send ends (the local server knows no model) before the next one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isSendingMessage(); }, 10000));

    // With auto-scroll off a send leaves the user's place alone.
    SettingsProviderTestPeer::record(*settings).autoScrollEnabled = false;
    // The screen already exists, so the silent write to the record has to be announced.
    settings->notifyListeners();
    screen->onListScrolled(0); // the send brought the list down
    screen->onUserScrolled(300);
    screen->send(QStringLiteral("Again"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTexts().size() == 2; }, 5000));
    EXPECT_TRUE(screen->userScrolledAway());
}

// The screen's own composer: a document staged in it reaches the engine with
// the message, exactly as staged, and the composer knows while the reply runs.
TEST_F(ChatScreenModelTest, TheComposersMessageIsSentWithItsDocumentsWhole)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath(QStringLiteral("notes.md"));
    ASSERT_TRUE(ComposerTestFiles::write(path, "# Notes\nfirst line\n"));
    auto screen = makeScreen();
    ComposerModel *composer = screen->composer();
    ASSERT_NE(composer, nullptr);
    // These compare pointers: the composer has to work on the same engine, settings and input
    // controller as its screen, or a send from it would not reach this chat.
    EXPECT_EQ(composer->chatProvider(), &chat);
    EXPECT_EQ(composer->settingsProvider(), settings.get());
    EXPECT_EQ(composer->controller(), screen->inputController());
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 5000));

    composer->addDocuments({QUrl::fromLocalFile(path)});
    // Staging is asynchronous, and a file can be listed while it is still being read. Waiting for
    // both conditions makes the copy taken next the finished attachment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->files().size() == 1 && !composer->attaching(); }, 20000));
    // A copy, because the successful send empties the composer's list, and the attachment is
    // compared afterwards with the one in the stored message.
    const FileAttachment staged = composer->files().first();
    bool sawGenerating = false;
    bool composerBehind = false;
    // Samples inside the signal, as a short generating phase could pass between two polls. Both
    // flags latch: a single moment at which the composer differs from the screen keeps
    // composerBehind true.
    QObject::connect(screen.get(), &ChatScreenModel::replyStateChanged, screen.get(), [&] {
        sawGenerating = sawGenerating || screen->generating();
        composerBehind = composerBehind || composer->generating() != screen->generating();
    });
    composer->setDraftText(QStringLiteral("Read this"));
    ASSERT_TRUE(composer->send());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTexts() == QStringList{QStringLiteral("Read this")}; }, 5000));
    const auto sent = std::find_if(chat.currentMessages().cbegin(), chat.currentMessages().cend(),
                                   [](const ChatMessage &m) { return m.role == QLatin1String("user"); });
    // The iterator is used up before the event loop runs again, so the message list is not changed
    // underneath it.
    ASSERT_NE(sent, chat.currentMessages().cend());
    ASSERT_TRUE(sent->fileAttachments.has_value());
    ASSERT_EQ(sent->fileAttachments->size(), 1);
    EXPECT_EQ(sent->fileAttachments->first(), staged);
    EXPECT_TRUE(composer->files().isEmpty());

    // While the reply runs the composer follows the screen's generating flag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat.isSendingMessage(); }, 10000));
    // Shows that the handler ran while a reply was being generated; otherwise composerBehind could
    // be false merely because nothing was sampled.
    EXPECT_TRUE(sawGenerating);
    EXPECT_FALSE(composerBehind);
    EXPECT_FALSE(composer->generating());
}

TEST_F(ChatScreenModelTest, ListFrameRepinsOrHoldsTheViewAsTheRulesSay)
{
    auto screen = makeScreen();
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 5000));

    // The first argument is the distance in pixels from the newest message, the last one whether
    // the user is moving the list right now. The returned map tells the view under "repin" whether
    // to go back to the bottom.
    QVariantMap frame = screen->onListFrame(40, 0, false);
    EXPECT_TRUE(frame.value("repin").toBool()) << "auto-scroll on and not scrolled away";
    EXPECT_FALSE(screen->onListFrame(40, 0, true).value("repin").toBool()) << "never while the user moves the list";

    // The app's own moves never leave the newest message, even far up.
    screen->onListScrolled(300);
    // The two flags are independent: distance alone shows the button, while following stops on a
    // move by the user.
    EXPECT_FALSE(screen->userScrolledAway());
    EXPECT_TRUE(screen->showJumpToLatest());
    // Puts the list back at the bottom, so that the 40 px reported next is a move up.
    screen->onListScrolled(0);

    // The user's move up does, and the frame then leaves the list alone.
    screen->onUserScrolled(40);
    EXPECT_TRUE(screen->userScrolledAway());
    frame = screen->onListFrame(40, 0, false);
    EXPECT_FALSE(frame.value("repin").toBool());
    // 40 px lies within the 50 px limit, yet the list stays put, because the user went up from 0
    // to 40. Later a move down from 121 that ends at 30 does resume following. Distance and
    // direction both count.
    screen->onUserMoveEnded(40);
    EXPECT_TRUE(screen->userScrolledAway()) << "a move up that stops close by stays away";

    // Back down within 50 px and at rest: the list follows again.
    screen->onUserScrolled(121);
    EXPECT_TRUE(screen->showJumpToLatest());
    // 30 px is close enough, but this call reports a move in progress; following comes back with
    // onUserMoveEnded.
    screen->onUserScrolled(30);
    EXPECT_TRUE(screen->userScrolledAway()) << "still moving";
    screen->onUserMoveEnded(30);
    EXPECT_FALSE(screen->userScrolledAway());
    EXPECT_FALSE(screen->showJumpToLatest());
    EXPECT_TRUE(screen->onListFrame(30, 0, false).value("repin").toBool());

    // Scrolls away once more so that jumpToLatest has something to clear; it resets both flags at
    // once, before the list reports a new position.
    screen->onUserScrolled(200);
    screen->jumpToLatest();
    EXPECT_FALSE(screen->showJumpToLatest());
    EXPECT_FALSE(screen->userScrolledAway());
}

TEST_F(ChatScreenModelTest, ConflictAndReloadQuestionsAreAnsweredAndNeverLeftOpen)
{
    // The screen is not opened: its presenter is there from the start and needs no conversation to
    // ask a question.
    auto screen = makeScreen();
    ChatModelLoadPresenter *presenter = screen->presenter();
    QSignalSpy conflicts(presenter, &ChatModelLoadPresenter::conflictDialogRequested);
    QSignalSpy reloads(presenter, &ChatModelLoadPresenter::reloadDialogRequested);
    LMStudioModel model;
    model.id = QStringLiteral("qwen/qwen3-8b");
    // One mismatch, with the loaded value before the wanted one; the dialog's rows must carry 4096
    // and 8192 in those same places.
    const ModelLoadConfigDiff diff{
        {ModelLoadParamMismatch{QStringLiteral("Context length"), QStringLiteral("4096"), QStringLiteral("8192")}}};

    // Pairs the number a dialog reports with the action the waiting caller must receive; -1 stands
    // for a dialog closed without a choice.
    struct Case {
        int choice;
        std::optional<ModelLoadConflictAction> action;
    };
    for (const Case &c :
         {Case{0, ModelLoadConflictAction::useExistingLoaded}, Case{1, ModelLoadConflictAction::reloadWithParvelParams},
          Case{2, ModelLoadConflictAction::loadParallelWithParvelParams}, Case{-1, std::nullopt}}) {
        // The outer optional tells whether an answer has arrived, the inner one what it was. With
        // a single layer, a closed dialog could not be told from a question still open.
        std::optional<std::optional<ModelLoadConflictAction>> answer;
        // A coroutine lambda reaches its captures through the lambda object, so the lambda is a
        // named variable that outlives the wait below; a temporary would leave the resumed
        // coroutine with dangling captures.
        auto task = [&]() -> QCoro::Task<> {
            answer = co_await presenter->showModelLoadParamsConflictDialog(model, diff);
        };
        // A QCoro task starts at once and runs until it first suspends, so the question is already
        // open when the call returns, and the answer can be given straight away.
        task();
        ASSERT_FALSE(answer.has_value());
        presenter->answerConflict(c.choice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000)) << c.choice;
        EXPECT_EQ(*answer, c.action) << c.choice;
    }
    // Four cases, so four requests: one dialog for each question.
    ASSERT_EQ(conflicts.count(), 4);
    const QVariantList rows = conflicts.first().first().toMap().value("rows").toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toMap().value("loaded").toString(), QStringLiteral("4096"));
    EXPECT_EQ(rows.first().toMap().value("wanted").toString(), QStringLiteral("8192"));

    std::optional<bool> reload;
    auto askReload = [&]() -> QCoro::Task<> {
        reload = co_await presenter->showReloadModelForContextDialog(QStringLiteral("M"), 4096, 32768);
    };
    askReload();
    // The body gives the size in units of 1024 tokens: 4096 / 1024 = 4.0, hence "4.0K". The dialog
    // was requested during the call, so no wait is needed.
    EXPECT_TRUE(reloads.first().first().toMap().value("body").toString().contains(QStringLiteral("4.0K")));
    // In this dialog 1 means yes, whereas in the conflict dialog the same number picks the reload
    // action.
    presenter->answerReload(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reload.has_value(); }, 2000));
    EXPECT_TRUE(*reload);

    // A screen that goes away with both questions open answers them "none" / "no".
    std::optional<std::optional<ModelLoadConflictAction>> pendingConflict;
    std::optional<bool> pendingReload;
    // A QPointer turns null when its object is destroyed, so the coroutine can tell on resuming
    // whether the presenter still exists.
    QPointer<ModelLoadPresenter> watched(presenter);
    bool presenterGoneWhenAnswered = false;
    auto openConflict = [&]() -> QCoro::Task<> {
        pendingConflict = co_await presenter->showModelLoadParamsConflictDialog(model, diff);
        // Resumed from the body of the presenter's own destructor, the coroutine would still find
        // the pointer set. The answer therefore has to be delivered once the object is gone.
        presenterGoneWhenAnswered = watched.isNull();
    };
    auto openReload = [&]() -> QCoro::Task<> {
        pendingReload = co_await presenter->showReloadModelForContextDialog(QStringLiteral("M"), 1, 2);
    };
    openConflict();
    openReload();
    // Both kinds of question can be open together, and closing the screen has to settle the two of
    // them.
    EXPECT_TRUE(presenter->hasPendingQuestion());
    // The presenter goes with its screen, so the raw pointer dangles from here on; the checks
    // below read the recorded answers instead. A question left open would keep its caller
    // suspended for good.
    screen.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingConflict.has_value() && pendingReload.has_value(); }, 2000));
    EXPECT_EQ(*pendingConflict, std::nullopt);
    EXPECT_FALSE(*pendingReload);
    EXPECT_TRUE(presenterGoneWhenAnswered) << "the settings owner must see the presenter gone";
}

TEST_F(ChatScreenModelTest, SearchHitsMapToRowsAndHighlightForThreeSeconds)
{
    storeConversation(
        QStringLiteral("c1"),
        {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Where is the Key?"), 1),
         message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("The key is here."), 2),
         message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("thanks"), 3)});
    auto screen = makeScreen(QStringLiteral("c1"));
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settled(*screen, ChatScreenModel::BodyState::Chat) && screen->rows()->rowCount() == 3; }, 5000));
    // The search ignores case: "key" finds "Key" in the first message and "key" in the second, and
    // the third has no match. Hits come oldest first.
    const QVariantList hits = screen->searchMessages(QStringLiteral("key"));
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].toMap().value("author").toString(), QStringLiteral("You"));
    EXPECT_EQ(hits[1].toMap().value("author").toString(), QStringLiteral("Assistant"));

    QSignalSpy scrolls(screen.get(), &ChatScreenModel::scrollToRowRequested);
    // The index in a hit counts from the oldest message, while the requested row counts from the
    // newest; the screen converts between them.
    screen->scrollToMessage(hits[0].toMap().value("index").toInt(), QStringLiteral("u1"));
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_EQ(scrolls.first().first().toInt(), 2); // the oldest of three is row 2 of the bottom-up list
    EXPECT_EQ(screen->highlightedMessageId(), QStringLiteral("u1"));
    screen->scrollToMessage(99, QStringLiteral("none")); // out of range: no scroll, no highlight change
    EXPECT_EQ(scrolls.count(), 1);
    // The highlight ends by itself; the limit of 5 seconds leaves room around the three it is
    // meant to last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->highlightedMessageId().isEmpty(); }, 5000));
}

TEST_F(ChatScreenModelTest, FirstChatNameIsAskedOnceAndSavedTrimmed)
{
    auto screen = makeScreen();
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 5000));
    EXPECT_TRUE(screen->askFirstChatName());
    screen->saveFirstChatName(QStringLiteral("   "));
    EXPECT_TRUE(screen->askFirstChatName()) << "a blank name saves nothing";
    screen->saveFirstChatName(QStringLiteral("  Mira  "));
    EXPECT_EQ(settings->settings().preferredUserName, QStringLiteral("Mira"));
    EXPECT_FALSE(screen->askFirstChatName());
    EXPECT_EQ(screen->savedFirstChatName(), QStringLiteral("Mira"));

    // Removes the saved name, so that it cannot be the reason for the next screen's silence. What
    // remains is the note in the preferences that both screens share through their services.
    SettingsProviderTestPeer::record(*settings).preferredUserName.reset();
    auto later = makeScreen();
    later->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*later, ChatScreenModel::BodyState::Chat); }, 5000));
    EXPECT_FALSE(later->askFirstChatName()) << "asked once per installation";
}

TEST_F(ChatScreenModelTest, StreamedTokensSignalOnlyTheReplysOwnValues)
{
    storeConversation(QStringLiteral("c1"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("hi"), 1),
                       message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("hello"), 2)});
    auto screen = makeScreen(QStringLiteral("c1"));
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settled(*screen, ChatScreenModel::BodyState::Chat) && screen->hasMessages(); }, 5000));
    // Both spies start after the chat has loaded, so their counts begin at zero and hold nothing
    // from the opening.
    QSignalSpy rest(screen.get(), &ChatScreenModel::changed);
    QSignalSpy reply(screen.get(), &ChatScreenModel::replyStateChanged);

    // A reply starts: its busy flags change, and they signal on their own.
    QList<ChatMessage> messages = chat.currentMessages();
    // The reply is played by hand: an empty assistant message goes into a copy of the list, which
    // is then handed to the open chat, and no server takes part.
    messages.append(
        ChatMessage{.id = QStringLiteral("temp_reply"), .content = QString(), .role = QStringLiteral("assistant")});
    chat.openChat().setSendingMessage(true);
    chat.openChat().setMessages(messages);
    chat.notifyListeners();
    // The new busy flag and the new message are announced together and must give one signal, not
    // one for each value.
    EXPECT_EQ(reply.count(), 1);
    EXPECT_TRUE(screen->sending());
    EXPECT_TRUE(screen->busy());

    // Tokens re-evaluate nothing else on the screen.
    const qsizetype restBefore = rest.count();
    // The text grows twenty times while the busy flags stay as they are, so neither signal may
    // fire. Anything bound to the screen's general signal would otherwise be evaluated again for
    // each token.
    for (int i = 0; i < 20; ++i) {
        messages.last().content += QStringLiteral(" token");
        chat.openChat().setMessages(messages);
        chat.notifyListeners();
    }
    EXPECT_EQ(rest.count(), restBefore);
    EXPECT_EQ(reply.count(), 1);

    // A value of the rest of the screen still signals when it changes.
    settings->updateChatFontSize(18);
    // The count is read without a wait, so the screen has to signal during the settings call
    // itself, and once.
    EXPECT_EQ(rest.count(), restBefore + 1);
    EXPECT_DOUBLE_EQ(screen->chatFontSize(), 18);

    // Flag and message change before a single notification, which gives the second reply signal.
    // Clearing the flag also matters for TearDown, which waits up to 20 seconds for the sending to
    // end and fails otherwise.
    chat.openChat().setSendingMessage(false);
    messages.removeLast();
    chat.openChat().setMessages(messages);
    chat.notifyListeners();
    EXPECT_EQ(reply.count(), 2);
    EXPECT_FALSE(screen->sending());
}

TEST_F(ChatScreenModelTest, PendingNoticeIsShownOnce)
{
    auto screen = makeScreen();
    QSignalSpy toasts(screen.get(), &ChatScreenModel::toastRequested);
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 5000));
    // The notice waits in the open chat until a screen picks it up on the next notification.
    chat.openChat().setPendingToast(ChatToast::compactNeedModel);
    chat.notifyListeners();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.count() == 1; }, 2000));
    EXPECT_EQ(toasts.first().first().toString(), QStringLiteral("Select a model before compacting."));
    // The notice must have been taken out of the chat by now, or this notification would show it
    // again.
    chat.notifyListeners();
    QTest::qWait(50);
    EXPECT_EQ(toasts.count(), 1);
}

// Offline and needs-Wi-Fi show as the pill, not as a banner; its "Use Remote
// Access" enters the stored remote access again, and without one (or when it
// does not come up) opens the Remote Access page; its close drops the errors
// the network check left.
TEST_F(ChatScreenModelTest, TheNetworkPillAndItsRemoteAccessChip)
{
    QList<ConnectivityKind> kinds{ConnectivityKind::mobile};
    // Receives the service's callback, so that the test can announce a change of network itself.
    // The list above is captured by reference, so assigning to it also changes what a later query
    // returns.
    std::function<void(QList<ConnectivityKind>)> push;
    NetworkStatusService &status = NetworkStatusService::instance();
    // The service is shared by the whole process, so what an earlier test left in it is cleared
    // first.
    status.resetForTests();
    status.setSourceFactory([&] {
        NetworkStatusService::Source source;
        source.query = [&] { return kinds; };
        source.listen = [&](std::function<void(QList<ConnectivityKind>)> changed) { push = std::move(changed); };
        return source;
    });
    // Has to follow the factory, so that the service starts on the fake source; the callback used
    // further down is also handed over through that source.
    status.initialize();
    // A server on the home Wi-Fi, last checked from mobile data; the screen
    // itself sends nothing (it is never opened).
    SettingsProviderTestPeer::record(*settings).activeProviderKind = QStringLiteral("ollama");
    SettingsProviderTestPeer::record(*settings).serverUrl = QStringLiteral("http://192.168.1.50:11434");
    // Built with the same helper that words the network check's messages, so that the screen can
    // recognise the error as a network issue rather than a general one.
    SettingsProviderTestPeer::connectionError(*settings) =
        NetworkPreflightError::needsWifiMessage(QStringLiteral("Ollama"), QStringLiteral("192.168.1.50"));
    settings->notifyListeners();
    auto screen = makeScreen();
    QSignalSpy screens(screen.get(), &ChatScreenModel::screenRequested);

    QVariantMap pill = screen->networkPill();
    EXPECT_EQ(pill.value(QStringLiteral("kind")).toString(), QStringLiteral("needsWifi"));
    EXPECT_EQ(pill.value(QStringLiteral("serverName")).toString(), QStringLiteral("Ollama"));
    EXPECT_EQ(pill.value(QStringLiteral("serverAddress")).toString(), QStringLiteral("192.168.1.50"));
    EXPECT_FALSE(pill.value(QStringLiteral("fromChat")).toBool());
    EXPECT_FALSE(pill.value(QStringLiteral("hasRemoteUrl")).toBool());
    // The same error must not show twice: while the pill has it, the banner stays empty.
    EXPECT_EQ(screen->banner().value(QStringLiteral("kind")).toString(), QStringLiteral("none"));

    // Nothing to enter again: the page where remote access is set up.
    screen->useRemoteAccess();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.count() == 1; }, 5000));
    EXPECT_EQ(screens.first().first().value<AppScreen::Screen>(), AppScreen::RemoteAccess);

    // A host paired before (at this test's server): it is entered again and the error goes.
    SettingsProviderTestPeer::record(*settings).remoteServerUrl = server.baseUrlString();
    SettingsProviderTestPeer::record(*settings).remoteAuthToken = QStringLiteral("token");
    settings->notifyListeners();
    EXPECT_TRUE(screen->networkPill().value(QStringLiteral("hasRemoteUrl")).toBool());
    screen->useRemoteAccess();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settings->settings().isRemoteActive && !settings->connectionError(); }, 10000));
    // Still the one request from before: entering the stored remote access worked, so the setup
    // page was not opened as a fallback.
    EXPECT_EQ(screens.count(), 1);
    EXPECT_EQ(screen->networkPill().value(QStringLiteral("kind")).toString(), QString());
    // Leaves remote access and waits for it, so that the offline part starts from the plain server
    // address.
    TestUtil::await(settings->remoteHost().deactivateRemoteAccess());

    // Offline: the pill again, and its close drops the check's error (not another one).
    SettingsProviderTestPeer::record(*settings).serverUrl = QStringLiteral("http://192.168.1.50:11434");
    SettingsProviderTestPeer::connectionError(*settings) = NetworkPreflightError::offlineMessage();
    // Changed before the callback runs, so that a query and the announced value agree.
    kinds = {ConnectivityKind::none};
    ASSERT_TRUE(push);
    push(kinds);
    settings->notifyListeners();
    EXPECT_EQ(screen->networkPill().value(QStringLiteral("kind")).toString(), QStringLiteral("offline"));
    screen->dismissNetworkIssue();
    EXPECT_FALSE(settings->connectionError());
    // An error that did not come from the network check has to survive the pill's close, or the
    // user would lose an unrelated message.
    SettingsProviderTestPeer::connectionError(*settings) = QStringLiteral("Boom");
    screen->dismissNetworkIssue();
    EXPECT_EQ(settings->connectionError(), QStringLiteral("Boom"));
    // The fake source refers to this test's local variables, so it must be dropped from the shared
    // service before they go out of scope.
    status.resetForTests();
}

// A group chat's header names its members in their order and their models
// once each, not the words for a group without members.
TEST_F(ChatScreenModelTest, AGroupChatsHeaderNamesItsMembers)
{
    // The members are stored in the reverse of their order values, Bob with 1 before Ann with 0,
    // so the expected names cannot come from the stored sequence. Both use the same model, which
    // makes the duplicate.
    nlohmann::ordered_json participants = nlohmann::ordered_json::array();
    participants.push_back(GroupChatParticipant{
        .id = QStringLiteral("b"), .modelId = QStringLiteral("qwen3"), .displayName = QStringLiteral("Bob"), .order = 1}
                               .toJson());
    participants.push_back(GroupChatParticipant{
        .id = QStringLiteral("a"), .modelId = QStringLiteral("qwen3"), .displayName = QStringLiteral("Ann"), .order = 0}
                               .toJson());
    // Built by hand because storeConversation takes no settings, and the group flag and the
    // members live there.
    ChatConversation group{
        .id = QStringLiteral("g"),
        .title = QStringLiteral("Neighbours"),
        .settings = JsonObject(nlohmann::ordered_json{{"isGroupChat", true}, {"participants", participants}})};
    TestUtil::await(db.insertConversation(group));
    // The row went straight into the database, so the engine has to read its list again before the
    // screen can open the chat.
    TestUtil::await(chat.loadConversations(true));
    auto screen = makeScreen(QStringLiteral("g"));
    screen->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen, ChatScreenModel::BodyState::Chat); }, 5000));
    // Sorted by order, 0 before 1, and joined with a comma; the shared model below collapses to
    // one name.
    EXPECT_EQ(screen->personaName(), QStringLiteral("Ann, Bob"));
    EXPECT_EQ(screen->modelName(), QStringLiteral("qwen3"));
}

} // namespace
