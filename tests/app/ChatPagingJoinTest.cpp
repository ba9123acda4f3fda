// A long chat of rows of many heights (86 messages, every sixth reply rich:
// a heading, steps, a table and code), read with the keys, the wheel and the
// scroll bar's thumb through the window. The list makes most rows only when
// they come near the view and estimates the rest; whatever it estimates,
// Page Down and Page Up move the view by exactly one page towards newer or
// older messages, each notch of the wheel by the same step, and the thumb
// drags the view in proportion to how far it moves along its track.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

#include <QGuiApplication>
#include <QStyleHints>

#include <cmath>

using namespace ComposedAppSupport;

namespace
{

class ChatPaging : public ComposedApp, public ::testing::WithParamInterface<QSize>
{
protected:
    static constexpr int kExchanges = 43;

    void openMixedChat()
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < kExchanges; ++i) {
            const QString question =
                i % 3 == 2 ? QStringLiteral("Question %1, asked at length: when two tasks of the same priority wait "
                                            "in the queue, which one does the scheduler run first, and why?")
                                 .arg(i)
                           : QStringLiteral("Question %1").arg(i);
            QString reply;
            if (i % 6 == 5) {
                reply = QStringLiteral("## Answer %1\n\nThe scheduler keeps **every waiting task** in order.\n\n"
                                       "1. Read the queue's head.\n2. Compare its level:\n   - higher: preempt,\n"
                                       "   - else: go on.\n3. Run it.\n\n| Level | Quantum |\n|---|---|\n"
                                       "| 0 | 10 ms |\n| 1 | 20 ms |\n\n```cpp\nTask *pick(Queue &q)\n{\n"
                                       "    return q.top();\n}\n```\n\n> A task raised too often starves the others.\n")
                            .arg(i);
            } else if (i % 2 == 0) {
                reply = QStringLiteral("Short answer %1.").arg(i);
            } else {
                for (int p = 0; p <= i % 3; ++p)
                    reply += QStringLiteral("Answer %1, paragraph %2: enough words to wrap across a line or two "
                                            "of the chat so that the row grows tall.\n\n")
                                 .arg(i)
                                 .arg(p);
            }
            messages.append(message(QStringLiteral("u%1").arg(i), QStringLiteral("user"), question, i % 60));
            messages.append(message(QStringLiteral("a%1").arg(i), QStringLiteral("assistant"), reply, i % 60));
        }
        store(QStringLiteral("mixed"), QStringLiteral("Mixed"), messages);
        openStored(QStringLiteral("mixed"));
        for (qsizetype i = 0; i < messages.size(); ++i)
            order.insert(messages[i].id, int(i));
    }

    QQuickItem *list() const { return shown("messageList"); }

    // A message row the list shows: its message's place in the chat (oldest
    // first) and its box in the list's coordinates.
    struct Row {
        QString id;
        int place = -1;
        qreal top = 0, bottom = 0;
    };
    QList<Row> shownRows() const
    {
        QList<Row> rows;
        QQuickItem *content = list() ? list()->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content) return rows;
        for (QQuickItem *row : content->childItems()) {
            const QString id = row->property("messageId").toString();
            if (id.isEmpty() || !row->isVisible() || row->height() <= 0) continue;
            const qreal top = row->mapToItem(list(), QPointF(0, 0)).y();
            rows.append({id, order.value(id, -1), top, top + row->height()});
        }
        std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.top < b.top; });
        return rows;
    }
    // The row under the list's point at height `y` (list coordinates).
    std::optional<Row> rowAt(qreal y) const
    {
        for (const Row &r : shownRows())
            if (r.top <= y && y < r.bottom) return r;
        return std::nullopt;
    }
    std::optional<Row> rowById(const QString &id) const
    {
        for (const Row &r : shownRows())
            if (r.id == id) return r;
        return std::nullopt;
    }
    // The message whose row holds the list's top edge (the first one read).
    int topPlace() const
    {
        const std::optional<Row> r = rowAt(list()->property("topMargin").toReal() + 1);
        return r ? r->place : -1;
    }
    bool newestAtBottom() const
    {
        const std::optional<Row> r = rowById(QStringLiteral("a%1").arg(kExchanges - 1));
        const qreal bottomEdge = list()->height() - list()->property("bottomMargin").toReal();
        return r && std::abs(r->bottom - bottomEdge) <= 1;
    }
    bool oldestAtTop() const
    {
        const std::optional<Row> r = rowById(QStringLiteral("u0"));
        return r && std::abs(r->top - list()->property("topMargin").toReal()) <= 1;
    }
    // What the list shows, for failure messages.
    std::string describe() const
    {
        QStringList parts;
        for (const Row &r : shownRows())
            parts.append(QStringLiteral("%1 %2..%3").arg(r.id).arg(r.top).arg(r.bottom));
        return QStringLiteral("list %1 high, contentY %2, originY %3: ")
                   .arg(list()->height())
                   .arg(list()->property("contentY").toReal())
                   .arg(list()->property("originY").toReal())
                   .toStdString() +
               parts.join(QStringLiteral(", ")).toStdString();
    }
    qreal page() const { return std::max(48.0, list()->height() - 64); }

    // Until the list rests: no flick, and the rows it shows standing where
    // they are for three frames (rows just made finish their layout first).
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list()->property("moving").toBool(); }, 5000));
        QString last;
        int still = 0;
        const auto snapshot = [&] {
            QStringList parts;
            for (const Row &r : shownRows())
                parts.append(QStringLiteral("%1@%2+%3").arg(r.id).arg(r.top).arg(r.bottom - r.top));
            return parts.join(u' ');
        };
        const auto counter = QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(), [&] {
            const QString now = snapshot();
            still = now == last ? still + 1 : 0;
            last = now;
        });
        view->update();
        (void)QTest::qWaitFor(
            [&] {
                view->update();
                return still >= 3;
            },
            5000);
        QObject::disconnect(counter);
    }

    // The keys go to the list: a click beside the messages.
    void focusList()
    {
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          list()->mapToScene(QPointF(6, list()->height() / 2)).toPoint());
        settle();
    }

    void openAtOldest()
    {
        startApp(GetParam());
        connectJan(true);
        openMixedChat();
        ASSERT_NE(list(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 10000))
            << "the chat opens at its newest message: " << describe();
        focusList();
        WindowInput::key(*view, Qt::Key_Home);
        ASSERT_TRUE(QTest::qWaitFor([&] { return oldestAtTop(); }, 10000))
            << "Home did not reach the first message: " << describe();
        settle();
        ASSERT_TRUE(oldestAtTop());
    }

    // One move (a key or a wheel turn) that should take the view by `distance`
    // (positive: towards newer messages), or to the end it reaches first:
    // a row seen before the move stands `distance` higher after it.
    void expectMovedBy(const std::function<void()> &move, qreal distance, const QString &what)
    {
        // A row in view that is still in view after the move, and its place.
        const qreal probe = distance > 0 ? list()->height() - 40 : 40;
        const std::optional<Row> before = rowAt(probe);
        ASSERT_TRUE(before) << "no row at " << probe << ": " << describe();
        const int topBefore = topPlace();
        const std::string seenBefore = describe();
        move();
        settle();
        const std::optional<Row> after = rowById(before->id);
        ASSERT_TRUE(after) << what.toStdString() << ": the row " << before->id.toStdString() << " left the view";
        const qreal moved = before->top - after->top;
        const bool atEnd = distance > 0 ? newestAtBottom() : oldestAtTop();
        if (atEnd) {
            EXPECT_LE(std::abs(moved), std::abs(distance) + 1)
                << what.toStdString() << ": moved " << moved << " px at the end, top message " << topBefore << " -> "
                << topPlace();
        } else {
            EXPECT_NEAR(moved, distance, 1) << what.toStdString() << ": top message " << topBefore << " -> "
                                            << topPlace() << "\nbefore: " << seenBefore << "\nafter: " << describe();
        }
        if (distance > 0) EXPECT_GE(topPlace(), topBefore) << what.toStdString() << " went back to older messages";
        if (distance < 0) EXPECT_LE(topPlace(), topBefore) << what.toStdString() << " went on to newer messages";
    }

    QHash<QString, int> order;
};

TEST_P(ChatPaging, PageDownAndPageUpMoveExactlyOnePageAcrossTheWholeChat)
{
    QmlWarningCapture warnings;
    openAtOldest();
    ASSERT_FALSE(HasFatalFailure());

    int steps = 0;
    for (; steps < 80 && !newestAtBottom(); ++steps) {
        expectMovedBy([&] { WindowInput::key(*view, Qt::Key_PageDown); }, page(),
                      QStringLiteral("Page Down %1").arg(steps + 1));
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(newestAtBottom()) << "Page Down never reached the newest message";
    EXPECT_GT(steps, 4);
    for (steps = 0; steps < 80 && !oldestAtTop(); ++steps) {
        expectMovedBy([&] { WindowInput::key(*view, Qt::Key_PageUp); }, -page(),
                      QStringLiteral("Page Up %1").arg(steps + 1));
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(oldestAtTop()) << "Page Up never reached the first message";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_P(ChatPaging, EveryNotchOfTheWheelMovesTheSameStep)
{
    QmlWarningCapture warnings;
    openAtOldest();
    ASSERT_FALSE(HasFatalFailure());
    const QPoint overList = WindowInput::centreOf(list());
    const qreal step = QGuiApplication::styleHints()->wheelScrollLines() * 20.0;

    // Turned towards the user: newer messages, one notch, then eight quickly,
    // then eight slowly, down to the newest message.
    expectMovedBy([&] { WindowInput::wheel(*view, overList, -1); }, step, QStringLiteral("one notch down"));
    for (int turn = 0; turn < 60 && !newestAtBottom(); ++turn) {
        const int pause = turn % 2 == 0 ? 5 : 60;
        expectMovedBy([&] { WindowInput::wheel(*view, overList, -8, pause); }, 8 * step,
                      QStringLiteral("eight notches down, %1 ms apart (turn %2)").arg(pause).arg(turn + 1));
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(newestAtBottom()) << "the wheel never reached the newest message";
    EXPECT_FALSE(screenModel()->userScrolledAway());
    // And away from the user, back to the first message.
    for (int turn = 0; turn < 60 && !oldestAtTop(); ++turn) {
        expectMovedBy([&] { WindowInput::wheel(*view, overList, 8, 5); }, -8 * step,
                      QStringLiteral("eight notches up (turn %1)").arg(turn + 1));
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(oldestAtTop()) << "the wheel never reached the first message";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_P(ChatPaging, TheThumbMovesTheViewInProportionToItsTrack)
{
    QmlWarningCapture warnings;
    startApp(GetParam());
    connectJan(true);
    openMixedChat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 10000));
    settle();
    QQuickItem *bar = shown("messageScrollBar");
    ASSERT_NE(bar, nullptr);
    QQuickItem *thumb = bar->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(thumb, nullptr);
    const int messages = 2 * kExchanges;

    // Where the thumb stands along its track (0 at the first message, 1 at the newest).
    const auto progress = [&] {
        const qreal size = bar->property("size").toReal();
        return size >= 1 ? 1.0 : bar->property("position").toReal() / (1 - size);
    };
    EXPECT_NEAR(progress(), 1, 0.01) << "at the newest message the thumb is not at the end of its track";
    // The thumb dragged up by a share of its track, then further, then back down.
    for (const qreal share : {0.1, 0.45, 0.8, 0.3}) {
        const qreal travel = bar->height() * (1 - bar->property("size").toReal());
        const QPoint grip = WindowInput::centreOf(thumb);
        const qreal from = progress();
        const qreal to = std::clamp(1 - share, 0.0, 1.0);
        WindowInput::drag(*view, grip, grip + QPoint(0, int(std::round((to - from) * travel))));
        settle();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NEAR(progress(), to, 0.03) << "the thumb did not stay where it was dragged";
        // The message read at the top is as far into the chat as the thumb is along its track.
        const int top = topPlace();
        ASSERT_GE(top, 0);
        const qreal inChat = qreal(top) / (messages - 1);
        EXPECT_NEAR(inChat, to, 0.12) << "the thumb at " << to << " shows message " << top << " of " << messages
                                      << " at the top";
        EXPECT_TRUE(screenModel()->userScrolledAway());
    }
    // All the way down: the newest message, followed again.
    const QPoint grip = WindowInput::centreOf(thumb);
    WindowInput::drag(*view, grip, grip + QPoint(0, int(bar->height())));
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return newestAtBottom(); }, 3000)) << "the thumb at the end shows no newest";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, ChatPaging, ::testing::Values(QSize(1280, 860), QSize(900, 700)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return "At" + std::to_string(info.param.width());
                         });

} // namespace
