// An 80-message chat read as a person reads it: Home and End through the
// window go to its first and last message, and a click in the scroll bar's
// track jumps there with every reply drawn inside the list, whichever rows the
// list made again for it; in wide windows and a narrow one.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

class LongChat : public ComposedApp, public ::testing::WithParamInterface<QSize>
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
    bool inView(const QRectF &box) const
    {
        return !box.isNull() && box.bottom() > 0 && box.top() < list()->height();
    }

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

    // Every reply the list shows, with its box, and the ones drawn outside
    // the room the list gives its rows (shifted right or running past its edge).
    struct Replies {
        int shown = 0;
        QStringList misplaced;
    };
    Replies shownReplies() const
    {
        Replies replies;
        const qreal left = list()->property("leftMargin").toReal();
        const qreal right = list()->width() - list()->property("rightMargin").toReal();
        for (const ChatMessage &m : chat()->currentMessages()) {
            if (m.role != QLatin1String("assistant")) continue;
            const QRectF box = boxOf(m.id);
            if (!inView(box)) continue;
            ++replies.shown;
            if (std::abs(box.left() - left) > 1 || box.right() > right + 1)
                replies.misplaced.append(QStringLiteral("%1 at x %2..%3 (room %4..%5)")
                                             .arg(m.id)
                                             .arg(box.left())
                                             .arg(box.right())
                                             .arg(left)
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

TEST_P(LongChat, HomeAndEndReachTheFirstAndTheLastMessage)
{
    QmlWarningCapture warnings;
    startApp(GetParam());
    connectJan(true);
    openEightyMessages();
    ASSERT_NE(list(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lastAtBottom(); }, 10000)) << "the chat opens at its newest message";

    // A click in the list beside the messages gives it the keys.
    const QPoint beside = list()->mapToScene(QPointF(6, list()->height() / 2)).toPoint();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, beside);
    WindowInput::key(*view, Qt::Key_Home);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstAtTop(); }, 5000))
        << "Home did not reach the first message; the top row shown: "
        << list()->property("contentY").toReal() << " / " << list()->property("originY").toReal();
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

// The sizes the chat was read at, and a narrow window.
INSTANTIATE_TEST_SUITE_P(WindowSizes, LongChat, ::testing::Values(QSize(1280, 860), QSize(900, 700), QSize(760, 700)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return (info.param.width() >= 900 ? "Wide" : "Narrow") +
                                    std::to_string(info.param.width());
                         });

} // namespace
