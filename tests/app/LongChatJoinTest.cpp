// An 80-message chat read as a person reads it: Home and End through the
// window go to its first and last message, and a click in the scroll bar's
// track jumps there with every reply drawn inside the list, whichever rows the
// list made again for it; in wide windows and a narrow one. And a long rich
// reply streaming in: moved off it by the wheel, Page Up or a drag, the text
// being read stays where the user put it while the reply grows.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

class LongChatReader : public ComposedApp
{
protected:
    // 40 exchanges: short and long questions, one-line replies ("Short
    // answer …"), replies of a few paragraphs and replies with a list and code,
    // so rows of each sender and height are made again for one another.
    void openEightyMessages()
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < 40; ++i) {
            const QString question =
                i % 4 == 1 ? QStringLiteral("Question %1, asked at length: what does the scheduler do when two "
                                            "tasks of the same priority wait, and which one runs first?")
                                 .arg(i)
                           : QStringLiteral("Question %1").arg(i);
            QString reply;
            switch (i % 3) {
            case 0:
                reply = QStringLiteral("Short answer %1.").arg(i);
                break;
            case 1:
                for (int p = 0; p < 3; ++p)
                    reply += QStringLiteral("Answer %1, paragraph %2: enough words to wrap across a line or two "
                                            "of the chat so that the row grows tall.\n\n")
                                 .arg(i)
                                 .arg(p);
                break;
            default:
                reply = QStringLiteral("Steps for %1:\n\n1. read the queue\n2. take the oldest\n3. run it\n\n"
                                       "```cpp\nint next(int n) { return n + 1; }\n```\n")
                            .arg(i);
            }
            messages.append(message(QStringLiteral("u%1").arg(i), QStringLiteral("user"), question, i % 60));
            messages.append(message(QStringLiteral("a%1").arg(i), QStringLiteral("assistant"), reply, i % 60));
        }
        store(QStringLiteral("eighty"), QStringLiteral("Eighty"), messages);
        openStored(QStringLiteral("eighty"));
    }

    QQuickItem *list() const { return shown("messageList"); }

    // The box of a message's bubble in the list, or an empty box while the
    // list does not show it.
    QRectF boxOf(const QString &messageId) const
    {
        const QByteArray name = ("bubbleFrame_" + messageId).toUtf8();
        QQuickItem *frame = QuickItems::findShown(list(), name.constData());
        if (!frame || frame->width() <= 0) return {};
        return frame->mapRectToItem(list(), QRectF(0, 0, frame->width(), frame->height()));
    }
    bool inView(const QRectF &box) const { return !box.isNull() && box.bottom() > 0 && box.top() < list()->height(); }

    // The first and the last message at their end of the list: the first one's
    // top at the list's top margin, the last one's bottom at its bottom margin.
    bool firstAtTop() const
    {
        const QRectF box = boxOf(QStringLiteral("u0"));
        return inView(box) && box.top() >= 0 && box.top() <= 16 + 16;
    }
    bool lastAtBottom() const
    {
        const QRectF box = boxOf(QStringLiteral("a39"));
        return inView(box) && box.bottom() <= list()->height() && box.bottom() >= list()->height() - 16 - 30;
    }

    // Where a reply's bubble starts in a chat just opened at its newest
    // message, where every row is made for its own message (the avatar beside
    // it, or the list's margin): read from the newest reply.
    qreal replyLeft = -1;
    void noteWhereRepliesStart()
    {
        replyLeft = boxOf(QStringLiteral("a39")).left();
        ASSERT_GT(replyLeft, 0);
    }

    // Every reply the list shows, with its box, and the ones drawn away from
    // where replies start (shifted right) or past the list's edge (cut).
    struct Replies {
        int shown = 0;
        QStringList misplaced;
    };
    Replies shownReplies() const
    {
        Replies replies;
        const qreal right = list()->width() - list()->property("rightMargin").toReal();
        for (const ChatMessage &m : chat()->currentMessages()) {
            if (m.role != QLatin1String("assistant")) continue;
            const QRectF box = boxOf(m.id);
            if (!inView(box)) continue;
            ++replies.shown;
            if (std::abs(box.left() - replyLeft) > 1 || box.right() > right + 1)
                replies.misplaced.append(QStringLiteral("%1 at x %2..%3 (replies start at %4, the list ends at %5)")
                                             .arg(m.id)
                                             .arg(box.left())
                                             .arg(box.right())
                                             .arg(replyLeft)
                                             .arg(right));
        }
        return replies;
    }

    // Waits until the list has come to rest (no flick, no scroll bar held) and
    // a frame or two have been laid out after it.
    void waitForRest()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list()->property("moving").toBool(); }, 5000));
        const QPointer<QQuickView> window(view.get());
        int frames = 0;
        const auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
        (void)QTest::qWaitFor([&] { return frames >= 3; }, 2000);
        QObject::disconnect(counter);
    }
};

class LongChat : public LongChatReader, public ::testing::WithParamInterface<QSize>
{
};

TEST_P(LongChat, HomeAndEndReachTheFirstAndTheLastMessage)
{
    QmlWarningCapture warnings;
    startApp(GetParam());
    connectJan(true);
    openEightyMessages();
    ASSERT_NE(list(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastAtBottom(); }, 10000)) << "the chat opens at its newest message";
    noteWhereRepliesStart();

    // A click in the list beside the messages gives it the keys.
    const QPoint beside = list()->mapToScene(QPointF(6, list()->height() / 2)).toPoint();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, beside);
    WindowInput::key(*view, Qt::Key_Home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstAtTop(); }, 5000))
        << "Home did not reach the first message; the top row shown: " << list()->property("contentY").toReal() << " / "
        << list()->property("originY").toReal();
    waitForRest();
    EXPECT_TRUE(firstAtTop()) << "the list left the first message after Home";
    EXPECT_TRUE(screenModel()->showJumpToLatest());

    WindowInput::key(*view, Qt::Key_End);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastAtBottom() && !screenModel()->userScrolledAway(); }, 5000))
        << "End did not bring back the last message";

    // Home again from the end, with Ctrl as well.
    WindowInput::key(*view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstAtTop(); }, 5000)) << "Ctrl+Home did not reach the first message";
    EXPECT_TRUE(shownReplies().misplaced.isEmpty()) << shownReplies().misplaced.join(u'\n').toStdString();
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_P(LongChat, AJumpInTheScrollBarDrawsEveryReplyInsideTheList)
{
    QmlWarningCapture warnings;
    startApp(GetParam());
    connectJan(true);
    openEightyMessages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastAtBottom(); }, 10000));
    noteWhereRepliesStart();
    QQuickItem *bar = shown("messageScrollBar");
    ASSERT_NE(bar, nullptr);

    // Clicks in the track, away from the handle: the list jumps there and makes
    // the rows it shows from the ones it let go, for either sender.
    int replies = 0;
    for (const qreal at : {0.15, 0.55, 0.05, 0.35, 0.75, 0.25, 0.5}) {
        const QPoint track = bar->mapToScene(QPointF(bar->width() / 2, bar->height() * at)).toPoint();
        QTest::mouseMove(view.get(), track, 30);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, track);
        waitForRest();
        ASSERT_FALSE(HasFatalFailure());
        const Replies shown = shownReplies();
        replies += shown.shown;
        EXPECT_TRUE(shown.misplaced.isEmpty()) << "after a jump to " << at << ":\n"
                                               << shown.misplaced.join(u'\n').toStdString();
    }
    EXPECT_GT(replies, 7) << "the jumps showed hardly any replies";
    EXPECT_TRUE(screenModel()->userScrolledAway());
    screenshot(QStringLiteral("app-long-chat-after-jumps"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// How the user moves off a long reply while it streams: a wheel turn, Page Up
// (after a click beside the messages gives the list the keys), a mouse drag.
enum class Move { Wheel, PageUp, Drag };

class LongReplyReading : public LongChatReader
{
protected:
    // A reply as long and rich as a real explanation: headings, nested steps,
    // a table, code, inline math and a quote, sent in pieces of up to eight
    // characters that end after a space or line break, as a tokenizer's do.
    static FakeHttpServer::Response richReply()
    {
        static const QString section =
            QStringLiteral("## %1. Scheduling the queue\n\n"
                           "The scheduler keeps **every waiting task** in order of its `level`, and a task that waited "
                           "longer than its quantum is raised by one. With $n$ tasks a pick costs $O(\\log n)$.\n\n"
                           "1. Read the queue's head and compare its level with the running task's.\n"
                           "2. When the head is higher, preempt:\n"
                           "   - save the running task's registers,\n"
                           "   - put it back with its *remaining* quantum.\n"
                           "3. Otherwise let the running task go on.\n\n"
                           "| Level | Quantum |\n|---|---|\n| 0 | 10 ms |\n| 1 | 20 ms |\n\n"
                           "```cpp\nTask *pick(Queue &queue, Task *running)\n{\n    return queue.top();\n}\n```\n\n"
                           "> A task raised too often starves the others.\n\n");
        QString text;
        for (int i = 1; i <= 16; ++i)
            text += section.arg(i);
        QList<QByteArray> pieces;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = at + 1;
            while (end < text.size() && end - at < 8 && text[end - 1] != u' ' && text[end - 1] != u'\n')
                ++end;
            pieces.append(text.mid(at, end - at).toUtf8());
            at = end;
        }
        return ComposedAppSupport::streamedReply(pieces, 8);
    }

    QQuickItem *streamingFrame() const
    {
        const QList<ChatMessage> messages = chat()->currentMessages();
        if (messages.isEmpty() || !messages.last().id.startsWith(QLatin1String("temp_"))) return nullptr;
        const QByteArray name = ("bubbleFrame_" + messages.last().id).toUtf8();
        return QuickItems::findShown(list(), name.constData());
    }

    // What the user reads: the block of the streaming reply (or the stored
    // bubble) whose top is nearest the middle of the list.
    QQuickItem *readingMark() const
    {
        QList<QQuickItem *> candidates;
        for (const ChatMessage &m : chat()->currentMessages()) {
            const QByteArray name = ("bubbleFrame_" + m.id).toUtf8();
            if (QQuickItem *frame = QuickItems::findShown(list(), name.constData())) candidates.append(frame);
        }
        if (QQuickItem *frame = streamingFrame()) {
            if (QQuickItem *column = QuickItems::findShown(frame, "blockColumn"))
                for (QQuickItem *block : column->childItems())
                    if (block->isVisible() && block->height() > 0) candidates.append(block);
        }
        QQuickItem *best = nullptr;
        qreal bestDistance = 1e9;
        for (QQuickItem *item : candidates) {
            const qreal top = item->mapToItem(list(), QPointF(0, 0)).y();
            if (top < 40 || top > list()->height() - 40) continue;
            const qreal distance = std::abs(top - list()->height() / 2);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = item;
            }
        }
        return best;
    }
    qreal sceneTop(QQuickItem *item) const { return item->mapToScene(QPointF(0, 0)).y(); }
    qsizetype replyLength() const { return chat()->currentMessages().last().content.size(); }
};

class LongReplyReadingBy : public LongReplyReading, public ::testing::WithParamInterface<Move>
{
};

// A long chat follows a long reply as it streams; the user moves off it and
// reads: what they read stays where they put it while the reply grows on,
// the move is not undone, and no binding loops as the reply's blocks come.
TEST_P(LongReplyReadingBy, TheTextBeingReadStaysPutWhileTheReplyGrows)
{
    QmlWarningCapture warnings;
    startApp({1280, 860});
    connectJan(true);
    openEightyMessages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastAtBottom(); }, 10000));
    server.route("POST", QStringLiteral("/v1/chat/completions"), richReply());
    typeAndSend(QStringLiteral("Explain how the scheduler picks the next task."));
    // Until the reply is taller than the list and the list follows its end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *frame = streamingFrame();
            return frame && frame->height() > list()->height() * 1.5;
        },
        30000))
        << "the reply did not grow taller than the list";
    ASSERT_FALSE(screenModel()->userScrolledAway());

    const QPoint overList = WindowInput::centreOf(list());
    const qreal before = list()->property("contentY").toReal();
    switch (GetParam()) {
    case Move::Wheel:
        WindowInput::wheel(*view, overList, 3);
        break;
    case Move::PageUp:
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          list()->mapToScene(QPointF(6, list()->height() / 2)).toPoint());
        WindowInput::key(*view, Qt::Key_PageUp);
        break;
    case Move::Drag:
        WindowInput::drag(*view, overList - QPoint(0, 150), overList + QPoint(0, 150));
        break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list()->property("moving").toBool(); }, 3000));
    waitForRest();
    EXPECT_LT(list()->property("contentY").toReal(), before - 100) << "the move did not move the list";
    EXPECT_TRUE(screenModel()->userScrolledAway());

    QPointer<QQuickItem> mark = readingMark();
    ASSERT_FALSE(mark.isNull()) << "nothing in the middle of the list to read";
    const qreal markTop = sceneTop(mark);
    const qsizetype lengthThen = replyLength();
    // Frame by frame while the reply grows by several blocks.
    qreal worst = 0;
    const bool grew = QTest::qWaitFor(
        [&] {
            if (mark) worst = std::max(worst, std::abs(sceneTop(mark) - markTop));
            return replyLength() > lengthThen + 1200 || !chat()->isSendingMessage();
        },
        30000);
    ASSERT_TRUE(grew);
    ASSERT_FALSE(mark.isNull()) << "the block being read went away";
    EXPECT_TRUE(chat()->isSendingMessage()) << "the reply ended before it grew; lengthen it";
    EXPECT_LE(worst, 2) << "the text being read moved by up to " << worst << " px while the reply grew";
    EXPECT_NEAR(sceneTop(mark), markTop, 2);
    EXPECT_TRUE(screenModel()->userScrolledAway()) << "the list went back to following the reply";
    chat()->stopGeneration();
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Moves, LongReplyReadingBy, ::testing::Values(Move::Wheel, Move::PageUp, Move::Drag),
                         [](const ::testing::TestParamInfo<Move> &info) {
                             switch (info.param) {
                             case Move::Wheel:
                                 return std::string("Wheel");
                             case Move::PageUp:
                                 return std::string("PageUp");
                             case Move::Drag:
                                 return std::string("Drag");
                             }
                             return std::string();
                         });

// The sizes the chat was read at, and a narrow window.
INSTANTIATE_TEST_SUITE_P(WindowSizes, LongChat, ::testing::Values(QSize(1280, 860), QSize(900, 700), QSize(760, 700)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return (info.param.width() >= 900 ? "Wide" : "Narrow") +
                                    std::to_string(info.param.width());
                         });

} // namespace
