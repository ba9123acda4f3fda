// The rows of the home list share one menu: pressing a row's trigger opens it
// next to that row, and what is chosen acts on that row's conversation.
#include "HomeTestFixture.h"
#include "support/QmlTestHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Every item under root in the visual tree: list delegates have no object parent.
QList<QQuickItem *> visualItems(QQuickItem *root)
{
    QList<QQuickItem *> out;
    for (QQuickItem *child : root->childItems()) {
        out.append(child);
        out.append(visualItems(child));
    }
    return out;
}

class HomeRowMenu : public HomeFixture
{
protected:
    void TearDown() override
    {
        // The screen goes before the providers it holds.
        harness.reset();
        HomeFixture::TearDown();
    }

    QQuickItem *showScreen()
    {
        QObject *object =
            harness->create(QStringLiteral("HomeScreen"),
                            {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)},
                             {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(settings.get())},
                             {QStringLiteral("folderProvider"), QVariant::fromValue<QObject *>(folders.get())}});
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item) return nullptr;
        window.resize(420, 800);
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(420, 800));
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return item;
    }

    // The visible row of the conversation, once the list shows it.
    QQuickItem *rowOf(QQuickItem *root, const QString &id)
    {
        QQuickItem *found = nullptr;
        QTest::qWaitFor(
            [&] {
                for (QQuickItem *item : visualItems(root))
                    if (item->property("conversationId").toString() == id && item->isVisible() && item->height() > 0)
                        found = item;
                return found != nullptr;
            },
            10000);
        return found;
    }

    static QQuickItem *childWithText(QQuickItem *root, const QString &text)
    {
        for (QQuickItem *item : visualItems(root))
            if (item->property("text").toString() == text && item->isVisible()) return item;
        return nullptr;
    }

    void click(QQuickItem *item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }

    QQuickWindow window;
    std::unique_ptr<QmlTestHarness> harness = std::make_unique<QmlTestHarness>();
};

TEST_F(HomeRowMenu, TheTriggerOpensTheSharedMenuBesideItsRowAndTheChoiceActsOnThatRow)
{
    store({.id = QStringLiteral("a"), .title = QStringLiteral("Alpha trip"), .minutesAgo = 1});
    store({.id = QStringLiteral("b"), .title = QStringLiteral("Beta plans"), .minutesAgo = 2});
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    QQuickItem *row = rowOf(root, QStringLiteral("b"));
    ASSERT_NE(row, nullptr);
    QQuickItem *trigger = childWithText(row, QStringLiteral("more_horiz"));
    ASSERT_NE(trigger, nullptr);
    click(trigger);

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
            for (QQuickItem *item : visualItems(window.contentItem()))
                if (item->property("value").toString() == QLatin1String("delete") && item->isVisible())
                    deleteRow = item;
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
