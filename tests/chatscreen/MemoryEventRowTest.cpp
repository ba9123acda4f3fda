// The memory row under a reply and its dialog: the chip sums up what the
// memory tools changed, and Undo in the dialog reverts a change in the store,
// refreshes the dialog's list and removes the row when nothing is left.
#include "ChatScreenFixture.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"
#include "screens/chat/MemoryEventRow.h"
#include "screens/chat/MemoryEventsDialogModel.h"
#include "support/MapMemoryService.h"
#include "support/QmlTestHarness.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace
{

// previousContent stays unset here; a test that undoes an update has to fill it in itself.
MemoryEvent memoryEventOf(MemoryEvent::Kind kind, const char *id, const char *content, MemoryScope scope,
                          const char *category = "general")
{
    return MemoryEvent{.kind = kind,
                       .memoryId = QString::fromLatin1(id),
                       .content = QString::fromLatin1(content),
                       .category = QString::fromLatin1(category),
                       .scope = scope};
}

class MemoryEventRowTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        // The tests compare English texts such as "Updated · preference", so the language is fixed
        // and not left to the system.
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
        // Replaces the store for the whole process with a member of this fixture, so TearDown has
        // to take it out again before the member is destroyed.
        MemoryService::setInstanceForTests(&memory);
    }
    void TearDown() override
    {
        MemoryService::setInstanceForTests(nullptr);
        ChatScreenFixture::TearDown();
    }

    MapMemoryService memory;
};

// Only when all events are lore does the chip take the lore label and the book icon. Otherwise one
// updated or deleted memory is enough for memoryUpdates, and memorySaved is left for events that
// are all new. A knight note plus a private cat memory, both created, therefore gives memorySaved.
TEST_F(MemoryEventRowTest, TheChipNamesWhatChangedAndInWhichColour)
{
    using K = MemoryEvent::Kind;
    struct Case {
        const char *name;
        QList<MemoryEvent> events;
        const char *label;
        const char *icon;
        bool lore;
    };
    const Case cases[] = {
        {"two character notes",
         {memoryEventOf(K::created, "a", "Is a knight", MemoryScope::lore),
          memoryEventOf(K::updated, "b", "Fears water", MemoryScope::lore)},
         "memoryScopeLore",
         "menu_book",
         true},
        {"a new and an updated global memory",
         {memoryEventOf(K::created, "a", "Lives in Bergen", MemoryScope::global),
          memoryEventOf(K::updated, "b", "Likes tea", MemoryScope::global)},
         "memoryUpdates",
         "psychology",
         false},
        {"a note beside a private memory is not all lore",
         {memoryEventOf(K::created, "a", "Is a knight", MemoryScope::lore),
          memoryEventOf(K::created, "b", "Has a cat", MemoryScope::private_)},
         "memorySaved",
         "psychology",
         false},
        {"a deleted memory counts as a change of an existing one",
         {memoryEventOf(K::deleted, "a", "Likes tea", MemoryScope::global)},
         "memoryUpdates",
         "psychology",
         false},
    };
    for (const Case &c : cases) {
        // Adds the case name to each failure in this round, as the checks themselves do not print
        // it.
        SCOPED_TRACE(c.name);
        // The same message id is used in each round, so the call must replace the earlier list and
        // not add to it, or the count below would be too high.
        chat.openChat().setMemoryEvents(QStringLiteral("r1"), c.events);
        chat.openChat().notifyListeners();
        // A new row is attached after the notification, so it has to read the events that are
        // already there.
        MemoryEventRow row;
        row.setChatProvider(&chat);
        row.setMessageId(QStringLiteral("r1"));
        EXPECT_EQ(row.count(), c.events.size());
        EXPECT_EQ(row.labelKey(), QLatin1String(c.label));
        EXPECT_EQ(row.icon(), QLatin1String(c.icon));
        EXPECT_EQ(row.allLore(), c.lore);
    }
    EXPECT_EQ(MemoryEventRow::loreColor().rgba(), 0xFFC77B33);
}

TEST_F(MemoryEventRowTest, TheRowFollowsTheEngineAndTellsOnlyOfRealChanges)
{
    MemoryEventRow row;
    row.setChatProvider(&chat);
    row.setMessageId(QStringLiteral("r1"));
    EXPECT_EQ(row.count(), 0);
    // Starts after the ids are set, so the signals of the set-up itself are not counted.
    QSignalSpy spy(&row, &MemoryEventRow::eventsChanged);
    chat.openChat().setMemoryEvents(QStringLiteral("r1"),
                                    {memoryEventOf(MemoryEvent::Kind::created, "a", "Has a cat", MemoryScope::global)});
    chat.openChat().notifyListeners();
    EXPECT_EQ(row.count(), 1);
    // Storing the events and notifying the listeners must together reach the row's own signal
    // exactly once.
    EXPECT_EQ(spy.count(), 1);
    // Another reply's memory and every other notification leave this row alone.
    chat.openChat().setMemoryEvents(QStringLiteral("r2"),
                                    {memoryEventOf(MemoryEvent::Kind::created, "b", "Likes tea", MemoryScope::global)});
    chat.openChat().notifyListeners();
    // The provider notifies separately from the open chat. Neither may make the row signal again
    // while the events of r1 are unchanged.
    chat.notifyListeners();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(row.count(), 1);
}

TEST_F(MemoryEventRowTest, UndoRevertsTheStoreAndUndoingTheLastLeavesAnEmptyDialogAndNoRow)
{
    // The store holds the state after both changes, so "Likes coffee" is the new text and the old
    // one lives only in the event.
    memory.items[QStringLiteral("tea")] =
        MemoryItem{.id = QStringLiteral("tea"), .content = QStringLiteral("Likes coffee")};
    memory.items[QStringLiteral("city")] =
        MemoryItem{.id = QStringLiteral("city"), .content = QStringLiteral("Lives in Bergen")};
    MemoryEvent updated =
        memoryEventOf(MemoryEvent::Kind::updated, "tea", "Likes coffee", MemoryScope::global, "preference");
    // This is the text that undoing the update writes back to the store.
    updated.previousContent = QStringLiteral("Likes tea");
    const MemoryEvent created =
        memoryEventOf(MemoryEvent::Kind::created, "city", "Lives in Bergen", MemoryScope::global, "personal");
    chat.openChat().setMemoryEvents(QStringLiteral("r1"), {updated, created});
    chat.openChat().notifyListeners();

    // The row and the dialog are linked only through the chat provider, so the row has to notice
    // an undo made in the dialog by itself.
    MemoryEventRow row;
    row.setChatProvider(&chat);
    row.setMessageId(QStringLiteral("r1"));
    MemoryEventsDialogModel dialog;
    dialog.setProperty("chatProvider", QVariant::fromValue(&chat));
    dialog.open(QStringLiteral("r1"));
    ASSERT_EQ(dialog.events().size(), 2);
    // events() gives maps with display texts, while _events() further down gives the MemoryEvent
    // values, needed there for the memory id.
    const QVariantMap first = dialog.events().first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("icon")).toString(), QStringLiteral("edit_note"));
    EXPECT_EQ(first.value(QStringLiteral("content")).toString(), QStringLiteral("Likes coffee"));
    EXPECT_EQ(first.value(QStringLiteral("subtitle")).toString(), QStringLiteral("Updated · preference"));
    EXPECT_EQ(dialog.events().at(1).toMap().value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("Saved · personal"));

    // Undoing removes the entry from the list and the next one moves up, so the second undoAt(0)
    // below acts on the city memory.
    EXPECT_TRUE(TestUtil::await(dialog.undoAt(0)));
    EXPECT_EQ(memory.items[QStringLiteral("tea")].content, QStringLiteral("Likes tea"));
    ASSERT_EQ(dialog._events().size(), 1);
    EXPECT_EQ(dialog._events().first().memoryId, QStringLiteral("city"));
    EXPECT_EQ(row.count(), 1);

    EXPECT_TRUE(TestUtil::await(dialog.undoAt(0)));
    // Undoing a creation deletes the memory. It is checked with count because the [] operator
    // would insert an empty entry for a missing key.
    EXPECT_EQ(memory.items.count(QStringLiteral("city")), 0u);
    EXPECT_TRUE(dialog.events().isEmpty()) << "the dialog says all changes are undone";
    EXPECT_EQ(row.count(), 0) << "the row under the reply is gone";
    // The events are gone from the chat as well, so a row attached later would not bring them
    // back.
    EXPECT_TRUE(chat.openChat().memoryEventsFor(QStringLiteral("r1")).isEmpty());
}

TEST_F(MemoryEventRowTest, AnUndoTheStoreRefusesKeepsTheChangeListed)
{
    // The memory is gone already, so the store cannot delete it.
    chat.openChat().setMemoryEvents(
        QStringLiteral("r1"), {memoryEventOf(MemoryEvent::Kind::created, "gone", "Has a cat", MemoryScope::global)});
    chat.openChat().notifyListeners();
    MemoryEventsDialogModel dialog;
    dialog.setProperty("chatProvider", QVariant::fromValue(&chat));
    dialog.open(QStringLiteral("r1"));
    EXPECT_FALSE(TestUtil::await(dialog.undoAt(0)));
    EXPECT_EQ(dialog.events().size(), 1);
    // The busy flag has to be cleared after a failed undo too, not only after a successful one.
    EXPECT_FALSE(dialog.busy());
    // The list has one entry, so index 5 is out of range; the call has to answer false and not
    // read past the end.
    EXPECT_FALSE(TestUtil::await(dialog.undoAt(5))) << "a row that is not there";
}

TEST_F(MemoryEventRowTest, TheBubbleShowsTheRowOnlyWhileItsReplyHasChanges)
{
    QmlTestHarness qml;
    QObject *bubble = qml.create(QStringLiteral("MessageBubble"),
                                 {{QStringLiteral("messageId"), QStringLiteral("r1")},
                                  {QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("answer"), QStringLiteral("Noted.")},
                                  {QStringLiteral("availableWidth"), 600},
                                  {QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)}});
    ASSERT_NE(bubble, nullptr) << qml.warnings().join(u'\n').toStdString();
    // Looked up by object name and expected to exist before there are any changes: the row is
    // hidden, not missing, so the same pointer serves for the whole test.
    auto *chip = bubble->findChild<QQuickItem *>(QStringLiteral("memoryRow"));
    ASSERT_NE(chip, nullptr);
    // Lets the scene process what is pending before visibility is read; the same is done after
    // each later change of the events.
    qml.settle();
    EXPECT_FALSE(chip->isVisible());
    chat.openChat().setMemoryEvents(QStringLiteral("r1"),
                                    {memoryEventOf(MemoryEvent::Kind::created, "a", "Is a knight", MemoryScope::lore),
                                     memoryEventOf(MemoryEvent::Kind::created, "b", "Fears water", MemoryScope::lore)});
    chat.openChat().notifyListeners();
    qml.settle();
    EXPECT_TRUE(chip->isVisible());
    // findChildren searches all levels below the chip. Items without a text property read as empty
    // and do not match, so the test does not depend on where the label sits.
    const QList<QQuickItem *> texts = chip->findChildren<QQuickItem *>();
    bool labelled = false;
    for (QQuickItem *item : texts)
        labelled = labelled || item->property("text").toString() == QStringLiteral("Character notes (2)");
    EXPECT_TRUE(labelled);
    // An empty list clears the reply's changes, which must hide the row again in the same bubble.
    chat.openChat().setMemoryEvents(QStringLiteral("r1"), {});
    chat.openChat().notifyListeners();
    qml.settle();
    EXPECT_FALSE(chip->isVisible());
    EXPECT_TRUE(qml.warnings().isEmpty()) << qml.warnings().join(u'\n').toStdString();
}

} // namespace
