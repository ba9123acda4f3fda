// The Memories page in the composed app at 900 x 700, in German (the longest
// row titles): the header's power switch clear of the switch rows, the search
// field keeping the keyboard while a word is typed, and the delete dialog in
// the app's look with its Delete in the error colour, deleting what it says.
#include "ComposedApp.h"

#include "models/AppThemeData.h"
#include "services/memory/MemoryService.h"
#include "support/WindowInput.h"

using WindowInput::sceneRect;

namespace
{

class MemoryPageJoin : public ComposedApp
{
protected:
    void openMemoryPage()
    {
        storeLocale("de");
        startApp({900, 700});
        if (HasFatalFailure()) return;
        MemoryService &store = MemoryService::instance();
        ASSERT_TRUE(QTest::qWaitFor([&] { return store.isLoaded(); }, 10000));
        for (const char *fact : {"Lives in Bergen", "Likes green tea", "Plays chess on Sundays"})
            ASSERT_TRUE(TestUtil::await(store.addItem(QString::fromLatin1(fact), QStringLiteral("personal"),
                                                      std::nullopt, MemoryScope::global)));
        shellModel()->openSettingsSection(QStringLiteral("data.memory"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("memorySearchField") != nullptr; }, 15000))
            << "the memory page shows no search field";
        dismissGetReady(2000);
        closeModelSheet();
        QTest::qWait(400); // the page slides in
    }

    int shownCards() const
    {
        QList<QQuickItem *> cards;
        ComposedAppSupport::collectShown(view->contentItem(), QStringLiteral("memoryCard"), cards);
        return int(cards.size());
    }
};

} // namespace

TEST_F(MemoryPageJoin, SwitchesStayClearAndTheSearchKeepsTheKeyboard)
{
    openMemoryPage();
    if (HasFatalFailure()) return;

    // The power chip in the header lies over none of the switch rows' texts.
    QQuickItem *chip = shown("memoryPowerChip");
    ASSERT_NE(chip, nullptr);
    const QString perPersona = AppLocalizations::instance().text(QStringLiteral("memoryPerPersona"));
    EXPECT_EQ(perPersona, QStringLiteral("Private Notizen getrennt halten"));
    QQuickItem *subtitle = QuickItems::findShownWith(
        view->contentItem(), "text", AppLocalizations::instance().text(QStringLiteral("memoryScreenSubtitle")));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_FALSE(sceneRect(chip).intersects(sceneRect(subtitle)))
        << "the header's switch lies over the page's subtitle";
    for (const char *row : {"memoryRememberMe", "memoryPerPersona", "memoryOnDevice"}) {
        QQuickItem *item = shown(row);
        ASSERT_NE(item, nullptr) << row;
        for (QObject *o : QuickItems::allObjects(item)) {
            auto *text = qobject_cast<QQuickItem *>(o);
            if (!text || !text->isVisible() || text->property("text").toString().isEmpty()) continue;
            EXPECT_FALSE(sceneRect(chip).intersects(sceneRect(text)))
                << "the header's switch lies over \"" << text->property("text").toString().toStdString() << "\"";
        }
    }
    screenshot(QStringLiteral("memory-page-900"));

    // A word typed into the search: every letter lands, the field keeps the focus.
    QQuickItem *search = shown("memorySearchField");
    ASSERT_NE(search, nullptr);
    QuickItems::click(*view, search);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasActiveFocus(); }, 3000));
    ASSERT_EQ(shownCards(), 3);
    for (QChar c : QStringLiteral("tea")) {
        QTest::keyClick(view.get(), c.toLatin1());
        QTest::qWait(50);
        // The field may be made again when the list changes: look it up each time.
        search = shown("memorySearchField");
        ASSERT_NE(search, nullptr);
        ASSERT_TRUE(search->hasActiveFocus()) << "the search field lost the keyboard after '" << c.toLatin1() << "'";
    }
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("tea"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCards() == 1; }, 5000)) << "the search did not filter the cards";
}

TEST_F(MemoryPageJoin, TheDeleteDialogIsStyledAndDeletes)
{
    openMemoryPage();
    if (HasFatalFailure()) return;
    // The wheel over the list until a card's delete button is in the window.
    QQuickItem *list = shown("memoryList");
    ASSERT_NE(list, nullptr);
    QQuickItem *remove = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QList<QQuickItem *> buttons;
            ComposedAppSupport::collectShown(view->contentItem(), QStringLiteral("memoryDeleteButton"), buttons);
            for (QQuickItem *button : buttons)
                if (sceneRect(button).bottom() < view->height() - 8 && sceneRect(button).top() > 60) {
                    remove = button;
                    return true;
                }
            WindowInput::wheel(*view, WindowInput::centreOf(list), -2);
            QTest::qWait(150);
            return false;
        },
        10000))
        << "no card's delete button came into view";
    QuickItems::click(*view, remove);
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = shown("memoryDeleteConfirm")) != nullptr; }, 5000));
    QTest::qWait(300); // the dialog's entrance
    EXPECT_EQ(confirm->property("color").value<QColor>(), root->themeProvider()->theme()->error())
        << "Delete is not in the error colour";
    QQuickItem *cancel = shown("memoryDeleteCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_LT(sceneRect(cancel).right(), sceneRect(confirm).left()) << "Cancel does not stand before Delete";

    QuickItems::click(*view, confirm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MemoryService::instance().items().size() == 2; }, 10000))
        << "the memory was not deleted";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("memoryDeleteConfirm") == nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownCards() == 2; }, 5000));
}
