/*
 * Drives the QML chat screen in a real QQuickView window and checks the outcome in the engine, the
 * database, the screen's objects or a saved picture. A test typically stores a conversation,
 * adjusts theme and settings, then calls show, which builds the screen on the fixture's chat and
 * settings objects. After that it acts through key presses, mouse clicks or calls on the screen's
 * model, and polls with qWaitFor, because loading, layout and popups finish in later turns of the
 * event loop. Theme and toast are reached through shared instances, so tests that change them put
 * them back at their end.
 */
#include "ChatScreenFixture.h"
#include "screens/chat/ChatScreenModel.h"
#include "widgets/composer/ComposerModel.h"
#include "widgets/composer/MessageInputController.h"

#include "l10n/AppLocalizations.h"
#include "providers/ThemeProvider.h"
#include "screens/AppScreen.h"
#include "support/LlamaServerPeer.h"
#include "support/LoadedQmlFiles.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestPaths.h"
#include "widgets/CaretBlink.h"
#include "widgets/GlassToast.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJSEngine>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

namespace
{

// The chat screen in a real window over the test's engine and settings owner.
class ChatScreenViewTest : public ChatScreenFixture
{
protected:
    // Builds the screen inside the caller's view and shows the window. The result is null when the
    // QML does not compile, when the object cannot be made, or when the root is no QQuickItem, so
    // callers assert on it before use. An empty conversationId is passed on as it is; several
    // tests use that to open the screen without naming a chat.
    QQuickItem *show(QQuickView &view, const QString &conversationId, QSize size = {900, 760})
    {
        // The import path has to be in place before setData below, which resolves "import
        // Parvel.App" while it compiles.
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        // The root item follows the window's size, so the resize further down is what gives the
        // chat its width and height.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // The colour behind the scene is read from the theme once, here. A test that wants a
        // certain theme therefore sets it before calling show.
        view.setColor(ThemeProvider::instance().dark() ? QColor(0x0E1117) : QColor(Qt::white));
        QQmlComponent component(view.engine());
        // The URL only names the inline source, for error messages and relative lookups; no file
        // has to exist there.
        component.setData("import Parvel.App\nChatScreen {}\n", QUrl(QStringLiteral("file:///parvel-test/Chat.qml")));
        // A status of Loading also ends here, not just Error: the code below needs a component
        // that is ready at once.
        if (component.status() != QQmlComponent::Ready) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // Initial properties are set before the object's creation completes, so the screen never
        // runs its completion handlers without its providers. The pointers are wrapped as QObject
        // * explicitly, which gives the variants the type QML object properties accept.
        QObject *root = component.createWithInitialProperties(
            {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)},
             {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(settings.get())},
             {QStringLiteral("conversationId"), conversationId}});
        // EXPECT and a plain return are used because the ASSERT macros only compile in functions
        // that return void.
        EXPECT_NE(root, nullptr) << component.errorString().toStdString();
        if (!root) return nullptr;
        // The view takes the finished object as its content, so it does not load a source of its
        // own. This comes before resize and show, and the first frame already holds the chat.
        view.setContent(component.url(), &component, root);
        view.resize(size);
        view.show();
        return qobject_cast<QQuickItem *>(root);
    }

    // Gives the folder for saved pictures under the test binaries. mkpath also succeeds when the
    // folder is already there, so a caller may ask for it before each save.
    static QString screenshotDir()
    {
        const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        return dir;
    }

    // Types the text as key presses into the window (Qt Test types into widgets only).
    static void typeInto(QWindow &window, const QString &text)
    {
        // The presses go to whichever item has the window's focus, so the caller focuses the field
        // first. toLatin1 yields a zero character for anything outside Latin-1, which limits the
        // helper to plain text such as "Ping".
        for (QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
    }

    // The chat "c1": one question and its answer.
    void storeExchange(const QString &question, const QString &answer)
    {
        // The last argument of message rises from 1 to 2, putting the answer after its question.
        storeConversation(QStringLiteral("c1"),
                          {message(QStringLiteral("u1"), QStringLiteral("user"), question, 1),
                           message(QStringLiteral("a1"), QStringLiteral("assistant"), answer, 2)});
    }

    // Searches the whole QObject tree below root by objectName and takes no account of visibility.
    // Null means that the object has not been made, which some tests use to prove that a part is
    // built late.
    static QObject *findNamed(QQuickItem *root, const char *name)
    {
        return root->findChild<QObject *>(QString::fromLatin1(name));
    }

    // A chat with a regenerated reply (two versions) and a latest reply, saved as a picture.
    void shootControls(const char *mode, bool fullWidth, const char *file)
    {
        // The ASSERT macros in this helper end the helper only, not the test that called it. Both
        // callers do nothing afterwards, so an early return needs no further handling there.
        ChatMessage earlier =
            message(QStringLiteral("a1"), QStringLiteral("assistant"),
                    QStringLiteral("Rye flour wakes a starter fastest; switch to wheat once it is lively."), 2);
        earlier.model = QStringLiteral("qwen/qwen3-8b");
        // The list holds just the replaced version; the message around it is the version on
        // display. One entry here plus the message itself make the two versions.
        earlier.alternatives = QList<ChatMessage>{
            message(QStringLiteral("a1v0"), QStringLiteral("assistant"), QStringLiteral("Any flour works."), 2)};
        // The old text gets index 0 and the current one index 1, so the two versions have distinct
        // places in their order.
        earlier.alternatives->first().alternativeIndex = 0;
        earlier.alternativeIndex = 1;
        ChatMessage latest = message(QStringLiteral("a2"), QStringLiteral("assistant"),
                                     QStringLiteral("Once a week from the fridge, and the day before you bake."), 4);
        latest.model = QStringLiteral("qwen/qwen3-8b");
        // The numbers agree with each other: 412 prompt tokens and 18 completion tokens make the
        // total of 430, and the stats below repeat the 412 and 18. Whichever of the two sources a
        // layout shows, the picture is consistent.
        latest.usage = TokenUsage{.prompt_tokens = 412, .completion_tokens = 18, .total_tokens = 430};
        latest.stats = MessageStats{.tokens_per_second = 38.4,
                                    .time_to_first_token_seconds = 0.21,
                                    .input_tokens = 412,
                                    .total_output_tokens = 18};
        latest.modelInfo = ModelInfo{.arch = QStringLiteral("qwen3"), .quant = QStringLiteral("Q4_K_M")};
        storeConversation(
            QStringLiteral("controls"),
            {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Which flour for a starter?"), 1),
             earlier, message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("How often to feed it?"), 3),
             latest});
        // The theme is chosen before show, which reads it for the window's background.
        ThemeProvider::instance().setThemeMode(QString::fromLatin1(mode));
        SettingsProviderTestPeer::record(*settings).fullWidthAssistant = fullWidth;
        // Bubbles show the performance block, the full-width layout the token line.
        SettingsProviderTestPeer::record(*settings).showRuntimeInfo = !fullWidth;
        // The peer writes into the settings record directly, so the listeners are told by hand,
        // once, after both fields have changed.
        settings->notifyListeners();
        QQuickView view;
        QQuickItem *root = show(view, QStringLiteral("controls"), {760, 620});
        ASSERT_NE(root, nullptr);
        // The messages arrive after the window is up. Four are expected: two questions and two
        // replies, since the older version lives inside its reply and is no message of its own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentMessages().size() == 4; }, 5000));
        // Having messages in the engine does not mean that rows are drawn. Which control appears
        // first depends on the layout: the bubbles show their edit action at once, the full-width
        // layout has the reply menu, so either one counts.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QuickItems::findShown(root, "action_edit") || QuickItems::findShown(root, "replyMenu"); },
            5000));
        // Gives the layout and any fades time to finish before the picture is taken.
        QTest::qWait(700);
        QObject *screen = root->property("model").value<QObject *>();
        EXPECT_FALSE(screen->property("showJumpToLatest").toBool()) << "the newest message is in view";
        // grabWindow returns a null image when nothing could be rendered, hence the check before
        // saving.
        const QImage picture = view.grabWindow();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(screenshotDir() + QLatin1Char('/') + QString::fromLatin1(file)));
        // The theme provider is one shared instance, so a mode left here would carry over into the
        // tests that run next in this process.
        ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
    }
};

TEST_F(ChatScreenViewTest, ScreenshotOfAChatWithAStreamingReply)
{
    // The stored chat ends with a question from the user. That leaves room for the unfinished
    // reply, which is added in memory only and never reaches the database.
    storeConversation(
        QStringLiteral("shot"),
        {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("What makes a good sourdough starter?"),
                 1),
         message(QStringLiteral("a1"), QStringLiteral("assistant"),
                 QStringLiteral("A healthy starter needs three things: flour with enough wild yeast, water at a steady "
                                "temperature, and regular feeding. Keep it around 24 °C and feed it once a day until "
                                "it doubles within six hours of a feed."),
                 2),
         message(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("And how often should I feed it later?"),
                 3)});
    // Each round opens a new window, and so a new QML engine, under the next theme. The chat
    // engine is the same in both rounds, which is why the end of the loop body has to restore its
    // state.
    for (const QString &mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
        ThemeProvider::instance().setThemeMode(mode);
        QQuickView view;
        QQuickItem *root = show(view, QStringLiteral("shot"));
        ASSERT_NE(root, nullptr);
        // Exactly three messages are the starting point in both rounds. In the second round this
        // holds only because the temporary reply was taken out again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentMessages().size() == 3; }, 5000));

        // A reply being written: the engine's temporary message and its sending state.
        QList<ChatMessage> messages = chat.currentMessages();
        // The order value 4 puts the reply after the question stored with 3.
        messages.append(message(QStringLiteral("temp_1"), QStringLiteral("assistant"),
                                QStringLiteral("Once it is established, a starter kept in the fridge needs feeding "
                                               "about once a week. Take it out the day before you bake"),
                                4));
        // List, sending flag and status text are set together and announced by a single
        // notification after them, so listeners do not see the new row without the state that
        // belongs to it.
        chat.openChat().setMessages(messages);
        chat.openChat().setSendingMessage(true);
        chat.openChat().setStreamingStatus(QStringLiteral("Writing response"));
        chat.notifyListeners();
        // Lets the new row be laid out and drawn before the grab.
        QTest::qWait(700);
        const QImage shot = view.grabWindow();
        ASSERT_FALSE(shot.isNull());
        // Run again on a real X server, the picture gets its own name.
        const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
        // The tag promises a picture made through X11, so a run on another platform plugin, such
        // as offscreen, must not pass under that name.
        if (tag == u"x11") {
            EXPECT_EQ(QGuiApplication::platformName(), u"xcb"_qs);
        }
        // Without a tag the dark picture is chat-dark.png; with the tag "x11" it is
        // chat-dark-x11.png. The two-argument form of arg fills both places in one pass, so a
        // percent sign inside the tag is not taken for a placeholder.
        EXPECT_TRUE(shot.save(screenshotDir() +
                              QStringLiteral("/chat-%1%2.png").arg(mode, tag.isEmpty() ? QString() : u'-' + tag)));
        // Not blank: the picture has both light and dark pixels.
        int light = 0, dark = 0;
        // Every seventh pixel in both directions is enough. At 900 by 760 pixels that is 129
        // columns by 109 rows, or 14061 samples, and each side needs only 51 of them. The
        // threshold is low because text covers a small part of the window in either theme.
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                (qGray(shot.pixel(x, y)) > 128 ? light : dark)++;
        EXPECT_GT(light, 50);
        EXPECT_GT(dark, 50);
        // Takes the made-up sending state back step by step: flag, status, then the temporary
        // message at the end of the local list, followed by one notification. The next round then
        // finds the three stored messages again.
        chat.openChat().setSendingMessage(false);
        chat.openChat().setStreamingStatus(std::nullopt);
        messages.removeLast();
        chat.openChat().setMessages(messages);
        chat.notifyListeners();
    }
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

// The controls of finished messages: a regenerated reply with its versions and
// the latest reply's actions. One screen per test: each opens a fresh engine.
TEST_F(ChatScreenViewTest, ScreenshotOfMessageControlsFullWidth)
{
    shootControls("dark", true, "chat-controls-dark.png");
}

// The light counterpart, where the helper also turns the performance block on, because
// showRuntimeInfo is the opposite of fullWidth.
TEST_F(ChatScreenViewTest, ScreenshotOfMessageControlsInBubbles)
{
    shootControls("light", false, "chat-controls-bubbles-light.png");
}

// No conversation is stored and no id is given. The picture is not compared with anything: a pass
// means that the screen opened, drew and could be saved.
TEST_F(ChatScreenViewTest, ScreenshotOfAnEmptyChatAskingForTheName)
{
    ThemeProvider::instance().setThemeMode(QStringLiteral("dark"));
    QQuickView view;
    QQuickItem *root = show(view, QString());
    ASSERT_NE(root, nullptr);
    // Even with an empty id the engine ends up with a current conversation. Waiting for it keeps
    // the grab from showing a screen that is still starting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 5000));
    QTest::qWait(500);
    const QImage shot = view.grabWindow();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(screenshotDir() + QStringLiteral("/chat-empty-dark.png")));
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

// Covers the way from the keyboard to the send: focus, typed characters, Return, and the text that
// goes out.
TEST_F(ChatScreenViewTest, EnterInTheComposerSendsThroughTheScreen)
{
    storeConversation(QStringLiteral("c1"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("hi"))});
    QQuickView view;
    QQuickItem *root = show(view, QStringLiteral("c1"));
    ASSERT_NE(root, nullptr);
    // Key events need a window that is on screen, so nothing is typed before it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *field = qobject_cast<QQuickItem *>(findNamed(root, "composerField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isVisible(); }, 5000));
    // Without focus in the field, the typed keys would go to some other item or to none.
    field->forceActiveFocus();
    // Taken before typing, because the check below compares the complete list. It passes only when
    // exactly one text, "Ping", has been added to what was there.
    const QStringList before = sentTexts();
    typeInto(view, QStringLiteral("Ping"));
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTexts() == before + QStringList{QStringLiteral("Ping")}; }, 5000));
    // Read without another wait: by the time the text has been sent, the field must already be
    // empty.
    EXPECT_TRUE(field->property("text").toString().isEmpty());
}

// The bubble's edit action opens the edit dialog with the stored text; saving
// it changes the message in the database.
TEST_F(ChatScreenViewTest, EditingAMessageThroughItsBubbleStoresTheNewText)
{
    // In the bubble layout the user message shows its edit action without a tap. The full-width
    // layout would hide it, and the search below would time out.
    SettingsProviderTestPeer::record(*settings).fullWidthAssistant = false;
    storeConversation(QStringLiteral("c1"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Typo hree"), 1)});
    QQuickView view;
    QQuickItem *root = show(view, QStringLiteral("c1"));
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Kept outside the lambda so that the item found by the last poll is still available for the
    // click.
    QQuickItem *edit = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            edit = QuickItems::findShown(root, "action_edit");
            // An item can be found before it has been laid out. With a width of zero its centre
            // would fall on its edge and the click could miss it.
            return edit && edit->width() > 0;
        },
        5000));
    QTest::qWait(100);
    // mouseClick wants window coordinates, while width and height are the item's own. For a 32 by
    // 32 item the local point is (16, 16), and mapToScene adds the item's place in the window.
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      edit->mapToScene(QPointF(edit->width() / 2, edit->height() / 2)).toPoint());
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The search starts at the window's content item and not at root, because a popup's
            // content is placed in the window's overlay, outside the screen's own item tree.
            field = QuickItems::findShown(view.contentItem(), "editField");
            return field != nullptr;
        },
        5000));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Typo hree"));
    // Replaces the complete text at once, so neither the cursor position nor the selection in the
    // dialog matters.
    field->setProperty("text", QStringLiteral("Typo here"));
    QQuickItem *save = QuickItems::findShown(view.contentItem(), "editSave");
    ASSERT_NE(save, nullptr);
    QTest::qWait(300); // the dialog's opening transition
    QTest::mouseClick(&view, Qt::LeftButton, {},
                      save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint());
    // Saving finishes some time after the click, so the database is read again on each poll. The
    // size check keeps first() away from an empty list and also shows that the edit replaced the
    // message instead of adding one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ChatMessage> stored = TestUtil::await(db.getMessagesForConversation(QStringLiteral("c1")));
            return stored.size() == 1 && stored.first().content == QLatin1String("Typo here");
        },
        5000));
    // Looks through what the fake server has received so far. Comparing only the end of the path
    // makes the check independent of the base path in front of it.
    for (const FakeHttpServer::Request &r : server.requests())
        EXPECT_FALSE(r.path.endsWith(QLatin1String("/chat/completions"))) << "Save sends nothing";
}

// A full-width reply offers its actions in one menu; "Delete" asks first and
// then removes the message. A user message there shows its actions once tapped.
TEST_F(ChatScreenViewTest, FullWidthReplyMenuDeletesAfterAskingAndUserActionsShowOnTap)
{
    // The full-width layout is what replaces the reply's separate action buttons with the single
    // menu searched for below.
    SettingsProviderTestPeer::record(*settings).fullWidthAssistant = true;
    storeExchange(QStringLiteral("Question"), QStringLiteral("Answer"));
    QQuickView view;
    QQuickItem *root = show(view, QStringLiteral("c1"));
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QQuickItem *menu = nullptr;
    // The lambda assigns and tests in one expression, so the pointer from the successful poll is
    // the one clicked later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = QuickItems::findShown(root, "replyMenu")) != nullptr; }, 5000));
    EXPECT_EQ(QuickItems::findShown(root, "action_edit"), nullptr) << "the user message's actions wait for a tap";

    QTest::qWait(100);
    QuickItems::click(view, menu);
    QQuickItem *entry = nullptr;
    // Menu entries are recognised by their "value" property and not by their label, which keeps
    // the lookup independent of the wording on screen.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (entry = QuickItems::findShownWith(view.contentItem(), "value", QStringLiteral("delete"))) !=
                   nullptr;
        },
        5000));
    EXPECT_NE(QuickItems::findShownWith(view.contentItem(), "value", QStringLiteral("regenerate")), nullptr)
        << "the latest reply can be regenerated";
    // Reading aloud is the menu's, not a button beside it (nor, without image
    // generation set up, a picture action anywhere).
    EXPECT_NE(QuickItems::findShownWith(view.contentItem(), "value", QStringLiteral("readAloud")), nullptr);
    EXPECT_EQ(QuickItems::findShown(root, "readAloudButton"), nullptr);
    EXPECT_EQ(QuickItems::findShown(root, "imageGenIdle"), nullptr);
    EXPECT_EQ(QuickItems::findShownWith(view.contentItem(), "value", QStringLiteral("image")), nullptr);
    // The entry can be found while the menu is still moving. The pause lets it reach its final
    // place, so that the click lands on it.
    QTest::qWait(200);
    QuickItems::click(view, entry);
    QQuickItem *confirm = nullptr;
    // The confirm button is picked by its "filled" kind. Nothing has been deleted yet: the entry's
    // click only brings up the question.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return (confirm = QuickItems::findShownWith(view.contentItem(), "kind", QStringLiteral("filled"))) !=
                   nullptr;
        },
        5000));
    QTest::qWait(300);
    QuickItems::click(view, confirm);
    // The count falls from two to one, so only the reply has gone. The user message u1 stays and
    // is needed for the next step.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TestUtil::await(db.getMessagesForConversation(QStringLiteral("c1"))).size() == 1; }, 5000));

    // The user message: a tap reveals its actions for good.
    QQuickItem *bubble = QuickItems::findShown(root, "bubbleFrame_u1");
    ASSERT_NE(bubble, nullptr);
    // Removing the reply moves the remaining row; its position has to be final before the bubble
    // is clicked.
    QTest::qWait(300);
    QuickItems::click(view, bubble);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(root, "action_edit") != nullptr; }, 5000));
}

// A long chat of tall replies opens at its newest message and makes only the
// rows near it: the list's start never jumps to the oldest rows while its size
// estimate settles.
TEST_F(ChatScreenViewTest, ALongChatOfTallRepliesMakesOnlyTheRowsInView)
{
    // The chat has 200 messages, m0 to m199. Even numbers are short questions and odd ones are
    // replies of 60 paragraphs, so the newest message, m199, is a tall one.
    QList<ChatMessage> messages;
    QString tall;
    for (int line = 0; line < 60; ++line)
        tall += QStringLiteral("Line %1 of a long answer.\n\n").arg(line);
    for (int i = 0; i < 200; ++i) {
        const bool user = i % 2 == 0;
        messages.append(message(QStringLiteral("m%1").arg(i),
                                user ? QStringLiteral("user") : QStringLiteral("assistant"),
                                user ? QStringLiteral("Question %1").arg(i) : tall, i));
    }
    storeConversation(QStringLiteral("long"), messages);
    // Opened twice: the second time the engine already holds the chat's messages.
    for (int round = 0; round < 2; ++round) {
        // Adds the round to failure messages, which tells a failure on the first opening from one
        // on the second.
        SCOPED_TRACE(round);
        // Declared before the view: its teardown still changes the rows the
        // counting connection reads.
        QQuickItem *rows = nullptr;
        // Filled by reference from the connection below, for as long as the list exists.
        qsizetype most = 0;
        QQuickView view;
        QQuickItem *root = show(view, QStringLiteral("long"));
        ASSERT_NE(root, nullptr);
        auto *list = qobject_cast<QQuickItem *>(findNamed(root, "messageList"));
        ASSERT_NE(list, nullptr);
        // A list view's rows are child items of its contentItem, so counting those children counts
        // the rows that really exist, whereas "count" gives the rows of the model.
        rows = list->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(rows, nullptr);
        // The most rows the list held at any moment while it opened.
        most = rows->childItems().size();
        // The list is the connection's context object, so the connection ends when the list is
        // destroyed.
        QObject::connect(rows, &QQuickItem::childrenChanged, list,
                         [&] { most = std::max(most, rows->childItems().size()); });
        // All 200 messages must be in the model first; a low number of rows would prove nothing
        // for a list that is still filling.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 200; }, 10000));
        QTest::qWait(300);
        // Guards the limit below: with no rows at all, "fewer than 30" would pass without meaning
        // anything.
        EXPECT_GT(most, 0);
        EXPECT_LT(most, 30) << "rows made at once for a chat of 200 tall messages";
        // The newest message is at the bottom edge.
        EXPECT_NEAR(list->property("contentY").toDouble(), list->property("startY").toDouble(), 1.0);
        // Moves away from the chat, so that the second round has to select it again instead of
        // finding it already open.
        TestUtil::await(chat.selectConversation(QStringLiteral("none")));
    }
}

// A chat that grew by tall replies stops drawing once their rows are laid out.
// The list drew no highlight, yet made an invisible default one that glided at
// 400 px a second after its current row, the row that was newest when the chat
// opened: each new message pushed that row up, and the window redrew at the
// display's rate for as long as the glide took (here about a minute).
TEST_F(ChatScreenViewTest, AChatThatGrewStopsDrawingOnceItsNewRowsAreLaidOut)
{
    // Starts with a short exchange on purpose: the row that is newest at opening is then pushed up
    // by the tall replies added later.
    QList<ChatMessage> messages{message(QStringLiteral("q0"), QStringLiteral("user"), QStringLiteral("Hello")),
                                message(QStringLiteral("a0"), QStringLiteral("assistant"), QStringLiteral("Hi."), 1)};
    storeConversation(QStringLiteral("grows"), messages);
    // The composer's caret stops blinking once nothing is typed, as in the app.
    const CaretBlink caret(nullptr, 200);
    QQuickView view;
    QQuickItem *root = show(view, QStringLiteral("grows"));
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *list = qobject_cast<QQuickItem *>(findNamed(root, "messageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == 2; }, 10000));

    QString tall;
    // Forty paragraphs per reply, so that each added reply moves the older rows up a long way.
    for (int line = 0; line < 40; ++line)
        tall += QStringLiteral("Line %1 of a long answer.\n\n").arg(line);
    // Ten more exchanges, numbered after the first two messages: for i = 1 the order values are 2
    // and 3, for i = 10 they are 20 and 21. The chat ends with 22 messages.
    for (int i = 1; i <= 10; ++i) {
        messages.append(message(QStringLiteral("q%1").arg(i), QStringLiteral("user"), QStringLiteral("More?"), 2 * i));
        messages.append(message(QStringLiteral("a%1").arg(i), QStringLiteral("assistant"), tall, 2 * i + 1));
        chat.openChat().setMessages(messages);
        chat.notifyListeners();
        // Waiting in each step makes the chat grow ten times. Without it, the changes could be
        // merged into one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->property("count").toInt() == messages.size(); }, 10000));
    }
    int frames = 0;
    // With a threaded render loop, frameSwapped is emitted on the render thread. Naming the view
    // as context brings the call to the view's thread, so the counter is changed and read on one
    // thread.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { ++frames; });
    // Still for 2 s, well before the glide would have ended.
    QElapsedTimer sinceFrame;
    // The clock measures the time since the last frame seen, not the time since the start.
    sinceFrame.start();
    int seen = frames;
    // Each new frame restarts the clock, so the wait succeeds once 2000 ms have passed without
    // one. If the last frame comes 1.5 s in, it ends after about 3.5 s; a view that keeps drawing
    // uses up the 25 s and leaves settled false.
    const bool settled = QTest::qWaitFor(
        [&] {
            if (frames != seen) {
                seen = frames;
                sinceFrame.restart();
            }
            return sinceFrame.elapsed() >= 2000;
        },
        25000);
    EXPECT_TRUE(settled) << "the chat kept drawing: " << frames << " frames";
    // A span in which nothing may happen.
    const int before = frames;
    // The event loop keeps running during this second, so a late frame would still be counted and
    // break the equality below.
    QTest::qWait(1000);
    EXPECT_EQ(frames, before);
}

// The whole road: the screen's own send action, a streamed reply from a real
// llama-server, the reply in the list and in the database.
TEST_F(ChatScreenViewTest, SendsThroughTheUiAndShowsTheStreamedReply)
{
    // The test depends on a program that may be absent on the machine. In that case it is reported
    // as skipped, with the reason, and not as failed.
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    LlamaServerPeer peer;
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    // The peer as the user's OpenAI-compatible server.
    const AppSettings routed =
        openAiCompatibleAt(peer.baseUrl().toString(), peer.modelAlias(), CloudApiType::openaiCompatible);
    // Only the three fields that choose provider, address and model are copied, so the rest of the
    // fixture's settings stay as they were.
    SettingsProviderTestPeer::record(*settings).activeProviderKind = routed.activeProviderKind;
    SettingsProviderTestPeer::record(*settings).serverUrl = routed.serverUrl;
    SettingsProviderTestPeer::record(*settings).selectedModel = routed.selectedModel;
    // A small limit keeps the reply short, since a real model has to generate every token.
    SettingsProviderTestPeer::record(*settings).maxTokens = 24;
    // One notification after all four fields, so that no listener acts on a provider paired with
    // the old address or model.
    settings->notifyListeners();

    QQuickView view;
    QQuickItem *root = show(view, QString());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Typing starts only when there is a conversation for the message to go into.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversation().has_value(); }, 10000));
    auto *field = qobject_cast<QQuickItem *>(findNamed(root, "composerField"));
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    typeInto(view, QStringLiteral("Say something"));
    QTest::keyClick(&view, Qt::Key_Return);

    // The streaming row shows up in the screen's rows, then the stored reply.
    auto *rows = root->property("model").value<QObject *>()->property("rows").value<QAbstractItemModel *>();
    ASSERT_NE(rows, nullptr);
    // The reply is expected at row 0 with the question behind it, so this model lists the newest
    // message first. The role UserRole + 1 delivers the message id, and the prefix "temp_" tells
    // the streaming row from a stored one. The long limit covers the time until the server's first
    // output.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return rows->rowCount() == 2 &&
                   rows->data(rows->index(0, 0), Qt::UserRole + 1).toString().startsWith(QLatin1String("temp_"));
        },
        60000));
    // Both conditions are needed: the sending flag alone does not show that a reply has arrived,
    // and two messages alone may still include the unfinished one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !chat.isSendingMessage() && chat.currentMessages().size() == 2; }, 120000));
    // Unlike the screen's rows, the engine's list has the newest message last.
    const ChatMessage reply = chat.currentMessages().last();
    // The wording of a real model's reply cannot be predicted, so only the role and the presence
    // of some text are checked.
    EXPECT_EQ(reply.role, QStringLiteral("assistant"));
    EXPECT_FALSE(reply.content.isEmpty());
    // Read back from the database, the reply must match the one in memory, so what was shown is
    // also what is kept.
    const QList<ChatMessage> stored = TestUtil::await(db.getMessagesForConversation(chat.currentConversationId()));
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.last().content, reply.content);
}

TEST_F(ChatScreenViewTest, HeaderMenuOpensTheChatSettingsAndCustomisationDialogs)
{
    // The conversation carries settings of its own, so both dialogs open on a chat that differs
    // from the defaults.
    ChatConversation conversation{.id = QStringLiteral("s1"),
                                  .title = QStringLiteral("Tuned"),
                                  .settings = JsonObject(nlohmann::ordered_json::parse(
                                      R"({"temperature":1.3,"userBubbleColor":4294198070,"chatBackground":""})"))};
    // The record goes straight into the database, past the engine. The reload after it lets the
    // engine know the chat before the screen asks for it by id.
    TestUtil::await(db.insertConversation(conversation));
    TestUtil::await(chat.loadConversations(true));
    QQuickView view;
    QQuickItem *root = show(view, QStringLiteral("s1"), {900, 900});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentConversationId() == u"s1"; }, 5000));
    auto *screenModel = root->property("model").value<QObject *>();
    ASSERT_NE(screenModel, nullptr);
    // The menu id also gives the dialog's object name: "settings" leads to "settingsDialog" and
    // "customize" to "customizeDialog".
    for (const char *menu : {"settings", "customize"}) {
        QMetaObject::invokeMethod(screenModel, "selectMenuItem", Q_ARG(QString, QString::fromLatin1(menu)));
        // Looked up straight after the call, without waiting: the menu action must have made the
        // dialog by the time it returns.
        QObject *dialog = root->findChild<QObject *>(QString::fromLatin1(menu) + QStringLiteral("Dialog"));
        ASSERT_NE(dialog, nullptr) << menu;
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000)) << menu;
        // Time for the dialog's contents to be drawn completely before the grab.
        QTest::qWait(600);
        const QImage shot = view.grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(screenshotDir() + QStringLiteral("/chat-dialog-%1.png").arg(QString::fromLatin1(menu))));
        QMetaObject::invokeMethod(dialog, "close");
        // The first dialog must be gone before the second round, or it could cover part of the
        // next picture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
    }
}

// A photo the chat screen staged (one whose composer went while the camera
// was open) reaches the composer it shows, once, and the screen lets it go.
TEST_F(ChatScreenViewTest, AStagedCameraPhotoReachesTheComposer)
{
    QQuickView view;
    QQuickItem *root = show(view, QString());
    ASSERT_NE(root, nullptr);
    // Cast to the real class, not just QObject, because the test calls its C++ methods directly.
    auto *screenModel = qobject_cast<ChatScreenModel *>(root->property("model").value<QObject *>());
    ASSERT_NE(screenModel, nullptr);
    ComposerModel *composer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The composer item and its model are fetched anew on every poll, as the item may not
            // exist yet. A missing item gives null and the poll goes on.
            auto *item = root->property("composer").value<QQuickItem *>();
            composer = item ? qobject_cast<ComposerModel *>(item->property("state").value<QObject *>()) : nullptr;
            return composer != nullptr;
        },
        10000));
    // The model reached through the visible item and the one the screen model returns must be the
    // same object. Otherwise the photo could go to a composer that nobody sees.
    EXPECT_EQ(composer, screenModel->composer()) << "the composer shown is not the screen's own";
    EXPECT_EQ(screenModel->inputController()->attached(), composer) << "the composer is not attached to the screen";
    const QString photo = dir.path() + QStringLiteral("/camera.jpg");
    // A small but real image file is written, so the path handed over leads to a picture that can
    // be read.
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(photo));
    screenModel->stageCameraImage(photo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->images().contains(photo); }, 5000));
    // An emptied staging place means that the photo cannot be handed over a second time; the count
    // after it checks that this has not happened already.
    EXPECT_TRUE(screenModel->stagedCameraImage().isEmpty());
    EXPECT_EQ(composer->images().count(photo), 1);
}

// Opening and closing are both checked, with the dialog found directly after the menu call and
// then watched until its state has changed.
TEST_F(ChatScreenViewTest, ThePersonaGeneratorOpensFromTheChat)
{
    QQuickView view;
    QQuickItem *root = show(view, QString());
    ASSERT_NE(root, nullptr);
    auto *screenModel = root->property("model").value<QObject *>();
    ASSERT_NE(screenModel, nullptr);
    QMetaObject::invokeMethod(screenModel, "selectMenuItem", Q_ARG(QString, QStringLiteral("persona_generator")));
    QObject *dialog = root->findChild<QObject *>(QStringLiteral("personaGeneratorDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
}

TEST_F(ChatScreenViewTest, APersonaChatOpensItsProfileFromTheHeaderAndTheReplyAvatar)
{
    // The colour is cast to a 64-bit integer because a value with the top byte set does not fit a
    // signed 32-bit one.
    SystemPrompt persona{.id = QStringLiteral("sp_vox"),
                         .name = QStringLiteral("Vox"),
                         .content = QStringLiteral("You are Vox."),
                         .color = qint64(0xFF3F51B5)};
    // The persona must be in the saved list as well as selected, since the selection is only an id
    // that refers to it.
    SettingsProviderTestPeer::record(*settings).savedSystemPrompts = QList<SystemPrompt>{persona};
    SettingsProviderTestPeer::record(*settings).selectedSystemPromptId = persona.id;
    // Bubbles with avatars shown are what make the reply's avatar available for the click further
    // down.
    SettingsProviderTestPeer::record(*settings).fullWidthAssistant = false;
    SettingsProviderTestPeer::record(*settings).hideAvatars = false;
    SettingsProviderTestPeer::record(*settings).avatarAboveMessage = false;
    settings->notifyListeners();
    storeConversation(QStringLiteral("vox"),
                      {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hello"), 1),
                       message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Hi, I am Vox."), 2)});
    QQuickView view;
    QQuickItem *root = show(view, QStringLiteral("vox"), {900, 760});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentMessages().size() == 2; }, 5000));
    auto *screenModel = root->property("model").value<QObject *>();
    // The persona may become known later than the messages do, so it gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel->property("hasEditablePersona").toBool(); }, 5000));
    EXPECT_EQ(screenModel->property("editablePersonaId").toString(), persona.id);
    QString byAvatar;
    // The method is invoked by name and its result written into byAvatar. If the call failed, the
    // string would stay empty and the comparison below would report it.
    QMetaObject::invokeMethod(screenModel, "profilePersonaIdForMessage", Q_RETURN_ARG(QString, byAvatar),
                              Q_ARG(QString, QStringLiteral("a1")));
    EXPECT_EQ(byAvatar, persona.id);

    // The header's view button (in its persona & model panel, made when the
    // panel first opens) opens the profile of the chat's persona.
    const QList<QObject *> headers = QuickItems::madeFrom(root, QStringLiteral("ChatGlassHeader"));
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(findNamed(root, "headerViewPersona"), nullptr) << "the closed panel was built";
    // Setting the property builds the panel at once, which is why its button can be looked up on
    // the next line without a wait.
    headers.first()->setProperty("infoOpen", true);
    auto *view1 = findNamed(root, "headerViewPersona");
    ASSERT_NE(view1, nullptr);
    // Invoking the signal by name acts like a press without needing the button's position, so a
    // panel that is still opening does no harm.
    QMetaObject::invokeMethod(view1, "clicked");
    QObject *profile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up in each poll because the popup is made on first use. The pointer is kept
            // and serves the avatar step too.
            profile = findNamed(root, "personaProfilePopup");
            return profile && profile->property("opened").toBool();
        },
        5000));
    EXPECT_EQ(profile->property("personaId").toString(), persona.id);
    QMetaObject::invokeMethod(profile, "close");
    // The popup must be fully closed here. If it were still open, the later wait for "opened"
    // could pass without the avatar having done anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !profile->property("visible").toBool(); }, 5000));

    // The reply's avatar opens it as well.
    QQuickItem *avatar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            avatar = QuickItems::findShown(root, "assistantAvatar");
            return avatar != nullptr;
        },
        5000));
    // The avatar is clicked with a real mouse event at its centre, so this step also covers the
    // way the item receives the click.
    const QPointF centre = avatar->mapToScene(QPointF(avatar->width() / 2, avatar->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    // Watches the same popup object as before, so the avatar has to reuse it instead of making
    // another.
    ASSERT_TRUE(QTest::qWaitFor([&] { return profile->property("opened").toBool(); }, 5000));
    QMetaObject::invokeMethod(profile, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !profile->property("visible").toBool(); }, 5000));

    // The edit button opens the persona editor on it.
    QMetaObject::invokeMethod(findNamed(root, "headerEditPersona"), "clicked");
    // Stays null until an editor with that name reports itself open, which is what the poll waits
    // for.
    QObject *editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The profile page holds an editor of its own; the chat's is the open one.
            for (QObject *o : root->findChildren<QObject *>(QStringLiteral("personaEditor")))
                if (o->property("opened").toBool()) editor = o;
            return editor != nullptr;
        },
        5000));
    auto *editorModel = editor->findChild<QObject *>(QStringLiteral("personaEditorModel"));
    ASSERT_NE(editorModel, nullptr);
    // An open editor alone is not enough: it has to hold the persona of this chat.
    EXPECT_EQ(editorModel->property("promptId").toString(), persona.id);
    QMetaObject::invokeMethod(editor, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->property("visible").toBool(); }, 5000));
}

// The chat hands screens of other areas to the opener the layout gave it, as
// AppScreen values; only a screen nobody opened tells the user so.
TEST_F(ChatScreenViewTest, ScreensOfOtherAreasGoToTheOpenerAndOnlyTheMissingOnesSaySo)
{
    QQuickView view;
    QQuickItem *root = show(view, QString());
    ASSERT_NE(root, nullptr);
    auto *screenModel = root->property("model").value<QObject *>();
    ASSERT_NE(screenModel, nullptr);
    // The opener notes what it was asked and opens everything but the model parameters.
    QJSValue asked = view.engine()->newArray();
    // The JavaScript array is made global so that the opener function can reach it by name. The
    // QJSValue kept in C++ refers to the same array and therefore sees every push.
    view.engine()->globalObject().setProperty(QStringLiteral("asked"), asked);
    // The function notes the requested screen first and then answers whether it opened it. The
    // placeholder receives the number of ModelParameters, so the answer is false for that screen
    // and true for the others.
    root->setProperty("screenOpener", QVariant::fromValue(view.engine()->evaluate(
                                          QStringLiteral("(function(which, argument) { asked.push(which); return "
                                                         "which !== %1 })")
                                              .arg(int(AppScreen::ModelParameters)))));
    const QString notYet = AppLocalizations::instance().text(QStringLiteral("screenNotAvailableYet"));
    // An empty text would make the comparisons with the toast's message below meaningless.
    ASSERT_FALSE(notYet.isEmpty());

    // The app's root lays out the toast; here the test stands in for it.
    const bool hadOverlay = GlassToast::instance().hasOverlay();
    // The previous value was saved just before and is restored at the end, since the toast object
    // is shared with other tests.
    GlassToast::instance().setHasOverlay(true);
    // Clears a message left from earlier, so that what is read later comes from this test.
    GlassToast::instance().dismiss();
    // One row of the table: the method to invoke, the id passed to it and the screen the opener
    // should be asked for.
    struct Case {
        const char *call;
        const char *id;
        AppScreen::Screen screen;
    };
    // Two rows go through the menu and three through the banner, so both ways to the opener are
    // covered.
    for (const Case &c : {Case{"selectMenuItem", "app_settings", AppScreen::Settings},
                          Case{"selectMenuItem", "quick_support", AppScreen::FeatureRequests},
                          Case{"runBannerAction", "goToModels", AppScreen::ModelManagement},
                          Case{"runBannerAction", "openImageSettings", AppScreen::ImageGenerationSettings},
                          Case{"runBannerAction", "openProviders", AppScreen::Providers}}) {
        // The old length is also the index of the new entry. In the third round it is 2: the
        // length must become 3, and entry 2 must be ModelManagement.
        const int before = asked.property(QStringLiteral("length")).toInt();
        QMetaObject::invokeMethod(screenModel, c.call, Q_ARG(QString, QString::fromLatin1(c.id)));
        ASSERT_EQ(asked.property(QStringLiteral("length")).toInt(), before + 1) << c.id;
        EXPECT_EQ(asked.property(quint32(before)).toInt(), int(c.screen)) << c.id;
    }
    // The opener accepted all five requests, so the "not available" text must not have appeared.
    EXPECT_NE(GlassToast::instance().message(), notYet);

    // A menu id of no entry asks for nothing.
    const int before = asked.property(QStringLiteral("length")).toInt();
    QMetaObject::invokeMethod(screenModel, "selectMenuItem", Q_ARG(QString, QStringLiteral("support")));
    // Checked against the length from just before the call, so an unknown id must not reach the
    // opener at all.
    EXPECT_EQ(asked.property(QStringLiteral("length")).toInt(), before);

    // This action leads to the model parameters, the one screen the opener refuses. The refusal is
    // what brings up the toast.
    QMetaObject::invokeMethod(screenModel, "runBannerAction", Q_ARG(QString, QStringLiteral("adjustMaxTokens")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return GlassToast::instance().message() == notYet; }, 5000));
    GlassToast::instance().dismiss();
    // Puts the overlay flag back to the value it had before the test.
    GlassToast::instance().setHasOverlay(hadOverlay);
}

// A user message with two documents: their chips under the text, and a tap on
// the table's chip opens its preview sheet with the extracted text.
TEST_F(ChatScreenViewTest, AttachmentChipsShowAndATapOpensThePreviewSheet)
{
    ChatMessage user = message(QStringLiteral("u1"), QStringLiteral("user"),
                               QStringLiteral("Compare the report with the figures, please."), 1);
    // The test writes no files at these paths. Names, sizes and extracted text come from the
    // message itself, and the long PDF name also shows how a chip copes with a name that needs
    // much room.
    user.fileAttachments = QList<FileAttachment>{
        FileAttachment{.id = QStringLiteral("f1"),
                       .fileName = QStringLiteral("Quarterly report for the board, final version.pdf"),
                       .filePath = QStringLiteral("/nowhere/report.pdf"),
                       .type = FileAttachmentType::pdf,
                       .fileSize = 1'250'000,
                       .extractedText = QStringLiteral("Revenue rose in every region.")},
        FileAttachment{.id = QStringLiteral("f2"),
                       .fileName = QStringLiteral("figures.csv"),
                       .filePath = QStringLiteral("/nowhere/figures.csv"),
                       .type = FileAttachmentType::csv,
                       .fileSize = 4200,
                       .extractedText = QStringLiteral("region,q1,q2\nnorth,120,135\nsouth,98,110")}};
    storeConversation(QStringLiteral("files"),
                      {user, message(QStringLiteral("a1"), QStringLiteral("assistant"),
                                     QStringLiteral("The report matches the table: both regions grew."), 2)});
    // Two rounds cover both layouts and both themes: bubbles in light, full width in dark. The
    // mode also goes into the file names, so the rounds do not overwrite each other's pictures.
    for (const bool fullWidth : {false, true}) {
        const QString mode = fullWidth ? QStringLiteral("dark") : QStringLiteral("light");
        ThemeProvider::instance().setThemeMode(mode);
        SettingsProviderTestPeer::record(*settings).fullWidthAssistant = fullWidth;
        settings->notifyListeners();
        QQuickView view;
        QQuickItem *root = show(view, QStringLiteral("files"), {760, 620});
        ASSERT_NE(root, nullptr);
        QQuickItem *chip = nullptr;
        // The chip of the table is the one to be clicked, so its pointer is kept; the report's
        // chip only has to be there.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (chip = QuickItems::findShown(root, "fileAttachmentChip_f2")) != nullptr; }, 5000));
        EXPECT_NE(QuickItems::findShown(root, "fileAttachmentChip_f1"), nullptr);
        QTest::qWait(500);
        QImage shot = view.grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(screenshotDir() + QStringLiteral("/chat-attachments-%1.png").arg(mode)));

        QuickItems::click(view, chip);
        QQuickItem *open = nullptr;
        // The button "openExternal" stands for the open sheet: once it is shown, the preview is
        // up. It is searched from the window's content item because the sheet lies outside the
        // screen's tree.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (open = QuickItems::findShown(view.contentItem(), "openExternal")) != nullptr; }, 5000));
        QTest::qWait(400);
        shot = view.grabWindow();
        EXPECT_TRUE(shot.save(screenshotDir() + QStringLiteral("/chat-attachment-preview-%1.png").arg(mode)));
        // Escape has to close the sheet, and the wait after it proves this by the button's
        // disappearance.
        QTest::keyClick(&view, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QuickItems::findShown(view.contentItem(), "openExternal") == nullptr; }, 5000));
    }
    ThemeProvider::instance().setThemeMode(QStringLiteral("system"));
}

TEST_F(ChatScreenViewTest, ItsDialogsAndWhatTheyUseLoadWhenFirstAskedFor)
{
    QQuickView view;
    LoadedQmlFiles loaded;
    // Installed before show, because an interceptor only sees the files that are requested after
    // it has been added.
    view.engine()->addUrlInterceptor(&loaded);
    QQuickItem *root = show(view, QString());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *screenModel = root->property("model").value<QObject *>();
    ASSERT_NE(screenModel, nullptr);
    // Proves that the recording works. With an empty list of names, the checks that a file was not
    // loaded would all pass for the wrong reason.
    ASSERT_TRUE(loaded.names.contains(QStringLiteral("MessageInput.qml"))) << loaded.names.join(u' ').toStdString();
    // The chat's own dialogs, its messages' sheets, the composer's menus and
    // the pieces those use.
    const QStringList onFirstUse{QStringLiteral("ChatSettingsDialog.qml"),
                                 QStringLiteral("ChatCustomizationDialog.qml"),
                                 QStringLiteral("ModelParametersForm.qml"),
                                 QStringLiteral("PersonaGeneratorDialog.qml"),
                                 QStringLiteral("PersonaProfilePopup.qml"),
                                 QStringLiteral("SystemPromptEditor.qml"),
                                 QStringLiteral("ExportSheet.qml"),
                                 QStringLiteral("GeneratedImagesLibraryScreen.qml"),
                                 QStringLiteral("TranscribeConfigDialog.qml"),
                                 QStringLiteral("SelectModelSheet.qml"),
                                 QStringLiteral("SemanticSearchDialog.qml"),
                                 QStringLiteral("AudioSetupDialog.qml"),
                                 QStringLiteral("MessageEditDialog.qml"),
                                 QStringLiteral("ToolTraceDialog.qml"),
                                 QStringLiteral("ImageViewerPage.qml"),
                                 QStringLiteral("FilePreviewSheet.qml"),
                                 QStringLiteral("McpToolsSheet.qml"),
                                 QStringLiteral("AttachmentMenu.qml"),
                                 QStringLiteral("GroupParticipantEditorSheet.qml"),
                                 QStringLiteral("GlobalDownloadDetails.qml")};
    // Checked in a loop with EXPECT, so one run names each file that was loaded too early and does
    // not stop at the first.
    for (const QString &name : onFirstUse)
        EXPECT_FALSE(loaded.names.contains(name)) << name.toStdString() << " loaded with the chat";

    QMetaObject::invokeMethod(screenModel, "selectMenuItem", Q_ARG(QString, QStringLiteral("settings")));
    // No wait comes in between: the menu action loads the file before it returns.
    EXPECT_TRUE(loaded.names.contains(QStringLiteral("ChatSettingsDialog.qml")));
    QObject *dialog = root->findChild<QObject *>(QStringLiteral("settingsDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
    // Asked for again, the same dialog opens.
    QMetaObject::invokeMethod(screenModel, "selectMenuItem", Q_ARG(QString, QStringLiteral("settings")));
    // Still one object of that name after the second request, so the dialog made first is kept and
    // opened again.
    EXPECT_EQ(root->findChildren<QObject *>(QStringLiteral("settingsDialog")).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    QMetaObject::invokeMethod(dialog, "close");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 5000));
}

TEST_F(ChatScreenViewTest, EveryPieceMadeOnFirstUseIsMadeWithoutWarnings)
{
    // A stored exchange gives the screen real message rows, so the loaders inside them are found
    // as well.
    storeExchange(QStringLiteral("Hello"), QStringLiteral("Hi."));
    QQuickView view;
    QQuickItem *root = show(view, QStringLiteral("c1"));
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.currentMessages().size() == 2; }, 5000));
    QList<QObject *> loaders;
    // Picks the loaders of this deferred kind: a QQuickLoader that has a "file" property and holds
    // no item yet. Loaders that are already filled are left out, since their contents were not
    // made on demand here.
    for (QObject *object : root->findChildren<QObject *>())
        if (object->inherits("QQuickLoader") && object->property("file").isValid() &&
            !object->property("item").value<QObject *>())
            loaders.append(object);
    // A lower limit keeps the test from passing on an empty or nearly empty list, for instance
    // after the "file" property was renamed.
    ASSERT_GE(loaders.size(), 20);
    // Starts after the screen has opened, so only warnings from making the pieces are counted.
    QmlWarningCapture capture;
    for (QObject *loader : std::as_const(loaders)) {
        const QString file = loader->property("file").toString();
        QVariant made;
        // The result is taken as a QVariant because a function written in QML returns its value as
        // one. invokeMethod gives false when there is no matching "made", and that ends the test
        // with the file's name.
        ASSERT_TRUE(QMetaObject::invokeMethod(loader, "made", Q_RETURN_ARG(QVariant, made))) << file.toStdString();
        EXPECT_NE(made.value<QObject *>(), nullptr) << file.toStdString();
    }
    // Bindings and deferred calls may still warn after creation, so the event loop runs a little
    // before the lines are read.
    QTest::qWait(100);
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
}

// Without a model the chat shows "No Model Selected" and its conversation
// column is not built; a menu action that needs the composer ("attach") builds
// the column and acts, without a warning.
TEST_F(ChatScreenViewTest, ANeedOfTheComposerBuildsTheColumnBehindNoModel)
{
    // Changes a copy of the settings and hands it to updateSettings, so the missing model goes
    // through the provider's own update and not through the test peer.
    AppSettings s = settings->settings();
    s.selectedModel.reset();
    TestUtil::await(settings->updateSettings(s));
    // Created before the view, so that warnings from opening the screen without a model count too.
    QmlWarningCapture capture;
    QQuickView view;
    QQuickItem *root = show(view, QString());
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *screenModel = qobject_cast<ChatScreenModel *>(root->property("model").value<QObject *>());
    ASSERT_NE(screenModel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel->bodyState() == ChatScreenModel::BodyState::NoModel; }, 5000));
    // Null means not built at all, which is stronger than hidden, because the search ignores
    // visibility.
    EXPECT_EQ(root->findChild<QObject *>(QStringLiteral("chatComposer")), nullptr);

    // Called directly on the model. The column must exist when the call returns, since the next
    // line looks for it without waiting.
    screenModel->selectMenuItem(QStringLiteral("attach"));
    QObject *composer = root->findChild<QObject *>(QStringLiteral("chatComposer"));
    ASSERT_NE(composer, nullptr);
    QObject *menu = nullptr;
    // The menu has to be found through its loader, recognised by the end of its file name. The
    // item stays null when the loader was never asked to make it, and the assertion below reports
    // that.
    for (QObject *object : composer->findChildren<QObject *>())
        if (object->inherits("QQuickLoader") && object->property("file").toString().endsWith("AttachmentMenu.qml"))
            menu = object->property("item").value<QObject *>();
    ASSERT_NE(menu, nullptr) << "the attachment menu was not asked for";
    // Either property is enough: "opened" becomes true only when the opening transition is over,
    // while "visible" is already true during it.
    EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    QTest::qWait(100);
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
}

} // namespace
