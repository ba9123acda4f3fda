// The rows of the home list share one menu: pressing a row's trigger opens it
// next to that row, and what is chosen acts on that row's conversation.
#include "HomeScreenViewFixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class HomeRowMenu : public HomeScreenView
{
};

TEST_F(HomeRowMenu, TheTriggerOpensTheSharedMenuBesideItsRowAndTheChoiceActsOnThatRow)
{
    store({.id = QStringLiteral("a"), .title = QStringLiteral("Alpha trip"), .minutesAgo = 1});
    store({.id = QStringLiteral("b"), .title = QStringLiteral("Beta plans"), .minutesAgo = 2});
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    QQuickItem *row = rowOf(root, QStringLiteral("b"));
    ASSERT_NE(row, nullptr);
    QQuickItem *trigger = QuickItems::findShownWith(row, "text", QStringLiteral("more_horiz"));
    ASSERT_NE(trigger, nullptr);
    QuickItems::click(window, trigger);

    QObject *menu = root->findChild<QObject *>(QStringLiteral("homeRowMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("open").toBool(); }, 5000));
    EXPECT_EQ(menu->property("conversationId").toString(), QStringLiteral("b"));
    // Beside the trigger: the menu starts within a row's height of it.
    auto *popup = menu->property("popup").value<QObject *>();
    ASSERT_NE(popup, nullptr);
    const double triggerY = trigger->mapToScene(QPointF(0, 0)).y();
    EXPECT_NEAR(popup->property("y").toDouble(), triggerY, row->height());

    // The popup's rows live in the overlay, not under the screen.
    QQuickItem *deleteRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            deleteRow = QuickItems::findShownWith(window.contentItem(), "value", QStringLiteral("delete"));
            return deleteRow != nullptr && deleteRow->height() > 0;
        },
        5000));
    // The entry reports its choice when tapped.
    QMetaObject::invokeMethod(deleteRow, "chosen", Q_ARG(QString, QStringLiteral("delete")));
    QObject *deleteDialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QObject *o : root->findChildren<QObject *>())
                if (o->property("opened").toBool() && o->property("conversationId").toString() == QLatin1String("b"))
                    deleteDialog = o;
            return deleteDialog != nullptr;
        },
        5000));
    EXPECT_EQ(deleteDialog->property("title").toString(), QStringLiteral("Delete Conversation"));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
