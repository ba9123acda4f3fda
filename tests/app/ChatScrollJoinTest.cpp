// A long chat scrolled as a person scrolls it: the mouse wheel and a drag
// through the window move the list away from the newest message and keep it
// there while a reply streams; coming back to the bottom (by wheel or by the
// "Scroll to bottom" button) follows the reply again.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

#include <QMetaEnum>

using namespace ComposedAppSupport;

namespace
{

class ChatScroll : public ComposedApp
{
protected:
    // A chat far taller than the window: 24 exchanges of a few paragraphs each.
    void openLongChat()
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 24; ++i) {
            QString reply;
            for (int p = 0; p < 4; ++p)
                reply += QStringLiteral("Answer %1, paragraph %2: enough words to wrap across a line or two of the "
                                        "chat so that the list grows tall.\n\n")
                             .arg(i)
                             .arg(p);
            messages.append(message(QStringLiteral("u%1").arg(i), QStringLiteral("user"),
                                    QStringLiteral("Question %1").arg(i), i % 60));
            messages.append(message(QStringLiteral("a%1").arg(i), QStringLiteral("assistant"), reply, i % 60));
        }
        store(QStringLiteral("long"), QStringLiteral("Long"), messages);
        openStored(QStringLiteral("long"));
    }

    QQuickItem *list() const { return shown("messageList"); }

    // The newest message's bubble, or null while it is not made (far away).
    QQuickItem *newestBubble() const
    {
        const QList<ChatMessage> messages = chat()->currentMessages();
        if (messages.isEmpty()) return nullptr;
        const QByteArray name = ("bubbleFrame_" + messages.last().id).toUtf8();
        return QuickItems::findShown(list(), name.constData());
    }

    // Whether the newest message's bottom edge is at the list's bottom, as when following it.
    bool newestAtBottom() const
    {
        QQuickItem *newest = newestBubble();
        if (!newest || newest->height() <= 0) return false;
        const QRectF inList = newest->mapRectToItem(list(), QRectF(0, 0, newest->width(), newest->height()));
        return inList.bottom() <= list()->height() + 1 && inList.bottom() > list()->height() - 80;
    }

    // The top of a stored bubble that is in view, in window coordinates, for a
    // check that what the user reads stays put.
    QQuickItem *bubbleInView() const
    {
        for (const ChatMessage &m : chat()->currentMessages()) {
            const QByteArray name = ("bubbleFrame_" + m.id).toUtf8();
            QQuickItem *bubble = QuickItems::findShown(list(), name.constData());
            if (!bubble || m.id.startsWith(QLatin1String("temp_"))) continue;
            const QRectF r = bubble->mapRectToItem(list(), QRectF(0, 0, bubble->width(), bubble->height()));
            if (r.top() > 40 && r.bottom() < list()->height() - 40) return bubble;
        }
        return nullptr;
    }

    QQuickItem *jumpButton() const { return shown("jumpToLatestButton"); }

    // The message rows the list holds, split into the ones it shows and the
    // ones it keeps hidden for rows still to come.
    struct Rows {
        QStringList shownIds;
        int kept = 0;
    };
    Rows heldRows() const
    {
        Rows rows;
        QQuickItem *content = list() ? list()->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content) return rows;
        for (QQuickItem *row : content->childItems()) {
            if (!row->property("messageId").isValid()) continue;
            if (row->isVisible())
                rows.shownIds.append(row->property("messageId").toString());
            else
                ++rows.kept;
        }
        return rows;
    }
};

TEST_F(ChatScroll, TheWheelAndADragMoveALongChatAwayWhileAReplyStreamsAndTheBottomFollowsAgain)
{
    startApp();
    connectJan(true);
    openLongChat();
    ASSERT_NE(list(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 10000)) << "a chat opens at its newest message";

    // A slow reply: about twelve seconds of text.
    QList<QByteArray> pieces;
    for (int i = 0; i < 120; ++i)
        pieces.append(QByteArray("Streamed line ") + QByteArray::number(i) + " of the new reply.\n\n");
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(pieces, 100));
    typeAndSend(QStringLiteral("and then"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ChatMessage> m = chat()->currentMessages();
            return !m.isEmpty() && m.last().id.startsWith(QLatin1String("temp_")) && m.last().content.size() > 40;
        },
        15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 5000)) << "the reply streams in view";

    // Three notches of the wheel over the list move it towards older messages.
    const QPoint overList = WindowInput::centreOf(list());
    const qreal before = list()->property("contentY").toReal();
    WindowInput::wheel(*view, overList, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list()->property("moving").toBool(); }, 3000));
    const qreal afterWheel = list()->property("contentY").toReal();
    EXPECT_LT(afterWheel, before - 60) << "the wheel did not move the list";
    EXPECT_TRUE(screenModel()->userScrolledAway());

    // The rows now below the list's edge are not drawn over the composer: a
    // strip of its field right of the hint shows the field's fill alone.
    if (QQuickItem *field = shown("composerField")) {
        const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
        const QImage frame = view->grabWindow();
        const qreal scale = frame.width() / qreal(view->width());
        const QColor fill =
            frame.pixelColor(QPointF(box.left() + box.width() * 0.55, box.center().y()).toPoint() * scale);
        int other = 0;
        for (qreal x = box.left() + box.width() * 0.55; x < box.left() + box.width() * 0.85; x += 2)
            for (qreal y = box.center().y() - 6; y <= box.center().y() + 6; y += 2)
                if (frame.pixelColor(QPointF(x * scale, y * scale).toPoint()) != fill) ++other;
        EXPECT_EQ(other, 0) << "the chat's text shows through the composer";
    }

    // While the reply goes on, the list stays where the user put it: the
    // bubble being read keeps its place and the newest text is not pulled in.
    QQuickItem *reading = bubbleInView();
    ASSERT_NE(reading, nullptr);
    const qreal readingTop = reading->mapToScene(QPointF(0, 0)).y();
    const qsizetype lengthThen = chat()->currentMessages().last().content.size();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chat()->currentMessages().last().content.size() > lengthThen + 150; }, 5000));
    QTest::qWait(200);
    EXPECT_FALSE(newestAtBottom()) << "the list snapped back to the newest message";
    EXPECT_NEAR(reading->mapToScene(QPointF(0, 0)).y(), readingTop, 2) << "the text being read moved";
    EXPECT_TRUE(screenModel()->userScrolledAway());

    // A drag downwards shows older messages still.
    const QPoint from = overList - QPoint(0, 150);
    WindowInput::drag(*view, from, from + QPoint(0, 300));
    QTest::qWait(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list()->property("moving").toBool(); }, 3000));
    const qreal afterDrag = list()->property("contentY").toReal();
    EXPECT_LT(afterDrag, afterWheel - 200) << "the drag did not move the list";
    reading = bubbleInView();
    ASSERT_NE(reading, nullptr);
    const qreal readTop = reading->mapToScene(QPointF(0, 0)).y();
    QTest::qWait(400);
    EXPECT_NEAR(reading->mapToScene(QPointF(0, 0)).y(), readTop, 2) << "the list moved after the drag";

    // Away from the newest message, "Scroll to bottom" shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return jumpButton() != nullptr; }, 2000));
    screenshot(QStringLiteral("app-chat-scrolled-away"));

    // Wheeling back down to the end follows the reply again.
    for (int i = 0; i < 40 && !newestAtBottom(); ++i)
        WindowInput::wheel(*view, overList, -3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screenModel()->userScrolledAway(); }, 3000))
        << "back at the bottom, the list is still held away";
    const qsizetype lengthBack = chat()->currentMessages().last().content.size();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chat()->currentMessages().last().content.size() > lengthBack + 150; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 2000)) << "the list no longer follows the reply";
    EXPECT_EQ(jumpButton(), nullptr);

    // Away again, the button brings the newest message back and the list follows it.
    WindowInput::wheel(*view, overList, 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return jumpButton() != nullptr; }, 3000));
    WindowInput::click(*view, jumpButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return newestAtBottom() && !screenModel()->userScrolledAway(); }, 3000));
    EXPECT_TRUE(chat()->isSendingMessage()) << "the reply ended before the last step; lengthen it";
    chat()->stopGeneration();
}

TEST_F(ChatScroll, PageKeysAndTheScrollBarMoveTheListAsTheWheelDoes)
{
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    openLongChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 10000));

    // A click in the list beside the messages gives it the keys; Page Up goes a page back.
    const QPoint beside = list()->mapToScene(QPointF(6, list()->height() / 2)).toPoint();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, beside);
    const qreal before = list()->property("contentY").toReal();
    WindowInput::key(*view, Qt::Key_PageUp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list()->property("contentY").toReal() < before - 200; }, 3000))
        << "Page Up did not move the list";
    EXPECT_TRUE(screenModel()->userScrolledAway());
    QTest::qWait(300);
    EXPECT_FALSE(newestAtBottom());
    WindowInput::key(*view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return newestAtBottom() && !screenModel()->userScrolledAway(); }, 3000))
        << "Ctrl+End did not bring back the newest message";

    // The scroll bar's handle dragged up moves the list and keeps it there.
    QQuickItem *bar = shown("messageScrollBar");
    ASSERT_NE(bar, nullptr);
    QQuickItem *handle = bar->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(handle, nullptr);
    const QPoint grip = WindowInput::centreOf(handle);
    WindowInput::drag(*view, grip, grip - QPoint(0, 120));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->userScrolledAway(); }, 2000));
    QTest::qWait(400);
    EXPECT_FALSE(newestAtBottom()) << "the list snapped back after the scroll bar moved it";
    // Rows used again for messages of the other sender measure their text without a binding loop.
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// The list keeps rows scrolled far away for the messages scrolled to. What the
// user unfolded in one reply belongs to that reply: no reply a kept row shows
// next opens with its reasoning unfolded.
TEST_F(ChatScroll, ReasoningUnfoldedInOneReplyIsNotUnfoldedInTheRepliesScrolledTo)
{
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    // Replies only, each with its reasoning: every row a kept row is used for
    // has a reasoning panel.
    QList<ChatMessage> messages{message(QStringLiteral("u0"), QStringLiteral("user"), QStringLiteral("Go on"), 0)};
    for (int i = 1; i < 60; ++i)
        messages.append(message(QStringLiteral("r%1").arg(i), QStringLiteral("assistant"),
                                QStringLiteral("<think>Reasoning %1 weighs the options.</think>Reply %1: a line of "
                                               "text that wraps in the chat.")
                                    .arg(i),
                                i));
    store(QStringLiteral("thinking"), QStringLiteral("Thinking"), messages);
    openStored(QStringLiteral("thinking"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 10000));

    // A click on the newest reply's "Thought" line unfolds its reasoning.
    const QString unfoldedId = chat()->currentMessages().last().id;
    ASSERT_EQ(unfoldedId, QStringLiteral("r59"));
    QQuickItem *panel = QuickItems::findShown(newestBubble(), "thinkingPanel");
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, panel->mapToScene(QPointF(panel->width() / 2, 10)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->property("expanded").toBool(); }, 3000));

    // The replies whose reasoning is unfolded, among the rows the list holds
    // (in view and made ahead).
    const auto unfoldedRows = [&] {
        QStringList ids;
        const int count = list()->property("count").toInt();
        for (int index = 0; index < count; ++index) {
            QQuickItem *row = nullptr;
            QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
            QQuickItem *rowPanel = row ? QuickItems::findShown(row, "thinkingPanel") : nullptr;
            if (rowPanel && rowPanel->property("expanded").toBool()) ids.append(row->property("messageId").toString());
        }
        return ids;
    };
    ASSERT_EQ(unfoldedRows(), QStringList{unfoldedId});
    // The wheel takes the list to the oldest reply, the rows far behind used
    // again on the way.
    const QPoint overList = WindowInput::centreOf(list());
    const auto top = [&] { return list()->property("originY").toReal() - list()->property("topMargin").toReal(); };
    for (int turn = 0; turn < 60 && list()->property("contentY").toReal() > top() + 1; ++turn) {
        WindowInput::wheel(*view, overList, 4);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list()->property("moving").toBool(); }, 3000));
        const QStringList unfolded = unfoldedRows();
        ASSERT_TRUE(unfolded.isEmpty() || unfolded == QStringList{unfoldedId})
            << "unfolded on the way up: " << unfolded.join(u' ').toStdString();
    }
    EXPECT_LE(list()->property("contentY").toReal(), top() + 1) << "the wheel never reached the oldest reply";
    screenshot(QStringLiteral("app-chat-rows-used-again"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// Rows scrolled out are kept for the rows coming in only while the user reads
// away from the newest messages: back at the newest (the "Scroll to bottom"
// button) the kept rows go, and another chat opened by a click in the chat
// list gets rows of its own, none of the first chat's kept.
TEST_F(ChatScroll, RowsAreKeptOnlyWhileTheUserReadsAwayFromTheNewestAndNeverForAnotherChat)
{
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    store(QStringLiteral("short"), QStringLiteral("Short"),
          {message(QStringLiteral("s0"), QStringLiteral("user"), QStringLiteral("Hi"), 0),
           message(QStringLiteral("s1"), QStringLiteral("assistant"), QStringLiteral("Hello, how can I help?"), 1)});
    openLongChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 10000));
    const QPoint overList = WindowInput::centreOf(list());
    const auto wheelUp = [&] {
        for (int turn = 0; turn < 12; ++turn) {
            WindowInput::wheel(*view, overList, 4);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !list()->property("moving").toBool(); }, 3000));
        }
    };
    EXPECT_EQ(heldRows().kept, 0) << "rows are kept at the newest messages";
    wheelUp();
    EXPECT_GT(heldRows().kept, 0) << "no row scrolled out was kept while reading older messages";

    // Back at the newest messages the kept rows go.
    QQuickItem *jump = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (jump = jumpButton()) != nullptr; }, 3000));
    WindowInput::click(*view, jump);
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return heldRows().kept == 0; }, 3000))
        << heldRows().kept << " rows still kept at the newest messages";

    // Away again, then a click on the short chat's row in the chat list.
    wheelUp();
    ASSERT_GT(heldRows().kept, 0);
    QQuickItem *chats = shown("homeConversationList");
    ASSERT_NE(chats, nullptr);
    QQuickItem *shortRow = QuickItems::findShownWith(chats, "conversationId", QStringLiteral("short"));
    ASSERT_NE(shortRow, nullptr);
    WindowInput::click(*view, shortRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->currentConversationId() == QLatin1String("short"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QStringList ids = heldRows().shownIds;
            ids.sort();
            return ids == QStringList{QStringLiteral("s0"), QStringLiteral("s1")};
        },
        5000))
        << heldRows().shownIds.join(u' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return heldRows().kept == 0; }, 3000))
        << heldRows().kept << " rows of the long chat are still kept";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// A search hit chosen in a long chat read at its newest message: the list
// goes to the hit and stays there, highlighted, until the user moves on (the
// results sheet calls scrollToMessage with the hit's index and id).
TEST_F(ChatScroll, AChosenSearchHitStaysInViewInsteadOfTheListGoingBackToTheNewest)
{
    startApp();
    connectJan(true);
    openLongChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 10000));
    screenModel()->scrollToMessage(3, QStringLiteral("a1"));
    const auto hitInView = [&] {
        QQuickItem *hit = QuickItems::findShown(list(), "bubbleFrame_a1");
        if (!hit) return false;
        const QRectF r = hit->mapRectToItem(list(), QRectF(0, 0, hit->width(), hit->height()));
        return r.bottom() > 0 && r.top() < list()->height();
    };
    ASSERT_TRUE(QTest::qWaitFor(hitInView, 3000)) << "the list never showed the hit";
    // Frames later (rows made around the hit change the list's size), still there.
    QTest::qWait(1500); // nothing-happens wait
    EXPECT_TRUE(hitInView()) << "the list went back to the newest message";
    EXPECT_FALSE(newestAtBottom());
    EXPECT_EQ(screenModel()->highlightedMessageId(), QStringLiteral("a1"));
    ASSERT_NE(jumpButton(), nullptr);
}

// A first start in German: the user connects LM Studio's address where a
// server without LM Studio's own chat API listens (it answers that request
// with 404), picks the model and sends a first message in the new chat. The
// message is marked not delivered, and the list stays at the newest message,
// the failed message and its retry line in view, as after a send that went
// through: no "Scroll to bottom" to press to see what happened.
class FailedFirstSend : public ChatScroll
{
protected:
    void SetUp() override
    {
        ChatScroll::SetUp();
        if (HasFatalFailure()) return;
        storeLocale("de");
        // The empty chat asks for the user's name, as on a first start.
        Preferences::instance().setBool(QStringLiteral("first_chat_name_asked"), false);
        // What llama-server answers for a path it does not serve.
        server.route("POST", QStringLiteral("/api/v1/chat"),
                     FakeHttpServer::Response::json(
                         R"({"error":{"code":404,"message":"File Not Found","type":"not_found_error"}})", 404));
    }
    void TearDown() override
    {
        ChatScroll::TearDown();
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    }

    // The failed message's retry line, while the list shows it.
    QQuickItem *retryLine() const
    {
        const QString text = AppLocalizations::instance().text(QStringLiteral("messageNotDelivered"));
        return list() ? QuickItems::findShownWith(list(), "text", text) : nullptr;
    }
    // Whether `item` lies wholly within the list's visible area.
    bool wholeInList(QQuickItem *item) const
    {
        if (!item || item->height() <= 0) return false;
        const QRectF r = item->mapRectToItem(list(), QRectF(0, 0, item->width(), item->height()));
        return r.top() >= -1 && r.bottom() <= list()->height() + 1;
    }
};

TEST_F(FailedFirstSend, TheFailedFirstMessageAndItsRetryLineStayInViewAtTheNewestMessage)
{
    QmlWarningCapture warnings;
    startApp({900, 700});
    ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("de"));
    ASSERT_NO_FATAL_FAILURE(connectServerAs(QStringLiteral("lmStudio")));

    // The new chat asks for its model; the user picks the server's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel() != nullptr; }, 10000));
    QQuickItem *modelRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (screenModel()->bodyState() == ChatScreenModel::BodyState::Chat) return true;
            modelRow = QuickItems::findShown(view->contentItem(), "selectModelRow_test-model");
            return modelRow != nullptr;
        },
        20000))
        << bannerText();
    if (modelRow) QuickItems::click(*view, modelRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000))
        << QMetaEnum::fromType<ChatScreenModel::BodyState>().valueToKey(int(screenModel()->bodyState()));
    ASSERT_EQ(settings()->settings().selectedModel, QString::fromLatin1(kModel));
    ASSERT_TRUE(chat()->currentMessages().isEmpty()) << "not a new chat";
    closeModelSheet();

    // Typed into the composer and sent with Enter.
    QQuickItem *field = shown("composerField");
    ASSERT_NE(field, nullptr);
    WindowInput::click(*view, field);
    typeKeys(QStringLiteral("Hallo"));
    WindowInput::key(*view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/api/v1/chat")) >= 1; }, 15000))
        << bannerText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && retryLine() != nullptr; }, 15000))
        << bannerText();
    // Frames later (the banner, the failed row's icon and line laid out), still there.
    QTest::qWait(1500); // nothing-happens wait
    screenshot(QStringLiteral("app-chat-failed-first-send"));
    EXPECT_FALSE(screenModel()->showJumpToLatest()) << "\"Scroll to bottom\" shows after the failed send";
    EXPECT_EQ(jumpButton(), nullptr);
    EXPECT_FALSE(screenModel()->userScrolledAway());
    EXPECT_TRUE(newestAtBottom()) << "the failed message is not at the bottom of the list";
    EXPECT_TRUE(wholeInList(retryLine())) << "the retry line is out of view";

    // A click on the retry line sends it again; turned away again, it stays in view.
    ASSERT_NE(retryLine(), nullptr);
    WindowInput::click(*view, retryLine());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/api/v1/chat")) >= 2; }, 15000))
        << bannerText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && retryLine() != nullptr; }, 15000))
        << bannerText();
    QTest::qWait(1500);
    EXPECT_FALSE(screenModel()->showJumpToLatest()) << "\"Scroll to bottom\" shows after the retry";
    EXPECT_TRUE(newestAtBottom()) << "the message is not at the bottom of the list after the retry";
    EXPECT_TRUE(wholeInList(retryLine())) << "the retry line is out of view after the retry";
    EXPECT_EQ(chat()->currentMessages().size(), 1);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

} // namespace
