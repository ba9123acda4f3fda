// The rows of the home list share one menu: pressing a row's trigger opens it
// next to that row, and what is chosen acts on that row's conversation. The
// screen's dialogs are made when first asked for, not with the screen.
#include "HomeTestFixture.h"
#include "screens/home/HomeScreenModel.h"
#include "support/QmlTestHarness.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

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
        (void)QTest::qWaitFor(
            [&] { return (found = QuickItems::findShownWith(root, "conversationId", id)) != nullptr; }, 10000);
        return found;
    }

    // The opened dialog under the screen with this object name, if any.
    static QObject *openedDialog(QQuickItem *root, const QString &name)
    {
        QObject *dialog = root->findChild<QObject *>(name);
        return dialog && dialog->property("opened").toBool() ? dialog : nullptr;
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

TEST_F(HomeRowMenu, TheDialogsAreMadeWhenFirstAskedFor)
{
    store({.id = QStringLiteral("a"), .title = QStringLiteral("Alpha trip"), .minutesAgo = 1});
    QQuickItem *root = showScreen();
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(rowOf(root, QStringLiteral("a")), nullptr);
    for (const char *name : {"homeConnectingDialog", "homeConnectionFailedDialog", "homeLinkConfirmDialog"})
        EXPECT_EQ(root->findChild<QObject *>(QLatin1String(name)), nullptr) << name;
    for (QObject *o : root->findChildren<QObject *>())
        EXPECT_NE(o->property("title").toString(), QStringLiteral("Delete Conversation"));

    // What the model asks for is made then, and shows the model's text.
    auto *model = root->property("viewModel").value<HomeScreenModel *>();
    ASSERT_NE(model, nullptr);
    Q_EMIT model->readinessDialogRequested(QStringLiteral("connectionFailed"), QStringLiteral("Connection refused"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return openedDialog(root, QStringLiteral("homeConnectionFailedDialog")); }, 5000));
    auto *text = root->findChild<QQuickItem *>(QStringLiteral("homeConnectionFailedText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("Connection refused"));
    Q_EMIT model->deepLinkConfirmRequested(QStringLiteral("persona"), QStringLiteral("Ada"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return openedDialog(root, QStringLiteral("homeLinkConfirmDialog")); }, 5000));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
